#include "ImageConversion.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "BandPipeline.h"
#include "Codecs.h"
#include "LinkTransform.h"

namespace linktiff {

namespace {

// Bytes a RowStore holds at most: the bands in flight of 16 threads, and
// fewer bands in flight when there are more threads, so that memory follows
// neither the image nor the thread count.
constexpr std::uint64_t kRowStoreBytes = std::uint64_t{2} << 20;
// Converted bytes a band aims at: large enough that handing bands between
// threads costs little next to converting them, small enough that a thread's
// bands stay a few rows.
constexpr std::uint64_t kBandBytes = std::uint64_t{64} << 10;
constexpr std::size_t kBandsPerThread = 2;

bool copyInto(std::vector<std::uint8_t>& to, const std::uint8_t* from, std::size_t size) {
    try {
        to.assign(from, from + size);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// One band of rows in its slot of the row stores.
struct Band {
    std::uint8_t* input = nullptr;
    std::uint8_t* converted = nullptr;
    std::uint32_t firstRow = 0;
    std::uint32_t rows = 0;        // rows of the image in the band
    std::uint32_t loadedRows = 0;  // rows read: fewer than `rows` after a failed read
    std::vector<std::uint8_t> coded;     // the band's coded strips, one after the other
    std::vector<std::size_t> stripEnds;  // where each coded strip ends in `coded`
};

class Conversion {
public:
    Conversion(const linkcore::LinkTransform& transform, const StripFormat& format, RowStore& input,
               RowStore& converted, const ConversionEnds& ends)
        : converter_(transform.converterFor(ends.input, ends.output)),
          transformInputs_(transform.inputChannels()),
          format_(format),
          ends_(ends),
          input_(input),
          converted_(converted),
          coded_(format.compression != COMPRESSION_NONE) {}

    ConversionResult run(std::size_t threads, const linkcore::ThreadStarter& starter);

private:
    void progress(std::uint32_t row) const {
        if (ends_.progress) {
            ends_.progress(row, format_.height);
        }
    }
    bool stopRequested() const { return ends_.stopRequested && ends_.stopRequested(); }
    bool planBands(std::size_t threads);
    bool load(std::size_t index, std::size_t slot);
    void process(std::size_t slot, std::size_t worker);
    bool store(std::size_t slot);
    bool writeStripBefore(std::uint32_t row, const Band& band);
    bool holdLastStrip(const Band& band);
    const std::uint8_t* codedStrip(std::uint32_t strip, const Band& band, std::size_t& size) const;

    // The row stores are allocated whole and their rows are whole numbers of
    // samples, so 16-bit rows are aligned for their samples.
    const linkcore::PixelConverter converter_;
    const int transformInputs_;
    const StripFormat format_;
    const ConversionEnds& ends_;
    RowStore& input_;
    RowStore& converted_;
    const bool coded_;  // strips are coded by the threads; else rows are written line by line

    std::uint32_t bandRows_ = 0;
    std::size_t bandCount_ = 0;
    std::vector<Band> bands_;  // one per slot
    std::vector<std::unique_ptr<StripEncoder>> encoders_;  // one per thread, made on first use
    // With extra samples: one band's colour before and after the link, per
    // thread.
    struct ColourBuffers {
        std::vector<std::uint8_t> colour;
        std::vector<std::uint8_t> converted;
    };
    std::vector<ColourBuffers> colourBuffers_;

    // The writer's: the last strip of the band stored last, written when the
    // row after it is reached, as a scanline writer writes it.
    std::vector<std::uint8_t> held_;
    std::uint32_t heldStrip_ = 0;
    bool holding_ = false;
    bool lineWriteFailed_ = false;
    ConversionResult result_ = ConversionResult::Complete;
};

// Bands hold whole strips when strips are coded, and fit the row stores with
// at least one band per slot.
bool Conversion::planBands(std::size_t threads) {
    const std::uint32_t height = format_.height;
    const std::uint64_t rowBytes = std::max<std::uint64_t>(converted_.rowBytes(), 1);
    const std::uint64_t capacity = std::min(input_.rows(), converted_.rows());
    const std::uint64_t wanted = std::max<std::uint64_t>(kBandBytes / rowBytes, 1);
    std::uint64_t rows = std::min<std::uint64_t>(wanted, height);
    if (coded_) {
        const std::uint64_t strip = std::min(format_.rowsPerStrip, height);
        if (strip == 0 || strip > capacity || rowBytes != format_.rowBytes()) {
            return false;
        }
        rows = strip * std::max<std::uint64_t>(std::min(wanted, capacity) / strip, 1);
    }
    bandRows_ = static_cast<std::uint32_t>(std::min(rows, capacity));
    bandCount_ = height == 0 ? 0 : (std::size_t{height} - 1) / bandRows_ + 1;
    const std::size_t slots =
        threads <= 1 ? 1 : std::clamp<std::size_t>(static_cast<std::size_t>(capacity / bandRows_), 1, kBandsPerThread * threads);

    const std::uint64_t stripsPerBand = coded_ ? (bandRows_ - 1) / format_.rowsPerStrip + 1 : 0;
    // Room for the codec's worst case, so that coding never allocates; the
    // buffers would grow should a codec ever need more.
    const std::uint32_t stripRows = std::min(format_.rowsPerStrip, height);
    const std::uint64_t stripBound = codedStripBound(format_.compression, rowBytes, stripRows);
    try {
        bands_.resize(slots);
        for (std::size_t slot = 0; slot < slots; ++slot) {
            Band& band = bands_[slot];
            band.input = input_.row(slot * bandRows_);
            band.converted = converted_.row(slot * bandRows_);
            if (coded_) {
                band.coded.reserve(static_cast<std::size_t>(stripsPerBand * stripBound));
                band.stripEnds.reserve(static_cast<std::size_t>(stripsPerBand));
            }
        }
        if (coded_) {
            held_.reserve(static_cast<std::size_t>(stripBound));
        }
        encoders_.resize(threads);
        if (ends_.extras != nullptr) {
            const std::size_t bandPixels = std::size_t{bandRows_} * format_.width;
            colourBuffers_.resize(std::max<std::size_t>(threads, 1));
            for (ColourBuffers& buffers : colourBuffers_) {
                buffers.colour.resize(bandPixels * static_cast<std::size_t>(ends_.extras->inputColour) *
                                      ends_.input.bytesPerSample);
                buffers.converted.resize(bandPixels * static_cast<std::size_t>(ends_.extras->outputColour) *
                                         ends_.output.bytesPerSample);
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

ConversionResult Conversion::run(std::size_t threads, const linkcore::ThreadStarter& starter) {
    if (format_.height == 0) {
        return ConversionResult::Complete;
    }
    if (!converter_ || !planBands(threads)) {
        // As a scanline writer that cannot get its buffer fails on row 0 (a
        // pair of formats no kernel converts never comes from the programs).
        progress(0);
        return ConversionResult::WriteFailed;
    }
    linkcore::BandStages stages;
    stages.load = [this](std::size_t index, std::size_t slot) { return load(index, slot); };
    stages.process = [this](std::size_t, std::size_t slot, std::size_t worker) { process(slot, worker); };
    stages.store = [this](std::size_t, std::size_t slot) { return store(slot); };
    if (!linkcore::runBands(bandCount_, threads, bands_.size(), stages, starter)) {
        return result_;
    }
    // The last strip goes out when the output is completed; a line that could
    // not be written shows only then, as when the output held every row until
    // it was completed.
    if (holding_) {
        const bool written = ends_.writeStrip(heldStrip_, held_.data(), held_.size());
        holding_ = false;
        if (!written) {
            return ConversionResult::WriteFailed;
        }
    }
    return lineWriteFailed_ ? ConversionResult::WriteFailed : ConversionResult::Complete;
}

bool Conversion::load(std::size_t index, std::size_t slot) {
    Band& band = bands_[slot];
    band.firstRow = static_cast<std::uint32_t>(index * bandRows_);
    band.rows = std::min(bandRows_, format_.height - band.firstRow);
    band.loadedRows = 0;
    // Nothing more is read once the conversion is to stop; the store that
    // follows ends the run.
    if (stopRequested()) {
        return false;
    }
    for (; band.loadedRows < band.rows; ++band.loadedRows) {
        if (!ends_.readRow(band.input + band.loadedRows * input_.rowBytes())) {
            return false;
        }
    }
    return true;
}

void Conversion::process(std::size_t slot, std::size_t worker) {
    Band& band = bands_[slot];
    const std::size_t pixels = std::size_t{band.loadedRows} * format_.width;
    if (ends_.extras != nullptr) {
        // The colour goes through the link on its own, in the thread's
        // buffers; the extras join it afterwards.
        ColourBuffers& buffers = colourBuffers_[worker];
        linkcore::takeColour(band.input, buffers.colour.data(), pixels, *ends_.extras, ends_.input);
        if (ends_.invertColour) {
            const std::size_t colour = static_cast<std::size_t>(ends_.extras->inputColour);
            linkcore::invertColourSamples(buffers.colour.data(), pixels, colour, colour, ends_.input);
        }
        converter_.convert(buffers.colour.data(), buffers.converted.data(), pixels);
        linkcore::joinExtras(buffers.converted.data(), band.input, band.converted, pixels, *ends_.extras, ends_.input,
                   ends_.output);
    } else {
        if (ends_.invertColour) {
            // The band's input rows are the link's pixels and nothing else.
            const std::size_t colour = static_cast<std::size_t>(transformInputs_);
            linkcore::invertColourSamples(band.input, pixels, colour, colour, ends_.input);
        }
        converter_.convert(band.input, band.converted, pixels);
    }
    if (ends_.toStoredForm) {
        ends_.toStoredForm(band.converted, band.loadedRows);
    }
    if (!coded_) {
        return;
    }
    band.coded.clear();
    band.stripEnds.clear();
    std::unique_ptr<StripEncoder>& encoder = encoders_[worker];
    if (!encoder) {
        encoder = StripEncoder::create(format_, ends_.encoderMessages);
    }
    // A band starts on a strip; its last strip may be short. Strips that
    // cannot be coded are missing from stripEnds, which the writer notices.
    for (std::uint32_t done = 0; done < band.loadedRows;) {
        const std::uint32_t rows = std::min(format_.rowsPerStrip, band.loadedRows - done);
        if (!encoder || !encoder->encode(band.converted + done * converted_.rowBytes(), rows, band.coded)) {
            return;
        }
        band.stripEnds.push_back(band.coded.size());
        done += rows;
    }
}

// What a scanline writer would have done for each row of the band: the
// progress line, then the row, which first flushes the strip before it when
// it begins a strip. A row that could not be read ends the run as it would
// have: the output keeps the strip holding the rows before it.
bool Conversion::store(std::size_t slot) {
    if (stopRequested()) {
        result_ = ConversionResult::Stopped;
        return false;
    }
    const Band& band = bands_[slot];
    const std::uint32_t end = band.firstRow + band.loadedRows;
    for (std::uint32_t row = band.firstRow; row < end; ++row) {
        if (row % 100 == 0) {
            progress(row);
        }
        if (!coded_) {
            std::uint8_t* converted = band.converted + std::uint64_t{row - band.firstRow} * converted_.rowBytes();
            if (!lineWriteFailed_ && !ends_.writeLine(converted)) {
                lineWriteFailed_ = true;
            }
            continue;
        }
        if (row % format_.rowsPerStrip != 0) {
            continue;
        }
        // The strip before is complete; this one must have been coded, or
        // it could not be written when its turn comes.
        std::size_t size = 0;
        if ((row > 0 && !writeStripBefore(row, band)) || codedStrip(row / format_.rowsPerStrip, band, size) == nullptr) {
            result_ = ConversionResult::WriteFailed;
            return false;
        }
    }
    if (band.loadedRows < band.rows) {
        if (end % 100 == 0) {
            progress(end);
        }
        if (coded_ && end > 0) {
            // Completing the output writes it; a failure then goes unreported.
            writeStripBefore(end, band);
        }
        result_ = ConversionResult::ReadFailed;
        return false;
    }
    if (coded_ && !holdLastStrip(band)) {
        result_ = ConversionResult::WriteFailed;
        return false;
    }
    return true;
}

// Writes the strip that holds row - 1.
bool Conversion::writeStripBefore(std::uint32_t row, const Band& band) {
    const std::uint32_t strip = (row - 1) / format_.rowsPerStrip;
    std::size_t size = 0;
    const std::uint8_t* data = codedStrip(strip, band, size);
    if (data == nullptr) {
        return false;
    }
    if (holding_ && heldStrip_ == strip) {
        holding_ = false;
    }
    return ends_.writeStrip(strip, data, size);
}

bool Conversion::holdLastStrip(const Band& band) {
    const std::uint32_t strip = (band.firstRow + band.rows - 1) / format_.rowsPerStrip;
    std::size_t size = 0;
    const std::uint8_t* data = codedStrip(strip, band, size);
    if (data == nullptr || !copyInto(held_, data, size)) {
        return false;
    }
    heldStrip_ = strip;
    holding_ = true;
    return true;
}

// The coded bytes of a strip of the band, or of the held strip; nullptr when
// they are not there (coding failed).
const std::uint8_t* Conversion::codedStrip(std::uint32_t strip, const Band& band, std::size_t& size) const {
    const std::uint32_t firstStrip = band.firstRow / format_.rowsPerStrip;
    if (strip < firstStrip) {
        if (!holding_ || heldStrip_ != strip) {
            return nullptr;
        }
        size = held_.size();
        return held_.data();
    }
    const std::size_t index = strip - firstStrip;
    if (index >= band.stripEnds.size()) {
        return nullptr;
    }
    const std::size_t begin = index == 0 ? 0 : band.stripEnds[index - 1];
    size = band.stripEnds[index] - begin;
    return band.coded.data() + begin;
}

}  // namespace

void RowStore::Release::operator()(std::uint8_t* bytes) const { std::free(bytes); }

RowStore::RowStore(std::uint64_t rowBytes, std::uint32_t imageRows)
    : rowBytes_(rowBytes),
      rows_(static_cast<std::uint32_t>(
          std::clamp<std::uint64_t>(kRowStoreBytes / std::max<std::uint64_t>(rowBytes, 1), 1, std::max(imageRows, 1U)))) {
    // calloc: zeroed without touching pages that a conversion never uses.
    // Rows of no bytes still make a store, as the output may still be opened.
    const std::uint64_t bytes = std::max<std::uint64_t>(rowBytes_ * rows_, 1);
    if (bytes <= static_cast<std::uint64_t>(static_cast<std::size_t>(-1))) {
        bytes_.reset(static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(bytes), 1)));
    }
}

const char* failureIdentifier(ConversionResult result) {
    switch (result) {
    case ConversionResult::ReadFailed:
        return "ERR_IMAGE_READ_LINE\n";
    case ConversionResult::WriteFailed:
        return "ERR_IMAGE_WRITE_LINE\n";
    case ConversionResult::Complete:
    case ConversionResult::Stopped:
        break;
    }
    return nullptr;
}

const char* reportFailure(ConversionResult result, const std::string& inputPath, const std::string& outputPath,
                          linkcore::MessageSink& sink) {
    if (result == ConversionResult::ReadFailed) {
        sink.reason(inputPath, "the image data cannot be read (damaged or cut short)");
    } else if (result == ConversionResult::WriteFailed) {
        sink.reason(outputPath, "the output cannot be written (is the disk full?)");
    }
    return failureIdentifier(result);
}

std::string cannotCreateReason(int error) {
    return std::string("the output cannot be created (") + std::strerror(error) + ")";
}

void reportOtherPages(const std::string& inputPath, std::uint32_t otherPages, linkcore::MessageSink& sink) {
    if (otherPages > 0) {
        sink.notice(inputPath, "converted the first page only; the other " + std::to_string(otherPages) +
                                             " page(s) were not converted");
    }
}

ConversionResult convertImage(const linkcore::LinkTransform& transform, const StripFormat& format, RowStore& input,
                              RowStore& converted, const ConversionEnds& ends, unsigned threads,
                              const linkcore::ThreadStarter& starter) {
    Conversion conversion(transform, format, input, converted, ends);
    return conversion.run(std::max(threads, 1U), starter);
}

}  // namespace linktiff
