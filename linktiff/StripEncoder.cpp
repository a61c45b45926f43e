#include "StripEncoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#ifdef LINK_HAVE_ZSTD
// For ZSTD_getCParams and ZSTD_adjustCParams, which the library exports
// whichever way it is linked.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#endif

#include "Codecs.h"

namespace linktiff {

StripFormat StripFormat::of(TIFF* output) {
    StripFormat format;
    TIFFGetField(output, TIFFTAG_IMAGEWIDTH, &format.width);
    TIFFGetField(output, TIFFTAG_IMAGELENGTH, &format.height);
    TIFFGetFieldDefaulted(output, TIFFTAG_ROWSPERSTRIP, &format.rowsPerStrip);
    TIFFGetFieldDefaulted(output, TIFFTAG_SAMPLESPERPIXEL, &format.samplesPerPixel);
    TIFFGetFieldDefaulted(output, TIFFTAG_BITSPERSAMPLE, &format.bitsPerSample);
    TIFFGetFieldDefaulted(output, TIFFTAG_COMPRESSION, &format.compression);
    TIFFGetField(output, TIFFTAG_PHOTOMETRIC, &format.photometric);
    TIFFGetFieldDefaulted(output, TIFFTAG_PLANARCONFIG, &format.planarConfig);
    TIFFGetFieldDefaulted(output, TIFFTAG_FILLORDER, &format.fillOrder);
    // Only codecs with a predictor know the tag.
    if (TIFFFindField(output, TIFFTAG_PREDICTOR, TIFF_ANY) != nullptr) {
        TIFFGetField(output, TIFFTAG_PREDICTOR, &format.predictor);
    }
    // Likewise the level of the codecs that have one.
    const OutputCodec* codec = outputCodec(format.compression);
    const std::uint32_t levelTag = codec != nullptr ? codec->levelTag : 0;
    int level = 0;
    if (levelTag != 0 && TIFFFindField(output, levelTag, TIFF_ANY) != nullptr &&
        TIFFGetField(output, levelTag, &level) == 1) {
        format.level = level;
    }
    return format;
}

std::uint32_t StripFormat::rowsOfStrip(std::uint32_t strip) const {
    const std::uint64_t first = std::uint64_t{strip} * rowsPerStrip;
    return first >= height ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(rowsPerStrip, height - first));
}

