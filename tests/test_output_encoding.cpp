// How linkconvert stores the converted samples, read back with libtiff: the
// codec chosen (or kept from the input) with its predictor and level, BigTIFF
// when asked, the same pixels whatever the codec; and the depth (--depth: an
// 8-bit input at 16 bits takes the 16-bit path's results for s x 257, a
// 16-bit input at 8 bits rounds as cmyklink does).
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstring>
#include <string>
#include <vector>

#include "Process.h"
#include "ProfileBuilder.h"
#include "TiffFixtures.h"

#if defined(LINKCONVERT_PATH) && defined(LINKAPPLY_PATH) && defined(CMYKLINK_PATH)

namespace {

using linktest::Bytes;

// An image has 48 * 30 * 3 = 4320 input samples, which writeSixteenBit turns into 8640 bytes. Its
// callers must pass exactly that many samples.
constexpr std::uint32_t kWidth = 48;
constexpr std::uint32_t kHeight = 30;

class OutputEncoding : public ::testing::Test {
protected:
    // `dir` has to come before the two paths, which are built from it while the fixture is being
    // constructed.
    linktest::TempDir dir;
    std::string link = dir.file("link.icc");
    std::string output = dir.file("out.tif");

    void SetUp() override {
        linktest::writeFile(link, linktest::buildDeviceLink(linktest::makeLutFields(true, 3, 4, 9, 256, 4096)));
    }
    linktest::TiffInfo converted(const std::string& input, std::vector<std::string> options) const {
        // The caller's options come first and the link, output and input follow, so a test names
        // only what it wants to vary. `options` is taken by value and can be extended freely.
        for (const std::string& arg : {std::string("-l"), link, std::string("-o"), output, input}) {
            options.push_back(arg);
        }
        const linktest::ProcessResult run = linktest::runProgram(LINKCONVERT_PATH, options, "linkconvert");
        // EXPECT is used because gtest's ASSERT macros return without a value and can't stand in a
        // function that returns one. A failed run is reported with its error text, and reading
        // still goes on.
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return linktest::readTiff(output);
    }
    linktest::TiffInfo byProgram(const char* program, const std::string& input) const {
        // Each call writes the same reference file again; the pixels are read into the returned
        // TiffInfo at once, so earlier results stay valid.
        const std::string reference = dir.file("reference.tif");
        EXPECT_EQ(linktest::runProgram(program, {input, reference, link}).exitCode, 0);
        return linktest::readTiff(reference);
    }
};

void writeSixteenBit(const std::string& path, const std::vector<std::uint16_t>& samples) {
    linktest::TiffLayout layout;
    layout.width = kWidth;
    layout.height = kHeight;
    layout.samplesPerPixel = 3;
    layout.bitsPerSample = 16;
    Bytes bytes(samples.size() * 2);
    // The samples are copied in the machine's own byte order, with no swapping.
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    linktest::writeLaidOutTiff(path, layout, bytes);
}

TEST_F(OutputEncoding, DepthKeepsTheInputsOrWidensOrRounds) {
    const Bytes eight = linktest::photoLikePixels(kWidth, kHeight, 3);
    const std::string eightBit = dir.file("eight.tif");
    linktest::writeTiff8(eightBit, kWidth, kHeight, 3, eight);
    // The same image as 16-bit samples s x 257.
    std::vector<std::uint16_t> widened(eight.begin(), eight.end());
    for (std::uint16_t& sample : widened) {
        // Multiplying by 257 repeats the byte in both halves of the word: 128 becomes 32896
        // (0x8080) and 255 becomes 65535, so the product always fits 16 bits.
        sample = static_cast<std::uint16_t>(sample * 257);
    }
    const std::string widenedInput = dir.file("widened.tif");
    writeSixteenBit(widenedInput, widened);
    // A 16-bit image with samples no 8-bit image has.
    std::vector<std::uint16_t> fine(widened);
    for (std::size_t i = 0; i < fine.size(); ++i) {
        // The mask stays below 256, so only the low byte changes: at i = 1 the sample 0x8080
        // becomes 0x80A5. Since 37 is odd, 256 samples in a row go through all 256 masks, among
        // them 0, which leaves its sample as it was.
        fine[i] = static_cast<std::uint16_t>(fine[i] ^ (i * 37 % 256));
    }
    const std::string sixteenBit = dir.file("sixteen.tif");
    writeSixteenBit(sixteenBit, fine);

    const linktest::TiffInfo keptEight = converted(eightBit, {"--depth", "keep"});
    EXPECT_EQ(keptEight.bitsPerSample, 8);
    EXPECT_EQ(keptEight.pixels, byProgram(LINKAPPLY_PATH, eightBit).pixels);

    // The reference comes from the widened 16-bit input, not from the 8-bit one: the 8-bit results
    // scaled up afterwards would lack the finer steps and fail here.
    const linktest::TiffInfo wide = converted(eightBit, {"--depth", "16"});
    EXPECT_EQ(wide.bitsPerSample, 16);
    EXPECT_EQ(wide.pixels, byProgram(LINKAPPLY_PATH, widenedInput).pixels);

    const linktest::TiffInfo keptSixteen = converted(sixteenBit, {});
    EXPECT_EQ(keptSixteen.bitsPerSample, 16);
    EXPECT_EQ(keptSixteen.pixels, byProgram(LINKAPPLY_PATH, sixteenBit).pixels);

    // cmyklink serves as the reference since it gives 8-bit output from this 16-bit input, so both
    // roundings must agree in every sample.
    const linktest::TiffInfo narrow = converted(sixteenBit, {"--depth", "8"});
    EXPECT_EQ(narrow.bitsPerSample, 8);
    EXPECT_EQ(narrow.pixels, byProgram(CMYKLINK_PATH, sixteenBit).pixels);
}

TEST_F(OutputEncoding, CodecsChosenOrKeptGiveTheSamePixels) {
    const Bytes pixels = linktest::photoLikePixels(kWidth, kHeight, 3);
    const std::string plain = dir.file("plain.tif");
    linktest::writeTiff8(plain, kWidth, kHeight, 3, pixels);
    // One reference serves all rows of the table that start from these pixels, since neither the
    // input's codec nor the output's may change a converted sample.
    const Bytes expected = byProgram(LINKAPPLY_PATH, plain).pixels;
    // Inputs stored with a codec an output keeps, and with one it does not.
    const std::string deflated = dir.file("deflated.tif");
    const std::string jpeg = dir.file("jpeg.tif");
    linktest::writeTiff8(deflated, kWidth, kHeight, 3, pixels, COMPRESSION_ADOBE_DEFLATE);
    linktest::TiffLayout jpegLayout;
    jpegLayout.width = kWidth;
    jpegLayout.height = kHeight;
    jpegLayout.compression = COMPRESSION_JPEG;
    jpegLayout.photometric = PHOTOMETRIC_YCBCR;
    linktest::writeLaidOutTiff(jpeg, jpegLayout, pixels);

    const struct {
        std::string input;
        std::vector<std::string> options;
        std::uint16_t compression;
        std::uint16_t predictor;  // 0: no Predictor tag
    } cases[] = {
        {plain, {}, COMPRESSION_NONE, 0},
        {deflated, {}, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL},
        {jpeg, {"--compress", "keep"}, COMPRESSION_LZW, PREDICTOR_HORIZONTAL},
        {plain, {"--compress", "lzw"}, COMPRESSION_LZW, PREDICTOR_HORIZONTAL},
        {plain, {"--compress", "lzw", "--predictor", "none"}, COMPRESSION_LZW, 0},
        {plain, {"--compress", "deflate", "--level", "9"}, COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL},
        {plain, {"--compress", "zstd", "--level", "3"}, COMPRESSION_ZSTD, PREDICTOR_HORIZONTAL},
        {plain, {"--compress", "zstd", "--predictor", "none"}, COMPRESSION_ZSTD, 0},
        {plain, {"--compress", "packbits"}, COMPRESSION_PACKBITS, 0},
        {plain, {"--compress", "none", "--bigtiff", "yes"}, COMPRESSION_NONE, 0},
    };
    for (const auto& c : cases) {
        // Without a slash, rfind gives npos, and adding 1 wraps to 0, so the whole path is kept.
        // The options joined on below are more than a label: the BigTIFF check searches this text.
        std::string name = c.input.substr(c.input.rfind('/') + 1);
        for (const std::string& option : c.options) {
            name += " " + option;
        }
        SCOPED_TRACE(name);
        const linktest::TiffInfo out = converted(c.input, c.options);
        EXPECT_EQ(out.compression, c.compression);
        // A missing tag counts as 0, while libtiff's PREDICTOR_NONE is 1. An output that carries
        // the tag just to say "none" therefore fails where 0 is expected.
        EXPECT_EQ(out.hasPredictor ? out.predictor : 0, c.predictor);
        // The JPEG input's pixels are the codec's, not the plain ones.
        if (c.input != jpeg) {
            EXPECT_EQ(out.pixels, expected);
        }
        const Bytes file = linktest::readFile(output);
        // In a little-endian file byte 2 is the low byte of the version, 42 for classic and 43 for
        // BigTIFF.
        const bool bigTiff = file.size() > 2 && file[2] == 43;
        EXPECT_EQ(bigTiff, name.find("--bigtiff yes") != std::string::npos);
    }

    // These are turned down with exit code 2 and a reason on the error stream. The first reason
    // speaks in terms of the options, unlike the text the conversion job gives for LZW with a
    // level.
    const struct {
        std::vector<std::string> options;
        const char* reason;
    } refused[] = {
        {{"--compress", "lzw", "--level", "5"}, "--level needs --compress deflate or --compress zstd"},
        {{"--compress", "deflate", "--level", "12"}, "level must be 1 to 9, not 12"},
        {{"--compress", "jpeg"}, "--compress"},
    };
    for (const auto& r : refused) {
        std::vector<std::string> args = r.options;
        for (const std::string& arg : {std::string("-l"), link, std::string("-o"), output, plain}) {
            args.push_back(arg);
        }
        // The program is run directly because converted() expects exit code 0 and would then read
        // an output.
        const linktest::ProcessResult run = linktest::runProgram(LINKCONVERT_PATH, args, "linkconvert");
        EXPECT_EQ(run.exitCode, 2) << r.reason;
        EXPECT_NE(run.err.find(r.reason), std::string::npos) << run.err;
    }
}

}  // namespace

#endif
