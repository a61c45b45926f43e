// The choices that say how inputs become outputs, as a person writes them:
// on the command line, or per watched folder in a configuration file. Both
// take the same names and values and are checked by the same rules.
#pragma once

#include <string>
#include <vector>

#include "ConversionJob.h"
#include "LinkConvertPolicy.h"
#include "LinkRecipe.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace linkconvert {

struct ConversionOptions {
    // The device links; with several, each image goes through the one whose
    // recorded source is its embedded profile.
    std::vector<std::string> links;
    // Or the destination profile: each image's link is built from its own
    // profile (or `source` for images that carry none) to this one.
    std::string to;
    std::string source;
    std::string intent = "perceptual";  // perceptual, relative, saturation, absolute
    bool bpc = false;
    std::string preserveBlack = "none";  // none, k-only, k-plane
    // Whether the recipe's options were given (they need a destination).
    bool hasRecipe = false;
    bool recursive = false;
    bool strip = false;
    bool strict = false;
    bool firstPage = false;
    std::string depth = "keep";         // keep, 8, 16
    std::string compress = "keep";      // keep, or an output codec's option name (linktiff/Codecs.h)
    std::string predictor = "horizontal";  // horizontal, none
    std::string bigTiff = "auto";       // auto, yes, no
    bool hasLevel = false;
    int level = 0;
    std::string embed;                  // a profile to embed; none when empty
    // No profile embedded, not even the destination profile a run with
    // `to` embeds by default.
    bool noEmbed = false;
    bool hasResolution = false;
    double resolution = 0;
};

// Adds the options to a command line; `options` receives them.
void addConversionOptions(CLI::App& app, ConversionOptions& options);
// Takes over what the command line's `hasLevel` and `hasResolution` are
// told by whether their options were given (call after parsing).
void noteGivenOptions(const CLI::App& app, ConversionOptions& options);

// Why the options cannot be used together or a value is not one they take;
// empty when they can.
std::string conversionOptionsError(const ConversionOptions& options);

// The profile to embed: the one given, else the destination profile of a
// run that builds its links, unless none is wanted; empty for none.
std::string profileToEmbedOf(const ConversionOptions& options);

// The recipe of the links built from profiles, once the options are known
// to be right.
linkprofiles::LinkRecipe recipeOf(const ConversionOptions& options);

// The output settings of the options, for a link putting out
// `linkOutputSpace` (which a profile to embed must match). False, with
// `reason`, when the profile to embed cannot be used.
bool outputSettingsOf(const ConversionOptions& options, std::uint32_t linkOutputSpace, OutputSettings& settings,
                      std::string& reason);

// What becomes of an input whose embedded profile is not the link's source.
linktiff::SourceProfileCheck sourceProfileCheckOf(const ConversionOptions& options);

}  // namespace linkconvert
