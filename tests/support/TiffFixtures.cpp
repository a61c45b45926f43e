/*
 * Writes, reads back and edits TIFF files for tests, partly through libtiff and partly on raw
 * bytes. The libtiff writers take a TiffLayout and throw std::runtime_error when a file cannot be
 * created or its data written, while readTiff and stripExtents report a file they cannot open as
 * an empty result. writeTiff takes bytes in the order they go into the file; writeLaidOutTiff
 * takes interleaved pixels and rearranges them into planes, strips or tiles. The raw functions
 * know the first directory of a classic TIFF held in memory: tiffEntry looks an entry up,
 * patchTiffEntry and retypeTiffEntry change one in place, and leadingDirectoryTiff builds a whole
 * file.
 */
#include "TiffFixtures.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

namespace linktest {

namespace {

// Set as libtiff's warning handler while a file is opened, so that odd tags in a test file print
// nothing.
void silentHandler(const char*, const char*, va_list) {}

// Owns an open TIFF and closes it at the end of the scope, also when a writer throws. For a file
// being written the close is what puts the last directory into it, so the file is complete only
// after the handle is gone. Copying is deleted because two handles would close the same TIFF
// twice.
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

// Used when a layout leaves the photometric negative: 1 or 2 channels are grey, 3 are RGB and 4 or
// more are separated (inks).
std::uint16_t defaultPhotometric(std::uint16_t channels) {
    if (channels == 1 || channels == 2) {
        return PHOTOMETRIC_MINISBLACK;
    }
    return channels == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_SEPARATED;
}

}  // namespace

// The bytes of `pixels` are used up in writing order: row by row, and with separate planes the
// whole of plane 0 before plane 1. Missing bytes are written as 0 and surplus ones are ignored.
// After an exception a partly written file may stay at `path`.
void writeTiff(const std::string& path, const TiffLayout& layout, const Bytes& pixels) {
    TiffHandle out(TIFFOpen(path.c_str(), "w"));
    if (out.tiff == nullptr) {
        throw std::runtime_error("cannot create " + path);
    }
    TIFF* t = out.tiff;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, layout.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, layout.height);
    // Without the tag libtiff assumes 1 sample per pixel, which is why the code below counts
    // planes and extra samples from `written` and not from the layout.
    if (layout.writeSamplesPerPixel) {
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, layout.samplesPerPixel);
    }
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, layout.bitsPerSample);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, layout.planarConfig);
    TIFFSetField(t, TIFFTAG_COMPRESSION, layout.compression);
    const int photometric = layout.photometric >= 0 ? layout.photometric : defaultPhotometric(layout.samplesPerPixel);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, static_cast<std::uint16_t>(photometric));
    if (layout.sampleFormat != 0) {
        TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, layout.sampleFormat);
    }
    // A grey ramp, the same for red, green and blue: at 8 bits entry 128 gets 128 x 65535 / 255 =
    // 32896. libtiff reads 2^BitsPerSample values from each pointer, so the bit depth has to be
    // set before the map.
    if (photometric == PHOTOMETRIC_PALETTE) {
        const std::size_t entries = std::size_t{1} << layout.bitsPerSample;
        std::vector<std::uint16_t> map(entries);
        for (std::size_t i = 0; i < entries; ++i) {
            map[i] = static_cast<std::uint16_t>(i * 65535 / (entries - 1));
        }
        TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    }
    const std::uint16_t written = layout.writeSamplesPerPixel ? layout.samplesPerPixel : 1;
    // Samples beyond the colour channels are declared as unassociated alpha. More than 4 samples
    // count as 4 colours plus extras, so 6 give 2 extras; 2 samples that are not separated are
    // grey plus 1 extra.
    if (written > 4 || (written == 2 && photometric != PHOTOMETRIC_SEPARATED)) {
        const std::uint16_t extra = static_cast<std::uint16_t>(written - (written > 4 ? 4 : 1));
        std::vector<std::uint16_t> kinds(extra, EXTRASAMPLE_UNASSALPHA);
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, extra, kinds.data());
    }
    // The tiled form does not use `pixels`: a 16 x 16 tile is filled with one value taken from its
    // position, so the tile at (16, 32) holds 48 throughout.
    if (layout.tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16u);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16u);
        const tmsize_t tileSize = TIFFTileSize(t);
        Bytes tile(static_cast<std::size_t>(tileSize), 0);
        for (std::uint32_t y = 0; y < layout.height; y += 16) {
            for (std::uint32_t x = 0; x < layout.width; x += 16) {
                std::fill(tile.begin(), tile.end(), static_cast<std::uint8_t>((x + y) & 0xFF));
                if (TIFFWriteTile(t, tile.data(), x, y, 0, 0) < 0) {
                    throw std::runtime_error("cannot write tile");
                }
            }
        }
        return;
    }
    // libtiff works out its default strip size from the length of a row, so the size, sample and
    // bit depth tags must be set by now.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip != 0 ? layout.rowsPerStrip : TIFFDefaultStripSize(t, 0));
    const tmsize_t lineSize = TIFFScanlineSize(t);
    // With separate planes TIFFScanlineSize gives the row of one plane, and the rows are written
    // once for each sample; otherwise a single pass writes interleaved rows.
    const std::uint16_t planes = layout.planarConfig == PLANARCONFIG_SEPARATE ? written : 1;
    Bytes line(static_cast<std::size_t>(lineSize), 0);
    std::size_t cursor = 0;
    for (std::uint16_t plane = 0; plane < planes; ++plane) {
        for (std::uint32_t row = 0; row < layout.height; ++row) {
            for (auto& byte : line) {
                byte = cursor < pixels.size() ? pixels[cursor] : 0;
                // The cursor moves on past the end of the data too, so once the pixels run out the
                // rest of the image is 0.
                ++cursor;
            }
            if (TIFFWriteScanline(t, line.data(), row, plane) < 0) {
                throw std::runtime_error("cannot write row");
            }
        }
    }
}

