// TIFF bytes as the input image of linkapply's conversion job through fixed
// device links.
#include <cstdint>
#include <string>

#include "ConversionJob.h"
#include "FuzzSupport.h"
#include "LinkApplyPolicy.h"
#include "RunSettings.h"

namespace {

void convert(const std::string& input, const std::string& output, const std::string& link, std::uint16_t compression) {
    linktiff::ConversionJob job;
    job.inputPath = input;
    job.outputPath = output;
    job.profilePath = link;
    job.policy = linkapply::linkApplyPolicy(compression);
    job.threads = programsupport::threadsFromEnvironment();
    // Progress, identifiers and reasons would drown the fuzzer's own log.
    linkcore::SilentSink sink;
    const linktiff::JobResult result = linktiff::runConversionJob(job, sink);
    linkfuzz::check(result.converted == (result.identifier == nullptr), "a job fails with an identifier");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    linkfuzz::silenceStdout();
    linkfuzz::silenceTiff();
    linkfuzz::runLinks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string output = linkfuzz::scratchFile("output.tif");
    const linkfuzz::RunLinks& links = linkfuzz::runLinks();
    const std::string input = linkfuzz::writeInputImage(data, size);
    if (input.empty()) {
        return 0;
    }
    // Three-channel images convert through the first link with LZW output,
    // four-channel ones through the second without compression; the other
    // run stops at the channel check.
    convert(input, output, links.rgbToCmyk, COMPRESSION_LZW);
    convert(input, output, links.cmykToCmyk, COMPRESSION_NONE);
    return 0;
}
