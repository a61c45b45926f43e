// `cmake --install` of the build the tests run from: the four programs land
// in bin/ under the prefix, their manual pages in share/man/man1/, the
// engine's libraries, C header, CMake package and pkg-config file under
// lib/ and include/, the Python module under lib/python3/dist-packages,
// and nothing else is installed. Each manual page carries the project's version
// and speaks of what its program's own usage or help text names: every long
// option, and the usage line word for word. The pages render without a
// warning from groff.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "Process.h"
#include "ProfileBuilder.h"

namespace {

const std::vector<std::string> kPrograms{"cmyklink", "linkapply", "linkconvert", "linkinfo"};

// The page as a reader sees its words: troff's hyphens, quotes, zero-width
// breaks and font changes taken out.
std::string pageText(const std::string& path) {
    const linktest::Bytes page = linktest::readFile(path);
    std::string text(page.begin(), page.end());
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    text = std::regex_replace(text, std::regex(R"(\\\(aq)"), "'");
    text = std::regex_replace(text, std::regex(R"(\\&)"), "");
    return std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
}

// What installing the engine puts under the prefix.
std::set<std::string> libraryFiles() {
    const std::string lib = LINK_INSTALL_LIBDIR;
    std::set<std::string> files{"include/linkcore/linkcore.h",
                                lib + "/liblinkcore.a",
                                lib + "/pkgconfig/linkcore.pc",
                                lib + "/cmake/linkcore/linkcoreConfig.cmake",
                                lib + "/cmake/linkcore/linkcoreConfigVersion.cmake",
                                lib + "/cmake/linkcore/linkcoreTargets.cmake",
                                lib + "/cmake/linkcore/linkcoreTargets-" LINK_BUILD_TYPE ".cmake"};
#ifdef LINK_SHARED_LIBRARY_FILE
    // The development link, the name programs load and the file itself.
    files.insert(lib + "/liblinkcore.so");
    files.insert(lib + "/liblinkcore.so.1");
    files.insert(lib + "/" LINK_SHARED_LIBRARY_FILE);
#endif
#ifdef LINK_PYTHON_MODULE
    files.insert(LINK_PYTHON_MODULE);
#endif
    return files;
}

TEST(Install, PutsTheProgramsTheirManualPagesAndTheLibraryAndNothingElse) {
#ifdef _WIN32
    GTEST_SKIP() << "cmake --install of a cross build runs on the build machine, not under Windows";
#endif
    linktest::TempDir dir;
    const std::string prefix = dir.file("prefix");
    const linktest::ProcessResult result =
        linktest::runProgram(CMAKE_COMMAND_PATH, {"--install", PROJECT_BINARY_DIR, "--prefix", prefix});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;

    std::set<std::string> installed;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(prefix)) {
        if (!entry.is_directory()) {
            // Lexically: a symbolic link counts as itself, not as its target.
            installed.insert(entry.path().lexically_relative(prefix).generic_string());
        }
    }
    std::set<std::string> expected = libraryFiles();
    for (const std::string& program : kPrograms) {
        expected.insert("bin/" + program);
        expected.insert("share/man/man1/" + program + ".1");
    }
    EXPECT_EQ(installed, expected);
    const linktest::ProcessResult help = linktest::runProgram(prefix + "/bin/linkinfo", {"--help"}, "linkinfo");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out, "Usage : linkinfo devicelink.icc [--lut]\n");

    // "linkconvert 1.0.0": the version every page's header names.
    const linktest::ProcessResult version =
        linktest::runProgram(prefix + "/bin/linkconvert", {"--version"}, "linkconvert");
    const std::string versionNumber = version.out.substr(0, version.out.find('\n')).substr(std::string("linkconvert ").size());
    ASSERT_FALSE(versionNumber.empty()) << version.out;

    // What each program says of its own command line: the usage text of the
    // single-image programs, the help of the others.
    struct Said {
        std::string program;
        std::vector<std::string> args;
    };
    const std::vector<Said> texts{{"linkapply", {}},
                                  {"cmyklink", {}},
                                  {"linkinfo", {"--help"}},
                                  {"linkinfo", {"--check", "--help"}},
                                  {"linkconvert", {"--help"}}};
    const std::regex longOption("--[a-z-]+");
    for (const Said& said : texts) {
        SCOPED_TRACE(said.program + (said.args.empty() ? "" : " " + said.args.front()));
        const std::string manual = pageText(prefix + "/share/man/man1/" + said.program + ".1");
        EXPECT_EQ(manual.find("@PROJECT_VERSION@"), std::string::npos);
        EXPECT_NE(manual.find("\"" + said.program + " " + versionNumber + "\""), std::string::npos)
            << "the page's header does not name " << said.program << " " << versionNumber;
        const linktest::ProcessResult run = linktest::runProgram(prefix + "/bin/" + said.program, said.args, said.program);
        ASSERT_FALSE(run.out.empty()) << run.err;
        if (run.out.rfind("Usage : ", 0) == 0) {
            const std::string usage = run.out.substr(0, run.out.find('\n'));
            EXPECT_NE(manual.find(usage), std::string::npos) << usage << " is missing from the manual page";
        }
        for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), longOption); it != std::sregex_iterator();
             ++it) {
            EXPECT_NE(manual.find(it->str()), std::string::npos) << it->str() << " is missing from the manual page";
        }
    }
}

TEST(Install, ManualPagesRenderWithoutWarnings) {
#ifdef _WIN32
    GTEST_SKIP() << "groff is a Linux program here";
#endif
    const std::string groff = "/usr/bin/groff";
    ASSERT_TRUE(linktest::fileExists(groff)) << "groff is needed: apt-get install groff-base (scripts/test-all.sh does)";
    for (const std::string& program : kPrograms) {
        SCOPED_TRACE(program);
        const std::string page = std::string(PROJECT_BINARY_DIR) + "/" + program + "/" + program + ".1";
        const linktest::ProcessResult rendered = linktest::runProgram(groff, {"-man", "-ww", "-z", "-Tutf8", page});
        EXPECT_EQ(rendered.exitCode, 0);
        EXPECT_EQ(rendered.err, "");
    }
}

}  // namespace
