// Coding the strips of a TIFF output apart from the file, so that several
// threads can compress strips at once while one thread writes them in order.
#pragma once

#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "TiffMessages.h"

// libzstd's compression context.
struct ZSTD_CCtx_s;

namespace linktiff {

// What an output's strips hold and how they are coded: everything libtiff's
// codecs look at, taken from the output once its fields are set.
struct StripFormat {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t rowsPerStrip = 0;
    std::uint16_t samplesPerPixel = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t predictor = 0;  // 0: the compression takes no predictor
    // The codec's level as the output holds it (Deflate, ZSTD); none for
    // codecs without one.
    std::optional<int> level;
    std::uint16_t photometric = 0;
    std::uint16_t planarConfig = PLANARCONFIG_CONTIG;
    std::uint16_t fillOrder = FILLORDER_MSB2LSB;

    // The format of an output opened for writing, as its fields now stand.
    static StripFormat of(TIFF* output);

    std::uint64_t rowBytes() const { return std::uint64_t{width} * samplesPerPixel * bitsPerSample / 8; }
    // Rows of strip `strip`: rowsPerStrip, fewer for the last one.
    std::uint32_t rowsOfStrip(std::uint32_t strip) const;
};

// Codes whole strips exactly as libtiff codes them when the rows are written
// to the output with TIFFWriteScanline: the library's own codec writes each
// strip with TIFFWriteEncodedStrip into a TIFF held in memory, whose bytes go
// to the caller's buffer. The memory TIFF keeps nothing but the strip being
// coded (it is always its only strip, laid at offset 0), so an encoder's
// memory does not grow with the image. One encoder serves one thread at a time.
//
// ZSTD strips are the exception where libzstd is at hand: libtiff's codec
// streams a strip to zstd without its size, so zstd sizes its tables for an
// input of any length (some 12 MiB a thread at the default level 9). Here
// zstd makes the searches it makes for that stream, in tables cut down to a
// strip; the encoder applies the horizontal predictor as libtiff would, and
// the strip is the zstd frame libtiff's decoder reads.
class StripEncoder {
public:
    // An encoder for strips of `format`, whose libtiff messages go to
    // `messages` (its TiffMessages must outlive the encoder); nullptr when
    // libtiff cannot set one up (it has said why) or memory is short.
    static std::unique_ptr<StripEncoder> create(const StripFormat& format, TiffMessageTarget messages = {});

    ~StripEncoder();
    StripEncoder(const StripEncoder&) = delete;
    StripEncoder& operator=(const StripEncoder&) = delete;

    // Codes `rowCount` rows (1 to rowsPerStrip, rowBytes() each, which the
    // codec may change) as one strip and appends its bytes to `coded`. False
    // when the codec fails or `coded` cannot grow; `coded` may then hold part
    // of the strip.
    bool encode(std::uint8_t* rows, std::uint32_t rowCount, std::vector<std::uint8_t>& coded);

private:
    StripEncoder(const StripFormat& format, TiffMessageTarget messages);

    static tmsize_t readProc(thandle_t, void*, tmsize_t);
    static tmsize_t writeProc(thandle_t handle, void* data, tmsize_t size);
    static toff_t seekProc(thandle_t handle, toff_t offset, int whence);
    static int closeProc(thandle_t);
    static toff_t sizeProc(thandle_t);
    static int mapProc(thandle_t, void**, toff_t*);
    static void unmapProc(thandle_t, void*, toff_t);

    bool encodeZstd(std::uint8_t* rows, std::uint32_t rowCount, std::vector<std::uint8_t>& coded);

    StripFormat format_;
    TiffMessageTarget messages_;  // the handle's, so before it
    TIFF* tiff_ = nullptr;
    ::ZSTD_CCtx_s* zstd_ = nullptr;  // for ZSTD strips coded by libzstd itself
    std::vector<std::uint8_t>* sink_ = nullptr;  // where written bytes go; none outside encode
    toff_t position_ = 0;
};

// Writes the coded bytes of strip `strip` to the output as they are, after
// the strips written before it. True when all of them were written.
bool writeCodedStrip(TIFF* output, std::uint32_t strip, const std::uint8_t* data, std::size_t size);

}  // namespace linktiff
