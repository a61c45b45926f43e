// TIFF bytes as the input image of linkapply's conversion job through fixed
// device links loaded once, read from memory and written to memory.
#include <cstdint>
#include <string>

#include "JobFuzzing.h"
#include "LinkApplyPolicy.h"

namespace {

void convert(linktiff::MemoryJobFiles& files, const linktiff::LoadedLink& link, std::uint16_t compression) {
    linktiff::ConversionJob job = linkfuzz::memoryJob(files);
    job.policy = linkapply::linkApplyPolicy(compression);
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
    // Three-channel images convert through the first link with LZW output,
    // four-channel ones through the second without compression; the other
    // run stops at the channel check.
    convert(files, *links.rgbToCmyk, COMPRESSION_LZW);
    convert(files, *links.cmykToCmyk, COMPRESSION_NONE);
    return 0;
}
