// What a device link does, measured: the outputs of chosen inputs (paper
// white, the darkest input, primaries and overprints, neutral ramps), its
// total ink coverage, whether K-only inputs stay K-only, how smooth its grid
// and curves are, and what it records of its source and destination.
//
// Inputs are converted with the engine's own conversions (the 8-bit path,
// and the 16-bit path with each 8-bit sample s entering as s x 257); grid
// figures are read from the loaded tables. Nothing here prints: the result
// is a plain value for a writer. docs/link-check.md gives the arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "IccSignatures.h"
#include "MessageSink.h"
#include "ProfileBytes.h"
#include "ProfileReader.h"
#include "ProfileRecord.h"
#include "SampleFormat.h"

namespace linkcore {

// How a colour space's channels read: light at the top of the scale (RGB,
// grey), ink amounts (CMYK, CMY, the n-colour spaces), CIELab, or anything
// else.
enum class ChannelRole { Light, Ink, Lab, Other };
ChannelRole channelRoleOf(std::uint32_t space);

// A 16-bit value in percent of the scale, 65535 being 100.
inline double percentOf16(std::uint32_t value) { return static_cast<double>(value) * 100.0 / 65535.0; }

// The 8-bit sample of ramp step p percent: round(p x 255 / 100), halves up,
// for p in 0..100.
std::uint8_t rampSample(int percent);

// CIELab values: L* 0..100, a* and b* signed, 0 for neutral.
struct LabValue {
    double L = 0;
    double a = 0;
    double b = 0;
};

// A Lab output's 16-bit results read in the encoding of the link's tables:
// lut16 tags (LabScale::Legacy) hold L* 100 at 0xFF00 and a*, b* 0 at 0x8000,
// 256 a unit; lut8 and lutAtoB tags (LabScale::Full) L* 100 at 0xFFFF and a*,
// b* 0 at 0x8080, 257 a unit.
LabValue labOfSixteen(LabScale scale, std::uint16_t L, std::uint16_t a, std::uint16_t b);

// One input and what the link makes of it.
struct CheckedColour {
    std::string name;
    int percent = 0;                      // ramp steps: 0..100
    std::vector<std::uint8_t> input;      // 8-bit input samples
    std::vector<std::uint8_t> output8;    // the 8-bit path's samples
    std::vector<std::uint16_t> output16;  // the 16-bit path's, inputs s x 257

    // Output `channel` on the 16-bit scale: the 16-bit path's value, or the
    // 8-bit sample x 257 where the 16-bit path was not prepared.
    std::uint16_t sixteen(std::size_t channel) const {
        return output16.empty() ? static_cast<std::uint16_t>(output8[channel] * 257U) : output16[channel];
    }
};

struct CheckedRamp {
    std::string name;
    std::vector<CheckedColour> steps;  // 0, 5, ..., 100 percent
};

// Total area coverage: the sum of every output channel in percent, for
// links with 4 or more output channels.
struct CoverageCheck {
    bool applies = false;
    // The largest sum of the 16-bit values of a CLUT grid point through the
    // output curves, the first such point in CLUT order (first input
    // dimension slowest), and its output values.
    std::uint32_t gridSum = 0;
    std::vector<int> gridNode;  // CLUT index per input channel
    std::vector<std::uint16_t> gridOutput;
    // The largest sum of a ramp step's 16-bit outputs, and the step.
    std::uint32_t rampSum = 0;
    int ramp = -1;
    int step = -1;

    double gridPercent() const { return percentOf16(gridSum); }
    double rampPercent() const { return percentOf16(rampSum); }
    double maximumPercent() const { return percentOf16(gridSum > rampSum ? gridSum : rampSum); }
};

// Whether inputs of K alone (C = M = Y = 0, every 8-bit K) come out as K
// alone, for CMYK to CMYK links; and for grey to CMYK links, whether every
// grey comes out as K alone.
struct KPreservationCheck {
    // The largest C, M or Y any K-only input may get and still count as K
    // only: 1 percent.
    static constexpr double kTolerancePercent = 1.0;

