// Strips coded apart from the output and written raw give the very file that
// writing the same rows with TIFFWriteScanline gives: for one, two and more
// rows per strip with a short last strip, 1 to 8 channels, with and without
// the horizontal predictor, through libtiff alone and through linkapply's
// image classes (which invert the samples after the fourth before coding).
// Also: linkapply's small buffer for uncompressed output changes no byte.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "FileImage.h"
#include "ImageHandle.h"
#include "StripEncoder.h"
#include "TiffFixtures.h"

using linktest::Bytes;
using linktest::TempDir;

namespace {

struct Shape {
    std::uint32_t width;
    std::uint32_t height;
    std::uint16_t channels;
    std::uint32_t rowsPerStrip;  // linkapply's cases: 0, the output's own choice
};

std::string describe(const Shape& s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height) + ", " + std::to_string(s.channels) +
           " channels, " + std::to_string(s.rowsPerStrip) + " rows per strip";
}

std::uint16_t photometricFor(std::uint16_t channels) {
    return channels == 1 ? PHOTOMETRIC_MINISBLACK : channels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_SEPARATED;
}

// An LZW output of the shape with its fields set, as a program sets them.
TIFF* openOutput(const std::string& path, const Shape& s, std::uint16_t predictor) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (tiff == nullptr) {
        return nullptr;
    }
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, s.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, s.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, s.channels);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, std::uint16_t{8});
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometricFor(s.channels));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, std::uint16_t{PLANARCONFIG_CONTIG});
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, std::uint16_t{COMPRESSION_LZW});
    if (predictor != PREDICTOR_NONE) {
        TIFFSetField(tiff, TIFFTAG_PREDICTOR, predictor);
    }
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip);
    return tiff;
}

// Writes every row with TIFFWriteScanline, which may change the row it is
// given (the predictor works in place), so each row is a copy.
void writeScanlines(TIFF* tiff, const Bytes& pixels, std::size_t rowBytes) {
    for (std::size_t row = 0; row * rowBytes < pixels.size(); ++row) {
        Bytes line(pixels.begin() + static_cast<std::ptrdiff_t>(row * rowBytes),
                   pixels.begin() + static_cast<std::ptrdiff_t>((row + 1) * rowBytes));
        ASSERT_EQ(TIFFWriteScanline(tiff, line.data(), static_cast<std::uint32_t>(row), 0), 1);
    }
}

// Codes each strip of the output's format on its own and hands it to
// `write`; `prepare` turns each strip's rows into stored form first.
template <typename Write, typename Prepare>
void writeCodedStrips(const linktiff::StripFormat& format, const Bytes& pixels, Prepare prepare, Write write) {
    const std::unique_ptr<linktiff::StripEncoder> encoder = linktiff::StripEncoder::create(format);
    ASSERT_NE(encoder, nullptr);
    const std::size_t rowBytes = static_cast<std::size_t>(format.rowBytes());
    std::vector<std::uint8_t> coded;
    for (std::uint32_t strip = 0; format.rowsOfStrip(strip) > 0; ++strip) {
        const std::uint32_t rows = format.rowsOfStrip(strip);
        const auto first = static_cast<std::ptrdiff_t>(std::size_t{strip} * format.rowsPerStrip * rowBytes);
        Bytes block(pixels.begin() + first, pixels.begin() + first + static_cast<std::ptrdiff_t>(rows * rowBytes));
        prepare(block.data(), rows);
        coded.clear();
        ASSERT_TRUE(encoder->encode(block.data(), rows, coded));
        write(strip, coded);
    }
}

// Noise that LZW cannot shrink: a strip then codes into more bytes than the
// library's own strip buffer holds, and leaves the encoder in several pieces.
Bytes noise(std::size_t bytes) {
    std::mt19937 random(5);
    Bytes pixels(bytes);
    for (auto& byte : pixels) {
        byte = static_cast<std::uint8_t>(random());
    }
    return pixels;
}

// Writes the shape through linkapply's classes: rows with writeLine, or
// strips coded apart and written with writeCodedStrip.
Bytes writeThroughImageClasses(const std::string& path, const Shape& s, const Bytes& pixels, bool coded) {
    linkapply::ImageHandle output;
    EXPECT_EQ(output.openWrite(path.c_str()), 1);
    output.setCompression(COMPRESSION_LZW);
    EXPECT_EQ(output.writeHeader(static_cast<int>(s.width), static_cast<int>(s.height), s.channels), 1);
    const std::size_t rowBytes = std::size_t{s.width} * s.channels;
    if (coded) {
        writeCodedStrips(
            output.stripFormat(), pixels,
            [&output](std::uint8_t* rows, std::uint32_t count) { output.toStoredForm(rows, count); },
            [&output](std::uint32_t strip, const std::vector<std::uint8_t>& bytes) {
                ASSERT_EQ(output.writeCodedStrip(strip, bytes.data(), bytes.size()), 1);
            });
    } else {
        for (std::size_t row = 0; row < s.height; ++row) {
            Bytes line(pixels.begin() + static_cast<std::ptrdiff_t>(row * rowBytes),
                       pixels.begin() + static_cast<std::ptrdiff_t>((row + 1) * rowBytes));
            EXPECT_EQ(output.writeLine(line.data()), 1);
        }
    }
    EXPECT_EQ(output.flush(), 1);
    output.close();
    return linktest::readFile(path);
}

}  // namespace

