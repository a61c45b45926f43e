// TIFF bytes as the input image of a cmyklink run through fixed device links.
#include <cstdint>
#include <string>

#include "CmykLinkRun.h"
#include "FuzzSupport.h"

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
    // Three-channel images convert through the first link, four-channel ones
    // through the second; the other run stops at the channel check.
    linkfuzz::runEntry(cmyklink::runCmykLink, {"cmyklink", input, output, links.rgbToCmyk});
    linkfuzz::runEntry(cmyklink::runCmykLink, {"cmyklink", input, output, links.cmykToCmyk});
    return 0;
}
