/*
 * Decodes a PNG held in memory into four bytes per pixel, for tests to look up by position.
 * decodePng walks the chunks, joins the compressed data, inflates it in one call, then undoes each
 * row's filter and widens the pixels to RGBA. An empty string means success and other text is the
 * reason for failure; the image may already be partly filled in by then, so check the result
 * before reading pixels.
 */
#include "PngImage.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace linktest {

namespace {

std::uint32_t bigEndian32(const std::uint8_t* p) {
    // Each byte is widened before the shift, since a byte of 128 or more moved up 24 bits would
    // not fit a signed int.
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

// Picks whichever neighbour is closest to a + b - c, with ties going to a, then b. For a = 50, b =
// 60, c = 55 the estimate is 55, so c is chosen.
int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

}  // namespace

// x and y must lie inside the image, as nothing is checked here. Red comes out in the top byte and
// alpha in the lowest: opaque red is 0xFF0000FF.
std::uint32_t PngImage::pixel(std::uint32_t x, std::uint32_t y) const {
    const std::size_t at = (std::size_t{y} * width + x) * 4;
    return bigEndian32(&rgba[at]);
}

std::string decodePng(const std::vector<std::uint8_t>& bytes, PngImage& image) {
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0) {
        return "not a PNG file";
    }
    std::vector<std::uint8_t> compressed;
    std::uint8_t colourType = 0;
    bool header = false;
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        const std::uint32_t length = bigEndian32(&bytes[at]);
        // The loop condition guarantees the 12 bytes of length, type and checksum, so this
        // subtraction cannot wrap below zero.
        if (length > bytes.size() - at - 12) {
            return "a chunk runs past the end of the file";
        }
        const std::string type(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
        const std::uint8_t* data = &bytes[at + 8];
        if (type == "IHDR" && length >= 13) {
            image.width = bigEndian32(data);
            image.height = bigEndian32(data + 4);
            colourType = data[9];
            if (data[8] != 8 || data[12] != 0) {
                return "only 8-bit, non-interlaced PNGs are decoded";
            }
            header = true;
        } else if (type == "IDAT") {
            // The compressed stream may be split between chunks at any byte, so the pieces are
            // joined before inflating.
            compressed.insert(compressed.end(), data, data + length);
        } else if (type == "IEND") {
            break;
        }
        at += std::size_t{length} + 12;
    }
    std::size_t channels = 0;
    switch (colourType) {
    case 0: channels = 1; break;
    case 2: channels = 3; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: return "colour type " + std::to_string(colourType) + " is not decoded";
    }
    // A file with no header chunk passes the switch above as colour type 0 and is stopped here.
    // The size limit also bounds the allocations that follow.
    if (!header || image.width == 0 || image.height == 0 || image.width > 20000 || image.height > 20000) {
        return "no usable image header";
    }
    const std::size_t rowBytes = image.width * channels;
    // Each row is preceded by one byte naming its filter.
    std::vector<std::uint8_t> raw((rowBytes + 1) * image.height);
    uLongf rawSize = static_cast<uLongf>(raw.size());
    // rawSize goes in as the capacity and comes back as the bytes produced, so comparing it
    // catches data that ends early.
    if (uncompress(raw.data(), &rawSize, compressed.data(), static_cast<uLong>(compressed.size())) != Z_OK ||
        rawSize != raw.size()) {
        return "the image data does not inflate to the image's size";
    }
    // The row above the first one counts as all zeros.
    std::vector<std::uint8_t> previous(rowBytes, 0);
    std::vector<std::uint8_t> row(rowBytes);
    image.rgba.assign(std::size_t{image.width} * image.height * 4, 255);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* line = &raw[y * (rowBytes + 1)];
        const std::uint8_t filter = line[0];
        for (std::size_t i = 0; i < rowBytes; ++i) {
            // Neighbours are the same channel one pixel to the left, above, and above left, taken
            // from bytes already decoded; left of the first pixel they count as 0.
            const int a = i >= channels ? row[i - channels] : 0;
            const int b = previous[i];
            const int c = i >= channels ? previous[i - channels] : 0;
            int predictor = 0;
            switch (filter) {
            case 0: predictor = 0; break;
            case 1: predictor = a; break;
            case 2: predictor = b; break;
            case 3: predictor = (a + b) / 2; break;
            case 4: predictor = paeth(a, b, c); break;
            default: return "row " + std::to_string(y) + " has an unknown filter";
            }
            // The sum wraps modulo 256, as the filters require: 200 + 100 is stored as 44.
            row[i] = static_cast<std::uint8_t>(line[i + 1] + predictor);
        }
        for (std::uint32_t x = 0; x < image.width; ++x) {
            std::uint8_t* out = &image.rgba[(std::size_t{y} * image.width + x) * 4];
            const std::uint8_t* in = &row[x * channels];
            if (channels <= 2) {
                out[0] = out[1] = out[2] = in[0];
                out[3] = channels == 2 ? in[1] : 255;
            } else {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                out[3] = channels == 4 ? in[3] : 255;
            }
        }
        // The finished row becomes the reference for the next; the old buffer is overwritten in
        // full.
        previous.swap(row);
    }
    return "";
}

}  // namespace linktest
