// The cmyklink program run as a process: its fixed CMYK output format, the
// agreement of its pixels with the engine and with linkapply, its refusals and
// messages, and what it leaves on disk.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "LinkTransform.h"
#include "Process.h"
#include "ProfileBuilder.h"
#include "TiffFixtures.h"

#ifdef CMYKLINK_PATH

using linktest::Bytes;
using linktest::LutFields;
using linktest::ProcessResult;
using linktest::TempDir;

namespace {

// Sets the shape of a link and leaves its tables as LutFields starts them. The default of four
// outputs is the count cmyklink accepts; the test of refused links passes 3 or 5 instead.
LutFields cmykLink(std::uint8_t inputChannels, bool lut16, std::uint8_t outputChannels = 4) {
    LutFields fields;
    fields.lut16 = lut16;
    fields.inputChannels = inputChannels;
    fields.outputChannels = outputChannels;
    fields.gridPoints = 5;
    fields.inputEntries = 64;
    fields.outputEntries = 1024;
    return fields;
}

std::string progressText(int height) {
    std::string text;
    char line[64];
    for (int i = 0; i < height; i += 100) {
        std::snprintf(line, sizeof line, "Processing %5dline/[%5d]line.\r", i, height);
        text += line;
    }
    return text;
}

// The files of one run: a 3-channel input and a 3-to-4 link unless a test
// writes others.
struct RunFiles {
    // Must stay the first member: members are initialised in the order they are declared, and the
    // paths below are made from it.
    TempDir dir;
    std::string input = dir.file("in.tif");
    std::string output = dir.file("out.tif");
    std::string profile = dir.file("link.icc");

    RunFiles() {
        linktest::writeTiff8(input, 8, 4, 3, linktest::photoLikePixels(8, 4, 3));
        linktest::writeFile(profile, linktest::buildDeviceLink(cmykLink(3, false)));
    }

    // Puts any extra arguments behind the three fixed ones. The paths are read at the time of the
    // call, so a test may change a member or rewrite a file between two runs.
    ProcessResult run(std::vector<std::string> extra = {}) const {
        std::vector<std::string> args{input, output, profile};
        args.insert(args.end(), extra.begin(), extra.end());
        return linktest::runProgram(CMYKLINK_PATH, args);
    }
};

// What the engine makes of the image in this process, scanline by scanline.
Bytes convertInProcess(const std::string& profile, std::uint32_t width, std::uint32_t height,
                       const Bytes& pixels) {
    linkcore::LinkTransform transform;
    // Keeps what the engine prints while loading out of the test's own output. GoogleTest allows
    // one capture at a time, so the matching GetCapturedStdout has to follow before anything else
    // captures.
    testing::internal::CaptureStdout();
    const int loaded = transform.load(profile, static_cast<std::int32_t>(width));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(loaded, 1);
    const std::size_t inLine = std::size_t{width} * static_cast<std::size_t>(transform.inputChannels());
    const std::size_t outLine = std::size_t{width} * static_cast<std::size_t>(transform.outputChannels());
    Bytes converted(outLine * height);
    // EXPECT_EQ does not leave the function, so the condition on `loaded` is what keeps
    // convertLine from running on a link that failed to load.
    for (std::uint32_t row = 0; loaded == 1 && row < height; ++row) {
        transform.convertLine(pixels.data() + inLine * row, converted.data() + outLine * row, 0);
    }
    return converted;
}

// The values are TIFF's codes: photometric 5 is separated (CMYK), compression 5 is LZW, planar
// configuration 1 keeps a pixel's samples together, orientation 1 starts at the top left and
// resolution unit 2 is the inch. The ASSERT leaves only this function, so the calling test goes on
// after it.
void expectCmykFormat(const linktest::TiffInfo& info, std::uint32_t width, std::uint32_t height) {
    ASSERT_TRUE(info.opened);
    EXPECT_EQ(info.width, width);
    EXPECT_EQ(info.height, height);
    EXPECT_EQ(info.samplesPerPixel, 4);
    EXPECT_EQ(info.bitsPerSample, 8);
    EXPECT_EQ(info.photometric, 5);
    EXPECT_EQ(info.compression, 5);
    EXPECT_FALSE(info.hasPredictor);
    EXPECT_EQ(info.planarConfig, 1);
    EXPECT_TRUE(info.hasOrientation);
    EXPECT_EQ(info.orientation, 1);
    EXPECT_FLOAT_EQ(info.xResolution, 72.0f);
    EXPECT_FLOAT_EQ(info.yResolution, 72.0f);
    EXPECT_EQ(info.resolutionUnit, 2);
    EXPECT_FALSE(info.hasExtraSamples);
    EXPECT_FALSE(info.hasSubfileType);
}

}  // namespace

