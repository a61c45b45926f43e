#include "Codecs.h"

namespace linktiff {

namespace {

std::uint64_t uncodedBound(std::uint64_t rowBytes, std::uint32_t rows) { return rowBytes * rows; }

std::uint64_t lzwBound(std::uint64_t rowBytes, std::uint32_t rows) {
    // A code of at most 12 bits for each byte, a clear code each time the
    // table fills (every few thousand codes), the end code.
    const std::uint64_t bytes = rowBytes * rows;
    return bytes + bytes / 2 + bytes / 1024 + 64;
}

std::uint64_t deflateBound(std::uint64_t rowBytes, std::uint32_t rows) {
    // Incompressible data goes into stored blocks of 5 header bytes each:
    // zlib's blocks hold at least 16 KiB, libdeflate's 5000 bytes (when
    // libtiff codes a whole strip with it); the zlib wrapper.
    const std::uint64_t bytes = rowBytes * rows;
    return bytes + bytes / 512 + 64;
}

std::uint64_t zstdBound(std::uint64_t rowBytes, std::uint32_t rows) {
    // ZSTD_compressBound: 1/256 of the bytes, and a frame header.
    const std::uint64_t bytes = rowBytes * rows;
    return bytes + bytes / 128 + 128;
}

std::uint64_t packBitsBound(std::uint64_t rowBytes, std::uint32_t rows) {
    // Each row is coded apart; a run of up to 128 literal bytes takes one
    // header byte.
    return (rowBytes + rowBytes / 64 + 2) * rows;
}

}  // namespace

const std::vector<OutputCodec>& outputCodecs() {
    static const std::vector<OutputCodec> codecs = {
        {"none", "none", COMPRESSION_NONE, false, {}, 0, uncodedBound},
        {"lzw", "LZW", COMPRESSION_LZW, true, {}, 0, lzwBound},
        // zlib's levels; libdeflate, where libtiff has it, goes further, but a
        // level must mean the same with either.
        {"deflate", "Deflate", COMPRESSION_ADOBE_DEFLATE, true, {1, 9}, TIFFTAG_ZIPQUALITY, deflateBound},
        {"zstd", "ZSTD", COMPRESSION_ZSTD, true, {1, 22}, TIFFTAG_ZSTD_LEVEL, zstdBound},
        {"packbits", "PackBits", COMPRESSION_PACKBITS, false, {}, 0, packBitsBound},
    };
    return codecs;
}

const OutputCodec* outputCodec(std::uint16_t compression) {
    for (const OutputCodec& codec : outputCodecs()) {
        if (codec.compression == compression) {
            return &codec;
        }
    }
    return nullptr;
}

const OutputCodec* outputCodecNamed(const std::string& option) {
    for (const OutputCodec& codec : outputCodecs()) {
        if (option == codec.option) {
            return &codec;
        }
    }
    return nullptr;
}

std::string listedInText(const std::vector<std::string>& words, const char* lastJoin) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i != 0) {
            text += i + 1 == words.size() ? std::string(" ") + lastJoin + " " : ", ";
        }
        text += words[i];
    }
    return text;
}

std::string compressionName(std::uint16_t compression) {
    // libtiff lists its built-in codecs, configured or not, by name.
    const TIFFCodec* codec = TIFFFindCODEC(compression);
    if (codec != nullptr && codec->name != nullptr) {
        return codec->name;
    }
    return "an unknown scheme (" + std::to_string(compression) + ")";
}

std::uint64_t codedStripBound(std::uint16_t compression, std::uint64_t rowBytes, std::uint32_t rows) {
    const OutputCodec* codec = outputCodec(compression);
    return codec != nullptr ? codec->stripBound(rowBytes, rows) : 2 * rowBytes * rows + 1024;
}

}  // namespace linktiff
