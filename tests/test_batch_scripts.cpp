// The folder batch script run for real on a folder of good and bad inputs:
// what it leaves in the output folder, its log and report, summary and exit
// status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Process.h"
#include "ProfileBuilder.h"
#include "TiffFixtures.h"

#if defined(LINKAPPLY_PATH) && defined(LINKCONVERT_PATH)

namespace {

using linktest::Bytes;

TEST(BatchScripts, FolderBatchKeepsLogsRemovesFailedOutputsAndFailsOverall) {
#ifdef _WIN32
    GTEST_SKIP() << "scripts/convert-folder.sh is a bash script for Linux";
#else
    linktest::TempDir dir;
    const std::string in = dir.file("in");
    const std::string out = dir.file("out");
    std::filesystem::create_directories(in);
    const std::string link = dir.file("link.icc");
    linktest::writeFile(link, linktest::buildDeviceLink(linktest::makeLutFields(true, 3, 4, 9, 64, 1024)));
    const Bytes pixels = linktest::photoLikePixels(40, 300, 3);
    for (const char* name : {"good.tif", "Upper.TIFF", "with space.Tif"}) {
        linktest::writeTiff8(in + "/" + name, 40, 300, 3, pixels);
    }
    linktest::writeFile(in + "/notes.txt", Bytes{'x'});
    linktest::writeFile(in + "/bad.tif", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'T', 'I', 'F', 'F'});
    // The header comes first and the rows are cut short: the run writes a
    // partial output before it fails.
    Bytes truncated = linktest::leadingDirectoryTiff(40, 300, 3, pixels);
    truncated.resize(truncated.size() / 2);
    linktest::writeFile(in + "/cut.tif", truncated);

    const std::string programs = std::filesystem::path(LINKCONVERT_PATH).parent_path().string();
    const std::string path = programs + ":" + (std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin");
    const auto run = linktest::runProgram("/usr/bin/env", {"PATH=" + path, "bash",
                                                           std::string(PROJECT_SOURCE_DIR) + "/scripts/convert-folder.sh",
                                                           in, out, link});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_EQ(run.out.rfind("linkconvert: 3 converted, 0 skipped, 2 failed in ", 0), 0u) << run.out;
    EXPECT_NE(run.err.find("failed: " + in + "/bad.tif: ERR_IMAGE_OPEN_READIMAGE: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("failed: " + in + "/cut.tif: ERR_IMAGE_READ_LINE: "), std::string::npos) << run.err;

    // The pixels linkapply writes (the tags describing the image differ).
    const Bytes expected = [&] {
        linktest::runProgram(LINKAPPLY_PATH, {in + "/good.tif", dir.file("direct.tif"), link});
        return linktest::readTiff(dir.file("direct.tif")).pixels;
    }();
    for (const char* name : {"good.tif", "Upper.TIFF", "with space.Tif"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(linktest::readTiff(out + "/" + name).pixels, expected);
    }
    EXPECT_FALSE(linktest::fileExists(out + "/bad.tif"));
    EXPECT_FALSE(linktest::fileExists(out + "/cut.tif"));
    EXPECT_FALSE(linktest::fileExists(out + "/notes.txt"));
    const Bytes log = linktest::readFile(out + "/logs/linkconvert.log");
    const std::string text(log.begin(), log.end());
    EXPECT_NE(text.find("converted: " + in + "/with space.Tif -> " + out + "/with space.Tif\n"), std::string::npos)
        << text;
    EXPECT_TRUE(linktest::fileExists(out + "/logs/report.json"));

    // A folder given as its own output is refused before anything runs.
    const auto same = linktest::runProgram("/usr/bin/env", {"PATH=" + path, "bash",
                                                            std::string(PROJECT_SOURCE_DIR) + "/scripts/convert-folder.sh",
                                                            in, in + "/", link});
    EXPECT_EQ(same.exitCode, 2) << same.err;
#endif
}

}  // namespace

#endif
