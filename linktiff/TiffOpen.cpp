/*
 * Opens a libtiff handle with message options built for the target, taking the wide-character call
 * on Windows.
 */
#include "TiffOpen.h"

#include "FileRead.h"

namespace linktiff {

TIFF* openTiff(const std::string& path, const char* mode, const TiffMessageTarget& target) {
    const TiffOpenOptions options = openOptionsFor(target);
#ifdef _WIN32
    return TIFFOpenWExt(linkcore::pathFromUtf8(path).c_str(), mode, options.get());
#else
    return TIFFOpenExt(path.c_str(), mode, options.get());
#endif
}

}  // namespace linktiff
