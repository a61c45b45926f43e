// The linkapply program as a process on real TIFF files and device links:
// its command line, messages and exit codes, the output it writes, and what it
// leaves on disk when it fails.
#include <gtest/gtest.h>
#include <tiffio.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "LinkTransform.h"
#include "Process.h"
#include "ProfileBuilder.h"
#include "TiffFixtures.h"

#ifndef LINKAPPLY_PATH
#error "the linkapply program must be built for these tests"
#endif

using linktest::Bytes;
using linktest::LutFields;
using linktest::ProcessResult;
using linktest::TempDir;

namespace {

const std::string kProgram = LINKAPPLY_PATH;

ProcessResult linkapply(const std::vector<std::string>& args) { return linktest::runProgram(kProgram, args); }

// One entry count serves for both of makeLutFields' last two arguments. The defaults give a small
// table; cases that need other sizes name them, as lut(true, 3, 3, 9, 2) does for grid 9 and 2
// entries.
LutFields lut(bool lut16, int inputs, int outputs, int grid = 3, int entries = 16) {
    return linktest::makeLutFields(lut16, inputs, outputs, grid, entries, entries);
}

std::string writeLink(const TempDir& dir, const std::string& name, const LutFields& fields) {
    const std::string path = dir.file(name);
    linktest::writeFile(path, linktest::buildDeviceLink(fields));
    return path;
}

// What the engine makes of the pixels in this process, with the samples after
// the fourth inverted as the output file stores them.
Bytes engineConversion(const std::string& profile, const Bytes& pixels, int width, int height) {
    linkcore::LinkTransform transform;
    // Standard output is captured so that what load prints stays out of the test's own output. The
    // capture has to end before the EXPECT below, since a failure message written during it would
    // be swallowed with the rest.
    testing::internal::CaptureStdout();
    const int loaded = transform.load(profile, width);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(loaded, 1);
    // An ASSERT cannot be used in a function that returns a value, so a failed load is noted by
    // the EXPECT and ended here. The empty result then differs from the image the caller compares
    // it with.
    if (loaded != 1) {
        return {};
    }
    // Bytes per line at one byte a sample, with no padding between lines: a 3 to 4 link at width
    // 30 reads 90 and writes 120, so row 2 starts at 180 in the pixels and at 240 in the result.
    const std::size_t in = static_cast<std::size_t>(width * transform.inputChannels());
    const std::size_t out = static_cast<std::size_t>(width * transform.outputChannels());
    Bytes result(out * static_cast<std::size_t>(height));
    for (std::size_t row = 0; row < static_cast<std::size_t>(height); ++row) {
        transform.convertLine(pixels.data() + row * in, result.data() + row * out, 0);
    }
    const std::size_t channels = static_cast<std::size_t>(transform.outputChannels());
    for (std::size_t i = 0; i < result.size(); ++i) {
        // The remainder is the sample's place in its pixel, which holds because lines are packed
        // whole pixels. With 5 channels, byte 9 has place 4 and 200 becomes 55; with up to 4
        // channels nothing changes.
        if (i % channels >= 4) {
            result[i] = static_cast<std::uint8_t>(255 - result[i]);
        }
    }
    return result;
}

class LinkApply : public testing::Test {
protected:
    // Runs before each test. The link is written here, but input_ and output_ are only paths: a
    // test writes the input it needs, and an output found later can only come from the program.
    void SetUp() override {
        input_ = dir_.file("in.tif");
        output_ = dir_.file("out.tif");
        link_ = writeLink(dir_, "link.icc", lut(true, 3, 4));
    }

    TempDir dir_;
    std::string input_;
    std::string output_;
    std::string link_;
};

}  // namespace

