#include "CmykLinkRun.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "FileIdentity.h"
#include "ImageConversion.h"
#include "LinkTransform.h"
#include "ProfileReader.h"
#include "ThreadCount.h"
#include "TiffInput.h"

namespace cmyklink {

namespace {

// The output format is fixed: four 8-bit samples per pixel.
constexpr int kOutputSamples = 4;

void ignoreWarning(const char*, const char*, va_list) {}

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
void setOutputFields(TIFF* tiff, std::uint32_t width, std::uint32_t height, int outputChannels) {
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
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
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
    // The input closes first; the rest goes with the run, in reverse order.
    input_.close();
    // Closing cannot report a failure, and the last strip and the directory
    // are written only then: a full disk would otherwise end as a success.
    if (TIFFFlush(output_.get()) != 1) {
        std::printf("ERR_IMAGE_WRITE_LINE\n");
        return 1;
    }
    return 0;
}

const char* CmykRun::openInput() {
    if (!input_.open(inputPath_)) {
        return "ERR_IMAGE_OPEN_READIMAGE\n";
    }
    if (input_.describe() != linktiff::InputRefusal::Accepted) {
        return "ERR_IMAGE_READ_HEADER\n";
    }
    readRows_ = std::make_unique<linktiff::RowStore>(input_.rowBytes(), input_.description().height);
    if (!*readRows_ || !input_.reserve()) {
        return "ERR_MEM_ALLOCATE_READBUF\n";
    }
    return nullptr;
}

const char* CmykRun::loadTransform() {
    transform_ = std::make_unique<linkcore::LinkTransform>();
    const linktiff::InputDescription& input = input_.description();
    if (transform_->load(profilePath_, static_cast<std::int32_t>(input.width)) == 0) {
        return "ERR_PROFILE_READ\n";
    }
    // Four output channels fill the four-sample output lines exactly; any other
    // count would leave them short or overrun them.
    if (input.samplesPerPixel != transform_->inputChannels() ||
        transform_->outputChannels() != kOutputSamples) {
        return "ERR_MAIN_MISMATCH_LUTCOLOR\n";
    }
    convertedBytes_ = std::uint64_t{input.width} * static_cast<std::uint64_t>(transform_->outputChannels());
    convertedRows_ = std::make_unique<linktiff::RowStore>(convertedBytes_, input.height);
    if (!*convertedRows_) {
        return "ERR_MEM_ALLOCATE_WRITEBUF\n";
    }
    return nullptr;
}

const char* CmykRun::openOutput() {
    // Opening for writing truncates: never do that to one of the run's inputs.
    if (linkcore::sameFile(outputPath_, inputPath_) || linkcore::sameFile(outputPath_, profilePath_)) {
        return "ERR_IMAGE_OPEN_WRITEIMAGE\n";
    }
    output_.reset(TIFFOpen(outputPath_, "w"));
    if (!output_) {
        return "ERR_IMAGE_OPEN_WRITEIMAGE\n";
    }
    setOutputFields(output_.get(), input_.description().width, input_.description().height,
                    transform_->outputChannels());
    // The converted rows are the output's scanlines as they are.
    const tmsize_t scanlineBytes = TIFFScanlineSize(output_.get());
    if (scanlineBytes <= 0 || static_cast<std::uint64_t>(scanlineBytes) != convertedBytes_) {
        return "ERR_IMAGE_WRITE_HEADER\n";
    }
    return nullptr;
}

const char* CmykRun::convertLines() {
    linktiff::ConversionEnds ends;
    // A row that cannot be read would leave stale pixels in the output: it
    // ends the run.
    ends.readRow = [this](std::uint8_t* row) { return input_.readRow(row); };
    ends.writeStrip = [this](std::uint32_t strip, const std::uint8_t* data, std::size_t size) {
        return linktiff::writeCodedStrip(output_.get(), strip, data, size);
    };
    return linktiff::failureIdentifier(linktiff::convertImage(*transform_, linktiff::StripFormat::of(output_.get()),
                                                              *readRows_, *convertedRows_, ends,
                                                              linkcore::conversionThreadCount()));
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
