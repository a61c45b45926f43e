#include "Codecs.h"

namespace linktiff {

std::string compressionName(std::uint16_t compression) {
    // libtiff lists its built-in codecs, configured or not, by name.
    const TIFFCodec* codec = TIFFFindCODEC(compression);
    if (codec != nullptr && codec->name != nullptr) {
        return codec->name;
    }
    return "an unknown scheme (" + std::to_string(compression) + ")";
}

bool outputCompressionKnown(std::uint16_t compression) {
    switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_ZSTD:
    case COMPRESSION_PACKBITS:
        return true;
    default:
        return false;
    }
}

bool compressionTakesPredictor(std::uint16_t compression) {
    switch (compression) {
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_LZMA:
    case COMPRESSION_ZSTD:
        return true;
    default:
        return false;
    }
}

std::optional<LevelRange> compressionLevelRange(std::uint16_t compression) {
    switch (compression) {
    case COMPRESSION_ADOBE_DEFLATE:
        // zlib's levels; libdeflate, where libtiff has it, goes further, but
        // a level must mean the same with either.
        return LevelRange{1, 9};
    case COMPRESSION_ZSTD:
        return LevelRange{1, 22};
    default:
        return std::nullopt;
    }
}

std::uint32_t compressionLevelTag(std::uint16_t compression) {
    switch (compression) {
    case COMPRESSION_ADOBE_DEFLATE:
        return TIFFTAG_ZIPQUALITY;
    case COMPRESSION_ZSTD:
        return TIFFTAG_ZSTD_LEVEL;
    default:
        return 0;
    }
}

std::uint64_t codedStripBound(std::uint16_t compression, std::uint64_t rowBytes, std::uint32_t rows) {
    const std::uint64_t bytes = rowBytes * rows;
    switch (compression) {
    case COMPRESSION_NONE:
        return bytes;
    case COMPRESSION_LZW:
        // A code of at most 12 bits for each byte, a clear code each time
        // the table fills (every few thousand codes), the end code.
        return bytes + bytes / 2 + bytes / 1024 + 64;
    case COMPRESSION_ADOBE_DEFLATE:
        // Incompressible data goes into stored blocks of 5 header bytes
        // each: zlib's blocks hold at least 16 KiB, libdeflate's 5000 bytes
        // (when libtiff codes a whole strip with it); the zlib wrapper.
        return bytes + bytes / 512 + 64;
    case COMPRESSION_ZSTD:
        // ZSTD_compressBound: 1/256 of the bytes, and a frame header.
        return bytes + bytes / 128 + 128;
    case COMPRESSION_PACKBITS:
        // Each row is coded apart; a run of up to 128 literal bytes takes
        // one header byte.
        return (rowBytes + rowBytes / 64 + 2) * rows;
    default:
        return 2 * bytes + 1024;
    }
}

}  // namespace linktiff
