#include "LinkTransform.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "EngineLimits.h"
#include "IccSignatures.h"
#include "InterpolateMtoNFast.h"
#include "KernelChoice.h"
#include "LinkHeader.h"
#include "ProfileReader.h"

namespace linkcore {

namespace {

using Integers = std::unique_ptr<std::int32_t[]>;

// Allocation that reports failure as an empty pointer instead of throwing. A
// count whose byte size does not fit in a size_t fails the same way.
Integers allocateIntegers(std::uint64_t count) {
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(std::int32_t)) {
        return nullptr;
    }
    return Integers(new (std::nothrow) std::int32_t[static_cast<std::size_t>(count)]());
}

// convertLine takes a scanline through its 32-bit buffers in pieces of at
// most this many pixels. Every pixel's result depends on that pixel alone,
// so the pieces give the bytes a whole line would, while the buffers stay a
// few hundred KiB however wide the image: a file of a few kilobytes may
// claim a width of millions of pixels.
constexpr std::uint32_t kLinePiecePixels = 4096;

// Scanlines are counted in 32-bit signed arithmetic by the programs; a line
// longer than that is refused like a line whose buffers cannot be allocated.
Integers allocateLine(std::uint8_t channels, std::int32_t pixelsPerLine) {
    if (pixelsPerLine < 0) {
        return nullptr;
    }
    const std::uint64_t count = std::uint64_t{channels} * static_cast<std::uint64_t>(pixelsPerLine);
    if (count > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        return nullptr;
    }
    const std::uint32_t piece = std::min(static_cast<std::uint32_t>(pixelsPerLine), kLinePiecePixels);
    return allocateIntegers(std::uint64_t{channels} * piece);
}

// The LUT holds whole numbers from 0 to 65535, so truncation is exact.
void copyValues(const std::vector<double>& from, std::int32_t* to, std::uint64_t capacity) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(from.size(), capacity));
    for (std::size_t i = 0; i < count; ++i) {
        to[i] = static_cast<std::int32_t>(static_cast<std::int64_t>(from[i]));
    }
}

// Releases a table of the parsed tag once the integer tables hold it.
void release(std::vector<double>& values) { std::vector<double>().swap(values); }

}  // namespace

struct LinkTransform::State {
    explicit State(MessageSink& messages) : sink(messages) {}

    MessageSink& sink;
    std::unique_ptr<InterpolateMtoNFast> interpolator;
    Integers inputLine;
    Integers outputLine;
    Integers clutTable;
    Integers inputCurves;
    Integers outputCurves;
    std::uint8_t inputChannels = 0;
    std::uint8_t outputChannels = 0;
    std::uint8_t gridPoints = 0;
    std::uint16_t inputEntries = 0;
    std::uint16_t outputEntries = 0;
    std::uint32_t clutSize = 0;
    std::uint32_t pixelsPerLine = 0;
    LinkLab lab;
    LutSlot lut;
    ConversionPlan plan;
    std::string kernelRequest;
    int minimumInputChannels = kDefaultMinInputChannels;
    KernelKind kernelKind = KernelKind::Scalar;
    KernelKind wideToNarrowKind = KernelKind::Scalar;
    KernelKind wideKind = KernelKind::Scalar;
    PlanKernel kernel = nullptr;
    WideToNarrowKernel wideToNarrowKernel = nullptr;
    WideKernel wideKernel = nullptr;
};

