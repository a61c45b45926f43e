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
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Process.h"
#include "ProfileBuilder.h"
#include "TiffFixtures.h"
#include "linkcore/linkcore.h"

namespace {

// Checks what installing and packaging the build leave behind, by running the real tools as child
// processes and comparing their files and output with expected sets and texts. libraryFiles() is
// the one list of the engine's files under the prefix: the install test compares it whole, and the
// Debian test divides it between packages. The small parsers below turn listings, program output
// and the Markdown page into lines, words and code blocks that can be compared. Tests that
// install, build or unpack do so in a temporary folder of their own, so none depends on another
// having run. Paths and optional parts arrive as macros, which must agree with the build being
// tested.
const std::vector<std::string> kPrograms{"cmyklink", "linkapply", "linkconvert", "linkinfo"};

#ifdef LINK_SHARED_LIBRARY_FILE
// The macro's presence, turned into a constant, lets a test skip at run time with a message. The
// code after such a skip is still compiled in either configuration, so it has to stay valid in
// both.
constexpr bool kSharedLibrary = true;
#else
constexpr bool kSharedLibrary = false;
#endif
#ifdef LINK_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#ifndef LINK_C_COMPILER
// The fallback must be a string literal, because a test below joins the macro to
// "-DCMAKE_C_COMPILER=" at compile time. The tests ask whether it is empty before they run a
// compiler.
#define LINK_C_COMPILER ""
#endif

// The page as a reader sees its words: troff's hyphens, quotes, zero-width
// breaks and font changes taken out.
std::string pageText(const std::string& path) {
    const linktest::Bytes page = linktest::readFile(path);
    std::string text(page.begin(), page.end());
    // Without these replacements a plain search would miss words that the page does contain: the
    // source form \fB\-\-lut\fR has to become --lut before it can match an option taken from a
    // program's help.
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    text = std::regex_replace(text, std::regex(R"(\\\(aq)"), "'");
    text = std::regex_replace(text, std::regex(R"(\\&)"), "");
    // Only the one-letter forms \fB, \fI, \fR and \fP are removed. A page that selects a font in
    // another way keeps that escape in the text, and it would break up a word being searched for.
    return std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
}

// What installing the engine puts under the prefix.
std::set<std::string> libraryFiles() {
    // The paths are relative to the prefix, so that one test can compare them with an installed
    // tree and another can put "usr/" before them. LINK_INSTALL_LIBDIR must therefore be relative
    // too.
    const std::string lib = LINK_INSTALL_LIBDIR;
    // CMake puts the build configuration, in lower case, into the name of the last file, so
    // LINK_BUILD_TYPE has to be "release" and not "Release" for a release build.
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
    // Unlike LINK_SHARED_LIBRARY_FILE, which is a bare file name placed in the library folder,
    // this macro holds the whole path under the prefix.
    files.insert(LINK_PYTHON_MODULE);
#endif
    return files;
}

TEST(Install, PutsTheProgramsTheirManualPagesAndTheLibraryAndNothingElse) {
#ifdef _WIN32
    // GTEST_SKIP returns from the test here, but the lines after it are still compiled, so the
    // rest of the body has to build on Windows as well.
    GTEST_SKIP() << "cmake --install of a cross build runs on the build machine, not under Windows";
#endif
    linktest::TempDir dir;
    const std::string prefix = dir.file("prefix");
    const linktest::ProcessResult result =
        linktest::runProgram(CMAKE_COMMAND_PATH, {"--install", PROJECT_BINARY_DIR, "--prefix", prefix});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;

    std::set<std::string> installed;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(prefix)) {
        // Only files and links are gathered, since the expected set names no directories.
        // generic_string() writes forward slashes, as that set does.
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
    // Equality of the two sets fails in both directions: for a file that was not installed and for
    // one that nobody listed. A newly installed file therefore has to be added to libraryFiles()
    // or to the program list.
    EXPECT_EQ(installed, expected);
    const linktest::ProcessResult help = linktest::runProgram(prefix + "/bin/linkinfo", {"--help"}, "linkinfo");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out, "Usage : linkinfo devicelink.icc [--lut]\n");

