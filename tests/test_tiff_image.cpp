// The TIFF image classes of linkapply on real files: attributes read from
// inputs, the tags of outputs read back through libtiff, the inversion of
// samples after the fourth, and closing.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>
#include <vector>

#include "FileImage.h"
#include "ImageHandle.h"
#include "TiffFixtures.h"

using linkapply::ImageHandle;
using linkapply::TiffImage;
using linktest::Bytes;
using linktest::TempDir;

namespace {

// An RGB image of one row carrying an ICC profile of `length` bytes.
void writeWithProfile(const std::string& path, std::uint32_t length) {
    // No compression or strip size is set, as the tests using this file look only at the profile.
    // An ASSERT here leaves this helper alone, and the caller then stops at its own openRead
    // check.
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t{4});
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t{1});
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t{3});
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, std::uint16_t{8});
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, std::uint16_t{PHOTOMETRIC_RGB});
    // One repeated byte value lets the reading test check the last byte of the profile at any
    // length.
    Bytes profile(length, 0x5A);
    TIFFSetField(tiff, TIFFTAG_ICCPROFILE, length, profile.data());
    Bytes line(12, 1);
    TIFFWriteScanline(tiff, line.data(), 0, 0);
    TIFFClose(tiff);
}

// Writes `rows` rows of `channels` samples through the classes and closes.
int writeImage(const std::string& path, int compression, int width, int height, int channels) {
    // The early returns below rely on the handle's destructor to close the output. They give the
    // caller 0, which is how a refused channel count shows up in the tests.
    ImageHandle output;
    if (output.openWrite(path.c_str()) == 0) {
        return 0;
    }
    // The compression has to be known before writeHeader, which derives the strip size and the
    // predictor from it.
    output.setCompression(compression);
    if (output.writeHeader(width, height, channels) == 0) {
        return 0;
    }
    // Sized only after writeHeader has accepted the channel count, so a count of 0 never reaches
    // this product.
    Bytes line(static_cast<std::size_t>(width * channels));
    // The line is refilled for each row because writeLine may change it: samples after the fourth
    // are inverted in place and the LZW predictor leaves differences behind. Adding the row number
    // makes neighbouring rows differ. With a height of 0 the loop is skipped and only the header
    // is written.
    for (int row = 0; row < height; ++row) {
        for (std::size_t i = 0; i < line.size(); ++i) {
            line[i] = static_cast<std::uint8_t>(i + static_cast<std::size_t>(row));
        }
        if (output.writeLine(line.data()) == 0) {
            return 0;
        }
    }
    output.close();
    return 1;
}

}  // namespace

// Reads a whole image through one TiffImage to pin down its row counter: it moves by one for each
// row delivered, stays put on a failed read and returns to zero on close.
TEST(TiffImage, ReadsAttributesAndScanlinesInOrder) {
    TempDir dir;
    const std::string path = dir.file("in.tif");
    const Bytes pixels = linktest::photoLikePixels(40, 30, 3);
    linktest::writeTiff8(path, 40, 30, 3, pixels, COMPRESSION_LZW);

    TiffImage image;
    ASSERT_EQ(image.openRead(path.c_str()), 1);
    ASSERT_EQ(image.readHeader(), 1);
    EXPECT_EQ(image.width, 40);
    EXPECT_EQ(image.height, 30);
    EXPECT_EQ(image.samplesPerPixel, 3);
    EXPECT_EQ(image.compression, COMPRESSION_LZW);
    EXPECT_EQ(image.photometric, PHOTOMETRIC_RGB);
    EXPECT_EQ(image.bitsPerSample, 8);
    EXPECT_EQ(image.iccProfileLength, 0U);
    EXPECT_EQ(image.iccProfileData, nullptr);

    // 40 pixels of 3 samples make 120 bytes a row, so row r starts at byte r * 120 of the source
    // pixels.
    Bytes line(120);
    for (std::uint32_t row = 0; row < 30; ++row) {
        ASSERT_EQ(image.readLine(line.data()), 1);
        ASSERT_EQ(Bytes(pixels.begin() + row * 120, pixels.begin() + (row + 1) * 120), line) << "row " << row;
    }
    EXPECT_EQ(image.readRow, 30U);
    // Rows run from 0 to 29, so this read asks for row 30 and fails. Capturing stderr keeps
    // libtiff's complaint out of the test output.
    testing::internal::CaptureStderr();
    EXPECT_EQ(image.readLine(line.data()), 0);  // past the last row
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(image.readRow, 30U);

    image.close();
    EXPECT_EQ(image.tiffHandle, nullptr);
    EXPECT_EQ(image.readRow, 0U);
    image.close();  // a second close does nothing
}

