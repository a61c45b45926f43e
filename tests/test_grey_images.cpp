// Grey and two-ink images through linkconvert as a process: grey stored
// BlackIsZero or WhiteIsZero, 8 and 16 bits, with alpha and spot channels, in
// the layouts and codecs the input layer reads, held to the link's arithmetic
// written out on the test side; grey outputs with the resolution, metadata
// and profile of other outputs; separated images of two inks through a
// two-input link built to known answers, and two-ink outputs named by the
// link; and the colour checks and the documented programs' refusals.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Process.h"
#include "ProfileBuilder.h"
#include "SixteenBitReference.h"
#include "TiffFixtures.h"

#if defined(LINKCONVERT_PATH) && defined(LINKAPPLY_PATH) && defined(CMYKLINK_PATH)

namespace {

namespace fs = std::filesystem;
using linktest::Bytes;

constexpr std::uint32_t kWidth = 256;  // the first row holds every 8-bit level
constexpr std::uint32_t kHeight = 40;

linktest::ProcessResult linkconvert(const std::vector<std::string>& args) {
    return linktest::runProgram(LINKCONVERT_PATH, args, "linkconvert");
}

// A lut16 link with random tables (monotonic or not, it does not matter to
// the arithmetic), written to `path`; its fields hold the tables.
linktest::LutFields writeLink(const std::string& path, int inputs, int outputs, int grid, int inputEntries,
                              int outputEntries) {
    const linktest::LutFields fields =
        linktest::withTables(linktest::makeLutFields(true, inputs, outputs, grid, inputEntries, outputEntries));
    linktest::writeFile(path, linktest::buildDeviceLink(fields));
    return fields;
}

std::size_t sampleBytes(int bits) { return bits == 16 ? 2 : 1; }

// Sample i of `pixels` (8-bit bytes, or 16-bit samples in the machine's order).
std::uint32_t sampleAt(const Bytes& pixels, std::size_t i, int bits) {
    if (bits == 8) {
        return pixels[i];
    }
    std::uint16_t value = 0;
    std::memcpy(&value, &pixels[2 * i], 2);
    return value;
}

void setSample(Bytes& pixels, std::size_t i, int bits, std::uint32_t value) {
    if (bits == 8) {
        pixels[i] = static_cast<std::uint8_t>(value);
        return;
    }
    const auto sixteen = static_cast<std::uint16_t>(value);
    std::memcpy(&pixels[2 * i], &sixteen, 2);
}

// Photo-like samples at full precision, the first row's first sample of each
// pixel a ramp through every level.
Bytes pictureOf(std::uint16_t samples, int bits) {
    const std::uint32_t bytes = static_cast<std::uint32_t>(bits / 8);
    Bytes pixels = linktest::photoLikePixels(kWidth * bytes, kHeight, samples, 21);
    for (std::uint32_t x = 0; x < kWidth; ++x) {
        setSample(pixels, std::size_t{x} * samples, bits, bits == 8 ? x : x * 65535U / (kWidth - 1));
    }
    return pixels;
}

// 8-bit samples as the 16-bit ones they stand for, s x 257.
Bytes widened(const Bytes& narrow) {
    Bytes wide(narrow.size() * 2);
    for (std::size_t i = 0; i < narrow.size(); ++i) {
        setSample(wide, i, 16, narrow[i] * 257U);
    }
    return wide;
}

// What linkconvert makes of a grey image through a grey link, written out
// from the documented steps: associated alpha taken out of the stored grey,
// WhiteIsZero read as the grey it means, the link's arithmetic at 16 bits
// (8-bit samples as s x 257, rounded back), alpha put back, extras copied.
// An 8-bit image written at 16 bits (`wide`) is its samples x 257 throughout.
Bytes expectedGrey(const linktest::LutFields& fields, const Bytes& input, int inputBits, bool wide, bool whiteIsZero,
                   const std::vector<std::uint16_t>& extras) {
    const Bytes stored = wide && inputBits == 8 ? widened(input) : input;
    const int bits = wide ? 16 : inputBits;
    const std::size_t stride = 1 + extras.size();
    const std::size_t pixels = stored.size() / sampleBytes(bits) / stride;
    const std::uint32_t top = bits == 8 ? 255 : 65535;
    const auto alphaAt = std::find(extras.begin(), extras.end(), EXTRASAMPLE_ASSOCALPHA);
    const bool associated = alphaAt != extras.end();
    const std::size_t alphaSample = 1 + static_cast<std::size_t>(alphaAt - extras.begin());
    std::vector<std::uint16_t> greys(pixels);
    for (std::size_t p = 0; p < pixels; ++p) {
        std::uint32_t grey = sampleAt(stored, p * stride, bits);
        if (associated) {
            const std::uint32_t a = sampleAt(stored, p * stride + alphaSample, bits);
            grey = a == 0 ? 0 : std::min(top, (grey * top + a / 2) / a);
        }
        if (whiteIsZero) {
            grey = top - grey;
        }
        greys[p] = static_cast<std::uint16_t>(bits == 8 ? grey * 257 : grey);
    }
    const std::vector<std::uint16_t> converted = linktest::referenceSixteenBit(fields, greys);
    Bytes expected = stored;
    for (std::size_t p = 0; p < pixels; ++p) {
        std::uint32_t grey = bits == 8 ? (converted[p] + 128U) / 257U : converted[p];
        if (associated) {
            const std::uint32_t a = sampleAt(stored, p * stride + alphaSample, bits);
            grey = (grey * a + top / 2) / top;
        }
        setSample(expected, p * stride, bits, grey);
    }
    return expected;
}

// Every layout and codec reaches the link as the same grey: each case is
// held to the arithmetic, and a WhiteIsZero image (without premultiplied
// alpha) also to its twin stored BlackIsZero in plain strips.
TEST(GreyImages, EveryLayoutAndCodecConvertsByTheLinksArithmetic) {
    struct Case {
        const char* name;
        std::uint16_t photometric;
        int bits;
        std::vector<std::uint16_t> extras;
        bool tiled;
        bool separate;
        std::uint16_t compression;
        bool depth16 = false;  // written at 16 bits (--depth 16)
    };
    const std::uint16_t black = PHOTOMETRIC_MINISBLACK;
    const std::uint16_t white = PHOTOMETRIC_MINISWHITE;
    const std::uint16_t alpha = EXTRASAMPLE_UNASSALPHA;
    const std::uint16_t premultiplied = EXTRASAMPLE_ASSOCALPHA;
    const std::uint16_t spot = EXTRASAMPLE_UNSPECIFIED;
    const Case cases[] = {
        {"BlackIsZero, 8 bits", black, 8, {}, false, false, COMPRESSION_NONE},
        {"WhiteIsZero, 8 bits", white, 8, {}, false, false, COMPRESSION_NONE},
        {"BlackIsZero, 16 bits, LZW", black, 16, {}, false, false, COMPRESSION_LZW},
        {"WhiteIsZero, 16 bits, tiled, Deflate", white, 16, {}, true, false, COMPRESSION_ADOBE_DEFLATE},
        {"WhiteIsZero with alpha, separate planes, PackBits", white, 8, {alpha}, false, true, COMPRESSION_PACKBITS},
        {"WhiteIsZero, 16 bits, alpha and a spot channel, tiled, LZW", white, 16, {alpha, spot}, true, false,
         COMPRESSION_LZW},
        {"BlackIsZero with premultiplied alpha and a spot channel, tiled planes, ZSTD", black, 8,
         {premultiplied, spot}, true, true, COMPRESSION_ZSTD},
        {"WhiteIsZero with premultiplied alpha, 16 bits", white, 16, {premultiplied}, false, false, COMPRESSION_NONE},
        {"BlackIsZero, JPEG", black, 8, {}, false, false, COMPRESSION_JPEG},
        {"WhiteIsZero with premultiplied alpha, 8 bits written at 16", white, 8, {premultiplied}, false, false,
         COMPRESSION_LZW, true},
    };
    linktest::TempDir dir;
    const std::string link = dir.file("grey.icc");
    const linktest::LutFields fields = writeLink(link, 1, 1, 17, 4096, 4096);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint16_t samples = static_cast<std::uint16_t>(1 + c.extras.size());
        Bytes stored = pictureOf(samples, c.bits);
        linktest::TiffLayout layout;
        layout.width = kWidth;
        layout.height = kHeight;
        layout.samplesPerPixel = samples;
        layout.bitsPerSample = static_cast<std::uint16_t>(c.bits);
        layout.photometric = c.photometric;
        layout.extraSamples = c.extras;
        layout.tiled = c.tiled;
        layout.planarConfig = c.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG;
        layout.compression = c.compression;
        const std::string input = dir.file("in.tif");
        linktest::writeLaidOutTiff(input, layout, stored);
        if (c.compression == COMPRESSION_JPEG) {
            stored = linktest::readTiff(input).pixels;  // what the lossy codec gives back
        }
        const std::string output = dir.file("out.tif");
        fs::remove(output);
        const linktest::ProcessResult run =
            linkconvert({"-l", link, "--depth", c.depth16 ? "16" : "keep", "-o", output, input});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const linktest::TiffInfo out = linktest::readTiff(output);
        EXPECT_EQ(out.photometric, PHOTOMETRIC_MINISBLACK);
        EXPECT_EQ(out.bitsPerSample, c.depth16 ? 16 : c.bits);
        EXPECT_EQ(out.samplesPerPixel, samples);
        EXPECT_EQ(out.extraSamples, c.extras);
        const Bytes expected = expectedGrey(fields, stored, c.bits, c.depth16, c.photometric == white, c.extras);
        ASSERT_EQ(out.pixels.size(), expected.size());
        EXPECT_TRUE(out.pixels == expected) << "the output is not the link's arithmetic";

        if (c.photometric == white && std::find(c.extras.begin(), c.extras.end(), premultiplied) == c.extras.end()) {
            Bytes twin = stored;
            const std::uint32_t top = c.bits == 8 ? 255 : 65535;
            for (std::size_t i = 0; i < twin.size() / sampleBytes(c.bits); i += samples) {
                setSample(twin, i, c.bits, top - sampleAt(stored, i, c.bits));
            }
            linktest::TiffLayout plain = layout;
            plain.photometric = black;
            plain.tiled = false;
            plain.planarConfig = PLANARCONFIG_CONTIG;
            plain.compression = COMPRESSION_NONE;
            linktest::writeLaidOutTiff(dir.file("twin.tif"), plain, twin);
            fs::remove(dir.file("twin-out.tif"));
            ASSERT_EQ(linkconvert({"-l", link, "-o", dir.file("twin-out.tif"), dir.file("twin.tif")}).exitCode, 0);
            EXPECT_TRUE(linktest::readTiff(dir.file("twin-out.tif")).pixels == out.pixels)
                << "WhiteIsZero differs from the same image stored BlackIsZero";
        }
    }
}

