// `cmake --install` of the build the tests run from: the four programs land
// in bin/ under the prefix, and nothing else is installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "Process.h"
#include "ProfileBuilder.h"

namespace {

TEST(Install, PutsTheFourProgramsAndNothingElseIntoBin) {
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
    EXPECT_EQ(installed, (std::set<std::string>{"bin/cmyklink", "bin/linkapply", "bin/linkconvert", "bin/linkinfo"}));
    const linktest::ProcessResult help = linktest::runProgram(prefix + "/bin/linkinfo", {"--help"}, "linkinfo");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out, "Usage : linkinfo devicelink.icc [--lut]\n");
}

}  // namespace
