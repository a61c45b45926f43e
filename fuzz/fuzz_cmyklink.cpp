// TIFF bytes as the input image of cmyklink's conversion job through fixed
// device links loaded once, read from memory and written to memory.
#include <cstdint>
#include <string>

#include "CmykLinkPolicy.h"
#include "JobFuzzing.h"

namespace {

void convert(linktiff::MemoryJobFiles& files, const linktiff::LoadedLink& link) {
    linktiff::ConversionJob job = linkfuzz::memoryJob(files);
    job.policy = cmyklink::cmykLinkPolicy();
    job.threads = programsupport::threadsFromEnvironment();
    // Progress, identifiers and reasons would drown the fuzzer's own log.
    linkcore::SilentSink sink;
    linkfuzz::checkResult(linktiff::runConversionJob(job, link, sink));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    linkfuzz::silenceStdout();
    linkfuzz::silenceTiff();
    linkfuzz::loadedRunLinks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const linkfuzz::LoadedRunLinks& links = linkfuzz::loadedRunLinks();
    linktiff::MemoryJobFiles& files = linkfuzz::jobFiles(data, size);
    if (linkfuzz::tooWide(files)) {
        return 0;
    }
    // Three-channel images convert through the first link, four-channel ones
    // through the second; the other run stops at the channel check.
    convert(files, *links.rgbToCmyk);
    convert(files, *links.cmykToCmyk);
    return 0;
}
