// What cmyklink makes of its output, whatever the input: four 8-bit samples
// per pixel (16-bit inputs are rounded to 8 bits), LZW without a predictor, in
// strips of the library's default size, 72 pixels per inch, the orientation
// always recorded, always a classic TIFF. Odd but readable inputs convert
// without the library's warnings.
#pragma once

#include <tiffio.h>

#include "OutputPolicy.h"

namespace cmyklink {

inline linktiff::OutputPolicy cmykLinkPolicy() {
    linktiff::OutputPolicy policy;
    policy.requiredChannels = 4;
    policy.requiredChannelsNote = "cmyklink writes CMYK (4)";
    policy.sixteenBitOutputForSixteenBitInput = false;
    policy.tags.compression = COMPRESSION_LZW;
    policy.tags.predictor = false;
    policy.tags.bigTiff = linktiff::BigTiff::No;
    policy.tags.resolution = 72.0;
    policy.tags.orientationAlways = true;
    policy.tags.subfileType = false;
    policy.tags.checkpointDirectory = false;
    policy.libraryMessages = linktiff::LibraryMessages::WarningsDropped;
    return policy;
}

}  // namespace cmyklink
