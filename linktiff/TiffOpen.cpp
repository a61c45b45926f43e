#include "TiffOpen.h"

#include "FileRead.h"

namespace linktiff {

TIFF* openTiff(const std::string& path, const char* mode) {
#ifdef _WIN32
    return TIFFOpenW(linkcore::pathFromUtf8(path).c_str(), mode);
#else
    return TIFFOpen(path.c_str(), mode);
#endif
}

}  // namespace linktiff
