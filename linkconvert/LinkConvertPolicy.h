// What linkconvert makes of each output: the pixels, depth and samples that
// linkapply writes with its default LZW, with the input's resolution (or the
// one asked for) and metadata (unless stripped), Software naming this
// project, and a profile embedded when asked. Progress lines are off: a
// batch reports whole files, not rows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OutputPolicy.h"

namespace linkconvert {

// The command line's choices a policy is made from.
struct OutputSettings {
    // Pixels per inch on both axes, instead of the input's resolution.
    bool fixedResolution = false;
    double resolution = 0;
    // No metadata carried from the inputs.
    bool strip = false;
    // Only the first page of each input.
    bool firstPage = false;
    // The output's bits per sample: 0 for the input's, or 8 or 16.
    int depth = 0;
    // The compression: the input's when `keepCompression` and it is one an
    // output takes, else `compression`; with the predictor where it applies,
    // and the level (none: the codec's default).
    bool keepCompression = true;
    std::uint16_t compression = 5;  // LZW
    bool predictor = true;
    std::optional<int> level;
    linktiff::BigTiff bigTiff = linktiff::BigTiff::Auto;
    // The profile embedded in every output; none when null.
    std::shared_ptr<const std::vector<std::uint8_t>> embeddedProfile;
};

linktiff::OutputPolicy linkConvertPolicy(const OutputSettings& settings);

}  // namespace linkconvert
