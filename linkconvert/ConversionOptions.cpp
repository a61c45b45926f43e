/*
 * Binds the conversion options to the command line, checks them and turns them into the settings
 * that the conversion works with. For a command line the order is addConversionOptions, the parse,
 * noteGivenOptions and then conversionOptionsError; options filled in by other means join at the
 * check. Once that returns an empty text, recipeOf, outputSettingsOf and sourceProfileCheckOf
 * translate the words into values without reporting a wrong word themselves. The names and level
 * ranges of compressions come from the table of output codecs, which feeds the help and the checks
 * alike.
 */
#include "ConversionOptions.h"

#include <CLI/CLI.hpp>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "Codecs.h"
#include "ProfileToEmbed.h"
#include "TiffOutput.h"

namespace linkconvert {

namespace {

// Compares contents, not pointers, since one side is a std::string. Case matters: "Keep" is not
// "keep".
bool isOneOf(const std::string& value, std::initializer_list<const char*> allowed) {
    return std::any_of(allowed.begin(), allowed.end(), [&](const char* a) { return value == a; });
}

// For depth 12 this gives "depth: 12 is not one of keep, 8, 16".
std::string notOneOf(const char* option, const std::string& value, const char* allowed) {
    return option + std::string(": ") + value + " is not one of " + allowed;
}

// What --compress takes besides the output codecs' names, and the codec it
// means for an input whose compression no output takes.
const char* const kKeepCompression = "keep";
// Must be one of the output codecs, because the help text below looks up its title without
// checking that it was found.
constexpr std::uint16_t kKeepFallback = COMPRESSION_LZW;

// The output codecs' option names (or titles), of those `which` picks (all
// without it), in the table's order.
std::vector<std::string> codecWords(bool titles, bool (*which)(const linktiff::OutputCodec&) = nullptr) {
    std::vector<std::string> words;
    for (const linktiff::OutputCodec& codec : linktiff::outputCodecs()) {
        if (which == nullptr || which(codec)) {
            words.emplace_back(titles ? codec.title : codec.option);
        }
    }
    return words;
}

bool takesPredictor(const linktiff::OutputCodec& codec) { return codec.predictor; }
bool takesLevel(const linktiff::OutputCodec& codec) { return codec.levels.any(); }

// The values of --compress.
std::vector<std::string> compressChoices() {
    std::vector<std::string> choices = codecWords(false);
    // Put in front so that it leads the allowed values when they are listed in an error. It is not
    // in the codec table and has to be added by hand.
    choices.insert(choices.begin(), kKeepCompression);
    return choices;
}

}  // namespace

// CLI11 keeps references to the fields of `options` and fills them during the parse, so the object
// must still be there then. A field whose option is not given keeps its default from the struct.
// The checks attached here act only on a command line; conversionOptionsError repeats them for
// options from elsewhere, and a value added in one place is needed in the other as well.
void addConversionOptions(CLI::App& app, ConversionOptions& options) {
    // Without allow_extra_args(false), an option bound to a vector would take the arguments that
    // follow it too, and "-l a.icc image.tif" would make the image a second link. Several links
    // are given by repeating the option.
    app.add_option("-l,--link", options.links,
                   "The device link; given more than once, each image goes through the link whose recorded source "
                   "is its embedded profile (an image without one through the first that fits)")
        ->type_name("FILE")
        ->allow_extra_args(false);
    app.add_option("--to", options.to,
                   "Instead of -l: the destination profile; each image's link is built from its embedded profile")
        ->type_name("PROFILE");
    app.add_option("--source", options.source, "With --to: the profile of images that carry none")
        ->type_name("PROFILE");
    // The empty description keeps the list of the check out of the help, where the type name
    // already shows the choices. The same holds for the other checks below.
    app.add_option("--intent", options.intent, "With --to: the rendering intent (default perceptual)")
        ->type_name("perceptual|relative|saturation|absolute")
        ->check(CLI::IsMember({"perceptual", "relative", "saturation", "absolute"}).description(""));
    app.add_flag("--bpc", options.bpc, "With --to: black point compensation");
    // "none" is accepted although the type name leaves it out. It is the default and means the
    // same as not giving the option.
    app.add_option("--preserve-black", options.preserveBlack,
                   "With --to, CMYK to CMYK: keep pure black (k-only) or the whole black plane (k-plane)")
        ->type_name("k-only|k-plane")
        ->check(CLI::IsMember({"none", "k-only", "k-plane"}).description(""));
    app.add_flag("--no-embed", options.noEmbed, "Embed no profile (with --to the destination profile is embedded)");
    app.add_flag("-r,--recursive", options.recursive, "Take the TIFF files of subfolders too");
    // The same limits stand in conversionOptionsError, and the two have to change together.
    app.add_option("--resolution", options.resolution, "Pixels per inch written, instead of the input's resolution")
        ->type_name("PPI")
        ->check(CLI::Range(0.001, 1000000.0).description(""));
    app.add_option("--embed", options.embed,
                   "Embed this ICC profile of the link's output space in every output (checked against the link's "
                   "destination; with --to, the destination profile is embedded unless --no-embed)")
        ->type_name("FILE");
    app.add_option("--depth", options.depth, "Bits per sample written: keep (the input's), 8 or 16")
        ->type_name("keep|8|16")
        ->check(CLI::IsMember({"keep", "8", "16"}).description(""));
    // The title of the fallback and the list of codecs are taken from the table, so the help
    // follows when a codec is added or the fallback changes.
    app.add_option("--compress", options.compress,
                   std::string("Compression: keep (the input's when it is one of these, else ") +
                       linktiff::outputCodec(kKeepFallback)->title + "), " +
                       linktiff::listedInText(codecWords(false), "or"))
        ->type_name("CODEC")
        ->check(CLI::IsMember(compressChoices()).description(""));
    app.add_option("--predictor", options.predictor,
                   "Horizontal differencing for " + linktiff::listedInText(codecWords(true, takesPredictor), "and") +
                       ", or none")
        ->type_name("horizontal|none")
        ->check(CLI::IsMember({"horizontal", "none"}).description(""));
    // Each codec with levels is shown with its own range: one titled X with levels 1 to 9 reads "X
    // (1 to 9)".
    std::vector<std::string> levels;
    for (const linktiff::OutputCodec& codec : linktiff::outputCodecs()) {
        if (takesLevel(codec)) {
            levels.push_back(std::string(codec.title) + " (" + std::to_string(codec.levels.lowest) + " to " +
                             std::to_string(codec.levels.highest) + ")");
        }
    }
    // No range check is attached, because the range depends on the codec, which may come later on
    // the command line. conversionOptionsError checks it when both are known.
    app.add_option("--level", options.level, "Effort of " + linktiff::listedInText(levels, "or"))->type_name("N");
    app.add_option("--bigtiff", options.bigTiff, "BigTIFF: auto (when an output could pass 4 GiB), yes or no")
        ->type_name("auto|yes|no")
        ->check(CLI::IsMember({"auto", "yes", "no"}).description(""));
    app.add_flag("--first-page", options.firstPage, "Convert only the first page of each input");
    app.add_flag("--strip", options.strip, "Carry none of the inputs' metadata (texts, XMP, IPTC, EXIF, Photoshop)");
    app.add_flag("--strict", options.strict,
                 "Fail an input whose embedded profile is not the link's source profile, instead of warning; "
                 "refuse a --embed profile that is not the link's destination, or a link that records too little "
                 "to check");
}

// Asks the parser rather than the values, because a value equal to its default does not show
// whether it was given: "--intent perceptual" changes nothing in `intent` but still makes
// hasRecipe true. Before the parse the counts are all 0.
void noteGivenOptions(const CLI::App& app, ConversionOptions& options) {
    options.hasLevel = app.count("--level") != 0;
    options.hasResolution = app.count("--resolution") != 0;
    // The sum is formed before the comparison, so one of the three options is enough.
    options.hasRecipe = app.count("--intent") + app.count("--bpc") + app.count("--preserve-black") != 0;
}

// noEmbed is looked at first and so wins over both profiles. In a run on given links `to` is
// empty, which yields none unless a profile was named.
std::string profileToEmbedOf(const ConversionOptions& options) {
    if (options.noEmbed) {
        return {};
    }
    return !options.embed.empty() ? options.embed : options.to;
}

// The results of the two name lookups are dropped, so a word they do not know goes unnoticed here.
// Call it after conversionOptionsError has accepted the options.
linkprofiles::LinkRecipe recipeOf(const ConversionOptions& options) {
    linkprofiles::LinkRecipe recipe;
    linkprofiles::intentFromName(options.intent, recipe.intent);
    recipe.blackPointCompensation = options.bpc;
    linkprofiles::preserveBlackFromName(options.preserveBlack, recipe.preserveBlack);
    return recipe;
}

// Returns at the first problem found, so a person sees one at a time. Conflicts between options
// come first, then single values, and last the level, which needs a compression already known to
// be valid.
std::string conversionOptionsError(const ConversionOptions& options) {
    if (!options.links.empty() && !options.to.empty()) {
        return "-l and --to exclude each other: give device links, or a destination profile to build them to";
    }
    if (options.to.empty() && !options.source.empty()) {
        return "--source needs --to";
    }
    // Rests on hasRecipe, not on the values, so even a default that is spelled out is refused
    // without a destination.
    if (options.to.empty() && options.hasRecipe) {
        return "--intent, --bpc and --preserve-black need --to";
    }
    if (options.noEmbed && !options.embed.empty()) {
        return "--embed and --no-embed exclude each other";
    }
    // Filled only for the checks below and then dropped; recipeOf makes the one that is used.
    linkprofiles::LinkRecipe recipe;
    if (!linkprofiles::intentFromName(options.intent, recipe.intent)) {
        return notOneOf("intent", options.intent, "perceptual, relative, saturation, absolute");
    }
    if (!linkprofiles::preserveBlackFromName(options.preserveBlack, recipe.preserveBlack)) {
        return notOneOf("preserve-black", options.preserveBlack, "none, k-only, k-plane");
    }
    const std::string recipeError = linkprofiles::recipeError(recipe);
    if (!recipeError.empty()) {
        return recipeError;
    }
    if (!isOneOf(options.depth, {"keep", "8", "16"})) {
        return notOneOf("depth", options.depth, "keep, 8, 16");
    }
    const std::vector<std::string> compressions = compressChoices();
    // The choices are computed from the table, so the allowed list is joined here rather than
    // written out as for the other options.
    if (std::find(compressions.begin(), compressions.end(), options.compress) == compressions.end()) {
        std::string allowed;
        for (const std::string& choice : compressions) {
            allowed += (allowed.empty() ? "" : ", ") + choice;
        }
        return notOneOf("compress", options.compress, allowed.c_str());
    }
    if (!isOneOf(options.predictor, {"horizontal", "none"})) {
        return notOneOf("predictor", options.predictor, "horizontal, none");
    }
    if (!isOneOf(options.bigTiff, {"auto", "yes", "no"})) {
        return notOneOf("bigtiff", options.bigTiff, "auto, yes, no");
    }
    // Checked only when given, since the default of 0 lies outside the range. Written as "not
    // inside" so that a NaN, for which both comparisons are false, is refused too.
    if (options.hasResolution && !(options.resolution >= 0.001 && options.resolution <= 1000000.0)) {
        return "resolution: " + std::to_string(options.resolution) + " is not in [0.001 - 1e+06]";
    }
    if (options.hasLevel) {
        const linktiff::OutputCodec* codec = linktiff::outputCodecNamed(options.compress);
        // A word that names no codec and a codec without levels are answered alike, with the
        // compressions that do take a level, each written as it would be typed.
        if (codec == nullptr || !codec->levels.any()) {
            std::vector<std::string> choices = codecWords(false, takesLevel);
            for (std::string& choice : choices) {
                choice = "--compress " + choice;
            }
            return "--level needs " + linktiff::listedInText(choices, "or");
        }
        // A trial set of choices holding just the codec and the level: the rule that judges what
        // can be written also decides whether the level fits, and its reason is passed on.
        linktiff::OutputTagChoices levelled;
        levelled.compression = codec->compression;
        levelled.compressionLevel = options.level;
        const std::string reason = linktiff::unwritableChoicesReason(levelled);
        if (!reason.empty()) {
            return reason;
        }
    }
    return {};
}

// Expects options that conversionOptionsError has accepted, since unknown words are not reported
// but fall to a default branch. Loading the profile to embed is the one step that can fail, and
// `settings` is by then already filled, so the caller must go by the result.
bool outputSettingsOf(const ConversionOptions& options, std::uint32_t linkOutputSpace, OutputSettings& settings,
                      std::string& reason) {
    // Clears what an earlier use left behind; the level and the embedded profile are set below
    // only under a condition.
    settings = OutputSettings{};
    settings.fixedResolution = options.hasResolution;
    settings.resolution = options.resolution;
    settings.strip = options.strip;
    settings.firstPage = options.firstPage;
    // 0 stands for keeping the depth of the input.
    settings.depth = options.depth == "8" ? 8 : options.depth == "16" ? 16 : 0;
    settings.keepCompression = options.compress == kKeepCompression;
    const linktiff::OutputCodec* codec = linktiff::outputCodecNamed(options.compress);
    // For "keep" both fields count: keepCompression is set, and this holds the codec for inputs
    // whose own compression cannot be written.
    settings.compression = codec != nullptr ? codec->compression : kKeepFallback;
    settings.predictor = options.predictor == "horizontal";
    // When no level is given, the default of OutputSettings stays, rather than the 0 that
    // `options` holds.
    if (options.hasLevel) {
        settings.level = options.level;
    }
    settings.bigTiff = options.bigTiff == "yes"  ? linktiff::BigTiff::Yes
                       : options.bigTiff == "no" ? linktiff::BigTiff::No
                                                 : linktiff::BigTiff::Auto;
    const std::string embed = profileToEmbedOf(options);
    if (!embed.empty()) {
        std::string why;
        // linkOutputSpace goes along because the profile has to describe the colours the link puts
        // out. An empty result means it was refused, and `why` is put after the path in the
        // reason.
        settings.embeddedProfile = profileToEmbed(embed, linkOutputSpace, why);
        if (!settings.embeddedProfile) {
            reason = embed + ": " + why;
            return false;
        }
    }
    return true;
}

// The same `strict` flag is described in the help as covering the embedded profile and the link's
// record as well; this function covers the inputs' source profiles alone.
linktiff::SourceProfileCheck sourceProfileCheckOf(const ConversionOptions& options) {
    return options.strict ? linktiff::SourceProfileCheck::Refuse : linktiff::SourceProfileCheck::Warn;
}

}  // namespace linkconvert