// TIFF gives SamplesPerPixel a default of 1, so a file without the tag is valid. The reader has to
// end up with that default, not with zero or a value left from before.
TEST(TiffImage, MissingSamplesPerPixelReadsAsOne) {
    TempDir dir;
    linktest::TiffLayout layout;
    layout.samplesPerPixel = 1;
    layout.writeSamplesPerPixel = false;
    linktest::writeTiff(dir.file("grey.tif"), layout, Bytes(16 * 8, 9));

    ImageHandle image;
    ASSERT_EQ(image.openRead(dir.file("grey.tif").c_str()), 1);
    ASSERT_EQ(image.readHeader(), 1);
    EXPECT_EQ(image.samplesPerPixel(), 1);
    EXPECT_EQ(image.width(), 16);
    EXPECT_EQ(image.height(), 8);
}

TEST(TiffImage, RecordsEmbeddedProfilesUpToTheBound) {
    // The bound is inclusive: 64 << 20 is 67108864 bytes and is still recorded, while one byte
    // more is not. An oversized profile does not fail readHeader; the image just reads as one
    // without a profile, with length 0 and a null pointer.
    struct Case {
        std::uint32_t length;
        bool recorded;
    };
    // Press profiles pass 1 MiB; the bound is 64 MiB.
    for (const Case c : {Case{1, true}, Case{3144, true}, Case{1048575, true}, Case{5u << 20, true},
                         Case{64u << 20, true}, Case{(64u << 20) + 1, false}}) {
        TempDir dir;
        const std::string path = dir.file("icc.tif");
        writeWithProfile(path, c.length);
        TiffImage image;
        ASSERT_EQ(image.openRead(path.c_str()), 1);
        ASSERT_EQ(image.readHeader(), 1);
        EXPECT_EQ(image.iccProfileLength, c.recorded ? c.length : 0U) << c.length;
        EXPECT_EQ(image.iccProfileData != nullptr, c.recorded) << c.length;
        if (c.recorded) {
            // Touching the last byte shows that the pointer covers the full recorded length. The
            // image is still open here, so the check does not depend on the data outliving a
            // close.
            EXPECT_EQ(image.iccProfileData[c.length - 1], 0x5A);
        }
    }
}

