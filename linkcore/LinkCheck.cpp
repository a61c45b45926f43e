/*
 * Measures a device link by converting chosen inputs through it and by walking its loaded tables.
 * checkLink() loads the profile into a LinkTransform, records the header facts and channel names,
 * then calls the measuring helpers, which add their findings to one shared LinkCheck. Order
 * matters among them: ramp coverage reads the ramps already converted, and the K check of a grey
 * link reads the grey curves. Colours go through Converter, which sends the same samples down the
 * 8-bit path and, when it is prepared, the 16-bit path. Grid steps and curve turns are computed
 * straight from the PlanSource tables instead.
 */
#include "LinkCheck.h"

#include <algorithm>
#include <utility>

#include "ByteOrder.h"
#include "ColorantTable.h"
#include "ConversionPlan.h"
#include "EngineLimits.h"
#include "IccSignatures.h"
#include "LinkTransform.h"

namespace linkcore {

namespace {

// Has to divide 100, or the ramp loop would step past the full-amount end; 5 gives 21 steps.
constexpr int kRampStepPercent = 5;
constexpr std::uint8_t kFull = 255;
// Neutral a* and b* in 8-bit Lab: 128 x 257 = 32896, the zero point of the Full scale in
// labOfSixteen().
constexpr std::uint8_t kLabNeutral = 128;

// The type of the last A2B0 tag (the one the reader uses); 0 when unreadable.
std::uint32_t tableTypeOf(const ProfileBytes& profile) {
    ProfileTagTable table;
    if (table.read(profile) != 1) {
        return 0;
    }
    std::uint32_t type = 0;
    for (std::size_t i = 0; i < table.recordCount(); ++i) {
        // There is no break, so a later A2B0 record replaces an earlier one. A record whose first
        // four bytes lie outside the profile is passed over and leaves the type found so far.
        if (table.signatureAt(i) == kSignatureA2B0 && profile.holds(table.offsetAt(i), 4)) {
            type = readBigEndian32(profile.data() + table.offsetAt(i));
        }
    }
    return type;
}

// Channel names a colour space gives its channels, when it has `channels` of them.
std::vector<std::string> spaceChannelNames(std::uint32_t space, int channels) {
    std::vector<std::string> names;
    switch (space) {
    case kSpaceCmyk:
        names = {"C", "M", "Y", "K"};
        break;
    case kSpaceCmy:
        names = {"C", "M", "Y"};
        break;
    case kSpaceRgb:
        names = {"R", "G", "B"};
        break;
    case kSpaceGray:
        names = {"grey"};
        break;
    case kSpaceLab:
        names = {"L*", "a*", "b*"};
        break;
    default:
        break;
    }
    // The space comes from the header and the count from the tables, so they can disagree. A CMYK
    // space with three channels gives an empty list, which the caller takes as the sign to use
    // other names.
    return static_cast<int>(names.size()) == channels ? names : std::vector<std::string>();
}

std::vector<std::string> numberedNames(int channels) {
    std::vector<std::string> names;
    for (int c = 0; c < channels; ++c) {
        names.push_back(std::to_string(c + 1));
    }
    return names;
}

// Both conditions are needed because callers go on to index channels by position, K being channel
// 3.
bool isCmyk(std::uint32_t space, int channels) { return space == kSpaceCmyk && channels == 4; }
bool isGrey(std::uint32_t space, int channels) { return space == kSpaceGray && channels == 1; }
bool hasCmy(std::uint32_t space, int channels) {
    return (space == kSpaceCmyk && channels == 4) || (space == kSpaceCmy && channels == 3);
}

// Converts inputs through both paths of the loaded transform.
class Converter {
public:
    // Keeps a reference to the transform, which must outlive the converter. sixteenBit must be
    // what prepareSixteenBitInput() returned, since it decides whether the 16-bit path is used at
    // all.
    Converter(const LinkTransform& transform, bool sixteenBit)
        : transform_(transform), sixteenBit_(sixteenBit), m_(static_cast<std::size_t>(transform.inputChannels())),
          n_(static_cast<std::size_t>(transform.outputChannels())) {}

    CheckedColour convert(std::string name, std::vector<std::uint8_t> input, int percent = 0) const {
        CheckedColour colour;
        colour.name = std::move(name);
        colour.percent = percent;
        colour.input = std::move(input);
        // Reads colour.input, not the parameter, whose samples were moved away just above.
        convertMany(colour.input, colour.output8, colour.output16);
        return colour;
    }

