#include "LinkApplyRun.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Diagnostics.h"
#include "FileIdentity.h"
#include "ImageConversion.h"
#include "ImageHandle.h"
#include "LinkHeader.h"
#include "LinkTransform.h"
#include "ProfileReader.h"
#include "ThreadCount.h"

namespace linkapply {

namespace {

constexpr int kCompressionNone = 1;
constexpr int kCompressionLzw = 5;

// The optional fourth argument is read like "%d": leading blanks, an optional
// sign and the digits up to the first other character. 1 keeps LZW, any
// other number turns compression off. Text that does not start with a number
// keeps the default, LZW.
int compressionFrom(const char* selector) {
    // strtol rather than sscanf: a number out of range is defined here (it
    // saturates, and is not 1), where "%d" would leave it undefined.
    char* end = nullptr;
    const long number = std::strtol(selector, &end, 10);
    if (end == selector) {
        return kCompressionLzw;
    }
    return number == 1 ? kCompressionLzw : kCompressionNone;
}

int fail(const char* message) {
    std::printf("%s", message);
    return 1;
}

// The reason on standard error, then the identifier on standard output.
int fail(const char* file, const std::string& reason, const char* message) {
    linkcore::printReason(file, reason);
    return fail(message);
}

// Converts every scanline from the top on the run's threads. Returns the
// message of the first failure, or nullptr when all lines were written.
linktiff::ConversionResult convertLines(ImageHandle& input, ImageHandle& output,
                                       const linkcore::LinkTransform& transform, linktiff::RowStore& readRows,
                                       linktiff::RowStore& writeRows) {
    linktiff::ConversionEnds ends;
    if (input.bitsPerSample() == 16) {
        ends.depths = linktiff::SampleDepths::In16Out16;
    }
    ends.readRow = [&input](std::uint8_t* row) { return input.readLine(row) == 1; };
    ends.toStoredForm = [&output](std::uint8_t* rows, std::size_t count) { output.toStoredForm(rows, count); };
    ends.writeStrip = [&output](std::uint32_t strip, const std::uint8_t* data, std::size_t size) {
        return output.writeCodedStrip(strip, data, size) == 1;
    };
    ends.writeLine = [&output](std::uint8_t* row) { return output.writeStoredLine(row) == 1; };
    return linktiff::convertImage(transform, output.stripFormat(), readRows, writeRows, ends,
                                  linkcore::conversionThreadCount());
}

}  // namespace

// Resources are acquired in the order input image, read rows, transform,
// write rows, output image; being locals, they are released in the reverse
// order on every return, after the message has been printed.
int runLinkApply(int argc, char* argv[]) {
    if (argc < 4) {
        const char* name = argc > 0 && argv[0] != nullptr ? argv[0] : "linkapply";
        std::printf("Usage : %s infile.tif outfile.tif devicelink.icc [isLzw(1/0)]\n", name);
        return 1;
    }
    const char* inputPath = argv[1];
    const char* outputPath = argv[2];
    const char* profilePath = argv[3];
    const int compression = argc == 5 ? compressionFrom(argv[4]) : kCompressionLzw;
    // Reasons on standard error start with the program's name.
    linkcore::setDiagnosticProgramName("linkapply");

    ImageHandle input;
    if (input.openRead(inputPath) == 0) {
        return fail(inputPath, linktiff::openFailureReason(inputPath), "ERR_IMAGE_OPEN_READIMAGE\n");
    }
    if (input.readHeader() == 0) {
        return fail(inputPath, input.refusalReason(), "ERR_IMAGE_READ_HEADER\n");
    }
    // 16-bit inputs give 16-bit outputs.
    const std::uint64_t sampleBytes = input.bitsPerSample() == 16 ? 2 : 1;
    linktiff::RowStore readRows(std::uint64_t(input.width()) * static_cast<std::uint64_t>(input.samplesPerPixel()) *
                                    sampleBytes,
                                static_cast<std::uint32_t>(input.height()));
    if (!readRows || input.reserveReadBuffer() == 0) {
        return fail(inputPath, "not enough memory to read the image", "ERR_MEM_ALLOCATE_READBUF\n");
    }
    const linkcore::LinkHeader header = linkcore::LinkHeader::of(profilePath);
    if (!linkcore::checkDeviceLinkClass(profilePath, header)) {
        return fail("ERR_PROFILE_READ\n");
    }
    linkcore::LinkTransform transform;
    if (transform.load(profilePath, input.width()) == 0) {
        return fail("ERR_PROFILE_READ\n");
    }
    const std::string mismatch = input.linkMismatch(transform.inputChannels(), header.inputSpace);
    if (!mismatch.empty()) {
        return fail(inputPath, mismatch, "ERR_MAIN_MISMATCH_LUTCOLOR\n");
    }
    if (sampleBytes == 2 && !transform.prepareSixteenBitInput()) {
        return fail(profilePath, "not enough memory for the link's 16-bit input tables", "ERR_PROFILE_READ\n");
    }
    linktiff::RowStore writeRows(std::uint64_t(input.width()) *
                                     static_cast<std::uint64_t>(transform.outputChannels()) * sampleBytes,
                                 static_cast<std::uint32_t>(input.height()));
    if (!writeRows) {
        return fail(inputPath, "not enough memory for the converted rows", "ERR_MEM_ALLOCATE_WRITEBUF\n");
    }
    const std::string clash = linkcore::outputClash(outputPath, inputPath, profilePath);
    if (!clash.empty()) {
        return fail(outputPath, clash, "ERR_IMAGE_OPEN_WRITEIMAGE\n");
    }
    ImageHandle output;
    if (output.openWrite(outputPath) == 0) {
        const int error = errno;
        return fail(outputPath, linktiff::cannotCreateReason(error), "ERR_IMAGE_OPEN_WRITEIMAGE\n");
    }
    output.setCompression(compression);
    output.setBitsPerSample(input.bitsPerSample());
    output.setOrientation(input.orientation());
    if (output.writeHeader(input.width(), input.height(), transform.outputChannels()) == 0) {
        const int channels = transform.outputChannels();
        const bool writable = channels == 1 || (channels >= 3 && channels <= 8);
        return fail(outputPath,
                    writable ? std::string("the output's header cannot be written")
                             : "the link puts out " + std::to_string(channels) +
                                   " channels; a TIFF output takes 1, 3 or 4 to 8",
                    "ERR_IMAGE_WRITE_HEADER\n");
    }
    const linktiff::ConversionResult result = convertLines(input, output, transform, readRows, writeRows);
    if (result != linktiff::ConversionResult::Complete) {
        return fail(linktiff::reportFailure(result, inputPath, outputPath));
    }
    const std::uint32_t otherPages = input.otherPages();
    input.close();
    // Closing cannot report a failure, and the last strip and the directory
    // are written only then: a full disk would otherwise end as a success.
    if (output.flush() == 0) {
        return fail(linktiff::reportFailure(linktiff::ConversionResult::WriteFailed, inputPath, outputPath));
    }
    output.close();
    linktiff::reportOtherPages(inputPath, otherPages);
    return 0;
}

}  // namespace linkapply
