// The conversion plan and its kernels against the reference pipeline
// (LinkTransform::convertLine over InterpolateMtoNFast): every kernel must
// give the reference's bytes for every input, so the sweeps below are
// exhaustive where the input space allows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ConversionPlan.h"
#include "KernelChoice.h"
#include "LinkTransform.h"
#include "PlanKernels.h"
#include "ProfileBuilder.h"
#include "SampleFormat.h"
#include "SixteenBitReference.h"
#include "StepDivider.h"

namespace {

using linkcore::ConversionPlan;
using linkcore::KernelKind;
using linktest::Bytes;

struct Shape {
    bool lut16;
    int inputs;
    int outputs;
    int grid;
    int inputEntries;
    int outputEntries;
    linktest::LinkForm form{};  // lutAtoB (of lut16 fields), Lab input, Lab output
};

constexpr linktest::LinkForm kLabIn{false, true, false};
constexpr linktest::LinkForm kLabOut{false, false, true};
constexpr linktest::LinkForm kLabBoth{false, true, true};
constexpr linktest::LinkForm kAtoBLabIn{true, true, false};
constexpr linktest::LinkForm kAtoBLabOut{true, false, true};
constexpr linktest::LinkForm kAtoBLabBoth{true, true, true};

std::string describe(const Shape& s) {
    return std::string(s.form.lutAtoB ? "lutAtoB " : s.lut16 ? "lut16 " : "lut8 ") +
           (s.form.labInput ? "Lab" : std::to_string(s.inputs)) + "->" +
           (s.form.labOutput ? "Lab" : std::to_string(s.outputs)) + " grid " + std::to_string(s.grid) + " curves " +
           std::to_string(s.inputEntries) + "/" + std::to_string(s.outputEntries);
}

// Random input curves with their extremes at regular places (see
// appendInputCurvesWithEdges); two-entry output curves falling, offset or the
// identity; the other tables in buildLutTag's pattern.
linktest::LutFields fieldsFor(const Shape& shape) {
    linktest::LutFields fields = linktest::makeLutFields(shape.lut16, shape.inputs, shape.outputs, shape.grid,
                                                         shape.inputEntries, shape.outputEntries);
    std::mt19937 random(static_cast<std::uint32_t>(shape.grid * 131 + shape.inputs));
    linktest::appendInputCurvesWithEdges(fields, random);
    if (shape.lut16 && shape.outputEntries == 2) {
        linktest::appendTwoEntryCurves(fields.outputTables, shape.outputs);
    }
    return fields;
}

// A loaded transform for a shape; its plan and reference come with it.
class Subject {
public:
    Subject(const Shape& shape, std::int32_t pixelsPerLine) : Subject(shape, fieldsFor(shape), pixelsPerLine) {}
    Subject(const Shape& shape, const linktest::LutFields& fields, std::int32_t pixelsPerLine) : shape_(shape) {
        const std::string path = dir_.file("link.icc");
        linktest::writeFile(path, linktest::buildDeviceLink(fields, shape.form));
        transform_.setMinimumInputChannels(linkcore::kMinInputChannels);
        loaded_ = transform_.load(path, pixelsPerLine) == 1 && transform_.prepareInput(linkcore::kCieLab8);
    }
    bool loaded() const { return loaded_; }
    linkcore::LinkTransform& transform() { return transform_; }
    const ConversionPlan& plan() const { return transform_.plan(); }
    const Shape& shape() const { return shape_; }

private:
    Shape shape_;
    linktest::TempDir dir_;
    linkcore::LinkTransform transform_;
    bool loaded_ = false;
};

// The kernels to prove: every kind this processor runs (the scalar one
// always; PlanKernelsTest.VectorKernelsAreSelected says when the others are
// left out).
std::vector<KernelKind> kernelKinds() {
    std::vector<KernelKind> kinds;
    for (const KernelKind kind : linkcore::kKernelKinds) {
        if (linkcore::kernelKindRuns(kind)) {
            kinds.push_back(kind);
        }
    }
    return kinds;
}

// The pixels of a CIELab image with a* and b* (the second and third samples)
// moved from signed -128..127 to the offset form 0..255, as the link's Lab
// input takes them.
Bytes offsetForm(const Bytes& pixels, std::size_t m) {
    Bytes moved = pixels;
    for (std::size_t i = 0; i < moved.size(); ++i) {
        if (i % m == 1 || i % m == 2) {
            moved[i] = static_cast<std::uint8_t>(static_cast<std::int8_t>(moved[i]) + 128);
        }
    }
    return moved;
}

// Converts `pixels` with the reference and with every kernel, as plain
// samples and as CIELab ones (which must give the reference's bytes for the
// pixels in the offset form); the first difference is reported with the pixel
// it belongs to.
::testing::AssertionResult kernelsMatchReference(Subject& subject, const Bytes& pixels) {
    const std::size_t m = static_cast<std::size_t>(subject.shape().inputs);
    const std::size_t n = static_cast<std::size_t>(subject.shape().outputs);
    const std::size_t count = pixels.size() / m;
    Bytes expected(count * n);
    subject.transform().convertLine(pixels.data(), expected.data(), 0);
    Bytes expectedLab(count * n);
    const Bytes labInOffsetForm = offsetForm(pixels, m);
    subject.transform().convertLine(labInOffsetForm.data(), expectedLab.data(), 0);
    const ConversionPlan& plan = subject.plan();
    Bytes actual(count * n);
    for (const KernelKind kind : kernelKinds()) {
        for (const bool lab : {false, true}) {
            std::fill(actual.begin(), actual.end(), 0xA5);
            if (lab) {
                linkcore::selectPixelKernel(plan, kind, linkcore::kCieLab8, linkcore::kUnsigned8)(
                    plan, pixels.data(), actual.data(), count);
            } else {
                linkcore::selectKernel(plan, kind)(plan, pixels.data(), actual.data(), count);
            }
            const Bytes& wanted = lab ? expectedLab : expected;
            const auto mismatch = std::mismatch(wanted.begin(), wanted.end(), actual.begin());
            if (mismatch.first != wanted.end()) {
                const std::size_t pixel = static_cast<std::size_t>(mismatch.first - wanted.begin()) / n;
                std::string samples;
                for (std::size_t c = 0; c < m; ++c) {
                    samples += std::to_string(pixels[pixel * m + c]) + " ";
                }
                return ::testing::AssertionFailure()
                       << linkcore::kernelName(kind) << (lab ? " CIELab" : "") << " kernel differs at pixel " << pixel
                       << " (samples " << samples << "): " << int{*mismatch.second} << " instead of "
                       << int{*mismatch.first};
            }
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(StepDividerTest, MultiplyAndShiftIsExactForEveryGridSize) {
    // floor(x * m >> shift) never decreases as x grows, so it equals
    // floor(x / step) everywhere once it does at both ends of every quotient's
    // range: x = q * step and x = q * step + step - 1.
    for (std::uint32_t grid = 2; grid <= 255; ++grid) {
        const std::uint32_t step = 65535 / (grid - 1);
        const linkcore::StepDivider divider(step);
        ASSERT_TRUE(divider.exact()) << "grid " << grid;
        for (std::uint32_t q = 0; q <= 65535; ++q) {
            ASSERT_EQ(divider.divide(q * step), q) << "grid " << grid;
            if (q < 65535) {
                ASSERT_EQ(divider.divide(q * step + step - 1), q) << "grid " << grid;
            }
        }
    }
}

TEST(PlanKernelsTest, VectorKernelsAreSelectedWhereTheProcessorHasThem) {
    if (!linkcore::cpuHasAvx2()) {
        GTEST_SKIP() << "this processor has no AVX2: only the scalar kernels are proven here";
    }
    for (const Shape& shape : {Shape{true, 1, 4, 17, 2, 2}, Shape{true, 2, 1, 9, 2, 2}, Shape{true, 3, 4, 17, 2, 2},
                               Shape{true, 4, 8, 5, 2, 2}, Shape{true, 5, 3, 5, 2, 2}}) {
        Subject subject(shape, 1);
        ASSERT_TRUE(subject.loaded());
        const ConversionPlan& plan = subject.plan();
        const bool vector = shape.inputs <= 4;
        for (const KernelKind kind : {KernelKind::Avx2, KernelKind::Avx2NoGather}) {
            EXPECT_TRUE(linkcore::kernelKindRuns(kind)) << linkcore::kernelName(kind);
            EXPECT_EQ(linkcore::planHasKernelsOf(plan, kind), vector) << describe(shape) << linkcore::kernelName(kind);
            EXPECT_EQ(linkcore::selectKernel(plan, kind) != linkcore::selectKernel(plan, KernelKind::Scalar), vector)
                << describe(shape) << " " << linkcore::kernelName(kind);
        }
        EXPECT_EQ(linkcore::selectKernel(plan, KernelKind::Avx2) != linkcore::selectKernel(plan, KernelKind::Avx2NoGather),
                  vector)
            << describe(shape);
    }
}

// The pairs of sample formats the kernels convert, looked up by format, give
// the typed kernels' samples for every kind: ICCLab samples as they are,
// CIELab ones as the same pixels in the link's encoding. Other pairs, 16-bit
// input before the plan has its 16-bit stage and CIELab input before it has
// its CIELab tables of that depth, have no kernel.
TEST(PlanKernelsTest, KernelsByFormatConvertAsTheTypedOnes) {
    Subject subject(Shape{true, 3, 5, 9, 256, 256}, 1);
    ASSERT_TRUE(subject.loaded());
    const ConversionPlan& plan = subject.plan();
    using linkcore::kCieLab16;
    using linkcore::kCieLab8;
    using linkcore::kIccLab16;
    using linkcore::kIccLab8;
    using linkcore::kUnsigned16;
    using linkcore::kUnsigned8;
    for (const linkcore::SampleFormat input : {kUnsigned16, kIccLab16, kCieLab16}) {
        EXPECT_EQ(linkcore::selectPixelKernel(plan, KernelKind::Scalar, input, kUnsigned8), nullptr);
        EXPECT_EQ(linkcore::selectPixelKernel(plan, KernelKind::Scalar, input, kUnsigned16), nullptr);
    }
    ASSERT_TRUE(subject.transform().prepareSixteenBitInput());
    EXPECT_EQ(linkcore::selectPixelKernel(plan, KernelKind::Scalar, kCieLab16, kUnsigned8), nullptr);
    ASSERT_TRUE(subject.transform().prepareInput(kCieLab16));

    const linkcore::SampleFormat floats{4, linkcore::SampleKind::Float, linkcore::LabEncoding::None};
    const std::pair<linkcore::SampleFormat, linkcore::SampleFormat> unsupported[] = {
        {kUnsigned8, kUnsigned16}, {kCieLab8, kUnsigned16}, {floats, kUnsigned8}, {kUnsigned8, floats},
        {kUnsigned8, kCieLab8}};
    for (const KernelKind kind : linkcore::kKernelKinds) {
        for (const auto& pair : unsupported) {
            EXPECT_EQ(linkcore::selectPixelKernel(plan, kind, pair.first, pair.second), nullptr);
        }
    }

    constexpr std::size_t kPixels = 1000;
    const std::size_t samples = kPixels * 3;
    const std::size_t results = kPixels * 5;
    std::mt19937 random(5);
    Bytes narrow(samples);
    std::vector<std::uint16_t> wide(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        narrow[i] = static_cast<std::uint8_t>(random());
        wide[i] = static_cast<std::uint16_t>(random());
    }
    // The CIELab pixels in the encoding of the link's lut16 tag.
    const Bytes narrowLab = offsetForm(narrow, 3);
    std::vector<std::uint16_t> wideLab(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        wideLab[i] = linktest::cieLabAsLinkTakesIt(wide[i], static_cast<int>(i % 3), true);
    }
    for (const KernelKind kind : kernelKinds()) {
        SCOPED_TRACE(linkcore::kernelName(kind));
        Bytes expected(results);
        Bytes actual(results);
        linkcore::selectKernel(plan, kind)(plan, narrow.data(), expected.data(), kPixels);
        for (const linkcore::SampleFormat input : {kUnsigned8, kIccLab8}) {
            linkcore::selectPixelKernel(plan, kind, input, kUnsigned8)(plan, narrow.data(), actual.data(), kPixels);
            EXPECT_EQ(actual, expected);
        }
        linkcore::selectKernel(plan, kind)(plan, narrowLab.data(), expected.data(), kPixels);
        linkcore::selectPixelKernel(plan, kind, kCieLab8, kUnsigned8)(plan, narrow.data(), actual.data(), kPixels);
        EXPECT_EQ(actual, expected);

        std::vector<std::uint16_t> expectedWide(results);
        std::vector<std::uint16_t> actualWide(results);
        for (const bool lab : {false, true}) {
            const std::vector<std::uint16_t>& encoded = lab ? wideLab : wide;
            linkcore::selectWideToNarrowKernel(plan, kind)(plan, encoded.data(), expected.data(), kPixels);
            linkcore::selectWideKernel(plan, kind)(plan, encoded.data(), expectedWide.data(), kPixels);
            for (const linkcore::SampleFormat input : lab ? std::vector{kCieLab16} : std::vector{kUnsigned16, kIccLab16}) {
                linkcore::selectPixelKernel(plan, kind, input, kUnsigned8)(plan, wide.data(), actual.data(), kPixels);
                EXPECT_EQ(actual, expected);
                linkcore::selectPixelKernel(plan, kind, input, kUnsigned16)(plan, wide.data(), actualWide.data(),
                                                                           kPixels);
                EXPECT_EQ(actualWide, expectedWide);
            }
        }
    }
}

// A request that names a kind this processor runs for the plan forces it;
// any other request, or none, is measured, and the measurement picks a kind
// that runs (whose kernels the sweeps here prove). Which one it picks
// depends on the machine, so only that is checked.
TEST(KernelChoiceTest, RequestsForceAKindOrAreMeasured) {
    const bool avx2 = linkcore::kernelKindRuns(KernelKind::Avx2);
    for (const Shape& shape : {Shape{true, 3, 4, 17, 256, 256}, Shape{false, 4, 4, 9, 256, 256},
                               Shape{true, 6, 3, 5, 2, 2}}) {
        SCOPED_TRACE(describe(shape));
        Subject subject(shape, 1);
        ASSERT_TRUE(subject.loaded());
        const ConversionPlan& plan = subject.plan();
        const bool vector = avx2 && shape.inputs <= 4;
        const std::vector<KernelKind> measurable =
            vector ? kernelKinds() : std::vector<KernelKind>{KernelKind::Scalar};
        struct Case {
            const char* request;
            bool forced;  // a kind the request names and this plan has here
            KernelKind kind;
        };
        const Case cases[] = {
            {"scalar", true, KernelKind::Scalar},
            {"avx2", vector, KernelKind::Avx2},
            {"avx2-nogather", vector, KernelKind::Avx2NoGather},
            {nullptr, false, KernelKind::Scalar},
            {"", false, KernelKind::Scalar},
            {"AVX2", false, KernelKind::Scalar},
            {"scalar ", false, KernelKind::Scalar},
            {"fastest", false, KernelKind::Scalar},
        };
        for (const Case& c : cases) {
            const std::string request = c.request == nullptr ? "(none)" : c.request;
            KernelKind named = KernelKind::Scalar;
            EXPECT_EQ(linkcore::requestedKernelKind(plan, c.request, named), c.forced) << request;
            const KernelKind chosen = linkcore::chooseKernelKind(plan, c.request);
            if (c.forced) {
                EXPECT_EQ(named, c.kind) << request;
                EXPECT_EQ(chosen, c.kind) << request;
            } else {
                EXPECT_NE(std::find(measurable.begin(), measurable.end(), chosen), measurable.end())
                    << request << ": " << linkcore::kernelName(chosen);
            }
        }
    }
}

// The measurement for 16-bit formats times the 16-bit kernels, which need
// the plan's 16-bit stage; without it, or for a pair no kernel converts, the
// choice is the scalar kind rather than a kernel that cannot run.
TEST(KernelChoiceTest, SixteenBitFormatsAreMeasuredOnlyWithTheirStage) {
    Subject subject(Shape{true, 3, 4, 17, 256, 256}, 1);
    ASSERT_TRUE(subject.loaded());
    const ConversionPlan& plan = subject.plan();
    using linkcore::kUnsigned16;
    using linkcore::kUnsigned8;
    EXPECT_EQ(linkcore::chooseKernelKind(plan, nullptr, kUnsigned16, kUnsigned8), KernelKind::Scalar);
    EXPECT_EQ(linkcore::chooseKernelKind(plan, nullptr, kUnsigned8, kUnsigned16), KernelKind::Scalar);
    ASSERT_TRUE(subject.transform().prepareSixteenBitInput());
    const std::vector<KernelKind> runs = kernelKinds();
    for (const linkcore::SampleFormat output : {kUnsigned8, kUnsigned16}) {
        const KernelKind chosen = linkcore::chooseKernelKind(plan, nullptr, kUnsigned16, output);
        EXPECT_NE(std::find(runs.begin(), runs.end(), chosen), runs.end()) << linkcore::kernelName(chosen);
    }
}

std::string shapeName(const ::testing::TestParamInfo<Shape>& param) {
    std::string name = describe(param.param);
    std::replace_if(
        name.begin(), name.end(), [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) == 0; }, '_');
    return name;
}

// Every RGB value, one shape per test so that each sweep stays a few seconds.
class EveryRgbValue : public ::testing::TestWithParam<Shape> {};

TEST_P(EveryRgbValue, KernelsMatchTheReference) {
    const Shape shape = GetParam();
    Subject subject(shape, 65536);
    ASSERT_TRUE(subject.loaded());
    Bytes line(65536 * 3);
    for (std::uint32_t red = 0; red < 256; ++red) {
        for (std::uint32_t i = 0; i < 65536; ++i) {
            line[i * 3] = static_cast<std::uint8_t>(red);
            line[i * 3 + 1] = static_cast<std::uint8_t>(i >> 8);
            line[i * 3 + 2] = static_cast<std::uint8_t>(i);
        }
        ASSERT_TRUE(kernelsMatchReference(subject, line)) << "red " << red;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, EveryRgbValue,
    ::testing::Values(Shape{false, 3, 4, 17, 256, 256},   // lut8
                      Shape{true, 3, 4, 33, 4096, 4096},  // the common RGB to CMYK link
                      Shape{true, 3, 3, 33, 256, 16},
                      Shape{true, 3, 8, 2, 2, 2},  // one cell, two-entry curves (falling, offset, identity), 8 outputs
                      Shape{false, 3, 1, 255, 256, 256},  // the largest grid
                      // Lab in and out, each tag on its own Lab scale.
                      Shape{true, 3, 3, 17, 2, 2, kLabBoth},
                      Shape{true, 3, 4, 33, 4096, 256, kLabIn},
                      Shape{false, 3, 3, 9, 256, 256, kLabBoth},
                      Shape{true, 3, 3, 17, 256, 4096, kAtoBLabBoth},
                      Shape{true, 3, 4, 17, 256, 256, kAtoBLabIn}),
    shapeName);

// Every value of a grey link and every pair of values of a two-input link,
// in order and in reverse (so that the one-pixel cache sees no runs), each
// shape in a test of its own.
class EveryValueOfFewInputs : public ::testing::TestWithParam<Shape> {};

TEST_P(EveryValueOfFewInputs, KernelsMatchTheReference) {
    const Shape shape = GetParam();
    const std::size_t m = static_cast<std::size_t>(shape.inputs);
    const std::size_t values = std::size_t{1} << (8 * m);
    Subject subject(shape, static_cast<std::int32_t>(2 * values));
    ASSERT_TRUE(subject.loaded());
    Bytes line(2 * values * m);
    for (std::size_t i = 0; i < values; ++i) {
        for (std::size_t c = 0; c < m; ++c) {
            const auto sample = static_cast<std::uint8_t>(i >> (8 * (m - 1 - c)));
            line[i * m + c] = sample;
            line[(2 * values - 1 - i) * m + c] = sample;
        }
    }
    ASSERT_TRUE(kernelsMatchReference(subject, line));
}

INSTANTIATE_TEST_SUITE_P(Shapes, EveryValueOfFewInputs,
                         ::testing::Values(Shape{true, 1, 4, 255, 4096, 4096},  // grey to CMYK, the largest grid
                                           Shape{false, 1, 1, 17, 256, 256},    // grey to grey, lut8
                                           Shape{true, 1, 3, 2, 2, 2},          // one cell, identity curves
                                           Shape{true, 1, 8, 33, 16, 256},      // eight outputs
                                           Shape{true, 2, 4, 33, 4096, 4096},   // a duotone to CMYK
                                           Shape{false, 2, 2, 17, 256, 256},    // two inks to two inks
                                           Shape{true, 2, 1, 255, 256, 16},     // the largest grid
                                           Shape{true, 2, 7, 5, 2, 2}),         // seven outputs
                         shapeName);

// Every C, M, Y value for a few K values: the lower corner, a value inside a
// cell, and the grid's last point; through a CMYK link and Lab ones.
struct CmyCase {
    Shape shape;
    std::uint32_t black;
};

class EveryCmyValue : public ::testing::TestWithParam<CmyCase> {};

TEST_P(EveryCmyValue, KernelsMatchTheReference) {
    const std::uint32_t black = GetParam().black;
    Subject subject(GetParam().shape, 65536);
    ASSERT_TRUE(subject.loaded());
    Bytes line(65536 * 4);
    for (std::uint32_t cyan = 0; cyan < 256; ++cyan) {
        for (std::uint32_t i = 0; i < 65536; ++i) {
            line[i * 4] = static_cast<std::uint8_t>(cyan);
            line[i * 4 + 1] = static_cast<std::uint8_t>(i >> 8);
            line[i * 4 + 2] = static_cast<std::uint8_t>(i);
            line[i * 4 + 3] = static_cast<std::uint8_t>(black);
        }
        ASSERT_TRUE(kernelsMatchReference(subject, line)) << "cyan " << cyan;
    }
}

std::string cmyCaseName(const ::testing::TestParamInfo<CmyCase>& param) {
    std::string name = describe(param.param.shape) + " K " + std::to_string(param.param.black);
    std::replace_if(
        name.begin(), name.end(), [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) == 0; }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(BlackValues, EveryCmyValue,
                         ::testing::Values(CmyCase{Shape{true, 4, 4, 17, 256, 256}, 0U},
                                           CmyCase{Shape{true, 4, 4, 17, 256, 256}, 200U},
                                           CmyCase{Shape{true, 4, 4, 17, 256, 256}, 255U},
                                           CmyCase{Shape{true, 4, 3, 17, 256, 2, kLabOut}, 0U},
                                           CmyCase{Shape{false, 4, 3, 9, 256, 256, kLabOut}, 255U},
                                           CmyCase{Shape{true, 4, 3, 17, 256, 256, kAtoBLabOut}, 200U}),
                         cmyCaseName);

// Random pixels, and runs of repeated pixels of every length around the
// vector kernels' group of eight, for every input count and several output
// counts; lines of every length up to a few groups check the tails.
TEST(ConversionPlanTest, KernelsMatchTheReferenceOnRandomPixelsAndRuns) {
    const Shape shapes[] = {
        {true, 1, 4, 255, 256, 256},  {false, 1, 1, 9, 256, 256}, {true, 1, 6, 33, 2, 4096},
        {true, 2, 4, 33, 4096, 256},  {false, 2, 2, 17, 256, 256}, {true, 2, 8, 9, 16, 2},
        {true, 3, 4, 33, 4096, 4096}, {false, 3, 3, 9, 256, 256}, {true, 3, 5, 17, 16, 4096},
        {true, 4, 4, 17, 256, 256},   {false, 4, 1, 9, 256, 256}, {true, 4, 7, 5, 2, 2},
        {true, 5, 3, 5, 2, 16},       {false, 6, 6, 7, 256, 256}, {true, 7, 2, 4, 4096, 256},
        {true, 8, 8, 2, 2, 2},        {false, 8, 4, 3, 256, 256},
        {true, 3, 3, 9, 2, 2, kLabBoth}, {false, 4, 3, 9, 256, 256, kLabOut}, {true, 3, 4, 17, 256, 256, kAtoBLabIn},
        {true, 4, 3, 5, 16, 16, kAtoBLabOut},
    };
    std::mt19937 random(11);
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(describe(shape));
        const std::size_t m = static_cast<std::size_t>(shape.inputs);
        constexpr std::int32_t kPixels = 1 << 17;
        Subject subject(shape, kPixels);
        ASSERT_TRUE(subject.loaded());
        Bytes noise(kPixels * m);
        for (int round = 0; round < 4; ++round) {
            for (auto& sample : noise) {
                sample = static_cast<std::uint8_t>(random());
            }
            ASSERT_TRUE(kernelsMatchReference(subject, noise));
        }

        // Runs: each pixel repeats the one before it with probability 7/8.
        Bytes runs(kPixels * m);
        for (std::size_t p = 0; p < static_cast<std::size_t>(kPixels); ++p) {
            for (std::size_t c = 0; c < m; ++c) {
                runs[p * m + c] = p > 0 && random() % 8 != 0 ? runs[(p - 1) * m + c]
                                                             : static_cast<std::uint8_t>(random() % 4 * 85);
            }
        }
        ASSERT_TRUE(kernelsMatchReference(subject, runs));

        for (std::int32_t width = 0; width <= 40; ++width) {
            Subject narrow(shape, width);
            ASSERT_TRUE(narrow.loaded());
            ASSERT_TRUE(kernelsMatchReference(narrow, Bytes(runs.begin(), runs.begin() + width * static_cast<std::int32_t>(m))))
                << "width " << width;
        }
    }
}

// The interpolation of one pixel with the dimensions taken in the given
// order (largest fraction first), from the plan's tables.
std::vector<std::uint32_t> interpolateInOrder(const ConversionPlan& plan, const std::uint8_t* pixel,
                                              const std::vector<int>& order) {
    std::uint32_t offset = 0;
    for (int c = 0; c < plan.inputChannels; ++c) {
        offset += ConversionPlan::cellOffsetOf(plan.cellEntry[static_cast<std::size_t>(c)][pixel[c]]);
    }
    auto fraction = [&](int c) {
        return ConversionPlan::fractionOf(plan.cellEntry[static_cast<std::size_t>(c)][pixel[c]]);
    };
    auto upper = [&](int c) {
        const bool present = ConversionPlan::hasUpperOf(plan.cellEntry[static_cast<std::size_t>(c)][pixel[c]]);
        return present ? plan.stride[static_cast<std::size_t>(c)] : 0U;
    };
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(plan.outputChannels), 0);
    std::uint32_t previous = plan.step;
    for (std::size_t j = 0; j <= order.size(); ++j) {
        const std::uint32_t next = j < order.size() ? fraction(order[j]) : 0;
        const std::uint32_t weight = previous - next;
        for (std::size_t k = 0; k < sums.size(); ++k) {
            sums[k] += plan.clut[offset + k] * weight;
        }
        if (j < order.size()) {
            offset += upper(order[j]);
            previous = next;
        }
    }
    return sums;
}

// Pixels whose fractions tie: the sort may leave tied dimensions in any
// order, because the vertex between two equal fractions weighs 0. Every order
// consistent with the fractions gives the same sums, and the kernels (sorting
// networks) agree with the reference (a quicksort) on them.
TEST(ConversionPlanTest, TiedFractionsGiveTheSameResultInAnyOrder) {
    for (const Shape& shape : {Shape{true, 4, 4, 17, 2, 2}, Shape{true, 3, 3, 33, 2, 2}, Shape{true, 2, 4, 17, 2, 2}}) {
        SCOPED_TRACE(describe(shape));
        const std::size_t m = static_cast<std::size_t>(shape.inputs);
        // With identity input curves the fraction follows the sample, so
        // equal samples tie; 0 and 255 tie as well with other samples on grid
        // points.
        const std::uint8_t values[] = {0, 16, 17, 100, 128, 200, 255};
        Bytes pixels;
        std::vector<std::size_t> digits(m, 0);
        for (;;) {
            for (std::size_t c = 0; c < m; ++c) {
                pixels.push_back(values[digits[c]]);
            }
            std::size_t c = 0;
            while (c < m && ++digits[c] == std::size(values)) {
                digits[c++] = 0;
            }
            if (c == m) {
                break;
            }
        }
        linktest::LutFields identity = fieldsFor(shape);
        identity.inputTables.clear();
        for (std::size_t c = 0; c < m; ++c) {
            identity.inputTables.insert(identity.inputTables.end(), {0, 65535});
        }
        Subject subject(shape, identity, static_cast<std::int32_t>(pixels.size() / m));
        ASSERT_TRUE(subject.loaded());
        ASSERT_TRUE(kernelsMatchReference(subject, pixels));

        std::size_t tiedPixels = 0;
        for (std::size_t p = 0; p < pixels.size() / m; ++p) {
            const std::uint8_t* pixel = &pixels[p * m];
            auto fraction = [&](int c) {
                return ConversionPlan::fractionOf(subject.plan().cellEntry[static_cast<std::size_t>(c)][pixel[c]]);
            };
            std::vector<int> order(m);
            std::iota(order.begin(), order.end(), 0);
            std::vector<std::uint32_t> first;
            bool tied = false;
            do {
                if (!std::is_sorted(order.begin(), order.end(),
                                    [&](int a, int b) { return fraction(a) > fraction(b); })) {
                    continue;
                }
                const auto sums = interpolateInOrder(subject.plan(), pixel, order);
                if (first.empty()) {
                    first = sums;
                } else {
                    tied = true;
                    ASSERT_EQ(sums, first) << "pixel " << p;
                }
            } while (std::next_permutation(order.begin(), order.end()));
            tiedPixels += tied ? 1 : 0;
        }
        // Two inputs tie on the diagonal (a seventh of the pixels), more
        // inputs far more often.
        EXPECT_GT(tiedPixels, pixels.size() / m / (m == 2 ? 8 : 4));
    }
}

// A two-entry curve runs straight between its entries; 0, 65535 is the
// identity in both arithmetics, so such links keep their bytes: every 16-bit
// value comes back from the curve, every 8-bit sample as s x 257, and the
// plan's output tables are the plain roundings.
TEST(ConversionPlanTest, TwoEntryIdentityCurvesGiveEveryValueBack) {
    const std::int32_t identity[] = {0, 65535};
    for (std::uint32_t v = 0; v <= 65535; ++v) {
        ASSERT_EQ(linkcore::interpolateCurve(identity, 2, v), v);
    }
    const std::int32_t falling[] = {65535, 0};
    const std::int32_t offset[] = {3000, 61000};
    for (std::uint32_t v = 0; v <= 65535; ++v) {
        ASSERT_EQ(linkcore::interpolateCurve(falling, 2, v), 65535 - v);
        ASSERT_EQ(linkcore::interpolateCurve(offset, 2, v), 3000 + v * 58000ULL / 65535);
    }

    linktest::LutFields fields = linktest::makeLutFields(true, 3, 3, 17, 2, 2);
    fields.inputTables = {0, 65535, 0, 65535, 0, 65535};
    fields.outputTables = fields.inputTables;
    Subject subject(Shape{true, 3, 3, 17, 2, 2}, fields, 1);
    ASSERT_TRUE(subject.loaded());
    ASSERT_TRUE(subject.transform().prepareSixteenBitInput());
    const ConversionPlan& plan = subject.plan();
    for (int c = 0; c < 3; ++c) {
        const std::uint16_t* values = plan.wideInputValues(c);
        for (std::uint32_t v = 0; v <= 65535; ++v) {
            ASSERT_EQ(values[v], v);
            ASSERT_EQ(plan.wideOutputTable[static_cast<std::size_t>(c) * ConversionPlan::kOutputTableSize + v], v);
            ASSERT_EQ(plan.outputTable[static_cast<std::size_t>(c) * ConversionPlan::kOutputTableSize + v],
                      (v + 128) / 257);
        }
        for (std::uint32_t s = 0; s < 256; ++s) {
            const std::uint64_t entry = plan.cellEntry[static_cast<std::size_t>(c)][s];
            const std::uint32_t cell = std::min(s * 257 / plan.step, 16U);
            ASSERT_EQ(ConversionPlan::cellOffsetOf(entry), cell * plan.stride[static_cast<std::size_t>(c)]);
            ASSERT_EQ(ConversionPlan::fractionOf(entry), s * 257 - s * 257 / plan.step * plan.step);
        }
    }
}

TEST(ConversionPlanTest, RefusesCountsTheKernelsCannotTake) {
    std::vector<std::int32_t> curves(8 * 256, 0);
    std::vector<std::int32_t> clut(2 * 2 * 2 * 3, 0);
    linkcore::PlanSource good;
    good.inputChannels = 3;
    good.outputChannels = 3;
    good.gridPoints = 2;
    good.inputEntries = 256;
    good.outputEntries = 256;
    good.inputCurves = curves.data();
    good.clut = clut.data();
    good.clutSize = clut.size();
    good.outputCurves = curves.data();
    ConversionPlan plan;
    ASSERT_TRUE(linkcore::buildConversionPlan(good, plan));
    EXPECT_EQ(plan.outputTable.size(), 3 * ConversionPlan::kOutputTableSize + ConversionPlan::kOutputPadding);

    struct Case {
        const char* what;
        void (*spoil)(linkcore::PlanSource&);
    };
    const Case cases[] = {
        {"no inputs", [](linkcore::PlanSource& s) { s.inputChannels = 0; }},
        {"nine inputs", [](linkcore::PlanSource& s) { s.inputChannels = 9; }},
        {"nine outputs", [](linkcore::PlanSource& s) { s.outputChannels = 9; }},
        {"one grid point", [](linkcore::PlanSource& s) { s.gridPoints = 1; }},
        {"no input entries", [](linkcore::PlanSource& s) { s.inputEntries = 0; }},
        {"one output entry", [](linkcore::PlanSource& s) { s.outputEntries = 1; }},
        {"a CLUT of the wrong size", [](linkcore::PlanSource& s) { s.clutSize -= 1; }},
    };
    for (const Case& c : cases) {
        linkcore::PlanSource bad = good;
        c.spoil(bad);
        EXPECT_FALSE(linkcore::buildConversionPlan(bad, plan)) << c.what;
        EXPECT_TRUE(plan.clut.empty()) << c.what;
    }
}

}  // namespace