namespace {

const char* const kNoMemoryForTables = "not enough memory for the link's tables";

// The identifiers on standard output name the limits as numbers, which
// scripts match; they must change with them.
static_assert(kDefaultMinInputChannels == 3 && kMaxInputChannels == 8 && kMaxOutputChannels == 8 &&
                  kMinGridPoints == 2 && kMinInputEntries == 1 && kMinOutputEntries == 2,
              "the load identifiers name these limits");

std::string inputCountReason(int inputs, int minimum) {
    return "the link takes " + std::to_string(inputs) + " input channels; only " + std::to_string(minimum) +
           " to " + std::to_string(kMaxInputChannels) + " can be converted";
}

// Limits of the interpolator and of the curve stages. Checked before anything
// is sized from the LUT, so a LUT that cannot be converted allocates nothing.
int checkConvertible(const LutType& lut, const std::string& name, int minimumInputs, MessageSink& sink) {
    if (lut.inputChannels > kMaxInputChannels) {
        sink.reason(name, inputCountReason(lut.inputChannels, minimumInputs));
        sink.text("Number of Input channel must be 8 or less.\n");
        return 0;
    }
    if (lut.outputChannels > kMaxOutputChannels) {
        sink.reason(name, "the link puts out " + std::to_string(lut.outputChannels) + " channels; at most " +
                              std::to_string(kMaxOutputChannels) + " can be converted");
        sink.text("Number of Output channel must be 8 or less.\n");
        return 0;
    }
    if (lut.gridPoints < kMinGridPoints) {
        sink.reason(name, "the link's grid has fewer than " + std::to_string(kMinGridPoints) +
                              " points per dimension");
        sink.text("Number of Grid points must be 2 or more.\n");
        return 0;
    }
    if (lut.inputEntries < kMinInputEntries) {
        sink.reason(name, "the link's input curves have no entries");
        sink.text("Number of Input table entries must be 1 or more.\n");
        return 0;
    }
    if (lut.outputEntries < kMinOutputEntries) {
        sink.reason(name, "the link's output curves have fewer than " + std::to_string(kMinOutputEntries) +
                              " entries");
        sink.text("Number of Output table entries must be 2 or more.\n");
        return 0;
    }
    return 1;
}

}  // namespace

LinkTransform::LinkTransform() : LinkTransform(standardStreams()) {}

LinkTransform::LinkTransform(MessageSink& sink) : state_(std::make_unique<State>(sink)) {}

LinkTransform::~LinkTransform() {
    // Released in a fixed order, the LUT last, whatever a load left behind.
    state_->clutTable.reset();
    state_->inputCurves.reset();
    state_->outputCurves.reset();
    state_->interpolator.reset();
    state_->inputLine.reset();
    state_->outputLine.reset();
    state_->lut.reset();
}

int LinkTransform::load(std::string path, std::int32_t pixelsPerLine) {
    return load(ProfileBytes::readFile(path), pixelsPerLine);
}

int LinkTransform::load(const ProfileBytes& profile, std::int32_t pixelsPerLine) {
    State& s = *state_;
    MessageSink& sink = s.sink;
    const std::string& path = profile.name();
    LutType* lut = s.lut.readDeviceLinkLut(profile, 0, sink);
    if (lut == nullptr) {
        return 0;
    }
    s.inputChannels = lut->inputChannels;
    s.outputChannels = lut->outputChannels;
    s.gridPoints = lut->gridPoints;
    s.inputEntries = lut->inputEntries;
    s.outputEntries = lut->outputEntries;
    // A side is Lab when the header names it so and it has Lab's three
    // channels; its samples are then Lab as TIFF stores it.
    const LinkHeader header = LinkHeader::of(profile);
    s.lab.scale = lut->labScale();
    s.lab.input = header.read && header.inputSpace == kSpaceLab && s.inputChannels == 3;
    s.lab.output = header.read && header.outputSpace == kSpaceLab && s.outputChannels == 3;
    // A parsed LUT never declares more than LutType::kClutCountLimit values,
    // so the count fits.
    s.clutSize = static_cast<std::uint32_t>(lut->clutCount());

    if (s.inputChannels < s.minimumInputChannels) {
        sink.reason(path, inputCountReason(s.inputChannels, s.minimumInputChannels));
        // The documented programs' line, which scripts match; a caller that
        // asked for fewer inputs gets a line naming its own floor.
        sink.text(s.minimumInputChannels == kDefaultMinInputChannels
                      ? "Number of Input channel must be more than 3.\n"
                      : formatted("Number of Input channel must be %d or more.\n", s.minimumInputChannels));
        return 0;
    }
    sink.text(formatted("Number of Output channel is %d.\n", s.outputChannels));
    if (!checkConvertible(*lut, path, s.minimumInputChannels, sink) ||
        !checkInputSpaceAgainstTable(path, header, s.inputChannels, sink)) {
        return 0;
    }

    const std::uint64_t inputValues = std::uint64_t{s.inputChannels} * s.inputEntries;
    const std::uint64_t outputValues = std::uint64_t{s.outputChannels} * s.outputEntries;
    s.inputCurves = allocateIntegers(inputValues);
    s.outputCurves = allocateIntegers(outputValues);
    s.clutTable = allocateIntegers(s.clutSize);
    if (!s.inputCurves || !s.outputCurves || !s.clutTable) {
        sink.reason(path, kNoMemoryForTables);
        sink.text("Could not allocate LUT memory.\n");
        return 0;
    }
    copyValues(lut->inputTables, s.inputCurves.get(), inputValues);
    copyValues(lut->clut, s.clutTable.get(), s.clutSize);
    copyValues(lut->outputTables, s.outputCurves.get(), outputValues);

    s.pixelsPerLine = static_cast<std::uint32_t>(pixelsPerLine);
    s.inputLine = allocateLine(s.inputChannels, pixelsPerLine);
    s.outputLine = allocateLine(s.outputChannels, pixelsPerLine);
    if (!s.inputLine || !s.outputLine) {
        sink.reason(path, "not enough memory for a scanline of " + std::to_string(pixelsPerLine) + " pixels");
        sink.text("Could not allocate Linememory.\n");
        return 0;
    }

    s.interpolator.reset(new (std::nothrow) InterpolateMtoNFast());
    if (!s.interpolator) {
        sink.reason(path, kNoMemoryForTables);
        sink.text("Could not allocate Interpolate instance.\n");
        return 0;
    }
    s.interpolator->setStep(static_cast<std::int32_t>(gridStep(s.gridPoints)));
    s.interpolator->setGridPoints(s.gridPoints);
    s.interpolator->setChannels(s.inputChannels, s.outputChannels);

    if (!buildConversionPlan(planSource(), s.plan)) {
        sink.reason(path, kNoMemoryForTables);
        sink.text("Could not allocate LUT memory.\n");
        return 0;
    }
    s.kernelKind = chooseKernelKind(s.plan, kernelRequest(), kUnsigned8, kUnsigned8);
    s.kernel = selectKernel(s.plan, s.kernelKind);
    // The integer tables and the plan hold everything from here on; the tag's
    // own tables (8 bytes a value) would only double the memory.
    release(lut->inputTables);
    release(lut->clut);
    release(lut->outputTables);
    return 1;
}

