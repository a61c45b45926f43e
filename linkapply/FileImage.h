// Format-neutral access to a raster image, one scanline at a time, and its TIFF
// implementation over libtiff (8 or 16 bits per sample; read in any layout
// the input layer reads, handed back and written as interleaved samples,
// 16-bit ones in the machine's byte order).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <tiffio.h>

#include "StripEncoder.h"
#include "TiffInput.h"

namespace linkapply {

// An image file read one scanline at a time and written by scanlines or by
// strips coded apart from it, from row 0 upward. Every int result is 1 for
// success and 0 for failure.
class FileImage {
public:
    std::int32_t width = 0;            // pixels per scanline
    std::int32_t height = 0;           // number of scanlines
    std::int16_t samplesPerPixel = 0;  // samples (channels) per pixel
    // 8 or 16: of an input after readHeader, of an output as chosen by its
    // owner before writeHeader.
    std::int16_t bitsPerSample = 8;
    // Orientation (TIFF numbering, 1 = rows from the top, columns from the
    // left): of an input after readHeader, 1 when it has none; of an output
    // as chosen by its owner before writeHeader, which records it only when
    // it is not 1.
    std::uint16_t orientation = 1;
    std::uint32_t readRow = 0;         // next scanline readLine reads
    std::uint32_t writeRow = 0;        // next scanline writeLine writes
    // ICC profile embedded in an input, as held by the library: not owned and
    // valid while the file is open. Length 0 and no data when none was read
    // (see linktiff::EmbeddedProfile).
    std::uint32_t iccProfileLength = 0;
    const std::uint8_t* iccProfileData = nullptr;
    // Compression code: of an input after readHeader, of an output as chosen
    // by its owner before writeHeader.
    std::int16_t compression = 0;

    virtual int openRead(const char* path) = 0;
    virtual int readHeader() = 0;
    // Why readHeader refused the input, in words; empty when it did not.
    virtual std::string refusalReason() const = 0;
    // Why the input's pixels cannot go through a link taking `linkInputs`
    // channels of ICC colour space `linkInputSpace`; empty when they can.
    virtual std::string linkMismatch(int linkInputs, std::uint32_t linkInputSpace) const = 0;
    // Images after the first in an input, which are not converted.
    virtual std::uint32_t otherPages() const = 0;
    // Takes the memory reading needs besides the caller's scanline, once,
    // after readHeader.
    virtual int reserveReadBuffer() = 0;
    // Reads the next scanline into buffer (width * samplesPerPixel samples).
    virtual int readLine(std::uint8_t* buffer) = 0;
    virtual int openWrite(const char* path) = 0;
    virtual int writeHeader(int imageWidth, int imageHeight, int channels) = 0;
    // Writes buffer as the next scanline. May change the buffer: samples after
    // the fourth are stored inverted.
    virtual int writeLine(std::uint8_t* buffer) = 0;
    // Puts `rowCount` converted scanlines into the form writeLine stores them
    // in, in place. Reads nothing but the buffer and the header's fields, so
    // several threads may call it at once while the file is being written.
    virtual void toStoredForm(std::uint8_t* rows, std::size_t rowCount) const = 0;
    // Writes a scanline already in stored form as the next scanline.
    virtual int writeStoredLine(std::uint8_t* buffer) = 0;
    // How an output's strips are laid out and coded, after writeHeader.
    virtual linktiff::StripFormat stripFormat() const = 0;
    // Writes the coded bytes of output strip `strip` (scanlines in stored form,
    // coded as stripFormat says) after the strips written before it.
    virtual int writeCodedStrip(std::uint32_t strip, const std::uint8_t* data, std::size_t size) = 0;
    // Completes and closes the file; harmless when nothing is open.
    virtual void close() = 0;
    virtual ~FileImage() = default;
    // Writes what the file still buffers (the last scanlines, the directory)
    // without closing it, so that a writer learns of a failure that closing
    // alone would not report. 1 on success.
    virtual int flush() = 0;

protected:
    FileImage() = default;
    FileImage(const FileImage&) = default;
    FileImage& operator=(const FileImage&) = default;
};

class TiffImage : public FileImage {
public:
    TIFF* tiffHandle = nullptr;
    std::uint16_t photometric = 0;    // PhotometricInterpretation of an input
    // Why readHeader refused an input; Accepted otherwise.
    linktiff::InputRefusal refusal = linktiff::InputRefusal::Accepted;

    TiffImage();
    ~TiffImage() override;
    TiffImage(const TiffImage&) = delete;
    TiffImage& operator=(const TiffImage&) = delete;

    int openRead(const char* path) override;
    // Records the input's attributes. Refuses (0) what the input layer
    // refuses (see linktiff::TiffInput::describe), recording why.
    int readHeader() override;
    std::string refusalReason() const override;
    std::string linkMismatch(int linkInputs, std::uint32_t linkInputSpace) const override;
    std::uint32_t otherPages() const override;
    int reserveReadBuffer() override;
    int readLine(std::uint8_t* buffer) override;
    int openWrite(const char* path) override;
    // Sets the output's tags and writes its first directory. 0 for a channel
    // count other than 1, 3 or 4 to 8, or a depth other than 8 or 16.
    int writeHeader(int imageWidth, int imageHeight, int channels) override;
    int writeLine(std::uint8_t* buffer) override;
    void toStoredForm(std::uint8_t* rows, std::size_t rowCount) const override;
    int writeStoredLine(std::uint8_t* buffer) override;
    linktiff::StripFormat stripFormat() const override;
    int writeCodedStrip(std::uint32_t strip, const std::uint8_t* data, std::size_t size) override;
    void close() override;
    int flush() override;

private:
    linktiff::TiffInput input_;  // the file opened for reading; tiffHandle is its handle then
    // libtiff's messages about the file opened for writing: printed by its
    // process-wide handlers.
    linktiff::TiffMessageTarget outputMessages_;
};

}  // namespace linkapply
