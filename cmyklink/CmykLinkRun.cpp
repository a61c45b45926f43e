/*
 * Turns the command line into one conversion job under the fixed cmyklink policy, runs it with a
 * standard-streams message sink, and maps the result to exit code 0 or 1.
 */
#include "CmykLinkRun.h"

#include <cstdio>

#include "CmykLinkPolicy.h"
#include "ConversionJob.h"
#include "RunSettings.h"

namespace cmyklink {

int runCmykLink(int argc, char* argv[]) {
    if (argc < 4) {
        // argc may be 0, and printf's %s must not be given a null pointer.
        const char* name = argc > 0 && argv[0] != nullptr ? argv[0] : "";
        std::printf("Usage : %s infile.tif outfile.tif devicelink.icc isLzw(1/0). ERR_MAIN_LESS_ARGUMENT\n", name);
        return 1;
    }
    linktiff::ConversionJob job;
    job.inputPath = argv[1];
    job.outputPath = argv[2];
    job.profilePath = argv[3];
    job.policy = cmykLinkPolicy();
    job.threads = programsupport::threadsFromEnvironment();
    job.threadStarter = programsupport::threadStarter("cmyklink");
    job.kernelRequest = programsupport::kernelRequestFromEnvironment();
    linkcore::StandardStreamsSink sink("cmyklink");
    return linktiff::runConversionJob(job, sink).converted ? 0 : 1;
}

}  // namespace cmyklink