// A grey output keeps what other outputs keep: the input's resolution and
// descriptive texts, and a profile of the link's output space, grey, given
// with --embed (one of another space is refused before anything converts).
TEST(GreyImages, GreyOutputKeepsResolutionMetadataAndProfile) {
    const std::string greyProfile = "/usr/share/color/icc/ghostscript/sgray.icc";  // libgs-common
    const std::string cmykProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
    ASSERT_TRUE(fs::exists(greyProfile)) << greyProfile << " is needed: apt-get install libgs-common";
    linktest::TempDir dir;
    const std::string link = dir.file("rgb-to-grey.icc");
    writeLink(link, 3, 1, 9, 256, 256);
    const std::string input = dir.file("in.tif");
    {
        TIFF* tiff = TIFFOpen(input.c_str(), "w");
        ASSERT_NE(tiff, nullptr);
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 300.0);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 300.0);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tiff, TIFFTAG_IMAGEDESCRIPTION, "Harbour at dawn");
        const Bytes pixels = linktest::photoLikePixels(kWidth, kHeight, 3);
        for (std::uint32_t row = 0; row < kHeight; ++row) {
            ASSERT_EQ(TIFFWriteScanline(tiff, const_cast<std::uint8_t*>(&pixels[std::size_t{row} * kWidth * 3]), row, 0),
                      1);
        }
        TIFFClose(tiff);
    }
    const std::string output = dir.file("out.tif");
    const linktest::ProcessResult run = linkconvert({"-l", link, "--embed", greyProfile, "-o", output, input});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const linktest::TiffInfo info = linktest::readTiff(output);
    EXPECT_EQ(info.photometric, PHOTOMETRIC_MINISBLACK);
    EXPECT_EQ(info.samplesPerPixel, 1);
    EXPECT_EQ(info.xResolution, 300.0F);
    EXPECT_EQ(info.resolutionUnit, RESUNIT_INCH);
    TIFF* tiff = TIFFOpen(output.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    const char* description = nullptr;
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_IMAGEDESCRIPTION, &description), 1);
    EXPECT_STREQ(description, "Harbour at dawn");
    std::uint32_t profileLength = 0;
    const std::uint8_t* profile = nullptr;
    ASSERT_EQ(TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileLength, &profile), 1);
    EXPECT_TRUE(Bytes(profile, profile + profileLength) == linktest::readFile(greyProfile));
    TIFFClose(tiff);

    fs::remove(output);
    const linktest::ProcessResult refused = linkconvert({"-l", link, "--embed", cmykProfile, "-o", output, input});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("the profile describes 'CMYK' colours but the link puts out 'GRAY'"), std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists(output));
}

