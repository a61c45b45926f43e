/*
 * Reads and writes one TIFF at a time through libtiff, with tiffHandle standing for whichever file
 * is open. Reading goes through input_, whose handle tiffHandle then equals; an output has a
 * handle of its own, and comparing the two tells the modes apart. Opening closes what was open
 * before, writeHeader has to come before pixels are written, and readRow and writeRow count
 * progress until close() resets them.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "FileImage.h"
#include "LinkApplyPolicy.h"
#include "TiffOpen.h"
#include "TiffOutput.h"

namespace linkapply {

// An output whose owner chooses no compression is therefore written uncompressed, not with the
// policy's LZW.
TiffImage::TiffImage() { compression = COMPRESSION_NONE; }

// An output's handle is a raw pointer that no member would release.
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
    outputMessages_.file = path;
    tiffHandle = linktiff::openTiff(path, "w", outputMessages_);
    return tiffHandle != nullptr ? 1 : 0;
}

int TiffImage::readHeader() {
    if (tiffHandle == nullptr || tiffHandle != input_.handle()) {
        return 0;
    }
    refusal = input_.describe();
    // A refused input leaves the fields below as they were; refusalReason() words the stored
    // value.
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
    // The reader is given no row number, so this only records progress.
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
    linktiff::OutputShape shape;
    shape.width = static_cast<std::uint32_t>(imageWidth);
    shape.height = static_cast<std::uint32_t>(imageHeight);
    shape.channels = channels;
    shape.bitsPerSample = static_cast<std::uint16_t>(bitsPerSample);
    shape.orientation = orientation;
    // The policy supplies the other tags, such as classic TIFF; its compression is replaced by the
    // field.
    linktiff::OutputTagChoices choices = linkApplyPolicy().tags;
    choices.compression = static_cast<std::uint16_t>(compression);
    return linktiff::writeOutputTags(tiffHandle, choices, shape) ? 1 : 0;
}

int TiffImage::writeLine(std::uint8_t* buffer) {
    toStoredForm(buffer, 1);
    return writeStoredLine(buffer);
}

void TiffImage::toStoredForm(std::uint8_t* rows, std::size_t rowCount) const {
    // The count is in pixels, not bytes: width 100 and 8 rows give 800. Without the clamp a
    // negative width would become a huge size.
    linktiff::invertSamplesAfterFourth(rows, static_cast<std::size_t>(std::max(width, 0)) * rowCount, samplesPerPixel,
                                       static_cast<std::uint16_t>(bitsPerSample));
}

int TiffImage::writeStoredLine(std::uint8_t* buffer) {
    if (tiffHandle == nullptr || TIFFWriteScanline(tiffHandle, buffer, writeRow, 0) == -1) {
        return 0;
    }
    // Reached only on success, so a failed write leaves the row number unchanged.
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
    // Computed in 64 bits, as rows per strip can be as large as 4294967295. With 16 rows per
    // strip, strip 2 ends at 48; an image 40 rows high has a short last strip, so writeRow becomes
    // 40.
    const std::uint64_t end = (std::uint64_t{strip} + 1) * rowsPerStrip;
    writeRow = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, static_cast<std::uint32_t>(std::max(height, 0))));
    return 1;
}

int TiffImage::flush() { return tiffHandle != nullptr && TIFFFlush(tiffHandle) == 1 ? 1 : 0; }

void TiffImage::close() {
    if (tiffHandle == nullptr) {
        return;
    }
    // input_ owns the handle it opened and has to close it itself.
    if (tiffHandle == input_.handle()) {
        input_.close();
    } else {
        TIFFClose(tiffHandle);
    }
    // Settings such as compression and orientation are kept, so those chosen before openWrite,
    // which closes first, still reach writeHeader.
    tiffHandle = nullptr;
    readRow = 0;
    writeRow = 0;
}

}  // namespace linkapply