    // Any number of pixels, their samples one after the other.
    void convertMany(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output8,
                     std::vector<std::uint16_t>& output16) const {
        // Rounds down to whole pixels: 10 samples of a four-channel link make 2 pixels. A link
        // without inputs gives none.
        const std::size_t pixels = m_ == 0 ? 0 : input.size() / m_;
        output8.assign(pixels * n_, 0);
        transform_.convertPixels(input.data(), output8.data(), pixels);
        // Left empty without the 16-bit path; CheckedColour::sixteen() tests for that to fall back
        // on the 8-bit sample.
        output16.clear();
        if (sixteenBit_) {
            std::vector<std::uint16_t> wide(input.size());
            const LinkLab lab = transform_.lab();
            for (std::size_t i = 0; i < input.size(); ++i) {
                // i % m_ is the sample's channel within its pixel, needed because Lab channels may
                // widen differently: with three channels, sample 7 is channel 1.
                wide[i] = static_cast<std::uint16_t>(widenedSample(input[i], static_cast<int>(i % m_), lab));
            }
            output16.assign(pixels * n_, 0);
            transform_.convertPixels(wide.data(), output16.data(), pixels);
        }
    }

    // The 16-bit result of output `index`: the 16-bit path's, or the 8-bit
    // sample on the 16-bit scale without it.
    std::uint16_t wideValue(const std::vector<std::uint8_t>& output8, const std::vector<std::uint16_t>& output16,
                            std::size_t index) const {
        // The index counts samples, not pixels: pixel x output channels + channel.
        return sixteenBit_ ? output16[index] : static_cast<std::uint16_t>(eightBitAsSixteen(output8[index]));
    }

private:
    const LinkTransform& transform_;
    bool sixteenBit_;
    std::size_t m_;
    std::size_t n_;
};

void addKeyColours(const Converter& converter, LinkCheck& result) {
    const std::size_t m = static_cast<std::size_t>(result.inputChannels);
    const ChannelRole role = channelRoleOf(result.inputSpace);
    // These starting values suit ink amounts, 0 for bare paper and 255 for full ink. Spaces of
    // role Other keep them too; Light and Lab replace them below.
    std::vector<std::uint8_t> white(m, 0);
    std::vector<std::uint8_t> dark(m, kFull);
    if (role == ChannelRole::Light) {
        white.assign(m, kFull);
        dark.assign(m, 0);
    } else if (role == ChannelRole::Lab) {
        white.assign(m, 0);
        dark.assign(m, 0);
        white[0] = kFull;
        // Bounded by both m and 3, so a Lab space with fewer channels is not written past its end
        // and channels beyond b* stay 0.
        for (std::size_t c = 1; c < std::min<std::size_t>(m, 3); ++c) {
            white[c] = kLabNeutral;
            dark[c] = kLabNeutral;
        }
    }
    result.keyColours.push_back(converter.convert("paper white", white));
    result.keyColours.push_back(converter.convert("darkest", dark));
    if (isCmyk(result.inputSpace, result.inputChannels)) {
        result.keyColours.push_back(converter.convert("K", {0, 0, 0, kFull}));
    }
    if (hasCmy(result.inputSpace, result.inputChannels)) {
        const char* const names[] = {"C", "M", "Y", "C+M", "C+Y", "M+Y"};
        // Channel indices of the one or two inks at full; -1 means no second ink. {1, 2} sets M
        // and Y, and the K of a CMYK link stays 0.
        const int inks[][2] = {{0, -1}, {1, -1}, {2, -1}, {0, 1}, {0, 2}, {1, 2}};
        for (std::size_t i = 0; i < 6; ++i) {
            std::vector<std::uint8_t> input(m, 0);
            for (int ink : inks[i]) {
                if (ink >= 0) {
                    input[static_cast<std::size_t>(ink)] = kFull;
                }
            }
            result.keyColours.push_back(converter.convert(names[i], input));
        }
    }
}

// How a ramp's amount spreads over the channels. Light and Lab count down from the top of the
// scale, while the other three use the amount directly as ink.
enum class RampKind { Light, Lab, KOnly, ThreeInks, EqualInks };

// The input of a ramp's step whose amount is the 8-bit sample a.
std::vector<std::uint8_t> rampInput(RampKind kind, std::size_t channels, std::uint8_t a) {
    std::vector<std::uint8_t> input(channels, 0);
    // Light channels run against the amount: 25 percent is a = 64, so an RGB ramp gets 191 in each
    // channel. Amount 0 is thus white for light and ink spaces alike.
    const std::uint8_t darkness = static_cast<std::uint8_t>(kFull - a);
    for (std::size_t c = 0; c < channels; ++c) {
        switch (kind) {
        case RampKind::Light:
            input[c] = darkness;
            break;
        case RampKind::Lab:
            // Only L* moves; a* and b* stay neutral, so the ramp follows the grey axis.
            input[c] = c == 0 ? darkness : c < 3 ? kLabNeutral : 0;
            break;
        case RampKind::KOnly:
            input[c] = c == 3 ? a : 0;
            break;
        case RampKind::ThreeInks:
            input[c] = c < 3 ? a : 0;
            break;
        case RampKind::EqualInks:
            input[c] = a;
            break;
        }
    }
    return input;
}

void addRamps(const Converter& converter, LinkCheck& result) {
    const std::size_t m = static_cast<std::size_t>(result.inputChannels);
    const ChannelRole role = channelRoleOf(result.inputSpace);
    std::vector<std::pair<std::string, RampKind>> kinds;
    if (role == ChannelRole::Light) {
        kinds.emplace_back(result.inputSpace == kSpaceRgb                          ? "R = G = B"
                           : isGrey(result.inputSpace, result.inputChannels) ? "grey"
                                                                             : "all channels",
                           RampKind::Light);
    } else if (role == ChannelRole::Lab) {
        kinds.emplace_back("L* (a* = b* = 0)", RampKind::Lab);
    } else if (isCmyk(result.inputSpace, result.inputChannels)) {
        // CMYK is tested before hasCmy(), which also accepts it; the other way round the K ramp
        // would be lost.
        kinds.emplace_back("K only", RampKind::KOnly);
        kinds.emplace_back("C = M = Y", RampKind::ThreeInks);
    } else if (hasCmy(result.inputSpace, result.inputChannels)) {
        kinds.emplace_back("C = M = Y", RampKind::ThreeInks);
    } else {
        // Reached by the n-colour and unknown spaces, and also by CMYK or CMY whose channel count
        // does not fit the space.
        kinds.emplace_back("all channels", RampKind::EqualInks);
    }
    for (const auto& kind : kinds) {
        CheckedRamp ramp;
        ramp.name = kind.first;
        for (int percent = 0; percent <= 100; percent += kRampStepPercent) {
            ramp.steps.push_back(converter.convert(std::to_string(percent) + " %",
                                                   rampInput(kind.second, m, rampSample(percent)), percent));
        }
        result.ramps.push_back(std::move(ramp));
    }
}

// The ramp of a one-input link's check: its one ramp's kind.
RampKind rampKindOf(const LinkCheck& result) {
    // Must agree with addRamps() for a link of one channel, so that the curves and the ramp show
    // the same inputs. The K-only and three-ink kinds need more channels and cannot occur here.
    switch (channelRoleOf(result.inputSpace)) {
    case ChannelRole::Light:
        return RampKind::Light;
    case ChannelRole::Lab:
        return RampKind::Lab;
    default:
        return RampKind::EqualInks;
    }
}

// Every 8-bit amount through a link of one input.
void drawGreyCurves(const Converter& converter, LinkCheck& result) {
    GreyCurves& curves = result.greyCurves;
    curves.applies = result.inputChannels == 1;
    // With more inputs the outputs stay empty, so readers must test applies first, as checkKOnly()
    // does.
    if (!curves.applies) {
        return;
    }
    const RampKind kind = rampKindOf(result);
    std::vector<std::uint8_t> inputs;
    for (unsigned a = 0; a < 256; ++a) {
        // Index a is the amount, not the sample: for grey, a = 0 enters as 255 and a = 255 as 0.
        const std::vector<std::uint8_t> input = rampInput(kind, 1, static_cast<std::uint8_t>(a));
        inputs.push_back(input[0]);
    }
    std::vector<std::uint8_t> output8;
    std::vector<std::uint16_t> output16;
    converter.convertMany(inputs, output8, output16);
    const std::size_t n = static_cast<std::size_t>(result.outputChannels);
    curves.outputs.assign(n, std::vector<std::uint16_t>(256, 0));
    for (std::size_t a = 0; a < 256; ++a) {
        for (std::size_t c = 0; c < n; ++c) {
            // Turns pixel order into one curve per channel: with four outputs, amount 10 of
            // channel 3 is sample 43.
            curves.outputs[c][a] = converter.wideValue(output8, output16, a * n + c);
        }
    }
}

// Every 8-bit K with C = M = Y = 0; for a grey to CMYK link every grey,
// read from its grey curves.
void checkKOnly(const Converter& converter, LinkCheck& result) {
    KPreservationCheck& k = result.kPreservation;
    const bool cmykOutput = isCmyk(result.outputSpace, result.outputChannels);
    // Needs drawGreyCurves() to have run, because the grey case converts nothing itself.
    k.fromGrey = isGrey(result.inputSpace, result.inputChannels) && cmykOutput && result.greyCurves.applies;
    k.applies = (isCmyk(result.inputSpace, result.inputChannels) && cmykOutput) || k.fromGrey;
    if (!k.applies) {
        return;
    }
    if (k.fromGrey) {
        for (std::size_t a = 0; a < 256; ++a) {
            for (std::size_t c = 0; c < 3; ++c) {
                const std::uint16_t value = result.greyCurves.outputs[c][a];
                // Strictly greater, so the first of equal maxima is kept. If C, M and Y are 0
                // throughout, largest stays 0 and channel stays -1.
                if (value > k.largest) {
                    k.largest = value;
                    k.channel = static_cast<int>(c);
                    // Stores the amount, which is the grey's darkness: a = 55 stands for grey
                    // sample 200.
                    k.inputK = static_cast<std::uint8_t>(a);
                }
            }
        }
        return;
    }
    // 256 CMYK pixels, all zero; the loop below fills in only each fourth sample, K.
    std::vector<std::uint8_t> inputs(256 * 4, 0);
    for (std::size_t s = 0; s < 256; ++s) {
        inputs[s * 4 + 3] = static_cast<std::uint8_t>(s);
    }
    std::vector<std::uint8_t> output8;
    std::vector<std::uint16_t> output16;
    converter.convertMany(inputs, output8, output16);
    for (std::size_t s = 0; s < 256; ++s) {
        for (std::size_t c = 0; c < 3; ++c) {
            // The stride of 4 holds because applies required four output channels. K itself,
            // channel 3, is left out of the maximum.
            const std::uint16_t value = converter.wideValue(output8, output16, s * 4 + c);
            if (value > k.largest) {
                k.largest = value;
                k.channel = static_cast<int>(c);
                k.inputK = static_cast<std::uint8_t>(s);
            }
        }
    }
}

void rampCoverage(const Converter& converter, LinkCheck& result) {
    CoverageCheck& coverage = result.coverage;
    const std::size_t n = static_cast<std::size_t>(result.outputChannels);
    for (std::size_t r = 0; r < result.ramps.size(); ++r) {
        const std::vector<CheckedColour>& steps = result.ramps[r].steps;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            // Needs 32 bits: four full channels sum to 262140, or 400 percent.
            std::uint32_t sum = 0;
            for (std::size_t c = 0; c < n; ++c) {
                sum += converter.wideValue(steps[i].output8, steps[i].output16, c);
            }
            // The test for a negative ramp accepts the first step even when its sum is 0, so ramp
            // and step become valid indices. After that, ties keep the earlier step.
            if (coverage.ramp < 0 || sum > coverage.rampSum) {
                coverage.rampSum = sum;
                coverage.ramp = static_cast<int>(r);
                coverage.step = static_cast<int>(i);
            }
        }
    }
}

// One pass over the CLUT: the coverage of every grid point, and the step
// to each upper neighbour, each value through its output curve.
void walkGrid(const PlanSource& tables, LinkCheck& result) {
    const std::size_t m = static_cast<std::size_t>(tables.inputChannels);
    const std::size_t n = static_cast<std::size_t>(tables.outputChannels);
    const int points = tables.gridPoints;
    if (n == 0 || points < 2) {
        // A single point per axis has no neighbours; gridSteps then stays empty and the grid's
        // coverage figures keep their defaults.
        return;
    }
    // Distance in table values between neighbours along each input, the last input being closest.
    // With 3 inputs, 4 outputs and 17 points the strides are 1156, 68 and 4.
    std::vector<std::size_t> stride(m, n);
    for (std::size_t a = m - 1; a > 0; --a) {
        stride[a - 1] = stride[a] * static_cast<std::size_t>(points);
    }
    const std::size_t nodes = tables.clutSize / n;
    auto through = [&](std::size_t index, std::size_t channel) {
        const std::int32_t stored = tables.clut[index];
        // Table values are signed 32-bit, so they are clamped to 0..65535 before the curve lookup.
        // Output curves lie one after another, outputEntries values each.
        const std::uint32_t value = stored < 0 ? 0U : stored > 65535 ? 65535U : static_cast<std::uint32_t>(stored);
        return static_cast<std::uint16_t>(
            interpolateCurve(tables.outputCurves + channel * tables.outputEntries, tables.outputEntries, value));
    };

    CoverageCheck& coverage = result.coverage;
    // Each output channel gets an entry up front, so a channel that is flat over the grid still
    // reports step 0 and axis -1.
    result.gridSteps.assign(n, GridStep());
    for (std::size_t c = 0; c < n; ++c) {
        result.gridSteps[c].channel = static_cast<int>(c);
        result.gridSteps[c].node.assign(m, 0);
    }
    std::vector<int> node(m, 0);
    std::vector<std::uint16_t> values(n);
    bool first = true;
    for (std::size_t i = 0; i < nodes; ++i) {
        const std::size_t base = i * n;
        std::uint32_t sum = 0;
        for (std::size_t c = 0; c < n; ++c) {
            values[c] = through(base + c, c);
            sum += values[c];
        }
        // The first node is taken even if its sum is 0, so gridNode and gridOutput are filled
        // whenever coverage applies. A later node must be strictly larger, which keeps the first
        // maximum in table order.
        if (coverage.applies && (first || sum > coverage.gridSum)) {
            coverage.gridSum = sum;
            coverage.gridNode = node;
            coverage.gridOutput = values;
        }
        first = false;
        for (std::size_t a = 0; a < m; ++a) {
            // The last point on an axis has no upper neighbour; adding the stride there would land
            // in another row or past the table. Looking only upward also visits each pair once,
            // from its lower point.
            if (node[a] + 1 >= points) {
                continue;
            }
            for (std::size_t c = 0; c < n; ++c) {
                const std::uint16_t neighbour = through(base + stride[a] + c, c);
                const std::uint16_t step =
                    static_cast<std::uint16_t>(neighbour > values[c] ? neighbour - values[c] : values[c] - neighbour);
                GridStep& largest = result.gridSteps[c];
                if (step > largest.step) {
                    largest.step = step;
                    largest.node = node;
                    largest.axis = static_cast<int>(a);
                }
            }
        }
        // Counts node up like an odometer, in step with i: with 3 points per axis, {0, 2} wraps to
        // {1, 0}. If the two fell out of step, the end-of-axis test above and the recorded nodes
        // would be wrong.
        for (std::size_t a = m; a > 0; --a) {  // the last dimension fastest
            if (++node[a - 1] < points) {
                break;
            }
            node[a - 1] = 0;
        }
    }
}

CheckedCurve curveOf(bool output, int channel, const std::int32_t* entries, std::uint32_t count) {
    CheckedCurve curve;
    curve.output = output;
    curve.channel = channel;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int32_t value = entries[i];
        curve.values.push_back(static_cast<std::uint16_t>(value < 0 ? 0 : value > 65535 ? 65535 : value));
    }
    int direction = 0;
    std::size_t extreme = 0;  // the first entry of the latest run's last value
    for (std::size_t i = 1; i < curve.values.size(); ++i) {
        // Level stretches neither set nor change the direction, and extreme stays at the first
        // entry of the plateau.
        if (curve.values[i] == curve.values[i - 1]) {
            continue;
        }
        const int now = curve.values[i] > curve.values[i - 1] ? 1 : -1;
        // A turn is a change between rising and falling. For 0, 5, 9, 9, 4, 6 the fall at entry 4
        // is the first turn, recorded at entry 2 where 9 was reached; the rise at entry 5 makes
        // turns 2 and leaves turnEntry alone.
        if (direction != 0 && now != direction) {
            if (curve.turns == 0) {
                curve.turnEntry = extreme;
            }
            ++curve.turns;
        }
        direction = now;
        extreme = i;
    }
    return curve;
}

}  // namespace

