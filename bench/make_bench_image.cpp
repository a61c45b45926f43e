// Writes a large uncompressed photo-like image for timing the programs:
// smooth gradients with grain, and patches of one colour, the content that
// the conversion tests use, at any size and channel count.
//
// Usage: make_bench_image out.tif width height channels
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "TiffFixtures.h"

namespace {

// A whole positive number no larger than `top`, or 0.
std::uint32_t parseCount(const char* text, std::uint32_t top) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || value == 0 || value > top) {
        return 0;
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 5) {
        std::fprintf(stderr, "Usage : %s out.tif width height channels\n", argv[0]);
        return 1;
    }
    const std::uint32_t width = parseCount(argv[2], 100000);
    const std::uint32_t height = parseCount(argv[3], 100000);
    const std::uint32_t channels = parseCount(argv[4], 8);
    if (width == 0 || height == 0 || channels == 0) {
        std::fprintf(stderr, "width and height must be 1..100000, channels 1..8\n");
        return 1;
    }
    try {
        const auto samples = static_cast<std::uint16_t>(channels);
        linktest::writeTiff8(argv[1], width, height, samples, linktest::photoLikePixels(width, height, samples));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
