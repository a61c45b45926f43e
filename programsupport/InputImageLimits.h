// A bound on the size an input image may claim for the file that holds it.
//
// An output's strip tables, and the output file itself, grow with the height
// the input declares, before a single row is known to be readable. A few
// kilobytes claiming millions of rows would otherwise cost gigabytes of
// memory and disk. No codec a TIFF uses packs pixels tighter than about
// 1:33000 (deflate about 1:1000, LZW about 1:2700, zstd run blocks about
// 1:32768), so an image that claims more decoded bytes than 65536 per byte of
// its file cannot be real.
#pragma once

#include <cstdint>
#include <limits>

namespace programsupport {

constexpr std::uint64_t kMaxDecodedBytesPerFileByte = 65536;

// Whether `rows` scanlines of `scanlineBytes` bytes can come from a file of
// `fileBytes` bytes. scanlineBytes and rows are below 2^32 each.
inline bool declaredImageFitsFile(std::uint64_t fileBytes, std::uint64_t scanlineBytes, std::uint64_t rows) {
    if (fileBytes > std::numeric_limits<std::uint64_t>::max() / kMaxDecodedBytesPerFileByte) {
        return true;
    }
    return scanlineBytes * rows <= fileBytes * kMaxDecodedBytesPerFileByte;
}

}  // namespace programsupport