ChannelRole channelRoleOf(std::uint32_t space) {
    switch (space) {
    case kSpaceRgb:
    case kSpaceGray:
        return ChannelRole::Light;
    case kSpaceCmyk:
    case kSpaceCmy:
        return ChannelRole::Ink;
    case kSpaceLab:
        return ChannelRole::Lab;
    default:
        // The n-colour spaces, 2 to 15 colours, hold ink amounts; a signature that matches none of
        // them is Other.
        for (unsigned colours = 2; colours <= 15; ++colours) {
            if (space == colourCountSpace(colours)) {
                return ChannelRole::Ink;
            }
        }
        return ChannelRole::Other;
    }
}

LabValue labOfSixteen(LabScale scale, std::uint16_t L, std::uint16_t a, std::uint16_t b) {
    LabValue lab;
    if (scale == LabScale::Legacy) {
        // Nothing is clamped: 65535 lies above 0xFF00 and reads as L* 100.39. An a* of 36864 is
        // 4096 above neutral, which gives 16.
        lab.L = L * 100.0 / 65280.0;
        lab.a = (a - 32768.0) / 256.0;
        lab.b = (b - 32768.0) / 256.0;
    } else {
        lab.L = L * 100.0 / 65535.0;
        lab.a = (a - 32896.0) / 257.0;
        lab.b = (b - 32896.0) / 257.0;
    }
    return lab;
}

