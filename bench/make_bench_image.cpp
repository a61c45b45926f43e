// Writes a large uncompressed photo-like image for timing the programs:
// smooth gradients with grain, and patches of one colour, the content that
// the conversion tests use, at any size and channel count.
//
// Usage: make_bench_image out.tif width height channels [band-rows]
//
// With band-rows the image is a band of that many rows repeated down to the
// height, written row by row: only the band is held in memory, so images of
// any height (up to 10,000,000 rows) can be made, such as one whose
// conversion passes 4 GiB.
#include <tiffio.h>

#include <algorithm>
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

// The band's rows, over and over, as an uncompressed image in strips of the
// library's default size.
bool writeRepeatedBand(const char* path, std::uint32_t width, std::uint32_t height, std::uint16_t channels,
                       std::uint32_t bandRows) {
    linktest::Bytes band = linktest::photoLikePixels(width, bandRows, channels);
    TIFF* tiff = TIFFOpen(path, "w");
    if (tiff == nullptr) {
        return false;
    }
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, std::uint16_t{8});
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                 std::uint16_t(channels == 1 ? PHOTOMETRIC_MINISBLACK
                                             : channels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_SEPARATED));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, std::uint16_t{PLANARCONFIG_CONTIG});
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, std::uint16_t{COMPRESSION_NONE});
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    const std::size_t rowBytes = std::size_t{width} * channels;
    bool written = true;
    for (std::uint32_t row = 0; row < height && written; ++row) {
        written = TIFFWriteScanline(tiff, band.data() + (row % bandRows) * rowBytes, row, 0) == 1;
    }
    written = written && TIFFFlush(tiff) == 1;
    TIFFClose(tiff);
    return written;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "Usage : %s out.tif width height channels [band-rows]\n", argv[0]);
        return 1;
    }
    const bool banded = argc == 6;
    const std::uint32_t width = parseCount(argv[2], 100000);
    const std::uint32_t height = parseCount(argv[3], banded ? 10000000 : 100000);
    const std::uint32_t channels = parseCount(argv[4], 8);
    const std::uint32_t bandRows = banded ? parseCount(argv[5], 100000) : 0;
    if (width == 0 || height == 0 || channels == 0 || (banded && bandRows == 0)) {
        std::fprintf(stderr,
                     "width must be 1..100000, height 1..100000 (1..10000000 with band-rows), channels 1..8, "
                     "band-rows 1..100000\n");
        return 1;
    }
    try {
        const auto samples = static_cast<std::uint16_t>(channels);
        if (banded) {
            if (!writeRepeatedBand(argv[1], width, height, samples, std::min(bandRows, height))) {
                std::fprintf(stderr, "%s cannot be written\n", argv[1]);
                return 1;
            }
            return 0;
        }
        linktest::writeTiff8(argv[1], width, height, samples, linktest::photoLikePixels(width, height, samples));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
