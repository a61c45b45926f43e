/*
 * Measures how far a device link's output strays from a floating-point transform of its two
 * profiles, and sums up the colour differences. measureAccuracy loads the link, opens the
 * reference and checks that their spaces and channel counts agree before anything is compared. It
 * then lays out three input sets as per-channel axes, multiplies each out into full colours and
 * hands it to Comparison, which runs the link and passes inputs and outputs to
 * compareWithReference. judgeAccuracy turns the finished figures into a verdict.
 */
#include "LinkAccuracy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <utility>

#include "ConversionPlan.h"
#include "EngineLimits.h"
#include "IccSignatures.h"
#include "LinkTransform.h"
#include "ProfileReader.h"
#include "ProfileReference.h"

namespace linkprofiles {

namespace {

// The most colours the link's grid points (and as many its cell centres)
// are compared at; a larger grid is compared at evenly chosen points.
constexpr double kMaxGridColours = 300000;

std::string spaceText(std::uint32_t space) {
    std::string text = linkcore::signatureText(space);
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// The 16-bit input whose value through the input curve is nearest `target`
// (the first such), so that the engine reaches that place of its grid.
class CurveInverse {
public:
    // Tabulates the curve at all 65536 inputs, so that inputFor searches finished values instead
    // of inverting the interpolation. A curve that never falls gets a binary search, another a
    // full scan for each target.
    CurveInverse(const std::int32_t* curve, std::uint32_t entries) : values_(65536) {
        for (std::uint32_t s = 0; s < 65536; ++s) {
            values_[s] = linkcore::interpolateCurve(curve, entries, s);
        }
        rising_ = std::is_sorted(values_.begin(), values_.end());
    }

    std::uint16_t inputFor(std::uint32_t target) const {
        if (rising_) {
            // The first value at or past the target, or the one before it
            // when that lies nearer.
            const auto at = std::lower_bound(values_.begin(), values_.end(), target);
            std::size_t s = static_cast<std::size_t>(at - values_.begin());
            // A target above the whole curve takes the last value. Otherwise values_[s - 1] <
            // target <= values_[s], so neither unsigned difference can wrap. A tie goes to the
            // lower input, as in the full scan: with values 10 and 14 and target 12 both distances
            // are 2, and s - 1 is taken.
            if (s == values_.size()) {
                s = values_.size() - 1;
            } else if (s > 0 && target - values_[s - 1] <= values_[s] - target) {
                s = s - 1;
            }
            // Several inputs may give that value: the first of them.
            while (s > 0 && values_[s - 1] == values_[s]) {
                --s;
            }
            return static_cast<std::uint16_t>(s);
        }
        std::size_t best = 0;
        std::uint32_t bestDistance = 0xFFFFFFFFU;
        for (std::size_t s = 0; s < values_.size(); ++s) {
            const std::uint32_t distance = values_[s] > target ? values_[s] - target : target - values_[s];
            if (distance < bestDistance) {
                bestDistance = distance;
                best = s;
            }
        }
        return static_cast<std::uint16_t>(best);
    }

private:
    std::vector<std::uint32_t> values_;
    bool rising_ = false;
};

// Every combination of the per-channel values, the last channel fastest.
std::vector<std::uint16_t> combinations(const std::vector<std::vector<std::uint16_t>>& axes) {
    const std::size_t m = axes.size();
    std::size_t count = 1;
    for (const auto& axis : axes) {
        count *= axis.size();
    }
    std::vector<std::uint16_t> inputs;
    inputs.reserve(count * m);
    std::vector<std::size_t> index(m, 0);
    for (std::size_t i = 0; i < count; ++i) {
        for (std::size_t c = 0; c < m; ++c) {
            inputs.push_back(axes[c][index[c]]);
        }
        // Counts like an odometer: the last index moves on for each colour, and an index that
        // reaches its axis length returns to 0 and carries to the channel before. Lengths 2 and 3
        // give 00, 01, 02, 10, 11, 12.
        for (std::size_t c = m; c > 0; --c) {
            if (++index[c - 1] < axes[c - 1].size()) {
                break;
            }
            index[c - 1] = 0;
        }
    }
    return inputs;
}

// Keeps references only, so the link and the profiles' transform must outlive it. Both channel
// counts come from the reference, and the output buffer is sized by them, so a link with other
// counts would run at the wrong stride; measureAccuracy refuses such a pair first.
class Comparison {
public:
    Comparison(const linkcore::LinkTransform& link, const ProfileReference& reference)
        : link_(link), reference_(reference), n_(static_cast<std::size_t>(reference.outputChannels())),
          m_(static_cast<std::size_t>(reference.inputChannels())) {}

    AccuracySet compare(const std::vector<std::uint16_t>& inputs) const {
        const std::size_t pixels = inputs.size() / m_;
        std::vector<std::uint16_t> outputs(pixels * n_);
        link_.convertPixels(inputs.data(), outputs.data(), pixels);
        return compareWithReference(reference_, inputs, outputs);
    }

private:
    const linkcore::LinkTransform& link_;
    const ProfileReference& reference_;
    std::size_t n_;
    std::size_t m_;
};

// The grid indices compared per channel: every one, or `taken` of them
// evenly from the first to the last.
std::vector<int> takenIndices(int points, int taken) {
    std::vector<int> indices;
    for (int k = 0; k < taken; ++k) {
        // Taking all points needs no rounding, and this keeps a count of 1 from dividing by zero.
        // Otherwise both ends stay in: 23 of 33 points give k x 32 / 22, rounded to 0, 1, 3, 4 and
        // so on up to 32.
        indices.push_back(taken == points ? k
                                          : static_cast<int>(std::lround(static_cast<double>(k) * (points - 1) /
                                                                         (taken - 1))));
    }
    return indices;
}

}  // namespace

AccuracySet compareWithReference(const ProfileReference& reference, const std::vector<std::uint16_t>& inputs,
                                 const std::vector<std::uint16_t>& outputs) {
    const std::size_t m = static_cast<std::size_t>(reference.inputChannels());
    const std::size_t n = static_cast<std::size_t>(reference.outputChannels());
    // Only colours complete in both arrays are counted; the rest of a longer one is ignored.
    const std::size_t pixels = std::min(inputs.size() / m, outputs.size() / n);
    std::vector<double> device(pixels * m);
    for (std::size_t i = 0; i < device.size(); ++i) {
        device[i] = inputs[i] / 65535.0;
    }
    std::vector<double> referenceOutputs(pixels * n);
    reference.transform(device.data(), referenceOutputs.data(), pixels);
    std::vector<linkcore::LabValue> referenceLab(pixels);
    reference.destinationToLab(referenceOutputs.data(), referenceLab.data(), pixels);
    // The buffer that held the inputs now takes the converted outputs, with n samples per colour
    // instead of m.
    device.resize(pixels * n);
    for (std::size_t i = 0; i < device.size(); ++i) {
        device[i] = outputs[i] / 65535.0;
    }
    std::vector<linkcore::LabValue> outputLab(pixels);
    reference.destinationToLab(device.data(), outputLab.data(), pixels);

    std::vector<double> differences(pixels);
    double sum = 0;
    for (std::size_t p = 0; p < pixels; ++p) {
        differences[p] = deltaE2000(outputLab[p], referenceLab[p]);
        sum += differences[p];
    }
    AccuracySet set;
    set.colours = pixels;
    // With no colours the mean would divide by zero and the percentile would have no element to
    // read, so the figures stay 0.
    if (pixels == 0) {
        return set;
    }
    set.mean = sum / static_cast<double>(pixels);
    // A copy is sorted because differences must keep its order: its index still identifies the
    // colour below.
    std::vector<double> sorted = differences;
    std::sort(sorted.begin(), sorted.end());
    // Of 30 colours, 0.95 x 30 = 28.5 rounds up to the 29th smallest. A single colour gives rank
    // 1, so rank - 1 stays in range.
    const std::size_t rank = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(pixels)));
    set.p95 = sorted[rank - 1];
    set.max = sorted.back();

