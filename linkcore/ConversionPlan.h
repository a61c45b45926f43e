// The conversion of 8-bit pixels through a loaded LUT, precomputed once at
// load and read-only afterwards, so that any number of threads can convert
// with one plan at the same time.
//
// For each 8-bit input sample the input curve, the grid cell and the fraction
// are looked up rather than computed; the CLUT is held as 16-bit values; the
// final division of the interpolated sum by the step is a multiply and shift;
// and each output channel maps the interpolated 16-bit value straight to its
// 8-bit sample (output curve and rounding) through a 65536-entry table. Every
// result is the one the 32-bit reference pipeline (LinkTransform::convertLine)
// computes.
//
// 16-bit input needs a 65536-entry input stage per channel, and 16-bit
// output a 16-bit output table per channel (128 KiB each): they are built
// only on request, by buildSixteenBitStage(), so 8-bit conversions never pay
// for them.
//
// CIELab samples (a* and b* signed) take input tables of their own, built on
// request by buildCieLabStage(): each sample's entry is the one of the value
// the link's Lab encoding gives it, so the re-encoding costs the kernels
// nothing. Likewise the Lab sides of a link (LinkLab) are in its plain
// tables: the input tables take TIFF's Lab encoding onto the tag's scale, the
// output tables give it back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "EngineLimits.h"
#include "SampleFormat.h"
#include "StepDivider.h"

namespace linkcore {

// The input stage's tables for samples of one encoding, as the kernels read
// them: per input channel, the packed entry and the upper distance of each
// 8-bit sample, and (with the 16-bit stage) the input curve's value of each
// 16-bit sample, channel c at c x ConversionPlan::kWideTableSize. Pointers
// into a plan, valid while it lives.
struct InputTables {
    const std::array<std::uint64_t, 256>* cellEntry = nullptr;
    const std::array<std::uint32_t, 256>* upperStep = nullptr;
    const std::uint16_t* wideInput = nullptr;  // nullptr without the 16-bit stage
};

struct ConversionPlan {
    // Inputs and outputs alike (EngineLimits.h).
    static constexpr int kMaxChannels = kMaxInputChannels > kMaxOutputChannels ? kMaxInputChannels : kMaxOutputChannels;
    // Values of one output channel's table: every interpolated value.
    static constexpr std::size_t kOutputTableSize = kSixteenBitTableSize;
    // CLUT entries readable past the last value, so that a vector kernel may
    // load whole groups of outputs at the last grid point.
    static constexpr std::size_t kClutPadding = 16;
    // Bytes readable past the last output table, so that a vector kernel may
    // load a whole 32-bit word at the last entry.
    static constexpr std::size_t kOutputPadding = 4;

    int inputChannels = 0;   // M, kMinInputChannels..kMaxInputChannels
    int outputChannels = 0;  // N, 0..kMaxOutputChannels
    int gridPoints = 0;
    std::uint32_t step = 0;  // 65535 / (gridPoints - 1), never 0
    LinkLab lab;             // the link's Lab sides, in the tables below

    // Per input channel and 8-bit sample, what the input stage and the
    // cell search make of the sample, packed in one word:
    //   bits  0..31  the lower corner's contribution to the cell offset, in
    //                CLUT elements (outputs included);
    //   bits 32..47  the fraction inside the cell (below step);
    //   bit  48      set when the upper neighbour along this dimension is
    //                stride[c] further on, clear where the grid's last point
    //                clamps it (distance 0).
    std::array<std::array<std::uint64_t, 256>, kMaxChannels> cellEntry{};
    // The distance to the upper neighbour itself (stride[c] or 0), for
    // kernels that would rather load it than derive it from the flag.
    std::array<std::array<std::uint32_t, 256>, kMaxChannels> upperStep{};
    // Distance between neighbouring grid points along each dimension, in CLUT
    // elements: N along the last dimension, N x gridPoints along the one
    // before it, and so on.
    std::array<std::uint32_t, kMaxChannels> stride{};

    // gridPoints^M x N values, first input dimension slowest, then
    // kClutPadding zeros.
    std::vector<std::uint16_t> clut;
    StepDivider divider;
    // outputChannels tables of kOutputTableSize samples, one after the other,
    // then kOutputPadding zeros.
    std::vector<std::uint8_t> outputTable;

    // The 16-bit stage, empty until buildSixteenBitStage() fills it.
    // Per input channel and 16-bit sample, the value the input curve makes
    // of the sample (interpolated between its entries, as an output curve
    // is): inputChannels tables of kWideTableSize values, one after the
    // other, then kWidePadding zeros, so that a vector kernel may load a
    // whole 32-bit word at the last value. The kernels find the cell and the
    // fraction with the divider: packed entries as for 8-bit samples would
    // take four times the memory, and the caches' misses on them cost more
    // than the division (see the kernel benchmark).
    static constexpr std::size_t kWideTableSize = kSixteenBitTableSize;
    static constexpr std::size_t kWidePadding = 1;
    std::vector<std::uint16_t> wideInput;
    // Per output channel and interpolated value, the output curve's 16-bit
    // result (before the rounding to 8 bits): outputChannels tables of
    // kOutputTableSize values, one after the other.
    std::vector<std::uint16_t> wideOutputTable;

