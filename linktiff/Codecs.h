// What the TIFF side knows of libtiff's codecs: their names, and the table of
// those an output can be written with.
//
// The table is the one place that knows an output codec: the options that
// name it, the messages that list it, the output's directory and the strip
// encoder (its predictor, its level) and the worst-case size of its strips
// (the coded-strip buffers, the BigTIFF decision) all read it. A new output
// codec is one row here, coded by libtiff's own codec.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace linktiff {

// ZSTD's level when none is chosen, as libtiff's codec has it.
constexpr int kZstdDefaultLevel = 9;

// The levels a codec takes; lowest 0 for a codec that takes none.
struct LevelRange {
    int lowest = 0;
    int highest = 0;
    bool any() const { return lowest != 0; }
};

// One compression an output can be written with: strips of it are coded on
// the converting threads.
struct OutputCodec {
    // The name the options take ("lzw") and the one texts give ("LZW").
    const char* option;
    const char* title;
    // libtiff's identifier (COMPRESSION_*).
    std::uint16_t compression;
    // Whether the output takes the horizontal predictor (the Predictor tag),
    // which libtiff refuses for the codecs that have none.
    bool predictor;
    LevelRange levels;
    // The libtiff pseudo-tag that holds the level (TIFFTAG_ZIPQUALITY, ...);
    // 0 for a codec without levels.
    std::uint32_t levelTag;
    // The most bytes `rows` rows of `rowBytes` bytes take once coded as one
    // strip, whatever the pixels: the rows themselves plus the codec's
    // worst-case growth.
    std::uint64_t (*stripBound)(std::uint64_t rowBytes, std::uint32_t rows);
};

// Every output codec, in the order options and messages list them.
const std::vector<OutputCodec>& outputCodecs();

// The output codec of a libtiff compression, or of an option's name; nullptr
// for one an output cannot be written with. Says nothing of whether this
// build has the codec.
const OutputCodec* outputCodec(std::uint16_t compression);
const OutputCodec* outputCodecNamed(const std::string& option);

// Words joined as a sentence lists them: "a, b and c" for `lastJoin` "and".
std::string listedInText(const std::vector<std::string>& words, const char* lastJoin);

// The codec's name as libtiff knows it ("LZW", "AdobeDeflate", "ZSTD",
// "ISO JBIG", ...), also for a codec this build lacks; "an unknown scheme
// (N)" for a number libtiff has no codec for.
std::string compressionName(std::uint16_t compression);

// The most bytes `rows` rows of `rowBytes` bytes take once coded as one strip
// with `compression` (the table's bound); for a compression that is no output
// codec, a generous guess (twice the rows).
std::uint64_t codedStripBound(std::uint16_t compression, std::uint64_t rowBytes, std::uint32_t rows);

}  // namespace linktiff
