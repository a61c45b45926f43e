// Test-side TIFF files: writing inputs of any layout through libtiff and
// reading outputs back, tags and pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ProfileBuilder.h"

namespace linktest {

struct TiffLayout {
    std::uint32_t width = 16;
    std::uint32_t height = 8;
    std::uint16_t samplesPerPixel = 3;
    std::uint16_t bitsPerSample = 8;
    std::uint16_t planarConfig = 1;     // 1 contiguous, 2 separate
    int photometric = -1;               // -1: chosen from samplesPerPixel
    std::uint16_t compression = 1;      // 1 none, 5 LZW
    bool tiled = false;
    bool writeSamplesPerPixel = true;   // false: leave the tag out (TIFF default 1)
    std::uint32_t rowsPerStrip = 0;     // 0: the library's default
    std::uint32_t tileWidth = 16;       // for writeLaidOutTiff, multiples of 16
    std::uint32_t tileLength = 16;
    std::uint16_t sampleFormat = 0;     // 0: no SampleFormat tag
    std::uint16_t orientation = 0;      // 0: no Orientation tag (writeLaidOutTiff)
    std::uint16_t pages = 1;            // copies of the image, one directory each (writeLaidOutTiff)
    // writeLaidOutTiff: the ExtraSamples tag's kinds, when given (otherwise
    // RGB declares its samples after the third as alpha, nothing else
    // declares any); and a separated image of inks rather than CMYK: InkSet
    // multi-ink, NumberOfInks (the samples before the extra ones) and, when
    // not empty, InkNames (each name ending in a NUL).
    std::vector<std::uint16_t> extraSamples;
    bool inks = false;
    std::string inkNames;
};

// Writes an image of layout.height rows; `pixels` holds the rows one after the
// other as the library expects them for the layout (for 8-bit contiguous:
// width * samplesPerPixel bytes a row). Throws on failure.
void writeTiff(const std::string& path, const TiffLayout& layout, const Bytes& pixels);

// Stores interleaved pixels of 8 or 16 bits (layout.bitsPerSample; 16-bit
// samples in the machine's byte order, width * samplesPerPixel samples a row)
// in any layout: strips or tiles (layout.tiled, tileWidth x tileLength),
// contiguous or separate planes. With JPEG compression (7) and photometric
// YCbCr the pixels are RGB, stored as 2x2-subsampled YCbCr. RGB with more
// than 3 samples declares the rest as alpha. Throws on failure.
void writeLaidOutTiff(const std::string& path, const TiffLayout& layout, const Bytes& interleaved);

// An 8-bit contiguous image with the given pixels.
void writeTiff8(const std::string& path, std::uint32_t width, std::uint32_t height, std::uint16_t channels,
                const Bytes& pixels, std::uint16_t compression = 1);

// Photo-like content: smooth gradients, texture, flat areas and runs of equal
// pixels, deterministic for a seed.
// Sets the ICC profile the TIFF at `path` embeds (its first directory).
void embedProfile(const std::string& path, const Bytes& profile);

Bytes photoLikePixels(std::uint32_t width, std::uint32_t height, std::uint16_t channels, std::uint32_t seed = 7);

struct TiffInfo {
    bool opened = false;
    std::uint32_t width = 0, height = 0;
    std::uint16_t samplesPerPixel = 0, bitsPerSample = 0, photometric = 0, compression = 0;
    std::uint16_t planarConfig = 0, predictor = 0, orientation = 0, resolutionUnit = 0;
    bool hasPredictor = false, hasOrientation = false, hasSubfileType = false, hasExtraSamples = false;
    std::uint32_t rowsPerStrip = 0, subfileType = 0;
    float xResolution = 0, yResolution = 0;
    std::vector<std::uint16_t> extraSamples;
    std::uint16_t inkSet = 0, numberOfInks = 0;  // 0 when the tags are missing
    std::string inkNames;                        // every name with its NUL; empty without the tag
    Bytes iccProfile;                            // empty without one
    Bytes pixels;  // every row, 8-bit contiguous
};

// Reads tags and pixels (8-bit, or 16-bit in the machine's byte order) of a
// contiguous image, with warnings silenced.
TiffInfo readTiff(const std::string& path);

// Where the strips of an image lie in its file: offset and byte count of each.
struct StripExtent {
    std::uint64_t offset = 0;
    std::uint64_t byteCount = 0;
};
std::vector<StripExtent> stripExtents(const std::string& path);

// Sets the value of a one-value SHORT or LONG entry of the first directory of
// a classic TIFF held in `file` (either byte order). A value above 0xFFFF
// turns a SHORT entry into a LONG one. False when there is no such entry.
bool patchTiffEntry(Bytes& file, std::uint16_t tag, std::uint32_t value);

// An entry of the first directory of a classic TIFF held in `file` (either
// byte order), as the file stores it: its type, its count, its value's bytes
// and where the entry lies. `found` is false when there is no such entry.
struct TiffEntry {
    bool found = false;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    Bytes value;
    std::size_t at = 0;
};
TiffEntry tiffEntry(const Bytes& file, std::uint16_t tag);

// Stores that entry with another type and count (its value's bytes as they are).
bool retypeTiffEntry(Bytes& file, std::uint16_t tag, std::uint16_t type, std::uint32_t count);

// An uncompressed 8-bit TIFF of one strip whose directory precedes the pixel
// bytes, so that cutting the file short loses rows but keeps the header. The
// header declares width, height and channels as given (StripByteCounts their
// product, low 32 bits) whatever `pixels` holds. With `privateTag` the
// directory also holds a private tag, which makes the library warn.
Bytes leadingDirectoryTiff(std::uint32_t width, std::uint32_t height, std::uint16_t channels, const Bytes& pixels,
                           bool privateTag = false);

}  // namespace linktest
