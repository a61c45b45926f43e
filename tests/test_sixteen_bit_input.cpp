// 16-bit input through the conversion plan: every kernel, for 8-bit and for
// 16-bit output, against the test-side reference of the 16-bit arithmetic
// (support/SixteenBitReference), written apart from the engine: it applies
// the input curves (linear between entries) and the output curves itself, and
// takes the CLUT interpolation from InterpolateMtoNFast, the interpolator of
// the 8-bit reference pipeline, fed with the curves' 16-bit results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "ConversionPlan.h"
#include "LinkTransform.h"
#include "PlanKernels.h"
#include "ProfileBuilder.h"
#include "SixteenBitReference.h"

namespace {

using linkcore::KernelKind;
using Samples = std::vector<std::uint16_t>;

struct Shape {
    bool lut16;
    int inputs;
    int outputs;
    int grid;
    int inputEntries;   // lut16 only; lut8 curves have 256
    int outputEntries;  // likewise
};

std::string describe(const Shape& s) {
    return std::string(s.lut16 ? "lut16 " : "lut8 ") + std::to_string(s.inputs) + "->" +
           std::to_string(s.outputs) + " grid " + std::to_string(s.grid) + " curves " +
           std::to_string(s.lut16 ? s.inputEntries : 256) + "/" + std::to_string(s.lut16 ? s.outputEntries : 256);
}

std::string shapeName(const ::testing::TestParamInfo<Shape>& param) {
    std::string name = describe(param.param);
    std::replace_if(
        name.begin(), name.end(), [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) == 0; }, '_');
    return name;
}

// A device link with random tables on disk, loaded with its 16-bit stage,
// and its fields for the reference.
class Link {
public:
    Link(const Shape& shape, std::uint32_t seed) : shape_(shape) {
        linktest::LutFields fields = linktest::makeLutFields(shape.lut16, shape.inputs, shape.outputs, shape.grid,
                                                             shape.inputEntries, shape.outputEntries);
        const std::size_t outputEntries = fields.outputEntryCount();
        const std::uint32_t top = shape.lut16 ? 65535 : 255;
        std::mt19937 random(seed);
        linktest::appendInputCurvesWithEdges(fields, random);
        for (std::size_t i = 0; i < fields.clutCount(); ++i) {
            const std::uint32_t value = static_cast<std::uint32_t>(random() % (top + 1));
            fields.clut.push_back(static_cast<std::uint16_t>(value));
        }
        for (std::size_t i = 0; i < outputEntries * static_cast<std::size_t>(shape.outputs); ++i) {
            const std::uint32_t value = static_cast<std::uint32_t>(random() % (top + 1));
            fields.outputTables.push_back(static_cast<std::uint16_t>(value));
        }
        const std::string path = dir_.file("link.icc");
        linktest::writeFile(path, linktest::buildDeviceLink(fields));
        fields_ = fields;
        transform_.setMinimumInputChannels(linkcore::kMinInputChannels);
        ready_ = transform_.load(path, 1) == 1 && transform_.prepareSixteenBitInput() &&
                 transform_.prepareInput(linkcore::kCieLab16);
    }

    bool ready() const { return ready_; }
    const Shape& shape() const { return shape_; }
    const linkcore::LinkTransform& transform() const { return transform_; }
    std::size_t inputs() const { return static_cast<std::size_t>(shape_.inputs); }
    std::size_t outputs() const { return static_cast<std::size_t>(shape_.outputs); }

    // The output curves' 16-bit results for each pixel.
    Samples reference(const Samples& pixels) const { return linktest::referenceSixteenBit(fields_, pixels); }
    // The same for pixels of a CIELab image, which the link's tag takes in
    // its own Lab encoding.
    Samples cieLabReference(Samples pixels) const {
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = linktest::cieLabAsLinkTakesIt(pixels[i], static_cast<int>(i % inputs()), shape_.lut16);
        }
        return reference(pixels);
    }

