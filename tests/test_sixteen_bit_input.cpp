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

enum class Tag { Lut8, Lut16, LutAtoB };
// The sides of the link its header names 'Lab ' (three channels there).
enum class LabSides { None, Input, Output, Both };

struct Shape {
    Tag tag;
    int inputs;
    int outputs;
    int grid;
    int inputEntries;   // lut16 and lutAtoB only; lut8 curves have 256
    int outputEntries;  // likewise
    LabSides lab = LabSides::None;

    bool lut16Fields() const { return tag != Tag::Lut8; }
    linktest::LinkForm form() const {
        linktest::LinkForm f;
        f.lutAtoB = tag == Tag::LutAtoB;
        f.labInput = lab == LabSides::Input || lab == LabSides::Both;
        f.labOutput = lab == LabSides::Output || lab == LabSides::Both;
        return f;
    }
};

std::string describe(const Shape& s) {
    const linktest::LinkForm form = s.form();
    return std::string(s.tag == Tag::Lut8 ? "lut8 " : s.tag == Tag::Lut16 ? "lut16 " : "lutAtoB ") +
           (form.labInput ? "Lab" : std::to_string(s.inputs)) + "->" +
           (form.labOutput ? "Lab" : std::to_string(s.outputs)) + " grid " + std::to_string(s.grid) + " curves " +
           std::to_string(s.lut16Fields() ? s.inputEntries : 256) + "/" +
           std::to_string(s.lut16Fields() ? s.outputEntries : 256);
}

std::string shapeName(const ::testing::TestParamInfo<Shape>& param) {
    std::string name = describe(param.param);
    std::replace_if(
        name.begin(), name.end(), [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) == 0; }, '_');
    return name;
}

// A device link with random tables on disk (two-entry curves falling, offset
// or the identity), loaded with its 16-bit stage, and its fields for the
// reference.
class Link {
public:
    Link(const Shape& shape, std::uint32_t seed) : shape_(shape) {
        linktest::LutFields fields = linktest::makeLutFields(shape.lut16Fields(), shape.inputs, shape.outputs,
                                                             shape.grid, shape.inputEntries, shape.outputEntries);
        const std::size_t outputEntries = fields.outputEntryCount();
        const std::uint32_t top = shape.lut16Fields() ? 65535 : 255;
        std::mt19937 random(seed);
        linktest::appendInputCurvesWithEdges(fields, random);
        for (std::size_t i = 0; i < fields.clutCount(); ++i) {
            const std::uint32_t value = static_cast<std::uint32_t>(random() % (top + 1));
            fields.clut.push_back(static_cast<std::uint16_t>(value));
        }
        if (outputEntries == 2) {
            linktest::appendTwoEntryCurves(fields.outputTables, shape.outputs);
        }
        for (std::size_t i = 0; i < outputEntries * static_cast<std::size_t>(shape.outputs) && outputEntries > 2; ++i) {
            const std::uint32_t value = static_cast<std::uint32_t>(random() % (top + 1));
            fields.outputTables.push_back(static_cast<std::uint16_t>(value));
        }
        const std::string path = dir_.file("link.icc");
        linktest::writeFile(path, linktest::buildDeviceLink(fields, shape.form()));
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

    // The 16-bit and 8-bit results of each pixel.
    Samples reference(const Samples& pixels) const {
        return linktest::referenceSixteenBit(fields_, pixels, shape_.form());
    }
    std::vector<std::uint8_t> narrowReference(const Samples& pixels) const {
        return linktest::referenceEightBit(fields_, pixels, shape_.form());
    }
    // The same for pixels of a CIELab image, which the link's tag takes in
    // its own Lab encoding, straight from the image's.
    Samples cieLabReference(const Samples& pixels) const {
        return linktest::referenceSixteenBit(fields_, inTagsEncoding(pixels), cieLabForm());
    }
    std::vector<std::uint8_t> narrowCieLabReference(const Samples& pixels) const {
        return linktest::referenceEightBit(fields_, inTagsEncoding(pixels), cieLabForm());
    }

private:
    Samples inTagsEncoding(Samples pixels) const {
        const bool legacy = shape_.tag == Tag::Lut16;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = linktest::cieLabAsLinkTakesIt(pixels[i], static_cast<int>(i % inputs()), legacy);
        }
        return pixels;
    }
    // The reference's form for samples already on the tag's scale.
    linktest::LinkForm cieLabForm() const {
        linktest::LinkForm form = shape_.form();
        form.labInput = false;
        return form;
    }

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
    const std::vector<std::uint8_t> narrow = link.narrowReference(pixels);
    const Samples wideLab = link.cieLabReference(pixels);
    const std::vector<std::uint8_t> narrowLab = link.narrowCieLabReference(pixels);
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

// The 8-bit sample s is converted as the 16-bit sample s x 257 (s x 256 on a
// Lab input, in TIFF's 16-bit ICCLab encoding): through every link, the 8-bit
// input gives the bytes of that 16-bit input, and both are the reference's
// rounding of its results.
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
        const bool labInput = shape.form().labInput;
        Samples wideIn(narrowIn.size());
        for (std::size_t i = 0; i < wideIn.size(); ++i) {
            wideIn[i] = static_cast<std::uint16_t>(narrowIn[i] * (labInput && i % m < 3 ? 256 : 257));
        }
        std::vector<std::uint8_t> expected(65536 * n);
        link.transform().convertPixels(narrowIn.data(), expected.data(), 65536);
        ASSERT_EQ(expected, link.narrowReference(wideIn)) << "round " << round;
        std::vector<std::uint8_t> narrowOut(65536 * n);
        link.transform().convertPixels(wideIn.data(), narrowOut.data(), 65536);
        ASSERT_EQ(narrowOut, expected) << "round " << round;
    }
}