    // "linkconvert 1.0.0": the version every page's header names.
    const linktest::ProcessResult version =
        linktest::runProgram(prefix + "/bin/linkconvert", {"--version"}, "linkconvert");
    // Takes the first line and drops the twelve characters of "linkconvert ", so "linkconvert
    // 1.0.0" leaves "1.0.0". A line shorter than that makes substr throw, which fails the test; a
    // line with nothing after the space is caught by the assertion below.
    const std::string versionNumber = version.out.substr(0, version.out.find('\n')).substr(std::string("linkconvert ").size());
    ASSERT_FALSE(versionNumber.empty()) << version.out;

    // What each program says of its own command line: the usage text of the
    // single-image programs, the help of the others.
    struct Said {
        std::string program;
        std::vector<std::string> args;
    };
    // linkinfo appears twice because --check has a help text of its own, and both texts have to be
    // covered by the one manual page. Exit codes are not looked at for these runs, only that
    // something reached standard output.
    const std::vector<Said> texts{{"linkapply", {}},
                                  {"cmyklink", {}},
                                  {"linkinfo", {"--help"}},
                                  {"linkinfo", {"--check", "--help"}},
                                  {"linkconvert", {"--help"}}};
    // A match ends at the first character that is neither a lower-case letter nor a hyphen, so
    // "[--lut]" gives "--lut". An option with a digit or capital in its name would be compared
    // only up to that character.
    const std::regex longOption("--[a-z-]+");
    for (const Said& said : texts) {
        SCOPED_TRACE(said.program + (said.args.empty() ? "" : " " + said.args.front()));
        const std::string manual = pageText(prefix + "/share/man/man1/" + said.program + ".1");
        // This is the form of placeholder that CMake's configure step replaces. Finding it in an
        // installed page would mean that the template was installed instead of the filled-in page.
        EXPECT_EQ(manual.find("@PROJECT_VERSION@"), std::string::npos);
        // The quotation marks are part of what is searched for, so the name and version must stand
        // together as one quoted argument. The number came from linkconvert alone, which ties the
        // pages of all four programs to the same version.
        EXPECT_NE(manual.find("\"" + said.program + " " + versionNumber + "\""), std::string::npos)
            << "the page's header does not name " << said.program << " " << versionNumber;
        const linktest::ProcessResult run = linktest::runProgram(prefix + "/bin/" + said.program, said.args, said.program);
        ASSERT_FALSE(run.out.empty()) << run.err;
        // rfind with position 0 can match only at the very start, so this asks whether the output
        // begins with "Usage : ". Output that begins otherwise has only its options compared with
        // the page.
        if (run.out.rfind("Usage : ", 0) == 0) {
            const std::string usage = run.out.substr(0, run.out.find('\n'));
            EXPECT_NE(manual.find(usage), std::string::npos) << usage << " is missing from the manual page";
        }
        // The iterator refers to the characters of run.out, so the result must stay in a named
        // variable for the whole loop. A default-constructed iterator marks the end.
        for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), longOption); it != std::sregex_iterator();
             ++it) {
            EXPECT_NE(manual.find(it->str()), std::string::npos) << it->str() << " is missing from the manual page";
        }
    }
}