TEST(TiffImage, OutputTagsFollowTheChannelCount) {
    // A result of 0 marks a channel count that must be refused; its photometric value is then only
    // a filler and is never compared.
    struct Case {
        int channels;
        int result;
        std::uint16_t photometric;
    };
    const Case cases[] = {{1, 1, PHOTOMETRIC_MINISBLACK}, {2, 0, 0},  {3, 1, PHOTOMETRIC_RGB},
                          {4, 1, PHOTOMETRIC_SEPARATED},  {5, 1, PHOTOMETRIC_SEPARATED},
                          {6, 1, PHOTOMETRIC_SEPARATED},  {8, 1, PHOTOMETRIC_SEPARATED},
                          {9, 0, 0},                      {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("channels " + std::to_string(c.channels));
        TempDir dir;
        const std::string path = dir.file("out.tif");
        // The refused counts may print a message, so stderr is captured for every case and
        // dropped.
        testing::internal::CaptureStderr();
        const int result = writeImage(path, COMPRESSION_LZW, 7, 3, c.channels);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(result, c.result);
        // A refused count leaves no finished image to read back.
        if (c.result == 0) {
            continue;
        }
        const linktest::TiffInfo info = linktest::readTiff(path);
        ASSERT_TRUE(info.opened);
        EXPECT_EQ(info.width, 7U);
        EXPECT_EQ(info.height, 3U);
        EXPECT_EQ(info.samplesPerPixel, c.channels);
        EXPECT_EQ(info.bitsPerSample, 8);
        EXPECT_EQ(info.planarConfig, PLANARCONFIG_CONTIG);
        EXPECT_EQ(info.photometric, c.photometric);
        EXPECT_EQ(info.compression, COMPRESSION_LZW);
        EXPECT_TRUE(info.hasSubfileType);
        EXPECT_EQ(info.subfileType, 0U);
        EXPECT_FLOAT_EQ(info.xResolution, 720.0f);
        EXPECT_FLOAT_EQ(info.yResolution, 720.0f);
        EXPECT_EQ(info.resolutionUnit, RESUNIT_INCH);
        // Orientation is left out of the file altogether, so readers fall back on the standard's
        // default.
        EXPECT_FALSE(info.hasOrientation);
        // Two extra samples for every count above four, not count - 4. (For
        // eight channels the reading library pads the list it hands out to
        // the four non-colour channels with zeros.)
        if (c.channels > 4) {
            // Fatal on purpose: the next two lines index the list and would run past its end if it
            // were shorter.
            ASSERT_GE(info.extraSamples.size(), 2U);
            EXPECT_EQ(info.extraSamples[0], EXTRASAMPLE_UNASSALPHA);
            EXPECT_EQ(info.extraSamples[1], EXTRASAMPLE_UNASSALPHA);
            for (std::size_t i = 2; i < info.extraSamples.size(); ++i) {
                EXPECT_EQ(info.extraSamples[i], EXTRASAMPLE_UNSPECIFIED);
            }
        } else {
            EXPECT_FALSE(info.hasExtraSamples);
        }
    }
}

TEST(TiffImage, StripsAndPredictorFollowTheCompression) {
    struct Case {
        int compression;
        int width, height, channels;
        std::uint32_t rowsPerStrip;
        bool predictor;
    };
    // For LZW the strip height is 8192 divided by the bytes in a row, rounded down and never below
    // 1. 1000 * 4 gives 2, 3000 * 3 gives 0 and is raised to 1, and 10 * 4 gives 204. That last
    // value is above the image height of 200 and is still stored as it is, not cut to the height.
    const Case cases[] = {
        {COMPRESSION_NONE, 10, 37, 3, 37, false},  // one strip of the whole image
        {COMPRESSION_NONE, 10, 0, 3, 1, false},    // an empty image still declares a valid strip
        {COMPRESSION_LZW, 1000, 4, 4, 2, true},    // 8192 / 4000
        {COMPRESSION_LZW, 3000, 2, 3, 1, true},    // 8192 / 9000, at least 1
        {COMPRESSION_LZW, 10, 200, 4, 204, true},  // 8192 / 40
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("compression " + std::to_string(c.compression) + ", width " + std::to_string(c.width) +
                     ", height " + std::to_string(c.height));
        TempDir dir;
        const std::string path = dir.file("out.tif");
        // Captured so that the check after writing can require complete silence from libtiff,
        // warnings included.
        testing::internal::CaptureStderr();
        ASSERT_EQ(writeImage(path, c.compression, c.width, c.height, c.channels), 1);
        // The library has nothing to complain about: no Predictor is offered
        // to a compression that does not take one.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        if (c.height == 0) {
            continue;  // the library cannot read an image without strips back
        }
        const linktest::TiffInfo info = linktest::readTiff(path);
        ASSERT_TRUE(info.opened);
        EXPECT_EQ(info.compression, c.compression);
        EXPECT_EQ(info.rowsPerStrip, c.rowsPerStrip);
        EXPECT_EQ(info.hasPredictor, c.predictor);
        if (c.predictor) {
            EXPECT_EQ(info.predictor, PREDICTOR_HORIZONTAL);
        }
        // The full pixel count comes back, so every strip was written and can be decoded, a short
        // last one included.
        EXPECT_EQ(info.pixels.size(), static_cast<std::size_t>(c.width * c.height * c.channels));
    }
}