// The input was never written, so a run that opened files before counting its arguments would
// answer with something other than the usage line. Usage goes to standard output, and its name has
// to be the one passed as runProgram's third argument.
TEST_F(LinkApply, FewerThanThreeArgumentsPrintUsageWithTheNameAsInvoked) {
    const std::vector<std::vector<std::string>> argumentLists = {{}, {input_}, {input_, output_}};
    for (const auto& args : argumentLists) {
        const ProcessResult r = linktest::runProgram(kProgram, args, "./bin/la");
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "Usage : ./bin/la infile.tif outfile.tif devicelink.icc [isLzw(1/0)]\n");
        EXPECT_EQ(r.err, "");
    }
    EXPECT_FALSE(linktest::fileExists(output_));
}

TEST_F(LinkApply, FourthArgumentSelectsCompressionOnlyWhenLast) {
    const std::uint32_t width = 30;
    const std::uint32_t height = 40;
    linktest::writeTiff8(input_, width, height, 3, linktest::photoLikePixels(width, height, 3));
    // Computed once for the whole table: both compressions tried are lossless, so the pixels read
    // back do not depend on the fourth argument.
    const Bytes expected = engineConversion(link_, linktest::photoLikePixels(width, height, 3), 30, 40);
    struct Case {
        std::vector<std::string> extra;
        std::uint16_t compression;
    };
    // The table holds the rule: a leading decimal number is read and what follows it ignored, so
    // 01x counts as 1 and 0x1 as 0. The value 1 selects LZW and other values none; a word with no
    // number, such as abc, keeps LZW. With a fifth argument after it the fourth has no say, so 0
    // followed by 0 is still LZW.
    const Case cases[] = {
        {{}, COMPRESSION_LZW},           {{"1"}, COMPRESSION_LZW},       {{" 1"}, COMPRESSION_LZW},
        {{"1x"}, COMPRESSION_LZW},       {{"+1"}, COMPRESSION_LZW},      {{"abc"}, COMPRESSION_LZW},
        {{""}, COMPRESSION_LZW},         {{"0"}, COMPRESSION_NONE},      {{"2"}, COMPRESSION_NONE},
        {{"-1"}, COMPRESSION_NONE},      {{"01x"}, COMPRESSION_LZW},     {{"0x1"}, COMPRESSION_NONE},
        {{"99999999999"}, COMPRESSION_NONE},
        {{"0", "0"}, COMPRESSION_LZW},   {{"1", "0"}, COMPRESSION_LZW},
    };
    for (const Case& c : cases) {
        std::string label;
        for (const auto& word : c.extra) {
            label += "[" + word + "]";
        }
        SCOPED_TRACE("extra arguments " + label);
        std::vector<std::string> args = {input_, output_, link_};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ProcessResult r = linkapply(args);
        // The cases share one output path, so after a failed run the checks below could read the
        // file of the case before.
        ASSERT_EQ(r.exitCode, 0) << r.out;
        // No complaint from the library: a Predictor is offered only to LZW.
        EXPECT_EQ(r.err, "");
        const linktest::TiffInfo info = linktest::readTiff(output_);
        EXPECT_EQ(info.compression, c.compression);
        EXPECT_EQ(info.hasPredictor, c.compression == COMPRESSION_LZW);
        if (info.hasPredictor) {
            EXPECT_EQ(info.predictor, PREDICTOR_HORIZONTAL);
        }
        // One strip when uncompressed, else 8192 / (30 * 4) rows.
        EXPECT_EQ(info.rowsPerStrip, c.compression == COMPRESSION_NONE ? height : 68U);
        EXPECT_EQ(info.pixels, expected);
    }
}

TEST_F(LinkApply, PrintsAProgressLineEveryHundredLines) {
    linktest::writeTiff8(input_, 6, 250, 3, linktest::photoLikePixels(6, 250, 3));
    const ProcessResult r = linkapply({input_, output_, link_});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out,
              "Number of Output channel is 4.\n"
              "Processing     0line/[  250]line.\r"
              "Processing   100line/[  250]line.\r"
              "Processing   200line/[  250]line.\r");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(linktest::readTiff(output_).height, 250U);
}