TEST(CmykLink, FewerThanThreeArgumentsPrintTheUsage) {
    const std::vector<std::vector<std::string>> argumentLists{{}, {"in.tif"}, {"in.tif", "out.tif"}};
    for (const auto& args : argumentLists) {
        // The program is started under another name, which the usage line has to repeat.
        const ProcessResult result = linktest::runProgram(CMYKLINK_PATH, args, "my-cmyk");
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out,
                  "Usage : my-cmyk infile.tif outfile.tif devicelink.icc isLzw(1/0). ERR_MAIN_LESS_ARGUMENT\n");
        EXPECT_EQ(result.err, "");
    }
}

TEST(CmykLink, ConvertsThroughTheEngineIntoTheFixedCmykFormat) {
    struct Case {
        std::uint16_t channels;
        bool lut16;
    };
    for (const Case& c : {Case{3, true}, Case{4, false}}) {
        SCOPED_TRACE(c.channels);
        RunFiles files;
        const std::uint32_t width = 37;
        const std::uint32_t height = 250;
        const Bytes pixels = linktest::photoLikePixels(width, height, c.channels);
        linktest::writeTiff8(files.input, width, height, c.channels, pixels, 5);
        linktest::writeFile(files.profile, linktest::buildDeviceLink(cmykLink(static_cast<std::uint8_t>(c.channels), c.lut16)));
        // Both files are kept as they were before the run, to show at the end that the program
        // changed neither its input nor its link.
        const Bytes inputBefore = linktest::readFile(files.input);
        const Bytes profileBefore = linktest::readFile(files.profile);

        const ProcessResult result = files.run();
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, "Number of Output channel is 4.\n" + progressText(250));
        EXPECT_EQ(result.err, "");

        const linktest::TiffInfo info = linktest::readTiff(files.output);
        expectCmykFormat(info, width, height);
        // The expected pixels come from the engine run in this process, so the test checks that
        // the program passes rows through it unchanged, not that the colours are right.
        EXPECT_EQ(info.pixels, convertInProcess(files.profile, width, height, pixels));
        EXPECT_EQ(linktest::readFile(files.input), inputBefore);
        EXPECT_EQ(linktest::readFile(files.profile), profileBefore);
    }
}

TEST(CmykLink, RowsPerStripIsTheDefaultStripSizeOfFourChannels) {
    struct Case {
        std::uint32_t width;
        std::uint32_t rowsPerStrip;
    };
    // libtiff aims at strips of about 8192 bytes. A row of 1000 CMYK pixels is 4000 bytes, so two
    // fit; a row of 3000 is 12000 bytes, more than a strip, and one row is the least there can be.
    for (const Case& c : {Case{1000, 2}, Case{3000, 1}}) {
        SCOPED_TRACE(c.width);
        RunFiles files;
        linktest::writeTiff8(files.input, c.width, 5, 3, linktest::photoLikePixels(c.width, 5, 3));
        ASSERT_EQ(files.run().exitCode, 0);
        const linktest::TiffInfo info = linktest::readTiff(files.output);
        expectCmykFormat(info, c.width, 5);
        EXPECT_EQ(info.rowsPerStrip, c.rowsPerStrip);
    }
}