// Two inks in, two inks out, through a link whose answers are known: a
// two-point grid whose first output follows the first ink, and whose second
// output is 100 % only at the corner of the second ink alone. In the cell's
// two triangles the first output is then the first ink, and the second the
// second ink less the first where that is positive, 0 elsewhere: which
// triangle a pixel falls in shows. Every pair of 8-bit values, and 16-bit
// ones; the output is a separated image of two inks named by the link.
TEST(TwoInkImages, ConvertThroughATwoInputLinkToKnownAnswers) {
    linktest::TempDir dir;
    linktest::LutFields fields = linktest::makeLutFields(true, 2, 2, 2, 2, 2);
    fields.inputTables = {0, 65535, 0, 65535};
    fields.outputTables = {0, 65535, 0, 65535};
    // Corners (ink 1, ink 2): (0, 0), (0, 1), (1, 0), (1, 1), two outputs each.
    fields.clut = {0, 0, 0, 65535, 65535, 0, 65535, 0};
    const std::string link = dir.file("duotone.icc");
    linktest::writeFile(link, linktest::buildProfile({{linktest::signatureOf("A2B0"), linktest::buildLutTag(fields)},
                                                      {linktest::signatureOf("clot"),
                                                       linktest::colorantTableTag({"Black", "PANTONE 286 C"})}},
                                                     linktest::signatureOf("2CLR"), linktest::signatureOf("2CLR")));
    for (const int bits : {8, 16}) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        linktest::TiffLayout layout;
        layout.width = 256;
        layout.height = 256;
        layout.samplesPerPixel = 2;
        layout.bitsPerSample = static_cast<std::uint16_t>(bits);
        layout.photometric = PHOTOMETRIC_SEPARATED;
        layout.inks = true;
        layout.inkNames = std::string("Black\0Warm Red\0", 15);
        layout.compression = COMPRESSION_LZW;
        Bytes inks(256 * 256 * 2 * sampleBytes(bits));
        const Bytes noise = linktest::photoLikePixels(512, 256, 2, 3);
        for (std::size_t p = 0; p < 256 * 256; ++p) {
            // 8 bits: every pair; 16 bits: photo-like pairs.
            const auto pair = static_cast<std::uint32_t>(p);
            setSample(inks, 2 * p, bits, bits == 8 ? pair >> 8 : sampleAt(noise, 2 * p, 16));
            setSample(inks, 2 * p + 1, bits, bits == 8 ? pair & 0xFF : sampleAt(noise, 2 * p + 1, 16));
        }
        const std::string input = dir.file("in.tif");
        linktest::writeLaidOutTiff(input, layout, inks);
        const std::string output = dir.file("out.tif");
        fs::remove(output);
        const linktest::ProcessResult run = linkconvert({"-l", link, "-o", output, input});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const linktest::TiffInfo out = linktest::readTiff(output);
        EXPECT_EQ(out.photometric, PHOTOMETRIC_SEPARATED);
        EXPECT_EQ(out.samplesPerPixel, 2);
        EXPECT_EQ(out.inkSet, INKSET_MULTIINK);
        EXPECT_EQ(out.numberOfInks, 2);
        EXPECT_EQ(out.inkNames, std::string("Black\0PANTONE 286 C\0", 20));
        EXPECT_FALSE(out.hasExtraSamples);
        ASSERT_EQ(out.pixels.size(), inks.size());
        for (std::size_t p = 0; p < 256 * 256; ++p) {
            const std::uint32_t first = sampleAt(inks, 2 * p, bits);
            const std::uint32_t second = sampleAt(inks, 2 * p + 1, bits);
            ASSERT_EQ(sampleAt(out.pixels, 2 * p, bits), first) << "pixel " << p;
            ASSERT_EQ(sampleAt(out.pixels, 2 * p + 1, bits), second > first ? second - first : 0) << "pixel " << p;
        }
    }
}