// Compares the buffer after writeLine and the stored pixels with the same expectation, since the
// inversion happens in place and callers must not count on their line being unchanged.
TEST(TiffImage, SamplesAfterTheFourthAreInvertedInTheCallersBuffer) {
    for (const int channels : {4, 6}) {
        SCOPED_TRACE("channels " + std::to_string(channels));
        TempDir dir;
        const std::string path = dir.file("out.tif");
        const int width = 5;
        Bytes line(static_cast<std::size_t>(width * channels));
        // Multiplying by 13 gives each of the at most 30 bytes its own value, even after wrapping
        // at 256, so a sample inverted in the wrong place shows up.
        for (std::size_t i = 0; i < line.size(); ++i) {
            line[i] = static_cast<std::uint8_t>(i * 13);
        }
        const Bytes original = line;
        Bytes expected = line;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // The remainder is the sample's place within its pixel. With 6 channels places 4 and 5
            // are inverted: byte 4 holds 4 * 13 = 52 and becomes 203. With 4 channels no place
            // reaches 4, so nothing changes.
            if (static_cast<int>(i % static_cast<std::size_t>(channels)) >= 4) {
                expected[i] = static_cast<std::uint8_t>(255 - expected[i]);
            }
        }
        {
            // Uncompressed: with LZW the library's predictor would leave
            // differences in the buffer.
            ImageHandle output;
            ASSERT_EQ(output.openWrite(path.c_str()), 1);
            output.setCompression(COMPRESSION_NONE);
            ASSERT_EQ(output.writeHeader(width, 1, channels), 1);
            ASSERT_EQ(output.writeLine(line.data()), 1);
        }  // destruction completes the file
        EXPECT_EQ(line, expected);
        EXPECT_EQ(linktest::readTiff(path).pixels, expected);
        if (channels == 4) {
            EXPECT_EQ(line, original);
        }
    }
}

// The file is opened a second time while the first handle is still writing. That works only if
// writeHeader has already put the directory on disk instead of leaving it to close.
TEST(TiffImage, DirectoryIsOnDiskBeforeTheFirstScanline) {
    TempDir dir;
    const std::string path = dir.file("out.tif");
    TiffImage output;
    ASSERT_EQ(output.openWrite(path.c_str()), 1);
    ASSERT_EQ(output.writeHeader(12, 5, 4), 1);
    testing::internal::CaptureStderr();  // no strip has been written yet
    const linktest::TiffInfo early = linktest::readTiff(path);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(early.opened);
    EXPECT_EQ(early.width, 12U);
    EXPECT_EQ(early.samplesPerPixel, 4);

    // 12 pixels of 4 samples are 48 bytes. The same line can serve all rows because four channels
    // leave nothing to invert and the default compression is none.
    Bytes line(48, 3);
    for (int row = 0; row < 5; ++row) {
        ASSERT_EQ(output.writeLine(line.data()), 1);
    }
    EXPECT_EQ(output.writeRow, 5U);
    output.close();
    // Closing resets the row counter, and the second close below must be harmless.
    EXPECT_EQ(output.writeRow, 0U);
    output.close();
}

// Each operation on an image that was never opened must report 0 instead of passing a null handle
// to libtiff.
TEST(TiffImage, ClosedImagesRefuseEveryOperation) {
    TiffImage image;
    Bytes line(16);
    EXPECT_EQ(image.readHeader(), 0);
    EXPECT_EQ(image.readLine(line.data()), 0);
    EXPECT_EQ(image.writeHeader(4, 1, 4), 0);
    EXPECT_EQ(image.writeLine(line.data()), 0);
    // The refused writeHeader has left the compression at its default.
    EXPECT_EQ(image.compression, COMPRESSION_NONE);
    image.close();

    TempDir dir;
    testing::internal::CaptureStderr();
    EXPECT_EQ(image.openRead(dir.file("missing.tif").c_str()), 0);
    // Opening for writing creates the file but not the folders above it, so a missing folder makes
    // it fail.
    EXPECT_EQ(image.openWrite((dir.path() + "/no/such/folder.tif").c_str()), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}
