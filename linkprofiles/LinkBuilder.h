// Device links built from two profiles with Little CMS: the image's own
// profile (or one named for images that carry none) to a destination
// profile. The link is sampled once from the profiles' full transform and
// then converts, like any other link, through the engine's exact integer
// arithmetic; its bytes can be kept as a file and read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "LinkRecipe.h"
#include "ProfileBytes.h"

namespace linkprofiles {

// What a profile is, as far as building a link asks.
struct ProfileFacts {
    std::uint32_t deviceClass = 0;  // 'mntr', 'prtr', 'link', ...
    std::uint32_t colourSpace = 0;  // 'RGB ', 'CMYK', 'GRAY', ...
    int channels = 0;
    // As messages name it, in quotes ("(no description)" when it has none).
    std::string name;
};

// The facts of a profile; false, with `reason`, when Little CMS cannot
// read the bytes as a profile.
bool readProfileFacts(const linkcore::ProfileBytes& profile, ProfileFacts& facts, std::string& reason);

// Why a profile cannot stand at that end of a link built from profiles
// (a device link, an abstract or named-colour profile, more channels than
// the engine converts); empty when it can.
std::string sourceRefusal(const ProfileFacts& facts);
std::string destinationRefusal(const ProfileFacts& facts);

// The link's make. The defaults are the form the accuracy against the
// profiles' own floating-point transform decided (see docs/profiles.md);
// other forms are for measuring.
struct LinkForm {
    // Grid points per input channel for links of one input, of two or
    // three, and of four or more (at most 255).
    int pointsOneInput = 255;
    int pointsUpToThree = 33;
    int pointsFromFour = 17;
    // A version 4 link (lutAtoB tag), else version 2 (lut16 tag).
    bool version4 = true;
    // Little CMS's pre-linearisation: the transform's own input curves
    // become the link's input curves, and the grid is sampled after them.
    bool preLinearised = false;
    // The profiles' transform optimised by Little CMS before the link is
    // sampled from it (its own 16-bit table or curves and matrices), rather
    // than kept whole.
    bool optimisedTransform = false;

    // Grid points per input channel, by the number of input channels.
    int gridPoints(int inputChannels) const;
};

// Builds the device link from `source` to `destination` with `recipe` and
// returns its bytes: a version 4 device link whose description names both
// profiles and the recipe, whose profile sequence records both (their
// descriptions and profile IDs; an ID the profile does not store is
// computed from its bytes, as the ICC defines it) and which carries its own
// profile ID. False, with `reason` (Little CMS's own words where it gave
// some), when it cannot be built. Safe on several threads at once.
bool buildLink(const linkcore::ProfileBytes& source, const linkcore::ProfileBytes& destination,
               const LinkRecipe& recipe, std::vector<std::uint8_t>& link, std::string& reason);
// The same in another form.
bool buildLink(const linkcore::ProfileBytes& source, const linkcore::ProfileBytes& destination,
               const LinkRecipe& recipe, const LinkForm& form, std::vector<std::uint8_t>& link,
               std::string& reason);

}  // namespace linkprofiles
