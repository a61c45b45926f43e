// How a device link is built from two profiles: the rendering intent, black
// point compensation and, for CMYK to CMYK, the black-preserving intents.
// Options, watch configurations and the link builder share these names.
#pragma once

#include <string>

namespace linkprofiles {

enum class Intent { Perceptual, Relative, Saturation, Absolute };

enum class PreserveBlack {
    None,
    KOnly,   // pure K stays pure K
    KPlane,  // the K plane is kept and the others fitted around it
};

struct LinkRecipe {
    Intent intent = Intent::Perceptual;
    bool blackPointCompensation = false;
    PreserveBlack preserveBlack = PreserveBlack::None;
};

bool operator==(const LinkRecipe& a, const LinkRecipe& b);
inline bool operator!=(const LinkRecipe& a, const LinkRecipe& b) { return !(a == b); }

// The names options take: perceptual, relative, saturation, absolute; none,
// k-only, k-plane. False for another name.
bool intentFromName(const std::string& name, Intent& intent);
bool preserveBlackFromName(const std::string& name, PreserveBlack& preserve);
const char* nameOf(Intent intent);
const char* nameOf(PreserveBlack preserve);

// Why the recipe cannot be built as it stands (black preservation has no
// absolute colorimetric form); empty when it can.
std::string recipeError(const LinkRecipe& recipe);

// The recipe in a few words, for descriptions and reports: "perceptual",
// "relative, BPC, k-only".
std::string describe(const LinkRecipe& recipe);

}  // namespace linkprofiles