private:
    Shape shape_;
    linktest::TempDir dir_;
    linkcore::LinkTransform transform_;
    bool ready_ = false;
    linktest::LutFields fields_;
};

// Every kind this processor runs.
std::vector<KernelKind> kernelKinds() {
    std::vector<KernelKind> kinds;
    for (const KernelKind kind : linkcore::kKernelKinds) {
        if (linkcore::kernelKindRuns(kind)) {
            kinds.push_back(kind);
        }
    }
    return kinds;
}

template <typename Out>
::testing::AssertionResult firstDifference(const std::vector<Out>& expected, const std::vector<Out>& actual,
                                           const Samples& pixels, std::size_t m, std::size_t n, const char* what) {
    const auto mismatch = std::mismatch(expected.begin(), expected.end(), actual.begin());
    if (mismatch.first == expected.end()) {
        return ::testing::AssertionSuccess();
    }
    const std::size_t pixel = static_cast<std::size_t>(mismatch.first - expected.begin()) / n;
    std::string samples;
    for (std::size_t c = 0; c < m; ++c) {
        samples += std::to_string(pixels[pixel * m + c]) + " ";
    }
    return ::testing::AssertionFailure() << what << " differs at pixel " << pixel << " of " << pixels.size() / m
                                         << " (samples " << samples << "): " << unsigned{*mismatch.second}
                                         << " instead of " << unsigned{*mismatch.first};
}

std::vector<std::uint8_t> roundedToEightBits(const Samples& wide) {
    std::vector<std::uint8_t> narrow(wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        narrow[i] = static_cast<std::uint8_t>((wide[i] + 128) / 257);
    }
    return narrow;
}

// Converts `pixels` with every kernel into both depths, as plain samples and
// as CIELab ones, and through the transform's own convertPixels, and
// compares each with the reference. The buffers end exactly at the last
// pixel, so that a kernel reading or writing past them trips the address
// sanitizer.
::testing::AssertionResult kernelsMatchReference(const Link& link, const Samples& pixels) {
    const std::size_t m = link.inputs();
    const std::size_t n = link.outputs();
    const std::size_t count = pixels.size() / m;
    const Samples wide = link.reference(pixels);
    const std::vector<std::uint8_t> narrow = roundedToEightBits(wide);
    const Samples wideLab = link.cieLabReference(pixels);
    const std::vector<std::uint8_t> narrowLab = roundedToEightBits(wideLab);
    const linkcore::ConversionPlan& plan = link.transform().plan();
    Samples actualWide(count * n);
    std::vector<std::uint8_t> actualNarrow(count * n);
    for (const KernelKind kind : kernelKinds()) {
        for (const linkcore::SampleFormat input : {linkcore::kUnsigned16, linkcore::kCieLab16}) {
            const bool lab = input == linkcore::kCieLab16;
            const std::string name = std::string(linkcore::kernelName(kind)) + (lab ? " CIELab" : "");
            std::fill(actualWide.begin(), actualWide.end(), 0xA5A5);
            linkcore::selectPixelKernel(plan, kind, input, linkcore::kUnsigned16)(plan, pixels.data(),
                                                                                 actualWide.data(), count);
            auto result =
                firstDifference(lab ? wideLab : wide, actualWide, pixels, m, n, (name + " 16-bit output").c_str());
            if (!result) {
                return result;
            }
            std::fill(actualNarrow.begin(), actualNarrow.end(), 0xA5);
            linkcore::selectPixelKernel(plan, kind, input, linkcore::kUnsigned8)(plan, pixels.data(),
                                                                                actualNarrow.data(), count);
            result = firstDifference(lab ? narrowLab : narrow, actualNarrow, pixels, m, n,
                                     (name + " 8-bit output").c_str());
            if (!result) {
                return result;
            }
        }
    }
    link.transform().convertPixels(pixels.data(), actualWide.data(), count);
    auto result = firstDifference(wide, actualWide, pixels, m, n, "convertPixels, 16-bit output,");
    if (!result) {
        return result;
    }
    link.transform().convertPixels(pixels.data(), actualNarrow.data(), count);
    return firstDifference(narrow, actualNarrow, pixels, m, n, "convertPixels, 8-bit output,");
}