namespace {

// Writes the tags and data of one image into the file's current directory. `interleaved` holds the
// samples pixel by pixel whatever the layout, 16-bit ones in the machine's byte order. A bit depth
// other than 16 is written as 8.
void writeLaidOutImage(TIFF* t, const TiffLayout& layout, const Bytes& interleaved) {
    const std::uint32_t width = layout.width;
    const std::uint32_t height = layout.height;
    const std::uint16_t samples = layout.samplesPerPixel;
    const std::size_t sampleBytes = layout.bitsPerSample == 16 ? 2 : 1;
    const bool separate = layout.planarConfig == PLANARCONFIG_SEPARATE;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(8 * sampleBytes));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, layout.planarConfig);
    TIFFSetField(t, TIFFTAG_COMPRESSION, layout.compression);
    const int photometric = layout.photometric >= 0 ? layout.photometric : defaultPhotometric(samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, static_cast<std::uint16_t>(photometric));
    // The layout's own list wins. Without one, RGB samples past the third become unassociated
    // alpha, so 5 samples declare 2 extras; for other photometrics no extra samples are declared.
    if (!layout.extraSamples.empty()) {
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(layout.extraSamples.size()),
                     layout.extraSamples.data());
    } else if (photometric == PHOTOMETRIC_RGB && samples > 3) {
        std::vector<std::uint16_t> kinds(samples - 3U, EXTRASAMPLE_UNASSALPHA);
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(kinds.size()), kinds.data());
    }
    if (layout.inks) {
        TIFFSetField(t, TIFFTAG_INKSET, std::uint16_t{INKSET_MULTIINK});
        // Extra samples are not inks: 6 samples with 1 extra make 5 inks.
        TIFFSetField(t, TIFFTAG_NUMBEROFINKS, static_cast<std::uint16_t>(samples - layout.extraSamples.size()));
        if (!layout.inkNames.empty()) {
            // The names are NUL-ended within one string, so its full size is passed; a count by
            // strlen would stop after the first name.
            TIFFSetField(t, TIFFTAG_INKNAMES, static_cast<std::uint16_t>(layout.inkNames.size()),
                         layout.inkNames.c_str());
        }
    }
    if (layout.sampleFormat != 0) {
        TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, layout.sampleFormat);
    }
    if (layout.orientation != 0) {
        TIFFSetField(t, TIFFTAG_ORIENTATION, layout.orientation);
    }
    // libtiff knows the JPEG settings only once the compression is set, so this block must come
    // after that tag. With JPEGCOLORMODE_RGB the codec takes RGB rows and does the YCbCr
    // conversion and the 2 x 2 subsampling itself, so the rows below can stay at full resolution.
    if (layout.compression == COMPRESSION_JPEG) {
        TIFFSetField(t, TIFFTAG_JPEGQUALITY, 90);
        if (photometric == PHOTOMETRIC_YCBCR) {
            TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, std::uint16_t{2}, std::uint16_t{2});
            TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        }
    }
    // Separate planes make one pass per sample and write 1 sample per pixel; contiguous data makes
    // one pass and writes the samples of a pixel together.
    const std::uint16_t planes = separate ? samples : 1;
    const std::size_t per = separate ? 1 : samples;
    // The sample of `plane` (or all samples) of pixel (x, y), 0 outside the image.
    auto put = [&](std::uint8_t* to, std::uint32_t x, std::uint32_t y, std::uint16_t plane) {
        for (std::size_t s = 0; s < per; ++s) {
            const std::size_t sample = separate ? plane : s;
            // The byte position in the interleaved input. For a width of 10 with 3 samples of 16
            // bits, sample 1 of pixel (2, 1) is at ((1 x 10 + 2) x 3 + 1) x 2 = 74.
            const std::size_t at = ((std::size_t{y} * width + x) * samples + sample) * sampleBytes;
            for (std::size_t b = 0; b < sampleBytes; ++b) {
                // The test on x and y keeps the padding of edge tiles from picking up pixels of
                // the next row; the test on the size turns missing input into 0.
                to[s * sampleBytes + b] =
                    x < width && y < height && at + b < interleaved.size() ? interleaved[at + b] : 0;
            }
        }
    };
    const std::size_t pixelBytes = per * sampleBytes;
    // The tile sides must not be 0, as the loops advance by them, and libtiff wants multiples of
    // 16. The tile size is asked for after both are set and covers one plane when the planes are
    // separate.
    if (layout.tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, layout.tileWidth);
        TIFFSetField(t, TIFFTAG_TILELENGTH, layout.tileLength);
        Bytes tile(static_cast<std::size_t>(TIFFTileSize(t)), 0);
        for (std::uint16_t plane = 0; plane < planes; ++plane) {
            for (std::uint32_t y = 0; y < height; y += layout.tileLength) {
                for (std::uint32_t x = 0; x < width; x += layout.tileWidth) {
                    // Tiles are written whole even at the edges: a width of 40 with tiles of 16
                    // gives tiles at 0, 16 and 32, the last with 8 columns of image and 8 of
                    // zeros.
                    for (std::uint32_t ty = 0; ty < layout.tileLength; ++ty) {
                        for (std::uint32_t tx = 0; tx < layout.tileWidth; ++tx) {
                            put(&tile[(std::size_t{ty} * layout.tileWidth + tx) * pixelBytes], x + tx, y + ty, plane);
                        }
                    }
                    if (TIFFWriteTile(t, tile.data(), x, y, 0, plane) < 0) {
                        throw std::runtime_error("cannot write tile");
                    }
                }
            }
        }
        return;
    }
    // JPEG strips must hold whole rows of coding blocks. With 2 x 2 subsampling those are 16 rows
    // high, and 16 also suits data without subsampling, where they are 8.
    const std::uint32_t rowsPerStrip =
        layout.rowsPerStrip != 0 ? layout.rowsPerStrip
                                 : (layout.compression == COMPRESSION_JPEG ? 16 : TIFFDefaultStripSize(t, 0));
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    Bytes line(std::size_t{width} * pixelBytes, 0);
    for (std::uint16_t plane = 0; plane < planes; ++plane) {
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                put(&line[std::size_t{x} * pixelBytes], x, y, plane);
            }
            if (TIFFWriteScanline(t, line.data(), y, plane) < 0) {
                throw std::runtime_error("cannot write row");
            }
        }
    }
}

}  // namespace

