// The linkapply program as a process on real TIFF files and device links:
// its command line, messages and exit codes, the output it writes, and what it
// leaves on disk when it fails.
#include <gtest/gtest.h>
#include <tiffio.h>
#ifndef _WIN32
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
    testing::internal::CaptureStdout();
    const int loaded = transform.load(profile, width);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(loaded, 1);
    if (loaded != 1) {
        return {};
    }
    const std::size_t in = static_cast<std::size_t>(width * transform.inputChannels());
    const std::size_t out = static_cast<std::size_t>(width * transform.outputChannels());
    Bytes result(out * static_cast<std::size_t>(height));
    for (std::size_t row = 0; row < static_cast<std::size_t>(height); ++row) {
        transform.convertLine(pixels.data() + row * in, result.data() + row * out, 0);
    }
    const std::size_t channels = static_cast<std::size_t>(transform.outputChannels());
    for (std::size_t i = 0; i < result.size(); ++i) {
        if (i % channels >= 4) {
            result[i] = static_cast<std::uint8_t>(255 - result[i]);
        }
    }
    return result;
}

// A little-endian TIFF of one uncompressed 8-bit strip whose header declares
// any width and sample count; the strip holds only 16 bytes.
void writeDeclaredTiff(const std::string& path, std::uint32_t width, std::uint16_t samples) {
    Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&b](std::uint32_t v) {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto put32 = [&](std::uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t value;
    };
    const std::uint32_t dataOffset = 8 + 2 + 12 * 10 + 4;
    const Entry entries[] = {{256, 4, width},       {257, 4, 1},          {258, 3, 8},
                             {259, 3, 1},           {262, 3, 2},          {273, 4, dataOffset},
                             {277, 3, samples},     {278, 4, 1},          {279, 4, 16},
                             {284, 3, 1}};
    put16(10);
    for (const Entry& e : entries) {
        put16(e.tag);
        put16(e.type);
        put32(1);
        if (e.type == 3) {
            put16(e.value);
            put16(0);
        } else {
            put32(e.value);
        }
    }
    put32(0);
    b.resize(b.size() + 16, 0);
    linktest::writeFile(path, b);
}

// An LZW image of 250 rows whose strip holding rows 150 to 159 is garbage.
void writeImageBrokenAtRow150(const std::string& path) {
    linktest::TiffLayout image;
    image.width = 8;
    image.height = 250;
    image.samplesPerPixel = 3;
    image.compression = COMPRESSION_LZW;
    image.rowsPerStrip = 10;
    linktest::writeTiff(path, image, linktest::photoLikePixels(8, 250, 3));
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    std::uint64_t* offsets = nullptr;
    std::uint64_t* counts = nullptr;
    TIFFGetField(tiff, TIFFTAG_STRIPOFFSETS, &offsets);
    TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &counts);
    const std::uint64_t offset = offsets[15];
    const std::uint64_t count = counts[15];
    TIFFClose(tiff);
    Bytes file = linktest::readFile(path);
    for (std::uint64_t i = 0; i < count; ++i) {
        file[offset + i] = 0xFF;
    }
    linktest::writeFile(path, file);
}