class SixteenBitInput : public ::testing::TestWithParam<Shape> {};

// Every value of each channel, the other channels held at the extremes, the
// middle, and on and next to a grid point (before their input curves). Links
// of five or more inputs (the generic kernel, and the slowest reference) take
// fewer sets of held values so that the sweep stays a few seconds under the
// sanitizers: every other set up to six inputs, every third beyond. A grey
// link's one channel is swept once: every value it can take.
TEST_P(SixteenBitInput, EveryValueOfEachChannelMatchesTheReference) {
    const Shape shape = GetParam();
    const Link link(shape, 17);
    ASSERT_TRUE(link.ready());
    const std::size_t m = link.inputs();
    const std::uint32_t gridPoint = linkcore::gridStep(shape.grid) * static_cast<std::uint32_t>(shape.grid / 2);
    const std::uint16_t held[] = {0, 65535, 32768, static_cast<std::uint16_t>(gridPoint),
                                  static_cast<std::uint16_t>(gridPoint + 1), static_cast<std::uint16_t>(gridPoint - 1)};
    Samples pixels(65536 * m);
    for (std::size_t swept = 0; swept < m; ++swept) {
        for (std::size_t h = 0; h < std::size(held); h += m == 1 ? std::size(held) : m > 6 ? 3 : m > 4 ? 2 : 1) {
            for (std::size_t p = 0; p < 65536; ++p) {
                for (std::size_t c = 0; c < m; ++c) {
                    pixels[p * m + c] = c == swept ? static_cast<std::uint16_t>(p) : held[(h + c) % std::size(held)];
                }
            }
            ASSERT_TRUE(kernelsMatchReference(link, pixels)) << "channel " << swept << ", held set " << h;
        }
    }
}

// Random pixels; runs of repeated pixels of every length around the vector
// kernels' group of eight; and every line length up to a few groups (the
// vector kernels' tails).
TEST_P(SixteenBitInput, RandomPixelsRunsAndShortLinesMatchTheReference) {
    const Shape shape = GetParam();
    const Link link(shape, 29);
    ASSERT_TRUE(link.ready());
    const std::size_t m = link.inputs();
    constexpr std::size_t kPixels = 1 << 19;
    std::mt19937 random(5);
    Samples noise(kPixels * m);
    for (auto& sample : noise) {
        sample = static_cast<std::uint16_t>(random());
    }
    ASSERT_TRUE(kernelsMatchReference(link, noise));

    // Each pixel repeats the one before it with probability 7/8; new ones are
    // extremes, middles or random values.
    Samples runs(kPixels / 4 * m);
    const std::uint16_t picks[] = {0, 65535, 32768, 257};
    for (std::size_t p = 0; p < kPixels / 4; ++p) {
        const bool repeat = p > 0 && random() % 8 != 0;
        for (std::size_t c = 0; c < m; ++c) {
            const std::uint32_t pick = static_cast<std::uint32_t>(random() % 5);
            runs[p * m + c] = repeat      ? runs[(p - 1) * m + c]
                              : pick < 4 ? picks[pick]
                                         : static_cast<std::uint16_t>(random());
        }
    }
    ASSERT_TRUE(kernelsMatchReference(link, runs));

    for (std::size_t width = 0; width <= 40; ++width) {
        ASSERT_TRUE(kernelsMatchReference(link, Samples(noise.end() - static_cast<std::ptrdiff_t>(width * m),
                                                         noise.end())))
            << "width " << width;
        ASSERT_TRUE(kernelsMatchReference(link, Samples(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(width * m))))
            << "width " << width << " of runs";
    }
}

