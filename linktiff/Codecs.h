// What the TIFF side knows of libtiff's codecs: their names, which of them an
// output can be written with, their predictors and levels, and the most
// bytes each can make of a strip.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <optional>
#include <string>

namespace linktiff {

// ZSTD's level when none is chosen, as libtiff's codec has it.
constexpr int kZstdDefaultLevel = 9;

// The codec's name as libtiff knows it ("LZW", "AdobeDeflate", "ZSTD",
// "ISO JBIG", ...), also for a codec this build lacks; "an unknown scheme
// (N)" for a number libtiff has no codec for.
std::string compressionName(std::uint16_t compression);

// Whether an output can be written with the compression: none, LZW, Adobe
// Deflate, ZSTD or PackBits, each coded strip by strip on the converting
// threads. Says nothing of whether this build has the codec.
bool outputCompressionKnown(std::uint16_t compression);

// Whether a compression scheme takes a Predictor tag; the library refuses the
// tag with an error message for the others.
bool compressionTakesPredictor(std::uint16_t compression);

// The levels an output compression takes (Deflate 1 to 9, ZSTD 1 to 22);
// none for the compressions that take no level.
struct LevelRange {
    int lowest = 0;
    int highest = 0;
};
std::optional<LevelRange> compressionLevelRange(std::uint16_t compression);

// The libtiff pseudo-tag that holds the level of the compression's codec
// (TIFFTAG_ZIPQUALITY, TIFFTAG_ZSTD_LEVEL); 0 for the others.
std::uint32_t compressionLevelTag(std::uint16_t compression);

// The most bytes `rows` rows of `rowBytes` bytes take once coded as one strip
// with `compression`, whatever the pixels: the rows themselves plus the
// codec's worst-case growth. For a compression that is not
// outputCompressionKnown, a generous guess (twice the rows).
std::uint64_t codedStripBound(std::uint16_t compression, std::uint64_t rowBytes, std::uint32_t rows);

}  // namespace linktiff