// The engine alone, configured from the sources with -DLINK_LIBRARY_ONLY=ON
// where CMake finds nothing in the system's folders (no libtiff, no Little
// CMS, no CLI11 or JSON or TOML headers, no GoogleTest): it builds with a
// C++17 compiler and CMake and installs the library's files, the same set
// the whole build installs beside its programs. Without Little CMS it
// builds no links from profiles, and says so.
TEST(Install, TheEngineAloneBuildsWithNothingButCMakeAndACompiler) {
#ifdef _WIN32
    GTEST_SKIP() << "the engine alone is built on the build machine";
#endif
    if (kSanitized) {
        GTEST_SKIP() << "built once, by the release build's tests";
    }
    linktest::TempDir dir;
    const std::string build = dir.file("build");
    const std::string prefix = dir.file("prefix");
    // The build type, library folder and shared library are set here explicitly because each of
    // them decides names in the expected set below: "-release", "lib/" and the .so files.
    // CMAKE_IGNORE_PATH is what hides the system's headers and packages from CMake's searches.
    const linktest::ProcessResult configured = linktest::runProgram(
        CMAKE_COMMAND_PATH,
        {"-S", PROJECT_SOURCE_DIR, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DLINK_LIBRARY_ONLY=ON",
         "-DLINK_PYTHON=OFF", "-DLINK_SHARED_LIBRARY=ON", "-DCMAKE_INSTALL_LIBDIR=lib",
         "-DCMAKE_IGNORE_PATH=/usr/include;/usr/lib;/usr/lib/x86_64-linux-gnu;/usr/lib/cmake;/usr/share/cmake;"
         "/usr/local/include;/usr/local/lib"});
    ASSERT_EQ(configured.exitCode, 0) << configured.out << configured.err;
    const linktest::ProcessResult built = linktest::runProgram(CMAKE_COMMAND_PATH, {"--build", build});
    ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
    const linktest::ProcessResult installed =
        linktest::runProgram(CMAKE_COMMAND_PATH, {"--install", build, "--prefix", prefix});
    ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;

    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(prefix)) {
        if (!entry.is_directory()) {
            files.insert(entry.path().lexically_relative(prefix).generic_string());
        }
    }
    // Written out instead of taken from libraryFiles(), whose names follow the settings of the
    // build that runs the tests; this nested build has settings of its own.
    const std::set<std::string> expected{"include/linkcore/linkcore.h",
                                         "lib/liblinkcore.a",
                                         "lib/liblinkcore.so",
                                         "lib/liblinkcore.so.1",
                                         "lib/liblinkcore.so." LINKCORE_VERSION_STRING,
                                         "lib/pkgconfig/linkcore.pc",
                                         "lib/cmake/linkcore/linkcoreConfig.cmake",
                                         "lib/cmake/linkcore/linkcoreConfigVersion.cmake",
                                         "lib/cmake/linkcore/linkcoreTargets.cmake",
                                         "lib/cmake/linkcore/linkcoreTargets-release.cmake"};
    EXPECT_EQ(files, expected);

    // The file set has been checked by now, so without a C compiler the test ends as passed and
    // not as skipped.
    if (std::string(LINK_C_COMPILER).empty()) {
        return;
    }
    const std::string source = dir.file("no-profiles.c");
    // The program prints three things on one line: whether links can be built from profiles,
    // whether the call returned NULL, and the error text. The "0 1 this liblinkcore..." expected
    // below is thus no support, no link, and the reason.
    const std::string text =
        "#include <stdio.h>\n#include <linkcore/linkcore.h>\n"
        "int main(void) {\n    char error[200];\n"
        "    linkcore_link* link = linkcore_open_profiles(\"a.icc\", \"b.icc\", 0, 0, error, sizeof error);\n"
        "    printf(\"%d %d %s\\n\", linkcore_builds_links_from_profiles(), link == NULL, error);\n"
        "    return 0;\n}\n";
    linktest::writeFile(source, linktest::Bytes(text.begin(), text.end()));
    // A static archive does not bring in the libraries it depends on, so the C++ run-time, the
    // maths library and threads are named by hand. The archive comes after the source that uses
    // it, because the linker resolves symbols from left to right. The program then runs without a
    // library path.
    const linktest::ProcessResult compiled = linktest::runProgram(
        LINK_C_COMPILER, {"-o", dir.file("no-profiles"), source, "-I" + prefix + "/include", prefix + "/lib/liblinkcore.a",
                          "-lstdc++", "-lm", "-pthread"});
    ASSERT_EQ(compiled.exitCode, 0) << compiled.err;
    EXPECT_EQ(linktest::runProgram(dir.file("no-profiles"), {}).out,
              "0 1 this liblinkcore was built without Little CMS, which builds device links from profiles\n");
}

// The lines of a program's standard output.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A line counts only when its newline is found, so "a\nb\nc" gives "a" and "b" and drops the
    // unfinished "c". Empty text gives no lines, while an empty line in the middle is kept as an
    // empty string.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// The files a package holds, as paths from the root ("usr/bin/linkconvert"),
