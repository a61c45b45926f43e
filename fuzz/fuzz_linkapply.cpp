// TIFF bytes as the input image of a linkapply run through fixed device links.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "LinkApplyRun.h"

namespace {

std::string gRgbToCmyk;   // lut16, 3 -> 4
std::string gCmykToCmyk;  // lut8, 4 -> 4

int run(const std::string& input, const std::string& output, const std::string& link, const char* compression) {
    std::string argv0 = "linkapply";
    std::string in = input;
    std::string out = output;
    std::string profile = link;
    std::string selector = compression;
    char* argv[] = {argv0.data(), in.data(), out.data(), profile.data(), selector.data(), nullptr};
    return linkapply::runLinkApply(5, argv);
}

std::string writeLink(const char* name, const linkfuzz::Bytes& bytes) {
    const std::string path = linkfuzz::scratchFile(name);
    linkfuzz::check(linkfuzz::writeBytes(path, bytes.data(), bytes.size()) == 1, "device link written");
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    linkfuzz::silenceStdout();
    linkfuzz::silenceTiff();
    gRgbToCmyk = writeLink("rgb-cmyk.icc", linkfuzz::buildDeviceLink(true, 3, 4, 5, 32));
    gCmykToCmyk = writeLink("cmyk-cmyk.icc", linkfuzz::buildDeviceLink(false, 4, 4, 3, 256));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string input = linkfuzz::scratchFile("input.tif");
    static const std::string output = linkfuzz::scratchFile("output.tif");
    if (linkfuzz::writeBytes(input, data, size) == 0) {
        return 0;
    }
    // Three-channel images convert through the first link with LZW output,
    // four-channel ones through the second without compression; the other
    // run stops at the channel check.
    const int rgb = run(input, output, gRgbToCmyk, "1");
    const int cmyk = run(input, output, gCmykToCmyk, "0");
    linkfuzz::check((rgb == 0 || rgb == 1) && (cmyk == 0 || cmyk == 1), "exit code 0 or 1");
    return 0;
}