TEST(CmykLink, ArgumentsAfterTheThirdChangeNothing) {
    RunFiles files;
    ASSERT_EQ(files.run().exitCode, 0);
    const Bytes threeArguments = linktest::readFile(files.output);
    const std::vector<std::vector<std::string>> extras{{"0"}, {"1", "0"}};
    for (const auto& extra : extras) {
        // Removed so that a run which writes nothing cannot pass on the file of the run before.
        std::remove(files.output.c_str());
        const ProcessResult result = files.run(extra);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(linktest::readFile(files.output), threeArguments);
    }
    // The usage text offers isLzw, yet the output stays LZW: the run with "0" gave the same bytes
    // as the run without it.
    EXPECT_EQ(linktest::readTiff(files.output).compression, 5);
}

#ifdef LINKAPPLY_PATH
TEST(CmykLink, PixelsEqualThoseOfLinkapply) {
    RunFiles files;
    const Bytes pixels = linktest::photoLikePixels(123, 77, 3, 11);
    linktest::writeTiff8(files.input, 123, 77, 3, pixels);
    linktest::writeFile(files.profile, linktest::buildDeviceLink(cmykLink(3, true)));
    const std::string applied = files.dir.file("applied.tif");
    ASSERT_EQ(files.run().exitCode, 0);
    ASSERT_EQ(linktest::runProgram(LINKAPPLY_PATH, {files.input, applied, files.profile}).exitCode, 0);
    const linktest::TiffInfo ours = linktest::readTiff(files.output);
    const linktest::TiffInfo theirs = linktest::readTiff(applied);
    ASSERT_EQ(theirs.samplesPerPixel, 4);
    // Checked on its own, because two images that both came back without pixels would count as
    // equal.
    EXPECT_EQ(ours.pixels.size(), std::size_t{123} * 77 * 4);
    EXPECT_EQ(ours.pixels, theirs.pixels);
}
#endif

// The fixed format takes four channels: a link that puts out any other count
// is refused before the output is created, naming the link.
TEST(CmykLink, LinksThatDoNotPutOutFourChannelsAreRefused) {
    // One count below four and one above it. The comparison with 5 also picks the form, so three
    // outputs are tried with lut8 and five with lut16.
    for (const std::uint8_t outputs : {std::uint8_t{3}, std::uint8_t{5}}) {
        SCOPED_TRACE(static_cast<int>(outputs));
        RunFiles files;
        linktest::writeFile(files.profile, linktest::buildDeviceLink(cmykLink(3, outputs == 5, outputs)));
        const ProcessResult result = files.run();
        EXPECT_EQ(result.exitCode, 1);
        // The channel count is still printed before the refusal. The error's name goes to standard
        // output, while the sentence with the link's path goes to standard error.
        EXPECT_EQ(result.out, "Number of Output channel is " + std::to_string(outputs) + ".\nERR_MAIN_MISMATCH_LUTCOLOR\n");
        EXPECT_EQ(result.err, "cmyklink: " + files.profile + ": the link puts out " + std::to_string(outputs) +
                                  " channels; cmyklink writes CMYK (4)\n");
        EXPECT_FALSE(linktest::fileExists(files.output));
    }
}

TEST(CmykLink, LibraryWarningsAreSilencedAndErrorsShown) {
    RunFiles files;
    const Bytes pixels = linktest::photoLikePixels(16, 40, 3);
    linktest::writeFile(files.input, linktest::leadingDirectoryTiff(16, 40, 3, pixels, true));
    const ProcessResult warned = files.run();
    EXPECT_EQ(warned.exitCode, 0);
    EXPECT_EQ(warned.err, "");
    // Silence alone would not be enough: the image must also have been converted in full.
    EXPECT_EQ(linktest::readTiff(files.output).pixels, convertInProcess(files.profile, 16, 40, pixels));

    // Changes only the path that run() passes on; no file is made there.
    files.input = files.dir.file("absent.tif");
    const ProcessResult failed = files.run();
    EXPECT_EQ(failed.out, "ERR_IMAGE_OPEN_READIMAGE\n");
    // Only the file's name is looked for, so the wording around it may change.
    EXPECT_NE(failed.err.find("absent.tif"), std::string::npos);
}

#endif  // CMYKLINK_PATH
