// TIFF bytes as the input image of a linkapply run through fixed device links.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "LinkApplyRun.h"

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
    linkfuzz::runEntry(linkapply::runLinkApply, {"linkapply", input, output, links.rgbToCmyk, "1"});
    linkfuzz::runEntry(linkapply::runLinkApply, {"linkapply", input, output, links.cmykToCmyk, "0"});
    return 0;
}
