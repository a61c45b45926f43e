// TIFF bytes as the input image of a cmyklink run through fixed device links.
#include <cstdint>
#include <string>

#include "CmykLinkRun.h"
#include "FuzzSupport.h"

namespace {

std::string gRgbToCmyk;   // lut16, 3 -> 4
std::string gCmykToCmyk;  // lut8, 4 -> 4

int run(const std::string& input, const std::string& output, const std::string& link) {
    std::string argv0 = "cmyklink";
    std::string in = input;
    std::string out = output;
    std::string profile = link;
    char* argv[] = {argv0.data(), in.data(), out.data(), profile.data(), nullptr};
    return cmyklink::runCmykLink(4, argv);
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
    // Three-channel images convert through the first link, four-channel ones
    // through the second; the other run stops at the channel check.
    const int rgb = run(input, output, gRgbToCmyk);
    const int cmyk = run(input, output, gCmykToCmyk);
    linkfuzz::check((rgb == 0 || rgb == 1) && (cmyk == 0 || cmyk == 1), "exit code 0 or 1");
    return 0;
}
