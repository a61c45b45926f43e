#include "CmykLinkRun.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

#include "FileIdentity.h"
#include "ImageConversion.h"
#include "InputImageLimits.h"
#include "LinkTransform.h"
#include "ThreadCount.h"

namespace cmyklink {

namespace {

// The output format is fixed: four 8-bit samples per pixel.
constexpr int kOutputSamples = 4;

// Image sizes and scanline byte counts stay within a signed 32-bit count: the
// transform takes its pixels per line, and the progress line its line numbers,
// as 32-bit integers.
constexpr std::uint64_t kMaxCount = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());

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

// The input's fields as read from its first directory. Fields that may be
// absent start at their TIFF defaults.
struct InputFields {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t samplesPerPixel = 1;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t bitsPerSample = 1;
    std::uint16_t planarConfig = PLANARCONFIG_CONTIG;
    std::uint16_t photometric = 0;
    std::uint16_t predictor = 1;
    std::uint32_t rowsPerStrip = 0;
    float xResolution = 0.0f;
    float yResolution = 0.0f;
};

InputFields readInputFields(TIFF* tiff) {
    InputFields fields;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &fields.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &fields.height);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &fields.samplesPerPixel);
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &fields.compression);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &fields.bitsPerSample);
    TIFFGetField(tiff, TIFFTAG_PLANARCONFIG, &fields.planarConfig);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &fields.photometric);
    TIFFGetField(tiff, TIFFTAG_PREDICTOR, &fields.predictor);
    TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &fields.rowsPerStrip);
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &fields.xResolution);
    TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &fields.yResolution);
    return fields;
}

// 1 when one scanline of the input is exactly width x samples per pixel bytes
// (8-bit samples, interleaved, in strips) and the run's byte counts fit; the
// read buffer is sized from that product, so anything else would overrun it.
int inputFitsReadBuffer(TIFF* tiff, const InputFields& fields, std::uint64_t fileBytes) {
    if (fields.bitsPerSample != 8 || fields.planarConfig != PLANARCONFIG_CONTIG || TIFFIsTiled(tiff) != 0) {
        return 0;
    }
    if (fields.width > kMaxCount || fields.height > kMaxCount) {
        return 0;
    }
    const std::uint64_t lineBytes = std::uint64_t{fields.width} * fields.samplesPerPixel;
    const std::uint64_t outputBytes = std::uint64_t{fields.width} * kOutputSamples;
    if (lineBytes > kMaxCount || outputBytes > kMaxCount) {
        return 0;
    }
    if (!linkcore::declaredImageFitsFile(fileBytes, lineBytes, fields.height)) {
        return 0;
    }
    // Subsampled layouts have scanlines of another size than the product.
    return TIFFScanlineSize64(tiff) == lineBytes ? 1 : 0;
}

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

    TiffFile input_;
    InputFields fields_;
    std::uint32_t nextRow_ = 0;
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
    input_.reset();
    // Closing cannot report a failure, and the last strip and the directory
    // are written only then: a full disk would otherwise end as a success.
    if (TIFFFlush(output_.get()) != 1) {
        std::printf("ERR_IMAGE_WRITE_LINE\n");
        return 1;
    }
    return 0;
}

const char* CmykRun::openInput() {
    // Read, not mapped: pages of a mapped input stay resident as the rows go
    // by, so memory would grow with the image.
    input_.reset(TIFFOpen(inputPath_, "rm"));
    if (!input_) {
        return "ERR_IMAGE_OPEN_READIMAGE\n";
    }
    fields_ = readInputFields(input_.get());
    if (inputFitsReadBuffer(input_.get(), fields_, linkcore::fileSizeOf(inputPath_)) == 0) {
        return "ERR_IMAGE_READ_HEADER\n";
    }
    readRows_ = std::make_unique<linktiff::RowStore>(std::uint64_t{fields_.width} * fields_.samplesPerPixel,
                                                     fields_.height);
    if (!*readRows_) {
        return "ERR_MEM_ALLOCATE_READBUF\n";
    }
    nextRow_ = 0;
    return nullptr;
}

const char* CmykRun::loadTransform() {
    transform_ = std::make_unique<linkcore::LinkTransform>();
    if (transform_->load(profilePath_, static_cast<std::int32_t>(fields_.width)) == 0) {
        return "ERR_PROFILE_READ\n";
    }
    // Four output channels fill the four-sample output lines exactly; any other
    // count would leave them short or overrun them.
    if (fields_.samplesPerPixel != transform_->inputChannels() ||
        transform_->outputChannels() != kOutputSamples) {
        return "ERR_MAIN_MISMATCH_LUTCOLOR\n";
    }
    convertedBytes_ = std::uint64_t{fields_.width} * static_cast<std::uint64_t>(transform_->outputChannels());
    convertedRows_ = std::make_unique<linktiff::RowStore>(convertedBytes_, fields_.height);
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
    setOutputFields(output_.get(), fields_.width, fields_.height, transform_->outputChannels());
    // The converted rows are the output's scanlines as they are.
    const tmsize_t scanlineBytes = TIFFScanlineSize(output_.get());
    if (scanlineBytes <= 0 || static_cast<std::uint64_t>(scanlineBytes) != convertedBytes_) {
        return "ERR_IMAGE_WRITE_HEADER\n";
    }
    return nullptr;
}

const char* CmykRun::convertLines() {
    linktiff::ConversionEnds ends;
    ends.readRow = [this](std::uint8_t* row) {
        // A row that cannot be read would leave stale pixels in the output.
        if (TIFFReadScanline(input_.get(), row, nextRow_, 0) < 0) {
            return false;
        }
        ++nextRow_;
        return true;
    };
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
    CmykRun run(argv[1], argv[2], argv[3]);
    return run.run();
}

}  // namespace cmyklink