TEST_F(LinkApply, OutputHoldsTheEnginesConversionWithItsTags) {
    struct Case {
        LutFields fields;
        std::uint16_t photometric;
    };
    // One output channel is stored as gray, three as RGB, and four or more as separated. Grid
    // sizes, table entries and the 8 and 16 bit forms vary along with them.
    const Case cases[] = {
        {lut(false, 3, 1, 5), PHOTOMETRIC_MINISBLACK}, {lut(true, 3, 3, 9, 2), PHOTOMETRIC_RGB},
        {lut(true, 3, 4, 17, 4096), PHOTOMETRIC_SEPARATED}, {lut(false, 4, 4, 5), PHOTOMETRIC_SEPARATED},
        {lut(true, 3, 5, 3, 256), PHOTOMETRIC_SEPARATED}, {lut(false, 3, 6, 4), PHOTOMETRIC_SEPARATED},
        {lut(true, 3, 8, 3, 16), PHOTOMETRIC_SEPARATED},
    };
    const int width = 37;
    const int height = 23;
    for (const Case& c : cases) {
        const int inputs = c.fields.inputChannels;
        const int outputs = c.fields.outputChannels;
        SCOPED_TRACE(std::string(c.fields.lut16 ? "lut16 " : "lut8 ") + std::to_string(inputs) + " -> " +
                     std::to_string(outputs));
        const std::string link = writeLink(dir_, "case.icc", c.fields);
        const Bytes pixels = linktest::photoLikePixels(width, height, static_cast<std::uint16_t>(inputs));
        linktest::writeTiff8(input_, width, height, static_cast<std::uint16_t>(inputs), pixels);

        const ProcessResult r = linkapply({input_, output_, link});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.out, "Number of Output channel is " + std::to_string(outputs) +
                             ".\nProcessing     0line/[   23]line.\r");
        const linktest::TiffInfo info = linktest::readTiff(output_);
        ASSERT_TRUE(info.opened);
        EXPECT_EQ(info.width, 37U);
        EXPECT_EQ(info.height, 23U);
        EXPECT_EQ(info.samplesPerPixel, outputs);
        EXPECT_EQ(info.bitsPerSample, 8);
        EXPECT_EQ(info.photometric, c.photometric);
        EXPECT_EQ(info.compression, COMPRESSION_LZW);
        // Whole rows that fit into 8192 bytes, rounded down: one channel gives 8192 / 37 = 221 and
        // eight give 8192 / 296 = 27. The value is not held to the image's 23 rows.
        EXPECT_EQ(info.rowsPerStrip, 8192U / static_cast<std::uint32_t>(width * outputs));
        EXPECT_TRUE(info.hasSubfileType);
        EXPECT_EQ(info.subfileType, 0U);
        EXPECT_FLOAT_EQ(info.xResolution, 720.0f);
        EXPECT_FLOAT_EQ(info.yResolution, 720.0f);
        EXPECT_EQ(info.resolutionUnit, RESUNIT_INCH);
        EXPECT_EQ(info.hasExtraSamples, outputs > 4);
        if (outputs > 4) {
            ASSERT_GE(info.extraSamples.size(), 2U);
            EXPECT_EQ(info.extraSamples[0], EXTRASAMPLE_UNASSALPHA);
            EXPECT_EQ(info.extraSamples[1], EXTRASAMPLE_UNASSALPHA);
        }
        EXPECT_EQ(info.pixels, engineConversion(link, pixels, width, height));
    }
}

TEST_F(LinkApply, ALinkWhoseChannelsNoTiffTakesLeavesTheOutputOnDisk) {
    linktest::writeTiff8(input_, 8, 4, 3, Bytes(8 * 4 * 3, 50));
    // The link itself loads, as the channel count on standard output shows. The refusal comes when
    // the header is written, after the output was opened, which is why the file exists here and
    // not in the test of unreadable links.
    const ProcessResult r = linkapply({input_, output_, writeLink(dir_, "two-out.icc", lut(false, 3, 2))});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Number of Output channel is 2.\nERR_IMAGE_WRITE_HEADER\n");
    EXPECT_EQ(r.err, "linkapply: " + output_ + ": the link puts out 2 channels; a TIFF output takes 1, 3 or 4 to 8\n");
    EXPECT_TRUE(linktest::fileExists(output_));
}