int LinkTransform::inputChannels() const { return state_->inputChannels; }

int LinkTransform::outputChannels() const { return state_->outputChannels; }

void LinkTransform::convertPixels(const std::uint8_t* input, std::uint8_t* output, std::size_t pixels) const {
    state_->kernel(state_->plan, input, output, pixels);
}

bool LinkTransform::prepareSixteenBitInput() {
    State& s = *state_;
    if (s.kernel == nullptr) {
        return false;  // nothing loaded
    }
    if (s.wideKernel != nullptr) {
        return true;
    }
    if (!buildSixteenBitStage(planSource(), s.plan)) {
        return false;
    }
    s.wideToNarrowKind = chooseKernelKind(s.plan, kernelRequest(), kUnsigned16, kUnsigned8);
    s.wideKind = chooseKernelKind(s.plan, kernelRequest(), kUnsigned16, kUnsigned16);
    s.wideToNarrowKernel = selectWideToNarrowKernel(s.plan, s.wideToNarrowKind);
    s.wideKernel = selectWideKernel(s.plan, s.wideKind);
    return true;
}

bool LinkTransform::prepareInput(SampleFormat input) {
    State& s = *state_;
    if (s.kernel == nullptr || input.kind != SampleKind::Unsigned) {
        return false;
    }
    if (input.bytesPerSample == 2 && !prepareSixteenBitInput()) {
        return false;
    }
    if (input.lab == LabEncoding::CieLab && !buildCieLabStage(planSource(), s.plan)) {
        return false;
    }
    return static_cast<bool>(converterFor(input, kUnsigned8));
}

void LinkTransform::convertPixels(const std::uint16_t* input, std::uint8_t* output, std::size_t pixels) const {
    state_->wideToNarrowKernel(state_->plan, input, output, pixels);
}

void LinkTransform::convertPixels(const std::uint16_t* input, std::uint16_t* output, std::size_t pixels) const {
    state_->wideKernel(state_->plan, input, output, pixels);
}

PlanSource LinkTransform::planSource() const {
    const State& s = *state_;
    PlanSource source;
    source.inputChannels = s.inputChannels;
    source.outputChannels = s.outputChannels;
    source.gridPoints = s.gridPoints;
    source.inputEntries = s.inputEntries;
    source.outputEntries = s.outputEntries;
    source.inputCurves = s.inputCurves.get();
    source.clut = s.clutTable.get();
    source.clutSize = s.clutSize;
    source.outputCurves = s.outputCurves.get();
    source.lab = s.lab;
    return source;
}

LinkLab LinkTransform::lab() const { return state_->lab; }