// Writes the same image once per page; 0 pages count as 1.
void writeLaidOutTiff(const std::string& path, const TiffLayout& layout, const Bytes& interleaved) {
    TiffHandle out(TIFFOpen(path.c_str(), "w"));
    if (out.tiff == nullptr) {
        throw std::runtime_error("cannot create " + path);
    }
    for (std::uint16_t page = 0; page < std::max<std::uint16_t>(layout.pages, 1); ++page) {
        // TIFFWriteDirectory finishes the page before and starts an empty directory, so
        // writeLaidOutImage has to set its tags anew. With 3 pages this runs twice, and the third
        // directory is written when the handle closes.
        if (page > 0 && TIFFWriteDirectory(out.tiff) != 1) {
            throw std::runtime_error("cannot write a directory");
        }
        writeLaidOutImage(out.tiff, layout, interleaved);
    }
}

// A shorthand for writeTiff; what is not set here keeps the defaults of TiffLayout.
void writeTiff8(const std::string& path, std::uint32_t width, std::uint32_t height, std::uint16_t channels,
                const Bytes& pixels, std::uint16_t compression) {
    TiffLayout layout;
    layout.width = width;
    layout.height = height;
    layout.samplesPerPixel = channels;
    layout.compression = compression;
    writeTiff(path, layout, pixels);
}