// A system that refuses threads (a process limit; here the test hook that
// does the same) leaves the bands to the threads that started, down to the
// calling thread alone: the same file and the same standard output, and one
// line on standard error saying so.
TEST_F(LinkApply, ThreadsTheSystemRefusesChangeNoByteOfTheOutput) {
    linktest::writeTiff8(input_, 300, 700, 3, linktest::photoLikePixels(300, 700, 3));
    linktest::setEnvironment("LINK_THREADS", "4");
    const ProcessResult reference = linkapply({input_, output_, link_});
    ASSERT_EQ(reference.exitCode, 0) << reference.err;
    EXPECT_EQ(reference.err, "");
    const Bytes expected = linktest::readFile(output_);
    for (const char* allowed : {"0", "1", "2"}) {
        SCOPED_TRACE(std::string(allowed) + " threads allowed");
        linktest::setEnvironment("LINK_TEST_REFUSE_THREADS_AFTER", allowed);
        const ProcessResult r = linkapply({input_, output_, link_});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out, reference.out);
        EXPECT_EQ(r.err, "linkapply: a thread could not be started (the system refused it); going on with the "
                         "threads already running\n");
        // Compared inside EXPECT_TRUE so that a failure does not print two whole files.
        EXPECT_TRUE(linktest::readFile(output_) == expected);
    }
    // The variables belong to the test process and would reach the programs later tests start.
    linktest::unsetEnvironment("LINK_TEST_REFUSE_THREADS_AFTER");
    linktest::unsetEnvironment("LINK_THREADS");
}

// What is wrong with a link path that names no link file, or with a link
// whose header contradicts its table, is said plainly, before any output.
TEST_F(LinkApply, LinksThatCannotBeReadAreRefusedWithWhatIsWrong) {
    linktest::writeTiff8(input_, 8, 4, 3, Bytes(8 * 4 * 3, 50));
    const std::string folder = dir_.file("folder.icc");
    std::filesystem::create_directory(folder);
    Bytes mismatched = linktest::buildDeviceLink(lut(true, 4, 4));
    // Overwrites the input space in the header, bytes 16 to 19, and leaves the four-input table as
    // it is, so that three channels are declared over a table that takes four.
    std::copy_n("RGB ", 4, mismatched.begin() + 16);
    const std::string rgbOverFour = dir_.file("rgb-over-four.icc");
    linktest::writeFile(rgbOverFour, mismatched);
    struct Case {
        std::string link;
        std::string out;
        std::string reason;
    };
    // The second column is what is printed before ERR_PROFILE_READ, which the loop appends. The
    // contradictory link gets as far as the channel count, since its header can be read; the
    // others fail at the header.
    std::vector<Case> cases{
        {folder, "ERR_MAIN_READ_PROFILEHEADER\n", "the profile cannot be opened: it is a folder"},
        {dir_.file("missing.icc"), "ERR_MAIN_READ_PROFILEHEADER\n", "the profile cannot be opened"},
        {rgbOverFour, "Number of Output channel is 4.\nERR_MAIN_NOTREAD_DEVICELINKDATA\n",
         "the header's input space 'RGB ' has 3 channels, but the A2B0 table takes 4; the link contradicts "
         "itself"},
    };
#ifndef _WIN32
    cases.push_back(
        {"/dev/zero", "ERR_MAIN_READ_PROFILEHEADER\n", "the profile cannot be opened: it is not a regular file"});
    // A FIFO with no writer: opening it must not wait for one.
    const std::string fifo = dir_.file("fifo.icc");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    cases.push_back({fifo, "ERR_MAIN_READ_PROFILEHEADER\n", "the profile cannot be opened: it is not a regular file"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const ProcessResult r = linkapply({input_, output_, c.link});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, c.out + "ERR_PROFILE_READ\n");
        EXPECT_EQ(r.err, "linkapply: " + c.link + ": " + c.reason + "\n");
        EXPECT_FALSE(linktest::fileExists(output_));
    }
}
