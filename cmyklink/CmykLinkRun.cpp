#include "CmykLinkRun.h"

#include <tiffio.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "Diagnostics.h"
#include "FileIdentity.h"
#include "ImageConversion.h"
#include "LinkHeader.h"
#include "LinkTransform.h"
#include "ProfileReader.h"
#include "ThreadCount.h"
#include "TiffInput.h"
#include "TiffOpen.h"

namespace cmyklink {

namespace {

// The output format is fixed: four 8-bit samples per pixel.
constexpr int kOutputSamples = 4;

void ignoreWarning(const char*, const char*, va_list) {}

// Prints the reason on standard error now; the run prints the identifier.
const char* refuse(const char* file, const std::string& reason, const char* identifier) {
    linkcore::printReason(file, reason);
    return identifier;
}

// Silences the library's warnings for the run and puts the previous handler
// back afterwards, so that a caller in the same process keeps its own. Errors
// stay with the library's default handler.
class SilencedWarnings {
public:
    SilencedWarnings() : previous_(TIFFSetWarningHandler(ignoreWarning)) {}
    ~SilencedWarnings() { TIFFSetWarningHandler(previous_); }
    SilencedWarnings(const SilencedWarnings&) = delete;
    SilencedWarnings& operator=(const SilencedWarnings&) = delete;

private:
    TIFFErrorHandler previous_;
};

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TiffFile = std::unique_ptr<TIFF, TiffCloser>;

// The fixed output format. The default strip size is taken while
// SamplesPerPixel still holds the transform's channel count; the format then
// declares four samples.
void setOutputFields(TIFF* tiff, std::uint32_t width, std::uint32_t height, int outputChannels,
                     std::uint16_t orientation) {
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, outputChannels);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, kOutputSamples);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The pixels keep their order, so the output shows them as the input does.
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 72.0);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 72.0);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
}

// One conversion run. The members are declared in the order the run acquires
// them, so that on every path they are released in the reverse order.
class CmykRun {
public:
    CmykRun(const char* inputPath, const char* outputPath, const char* profilePath)
        : inputPath_(inputPath), outputPath_(outputPath), profilePath_(profilePath) {}

    // The exit code; the failure's identifier has been printed when it is 1.
    int run();

private:
    const char* openInput();
    const char* loadTransform();
    const char* openOutput();
    const char* convertLines();

    const char* inputPath_;
    const char* outputPath_;
    const char* profilePath_;

    linktiff::TiffInput input_;
    std::unique_ptr<linktiff::RowStore> readRows_;
    std::unique_ptr<linkcore::LinkTransform> transform_;
    std::unique_ptr<linktiff::RowStore> convertedRows_;
    std::uint64_t convertedBytes_ = 0;
    TiffFile output_;
};

int CmykRun::run() {
    const char* failure = openInput();
    if (failure == nullptr) {
        failure = loadTransform();
    }
    if (failure == nullptr) {
        failure = openOutput();
    }
    if (failure == nullptr) {
        failure = convertLines();
    }
    if (failure != nullptr) {
        std::printf("%s", failure);
        return 1;
    }
    const std::uint32_t otherPages = input_.otherPages();
    // The input closes first; the rest goes with the run, in reverse order.
    input_.close();
    // Closing cannot report a failure, and the last strip and the directory
    // are written only then: a full disk would otherwise end as a success.
    if (TIFFFlush(output_.get()) != 1) {
        std::printf("%s", linktiff::reportFailure(linktiff::ConversionResult::WriteFailed, inputPath_, outputPath_));
        return 1;
    }
    linktiff::reportOtherPages(inputPath_, otherPages);
    return 0;
}

const char* CmykRun::openInput() {
    if (!input_.open(inputPath_)) {
        return refuse(inputPath_, linktiff::openFailureReason(inputPath_), "ERR_IMAGE_OPEN_READIMAGE\n");
    }
    const linktiff::InputRefusal refusal = input_.describe();
    if (refusal != linktiff::InputRefusal::Accepted) {
        return refuse(inputPath_, linktiff::refusalReason(refusal, input_.description()), "ERR_IMAGE_READ_HEADER\n");
    }
    readRows_ = std::make_unique<linktiff::RowStore>(input_.rowBytes(), input_.description().height);
    if (!*readRows_ || !input_.reserve()) {
        return refuse(inputPath_, "not enough memory to read the image", "ERR_MEM_ALLOCATE_READBUF\n");
    }
    return nullptr;
}

