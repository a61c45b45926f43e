#include "LinkApplyRun.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FileIdentity.h"
#include "ImageConversion.h"
#include "ImageHandle.h"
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

// The output must never be one of the files the run reads: opening it for
// writing would truncate the user's image or profile.
bool namesAnInput(const char* output, const char* input, const char* profile) {
    return linkcore::sameFile(output, input) || linkcore::sameFile(output, profile);
}

// Converts every scanline from the top on the run's threads. Returns the
// message of the first failure, or nullptr when all lines were written.
const char* convertLines(ImageHandle& input, ImageHandle& output, const linkcore::LinkTransform& transform,
                         linktiff::RowStore& readRows, linktiff::RowStore& writeRows) {
    linktiff::ConversionEnds ends;
    ends.readRow = [&input](std::uint8_t* row) { return input.readLine(row) == 1; };
    ends.toStoredForm = [&output](std::uint8_t* rows, std::size_t count) { output.toStoredForm(rows, count); };
    ends.writeStrip = [&output](std::uint32_t strip, const std::uint8_t* data, std::size_t size) {
        return output.writeCodedStrip(strip, data, size) == 1;
    };
    ends.writeLine = [&output](std::uint8_t* row) { return output.writeStoredLine(row) == 1; };
    return linktiff::failureIdentifier(linktiff::convertImage(transform, output.stripFormat(), readRows, writeRows,
                                                              ends, linkcore::conversionThreadCount()));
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
        return fail("ERR_IMAGE_OPEN_READIMAGE\n");
    }
    if (input.readHeader() == 0) {
        return fail("ERR_IMAGE_READ_HEADER\n");
    }
    linktiff::RowStore readRows(std::uint64_t(input.width()) * static_cast<std::uint64_t>(input.samplesPerPixel()),
                                static_cast<std::uint32_t>(input.height()));
    if (!readRows || input.reserveReadBuffer() == 0) {
        return fail("ERR_MEM_ALLOCATE_READBUF\n");
    }
    linkcore::LinkTransform transform;
    if (transform.load(profilePath, input.width()) == 0) {
        return fail("ERR_PROFILE_READ\n");
    }
    if (input.samplesPerPixel() != transform.inputChannels()) {
        return fail("ERR_MAIN_MISMATCH_LUTCOLOR\n");
    }
    linktiff::RowStore writeRows(std::uint64_t(input.width()) * static_cast<std::uint64_t>(transform.outputChannels()),
                                 static_cast<std::uint32_t>(input.height()));
    if (!writeRows) {
        return fail("ERR_MEM_ALLOCATE_WRITEBUF\n");
    }
    if (namesAnInput(outputPath, inputPath, profilePath)) {
        return fail("ERR_IMAGE_OPEN_WRITEIMAGE\n");
    }
    ImageHandle output;
    if (output.openWrite(outputPath) == 0) {
        return fail("ERR_IMAGE_OPEN_WRITEIMAGE\n");
    }
    output.setCompression(compression);
    if (output.writeHeader(input.width(), input.height(), transform.outputChannels()) == 0) {
        return fail("ERR_IMAGE_WRITE_HEADER\n");
    }
    const char* failure = convertLines(input, output, transform, readRows, writeRows);
    if (failure != nullptr) {
        return fail(failure);
    }
    input.close();
    // Closing cannot report a failure, and the last strip and the directory
    // are written only then: a full disk would otherwise end as a success.
    if (output.flush() == 0) {
        return fail("ERR_IMAGE_WRITE_LINE\n");
    }
    output.close();
    return 0;
}

}  // namespace linkapply
