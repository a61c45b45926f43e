// Writes the sample RGB image: a small photo-like picture (sky gradient,
// hills, a sun, texture) above a strip of colour patches and a grey ramp, so
// that a conversion shows smooth tones, saturated colours and neutrals.
//
// Usage: make_sample_image out.tif
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr std::uint32_t kWidth = 320;
constexpr std::uint32_t kHeight = 240;
// The landscape fills rows 0 to 189, the patches rows 190 to 219 and the grey ramp rows 220 to
// 239.
constexpr std::uint32_t kPatchTop = 190;
constexpr std::uint32_t kRampTop = 220;

struct Rgb {
    double r, g, b;
};

// Clamping comes first because converting an out-of-range double to a byte is undefined. Adding
// 0.5 rounds to nearest, and 255.5 still truncates to 255.
std::uint8_t toByte(double value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0) + 0.5); }

// Deterministic texture in -1..1 from the pixel position.
double grain(std::uint32_t x, std::uint32_t y) {
    // Unsigned arithmetic wraps at 32 bits by definition, so the same position gives the same
    // value on every machine.
    std::uint32_t h = x * 374761393U + y * 668265263U;
    h = (h ^ (h >> 13)) * 1274126177U;
    // The shift binds before the mask: bits 16 to 23 are taken, and 0 maps to -1, 255 to 1.
    return static_cast<double>(h >> 16 & 0xFF) / 127.5 - 1.0;
}

Rgb landscape(std::uint32_t x, std::uint32_t y) {
    const double fx = static_cast<double>(x) / (kWidth - 1);
    const double fy = static_cast<double>(y) / (kPatchTop - 1);
    // The skyline as a fraction of the landscape's height, counted from the top. The two sines
    // keep it between 0.38 and 0.72, so the division by 1 - hill below never meets zero.
    const double hill = 0.55 + 0.12 * std::sin(fx * 7.0) + 0.05 * std::sin(fx * 23.0 + 1.0);
    Rgb c;
    if (fy < hill) {
        c = {90 + 120 * fy, 150 + 80 * fy, 235 - 20 * fy};  // sky
        // Distance in fractions of width and height, so the disc is wider than tall: a radius of
        // 0.09 is about 29 pixels across and 17 down.
        const double sun = std::hypot(fx - 0.75, fy - 0.18);
        if (sun < 0.09) {
            c = {255, 225 - 200 * sun, 120 - 400 * sun};
        }
    } else {
        // Runs from 0 at the skyline to 1 on the landscape's last row.
        const double depth = (fy - hill) / (1.0 - hill);
        c = {60 + 120 * depth * std::fabs(std::sin(fx * 11.0)), 120 - 50 * depth, 40 + 20 * depth};  // fields
    }
    // One offset of at most 6 either way goes to all three channels, which shifts brightness and
    // leaves the differences between channels alone. Results outside 0 to 255 are left for toByte
    // to clamp.
    const double t = 6.0 * grain(x, y);
    return {c.r + t, c.g + t, c.b + t};
}

Rgb patch(std::uint32_t x) {
    static const Rgb kPatches[] = {{255, 0, 0},   {0, 255, 0},     {0, 0, 255},     {0, 255, 255},
                                   {255, 0, 255}, {255, 255, 0},   {224, 172, 140}, {120, 80, 60},
                                   {0, 0, 0},     {255, 255, 255}};
    // Ten patches of 32 pixels: x = 31 gives 310 / 320 = 0, x = 32 gives 1 and x = 319 gives 9.
    return kPatches[x * 10 / kWidth];
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::printf("Usage : %s out.tif\n", argv[0]);
        return 1;
    }
    TIFF* tiff = TIFFOpen(argv[1], "w");
    if (tiff == nullptr) {
        return 1;
    }
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
    // TIFFSetField is variadic and checks no types, so each value must be passed in the type its
    // tag expects.
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t{3});
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, std::uint16_t{8});
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, std::uint16_t{PLANARCONFIG_CONTIG});
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, std::uint16_t{PHOTOMETRIC_RGB});
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, std::uint16_t{COMPRESSION_LZW});
    // The predictor tag belongs to the LZW codec, so the compression has to be set before it.
    TIFFSetField(tiff, TIFFTAG_PREDICTOR, std::uint16_t{PREDICTOR_HORIZONTAL});
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 72.0);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 72.0);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, std::uint16_t{RESUNIT_INCH});
    std::vector<std::uint8_t> line(kWidth * 3);
    int result = 0;
    for (std::uint32_t y = 0; y < kHeight && result == 0; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            Rgb c;
            if (y < kPatchTop) {
                c = landscape(x, y);
            } else if (y < kRampTop) {
                c = patch(x);
            } else {
                // Reaches both ends exactly: x = 0 gives 0 and x = 319 gives 255.
                const double grey = 255.0 * x / (kWidth - 1);
                c = {grey, grey, grey};
            }
            line[x * 3] = toByte(c.r);
            line[x * 3 + 1] = toByte(c.g);
            line[x * 3 + 2] = toByte(c.b);
        }
        if (TIFFWriteScanline(tiff, line.data(), y, 0) < 0) {
            result = 1;
        }
    }
    // Also reached after a failed row, so the handle is released either way.
    TIFFClose(tiff);
    return result;
}
