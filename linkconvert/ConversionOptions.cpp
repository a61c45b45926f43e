#include "ConversionOptions.h"

#include <CLI/CLI.hpp>
#include <tiffio.h>

#include <algorithm>
#include <initializer_list>

#include "ProfileToEmbed.h"
#include "TiffOutput.h"

namespace linkconvert {

namespace {

bool isOneOf(const std::string& value, std::initializer_list<const char*> allowed) {
    return std::any_of(allowed.begin(), allowed.end(), [&](const char* a) { return value == a; });
}

std::string notOneOf(const char* option, const std::string& value, const char* allowed) {
    return option + std::string(": ") + value + " is not one of " + allowed;
}

}  // namespace

void addConversionOptions(CLI::App& app, ConversionOptions& options) {
    app.add_option("-l,--link", options.link, "The device link (required)")->type_name("FILE");
    app.add_flag("-r,--recursive", options.recursive, "Take the TIFF files of subfolders too");
    app.add_option("--resolution", options.resolution, "Pixels per inch written, instead of the input's resolution")
        ->type_name("PPI")
        ->check(CLI::Range(0.001, 1000000.0).description(""));
    app.add_option("--embed", options.embed, "Embed this ICC profile of the link's output space in every output")
        ->type_name("FILE");
    app.add_option("--depth", options.depth, "Bits per sample written: keep (the input's), 8 or 16")
        ->type_name("keep|8|16")
        ->check(CLI::IsMember({"keep", "8", "16"}).description(""));
    app.add_option("--compress", options.compress,
                   "Compression: keep (the input's when it is one of these, else LZW), none, lzw, deflate, zstd "
                   "or packbits")
        ->type_name("CODEC")
        ->check(CLI::IsMember({"keep", "none", "lzw", "deflate", "zstd", "packbits"}).description(""));
    app.add_option("--predictor", options.predictor, "Horizontal differencing for LZW, Deflate and ZSTD, or none")
        ->type_name("horizontal|none")
        ->check(CLI::IsMember({"horizontal", "none"}).description(""));
    app.add_option("--level", options.level, "Effort of Deflate (1 to 9) or ZSTD (1 to 22)")->type_name("N");
    app.add_option("--bigtiff", options.bigTiff, "BigTIFF: auto (when an output could pass 4 GiB), yes or no")
        ->type_name("auto|yes|no")
        ->check(CLI::IsMember({"auto", "yes", "no"}).description(""));
    app.add_flag("--first-page", options.firstPage, "Convert only the first page of each input");
    app.add_flag("--strip", options.strip, "Carry none of the inputs' metadata (texts, XMP, IPTC, EXIF, Photoshop)");
    app.add_flag("--strict", options.strict,
                 "Fail an input whose embedded profile is not the link's source profile, instead of warning");
}

void noteGivenOptions(const CLI::App& app, ConversionOptions& options) {
    options.hasLevel = app.count("--level") != 0;
    options.hasResolution = app.count("--resolution") != 0;
}

std::string conversionOptionsError(const ConversionOptions& options) {
    if (!isOneOf(options.depth, {"keep", "8", "16"})) {
        return notOneOf("depth", options.depth, "keep, 8, 16");
    }
    if (!isOneOf(options.compress, {"keep", "none", "lzw", "deflate", "zstd", "packbits"})) {
        return notOneOf("compress", options.compress, "keep, none, lzw, deflate, zstd, packbits");
    }
    if (!isOneOf(options.predictor, {"horizontal", "none"})) {
        return notOneOf("predictor", options.predictor, "horizontal, none");
    }
    if (!isOneOf(options.bigTiff, {"auto", "yes", "no"})) {
        return notOneOf("bigtiff", options.bigTiff, "auto, yes, no");
    }
    if (options.hasResolution && !(options.resolution >= 0.001 && options.resolution <= 1000000.0)) {
        return "resolution: " + std::to_string(options.resolution) + " is not in [0.001 - 1e+06]";
    }
    if (options.hasLevel) {
        if (options.compress != "deflate" && options.compress != "zstd") {
            return "--level needs --compress deflate or --compress zstd";
        }
        linktiff::OutputTagChoices levelled;
        levelled.compression = options.compress == "deflate" ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_ZSTD;
        levelled.compressionLevel = options.level;
        const std::string reason = linktiff::unwritableChoicesReason(levelled);
        if (!reason.empty()) {
            return reason;
        }
    }
    return {};
}

bool outputSettingsOf(const ConversionOptions& options, std::uint32_t linkOutputSpace, OutputSettings& settings,
                      std::string& reason) {
    settings = OutputSettings{};
    settings.fixedResolution = options.hasResolution;
    settings.resolution = options.resolution;
    settings.strip = options.strip;
    settings.firstPage = options.firstPage;
    settings.depth = options.depth == "8" ? 8 : options.depth == "16" ? 16 : 0;
    settings.keepCompression = options.compress == "keep";
    settings.compression = options.compress == "none"       ? COMPRESSION_NONE
                           : options.compress == "deflate"  ? COMPRESSION_ADOBE_DEFLATE
                           : options.compress == "zstd"     ? COMPRESSION_ZSTD
                           : options.compress == "packbits" ? COMPRESSION_PACKBITS
                                                            : COMPRESSION_LZW;
    settings.predictor = options.predictor == "horizontal";
    if (options.hasLevel) {
        settings.level = options.level;
    }
    settings.bigTiff = options.bigTiff == "yes"  ? linktiff::BigTiff::Yes
                       : options.bigTiff == "no" ? linktiff::BigTiff::No
                                                 : linktiff::BigTiff::Auto;
    if (!options.embed.empty()) {
        std::string why;
        settings.embeddedProfile = profileToEmbed(options.embed, linkOutputSpace, why);
        if (!settings.embeddedProfile) {
            reason = options.embed + ": " + why;
            return false;
        }
    }
    return true;
}

linktiff::SourceProfileCheck sourceProfileCheckOf(const ConversionOptions& options) {
    return options.strict ? linktiff::SourceProfileCheck::Refuse : linktiff::SourceProfileCheck::Warn;
}

}  // namespace linkconvert