class LinkApply : public testing::Test {
protected:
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
    const Bytes expected = engineConversion(link_, linktest::photoLikePixels(width, height, 3), 30, 40);
    struct Case {
        std::vector<std::string> extra;
        std::uint16_t compression;
    };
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

TEST_F(LinkApply, FailuresBeforeTheOutputIsOpenedLeaveNoOutput) {
    const std::string image3 = dir_.file("rgb.tif");
    linktest::writeTiff8(image3, 8, 4, 3, Bytes(8 * 4 * 3, 100));
    const std::string image4 = dir_.file("cmyk.tif");
    linktest::writeTiff8(image4, 8, 4, 4, Bytes(8 * 4 * 4, 100));
    const std::string text = dir_.file("text.tif");
    linktest::writeFile(text, Bytes{'n', 'o', 't', ' ', 'a', ' ', 't', 'i', 'f', 'f'});
    const std::string noLink = dir_.file("missing.icc");
    const std::string twoInputs = writeLink(dir_, "two.icc", lut(false, 2, 4));

    struct Case {
        const char* name;
        std::string input, output, profile;
        const char* out;
    };
    const Case cases[] = {
        {"missing input", dir_.file("none.tif"), output_, link_, "ERR_IMAGE_OPEN_READIMAGE\n"},
        {"input not a TIFF", text, output_, link_, "ERR_IMAGE_OPEN_READIMAGE\n"},
        {"missing profile", image3, output_, noLink, "ERR_MAIN_READ_PROFILEHEADER\nERR_PROFILE_READ\n"},
        {"profile not a profile", image3, output_, text, "ERR_MAIN_READ_PROFILEHEADER\nERR_PROFILE_READ\n"},
        {"two-input link", image3, output_, twoInputs,
         "Number of Input channel must be more than 3.\nERR_PROFILE_READ\n"},
        {"channel mismatch", image4, output_, link_, "Number of Output channel is 4.\nERR_MAIN_MISMATCH_LUTCOLOR\n"},
        {"output folder missing", image3, dir_.file("no/such/out.tif"), link_,
         "Number of Output channel is 4.\nERR_IMAGE_OPEN_WRITEIMAGE\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult r = linkapply({c.input, c.output, c.profile});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_FALSE(linktest::fileExists(c.output));
    }
}

TEST_F(LinkApply, InputsThatDoNotFitTheScanlineBufferAreRefused) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> write;
    };
    auto layout = [](auto change) {
        return [change](const std::string& path) {
            linktest::TiffLayout image;
            image.width = 20;
            image.height = 4;
            image.samplesPerPixel = 3;
            change(image);
            linktest::writeTiff(path, image, Bytes(20 * 4 * 3 * 2, 77));
        };
    };
    const Case cases[] = {
        {"1 bit per sample", layout([](linktest::TiffLayout& s) {
             s.bitsPerSample = 1;
             s.samplesPerPixel = 1;
         })},
        // Beyond what width * 8 output channels (the most a link has) allows in 31 bits.
        {"width 2^28", [](const std::string& p) { writeDeclaredTiff(p, 0x10000000, 1); }},
        {"width 2^31 - 1", [](const std::string& p) { writeDeclaredTiff(p, 0x7FFFFFFF, 3); }},
        {"width 2^32 - 1", [](const std::string& p) { writeDeclaredTiff(p, 0xFFFFFFFF, 3); }},
        {"width x samples", [](const std::string& p) { writeDeclaredTiff(p, 50000, 60000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.write(input_);
        const ProcessResult r = linkapply({input_, output_, link_});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "ERR_IMAGE_READ_HEADER\n");
        EXPECT_FALSE(linktest::fileExists(output_));
    }
}

TEST_F(LinkApply, EmptyImagesAreRefusedByTheLibrary) {
    // libtiff does not open an image without rows, so there is nothing to
    // convert and no output to create.
    linktest::writeTiff8(input_, 10, 0, 3, {});
    const ProcessResult r = linkapply({input_, output_, link_});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "ERR_IMAGE_OPEN_READIMAGE\n");
    EXPECT_FALSE(linktest::fileExists(output_));
}

TEST_F(LinkApply, OutputNamingTheInputOrTheProfileIsRefused) {
    const Bytes pixels = linktest::photoLikePixels(8, 4, 3);
    linktest::writeTiff8(input_, 8, 4, 3, pixels);
    std::filesystem::create_hard_link(input_, dir_.file("hard.tif"));
    std::vector<std::string> outputs{input_, dir_.path() + "/./in.tif", dir_.file("hard.tif"), link_};
#ifdef _WIN32
    // Backslashes, the drive letter's case and the name's case: NTFS (and
    // wine) find the same file under each. Symbolic links need a privilege
    // on Windows, which tests do not have.
    std::string backslashed = input_;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    outputs.push_back(backslashed);
    std::string upper = link_;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    outputs.push_back(upper);
    outputs.push_back(dir_.path() + "\\..\\" + std::filesystem::path(dir_.path()).filename().string() + "\\IN.TIF");
#else
    ASSERT_EQ(symlink(input_.c_str(), dir_.file("soft.tif").c_str()), 0);
    ASSERT_EQ(symlink(link_.c_str(), dir_.file("soft.icc").c_str()), 0);
    outputs.push_back(dir_.file("soft.tif"));
    outputs.push_back(dir_.file("soft.icc"));
#endif
    const Bytes imageBytes = linktest::readFile(input_);
    const Bytes linkBytes = linktest::readFile(link_);

    for (const std::string& output : outputs) {
        SCOPED_TRACE(output);
        const ProcessResult r = linkapply({input_, output, link_});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "Number of Output channel is 4.\nERR_IMAGE_OPEN_WRITEIMAGE\n");
        EXPECT_EQ(linktest::readFile(input_), imageBytes);
        EXPECT_EQ(linktest::readFile(link_), linkBytes);
    }
}

