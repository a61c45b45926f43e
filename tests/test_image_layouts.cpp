// Inputs stored in other layouts than contiguous strips, through both
// programs as processes: the same pixels must give the same output file and
// the same standard output, whatever layout holds them.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "Process.h"
#include "ProfileBuilder.h"
#include "TiffFixtures.h"

#if defined(LINKAPPLY_PATH) && defined(CMYKLINK_PATH)

namespace {

using linktest::Bytes;
using linktest::ProcessResult;

struct Program {
    const char* name;
    const char* path;
};
const Program kPrograms[] = {{"linkapply", LINKAPPLY_PATH}, {"cmyklink", CMYKLINK_PATH}};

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
        // No link takes one input: both programs refuse it as they refuse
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
