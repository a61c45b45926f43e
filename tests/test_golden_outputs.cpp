// The programs' output files and standard output, pinned down byte for byte
// as digests. Each case converts a generated image through a device link and
// compares the digest of the whole output file (also the partial file a failed
// run leaves), of the complete standard output and the exit code with values
// recorded from the reference single-threaded implementation. Every case runs
// under several settings of LINK_THREADS and LINK_KERNEL: however the work is
// split between threads and kernels, not one byte may change.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Process.h"
#include "ProfileBuilder.h"
#include "TiffFixtures.h"

#if !defined(LINKAPPLY_PATH) || !defined(CMYKLINK_PATH)
#error "the linkapply and cmyklink programs must be built for these tests"
#endif

using linktest::Bytes;
using linktest::LutFields;

namespace {

const std::string kSampleImage = std::string(PROJECT_SOURCE_DIR) + "/samples/sample-rgb.tif";
const std::string kSampleLink = std::string(PROJECT_SOURCE_DIR) + "/samples/srgb-to-cmyk.icc";

// 64-bit FNV-1a.
template <typename Container>
std::uint64_t digestOf(const Container& bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const auto byte : bytes) {
        hash ^= static_cast<std::uint8_t>(byte);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// Uniform bytes from a fixed seed (splitmix64), so that nearly every pixel
// differs from its neighbour: no runs for LZW to fold and no two neighbours
// sharing an interpolation cell.
Bytes noisePixels(std::uint32_t width, std::uint32_t height, std::uint16_t channels, std::uint64_t seed) {
    Bytes pixels(std::size_t{width} * height * channels);
    std::uint64_t state = seed;
    for (std::size_t i = 0; i < pixels.size(); i += 8) {
        state += 0x9e3779b97f4a7c15ULL;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        for (std::size_t k = 0; k < 8 && i + k < pixels.size(); ++k) {
            pixels[i + k] = static_cast<std::uint8_t>(z >> (8 * k));
        }
    }
    return pixels;
}

enum class Program { LinkApplyLzw, LinkApplyUncompressed, CmykLink };
enum class Content { Photo, Noise, BrokenAtRow150, CommittedSample };

struct Image {
    Content content;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t compression = COMPRESSION_NONE;  // of the input file
};

struct Expected {
    int exitCode;
    std::uint64_t input;   // the input file: tells a changed fixture from a changed program
    std::uint64_t output;  // the whole output file
    std::uint64_t out;     // the complete standard output
};

struct GoldenCase {
    const char* name;
    Program program;
    std::optional<LutFields> link;  // none: the committed sample link
    Image image;
    Expected expected;
};

LutFields shape(bool lut16, int inputs, int outputs, int grid, int inputEntries = 256, int outputEntries = 256) {
    return linktest::makeLutFields(lut16, inputs, outputs, grid, inputEntries, outputEntries);
}

// An LZW image of 250 rows in strips of 10 whose strip holding rows 150 to
// 159 is garbage: the run fails there and leaves the rows before on disk.
void writeImageBrokenAtRow150(const std::string& path, std::uint32_t width, std::uint16_t channels) {
    linktest::TiffLayout layout;
    layout.width = width;
    layout.height = 250;
    layout.samplesPerPixel = channels;
    layout.compression = COMPRESSION_LZW;
    layout.rowsPerStrip = 10;
    linktest::writeTiff(path, layout, linktest::photoLikePixels(width, 250, channels));
    const std::vector<linktest::StripExtent> strips = linktest::stripExtents(path);
    ASSERT_EQ(strips.size(), 25U);
    Bytes file = linktest::readFile(path);
    for (std::uint64_t i = 0; i < strips[15].byteCount; ++i) {
        file.at(strips[15].offset + i) = 0xFF;
    }
    linktest::writeFile(path, file);
}

// The settings a run starts with; nullptr leaves the variable unset.
struct Environment {
    const char* threads;
    const char* kernel;
};

const Environment kEnvironments[] = {
    {nullptr, nullptr}, {"1", nullptr}, {"2", nullptr}, {"3", nullptr},
    {"7", nullptr},     {nullptr, "scalar"}, {"1", "scalar"},
};

std::string describe(const Environment& e) {
    return std::string("LINK_THREADS=") + (e.threads != nullptr ? e.threads : "(unset)") +
           " LINK_KERNEL=" + (e.kernel != nullptr ? e.kernel : "(unset)");
}

// Sets the variables for the programs started in its scope (they inherit this
// process's environment) and puts back what was there before.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const Environment& e)
        : threads_(saved("LINK_THREADS")), kernel_(saved("LINK_KERNEL")) {
        assign("LINK_THREADS", e.threads);
        assign("LINK_KERNEL", e.kernel);
    }
    ~ScopedEnvironment() {
        assign("LINK_THREADS", threads_ ? threads_->c_str() : nullptr);
        assign("LINK_KERNEL", kernel_ ? kernel_->c_str() : nullptr);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    static std::optional<std::string> saved(const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    }
    static void assign(const char* name, const char* value) {
        if (value != nullptr) {
            linktest::setEnvironment(name, value);
        } else {
            linktest::unsetEnvironment(name);
        }
    }
    std::optional<std::string> threads_;
    std::optional<std::string> kernel_;
};

std::string visible(const std::string& text) {
    std::string shown;
    for (char c : text) {
        shown += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return shown;
}

std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llxULL", static_cast<unsigned long long>(value));
    return text;
}

// Shapes of link: lut8 and lut16, one to eight channels on either side, grids
// of 3 to 33 points, curves of 2 to 4096 entries.
const LutFields kRgbToCmyk33 = shape(true, 3, 4, 33, 4096, 4096);
const LutFields kRgbToCmyk17 = shape(false, 3, 4, 17);
const LutFields kCmykToCmyk17 = shape(true, 4, 4, 17, 256, 1024);
const LutFields kRgbToGray = shape(false, 3, 1, 9);
const LutFields kRgbToRgb = shape(true, 3, 3, 9, 2, 2);
const LutFields kFiveToEight = shape(true, 5, 8, 7, 512, 256);
const LutFields kSixToSix = shape(true, 6, 6, 5, 256, 4096);
const LutFields kEightToCmyk = shape(true, 8, 4, 3, 64, 128);

constexpr auto LZW = COMPRESSION_LZW;
constexpr auto NONE = COMPRESSION_NONE;
constexpr auto Photo = Content::Photo;
constexpr auto Noise = Content::Noise;
constexpr auto Broken = Content::BrokenAtRow150;
constexpr auto Sample = Content::CommittedSample;
constexpr auto Lzw = Program::LinkApplyLzw;
constexpr auto Uncompressed = Program::LinkApplyUncompressed;
constexpr auto Cmyk = Program::CmykLink;

// RowsPerStrip of an LZW output is 8192 / (width * output channels), at least
// 1: the widths give 1, 2 and many rows a strip, most heights a short last
// strip, and heights above 200 more than one progress line.
// Recorded from the programs, whose every kernel the exhaustive sweeps hold to
// the reference. The cases whose links have input curves of other than 256
// entries were recorded anew when 8-bit samples came to reach the ends of the
// link (s enters as s x 257).
const std::vector<GoldenCase> kCases = {
    // 1 row a strip (10000 bytes a row), LZW input.
    {"Rgb33Photo2500x203LzwIn", Lzw, kRgbToCmyk33, {Photo, 2500, 203, LZW},
     {0, 0x4fe17456fba4c91dULL, 0xf839a59cb8b5c1faULL, 0xdc376d6380750dfcULL}},
    // 2 rows a strip exactly (4096 bytes a row), the last strip of 1 row.
    {"Rgb33Noise1024x301", Lzw, kRgbToCmyk33, {Noise, 1024, 301, NONE},
     {0, 0xd631eb1334e955bfULL, 0xfea20e120b92e267ULL, 0x6956ef3eb6099963ULL}},
    {"Rgb33Noise1024x301Uncompressed", Uncompressed, kRgbToCmyk33, {Noise, 1024, 301, NONE},
     {0, 0xd631eb1334e955bfULL, 0xb9357121705e7318ULL, 0x6956ef3eb6099963ULL}},
    // 4100 bytes a row, just over half the strip size: 1 row a strip.
    {"Rgb33Noise1025x211Cmyk", Cmyk, kRgbToCmyk33, {Noise, 1025, 211, LZW},
     {0, 0xcd4e1c4d0241804bULL, 0x0d7b9eabc8321a80ULL, 0xd7a42f7a342bde61ULL}},
    // Fewer rows than threads, and a single short strip.
    {"Rgb33Noise3x5", Lzw, kRgbToCmyk33, {Noise, 3, 5, NONE},
     {0, 0x0314a612917b1d20ULL, 0xb20de8839a4d4ce6ULL, 0xd4eab05232906ccdULL}},
    {"Rgb33Noise1x1Cmyk", Cmyk, kRgbToCmyk33, {Noise, 1, 1, NONE},
     {0, 0x315dccfde7d281f4ULL, 0xec0267dba6412a39ULL, 0x8144e94346270b51ULL}},
    // 55 rows a strip, 250 = 4 * 55 + 30.
    {"Rgb17Photo37x250", Lzw, kRgbToCmyk17, {Photo, 37, 250, NONE},
     {0, 0x485cdaf26e00fcb3ULL, 0x5e098ef9b1a145c1ULL, 0xb8df6c656004db1cULL}},
    {"Rgb17Noise37x250Cmyk", Cmyk, kRgbToCmyk17, {Noise, 37, 250, LZW},
     {0, 0x74f5e96a11d48165ULL, 0x35a5d51fa0eb882fULL, 0xb8df6c656004db1cULL}},
    // 8188 bytes a row: still 1 row a strip.
    {"Rgb17Noise2047x211Cmyk", Cmyk, kRgbToCmyk17, {Noise, 2047, 211, NONE},
     {0, 0x33dc150cb5aa6bf6ULL, 0x6c2c22450857e373ULL, 0xd7a42f7a342bde61ULL}},
    // 2 rows a strip, 257 rows.
    {"Cmyk17Photo700x257LzwIn", Lzw, kCmykToCmyk17, {Photo, 700, 257, LZW},
     {0, 0xdaa053cb5c268164ULL, 0xacc7929aca4f421aULL, 0x1aee83cd3aa7b137ULL}},
    // 6 rows a strip, 230 = 38 * 6 + 2.
    {"Cmyk17Noise300x230Cmyk", Cmyk, kCmykToCmyk17, {Noise, 300, 230, NONE},
     {0, 0xbc603a08e024f83dULL, 0xb0417e5f551ee29eULL, 0x92accb857258ae8eULL}},
    {"Cmyk17Noise300x230Uncompressed", Uncompressed, kCmykToCmyk17, {Noise, 300, 230, NONE},
     {0, 0xbc603a08e024f83dULL, 0xcb132bfb642b32a6ULL, 0x92accb857258ae8eULL}},
    // One output channel: 3 rows a strip, 121 rows.
    {"GrayNoise2500x121", Lzw, kRgbToGray, {Noise, 2500, 121, NONE},
     {0, 0x65bf183dad145ddaULL, 0xbb5fbe909ca0f887ULL, 0x96841b5674e65663ULL}},
    // 5000 bytes a row: 1 row a strip.
    {"GrayPhoto5000x40", Lzw, kRgbToGray, {Photo, 5000, 40, LZW},
     {0, 0x00bbb19ab891ed37ULL, 0xecf87823c9e0d429ULL, 0x2b1ed63130e4cdd3ULL}},
    // Three output channels, curves of two entries (the tag pattern's values,
    // applied as they stand): 1 row a strip.
    {"RgbPhoto1500x150", Lzw, kRgbToRgb, {Photo, 1500, 150, NONE},
     {0, 0xe39ce6b22f593868ULL, 0x774b79a2d07ff99dULL, 0xf32a3031284d078dULL}},
    {"RgbNoise640x33Uncompressed", Uncompressed, kRgbToRgb, {Noise, 640, 33, LZW},
     {0, 0x87f69ccb8afe6692ULL, 0x0506beaeed90854aULL, 0xbba76a9a906ac227ULL}},
    // Eight output channels, the last four stored inverted: 2 rows a strip.
    {"FiveToEightNoise400x210", Lzw, kFiveToEight, {Noise, 400, 210, NONE},
     {0, 0xf65fcd08e1e72c54ULL, 0xb968be7150f29920ULL, 0x05ba9ce46ddae664ULL}},
    {"FiveToEightNoise400x210Uncompressed", Uncompressed, kFiveToEight, {Noise, 400, 210, NONE},
     {0, 0xf65fcd08e1e72c54ULL, 0x357e87b4f730e95aULL, 0x05ba9ce46ddae664ULL}},
    // Six channels: 4 rows a strip, 101 = 25 * 4 + 1.
    {"SixToSixPhoto333x101LzwIn", Lzw, kSixToSix, {Photo, 333, 101, LZW},
     {0, 0x36f57352230319a0ULL, 0xad889c1f9d34bab5ULL, 0xb147fd7b436e652eULL}},
    // Eight input channels: 15 rows a strip, 77 rows.
    {"EightToCmykNoise129x77", Lzw, kEightToCmyk, {Noise, 129, 77, NONE},
     {0, 0xc0dca7cb37172a3dULL, 0xf2f218d1086b52b0ULL, 0x53b0a3f62a9a773aULL}},
    {"EightToCmykNoise129x77Cmyk", Cmyk, kEightToCmyk, {Noise, 129, 77, LZW},
     {0, 0x5cb6a1e71cf06394ULL, 0xcdae09c1ab18a2d5ULL, 0x53b0a3f62a9a773aULL}},
    // The committed sample image (320 x 240, LZW) through the committed link.
    {"SampleLink", Lzw, std::nullopt, {Sample},
     {0, 0x214abd0ca65b9da4ULL, 0x7b5c0b55bcc922efULL, 0xdf14d82ef803ecb7ULL}},
    {"SampleLinkUncompressed", Uncompressed, std::nullopt, {Sample},
     {0, 0x214abd0ca65b9da4ULL, 0x74067692c6b92643ULL, 0xdf14d82ef803ecb7ULL}},
    {"SampleLinkCmyk", Cmyk, std::nullopt, {Sample},
     {0, 0x214abd0ca65b9da4ULL, 0xfe94d3cec0f472cfULL, 0xdf14d82ef803ecb7ULL}},
    // Rows unreadable from row 150 on: the partial output left on disk.
    // Width 8 keeps every row in one LZW strip (256 rows a strip), width 1000
    // gives 2 rows a strip, width 37 55.
    {"BrokenAtRow150Width8", Lzw, kRgbToCmyk33, {Broken, 8, 250},
     {1, 0x7087b00a09f32692ULL, 0xfe58222e2852398eULL, 0xd225659489fa08b9ULL}},
    {"BrokenAtRow150Width1000", Lzw, kRgbToCmyk33, {Broken, 1000, 250},
     {1, 0xcb9dc678755ae438ULL, 0x6cba5213e554e4adULL, 0xd225659489fa08b9ULL}},
    {"BrokenAtRow150Width1000Uncompressed", Uncompressed, kRgbToCmyk33, {Broken, 1000, 250},
     {1, 0xcb9dc678755ae438ULL, 0x734f9d17f8e35827ULL, 0xd225659489fa08b9ULL}},
    {"BrokenAtRow150Width1000Cmyk", Cmyk, kRgbToCmyk33, {Broken, 1000, 250},
     {1, 0xcb9dc678755ae438ULL, 0xa21f6f56ad9786cbULL, 0xd225659489fa08b9ULL}},
    {"BrokenAtRow150Width37Cmyk", Cmyk, kRgbToCmyk17, {Broken, 37, 250},
     {1, 0xe01f88f00f0dd0edULL, 0x6a3826c6a9329c08ULL, 0xd225659489fa08b9ULL}},
};

class GoldenOutputs : public testing::TestWithParam<GoldenCase> {};

// gtest shows a case by its name rather than by its bytes.
void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.name; }

std::string caseName(const testing::TestParamInfo<GoldenCase>& param) { return param.param.name; }

}  // namespace

