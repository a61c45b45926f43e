// What linkconvert makes of each output: for now exactly what linkapply
// writes with its default LZW (the same samples, depth, compression and
// tags), so that a batch gives the bytes a loop of linkapply runs would.
// Progress lines are off: a batch reports whole files, not rows.
#pragma once

#include <tiffio.h>

#include "OutputPolicy.h"

namespace linkconvert {

inline linktiff::OutputPolicy linkConvertPolicy() {
    linktiff::OutputPolicy policy;
    policy.tags.compression = COMPRESSION_LZW;
    policy.progress = false;
    return policy;
}

}  // namespace linkconvert
