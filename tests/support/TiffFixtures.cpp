#include "TiffFixtures.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

namespace linktest {

namespace {

void silentHandler(const char*, const char*, va_list) {}

struct TiffHandle {
    TIFF* tiff;
    explicit TiffHandle(TIFF* t) : tiff(t) {}
    ~TiffHandle() {
        if (tiff != nullptr) {
            TIFFClose(tiff);
        }
    }
    TiffHandle(const TiffHandle&) = delete;
    TiffHandle& operator=(const TiffHandle&) = delete;
};

std::uint16_t defaultPhotometric(std::uint16_t channels) {
    if (channels == 1 || channels == 2) {
        return PHOTOMETRIC_MINISBLACK;
    }
    return channels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_SEPARATED;
}

}  // namespace

void writeTiff(const std::string& path, const TiffSpec& spec, const Bytes& pixels) {
    TiffHandle out(TIFFOpen(path.c_str(), "w"));
    if (out.tiff == nullptr) {
        throw std::runtime_error("cannot create " + path);
    }
    TIFF* t = out.tiff;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, spec.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, spec.height);
    if (spec.writeSamplesPerPixel) {
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spec.samplesPerPixel);
    }
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, spec.bitsPerSample);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, spec.planarConfig);
    TIFFSetField(t, TIFFTAG_COMPRESSION, spec.compression);
    const int photometric = spec.photometric >= 0 ? spec.photometric : defaultPhotometric(spec.samplesPerPixel);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, static_cast<std::uint16_t>(photometric));
    if (photometric == PHOTOMETRIC_PALETTE) {
        const std::size_t entries = std::size_t{1} << spec.bitsPerSample;
        std::vector<std::uint16_t> map(entries);
        for (std::size_t i = 0; i < entries; ++i) {
            map[i] = static_cast<std::uint16_t>(i * 65535 / (entries - 1));
        }
        TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    }
    const std::uint16_t written = spec.writeSamplesPerPixel ? spec.samplesPerPixel : 1;
    if (written > 4 || (written == 2 && photometric != PHOTOMETRIC_SEPARATED)) {
        const std::uint16_t extra = static_cast<std::uint16_t>(written - (written > 4 ? 4 : 1));
        std::vector<std::uint16_t> kinds(extra, EXTRASAMPLE_UNASSALPHA);
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, extra, kinds.data());
    }
    if (spec.tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16u);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16u);
        const tmsize_t tileSize = TIFFTileSize(t);
        Bytes tile(static_cast<std::size_t>(tileSize), 0);
        for (std::uint32_t y = 0; y < spec.height; y += 16) {
            for (std::uint32_t x = 0; x < spec.width; x += 16) {
                std::fill(tile.begin(), tile.end(), static_cast<std::uint8_t>((x + y) & 0xFF));
                if (TIFFWriteTile(t, tile.data(), x, y, 0, 0) < 0) {
                    throw std::runtime_error("cannot write tile");
                }
            }
        }
        return;
    }
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, spec.rowsPerStrip != 0 ? spec.rowsPerStrip : TIFFDefaultStripSize(t, 0));
    const tmsize_t lineSize = TIFFScanlineSize(t);
    const std::uint16_t planes = spec.planarConfig == PLANARCONFIG_SEPARATE ? written : 1;
    Bytes line(static_cast<std::size_t>(lineSize), 0);
    std::size_t cursor = 0;
    for (std::uint16_t plane = 0; plane < planes; ++plane) {
        for (std::uint32_t row = 0; row < spec.height; ++row) {
            for (auto& byte : line) {
                byte = cursor < pixels.size() ? pixels[cursor] : 0;
                ++cursor;
            }
            if (TIFFWriteScanline(t, line.data(), row, plane) < 0) {
                throw std::runtime_error("cannot write row");
            }
        }
    }
}

void writeTiff8(const std::string& path, std::uint32_t width, std::uint32_t height, std::uint16_t channels,
                const Bytes& pixels, std::uint16_t compression) {
    TiffSpec spec;
    spec.width = width;
    spec.height = height;
    spec.samplesPerPixel = channels;
    spec.compression = compression;
    writeTiff(path, spec, pixels);
}

Bytes photoLikePixels(std::uint32_t width, std::uint32_t height, std::uint16_t channels, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-6, 6);
    Bytes pixels(std::size_t{width} * height * channels);
    std::size_t i = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const bool flat = (x / 32 + y / 32) % 5 == 0;  // patches of one colour
            for (std::uint16_t c = 0; c < channels; ++c) {
                double value;
                if (flat) {
                    value = 40.0 + 50.0 * c;
                } else {
                    const double fx = width > 1 ? static_cast<double>(x) / (width - 1) : 0.0;
                    const double fy = height > 1 ? static_cast<double>(y) / (height - 1) : 0.0;
                    value = 255.0 * (0.5 + 0.5 * std::sin(6.0 * fx + 4.0 * fy + 1.7 * c)) + noise(random);
                }
                pixels[i++] = static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
            }
        }
    }
    return pixels;
}

TiffInfo readTiff(const std::string& path) {
    TIFFErrorHandler previous = TIFFSetWarningHandler(silentHandler);
    TiffInfo info;
    TiffHandle in(TIFFOpen(path.c_str(), "r"));
    TIFFSetWarningHandler(previous);
    if (in.tiff == nullptr) {
        return info;
    }
    TIFF* t = in.tiff;
    info.opened = true;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &info.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &info.height);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &info.samplesPerPixel);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &info.bitsPerSample);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &info.photometric);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &info.compression);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &info.planarConfig);
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &info.rowsPerStrip);
    TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &info.resolutionUnit);
    TIFFGetField(t, TIFFTAG_XRESOLUTION, &info.xResolution);
    TIFFGetField(t, TIFFTAG_YRESOLUTION, &info.yResolution);
    info.hasPredictor = TIFFGetField(t, TIFFTAG_PREDICTOR, &info.predictor) == 1;
    info.hasOrientation = TIFFGetField(t, TIFFTAG_ORIENTATION, &info.orientation) == 1;
    info.hasSubfileType = TIFFGetField(t, TIFFTAG_SUBFILETYPE, &info.subfileType) == 1;
    std::uint16_t extraCount = 0;
    std::uint16_t* extra = nullptr;
    info.hasExtraSamples = TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) == 1;
    if (info.hasExtraSamples && extra != nullptr) {
        info.extraSamples.assign(extra, extra + extraCount);
    }
    if (info.bitsPerSample == 8 && info.planarConfig == PLANARCONFIG_CONTIG && !TIFFIsTiled(t)) {
        const std::size_t lineSize = static_cast<std::size_t>(TIFFScanlineSize(t));
        info.pixels.resize(lineSize * info.height);
        for (std::uint32_t row = 0; row < info.height; ++row) {
            if (TIFFReadScanline(t, info.pixels.data() + lineSize * row, row, 0) < 0) {
                info.pixels.resize(lineSize * row);
                break;
            }
        }
    }
    return info;
}

}  // namespace linktest
