#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "FileImage.h"
#include "TiffOpen.h"

namespace linkapply {

namespace {

// Bytes an uncompressed output gathers before writing them to its file.
constexpr tmsize_t kLineBufferBytes = 64 * 1024;

// Photometric interpretation of an output by its channel count; 0 when the
// count cannot be written.
std::uint16_t photometricFor(int channels) {
    if (channels == 1) {
        return PHOTOMETRIC_MINISBLACK;
    }
    if (channels == 3) {
        return PHOTOMETRIC_RGB;
    }
    if (channels >= 4 && channels <= 8) {
        return PHOTOMETRIC_SEPARATED;
    }
    return 0;
}

// Whether the compression now set on the file accepts a Predictor tag; the
// library refuses the tag with an error message otherwise.
bool predictorApplies(TIFF* tiff) {
    std::uint16_t scheme = COMPRESSION_NONE;
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &scheme);
    switch (scheme) {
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

}  // namespace

TiffImage::TiffImage() { compression = COMPRESSION_NONE; }

TiffImage::~TiffImage() { close(); }

int TiffImage::openRead(const char* path) {
    close();
    if (!input_.open(path)) {
        return 0;
    }
    tiffHandle = input_.handle();
    return 1;
}

int TiffImage::openWrite(const char* path) {
    close();
    tiffHandle = linktiff::openTiff(path, "w");
    return tiffHandle != nullptr ? 1 : 0;
}

int TiffImage::readHeader() {
    if (tiffHandle == nullptr || tiffHandle != input_.handle()) {
        return 0;
    }
    refusal = input_.describe();
    if (refusal != linktiff::InputRefusal::Accepted) {
        return 0;
    }
    const linktiff::InputDescription& d = input_.description();
    width = static_cast<std::int32_t>(d.width);
    height = static_cast<std::int32_t>(d.height);
    samplesPerPixel = static_cast<std::int16_t>(d.samplesPerPixel);
    compression = static_cast<std::int16_t>(d.compression);
    photometric = d.photometric;
    bitsPerSample = static_cast<std::int16_t>(d.bitsPerSample);
    orientation = d.orientation;
    iccProfileLength = d.iccProfileLength;
    iccProfileData = d.iccProfileData;
    return 1;
}

std::string TiffImage::refusalReason() const { return linktiff::refusalReason(refusal, input_.description()); }

std::string TiffImage::linkMismatch(int linkInputs, std::uint32_t linkInputSpace) const {
    return linktiff::linkMismatchReason(input_.description(), linkInputs, linkInputSpace);
}

std::uint32_t TiffImage::otherPages() const { return input_.otherPages(); }

int TiffImage::reserveReadBuffer() { return input_.reserve() ? 1 : 0; }

int TiffImage::readLine(std::uint8_t* buffer) {
    if (tiffHandle == nullptr || tiffHandle != input_.handle() || !input_.readRow(buffer)) {
        return 0;
    }
    ++readRow;
    return 1;
}

int TiffImage::writeHeader(int imageWidth, int imageHeight, int channels) {
    if (tiffHandle == nullptr) {
        return 0;
    }
    width = imageWidth;
    height = imageHeight;
    samplesPerPixel = static_cast<std::int16_t>(static_cast<std::uint16_t>(channels & 0xFFFF));

    TIFFSetField(tiffHandle, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(imageWidth));
    TIFFSetField(tiffHandle, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(imageHeight));
    TIFFSetField(tiffHandle, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(samplesPerPixel));
    TIFFSetField(tiffHandle, TIFFTAG_COMPRESSION, static_cast<std::uint16_t>(compression));
    const std::uint16_t interpretation = photometricFor(channels);
    if (interpretation == 0 || (bitsPerSample != 8 && bitsPerSample != 16)) {
        return 0;
    }
    if (channels > 4) {
        // Two unassociated-alpha entries whatever the count above four.
        const std::uint16_t extra[2] = {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tiffHandle, TIFFTAG_EXTRASAMPLES, std::uint16_t{2}, extra);
    }
    TIFFSetField(tiffHandle, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(bitsPerSample));
    TIFFSetField(tiffHandle, TIFFTAG_PLANARCONFIG, std::uint16_t{PLANARCONFIG_CONTIG});
    TIFFSetField(tiffHandle, TIFFTAG_PHOTOMETRIC, interpretation);
    if (predictorApplies(tiffHandle)) {
        TIFFSetField(tiffHandle, TIFFTAG_PREDICTOR, std::uint16_t{PREDICTOR_HORIZONTAL});
    }
    // Uncompressed: the whole image is one strip. A strip of 0 rows is not a
    // valid tag value, so an empty image still declares one row.
    const std::uint32_t rowsPerStrip =
        compression == COMPRESSION_NONE ? std::max<std::uint32_t>(static_cast<std::uint32_t>(imageHeight), 1U)
                                        : TIFFDefaultStripSize(tiffHandle, std::numeric_limits<std::uint32_t>::max());
    TIFFSetField(tiffHandle, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    TIFFSetField(tiffHandle, TIFFTAG_SUBFILETYPE, std::uint32_t{0});
    TIFFSetField(tiffHandle, TIFFTAG_XRESOLUTION, 720.0);
    TIFFSetField(tiffHandle, TIFFTAG_YRESOLUTION, 720.0);
    TIFFSetField(tiffHandle, TIFFTAG_RESOLUTIONUNIT, std::uint16_t{RESUNIT_INCH});
    if (orientation != ORIENTATION_TOPLEFT) {
        // The pixels keep their order, so the output must say how to show them.
        TIFFSetField(tiffHandle, TIFFTAG_ORIENTATION, orientation);
    }
    TIFFCheckpointDirectory(tiffHandle);
    if (compression == COMPRESSION_NONE) {
        // The library would otherwise hold the whole single strip in memory
        // until the file is completed; it writes the same bytes either way.
        // Should this buffer not be had, it sets up its own as before.
        TIFFWriteBufferSetup(tiffHandle, nullptr, kLineBufferBytes);
    }
    return 1;
}

int TiffImage::writeLine(std::uint8_t* buffer) {
    toStoredForm(buffer, 1);
    return writeStoredLine(buffer);
}

void TiffImage::toStoredForm(std::uint8_t* rows, std::size_t rowCount) const {
    if (samplesPerPixel <= 4) {
        return;
    }
    const std::size_t stride = static_cast<std::size_t>(samplesPerPixel);
    const std::size_t end = static_cast<std::size_t>(std::max(width, 0)) * stride * rowCount;
    if (bitsPerSample == 16) {
        // Native-order 16-bit samples, as the converted rows hold them.
        for (std::size_t pixel = 0; pixel < end; pixel += stride) {
            for (std::size_t sample = 4; sample < stride; ++sample) {
                std::uint16_t value = 0;
                std::memcpy(&value, rows + 2 * (pixel + sample), 2);
                value = static_cast<std::uint16_t>(65535 - value);
                std::memcpy(rows + 2 * (pixel + sample), &value, 2);
            }
        }
        return;
    }
    for (std::size_t pixel = 0; pixel < end; pixel += stride) {
        for (std::size_t sample = 4; sample < stride; ++sample) {
            rows[pixel + sample] = static_cast<std::uint8_t>(255 - rows[pixel + sample]);
        }
    }
}

int TiffImage::writeStoredLine(std::uint8_t* buffer) {
    if (tiffHandle == nullptr || TIFFWriteScanline(tiffHandle, buffer, writeRow, 0) == -1) {
        return 0;
    }
    ++writeRow;
    return 1;
}

linktiff::StripFormat TiffImage::stripFormat() const {
    return tiffHandle != nullptr ? linktiff::StripFormat::of(tiffHandle) : linktiff::StripFormat{};
}

int TiffImage::writeCodedStrip(std::uint32_t strip, const std::uint8_t* data, std::size_t size) {
    if (tiffHandle == nullptr || !linktiff::writeCodedStrip(tiffHandle, strip, data, size)) {
        return 0;
    }
    // The next scanline is the first after the strip.
    std::uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tiffHandle, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    const std::uint64_t end = (std::uint64_t{strip} + 1) * rowsPerStrip;
    writeRow = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, static_cast<std::uint32_t>(std::max(height, 0))));
    return 1;
}

int TiffImage::flush() { return tiffHandle != nullptr && TIFFFlush(tiffHandle) == 1 ? 1 : 0; }

void TiffImage::close() {
    if (tiffHandle == nullptr) {
        return;
    }
    if (tiffHandle == input_.handle()) {
        input_.close();
    } else {
        TIFFClose(tiffHandle);
    }
    tiffHandle = nullptr;
    readRow = 0;
    writeRow = 0;
}

}  // namespace linkapply
