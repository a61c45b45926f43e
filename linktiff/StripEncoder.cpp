#include "StripEncoder.h"

#include <algorithm>
#include <cstdio>
#include <new>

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
    const std::uint32_t levelTag = compressionLevelTag(format.compression);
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

std::unique_ptr<StripEncoder> StripEncoder::create(const StripFormat& format) {
    std::unique_ptr<StripEncoder> encoder(new (std::nothrow) StripEncoder(format));
    if (!encoder || encoder->tiff_ == nullptr) {
        return nullptr;
    }
    return encoder;
}

StripEncoder::StripEncoder(const StripFormat& format) : format_(format) {
    tiff_ = TIFFClientOpen("strip encoder", "w", this, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                           unmapProc);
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
        set = TIFFSetField(tiff_, compressionLevelTag(format.compression), *format.level) == 1;
    }
    if (!set) {
        TIFFClose(tiff_);
        tiff_ = nullptr;
    }
}

StripEncoder::~StripEncoder() {
    if (tiff_ != nullptr) {
        // Closing writes the memory TIFF's directory, into nothing.
        TIFFClose(tiff_);
    }
}

bool StripEncoder::encode(std::uint8_t* rows, std::uint32_t rowCount, std::vector<std::uint8_t>& coded) {
    if (rowCount == 0 || rowCount > format_.rowsPerStrip) {
        return false;
    }
    const auto bytes = static_cast<tmsize_t>(format_.rowBytes() * rowCount);
    sink_ = &coded;
    const bool written = TIFFWriteEncodedStrip(tiff_, 0, rows, bytes) == bytes;
    sink_ = nullptr;
    return written;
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