    // The worst colours, the first of equal ones first.
    std::vector<std::size_t> order(pixels);
    std::iota(order.begin(), order.end(), 0);
    const std::size_t kept = std::min(LinkAccuracy::kWorstColours, pixels);
    // partial_sort does not keep equal elements in order, so the comparison falls back on the
    // index to make the choice definite.
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(),
                      [&](std::size_t a, std::size_t b) {
                          return differences[a] > differences[b] || (differences[a] == differences[b] && a < b);
                      });
    for (std::size_t k = 0; k < kept; ++k) {
        const std::size_t p = order[k];
        ComparedColour colour;
        colour.input.assign(inputs.begin() + static_cast<std::ptrdiff_t>(p * m),
                            inputs.begin() + static_cast<std::ptrdiff_t>((p + 1) * m));
        colour.link.assign(outputs.begin() + static_cast<std::ptrdiff_t>(p * n),
                           outputs.begin() + static_cast<std::ptrdiff_t>((p + 1) * n));
        colour.reference.assign(referenceOutputs.begin() + static_cast<std::ptrdiff_t>(p * n),
                                referenceOutputs.begin() + static_cast<std::ptrdiff_t>((p + 1) * n));
        colour.linkLab = outputLab[p];
        colour.referenceLab = referenceLab[p];
        colour.deltaE = differences[p];
        set.worst.push_back(std::move(colour));
    }
    return set;
}

