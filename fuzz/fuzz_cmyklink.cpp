// TIFF bytes as the input image of a cmyklink run through fixed device links.
#include <cstdint>
#include <string>

#include "CmykLinkRun.h"
#include "FuzzSupport.h"

namespace {

std::string gRgbToCmyk;   // lut16, 3 -> 4
std::string gCmykToCmyk;  // lut8, 4 -> 4

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    linkfuzz::silenceStdout();
    linkfuzz::silenceTiff();
    gRgbToCmyk = linkfuzz::writeScratchLink("rgb-cmyk.icc", true, 3, 4, 5, 32);
    gCmykToCmyk = linkfuzz::writeScratchLink("cmyk-cmyk.icc", false, 4, 4, 3, 256);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string input = linkfuzz::scratchFile("input.tif");
    static const std::string output = linkfuzz::scratchFile("output.tif");
    if (linkfuzz::writeBytes(input, data, size) == 0) {
        return 0;
    }
    // Three-channel images convert through the first link, four-channel ones
    // through the second; the other run stops at the channel check.
    linkfuzz::runEntry(cmyklink::runCmykLink, {"cmyklink", input, output, gRgbToCmyk});
    linkfuzz::runEntry(cmyklink::runCmykLink, {"cmyklink", input, output, gCmykToCmyk});
    return 0;
}