// Smooth waves with a little noise, broken by flat patches, so the result has both changing and
// repeated pixels. The same arguments give the same bytes with the same standard library; another
// one may draw different noise from uniform_int_distribution.
Bytes photoLikePixels(std::uint32_t width, std::uint32_t height, std::uint16_t channels, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-6, 6);
    Bytes pixels(std::size_t{width} * height * channels);
    std::size_t i = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Squares of 32 x 32 pixels, flat along every fifth diagonal: the square at (0, 0) is
            // flat, and so are those where column plus row is 5 or 10.
            const bool flat = (x / 32 + y / 32) % 5 == 0;  // patches of one colour
            for (std::uint16_t c = 0; c < channels; ++c) {
                double value;
                if (flat) {
                    // 40, 90, 140, 190 and 240 for the first five channels; from the sixth on the
                    // clamp below holds the value at 255.
                    value = 40.0 + 50.0 * c;
                } else {
                    // Position across the image from 0 to 1; the test avoids a division by 0 when
                    // the image is one pixel wide.
                    const double fx = width > 1 ? static_cast<double>(x) / (width - 1) : 0.0;
                    const double fy = height > 1 ? static_cast<double>(y) / (height - 1) : 0.0;
                    value = 255.0 * (0.5 + 0.5 * std::sin(6.0 * fx + 4.0 * fy + 1.7 * c)) + noise(random);
                }
                // The noise can carry the wave from -6 to 261, so it is clamped before the cast,
                // which then drops the fraction.
                pixels[i++] = static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
            }
        }
    }
    return pixels;
}

