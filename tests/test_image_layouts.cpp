// Inputs stored in other layouts than contiguous strips, through both
// programs as processes: the same pixels must give the same output file and
// the same standard output, whatever layout holds them.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "ConversionPrograms.h"
#include "Process.h"
#include "ProfileBuilder.h"
#include "SixteenBitReference.h"
#include "TiffFixtures.h"

#if defined(LINKAPPLY_PATH) && defined(CMYKLINK_PATH)

namespace {

using linktest::Bytes;
using linktest::ProcessResult;

using linktest::Program;
const auto& kPrograms = linktest::kConversionPrograms;

// A link from `inputs` channels to the four that both programs can write.
std::string writeLink(const linktest::TempDir& dir, int inputs) {
    const std::string path = dir.file("link" + std::to_string(inputs) + ".icc");
    linktest::writeFile(path, linktest::buildDeviceLink(linktest::makeLutFields(true, inputs, 4, 9, 64, 1024)));
    return path;
}

struct Converted {
    ProcessResult run;
    Bytes output;  // the whole output file; empty when none was written
};

Converted convert(const Program& program, const std::string& input, const std::string& output,
                  const std::string& link) {
    Converted c;
    c.run = linktest::runProgram(program.path, {input, output, link});
    if (linktest::fileExists(output)) {
        c.output = linktest::readFile(output);
    }
    return c;
}

// Converts `laidOut` and the reference, contiguous strips of the same pixels,
// with each program, and compares everything the run shows.
void expectSameAsReference(const linktest::TempDir& dir, const std::string& laidOut, const std::string& reference,
                           const std::string& link, bool converts) {
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.name);
        const Converted expected = convert(program, reference, dir.file("expected.tif"), link);
        const Converted got = convert(program, laidOut, dir.file("got.tif"), link);
        EXPECT_EQ(expected.run.exitCode, converts ? 0 : 1) << expected.run.out;
        EXPECT_EQ(got.run.exitCode, expected.run.exitCode);
        EXPECT_EQ(got.run.out, expected.run.out);
        EXPECT_EQ(got.output.empty(), expected.output.empty());
        EXPECT_TRUE(got.output == expected.output) << "output files differ";
        std::remove(dir.file("expected.tif").c_str());
        std::remove(dir.file("got.tif").c_str());
    }
}

linktest::TiffLayout layoutOf(std::uint32_t width, std::uint32_t height, std::uint16_t samples) {
    linktest::TiffLayout layout;
    layout.width = width;
    layout.height = height;
    layout.samplesPerPixel = samples;
    return layout;
}

TEST(ImageLayouts, TiledAndPlanarInputsConvertAsContiguousStrips) {
    struct Case {
        const char* name;
        std::uint32_t width, height;
        std::uint16_t samples;
        bool tiled;
        bool separate;
        std::uint16_t compression;
        std::uint32_t tileWidth, tileLength, rowsPerStrip;
        bool converts;
    };
    const Case cases[] = {
        // Edge tiles hang over the right and bottom edges.
        {"tiled RGB, partial edge tiles", 37, 29, 3, true, false, COMPRESSION_NONE, 16, 16, 0, true},
        {"tiled CMYK, LZW, a tile taller than the image", 40, 10, 4, true, false, COMPRESSION_LZW, 32, 48, 0, true},
        // Several bands of the conversion and progress lines past row 100.
        {"tiled RGB, LZW, many tile rows", 150, 260, 3, true, false, COMPRESSION_LZW, 64, 16, 0, true},
        {"separate RGB strips of 5 rows, LZW", 37, 29, 3, false, true, COMPRESSION_LZW, 0, 0, 5, true},
        {"separate CMYK, one strip a plane", 37, 29, 4, false, true, COMPRESSION_NONE, 0, 0, 29, true},
        {"separate RGB, many strips", 150, 260, 3, false, true, COMPRESSION_LZW, 0, 0, 7, true},
        {"separate RGB tiles, LZW", 37, 29, 3, true, true, COMPRESSION_LZW, 16, 16, 0, true},
        // Neither program takes a link of one input: both refuse it as they refuse
        // the same pixels stored contiguously, after reading the header.
        {"separate one sample", 20, 6, 1, false, true, COMPRESSION_NONE, 0, 0, 2, false},
        {"tiled one sample", 20, 6, 1, true, false, COMPRESSION_NONE, 16, 16, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        linktest::TempDir dir;
        const std::string link = writeLink(dir, c.samples == 1 ? 3 : c.samples);
        const Bytes pixels = linktest::photoLikePixels(c.width, c.height, c.samples, c.width + c.height);
        linktest::writeTiff8(dir.file("reference.tif"), c.width, c.height, c.samples, pixels);
        linktest::TiffLayout layout = layoutOf(c.width, c.height, c.samples);
        layout.tiled = c.tiled;
        layout.planarConfig = c.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG;
        layout.compression = c.compression;
        layout.tileWidth = c.tileWidth;
        layout.tileLength = c.tileLength;
        layout.rowsPerStrip = c.rowsPerStrip;
        linktest::writeLaidOutTiff(dir.file("laid-out.tif"), layout, pixels);
        expectSameAsReference(dir, dir.file("laid-out.tif"), dir.file("reference.tif"), link, c.converts);
    }
}

std::string findTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return "";
}