    bool applies = false;
    bool fromGrey = false;      // the inputs are greys (a grey to CMYK link), not K
    std::uint16_t largest = 0;  // the largest C, M or Y (16-bit path)
    int channel = -1;           // 0, 1 or 2: C, M or Y
    // The 8-bit K of the input that gets it; for greys its darkness, 255
    // less the grey's sample.
    std::uint8_t inputK = 0;

    double largestPercent() const { return percentOf16(largest); }
    bool keepsKOnly() const { return largestPercent() <= kTolerancePercent; }
};

// The largest difference of one output channel between neighbouring grid
// points (along one input axis), output curves applied.
struct GridStep {
    int channel = 0;
    std::uint16_t step = 0;
    std::vector<int> node;  // the lower of the two points, CLUT index per input channel
    int axis = -1;          // the input channel along which they neighbour; -1 when every step is 0

    double percent() const { return percentOf16(step); }
};

// A curve as the conversion applies it: its entries, linear between them.
struct CheckedCurve {
    bool output = false;
    int channel = 0;
    std::vector<std::uint16_t> values;
    // Where it stops rising and starts falling or the other way round: the
    // entry of the first turn, and how many turns it has (0: monotonic).
    std::size_t turnEntry = 0;
    int turns = 0;
};

// A link of one input drawn whole: every output channel at every 8-bit
// input (the 16-bit path), the input taken as a ramp's amount a = 0..255 from
// no colour (white for grey) to full.
struct GreyCurves {
    bool applies = false;
    // outputs[c][a]: output channel c at amount a, on the 16-bit scale.
    std::vector<std::vector<std::uint16_t>> outputs;
};

struct LinkCheck {
    std::string name;  // the profile's name in messages
    ProfileHeader header;
    std::uint32_t inputSpace = 0;   // header bytes 16..19
    std::uint32_t outputSpace = 0;  // header bytes 20..23
    std::uint32_t tableType = 0;    // the A2B0 tag's type: 'mft1', 'mft2' or 'mAB '
    // How the 16-bit results hold Lab outputs. The programs write every Lab
    // output in the image's encoding whatever the tag's: at 16 bits L* 100 at
    // 0xFF00 (Legacy), at 8 bits 255, which on the 16-bit scale is Full.
    LabScale labScale = LabScale::Full;
    int inputChannels = 0;
    int outputChannels = 0;
    int gridPoints = 0;
    std::uint32_t inputEntries = 0;
    std::uint32_t outputEntries = 0;
    std::vector<std::string> inputNames;   // "C", "M", "Y", "K", "R", ..., else "1", "2", ...
    std::vector<std::string> outputNames;  // the same, or the link's colorant names
    bool sixteenBit = false;  // false when the 16-bit path could not be prepared (output16 then empty)

    std::vector<CheckedColour> keyColours;
    std::vector<CheckedRamp> ramps;
    CoverageCheck coverage;
    KPreservationCheck kPreservation;
    GreyCurves greyCurves;
    std::vector<GridStep> gridSteps;  // one per output channel
    std::vector<CheckedCurve> inputCurves;
    std::vector<CheckedCurve> outputCurves;
    ProfileRecord record;

    // Whether the outputs are CIELab (a Lab output space and three channels),
    // to be read with labOfSixteen().
    bool labOutputs() const { return outputSpace == kSpaceLab && outputChannels == 3; }
    // Whether the outputs are ink amounts: an ink space's, or four or more
    // channels whose coverage is measured.
    bool inkOutputs() const { return channelRoleOf(outputSpace) == ChannelRole::Ink || coverage.applies; }
};

// Loads the link and measures it. True with `result` filled; false after
// giving the sink the reader's or the transform's identifier as text and
// the reason, as a converting program would. Only failures reach the sink.
bool checkLink(const ProfileBytes& profile, MessageSink& sink, LinkCheck& result);

}  // namespace linkcore