int regularGridLevels(int channels) {
    static const int kLevels[] = {256, 62, 20, 14, 8, 6, 4, 4};
    // Counts outside 1 to 8 use the nearest entry. The whole grid stays small as channels are
    // added: 20^3 = 8000 colours for three, 14^4 = 38416 for four, and no more than 65536 up to
    // eight.
    return kLevels[std::min(std::max(channels, 1), 8) - 1];
}

std::vector<std::uint16_t> regularGridInputs(int channels) {
    // Level k of L is the 8-bit sample round(k x 255 / (L - 1)), halves
    // up, on the 16-bit scale. L - 1 shares no factor with the usual grids
    // (2^n + 1 points, and the 16, 18, 52 or 86 points whose step divides
    // 65535), so that the levels fall between a link's grid points rather
    // than on them, where the figures would be those of the grid points.
    const int levels = regularGridLevels(channels);
    std::vector<std::uint16_t> axis;
    for (int k = 0; k < levels; ++k) {
        // With 20 levels, k = 1 gives (510 + 19) / 38 = 13 and k = 19 gives 255. The factor 257 is
        // 65535 / 255, so the last level lands exactly on 65535.
        const int sample = (2 * k * 255 + (levels - 1)) / (2 * (levels - 1));
        axis.push_back(static_cast<std::uint16_t>(sample * 257));
    }
    return combinations(std::vector<std::vector<std::uint16_t>>(static_cast<std::size_t>(channels), axis));
}