TEST_P(GoldenOutputs, AreByteIdenticalUnderEveryThreadAndKernelSetting) {
    const GoldenCase& c = GetParam();
    linktest::TempDir dir;
    std::string input = dir.file("in.tif");
    std::string link = dir.file("link.icc");
    const std::string output = dir.file("out.tif");

    if (c.link) {
        linktest::writeFile(link, linktest::buildDeviceLink(*c.link));
    } else {
        link = kSampleLink;
    }
    const std::uint16_t channels = c.link ? c.link->inputChannels : 3;
    const Image& image = c.image;
    switch (image.content) {
        case Content::Photo:
            linktest::writeTiff8(input, image.width, image.height, channels,
                                 linktest::photoLikePixels(image.width, image.height, channels), image.compression);
            break;
        case Content::Noise:
            linktest::writeTiff8(input, image.width, image.height, channels,
                                 noisePixels(image.width, image.height, channels, image.width * 7919ULL + image.height),
                                 image.compression);
            break;
        case Content::BrokenAtRow150:
            ASSERT_NO_FATAL_FAILURE(writeImageBrokenAtRow150(input, image.width, channels));
            break;
        case Content::CommittedSample:
            input = kSampleImage;
            break;
    }
    const std::uint64_t inputDigest = digestOf(linktest::readFile(input));
    EXPECT_EQ(inputDigest, c.expected.input) << "the input fixture changed: " << hex(inputDigest);

    const std::string program = c.program == Program::CmykLink ? CMYKLINK_PATH : LINKAPPLY_PATH;
    std::vector<std::string> args = {input, output, link};
    if (c.program == Program::LinkApplyUncompressed) {
        args.emplace_back("0");
    }
    for (const Environment& environment : kEnvironments) {
        SCOPED_TRACE(describe(environment));
        std::remove(output.c_str());
        linktest::ProcessResult result;
        {
            ScopedEnvironment set(environment);
            result = linktest::runProgram(program, args);
        }
        ASSERT_TRUE(linktest::fileExists(output)) << visible(result.out) << result.err;
        const Expected got{result.exitCode, inputDigest, digestOf(linktest::readFile(output)),
                           digestOf(result.out)};
        const bool same = got.exitCode == c.expected.exitCode && got.output == c.expected.output &&
                          got.out == c.expected.out;
        EXPECT_TRUE(same) << "recorded: {" << c.expected.exitCode << ", " << hex(c.expected.input) << ", "
                          << hex(c.expected.output) << ", " << hex(c.expected.out) << "}\n"
                          << "this run: {" << got.exitCode << ", " << hex(got.input) << ", " << hex(got.output)
                          << ", " << hex(got.out) << "}\n"
                          << "standard output: " << visible(result.out) << "\nstandard error: " << result.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenOutputs, testing::ValuesIn(kCases), caseName);