// What scanners and cameras write: JPEG-compressed, 2x2-subsampled YCbCr.
// It converts as the RGB pixels that libtiff's own copier decodes from it.
TEST(ImageLayouts, JpegYCbCrConvertsAsTheRgbItDecodesTo) {
#ifdef _WIN32
    GTEST_SKIP() << "libtiff's tiffcp here is a Linux program, which a Windows test cannot run";
#endif
    const std::string tiffcp = findTool("tiffcp");
    ASSERT_FALSE(tiffcp.empty()) << "libtiff's tiffcp is needed: apt-get install libtiff-tools";
    struct Case {
        const char* name;
        bool tiled;
    };
    for (const Case c : {Case{"strips", false}, Case{"tiles", true}}) {
        SCOPED_TRACE(c.name);
        linktest::TempDir dir;
        const std::string link = writeLink(dir, 3);
        linktest::TiffLayout layout = layoutOf(70, 45, 3);
        layout.compression = COMPRESSION_JPEG;
        layout.photometric = PHOTOMETRIC_YCBCR;
        layout.tiled = c.tiled;
        linktest::writeLaidOutTiff(dir.file("jpeg.tif"), layout, linktest::photoLikePixels(70, 45, 3));

        const ProcessResult copied =
            linktest::runProgram(tiffcp, {"-c", "none", "-s", dir.file("jpeg.tif"), dir.file("decoded.tif")});
        ASSERT_EQ(copied.exitCode, 0) << copied.err;
        const linktest::TiffInfo decoded = linktest::readTiff(dir.file("decoded.tif"));
        ASSERT_EQ(decoded.photometric, PHOTOMETRIC_RGB);
        ASSERT_EQ(decoded.pixels.size(), std::size_t{70} * 45 * 3);
        // The reference in contiguous strips as the programs read them today.
        linktest::writeTiff8(dir.file("reference.tif"), 70, 45, 3, decoded.pixels);
        expectSameAsReference(dir, dir.file("jpeg.tif"), dir.file("reference.tif"), link, true);
    }
}

// The one rule both programs judge an input by: a header the first accepts,
// the second accepts too, whatever the layout.
// 16-bit samples at full precision, photo-like, the first row a ramp through
// 0 and 65535.
std::vector<std::uint16_t> sixteenBitPixels(std::uint32_t width, std::uint32_t height, std::uint16_t samples) {
    const Bytes bytes = linktest::photoLikePixels(width * 2, height, samples, width + height);
    std::vector<std::uint16_t> pixels(std::size_t{width} * height * samples);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    }
    for (std::uint32_t x = 0; x < width && height > 0; ++x) {
        for (std::size_t c = 0; c < samples; ++c) {
            pixels[std::size_t{x} * samples + c] = static_cast<std::uint16_t>(x * 65535U / (width - 1));
        }
    }
    return pixels;
}