// A file that cannot be opened gives a TiffInfo whose `opened` was not set here. The warning
// handler is shared by the whole process, so the previous one is put back right after the open,
// before the early return.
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
    // TIFFGetField leaves the target alone when the tag is absent, so the field keeps its initial
    // value; TIFFGetFieldDefaulted fills in the TIFF default instead, such as 1 sample per pixel.
    // The has... flags record whether TIFFGetField found the tag.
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
        // libtiff owns this array, the profile and the ink names and frees them on closing, so
        // they are copied while the handle is open.
        info.extraSamples.assign(extra, extra + extraCount);
    }
    std::uint32_t profileSize = 0;
    void* profile = nullptr;
    if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &profileSize, &profile) == 1 && profile != nullptr) {
        const auto* bytes = static_cast<const std::uint8_t*>(profile);
        info.iccProfile.assign(bytes, bytes + profileSize);
    }
    TIFFGetField(t, TIFFTAG_INKSET, &info.inkSet);
    TIFFGetField(t, TIFFTAG_NUMBEROFINKS, &info.numberOfInks);
    const char* inkNames = nullptr;
    if (TIFFGetField(t, TIFFTAG_INKNAMES, &inkNames) == 1 && inkNames != nullptr) {
        // As many NUL-ended names as the image has inks.
        const char* end = inkNames;
        // Steps over one name and its NUL per ink: for "Cyan" and "Magenta" with 2 inks, `end`
        // moves 5 and then 8 bytes, and the copy keeps both NULs. Without an ink count one name is
        // taken.
        for (std::uint16_t ink = 0; ink < std::max<std::uint16_t>(info.numberOfInks, 1); ++ink) {
            end += std::char_traits<char>::length(end) + 1;
        }
        info.inkNames.assign(inkNames, end);
    }
    // Pixels are read for 8 or 16 bits, interleaved and in strips; for other files `pixels` is not
    // filled, though the tags above are.
    if ((info.bitsPerSample == 8 || info.bitsPerSample == 16) && info.planarConfig == PLANARCONFIG_CONTIG && !TIFFIsTiled(t)) {
        const std::size_t lineSize = static_cast<std::size_t>(TIFFScanlineSize(t));
        info.pixels.resize(lineSize * info.height);
        for (std::uint32_t row = 0; row < info.height; ++row) {
            if (TIFFReadScanline(t, info.pixels.data() + lineSize * row, row, 0) < 0) {
                // Keeps the whole rows read so far: a failure at row 5 leaves 5 rows, so the size
                // of `pixels` tells how far reading got.
                info.pixels.resize(lineSize * row);
                break;
            }
        }
    }
    return info;
}

// Gives the place and stored size of each strip in strip order; the list is empty when the file
// does not open or lacks either array.
std::vector<StripExtent> stripExtents(const std::string& path) {
    TIFFErrorHandler previous = TIFFSetWarningHandler(silentHandler);
    TiffHandle in(TIFFOpen(path.c_str(), "r"));
    TIFFSetWarningHandler(previous);
    std::vector<StripExtent> extents;
    if (in.tiff == nullptr) {
        return extents;
    }
    std::uint64_t* offsets = nullptr;
    std::uint64_t* counts = nullptr;
    if (TIFFGetField(in.tiff, TIFFTAG_STRIPOFFSETS, &offsets) != 1 ||
        TIFFGetField(in.tiff, TIFFTAG_STRIPBYTECOUNTS, &counts) != 1 || offsets == nullptr || counts == nullptr) {
        return extents;
    }
    const std::uint32_t strips = TIFFNumberOfStrips(in.tiff);
    for (std::uint32_t i = 0; i < strips; ++i) {
        extents.push_back({offsets[i], counts[i]});
    }
    return extents;
}

namespace {

// Reads and writes numbers in the byte order of one TIFF file.
struct TiffBytes {
    // A reference to the vector itself, not to its data, so the view stays good when the file
    // grows, as it does in leadingDirectoryTiff.
    Bytes& file;
    bool bigEndian;

    std::uint32_t get(std::size_t at, int size) const {
        std::uint32_t value = 0;
        for (int i = 0; i < size; ++i) {
            // Goes from the most significant byte down: in little-endian order the bytes 2A 00 are
            // read from the second back to the first and give 42. at() throws std::out_of_range
            // past the end of the file.
            const std::size_t index = at + static_cast<std::size_t>(bigEndian ? i : size - 1 - i);
            value = (value << 8) | file.at(index);
        }
        return value;
    }

    void put(std::size_t at, int size, std::uint32_t value) {
        for (int i = 0; i < size; ++i) {
            // Writes 0x0102 in two bytes as 01 02 in big-endian order and as 02 01 in
            // little-endian. Bits that do not fit in `size` bytes are dropped.
            const int shift = 8 * (bigEndian ? size - 1 - i : i);
            file.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>((value >> shift) & 0xFF);
        }
    }
};

}  // namespace

