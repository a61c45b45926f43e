// The names of the files the programs are given. Names are UTF-8 on every
// system; on Windows the programs take them as UTF-16 (wmain) and open every
// file through its UTF-16 name, so any name the file system holds works, not
// only those of the ANSI code page.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Process.h"
#include "ProfileBuilder.h"
#include "TiffFixtures.h"

#if defined(LINKAPPLY_PATH) && defined(CMYKLINK_PATH) && defined(LINKINFO_PATH)

namespace {

using linktest::ProcessResult;

std::filesystem::path named(const std::string& utf8) { return std::filesystem::u8path(utf8); }

// Every file of a run under a name with letters of three scripts and a
// blank: the same output bytes and standard output as under plain names, and
// the same-file guard still sees the input behind such a name.
TEST(FileNames, NamesOutsideAsciiWorkForEveryFileOfEveryProgram) {
    linktest::TempDir dir;
    const std::string input = dir.file("in.tif");
    const std::string link = dir.file("link.icc");
    linktest::writeTiff8(input, 40, 120, 3, linktest::photoLikePixels(40, 120, 3));
    linktest::writeFile(link, linktest::buildDeviceLink(linktest::makeLutFields(true, 3, 4, 9, 64, 1024)));
    const std::string wideInput = dir.file(u8"Bild grüße 日本.tif");
    const std::string wideLink = dir.file(u8"Verknüpfung ελληνικά.icc");
    const std::string wideOutput = dir.file(u8"Ausgabe ñ 日本.tif");
    std::filesystem::copy_file(named(input), named(wideInput));
    std::filesystem::copy_file(named(link), named(wideLink));

    for (const char* program : {LINKAPPLY_PATH, CMYKLINK_PATH}) {
        SCOPED_TRACE(program);
        const ProcessResult plain = linktest::runProgram(program, {input, dir.file("out.tif"), link});
        ASSERT_EQ(plain.exitCode, 0) << plain.out << plain.err;
        const ProcessResult wide = linktest::runProgram(program, {wideInput, wideOutput, wideLink});
        EXPECT_EQ(wide.exitCode, 0) << wide.out << wide.err;
        EXPECT_EQ(wide.out, plain.out);
        ASSERT_TRUE(std::filesystem::exists(named(wideOutput)));
        // Read back under a plain name, which every file function takes.
        std::filesystem::rename(named(wideOutput), named(dir.file("wide-out.tif")));
        EXPECT_EQ(linktest::readFile(dir.file("wide-out.tif")), linktest::readFile(dir.file("out.tif")));

        const ProcessResult overInput = linktest::runProgram(program, {wideInput, wideInput, wideLink});
        EXPECT_EQ(overInput.exitCode, 1);
        EXPECT_EQ(overInput.out, "Number of Output channel is 4.\nERR_IMAGE_OPEN_WRITEIMAGE\n");
        EXPECT_EQ(std::filesystem::file_size(named(wideInput)), std::filesystem::file_size(named(input)));
    }

#ifdef LINKCONVERT_PATH
    // linkconvert: a folder and its file under such names into a folder under
    // such a name, through its temporary name and rename, the report naming
    // them as given.
    const std::string wideFolder = dir.file(u8"Eingänge 日本");
    const std::string wideOutFolder = dir.file(u8"Ausgänge ελ");
    std::filesystem::create_directories(named(wideFolder));
    std::filesystem::copy_file(named(input), named(wideFolder + u8"/Bild ñ.tif"));
    const ProcessResult batch = linktest::runProgram(
        LINKCONVERT_PATH, {"-q", "-l", wideLink, "-o", wideOutFolder, "--report", "-", wideFolder}, "linkconvert");
    EXPECT_EQ(batch.exitCode, 0) << batch.err;
    EXPECT_NE(batch.out.find(u8"Ausgänge ελ"), std::string::npos) << batch.out;
    EXPECT_NE(batch.out.find(u8"Bild ñ.tif"), std::string::npos) << batch.out;
    ASSERT_TRUE(std::filesystem::exists(named(wideOutFolder + u8"/Bild ñ.tif")));
    std::filesystem::rename(named(wideOutFolder + u8"/Bild ñ.tif"), named(dir.file("batch-out.tif")));
    linktest::runProgram(LINKAPPLY_PATH, {input, dir.file("reference.tif"), link});
    EXPECT_EQ(linktest::readTiff(dir.file("batch-out.tif")).pixels, linktest::readTiff(dir.file("reference.tif")).pixels);
#endif

    const ProcessResult plainInfo = linktest::runProgram(LINKINFO_PATH, {link, "--lut"});
    const ProcessResult wideInfo = linktest::runProgram(LINKINFO_PATH, {wideLink, "--lut"});
    EXPECT_EQ(plainInfo.exitCode, 0);
    EXPECT_EQ(wideInfo.exitCode, 0) << wideInfo.out;
    EXPECT_EQ(wideInfo.out, plainInfo.out);
}

}  // namespace

#endif