#ifdef LINK_HAVE_ZSTD
namespace {

// The searches libtiff's streamed coding makes at the level (the parameters
// for an input of unknown size), in tables cut down to a strip: the same
// effort per byte, in a fraction of the memory.
bool setZstdParameters(ZSTD_CCtx* context, const StripFormat& format) {
    const int level = format.level.value_or(kZstdDefaultLevel);
    const std::uint64_t stripBytes = format.rowBytes() * std::max<std::uint32_t>(format.rowsPerStrip, 1);
    const ZSTD_compressionParameters p =
        ZSTD_adjustCParams(ZSTD_getCParams(level, ZSTD_CONTENTSIZE_UNKNOWN, 0), stripBytes, 0);
    const std::pair<ZSTD_cParameter, int> settings[] = {
        {ZSTD_c_compressionLevel, level},
        {ZSTD_c_windowLog, static_cast<int>(p.windowLog)},
        {ZSTD_c_chainLog, static_cast<int>(p.chainLog)},
        {ZSTD_c_hashLog, static_cast<int>(p.hashLog)},
        {ZSTD_c_searchLog, static_cast<int>(p.searchLog)},
        {ZSTD_c_minMatch, static_cast<int>(p.minMatch)},
        {ZSTD_c_targetLength, static_cast<int>(p.targetLength)},
        {ZSTD_c_strategy, static_cast<int>(p.strategy)},
    };
    for (const auto& setting : settings) {
        if (ZSTD_isError(ZSTD_CCtx_setParameter(context, setting.first, setting.second)) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace
#endif

std::unique_ptr<StripEncoder> StripEncoder::create(const StripFormat& format, TiffMessageTarget messages) {
    std::unique_ptr<StripEncoder> encoder(new (std::nothrow) StripEncoder(format, std::move(messages)));
    if (!encoder || (encoder->tiff_ == nullptr && encoder->zstd_ == nullptr)) {
        return nullptr;
    }
    return encoder;
}

StripEncoder::StripEncoder(const StripFormat& format, TiffMessageTarget messages)
    : format_(format), messages_(std::move(messages)) {
#ifdef LINK_HAVE_ZSTD
    if (format.compression == COMPRESSION_ZSTD && format.fillOrder == FILLORDER_MSB2LSB &&
        format.planarConfig == PLANARCONFIG_CONTIG && (format.bitsPerSample == 8 || format.bitsPerSample == 16) &&
        (format.predictor == 0 || format.predictor == PREDICTOR_NONE || format.predictor == PREDICTOR_HORIZONTAL)) {
        zstd_ = ZSTD_createCCtx();
        if (zstd_ != nullptr && !setZstdParameters(zstd_, format)) {
            ZSTD_freeCCtx(zstd_);
            zstd_ = nullptr;
        }
        return;
    }
#endif
    const TiffOpenOptions options = openOptionsFor(messages_);
    tiff_ = TIFFClientOpenExt("strip encoder", "w", this, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                              unmapProc, options.get());
    if (tiff_ == nullptr) {
        return;
    }
    // One strip of the output's size: the codec then sizes its buffer as the
    // output's own would be, and the image never needs a second strip.
    const std::uint32_t rows = std::max<std::uint32_t>(std::min(format.rowsPerStrip, format.height), 1);
    bool set = TIFFSetField(tiff_, TIFFTAG_IMAGEWIDTH, format.width) == 1 &&
               TIFFSetField(tiff_, TIFFTAG_IMAGELENGTH, rows) == 1 &&
               TIFFSetField(tiff_, TIFFTAG_ROWSPERSTRIP, format.rowsPerStrip) == 1 &&
               TIFFSetField(tiff_, TIFFTAG_SAMPLESPERPIXEL, format.samplesPerPixel) == 1 &&
               TIFFSetField(tiff_, TIFFTAG_BITSPERSAMPLE, format.bitsPerSample) == 1 &&
               TIFFSetField(tiff_, TIFFTAG_PHOTOMETRIC, format.photometric) == 1 &&
               TIFFSetField(tiff_, TIFFTAG_PLANARCONFIG, format.planarConfig) == 1 &&
               TIFFSetField(tiff_, TIFFTAG_FILLORDER, format.fillOrder) == 1 &&
               TIFFSetField(tiff_, TIFFTAG_COMPRESSION, format.compression) == 1;
    if (set && format.predictor != 0) {
        set = TIFFSetField(tiff_, TIFFTAG_PREDICTOR, format.predictor) == 1;
    }
    if (set && format.level) {
        const OutputCodec* codec = outputCodec(format.compression);
        set = TIFFSetField(tiff_, codec != nullptr ? codec->levelTag : 0, *format.level) == 1;
    }
    if (!set) {
        TIFFClose(tiff_);
        tiff_ = nullptr;
    }
}

StripEncoder::~StripEncoder() {
#ifdef LINK_HAVE_ZSTD
    ZSTD_freeCCtx(zstd_);
#endif
    if (tiff_ != nullptr) {
        // Closing writes the memory TIFF's directory, into nothing.
        TIFFClose(tiff_);
    }
}

bool StripEncoder::encode(std::uint8_t* rows, std::uint32_t rowCount, std::vector<std::uint8_t>& coded) {
    if (rowCount == 0 || rowCount > format_.rowsPerStrip) {
        return false;
    }
    if (zstd_ != nullptr) {
        return encodeZstd(rows, rowCount, coded);
    }
    const auto bytes = static_cast<tmsize_t>(format_.rowBytes() * rowCount);
    sink_ = &coded;
    const bool written = TIFFWriteEncodedStrip(tiff_, 0, rows, bytes) == bytes;
    sink_ = nullptr;
    return written;
}

namespace {

// Horizontal differencing as libtiff's predictor does it before coding: each
// sample after the first pixel less the same sample of the pixel before it,
// in the samples' own width (16-bit samples in the machine's order, as the
// output stores them). One channel at a time from the left, carrying the
// sample before, so that nothing is read after it was changed.
template <typename Sample>
void differenceRow(std::uint8_t* row, std::size_t samples, std::size_t stride) {
    for (std::size_t channel = 0; channel < stride && channel < samples; ++channel) {
        Sample before = 0;
        std::memcpy(&before, row + channel * sizeof(Sample), sizeof(Sample));
        for (std::size_t i = channel + stride; i < samples; i += stride) {
            Sample value = 0;
            std::memcpy(&value, row + i * sizeof(Sample), sizeof(Sample));
            const auto difference = static_cast<Sample>(value - before);
            std::memcpy(row + i * sizeof(Sample), &difference, sizeof(Sample));
            before = value;
        }
    }
}

}  // namespace

bool StripEncoder::encodeZstd(std::uint8_t* rows, std::uint32_t rowCount, std::vector<std::uint8_t>& coded) {
#ifdef LINK_HAVE_ZSTD
    const std::size_t rowBytes = static_cast<std::size_t>(format_.rowBytes());
    if (format_.predictor == PREDICTOR_HORIZONTAL) {
        const std::size_t samples = std::size_t{format_.width} * format_.samplesPerPixel;
        for (std::uint32_t row = 0; row < rowCount; ++row) {
            if (format_.bitsPerSample == 16) {
                differenceRow<std::uint16_t>(rows + row * rowBytes, samples, format_.samplesPerPixel);
            } else {
                differenceRow<std::uint8_t>(rows + row * rowBytes, samples, format_.samplesPerPixel);
            }
        }
    }
    const std::size_t bytes = rowBytes * rowCount;
    const std::size_t start = coded.size();
    try {
        // Within what the caller reserved for the strip's worst case.
        coded.resize(start + ZSTD_compressBound(bytes));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const std::size_t size = ZSTD_compress2(zstd_, coded.data() + start, coded.size() - start, rows, bytes);
    if (ZSTD_isError(size) != 0) {
        coded.resize(start);
        return false;
    }
    coded.resize(start + size);
    return true;
#else
    (void)rows;
    (void)rowCount;
    (void)coded;
    return false;
#endif
}

tmsize_t StripEncoder::readProc(thandle_t, void*, tmsize_t) { return 0; }

tmsize_t StripEncoder::writeProc(thandle_t handle, void* data, tmsize_t size) {
    auto* encoder = static_cast<StripEncoder*>(handle);
    if (encoder->sink_ != nullptr && size > 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        try {
            encoder->sink_->insert(encoder->sink_->end(), bytes, bytes + size);
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }
    encoder->position_ += static_cast<toff_t>(size);
    return size;
}

// The memory TIFF holds nothing: its end is always at 0, so libtiff lays each
// strip afresh at the start instead of rewriting the previous one in place.
toff_t StripEncoder::seekProc(thandle_t handle, toff_t offset, int whence) {
    auto* encoder = static_cast<StripEncoder*>(handle);
    switch (whence) {
    case SEEK_SET:
        encoder->position_ = offset;
        break;
    case SEEK_CUR:
        encoder->position_ += offset;
        break;
    default:
        encoder->position_ = offset;
        break;
    }
    return encoder->position_;
}

int StripEncoder::closeProc(thandle_t) { return 0; }

toff_t StripEncoder::sizeProc(thandle_t) { return 0; }

int StripEncoder::mapProc(thandle_t, void**, toff_t*) { return 0; }

void StripEncoder::unmapProc(thandle_t, void*, toff_t) {}

bool writeCodedStrip(TIFF* output, std::uint32_t strip, const std::uint8_t* data, std::size_t size) {
    const auto bytes = static_cast<tmsize_t>(size);
    // The library writes raw bytes as they are; it asks for a writable buffer
    // only because the same call serves codecs that reverse bits in place.
    return TIFFWriteRawStrip(output, strip, const_cast<std::uint8_t*>(data), bytes) == bytes;
}

}  // namespace linktiff