// Replaces the value of a SHORT or LONG entry that holds a single number. Returns false, with the
// file unchanged, when the tag is not found, holds something else or the directory runs past the
// end.
bool patchTiffEntry(Bytes& file, std::uint16_t tag, std::uint32_t value) {
    if (file.size() < 8 || (file[0] != 'I' && file[0] != 'M')) {
        return false;
    }
    TiffBytes bytes{file, file[0] == 'M'};
    const std::size_t directory = bytes.get(4, 4);
    if (directory + 2 > file.size()) {
        return false;
    }
    const std::size_t count = bytes.get(directory, 2);
    for (std::size_t i = 0; i < count; ++i) {
        // A directory is a 2-byte count followed by entries of 12 bytes: tag (2), type (2), count
        // (4) and value or offset (4). In a directory at 8, entry 2 starts at 8 + 2 + 24 = 34.
        const std::size_t entry = directory + 2 + 12 * i;
        if (entry + 12 > file.size()) {
            return false;
        }
        if (bytes.get(entry, 2) != tag) {
            continue;
        }
        const std::uint32_t type = bytes.get(entry + 2, 2);
        // Types 3 and 4 are SHORT and LONG. With a count of 1 the number sits in the entry itself,
        // so there is no offset to follow.
        if (bytes.get(entry + 4, 4) != 1 || (type != 3 && type != 4)) {
            return false;
        }
        // A number above 65535 does not fit a SHORT, so the entry becomes a LONG and takes all 4
        // bytes of the value field.
        if (type == 3 && value > 0xFFFF) {
            bytes.put(entry + 2, 2, 4);
        }
        // A SHORT belongs in the first 2 bytes of the field; written as 4 bytes in a big-endian
        // file, it would land in the last 2 and read as 0.
        if (type == 3 && value <= 0xFFFF) {
            bytes.put(entry + 8, 2, value);
        } else {
            bytes.put(entry + 8, 4, value);
        }
        return true;
    }
    return false;
}

TiffEntry tiffEntry(const Bytes& file, std::uint16_t tag) {
    TiffEntry found;
    if (file.size() < 8 || (file[0] != 'I' && file[0] != 'M')) {
        return found;
    }
    const bool bigEndian = file[0] == 'M';
    // Reads as TiffBytes::get does, which cannot be used here because it needs a file that can be
    // changed.
    const auto get = [&file, bigEndian](std::size_t at, int size) {
        std::uint32_t value = 0;
        for (int i = 0; i < size; ++i) {
            value = (value << 8) | file.at(at + static_cast<std::size_t>(bigEndian ? i : size - 1 - i));
        }
        return value;
    };
    const std::size_t directory = get(4, 4);
    if (directory + 2 > file.size()) {
        return found;
    }
    const std::size_t count = get(directory, 2);
    for (std::size_t i = 0; i < count && directory + 2 + 12 * (i + 1) <= file.size(); ++i) {
        const std::size_t entry = directory + 2 + 12 * i;
        if (get(entry, 2) != tag) {
            continue;
        }
        found.type = static_cast<std::uint16_t>(get(entry + 2, 2));
        found.count = get(entry + 4, 4);
        // Bytes per value: 2 for SHORT and SSHORT, 4 for LONG, SLONG and FLOAT, 8 for RATIONAL,
        // SRATIONAL and DOUBLE, and 1 for the rest, such as BYTE and ASCII.
        const std::size_t width = found.type == 3 || found.type == 8 ? 2
                                  : found.type == 4 || found.type == 9 || found.type == 11 ? 4
                                  : found.type == 5 || found.type == 10 || found.type == 12 ? 8
                                                                                            : 1;
        const std::size_t size = width * found.count;
        // Up to 4 bytes are stored in the entry, more at the offset it gives: two SHORTs are
        // inline, three (6 bytes) are not.
        const std::size_t value = size <= 4 ? entry + 8 : get(entry + 8, 4);
        if (value + size > file.size()) {
            // Type and count are already filled in here while `found` stays unset, so callers must
            // check `found` first.
            return found;
        }
        // The bytes are copied in the file's own byte order, not converted.
        found.value.assign(file.begin() + static_cast<std::ptrdiff_t>(value),
                           file.begin() + static_cast<std::ptrdiff_t>(value + size));
        found.at = entry;
        found.found = true;
        return found;
    }
    return found;
}