std::uint8_t rampSample(int percent) {
    const int clamped = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    // Adding 50 before the integer division rounds halves up: 50 percent is 12800 / 100 = 128, and
    // 5 percent is 1325 / 100 = 13. The clamp keeps other arguments from wrapping in the cast.
    return static_cast<std::uint8_t>((clamped * 255 + 50) / 100);
}

bool checkLink(const ProfileBytes& profile, MessageSink& sink, LinkCheck& result) {
    // Clears what an earlier call left, because the helpers build on the defaults, such as ramp -1
    // and largest 0, and append to the lists.
    result = LinkCheck();
    result.name = profile.name();
    // Collects what the transform reports, so that it can be handed to the sink only when loading
    // fails. Declared before the transform, it also outlives it.
    HeldMessages messages;
    LinkTransform transform(messages);
    transform.setMinimumInputChannels(kMinInputChannels);
    if (transform.load(profile, 1) != 1) {
        messages.passOn(sink);
        return false;
    }
    result.header.read(profile);
    result.inputSpace = result.header.wordAt(16);
    result.outputSpace = result.header.wordAt(20);
    result.tableType = tableTypeOf(profile);
    result.record = readProfileRecord(profile);

    const PlanSource tables = transform.planSource();
    result.inputChannels = tables.inputChannels;
    result.outputChannels = tables.outputChannels;
    result.gridPoints = tables.gridPoints;
    result.inputEntries = tables.inputEntries;
    result.outputEntries = tables.outputEntries;
    result.inputNames = spaceChannelNames(result.inputSpace, result.inputChannels);
    if (result.inputNames.empty()) {
        result.inputNames = numberedNames(result.inputChannels);
    }
    result.outputNames = spaceChannelNames(result.outputSpace, result.outputChannels);
    if (result.outputNames.empty()) {
        // Colorant names are used only if there is exactly one per output channel; otherwise the
        // channels are numbered from 1.
        std::vector<std::string> colorants = outputColorantNames(profile);
        result.outputNames = static_cast<int>(colorants.size()) == result.outputChannels
                                 ? std::move(colorants)
                                 : numberedNames(result.outputChannels);
    }

    // A failure here does not end the check: the measurements go on with 8-bit results scaled by
    // 257.
    result.sixteenBit = transform.prepareSixteenBitInput();
    // Without the 16-bit path, L* 100 arrives as 255 x 257 = 65535 and neutral as 128 x 257 =
    // 32896, which is the Full scale.
    result.labScale = result.sixteenBit ? LabScale::Legacy : LabScale::Full;
    const Converter converter(transform, result.sixteenBit);
    addKeyColours(converter, result);
    addRamps(converter, result);
    drawGreyCurves(converter, result);
    checkKOnly(converter, result);

    const ChannelRole outputRole = channelRoleOf(result.outputSpace);
    // Set before both rampCoverage() and walkGrid(), since the latter reads it to decide whether
    // to record grid sums. Spaces of role Other count as well if they have four or more channels.
    result.coverage.applies =
        result.outputChannels >= 4 && outputRole != ChannelRole::Light && outputRole != ChannelRole::Lab;
    if (result.coverage.applies) {
        rampCoverage(converter, result);
    }
    walkGrid(tables, result);

    for (int c = 0; c < tables.inputChannels; ++c) {
        // Curves are stored channel after channel: with 256 entries each, channel 2 starts at
        // entry 512.
        result.inputCurves.push_back(curveOf(false, c, tables.inputCurves + static_cast<std::size_t>(c) * tables.inputEntries,
                                             tables.inputEntries));
    }
    for (int c = 0; c < tables.outputChannels; ++c) {
        result.outputCurves.push_back(curveOf(
            true, c, tables.outputCurves + static_cast<std::size_t>(c) * tables.outputEntries, tables.outputEntries));
    }
    return true;
}

}  // namespace linkcore