const ConversionPlan& LinkTransform::plan() const { return state_->plan; }

KernelKind LinkTransform::kernelKind() const { return state_->kernelKind; }

void LinkTransform::setKernelRequest(std::string request) { state_->kernelRequest = std::move(request); }

void LinkTransform::setMinimumInputChannels(int minimum) {
    state_->minimumInputChannels = std::clamp(minimum, kMinInputChannels, kDefaultMinInputChannels);
}

const char* LinkTransform::kernelRequest() const {
    return state_->kernelRequest.empty() ? nullptr : state_->kernelRequest.c_str();
}

KernelKind LinkTransform::kernelKindFor(SampleFormat input, SampleFormat output) const {
    const State& s = *state_;
    if (input.bytesPerSample == 2) {
        return output.bytesPerSample == 2 ? s.wideKind : s.wideToNarrowKind;
    }
    return s.kernelKind;
}

PixelConverter LinkTransform::converterFor(SampleFormat input, SampleFormat output) const {
    const State& s = *state_;
    if (s.kernel == nullptr) {
        return PixelConverter();
    }
    return PixelConverter(&s.plan, selectPixelKernel(s.plan, kernelKindFor(input, output), input, output));
}

void LinkTransform::convertPiece(const std::uint8_t* input, std::uint8_t* output, std::size_t pixels) const {
    const State& s = *state_;
    const std::size_t m = s.inputChannels;
    const std::size_t n = s.outputChannels;

    // Input curves: the 8-bit sample s enters as the 16-bit sample s x 257
    // (s x 256 for a Lab input through a lut16 tag) and goes through its
    // curve as a 16-bit sample does, linear between entries.
    const std::uint32_t inputEntries = s.inputEntries;
    std::int32_t* inputLine = s.inputLine.get();
    for (std::size_t i = 0; i < pixels * m; ++i) {
        const std::int32_t* curve = s.inputCurves.get() + (i % m) * inputEntries;
        inputLine[i] = static_cast<std::int32_t>(
            interpolateCurve(curve, inputEntries, eightBitInputValue(input[i], static_cast<int>(i % m), s.lab)));
    }

    s.interpolator->interpolate(inputLine, s.outputLine.get(), s.clutTable.get(), static_cast<std::int32_t>(pixels));

    // Output curves: linear between entries, then rounded to 8 bits
    // ((r + 128) / 257; for a Lab output through a lut16 tag (r + 128) / 256,
    // at most 255).
    const std::uint32_t outputEntries = s.outputEntries;
    const std::uint32_t last = outputEntries - 1;
    const std::uint32_t step = 65535 / last;
    const std::int32_t* outputLine = s.outputLine.get();
    for (std::size_t i = 0; i < pixels * n; ++i) {
        const std::uint32_t value = static_cast<std::uint32_t>(outputLine[i]);
        const std::int32_t* curve = s.outputCurves.get() + (i % n) * outputEntries;
        const std::uint32_t frac = value % step;
        std::uint32_t idx = value / step;
        if (idx >= outputEntries) {
            idx = last;
        }
        const std::uint32_t next = idx + 1 >= outputEntries ? last : idx + 1;
        const std::uint32_t result =
            ((step - frac) * static_cast<std::uint32_t>(curve[idx]) + frac * static_cast<std::uint32_t>(curve[next])) /
            step;
        output[i] = static_cast<std::uint8_t>(eightBitResult(result, static_cast<int>(i % n), s.lab));
    }
}

int LinkTransform::convertLine(const std::uint8_t* input, std::uint8_t* output, int trace) {
    const State& s = *state_;
    const std::size_t pixels = s.pixelsPerLine;
    const std::size_t m = s.inputChannels;
    const std::size_t n = s.outputChannels;
    for (std::size_t first = 0; first < pixels; first += kLinePiecePixels) {
        const std::size_t count = std::min<std::size_t>(kLinePiecePixels, pixels - first);
        convertPiece(input + first * m, output + first * n, count);
    }

    if (trace != 0) {
        TextBuffer text(s.sink);
        for (std::size_t p = 15; p < pixels; p += 20) {
            std::string line;
            for (std::size_t c = 0; c < m; ++c) {
                line += std::to_string(input[p * m + c]) + "\t";
            }
            for (std::size_t c = 0; c < n; ++c) {
                line += std::to_string(output[p * n + c]) + "\t";
            }
            text.add(line + "\n");
        }
    }
    return 1;
}

}  // namespace linkcore