// symbolic links as themselves.
std::set<std::string> packageFiles(const std::string& package) {
    const linktest::ProcessResult listing = linktest::runProgram("/usr/bin/dpkg-deb", {"-c", package});
    // EXPECT and not ASSERT, because GoogleTest's fatal assertions return without a value and
    // cannot stand in a function that returns a set. After a failure the caller still gets
    // whatever was listed.
    EXPECT_EQ(listing.exitCode, 0) << listing.err;
    std::set<std::string> files;
    for (const std::string& line : linesOf(listing.out)) {
        // "-rw-r--r-- root/root 1234 2024-01-01 00:00 ./usr/bin/x[ -> target]"
        std::size_t at = line.find(" ./");
        // Directories start with 'd' in the listing and are left out, as in the sets built from an
        // installed tree. Looking for " ./" first also means that line[0] is never read from an
        // empty line.
        if (at == std::string::npos || line[0] == 'd') {
            continue;
        }
        // Skipping three characters drops the space, the dot and the slash, so the line above
        // gives "usr/bin/x -> target" and then "usr/bin/x". For a plain file the arrow is not
        // found and substr keeps the whole path.
        std::string path = line.substr(at + 3);
        path = path.substr(0, path.find(" -> "));
        files.insert(path);
    }
    return files;
}

