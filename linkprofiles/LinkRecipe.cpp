/*
 * Translates a recipe's values to and from the words options use, and puts a whole recipe into
 * text. Two constant tables pair each enumerator with its word, and the lookups in both directions
 * scan them, so a name that is read gives back the same name when written. describe composes its
 * text from those words, and recipeError tells apart the recipes that no rendering intent can
 * express.
 */
#include "LinkRecipe.h"

#include <array>
#include <utility>

namespace linkprofiles {

namespace {

// A new intent needs a row here and a larger array size; without the row no option can name it and
// nameOf gives its fallback word.
constexpr std::array<std::pair<Intent, const char*>, 4> kIntents{{{Intent::Perceptual, "perceptual"},
                                                                    {Intent::Relative, "relative"},
                                                                    {Intent::Saturation, "saturation"},
                                                                    {Intent::Absolute, "absolute"}}};
constexpr std::array<std::pair<PreserveBlack, const char*>, 3> kPreserve{
    {{PreserveBlack::None, "none"}, {PreserveBlack::KOnly, "k-only"}, {PreserveBlack::KPlane, "k-plane"}}};

}  // namespace

bool operator==(const LinkRecipe& a, const LinkRecipe& b) {
    return a.intent == b.intent && a.blackPointCompensation == b.blackPointCompensation &&
           a.preserveBlack == b.preserveBlack;
}

// The match is exact, case included, and on a miss the caller's value stays as it was.
bool intentFromName(const std::string& name, Intent& intent) {
    for (const auto& [value, text] : kIntents) {
        if (name == text) {
            intent = value;
            return true;
        }
    }
    return false;
}

bool preserveBlackFromName(const std::string& name, PreserveBlack& preserve) {
    for (const auto& [value, text] : kPreserve) {
        if (name == text) {
            preserve = value;
            return true;
        }
    }
    return false;
}

const char* nameOf(Intent intent) {
    for (const auto& [value, text] : kIntents) {
        if (value == intent) {
            return text;
        }
    }
    return "perceptual";
}

const char* nameOf(PreserveBlack preserve) {
    for (const auto& [value, text] : kPreserve) {
        if (value == preserve) {
            return text;
        }
    }
    return "none";
}

std::string recipeError(const LinkRecipe& recipe) {
    // Whether the profiles are CMYK can't be judged here, since a recipe knows no profiles.
    if (recipe.preserveBlack != PreserveBlack::None && recipe.intent == Intent::Absolute) {
        return "--preserve-black takes the perceptual, relative or saturation intent, not absolute";
    }
    return {};
}

std::string describe(const LinkRecipe& recipe) {
    std::string text = nameOf(recipe.intent);
    if (recipe.blackPointCompensation) {
        text += ", BPC";
    }
    // Saturation with KPlane and no compensation gives "saturation, k-plane".
    if (recipe.preserveBlack != PreserveBlack::None) {
        text += std::string(", ") + nameOf(recipe.preserveBlack);
    }
    return text;
}

}  // namespace linkprofiles
