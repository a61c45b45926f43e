// What linkapply makes of its output: as many samples as the link puts out
// (1, 3 or 4 to 8), 16-bit samples for a 16-bit input, 720 pixels per inch,
// LZW with the horizontal predictor unless compression is turned off, the
// samples after the fourth stored inverted, always a classic TIFF (an output
// past 4 GiB fails as it is written, as it always has).
#pragma once

#include <tiffio.h>

#include <cstdint>

#include "OutputPolicy.h"

namespace linkapply {

inline linktiff::OutputPolicy linkApplyPolicy(std::uint16_t compression = COMPRESSION_LZW) {
    linktiff::OutputPolicy policy;
    policy.tags.compression = compression;
    policy.tags.bigTiff = linktiff::BigTiff::No;
    return policy;
}

}  // namespace linkapply