bool measureAccuracy(const linkcore::ProfileBytes& link, const linkcore::ProfileBytes& source,
                     const linkcore::ProfileBytes& destination, const LinkRecipe& recipe,
                     linkcore::MessageSink& sink, LinkAccuracy& result) {
    // Cleared first, so that a failed call leaves no figures from an earlier one; the three sets
    // are filled only after every check has passed.
    result = LinkAccuracy();
    // What the loader reports is held here and goes to the sink only if loading fails.
    linkcore::HeldMessages messages;
    linkcore::LinkTransform transform(messages);
    transform.setMinimumInputChannels(linkcore::kMinInputChannels);
    if (transform.load(link, 1) != 1) {
        messages.passOn(sink);
        return false;
    }
    if (!transform.prepareSixteenBitInput()) {
        sink.reason(link.name(), "the engine's 16-bit tables cannot be allocated");
        return false;
    }
    ProfileReference reference;
    if (!reference.open(source, destination, recipe, sink)) {
        return false;
    }
    linkcore::ProfileHeader header;
    header.read(link);
    // In a device link's ICC header the word at byte 16 is the input space, and the word at byte
    // 20, the connection space in other profiles, is the output space.
    result.inputSpace = header.wordAt(16);
    result.outputSpace = header.wordAt(20);
    result.inputChannels = transform.inputChannels();
    result.outputChannels = transform.outputChannels();
    if (reference.sourceSpace() != result.inputSpace || reference.inputChannels() != result.inputChannels) {
        sink.reason(source.name(), "its colour space is " + spaceText(reference.sourceSpace()) + ", but the link " +
                                       link.name() + " takes " + spaceText(result.inputSpace) +
                                       ": it is not the link's source");
        return false;
    }
    if (reference.destinationSpace() != result.outputSpace ||
        reference.outputChannels() != result.outputChannels) {
        sink.reason(destination.name(), "its colour space is " + spaceText(reference.destinationSpace()) +
                                            ", but the link " + link.name() + " puts out " +
                                            spaceText(result.outputSpace) + ": it is not the link's destination");
        return false;
    }
    result.source = source.name();
    result.destination = destination.name();
    result.recipe = recipe;

    const Comparison comparison(transform, reference);
    const int m = result.inputChannels;
    result.regularLevels = regularGridLevels(m);
    result.regular = comparison.compare(regularGridInputs(m));

    const linkcore::PlanSource tables = transform.planSource();
    const int points = tables.gridPoints;
    result.gridPoints = points;
    // Worked in double, as the power could overflow an integer. 33 points in 3 channels are 35937
    // colours and all are taken; in 4 channels they are 1185921, so floor(300000^(1/4)) = 23
    // points per channel are taken, 279841 colours.
    const double all = std::pow(static_cast<double>(points), m);
    result.gridTaken = all <= kMaxGridColours
                           ? points
                           : std::max(2, static_cast<int>(std::floor(std::pow(kMaxGridColours, 1.0 / m))));
    const std::vector<int> indices = takenIndices(points, result.gridTaken);
    const std::uint32_t step = linkcore::gridStep(points);
    std::vector<std::vector<std::uint16_t>> nodeAxes(static_cast<std::size_t>(m));
    std::vector<std::vector<std::uint16_t>> centreAxes(static_cast<std::size_t>(m));
    for (int c = 0; c < m; ++c) {
        // Grid places lie behind the input curves: a sample set to the place itself would be moved
        // by the curve, so the input that leads there is looked up. The channels' curves follow
        // one another, inputEntries values each.
        const CurveInverse inverse(tables.inputCurves + static_cast<std::size_t>(c) * tables.inputEntries,
                                   tables.inputEntries);
        for (std::size_t k = 0; k < indices.size(); ++k) {
            const std::uint32_t node = static_cast<std::uint32_t>(indices[k]) * step;
            nodeAxes[static_cast<std::size_t>(c)].push_back(inverse.inputFor(node));
            if (k + 1 < indices.size()) {
                // The centre is half a step past the node, inside the cell that begins there, even
                // where the taken nodes lie several steps apart. The last point begins no cell, so
                // this axis is one shorter.
                centreAxes[static_cast<std::size_t>(c)].push_back(inverse.inputFor(node + step / 2));
            }
        }
    }
    result.nodes = comparison.compare(combinations(nodeAxes));
    result.centres = comparison.compare(combinations(centreAxes));
    return true;
}

linkcore::Verdict judgeAccuracy(const LinkAccuracy& accuracy) {
    struct Named {
        const char* name;
        const AccuracySet* set;
    };
    const Named sets[] = {{"the regular grid", &accuracy.regular},
                          {"the link's grid points", &accuracy.nodes},
                          {"the link's cell centres", &accuracy.centres}};
    const Named* furthest = &sets[0];
    double p95 = 0;
    for (const Named& named : sets) {
        // The two figures are found separately and may come from different sets; the text names
        // only the set with the largest maximum, the earlier one on a tie.
        p95 = std::max(p95, named.set->p95);
        if (named.set->max > furthest->set->max) {
            furthest = &named;
        }
    }
    linkcore::Verdict verdict;
    const double max = furthest->set->max;
    char text[160];
    // Both limits are inclusive and both must hold: a 95th percentile of 0.80 with a maximum of
    // 3.40 gives Check.
    if (p95 <= kAccurateP95 && max <= kAccurateMax) {
        std::snprintf(text, sizeof text, "follows the profiles: dE2000 at most %.2f, 95 %% within %.2f", max, p95);
        verdict.status = linkcore::VerdictStatus::Good;
    } else {
        std::snprintf(text, sizeof text, "strays from the profiles: dE2000 up to %.2f (on %s), 95 %% within %.2f",
                      max, furthest->name, p95);
        verdict.status = linkcore::VerdictStatus::Check;
    }
    verdict.text = text;
    return verdict;
}

}  // namespace linkprofiles