Bytes bytesOf(const std::vector<std::uint16_t>& samples) {
    Bytes bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// 16-bit inputs in every layout: linkapply writes the 16-bit results of the
// pipeline (samples after the fourth as 65535 - v), cmyklink rounds them to
// 8 bits; both against the arithmetic written out on the test side.
TEST(ImageLayouts, SixteenBitInputsConvertByTheSixteenBitArithmetic) {
    struct Case {
        const char* name;
        std::uint16_t samples;
        int outputs;
        bool tiled;
        bool separate;
        std::uint16_t compression;
        std::uint32_t rowsPerStrip;
        int inputEntries;
    };
    const Case cases[] = {
        {"contiguous RGB strips, 4096-entry curves", 3, 4, false, false, COMPRESSION_NONE, 0, 4096},
        {"contiguous RGB strips, LZW, 2-entry curves", 3, 4, false, false, COMPRESSION_LZW, 3, 2},
        {"separate RGB strips", 3, 4, false, true, COMPRESSION_LZW, 5, 256},
        {"tiled CMYK", 4, 4, true, false, COMPRESSION_LZW, 0, 1024},
        {"separate CMYK tiles", 4, 4, true, true, COMPRESSION_NONE, 0, 64},
        {"RGB to six channels", 3, 6, false, false, COMPRESSION_NONE, 0, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        linktest::TempDir dir;
        const std::uint32_t width = 45;
        const std::uint32_t height = 130;  // progress past row 100
        const linktest::LutFields fields =
            linktest::withTables(linktest::makeLutFields(true, c.samples, c.outputs, 9, c.inputEntries, 1024));
        const std::string link = dir.file("link.icc");
        linktest::writeFile(link, linktest::buildDeviceLink(fields));
        const std::vector<std::uint16_t> pixels = sixteenBitPixels(width, height, c.samples);
        linktest::TiffLayout layout = layoutOf(width, height, c.samples);
        layout.bitsPerSample = 16;
        layout.tiled = c.tiled;
        layout.planarConfig = c.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG;
        layout.compression = c.compression;
        layout.rowsPerStrip = c.rowsPerStrip;
        layout.tileWidth = 32;
        layout.tileLength = 16;
        const std::string input = dir.file("in.tif");
        linktest::writeLaidOutTiff(input, layout, bytesOf(pixels));
        const std::vector<std::uint16_t> expected = linktest::referenceSixteenBit(fields, pixels);
        const std::string progress = "Number of Output channel is " + std::to_string(c.outputs) +
                                     ".\nProcessing     0line/[  130]line.\rProcessing   100line/[  130]line.\r";

        const Converted wide = convert(kPrograms[0], input, dir.file("out16.tif"), link);
        EXPECT_EQ(wide.run.exitCode, 0) << wide.run.out << wide.run.err;
        EXPECT_EQ(wide.run.out, progress);
        const linktest::TiffInfo info = linktest::readTiff(dir.file("out16.tif"));
        EXPECT_EQ(info.bitsPerSample, 16);
        EXPECT_EQ(info.samplesPerPixel, c.outputs);
        std::vector<std::uint16_t> stored = expected;
        for (std::size_t i = 0; i < stored.size(); ++i) {
            if (i % static_cast<std::size_t>(c.outputs) >= 4) {
                stored[i] = static_cast<std::uint16_t>(65535 - stored[i]);
            }
        }
        EXPECT_TRUE(info.pixels == bytesOf(stored)) << "16-bit output differs from the reference";

        if (c.outputs == 4) {
            const Converted narrow = convert(kPrograms[1], input, dir.file("out8.tif"), link);
            EXPECT_EQ(narrow.run.exitCode, 0) << narrow.run.out << narrow.run.err;
            EXPECT_EQ(narrow.run.out, progress);
            Bytes rounded(expected.size());
            std::transform(expected.begin(), expected.end(), rounded.begin(), linktest::roundedToEightBits);
            const linktest::TiffInfo cmyk = linktest::readTiff(dir.file("out8.tif"));
            EXPECT_EQ(cmyk.bitsPerSample, 8);
            EXPECT_TRUE(cmyk.pixels == rounded) << "8-bit output differs from the rounded reference";
        }
    }
}

TEST(ImageLayouts, BothProgramsAcceptTheSameWideHeader) {
    linktest::TempDir dir;
    const std::string link = writeLink(dir, 3);
    // 9,000,000 RGB pixels a row, but only 8 KiB of data: the header is
    // accepted, the row cannot be read.
    linktest::writeFile(dir.file("wide.tif"), linktest::leadingDirectoryTiff(9000000u, 1, 3, Bytes(8192, 0)));
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.name);
        const Converted got = convert(program, dir.file("wide.tif"), dir.file("out.tif"), link);
        EXPECT_EQ(got.run.exitCode, 1);
        EXPECT_EQ(got.run.out,
                  "Number of Output channel is 4.\nProcessing     0line/[    1]line.\rERR_IMAGE_READ_LINE\n");
        std::remove(dir.file("out.tif").c_str());
    }
}

}  // namespace

#endif
