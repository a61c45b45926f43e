// How closely a device link, as the engine applies it, follows the two
// profiles it was made from: the link's 16-bit outputs against the
// profiles' own transform in floating point (ProfileReference), both made
// CIELab through the destination profile and compared by CIEDE2000. Three
// sets of inputs: a regular grid of the source space, the link's grid
// points (where it holds what it was sampled to) and the centres of its
// cells (where interpolation strays furthest from the transform).
// docs/profiles.md gives the arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "LinkCheck.h"
#include "LinkRecipe.h"
#include "LinkVerdict.h"
#include "MessageSink.h"
#include "ProfileBytes.h"

namespace linkprofiles {

// One colour compared.
struct ComparedColour {
    std::vector<std::uint16_t> input;  // the 16-bit input samples
    std::vector<std::uint16_t> link;   // the engine's 16-bit outputs
    std::vector<double> reference;     // the profiles' transform, 0..1 of each channel's scale
    linkcore::LabValue linkLab;
    linkcore::LabValue referenceLab;
    double deltaE = 0;  // CIEDE2000
};

// The colours of one set, summed up.
struct AccuracySet {
    std::size_t colours = 0;
    double mean = 0;
    double p95 = 0;  // the 95th percentile, nearest rank
    double max = 0;
    std::vector<ComparedColour> worst;  // the largest differences, largest first
};

struct LinkAccuracy {
    // How many of the worst colours each set keeps.
    static constexpr std::size_t kWorstColours = 5;

    std::string source;       // the profiles' names as messages give them
    std::string destination;
    LinkRecipe recipe;
    std::uint32_t inputSpace = 0;
    std::uint32_t outputSpace = 0;
    int inputChannels = 0;
    int outputChannels = 0;
    int regularLevels = 0;  // levels per channel of the regular grid
    int gridPoints = 0;     // the link's
    int gridTaken = 0;      // grid points per channel compared: all of them, or evenly chosen on a large grid
    AccuracySet regular;
    AccuracySet nodes;
    AccuracySet centres;
};

// Levels per channel of the regular grid for `channels` inputs: every
// 8-bit value of one channel, fewer the more channels (256, 62, 20, 14, 8,
// 6, 4, 4), each level an 8-bit sample, so that 8- and 16-bit images can
// hold the same colours.
int regularGridLevels(int channels);

// The regular grid's 16-bit inputs, every channel at every level, the last
// channel fastest.
std::vector<std::uint16_t> regularGridInputs(int channels);

class ProfileReference;

// Outputs of any conversion of `inputs` (16-bit samples, inputChannels() and
// outputChannels() of the reference per colour) against the reference's
// own outputs of the same inputs.
AccuracySet compareWithReference(const ProfileReference& reference, const std::vector<std::uint16_t>& inputs,
                                 const std::vector<std::uint16_t>& outputs);

// Compares the link with the profiles' transform of `recipe`. True with
// `result` filled; false after giving the sink the reason, naming the file
// at fault: a link the engine cannot load, a profile that cannot be read or
// stand at its end, a profile whose colour space is not the link's there.
bool measureAccuracy(const linkcore::ProfileBytes& link, const linkcore::ProfileBytes& source,
                     const linkcore::ProfileBytes& destination, const LinkRecipe& recipe,
                     linkcore::MessageSink& sink, LinkAccuracy& result);

// What the figures say: good when the link follows the profiles within
// kAccurateP95 at the 95th percentile and kAccurateMax at most, over every
// set; else check, naming the set and colour furthest off.
constexpr double kAccurateP95 = 1.0;
constexpr double kAccurateMax = 3.0;
linkcore::Verdict judgeAccuracy(const LinkAccuracy& accuracy);

}  // namespace linkprofiles
