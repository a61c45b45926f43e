// The conversion of a whole image through a link transform, row by row from
// the top, on several threads, into a TIFF output written in order: the part
// both programs share between opening their files and completing the output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ExtraChannels.h"
#include "MessageSink.h"
#include "SampleFormat.h"
#include "StripEncoder.h"
#include "ThreadStarter.h"
#include "TiffMessages.h"

namespace linkcore {
class LinkTransform;
}

namespace linktiff {

// Rows of one width held in memory for a conversion: as many as a fixed
// budget holds, at least one, at most the image's. Allocated once, zeroed;
// empty when memory is short.
class RowStore {
public:
    RowStore(std::uint64_t rowBytes, std::uint32_t imageRows);

    explicit operator bool() const { return bytes_ != nullptr; }
    std::uint64_t rowBytes() const { return rowBytes_; }
    std::uint32_t rows() const { return rows_; }
    std::uint8_t* row(std::uint64_t index) const { return bytes_.get() + index * rowBytes_; }

private:
    struct Release {
        void operator()(std::uint8_t* bytes) const;
    };
    std::uint64_t rowBytes_;
    std::uint32_t rows_;
    std::unique_ptr<std::uint8_t, Release> bytes_;
};

// How a program reaches its input and output files.
struct ConversionEnds {
    // The samples of the input rows and of the converted rows; 16-bit
    // samples are held in the machine's byte order.
    linkcore::SampleFormat input = linkcore::kUnsigned8;
    linkcore::SampleFormat output = linkcore::kUnsigned8;
    // Told of row `row` of `height` just before it is written, for every
    // hundredth row from the first. Optional.
    std::function<void(std::uint32_t row, std::uint32_t height)> progress;
    // Asked before each band of rows is read and before it is written; true
    // abandons the conversion (ConversionResult::Stopped). Optional.
    std::function<bool()> stopRequested;
    // Samples after the colour, carried past the link; the input rows then
    // hold colour and extras, the converted rows converted colour and
    // extras. Optional.
    const linkcore::ExtraChannels* extras = nullptr;
    // The input's colour counts from white: each colour sample is inverted
    // (linkcore::invertColourSamples) after any associated alpha is taken
    // out of it and before the link, so that the link sees BlackIsZero grey.
    bool invertColour = false;
    // Reads the next input row into `row`; false when it cannot be read.
    // Called for the rows in order, one call at a time, on any thread.
    std::function<bool(std::uint8_t* row)> readRow;
    // Turns converted rows into the samples the output stores, in place, on
    // any thread. Optional.
    std::function<void(std::uint8_t* rows, std::size_t rowCount)> toStoredForm;
    // Writes the coded bytes of output strip `strip` after the strips before
    // it; used when the output is compressed.
    std::function<bool(std::uint32_t strip, const std::uint8_t* data, std::size_t size)> writeStrip;
    // Writes a row in stored form as the output's next scanline; used when the
    // output is not compressed.
    std::function<bool(std::uint8_t* row)> writeLine;
    // Where libtiff's messages about coding the output's strips go.
    TiffMessageTarget encoderMessages;
};

enum class ConversionResult {
    Complete,     // every row was written; the output still needs completing
    ReadFailed,   // an input row could not be read
    WriteFailed,  // the output could not take a row or strip
    Stopped,      // ends.stopRequested said so; the output is incomplete
};

// The identifier, with its newline, that the programs print for a failed
// conversion; nullptr for a complete or stopped one.
const char* failureIdentifier(ConversionResult result);

// Gives `sink` the reason for a failed conversion, naming the input for a row
// that could not be read and the output for one that could not be written,
// and returns failureIdentifier(result).
const char* reportFailure(ConversionResult result, const std::string& inputPath, const std::string& outputPath,
                          linkcore::MessageSink& sink);

// Why an output could not be created, from the system's error number.
std::string cannotCreateReason(int error);

// Tells `sink` that the input's pages after the first (if any) were not
// converted.
void reportOtherPages(const std::string& inputPath, std::uint32_t otherPages, linkcore::MessageSink& sink);

// Converts the image, telling ends.progress of each hundredth row before it
// is written, and stops at the first failure exactly where a conversion
// that reads, converts and writes one row after the other (with
// TIFFWriteScanline) stops: after the same progress lines, with the same rows
// and strips in the output. (Such a conversion kept an uncompressed output's
// single strip in memory until completing it, so a failed write of one shows
// only after the last row, here too.) `input` holds rows of the input, `converted`
// rows of the output as `format` (the output's StripFormat) lays them out, in
// the sample formats `ends` names (the transform must have its 16-bit input
// stage prepared for a 16-bit input).
//
// The image goes in bands of whole output strips (about 64 KiB of converted
// rows, at least one strip), at most two per thread in flight, all held in
// `input` and `converted`. The threads take bands in turn: each reads its
// band's rows (one thread at a time, in order), converts them and, for a
// compressed output, codes the band's strips with its own StripEncoder. The
// calling thread writes the bands in order: coded strips with writeStrip,
// rows of an uncompressed output with writeLine. `threads` is the number of
// converting threads; with 1 the calling thread does everything, alone.
// `starter` starts them; those it cannot start leave their bands to the
// others, which write the same bytes.
ConversionResult convertImage(const linkcore::LinkTransform& transform, const StripFormat& format, RowStore& input,
                              RowStore& converted, const ConversionEnds& ends, unsigned threads,
                              const linkcore::ThreadStarter& starter = linkcore::ThreadStarter());

}  // namespace linktiff