const char* CmykRun::loadTransform() {
    const linkcore::LinkHeader header = linkcore::LinkHeader::of(profilePath_);
    if (!linkcore::checkDeviceLinkClass(profilePath_, header)) {
        return "ERR_PROFILE_READ\n";
    }
    transform_ = std::make_unique<linkcore::LinkTransform>();
    const linktiff::InputDescription& input = input_.description();
    if (transform_->load(profilePath_, static_cast<std::int32_t>(input.width)) == 0) {
        return "ERR_PROFILE_READ\n";
    }
    const std::string mismatch = linktiff::linkMismatchReason(input, transform_->inputChannels(), header.inputSpace);
    if (!mismatch.empty()) {
        return refuse(inputPath_, mismatch, "ERR_MAIN_MISMATCH_LUTCOLOR\n");
    }
    // Four output channels fill the four-sample output lines exactly; any other
    // count would leave them short or overrun them.
    if (transform_->outputChannels() != kOutputSamples) {
        return refuse(profilePath_,
                      "the link puts out " + std::to_string(transform_->outputChannels()) +
                          " channels; cmyklink writes CMYK (4)",
                      "ERR_MAIN_MISMATCH_LUTCOLOR\n");
    }
    if (input.bitsPerSample == 16 && !transform_->prepareSixteenBitInput()) {
        return refuse(profilePath_, "not enough memory for the link's 16-bit input tables", "ERR_PROFILE_READ\n");
    }
    convertedBytes_ = std::uint64_t{input.width} * static_cast<std::uint64_t>(transform_->outputChannels());
    convertedRows_ = std::make_unique<linktiff::RowStore>(convertedBytes_, input.height);
    if (!*convertedRows_) {
        return refuse(inputPath_, "not enough memory for the converted rows", "ERR_MEM_ALLOCATE_WRITEBUF\n");
    }
    return nullptr;
}

const char* CmykRun::openOutput() {
    // Opening for writing truncates: never do that to one of the run's inputs.
    const std::string clash = linkcore::outputClash(outputPath_, inputPath_, profilePath_);
    if (!clash.empty()) {
        return refuse(outputPath_, clash, "ERR_IMAGE_OPEN_WRITEIMAGE\n");
    }
    output_.reset(linktiff::openTiff(outputPath_, "w"));
    if (!output_) {
        const int error = errno;
        return refuse(outputPath_, linktiff::cannotCreateReason(error), "ERR_IMAGE_OPEN_WRITEIMAGE\n");
    }
    setOutputFields(output_.get(), input_.description().width, input_.description().height,
                    transform_->outputChannels(), input_.description().orientation);
    // The converted rows are the output's scanlines as they are.
    const tmsize_t scanlineBytes = TIFFScanlineSize(output_.get());
    if (scanlineBytes <= 0 || static_cast<std::uint64_t>(scanlineBytes) != convertedBytes_) {
        return refuse(outputPath_, "the output's header cannot be written", "ERR_IMAGE_WRITE_HEADER\n");
    }
    return nullptr;
}

const char* CmykRun::convertLines() {
    linktiff::ConversionEnds ends;
    // A row that cannot be read would leave stale pixels in the output: it
    // ends the run.
    ends.readRow = [this](std::uint8_t* row) { return input_.readRow(row); };
    if (input_.description().bitsPerSample == 16) {
        ends.depths = linktiff::SampleDepths::In16Out8;
    }
    ends.writeStrip = [this](std::uint32_t strip, const std::uint8_t* data, std::size_t size) {
        return linktiff::writeCodedStrip(output_.get(), strip, data, size);
    };
    const linktiff::ConversionResult result =
        linktiff::convertImage(*transform_, linktiff::StripFormat::of(output_.get()), *readRows_, *convertedRows_,
                               ends, linkcore::conversionThreadCount());
    return linktiff::reportFailure(result, inputPath_, outputPath_);
}

}  // namespace

int runCmykLink(int argc, char* argv[]) {
    if (argc < 4) {
        const char* name = argc > 0 && argv[0] != nullptr ? argv[0] : "";
        std::printf("Usage : %s infile.tif outfile.tif devicelink.icc isLzw(1/0). ERR_MAIN_LESS_ARGUMENT\n", name);
        return 1;
    }
    SilencedWarnings silenced;
    // Reasons on standard error start with the program's name.
    linkcore::setDiagnosticProgramName("cmyklink");
    CmykRun run(argv[1], argv[2], argv[3]);
    return run.run();
}

}  // namespace cmyklink