// The 8-bit sample s is converted as the 16-bit sample s x 257: through every
// link, the 8-bit input gives the bytes of that 16-bit input rounded, and its
// 16-bit output rounds to them.
TEST_P(SixteenBitInput, EightBitSamplesConvertAsTheirSixteenBitTwins) {
    const Shape shape = GetParam();
    const Link link(shape, 3);
    ASSERT_TRUE(link.ready());
    const std::size_t m = link.inputs();
    const std::size_t n = link.outputs();
    std::mt19937 random(9);
    std::vector<std::uint8_t> narrowIn(65536 * m);
    for (int round = 0; round < 4; ++round) {
        for (std::size_t p = 0; p < 65536; ++p) {
            for (std::size_t c = 0; c < m; ++c) {
                // Every pair of values of the first two channels, the others random.
                narrowIn[p * m + c] = static_cast<std::uint8_t>(c == 0 ? p >> 8 : c == 1 ? p : random());
            }
        }
        Samples wideIn(narrowIn.begin(), narrowIn.end());
        for (auto& sample : wideIn) {
            sample = static_cast<std::uint16_t>(sample * 257);
        }
        std::vector<std::uint8_t> expected(65536 * n);
        link.transform().convertPixels(narrowIn.data(), expected.data(), 65536);
        std::vector<std::uint8_t> narrowOut(65536 * n);
        link.transform().convertPixels(wideIn.data(), narrowOut.data(), 65536);
        ASSERT_EQ(narrowOut, expected) << "round " << round;
        Samples wideOut(65536 * n);
        link.transform().convertPixels(wideIn.data(), wideOut.data(), 65536);
        for (std::size_t i = 0; i < wideOut.size(); ++i) {
            ASSERT_EQ((wideOut[i] + 128) / 257, expected[i]) << "round " << round << ", sample " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SixteenBitInput,
    ::testing::Values(Shape{true, 1, 4, 255, 4096, 4096},  // grey to CMYK, the largest grid
                      Shape{false, 1, 1, 17, 256, 256},    // lut8 grey to grey
                      Shape{true, 2, 4, 33, 4096, 256},    // a duotone to CMYK
                      Shape{true, 2, 2, 9, 16, 4096},      // two inks to two inks
                      Shape{false, 3, 4, 17, 256, 256},    // lut8 RGB to CMYK
                      Shape{true, 3, 3, 33, 4096, 256},    // lut16 RGB to RGB, long input curves
                      Shape{true, 3, 4, 17, 2, 2},         // identity curves, whatever they hold
                      Shape{true, 4, 4, 17, 256, 4096},    // CMYK to CMYK
                      Shape{true, 5, 3, 5, 16, 16},        // five inputs: the generic kernel
                      Shape{true, 6, 6, 4, 1000, 3},       // six inputs; clamped curve indices
                      Shape{true, 3, 1, 9, 256, 256},      // one output
                      Shape{true, 4, 8, 9, 256, 256},      // eight outputs: two groups of four
                      Shape{true, 8, 8, 3, 4096, 16},      // the most inputs and outputs
                      Shape{true, 3, 4, 17, 1, 256}),      // one-entry input curves
    shapeName);

// A CIELab image's samples as each kind of tag takes them (lut16: L* 100 at
// 0xFF00, a* and b* 0 at 0x8000; lut8 and lutAtoB: L* 100 at 0xFFFF, a* and
// b* 0 at 0x8080): the engine's arithmetic and the test side's, at the ends
// and the middles of the scales, a half that rounds up, and a value past the
// full scale's top.
TEST(SixteenBitInputTest, CieLabSamplesMeetTheLinksLabEncoding) {
    struct Case {
        const char* what;
        int channel;
        std::uint16_t sample;
        std::uint16_t legacy;
        std::uint16_t full;
    };
    const Case cases[] = {
        {"L* 0", 0, 0, 0, 0},
        {"L* 50", 0, 32768, 32640, 32768},
        {"L* 100", 0, 65535, 0xFF00, 0xFFFF},
        {"a* 0", 1, 0x0000, 0x8000, 0x8080},
        {"a* -128", 1, 0x8000, 0x0000, 0x0000},
        {"a* 1", 1, 0x0100, 0x8100, 0x8181},
        {"a* -1", 1, 0xFF00, 0x7F00, 0x7F7F},
        {"b* 0.5, half way between two full-scale values", 2, 0x0080, 0x8080, 0x8101},
        {"b* 127", 2, 0x7F00, 0xFF00, 0xFFFF},
        {"b* 127.996, above the full scale's 127", 2, 0x7FFF, 0xFFFF, 0xFFFF},
        {"a fourth channel", 3, 0x1234, 0x1234, 0x1234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(linkcore::cieLabSixteenBit(c.sample, c.channel, linkcore::LabScale::Legacy), c.legacy);
        EXPECT_EQ(linkcore::cieLabSixteenBit(c.sample, c.channel, linkcore::LabScale::Full), c.full);
        EXPECT_EQ(linktest::cieLabAsLinkTakesIt(c.sample, c.channel, true), c.legacy);
        EXPECT_EQ(linktest::cieLabAsLinkTakesIt(c.sample, c.channel, false), c.full);
    }
    // 8-bit a* and b*: -128 is 0, 0 is 128, 127 is 255; L* stays.
    EXPECT_EQ(linkcore::cieLabEightBit(0x80, 1), 0U);
    EXPECT_EQ(linkcore::cieLabEightBit(0x00, 2), 128U);
    EXPECT_EQ(linkcore::cieLabEightBit(0x7F, 2), 255U);
    EXPECT_EQ(linkcore::cieLabEightBit(200, 0), 200U);
}

// The 16-bit stage is built on request only, once, and only for a loaded
// link; it leaves the 8-bit tables as they were.
TEST(SixteenBitInputTest, StageIsBuiltOnlyOnRequestAndOnce) {
    linkcore::LinkTransform unloaded;
    EXPECT_FALSE(unloaded.prepareSixteenBitInput());

    linktest::TempDir dir;
    const std::string path = dir.file("link.icc");
    linktest::writeFile(path, linktest::buildDeviceLink(linktest::makeLutFields(true, 3, 4, 17, 256, 256)));
    linkcore::LinkTransform transform;
    ASSERT_EQ(transform.load(path, 1), 1);
    const linkcore::ConversionPlan& plan = transform.plan();
    EXPECT_FALSE(plan.hasSixteenBitStage());
    EXPECT_TRUE(plan.wideInput.empty());
    EXPECT_TRUE(plan.wideOutputTable.empty());
    const auto cellEntry = plan.cellEntry;
    const auto outputTable = plan.outputTable;

    ASSERT_TRUE(transform.prepareSixteenBitInput());
    EXPECT_EQ(plan.wideInput.size(),
              3 * linkcore::ConversionPlan::kWideTableSize + linkcore::ConversionPlan::kWidePadding);
    EXPECT_EQ(plan.wideOutputTable.size(), 4 * linkcore::ConversionPlan::kOutputTableSize);
    EXPECT_EQ(plan.cellEntry, cellEntry);
    EXPECT_EQ(plan.outputTable, outputTable);
    const std::uint16_t* values = plan.wideInput.data();
    EXPECT_TRUE(transform.prepareSixteenBitInput());
    EXPECT_EQ(plan.wideInput.data(), values);

    // The CIELab tables likewise, and the plain ones stay as they were.
    EXPECT_FALSE(plan.hasCieLabStage());
    ASSERT_TRUE(transform.prepareInput(linkcore::kCieLab16));
    EXPECT_TRUE(plan.hasCieLabStage());
    EXPECT_EQ(plan.cieLabWideInput.size(), plan.wideInput.size());
    const std::uint16_t* labValues = plan.cieLabWideInput.data();
    EXPECT_TRUE(transform.prepareInput(linkcore::kCieLab8));
    EXPECT_EQ(plan.cieLabWideInput.data(), labValues);
    EXPECT_EQ(plan.wideInput.data(), values);
    EXPECT_EQ(plan.cellEntry, cellEntry);
}

}  // namespace
