#include "LinkApplyRun.h"

#include <cstdio>
#include <cstdlib>

#include "ConversionJob.h"
#include "LinkApplyPolicy.h"
#include "RunSettings.h"

namespace linkapply {

namespace {

// The optional fourth argument is read like "%d": leading blanks, an optional
// sign and the digits up to the first other character. 1 keeps LZW, any
// other number turns compression off. Text that does not start with a number
// keeps the default, LZW.
std::uint16_t compressionFrom(const char* selector) {
    // strtol rather than sscanf: a number out of range is defined here (it
    // saturates, and is not 1), where "%d" would leave it undefined.
    char* end = nullptr;
    const long number = std::strtol(selector, &end, 10);
    if (end == selector) {
        return COMPRESSION_LZW;
    }
    return number == 1 ? COMPRESSION_LZW : COMPRESSION_NONE;
}

}  // namespace

int runLinkApply(int argc, char* argv[]) {
    if (argc < 4) {
        const char* name = argc > 0 && argv[0] != nullptr ? argv[0] : "linkapply";
        std::printf("Usage : %s infile.tif outfile.tif devicelink.icc [isLzw(1/0)]\n", name);
        return 1;
    }
    linktiff::ConversionJob job;
    job.inputPath = argv[1];
    job.outputPath = argv[2];
    job.profilePath = argv[3];
    job.policy = linkApplyPolicy(argc == 5 ? compressionFrom(argv[4]) : COMPRESSION_LZW);
    job.threads = programsupport::threadsFromEnvironment();
    job.threadStarter = programsupport::threadStarter("linkapply");
    job.kernelRequest = programsupport::kernelRequestFromEnvironment();
    linkcore::StandardStreamsSink sink("linkapply");
    return linktiff::runConversionJob(job, sink).converted ? 0 : 1;
}

}  // namespace linkapply