TEST_F(LinkApply, FailuresAfterTheOutputIsOpenedLeaveItOnDisk) {
    {
        SCOPED_TRACE("two output channels");
        linktest::writeTiff8(input_, 8, 4, 3, Bytes(8 * 4 * 3, 50));
        const ProcessResult r = linkapply({input_, output_, writeLink(dir_, "two-out.icc", lut(false, 3, 2))});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "Number of Output channel is 2.\nERR_IMAGE_WRITE_HEADER\n");
        EXPECT_EQ(r.err, "linkapply: " + output_ + ": the link puts out 2 channels; a TIFF output takes 1, 3 or 4 to 8\n");
        EXPECT_TRUE(linktest::fileExists(output_));
    }
    {
        SCOPED_TRACE("unreadable input row");
        writeImageBrokenAtRow150(input_);
        const ProcessResult r = linkapply({input_, output_, link_});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out,
                  "Number of Output channel is 4.\n"
                  "Processing     0line/[  250]line.\r"
                  "Processing   100line/[  250]line.\r"
                  "ERR_IMAGE_READ_LINE\n");
        EXPECT_NE(r.err, "");  // the library's own reason
        // The rows written before the failure are in the completed file.
        const linktest::TiffInfo info = linktest::readTiff(output_);
        ASSERT_TRUE(info.opened);
        EXPECT_EQ(info.height, 250U);
        ASSERT_GE(info.pixels.size(), std::size_t{150} * 8 * 4);
        const Bytes pixels = linktest::photoLikePixels(8, 250, 3);
        const Bytes expected = engineConversion(link_, Bytes(pixels.begin(), pixels.begin() + 150 * 8 * 3), 8, 150);
        EXPECT_EQ(Bytes(info.pixels.begin(), info.pixels.begin() + 150 * 8 * 4), expected);
    }
}

// The library writes the last strip and the directory only when the output is
// completed; a disk that fills up then must not end as a success.
TEST_F(LinkApply, AFailedFinalWriteIsReported) {
    if (!linktest::kFileSizeLimitWorks) {
        GTEST_SKIP() << "a full disk is simulated with a file-size limit (RLIMIT_FSIZE), which Windows lacks";
    }
    linktest::writeTiff8(input_, 64, 64, 3, linktest::photoLikePixels(64, 64, 3));
    ASSERT_EQ(linkapply({input_, output_, link_}).exitCode, 0);
    const std::size_t complete = linktest::readFile(output_).size();

    linktest::RunLimits limits;
    limits.fileSizeLimit = complete - 64;
    const linktest::LimitedProcessResult r =
        linktest::runProgramLimited(LINKAPPLY_PATH, {input_, output_, link_}, limits);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Number of Output channel is 4.\nProcessing     0line/[   64]line.\rERR_IMAGE_WRITE_LINE\n");
}
