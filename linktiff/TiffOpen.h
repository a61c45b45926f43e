// Opening a TIFF file by its UTF-8 name, as libtiff's TIFFOpen does with
// `mode` ("r", "rm", "w", ...), with the handle's messages going to `target`
// (see TiffMessages.h). On Windows TIFFOpen takes the name in the ANSI code
// page, so the file is opened through its UTF-16 name instead; the library
// reads and writes it in binary either way.
#pragma once

#include <tiffio.h>

#include <string>

#include "TiffMessages.h"

namespace linktiff {

// `target` must outlive the handle.
TIFF* openTiff(const std::string& path, const char* mode, const TiffMessageTarget& target);

}  // namespace linktiff
