// Decoding of the PNG files a test gets back from other programs (a
// browser's screenshots, say), so that it can look at their pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace linktest {

struct PngImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // 4 samples a pixel, rows top to bottom

    // The pixel's samples packed as 0xRRGGBBAA.
    std::uint32_t pixel(std::uint32_t x, std::uint32_t y) const;
};

// Decodes a PNG of 8-bit samples (grey, RGB, grey and alpha, or RGBA),
// not interlaced. Empty string on success, else why it cannot.
std::string decodePng(const std::vector<std::uint8_t>& bytes, PngImage& image);

}  // namespace linktest