TEST(StripEncoder, CodedStripsWrittenRawMatchScanlineWriting) {
    std::vector<Shape> shapes;
    for (const int channels : {1, 3, 4, 5, 8}) {
        for (const std::uint32_t rowsPerStrip : {1U, 2U, 5U, 64U}) {
            shapes.push_back({40, 23, static_cast<std::uint16_t>(channels), rowsPerStrip});
        }
    }
    shapes.push_back({3000, 3, 4, 1});
    TempDir dir;
    for (const Shape& s : shapes) {
        for (const std::uint16_t predictor : {std::uint16_t{PREDICTOR_NONE}, std::uint16_t{PREDICTOR_HORIZONTAL}}) {
            SCOPED_TRACE(describe(s) + (predictor == PREDICTOR_NONE ? ", no predictor" : ", horizontal predictor"));
            const Bytes pixels = s.width >= 3000 ? noise(std::size_t{s.width} * s.height * s.channels)
                                                 : linktest::photoLikePixels(s.width, s.height, s.channels);
            const std::string scanlines = dir.file("scanlines.tif");
            TIFF* reference = openOutput(scanlines, s, predictor);
            ASSERT_NE(reference, nullptr);
            writeScanlines(reference, pixels, std::size_t{s.width} * s.channels);
            TIFFClose(reference);

            const std::string strips = dir.file("strips.tif");
            TIFF* output = openOutput(strips, s, predictor);
            ASSERT_NE(output, nullptr);
            writeCodedStrips(
                linktiff::StripFormat::of(output), pixels, [](std::uint8_t*, std::uint32_t) {},
                [output](std::uint32_t strip, const std::vector<std::uint8_t>& bytes) {
                    ASSERT_EQ(TIFFWriteRawStrip(output, strip, const_cast<std::uint8_t*>(bytes.data()),
                                                static_cast<tmsize_t>(bytes.size())),
                              static_cast<tmsize_t>(bytes.size()));
                });
            TIFFClose(output);
            EXPECT_EQ(linktest::readFile(strips), linktest::readFile(scanlines));
        }
    }
}

TEST(StripEncoder, LinkapplyOutputsCodedInStripsMatchThoseWrittenLineByLine) {
    // Widths whose output takes one row per strip (above 8192 bytes a row),
    // two, and many with a short last strip.
    const Shape shapes[] = {{2100, 5, 4, 0}, {1000, 5, 4, 0}, {37, 23, 1, 0}, {37, 23, 3, 0},
                            {37, 23, 4, 0},  {37, 23, 5, 0},  {37, 23, 6, 0}, {37, 23, 7, 0},
                            {1100, 9, 8, 0}};
    TempDir dir;
    for (const Shape& s : shapes) {
        SCOPED_TRACE(describe(s));
        const Bytes pixels = linktest::photoLikePixels(s.width, s.height, s.channels);
        const Bytes lines = writeThroughImageClasses(dir.file("lines.tif"), s, pixels, false);
        const Bytes strips = writeThroughImageClasses(dir.file("strips.tif"), s, pixels, true);
        EXPECT_EQ(strips, lines);
    }
}

TEST(StripEncoder, SmallBufferOfUncompressedOutputLeavesTheFileAsTheLibraryWritesIt) {
    TempDir dir;
    const std::uint32_t width = 200;
    const std::uint32_t height = 150;  // 120000 bytes: the buffer fills twice
    const Bytes pixels = linktest::photoLikePixels(width, height, 4);
    auto write = [&](const std::string& path, bool libraryBuffer) {
        linkapply::TiffImage image;
        ASSERT_EQ(image.openWrite(path.c_str()), 1);
        image.compression = COMPRESSION_NONE;
        ASSERT_EQ(image.writeHeader(static_cast<int>(width), static_cast<int>(height), 4), 1);
        if (libraryBuffer) {
            // The library's own choice: the whole strip, held until the end.
            ASSERT_EQ(TIFFWriteBufferSetup(image.tiffHandle, nullptr, -1), 1);
        }
        for (std::uint32_t row = 0; row < height; ++row) {
            Bytes line(pixels.begin() + row * width * 4, pixels.begin() + (row + 1) * width * 4);
            ASSERT_EQ(image.writeLine(line.data()), 1);
        }
        ASSERT_EQ(image.flush(), 1);
        image.close();
    };
    write(dir.file("small.tif"), false);
    write(dir.file("whole.tif"), true);
    EXPECT_EQ(linktest::readFile(dir.file("small.tif")), linktest::readFile(dir.file("whole.tif")));
    EXPECT_EQ(linktest::readTiff(dir.file("small.tif")).pixels, pixels);
}