constexpr Tag kLut8 = Tag::Lut8;
constexpr Tag kLut16 = Tag::Lut16;
constexpr Tag kLutAtoB = Tag::LutAtoB;

INSTANTIATE_TEST_SUITE_P(
    Shapes, SixteenBitInput,
    ::testing::Values(Shape{kLut16, 1, 4, 255, 4096, 4096},  // grey to CMYK, the largest grid
                      Shape{kLut8, 1, 1, 17, 256, 256},      // lut8 grey to grey
                      Shape{kLut16, 2, 4, 33, 4096, 256},    // a duotone to CMYK
                      Shape{kLut16, 2, 2, 9, 16, 4096},      // two inks to two inks
                      Shape{kLut8, 3, 4, 17, 256, 256},    // lut8 RGB to CMYK
                      Shape{kLut16, 3, 3, 33, 4096, 256},  // lut16 RGB to RGB, long input curves
                      Shape{kLut16, 3, 4, 17, 2, 2},       // two-entry curves: falling, offset, identity
                      Shape{kLut16, 4, 4, 17, 256, 4096},  // CMYK to CMYK
                      Shape{kLut16, 5, 3, 5, 16, 16},      // five inputs: the generic kernel
                      Shape{kLut16, 6, 6, 4, 1000, 3},     // six inputs; clamped curve indices
                      Shape{kLut16, 3, 1, 9, 256, 256},    // one output
                      Shape{kLut16, 4, 8, 9, 256, 256},    // eight outputs: two groups of four
                      Shape{kLut16, 8, 8, 3, 4096, 16},    // the most inputs and outputs
                      Shape{kLut16, 3, 4, 17, 1, 256},     // one-entry input curves
                      // Lab sides: TIFF's ICCLab encoding onto each tag's scale and back.
                      Shape{kLut16, 3, 3, 17, 2, 2, LabSides::Both},
                      Shape{kLut16, 3, 4, 33, 4096, 256, LabSides::Input},
                      Shape{kLut16, 4, 3, 17, 256, 4096, LabSides::Output},
                      Shape{kLut8, 3, 3, 9, 256, 256, LabSides::Both},
                      Shape{kLutAtoB, 3, 4, 17, 256, 256, LabSides::Input},
                      Shape{kLutAtoB, 4, 3, 9, 256, 16, LabSides::Output}),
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
