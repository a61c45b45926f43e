// The choices that say how inputs become outputs, as a person writes them:
// on the command line, or per watched folder in a configuration file. Both
// take the same names and values and are checked by the same rules.
#pragma once

#include <string>

#include "ConversionJob.h"
#include "LinkConvertPolicy.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace linkconvert {

struct ConversionOptions {
    std::string link;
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

// The output settings of the options, for a link putting out
// `linkOutputSpace` (which a profile to embed must match). False, with
// `reason`, when the profile to embed cannot be used.
bool outputSettingsOf(const ConversionOptions& options, std::uint32_t linkOutputSpace, OutputSettings& settings,
                      std::string& reason);

// What becomes of an input whose embedded profile is not the link's source.
linktiff::SourceProfileCheck sourceProfileCheckOf(const ConversionOptions& options);

}  // namespace linkconvert