// Changes the type and count and leaves the 4 value bytes as they are, so a reader takes them in a
// new sense: a count that brings the data above 4 bytes turns an inline value into an offset.
// Afterwards tiffEntry may no longer find the entry.
bool retypeTiffEntry(Bytes& file, std::uint16_t tag, std::uint16_t type, std::uint32_t count) {
    const TiffEntry entry = tiffEntry(file, tag);
    if (!entry.found) {
        return false;
    }
    TiffBytes tiff{file, file[0] == 'M'};
    tiff.put(entry.at + 2, 2, type);
    tiff.put(entry.at + 4, 4, count);
    return true;
}

Bytes leadingDirectoryTiff(std::uint32_t width, std::uint32_t height, std::uint16_t channels, const Bytes& pixels,
                           bool privateTag) {
    constexpr std::uint32_t kShort = 3;
    constexpr std::uint32_t kLong = 4;
    const std::uint32_t entries = privateTag ? 11 : 10;
    // Header (8 bytes), entry count (2), entries and the offset of the next directory (4), then
    // the bit depths and the pixels. With 10 entries and 4 channels the depths start at 134 and
    // the pixels at 142. `entries` must match the number of entries written below, or both offsets
    // are wrong.
    const std::uint32_t bitsOffset = 8 + 2 + entries * 12 + 4;
    const std::uint32_t dataOffset = bitsOffset + (channels > 2 ? 2u * channels : 0u);
    Bytes file{'I', 'I', 42, 0, 0, 0, 0, 0};
    TiffBytes bytes{file, false};
    // The first directory starts at byte 8, right after the header.
    bytes.put(4, 4, 8);
    auto append = [&file, &bytes](int size, std::uint32_t value) {
        file.resize(file.size() + static_cast<std::size_t>(size));
        bytes.put(file.size() - static_cast<std::size_t>(size), size, value);
    };
    // A single SHORT is padded to the 4 bytes of the field; for other entries `value` is a LONG
    // or, for the bit depths, an offset. The calls below go in ascending tag order, as TIFF
    // requires.
    auto entry = [&append](std::uint32_t tag, std::uint32_t type, std::uint32_t count, std::uint32_t value) {
        append(2, tag);
        append(2, type);
        append(4, count);
        if (type == kShort && count == 1) {
            append(2, value);
            append(2, 0);
        } else {
            append(4, value);
        }
    };
    const std::uint32_t photometric = channels >= 3 ? (channels == 3 ? 2u : 5u) : 1u;
    append(2, entries);
    entry(256, kLong, 1, width);
    entry(257, kLong, 1, height);
    if (channels > 2) {
        entry(258, kShort, channels, bitsOffset);
    } else {
        // One or two values fit in the entry itself.
        append(2, 258);
        append(2, kShort);
        append(4, channels);
        append(2, 8);
        // The second depth for 2 channels, padding for 1.
        append(2, channels == 2 ? 8 : 0);
    }
    entry(259, kShort, 1, 1);
    entry(262, kShort, 1, photometric);
    // The image is one strip, so the rows per strip equal the height.
    entry(273, kLong, 1, dataOffset);
    entry(277, kShort, 1, channels);
    entry(278, kLong, 1, height);
    // Worked out from the dimensions, not from pixels.size(), so `pixels` should hold width x
    // height x channels bytes.
    entry(279, kLong, 1, static_cast<std::uint32_t>(std::uint64_t{width} * height * channels));
    entry(284, kShort, 1, 1);
    if (privateTag) {
        entry(65000, kLong, 1, 7);
    }
    // An offset of 0 ends the chain of directories.
    append(4, 0);
    for (std::uint16_t c = 0; channels > 2 && c < channels; ++c) {
        append(2, 8);
    }
    // The file has grown to exactly dataOffset bytes by now, which is where the strip entry
    // points.
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

// Adds or replaces the ICC profile of an existing file. TIFFSetField changes the directory in
// memory, and TIFFRewriteDirectory puts it into the file without writing the image data again.
void embedProfile(const std::string& path, const Bytes& profile) {
    TIFF* tiff = TIFFOpen(path.c_str(), "r+");
    if (tiff == nullptr) {
        throw std::runtime_error("cannot open " + path);
    }
    TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(profile.size()), profile.data());
    TIFFRewriteDirectory(tiff);
    TIFFClose(tiff);
}

}  // namespace linktest
