// `cmake --install` of the build the tests run from: the four programs land
// in bin/ under the prefix, linkconvert's manual page in share/man/man1/, and
// nothing else is installed. The manual page speaks of every option the
// program's --help lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "Process.h"
#include "ProfileBuilder.h"

namespace {

TEST(Install, PutsTheProgramsAndTheManualPageAndNothingElse) {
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
            installed.insert(std::filesystem::relative(entry.path(), prefix).generic_string());
        }
    }
    EXPECT_EQ(installed, (std::set<std::string>{"bin/cmyklink", "bin/linkapply", "bin/linkconvert", "bin/linkinfo",
                                                "share/man/man1/linkconvert.1"}));
    const linktest::ProcessResult help = linktest::runProgram(prefix + "/bin/linkinfo", {"--help"}, "linkinfo");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out, "Usage : linkinfo devicelink.icc [--lut]\n");

    const linktest::Bytes page = linktest::readFile(prefix + "/share/man/man1/linkconvert.1");
    // troff writes a hyphen as \-.
    const std::string manual = std::regex_replace(std::string(page.begin(), page.end()), std::regex(R"(\\-)"), "-");
    EXPECT_EQ(manual.find("@PROJECT_VERSION@"), std::string::npos);
    const linktest::ProcessResult options =
        linktest::runProgram(prefix + "/bin/linkconvert", {"--help"}, "linkconvert");
    const std::regex longOption("--[a-z-]+");
    for (auto it = std::sregex_iterator(options.out.begin(), options.out.end(), longOption); it != std::sregex_iterator();
         ++it) {
        EXPECT_NE(manual.find(it->str()), std::string::npos) << it->str() << " is missing from the manual page";
    }
}

}  // namespace