    // The input stage for CIELab samples, empty until buildCieLabStage()
    // fills it: the tables above for inputChannels channels, each sample
    // looked up where its value in the link's Lab encoding is (8-bit: the
    // plain entry of cieLabEightBit; 16-bit: the input curve at
    // cieLabSixteenBit). The 16-bit part only once the plan has its 16-bit
    // stage.
    std::vector<std::array<std::uint64_t, 256>> cieLabCellEntry;
    std::vector<std::array<std::uint32_t, 256>> cieLabUpperStep;
    std::vector<std::uint16_t> cieLabWideInput;  // laid out as wideInput

    bool hasSixteenBitStage() const { return !wideInput.empty(); }
    bool hasCieLabStage() const { return !cieLabCellEntry.empty(); }
    bool hasCieLabSixteenBitStage() const { return !cieLabWideInput.empty(); }
    const std::uint16_t* wideInputValues(int channel) const {
        return wideInput.data() + static_cast<std::size_t>(channel) * kWideTableSize;
    }
    // The input tables for samples of `encoding`: the plain ones for
    // unencoded and ICCLab samples, the CIELab ones (null where not built)
    // for CIELab samples.
    InputTables inputTables(LabEncoding encoding) const;

    static std::uint32_t cellOffsetOf(std::uint64_t entry) { return static_cast<std::uint32_t>(entry); }
    static std::uint32_t fractionOf(std::uint64_t entry) { return static_cast<std::uint32_t>(entry >> 32) & 0xFFFFU; }
    static bool hasUpperOf(std::uint64_t entry) { return (entry >> 48) != 0; }
};

// Distance in input units between neighbouring grid points: 65535 / (gridPoints
// - 1), truncated. Never 0, so that nothing divides by it unguarded: a grid of
// fewer than 2 points (which the transform refuses) counts as 2.
inline std::uint32_t gridStep(int gridPoints) {
    const int points = gridPoints < kMinGridPoints ? kMinGridPoints : gridPoints > kMaxGridPoints ? kMaxGridPoints
                                                                                                  : gridPoints;
    return 65535U / static_cast<std::uint32_t>(points - 1);
}

// Inputs of a plan: the LUT's counts and its integer tables as the reference
// pipeline holds them (values 0..65535), and the link's Lab sides.
struct PlanSource {
    int inputChannels = 0;
    int outputChannels = 0;
    int gridPoints = 0;
    std::uint32_t inputEntries = 0;
    std::uint32_t outputEntries = 0;
    const std::int32_t* inputCurves = nullptr;   // inputChannels x inputEntries
    const std::int32_t* clut = nullptr;          // gridPoints^M x N
    std::size_t clutSize = 0;
    const std::int32_t* outputCurves = nullptr;  // outputChannels x outputEntries
    LinkLab lab;
};

// Builds the plan. False when the counts are outside what the kernels take
// (EngineLimits.h: 1..8 inputs, 0..8 outputs, 2..255 grid points, at least 1
// input and 2 output entries; and a CLUT of exactly gridPoints^M x N values)
// or memory is short; the plan is then left empty.
bool buildConversionPlan(const PlanSource& source, ConversionPlan& plan);

// Adds the 16-bit stage to a plan that buildConversionPlan() built from the
// same source. True when it is there (also when it already was); false when
// memory is short or the source does not match the plan, and the plan's 8-bit
// tables are then left as they were.
bool buildSixteenBitStage(const PlanSource& source, ConversionPlan& plan);

// Adds the CIELab input stage to a plan that buildConversionPlan() built from
// the same source: the 8-bit tables, and the 16-bit ones when the plan has
// its 16-bit stage (a call after buildSixteenBitStage() adds them), for Lab on
// the scale of the source's tag (source.lab.scale). True when every part the
// plan can have is there (also when it already was); false before a plan is
// built, when the source does not match the plan, or when memory is short,
// the plan then left as it was.
bool buildCieLabStage(const PlanSource& source, ConversionPlan& plan);

// The value the link's Lab encoding gives the 8-bit sample s of channel c of
// a CIELab image (TIFF's photometric 8): a* and b* (channels 1 and 2) are
// signed, -128..127 in two's complement, and become the offset form, s + 128
// modulo 256, that is s ^ 0x80; L* (channel 0) and any further channel stay
// as they are. The result then enters the pipeline as any 8-bit sample does.
constexpr std::uint32_t cieLabEightBit(std::uint32_t sample, int channel) {
    return channel == 1 || channel == 2 ? sample ^ 0x80U : sample;
}

// The same for 16-bit CIELab samples: L* 0..65535 for 0..100, a* and b*
// signed 16-bit, 256 a unit. With t = s ^ 0x8000 (a*, b* in the offset form,
// 0 at 0x8000):
//   Legacy (lut16): L* (L x 256 + 128) / 257, truncated (L x 65280 / 65535
//     rounded to nearest; 257 is odd, so no value ties); a*, b* t as it is.
//   Full (lut8, lutAtoB): L* as it is; a*, b* min((t x 257 + 128) >> 8,
//     65535) (t x 257 / 256 rounded half up; a* above 127 is 127, the top of
//     that scale).
// Channels past the third stay as they are.
constexpr std::uint32_t cieLabSixteenBit(std::uint32_t sample, int channel, LabScale scale) {
    if (channel == 0) {
        return scale == LabScale::Legacy ? (sample * 256U + 128U) / 257U : sample;
    }
    if (channel != 1 && channel != 2) {
        return sample;
    }
    const std::uint32_t offset = sample ^ 0x8000U;
    if (scale == LabScale::Legacy) {
        return offset;
    }
    const std::uint32_t scaled = (offset * 257U + 128U) >> 8;
    return scaled < 65535U ? scaled : 65535U;
}

// A curve of `entries` values (0..65535) applied to the 16-bit value v:
// step = 65535 / (entries - 1), linear between entries v / step and the next
// one (both clamped to the last entry) at fraction v % step, truncated. A
// 2-entry curve runs straight from its first value to its second (step
// 65535; the curve 0, 65535 gives every v back); a 1-entry curve gives its
// value everywhere. Input curves and output curves alike are applied so.
std::uint32_t interpolateCurve(const std::int32_t* curve, std::uint32_t entries, std::uint32_t v);

// The 16-bit sample an 8-bit sample s stands for on a side that is not Lab:
// s x 257, so that 0 and 255 are the ends of the 16-bit range and every input
// curve and grid is walked from its first entry to its last.
constexpr std::uint32_t eightBitAsSixteen(std::uint32_t sample) { return sample * 257U; }

// The value on the tag's 0..65535 scale that the input curve of channel c
// takes for the 16-bit sample s, for a link whose Lab sides are `lab`: s
// itself, but for the three channels of a Lab input through a tag on the
// full scale (lut8, lutAtoB) TIFF's ICCLab encoding (L* 100 at 0xFF00, a*,
// b* 0 at 0x8000) moved onto that scale, min((s x 257 + 128) >> 8, 65535):
// s x 257 / 256 rounded half up, L* above 100 (s above 0xFF00) held at 100.
// A lut16 tag takes that encoding as it is.
constexpr std::uint32_t sixteenBitInputValue(std::uint32_t sample, int channel, LinkLab lab) {
    if (!lab.input || channel >= 3 || lab.scale == LabScale::Legacy) {
        return sample;
    }
    const std::uint32_t scaled = (sample * 257U + 128U) >> 8;
    return scaled < 65535U ? scaled : 65535U;
}

// The same for the 8-bit sample s: its widened 16-bit sample
// (widenedSample) taken so, which comes to s x 257, and s x 256 for the
// three channels of a Lab input through a lut16 tag. An 8-bit sample
// converts exactly as that 16-bit sample does.
constexpr std::uint32_t eightBitInputValue(std::uint32_t sample, int channel, LinkLab lab) {
    return sixteenBitInputValue(widenedSample(sample, channel, lab), channel, lab);
}

// The 16-bit result of output channel c for the output curve's value r (on
// the tag's scale): r itself, but for the three channels of a Lab output
// through a tag on the full scale r moved into TIFF's ICCLab encoding,
// (r x 256 + 128) / 257 (rounded to nearest; 257 is odd, so nothing ties).
constexpr std::uint32_t sixteenBitResult(std::uint32_t value, int channel, LinkLab lab) {
    return lab.output && channel < 3 && lab.scale == LabScale::Full ? (value * 256U + 128U) / 257U : value;
}

// The 8-bit result of output channel c for the output curve's value r:
// (r + 128) / 257, but for the three channels of a Lab output through a
// lut16 tag min((r + 128) >> 8, 255), so that L* 100 (0xFF00) is 255 and
// a*, b* 0 (0x8000) is 128.
constexpr std::uint32_t eightBitResult(std::uint32_t value, int channel, LinkLab lab) {
    if (lab.output && channel < 3 && lab.scale == LabScale::Legacy) {
        const std::uint32_t rounded = (value + 128U) >> 8;
        return rounded < 255U ? rounded : 255U;
    }
    return (value + 128U) / 257U;
}

// The 8-bit sample the reference output stage makes of interpolated value v
// of output channel c through an output curve of `entries` values
// (entries >= 2).
std::uint8_t referenceOutputSample(const std::int32_t* curve, std::uint32_t entries, std::uint32_t v, int channel,
                                   LinkLab lab);

}  // namespace linkcore