TEST(Install, DebianPackagesHoldTheirPartsAndTheProgramsRunFromThem) {
#ifdef _WIN32
    GTEST_SKIP() << "Debian packages are made on the build machine";
#endif
    if (!linktest::fileExists("/usr/bin/dpkg-deb") || !linktest::fileExists("/usr/bin/dpkg-shlibdeps")) {
        GTEST_SKIP() << "dpkg-dev is needed: apt-get install dpkg-dev file (scripts/test-all.sh does)";
    }
    linktest::TempDir dir;
    const std::string out = dir.file("packages");
    const linktest::ProcessResult built = linktest::runProgram(
        "/bin/bash", {std::string(PROJECT_SOURCE_DIR) + "/scripts/build-packages.sh", "--build", PROJECT_BINARY_DIR,
                      "--out", out});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    std::set<std::string> made;
    // Every line the script writes to standard output is taken as the path of a package. Any other
    // message there would be counted as one and upset the comparison of sizes further down.
    for (const std::string& line : linesOf(built.out)) {
        made.insert(std::filesystem::path(line).filename().string());
    }

    // Each package with its files (under usr/) and the Debian packages it
    // must depend on.
    struct Package {
        std::string name;
        std::set<std::string> files;
        // Each entry is a piece of text looked for inside the package's Depends field, not a
        // parsed dependency. That is why "python3 (>= 3." can stop short and accept any minor
        // version.
        std::vector<std::string> depends;
    };
    std::vector<Package> packages;
    Package programs{"linkconvert", {}, {"libc6", "libstdc++6", "libtiff6", "liblcms2-2"}};
    for (const std::string& program : kPrograms) {
        programs.files.insert("usr/bin/" + program);
        programs.files.insert("usr/share/man/man1/" + program + ".1");
    }
    packages.push_back(programs);
    Package dev{"liblinkcore-dev", {}, {}};
    for (const std::string& file : libraryFiles()) {
        // The dot after ".so" matters: it leaves out liblinkcore.so.1 and the fully versioned
        // file, which belong to the run-time package, but keeps the development link
        // liblinkcore.so. The Python module goes into a package of its own.
        if (file.find(".so.") == std::string::npos && file.find("python3") == std::string::npos) {
            dev.files.insert("usr/" + file);
        }
    }
#ifdef LINK_SHARED_LIBRARY_FILE
    // The development link is of use only together with the library file it leads to, which is in
    // the other package, so the dependency has to name exactly the same version.
    dev.depends.push_back("liblinkcore1 (= " LINKCORE_VERSION_STRING ")");
    dev.depends.push_back("liblcms2-dev");
    packages.push_back({"liblinkcore1",
                        {"usr/" LINK_INSTALL_LIBDIR "/liblinkcore.so.1", "usr/" LINK_INSTALL_LIBDIR "/" LINK_SHARED_LIBRARY_FILE},
                        {"libc6", "libstdc++6", "liblcms2-2"}});
#endif
    // push_back stores a copy, so this has to come after the dependencies have been added to dev
    // above.
    packages.push_back(dev);
#ifdef LINK_PYTHON_MODULE
    packages.push_back({"python3-linkcore", {"usr/" LINK_PYTHON_MODULE}, {"python3 (>= 3.", "python3-numpy", "libc6"}});
#endif
    std::map<std::string, std::string> debs;
    for (const Package& package : packages) {
        SCOPED_TRACE(package.name);
        // The name has the form linkconvert_1.0.0_amd64.deb, with the architecture asked from dpkg
        // so that the test works on other machines. at(0) throws if dpkg printed nothing, where
        // [0] would read past the end.
        const std::string deb = package.name + "_" LINKCORE_VERSION_STRING "_" +
                                linesOf(linktest::runProgram("/usr/bin/dpkg", {"--print-architecture"}).out).at(0) +
                                ".deb";
        ASSERT_EQ(made.count(deb), 1U) << built.out;
        debs[package.name] = out + "/" + deb;
        EXPECT_EQ(packageFiles(debs[package.name]), package.files);
        const std::string depends =
            linktest::runProgram("/usr/bin/dpkg-deb", {"-f", debs[package.name], "Depends"}).out;
        for (const std::string& dependency : package.depends) {
            EXPECT_NE(depends.find(dependency), std::string::npos) << dependency << " is not in " << depends;
        }
    }
    // Each expected package was found by name in the loop, so equal counts prove that the script
    // made no others.
    EXPECT_EQ(made.size(), packages.size()) << built.out;

    // The programs, unpacked anywhere, run and convert: the sample image
    // through the sample link, to the pixels the build's own program writes.
    const std::string root = dir.file("root");
    // dpkg-deb -x only unpacks the files: nothing is installed on the system and the package's
    // dependencies are not checked, so the libraries it needs must already be there.
    ASSERT_EQ(linktest::runProgram("/usr/bin/dpkg-deb", {"-x", debs["linkconvert"], root}).exitCode, 0);
    const linktest::ProcessResult version = linktest::runProgram(root + "/usr/bin/linkconvert", {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.rfind("linkconvert " LINKCORE_VERSION_STRING, 0), 0U) << version.out;
    const std::string sample = std::string(PROJECT_SOURCE_DIR) + "/samples/sample-rgb.tif";
    const std::string link = std::string(PROJECT_SOURCE_DIR) + "/samples/srgb-to-cmyk.icc";
    // Both programs get the same link, image and options, and only the output name differs, so a
    // difference in the pixels can come only from the packaged program or the libraries it loads.
    for (const std::string& program : {root + "/usr/bin/linkconvert", std::string(LINKCONVERT_PATH)}) {
        const std::string output = dir.file(program == LINKCONVERT_PATH ? "built.tif" : "packaged.tif");
        const linktest::ProcessResult run = linktest::runProgram(program, {"-l", link, "-o", output, sample});
        ASSERT_EQ(run.exitCode, 0) << program << ": " << run.err;
    }
    const linktest::TiffInfo packaged = linktest::readTiff(dir.file("packaged.tif"));
    EXPECT_EQ(packaged.samplesPerPixel, 4);
    EXPECT_TRUE(packaged.pixels == linktest::readTiff(dir.file("built.tif")).pixels);

#ifdef LINK_PYTHON_MODULE
    // The module, unpacked, imports and converts.
    ASSERT_EQ(linktest::runProgram("/usr/bin/dpkg-deb", {"-x", debs["python3-linkcore"], root}).exitCode, 0);
    // env sets PYTHONPATH for this one process, so that the interpreter finds the module in the
    // unpacked tree. The three zero bytes are one black RGB pixel.
    const linktest::ProcessResult imported = linktest::runProgram(
        "/usr/bin/env",
        {"PYTHONPATH=" + root + "/usr/lib/python3/dist-packages", LINK_PYTHON_EXECUTABLE, "-c",
         "import linkcore, numpy; print(linkcore.Link('" + link + "').convert(numpy.zeros(3, numpy.uint8)).tolist())"});
    EXPECT_EQ(imported.exitCode, 0) << imported.err;
    // Four values for the one pixel. They depend on the sample link, so replacing
    // samples/srgb-to-cmyk.icc changes them.
    EXPECT_EQ(imported.out, "[190, 173, 167, 230]\n");
#endif
}

// The body of the first code block of `language` in `markdown` at or after
// `from`; `end` is set past it.
std::string codeBlock(const std::string& markdown, const std::string& language, std::size_t from = 0,
                      std::size_t* end = nullptr) {
    // The newline is part of the fence, so asking for "c" does not stop at a block that opens with
    // "```cmake".
    const std::string fence = "```" + language + "\n";
    const std::size_t start = markdown.find(fence, from);
    // When there is no such block the result is empty and `end` is left as the caller set it.
    if (start == std::string::npos) {
        return "";
    }
    const std::size_t body = start + fence.size();
    const std::size_t close = markdown.find("```\n", body);
    if (end != nullptr) {
        *end = close + 4;
    }
    return markdown.substr(body, close - body);
}

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    // Splits at any run of white space, newlines included, so pkg-config's closing newline adds no
    // empty word to the compiler's arguments.
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

TEST(Install, TheDocumentedCExampleBuildsAgainstTheInstalledLibraryAndConvertsAsLinkconvert) {
#ifdef _WIN32
    GTEST_SKIP() << "the example is built on the build machine";
#endif
    if (!kSharedLibrary) {
        GTEST_SKIP() << "the example links the shared library, which this build has not";
    }
    if (kSanitized) {
        GTEST_SKIP() << "a sanitized library needs the sanitizers' run-time in its callers";
    }
    if (std::string(LINK_C_COMPILER).empty()) {
        GTEST_SKIP() << "no C compiler was found when the tests were configured";
    }
    const std::string pkgConfig = "/usr/bin/pkg-config";
    if (!linktest::fileExists(pkgConfig)) {
        GTEST_SKIP() << "pkg-config is needed (scripts/test-all.sh installs it)";
    }
    linktest::TempDir dir;
    const std::string prefix = dir.file("prefix");
    ASSERT_EQ(linktest::runProgram(CMAKE_COMMAND_PATH, {"--install", PROJECT_BINARY_DIR, "--prefix", prefix}).exitCode, 0);

    // The example and its output exactly as docs/library.md prints them.
    const linktest::Bytes page = linktest::readFile(std::string(PROJECT_SOURCE_DIR) + "/docs/library.md");
    const std::string markdown(page.begin(), page.end());
    std::size_t afterExample = 0;
    // The end of the C block is where the search for its output starts, so a "text" block earlier
    // on the page is not mistaken for it. The CMake block is looked for from the top and may stand
    // anywhere.
    const std::string example = codeBlock(markdown, "c", 0, &afterExample);
    const std::string printed = codeBlock(markdown, "text", afterExample);
    const std::string project = codeBlock(markdown, "cmake");
    ASSERT_FALSE(example.empty() || printed.empty() || project.empty()) << "docs/library.md lost its examples";
    const std::string source = dir.file("convert-row.c");
    linktest::writeFile(source, linktest::Bytes(example.begin(), example.end()));
    const std::string link = std::string(PROJECT_SOURCE_DIR) + "/samples/srgb-to-cmyk.icc";

    // With pkg-config, as strict C99 with every warning an error.
    const linktest::ProcessResult flags = linktest::runProgram(
        "/usr/bin/env", {"PKG_CONFIG_PATH=" + prefix + "/" LINK_INSTALL_LIBDIR "/pkgconfig", pkgConfig, "--cflags",
                         "--libs", "linkcore"});
    ASSERT_EQ(flags.exitCode, 0) << flags.err;
    // The source is put before the flags from pkg-config, since these include the libraries, and a
    // library named before the code that uses it may be passed over by the linker.
    std::vector<std::string> compile{"-std=c99", "-Wall", "-Wextra", "-Wpedantic", "-Wconversion", "-Werror",
                                     "-o",       dir.file("convert-row"), source};
    for (const std::string& flag : wordsOf(flags.out)) {
        compile.push_back(flag);
    }
    const linktest::ProcessResult compiled = linktest::runProgram(LINK_C_COMPILER, compile);
    ASSERT_EQ(compiled.exitCode, 0) << compiled.err;
    // The temporary prefix is not among the folders the loader searches, so the shared library has
    // to be pointed to. The CMake build below needs no such setting, because CMake records the
    // library's folder in programs it builds.
    const linktest::ProcessResult run = linktest::runProgram(
        "/usr/bin/env", {"LD_LIBRARY_PATH=" + prefix + "/" LINK_INSTALL_LIBDIR, dir.file("convert-row"), link});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, printed);

    // With the CMake package: the same.
    const std::string projectDir = dir.file("project");
    std::filesystem::create_directories(projectDir);
    // The project text comes straight from the documentation, so it has to name convert-row.c as
    // its source and convert-row as its program, or the build or the run below fails.
    linktest::writeFile(projectDir + "/CMakeLists.txt", linktest::Bytes(project.begin(), project.end()));
    linktest::writeFile(projectDir + "/convert-row.c", linktest::Bytes(example.begin(), example.end()));
    const linktest::ProcessResult configured = linktest::runProgram(
        CMAKE_COMMAND_PATH, {"-S", projectDir, "-B", projectDir + "/build", "-DCMAKE_PREFIX_PATH=" + prefix,
                             "-DCMAKE_C_COMPILER=" LINK_C_COMPILER});
    ASSERT_EQ(configured.exitCode, 0) << configured.out << configured.err;
    const linktest::ProcessResult made = linktest::runProgram(CMAKE_COMMAND_PATH, {"--build", projectDir + "/build"});
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
    const linktest::ProcessResult cmakeRun = linktest::runProgram(projectDir + "/build/convert-row", {link});
    ASSERT_EQ(cmakeRun.exitCode, 0) << cmakeRun.err;
    EXPECT_EQ(cmakeRun.out, printed);

    // What it printed is what linkconvert writes for the same pixels: each
    // line "R G B -> C M Y K".
    linktest::Bytes pixels;
    linktest::Bytes converted;
    const std::vector<std::string> lines = linesOf(run.out);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> words = wordsOf(lines[i]);
        ASSERT_EQ(words.size(), 8U) << lines[i];
        for (std::size_t w = 0; w < words.size(); ++w) {
            // Word 3 is the arrow. In a line such as "0 0 0 -> 190 173 167 230", words 0 to 2 go
            // to pixels and words 4 to 7 to converted, so both buffers end up interleaved, with
            // three and four bytes for each pixel.
            if (w != 3) {
                (w < 3 ? pixels : converted).push_back(static_cast<std::uint8_t>(std::stoi(words[w])));
            }
        }
    }
    const std::string image = dir.file("row.tif");
    // All the printed pixels become one row, in the order of the lines, so the converted image can
    // be compared with the collected bytes as it stands.
    linktest::writeTiff8(image, static_cast<std::uint32_t>(lines.size() - 1), 1, 3, pixels);
    const linktest::ProcessResult converting =
        linktest::runProgram(LINKCONVERT_PATH, {"-l", link, "-o", dir.file("row-cmyk.tif"), image}, "linkconvert");
    ASSERT_EQ(converting.exitCode, 0) << converting.err;
    EXPECT_TRUE(linktest::readTiff(dir.file("row-cmyk.tif")).pixels == converted);
}

TEST(Install, ManualPagesRenderWithoutWarnings) {
#ifdef _WIN32
    GTEST_SKIP() << "groff is a Linux program here";
#endif
    const std::string groff = "/usr/bin/groff";
    // A missing groff fails this test, where the Debian and C example tests skip when their tools
    // are absent.
    ASSERT_TRUE(linktest::fileExists(groff)) << "groff is needed: apt-get install groff-base (scripts/test-all.sh does)";
    for (const std::string& program : kPrograms) {
        SCOPED_TRACE(program);
        // The page is read from the build tree, where each program has a folder of its own name,
        // so nothing needs to be installed first.
        const std::string page = std::string(PROJECT_BINARY_DIR) + "/" + program + "/" + program + ".1";
        // -ww turns on all warnings and -z suppresses the formatted page, so only the diagnostics
        // remain, on standard error.
        const linktest::ProcessResult rendered = linktest::runProgram(groff, {"-man", "-ww", "-z", "-Tutf8", page});
        EXPECT_EQ(rendered.exitCode, 0);
        // groff can warn and still exit with 0, so the exit code alone would not show a warning;
        // standard error has to be empty as well.
        EXPECT_EQ(rendered.err, "");
    }
}

}  // namespace