// Grey through links of colour and colour through grey links: refused
// before an output is made, with the reason.
// linkapply and cmyklink refuse grey and two-ink links as they always have.
TEST(GreyImages, ColourChecksAndTheDocumentedProgramsRefusals) {
    struct Case {
        const char* name;
        std::uint16_t samples;
        std::vector<std::uint16_t> extras;
        std::uint16_t photometric;
        int linkInputs;
        const char* program;
        std::string out;      // linkapply and cmyklink
        const char* reason;
    };
    const std::string mismatch = "Number of Output channel is 4.\nERR_MAIN_MISMATCH_LUTCOLOR\n";
    const std::string fewInputs = "Number of Input channel must be more than 3.\nERR_PROFILE_READ\n";
    const Case cases[] = {
        {"grey through an RGB link", 1, {}, PHOTOMETRIC_MINISBLACK, 3, LINKCONVERT_PATH, "",
         "ERR_MAIN_MISMATCH_LUTCOLOR: the image's pixels are grey but the link takes 'RGB ' pixels"},
        {"grey through an RGB link", 1, {}, PHOTOMETRIC_MINISBLACK, 3, LINKAPPLY_PATH, mismatch,
         "the image's pixels are grey but the link takes 'RGB ' pixels"},
        {"WhiteIsZero grey with alpha through a CMYK link", 2, {EXTRASAMPLE_UNASSALPHA}, PHOTOMETRIC_MINISWHITE, 4,
         LINKCONVERT_PATH, "", "the image's pixels are grey (WhiteIsZero) but the link takes 'CMYK' pixels"},
        {"grey with alpha through a CMYK link", 2, {EXTRASAMPLE_UNASSALPHA}, PHOTOMETRIC_MINISBLACK, 4, CMYKLINK_PATH,
         mismatch, "the image's pixels are grey but the link takes 'CMYK' pixels"},
        {"CMYK through a grey link", 4, {}, PHOTOMETRIC_SEPARATED, 1, LINKCONVERT_PATH, "",
         "the image's pixels are separated (CMYK or other inks) but the link takes 'GRAY' pixels"},
        {"RGB through a grey link", 3, {}, PHOTOMETRIC_RGB, 1, LINKCONVERT_PATH, "",
         "the image's pixels are RGB but the link takes 'GRAY' pixels"},
        // A second sample no ExtraSamples tag declares is not grey's alpha:
        // the count decides.
        {"two grey-tagged samples through a grey link", 2, {}, PHOTOMETRIC_MINISBLACK, 1, LINKCONVERT_PATH, "",
         "the image has 2 samples per pixel, 0 of them declared extra samples, but the link takes 1 colour samples"},
        {"grey through a grey link", 1, {}, PHOTOMETRIC_MINISBLACK, 1, LINKAPPLY_PATH, fewInputs,
         "the link takes 1 input channels; only 3 to 8 can be converted"},
        {"grey through a grey link", 1, {}, PHOTOMETRIC_MINISBLACK, 1, CMYKLINK_PATH, fewInputs,
         "the link takes 1 input channels; only 3 to 8 can be converted"},
        {"two inks through a two-ink link", 2, {}, PHOTOMETRIC_SEPARATED, 2, LINKAPPLY_PATH, fewInputs,
         "the link takes 2 input channels; only 3 to 8 can be converted"},
    };
    linktest::TempDir dir;
    for (const Case& c : cases) {
        const bool linkconvertRun = std::string(c.program) == LINKCONVERT_PATH;
        SCOPED_TRACE(std::string(c.name) + (linkconvertRun ? " (linkconvert)" : "") + " " + c.program);
        const std::string link = dir.file("link.icc");
        writeLink(link, c.linkInputs, 4, 5, 256, 256);
        linktest::TiffLayout layout;
        layout.samplesPerPixel = c.samples;
        layout.photometric = c.photometric;
        layout.extraSamples = c.extras;
        const std::string input = dir.file("in.tif");
        linktest::writeLaidOutTiff(input, layout, linktest::photoLikePixels(16, 8, c.samples));
        const std::string output = dir.file("out.tif");
        fs::remove(output);
        const linktest::ProcessResult run = linktest::runProgram(
            c.program, linkconvertRun ? std::vector<std::string>{"-l", link, "-o", output, input}
                                      : std::vector<std::string>{input, output, link});
        EXPECT_EQ(run.exitCode, 1);
        if (!linkconvertRun) {
            EXPECT_EQ(run.out, c.out);
        }
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(output));
    }
}

}  // namespace

#endif
