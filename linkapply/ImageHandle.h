// The owning handle through which the conversion run uses one image file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FileImage.h"

namespace linkapply {

// Forwards to one image held through the FileImage interface, passing results on unchanged. An
// input goes through openRead, readHeader, reserveReadBuffer and then readLine; an output through
// openWrite, the setters, writeHeader and then its rows or strips.
class ImageHandle {
public:
    // Owns a new, closed TiffImage.
    ImageHandle();
    ~ImageHandle();
    // No move is declared either, so a handle stays where it was made and is passed by reference.
    ImageHandle(const ImageHandle&) = delete;
    ImageHandle& operator=(const ImageHandle&) = delete;

    int openRead(const char* path) { return image_->openRead(path); }
    int readHeader() { return image_->readHeader(); }
    std::string refusalReason() const { return image_->refusalReason(); }
    std::string linkMismatch(int linkInputs, std::uint32_t linkInputSpace) const {
        return image_->linkMismatch(linkInputs, linkInputSpace);
    }
    std::uint32_t otherPages() const { return image_->otherPages(); }
    int reserveReadBuffer() { return image_->reserveReadBuffer(); }
    int readLine(std::uint8_t* buffer) { return image_->readLine(buffer); }
    int openWrite(const char* path) { return image_->openWrite(path); }
    int writeHeader(int imageWidth, int imageHeight, int channels) {
        return image_->writeHeader(imageWidth, imageHeight, channels);
    }
    // For rows not yet in stored form. A row toStoredForm has already changed goes to
    // writeStoredLine instead, as a second inversion would undo the first.
    int writeLine(std::uint8_t* buffer) { return image_->writeLine(buffer); }
    void toStoredForm(std::uint8_t* rows, std::size_t rowCount) const { image_->toStoredForm(rows, rowCount); }
    int writeStoredLine(std::uint8_t* buffer) { return image_->writeStoredLine(buffer); }
    linktiff::StripFormat stripFormat() const { return image_->stripFormat(); }
    int writeCodedStrip(std::uint32_t strip, const std::uint8_t* data, std::size_t size) {
        return image_->writeCodedStrip(strip, data, size);
    }
    void close() { image_->close(); }
    int flush() { return image_->flush(); }

    // Keeps the low 16 bits of the TIFF compression code for the next
    // writeHeader. Always 1.
    int setCompression(int code);
    // The depth (8 or 16) and orientation the next writeHeader records.
    void setBitsPerSample(int bits) { image_->bitsPerSample = static_cast<std::int16_t>(bits); }
    void setOrientation(int orientation) { image_->orientation = static_cast<std::uint16_t>(orientation); }

    // 0 until readHeader accepts an input or writeHeader sets it; closing keeps the last value.
    int width() const { return image_->width; }
    int height() const { return image_->height; }
    int samplesPerPixel() const { return image_->samplesPerPixel; }
    int bitsPerSample() const { return image_->bitsPerSample; }
    int orientation() const { return image_->orientation; }
    // Sign-extended from 16 bits: codes from 32768 up come back negative.
    int compression() const { return image_->compression; }
    const FileImage& image() const { return *image_; }

private:
    // Set by the constructor and not replaced afterwards, so the forwarding calls use it without a
    // null check.
    std::unique_ptr<FileImage> image_;
};

}  // namespace linkapply
