// linkconvert carrying the samples an image's ExtraSamples tag declares past
// the link: alpha, premultiplied alpha and spot channels come out
// byte-identical after the converted colour, the colour is what linkapply
// makes of the colour alone (premultiplied alpha taken out before the link
// and put back after it, as written in the README), and samples that no
// ExtraSamples tag explains still do not match the link.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstring>
#include <string>
#include <vector>

#include "Process.h"
#include "ProfileBuilder.h"
#include "TiffFixtures.h"

#if defined(LINKCONVERT_PATH) && defined(LINKAPPLY_PATH)

namespace {

using linktest::Bytes;

// Every image here is 40 by 24, 960 pixels. writeImage takes the size from these constants and not
// from its buffer, so a buffer must hold exactly 960 times the samples per pixel times the bytes
// per sample.
constexpr std::uint32_t kWidth = 40;
constexpr std::uint32_t kHeight = 24;

// An image of `colour` colour samples and extra samples of `kinds` (none:
// no ExtraSamples tag), `bits` deep, interleaved samples in the machine's
// byte order.
void writeImage(const std::string& path, std::uint16_t photometric, int colour, const std::vector<std::uint16_t>& kinds,
                std::size_t extraCount, std::uint16_t bits, const Bytes& samples) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    // The sample count comes from extraCount and not from kinds, so a caller can write samples
    // that no tag declares: 3 colours, no kinds and an extraCount of 1 give 4 samples per pixel.
    const auto spp = static_cast<std::uint16_t>(static_cast<std::size_t>(colour) + extraCount);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One strip spans the whole height, which lets the single write to strip 0 below hold the
    // complete image.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kHeight);
    if (!kinds.empty()) {
        // libtiff reads this tag's count and array from variable arguments, where no conversion to
        // a parameter type takes place; the cast keeps the count a 16-bit value.
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(kinds.size()), kinds.data());
    }
    ASSERT_NE(TIFFWriteEncodedStrip(tiff, 0, const_cast<std::uint8_t*>(samples.data()),
                                    static_cast<tmsize_t>(samples.size())),
              -1);
    TIFFClose(tiff);
}

// The index counts samples, not bytes. Sixteen-bit values go through memcpy because a byte buffer
// promises no alignment for a 16-bit read.
std::uint32_t sampleOf(const Bytes& samples, std::size_t index, unsigned bytes) {
    if (bytes == 1) {
        return samples[index];
    }
    std::uint16_t value = 0;
    std::memcpy(&value, samples.data() + 2 * index, 2);
    return value;
}

// The value must already fit the depth: the casts keep only the low bits, so 256 would be stored
// as 0 at 8 bits.
void putSample(Bytes& samples, std::size_t index, unsigned bytes, std::uint32_t value) {
    if (bytes == 1) {
        samples[index] = static_cast<std::uint8_t>(value);
    } else {
        const auto half = static_cast<std::uint16_t>(value);
        std::memcpy(samples.data() + 2 * index, &half, 2);
    }
}

// Samples `first` to `first + count` of every pixel of `stride` samples.
Bytes samplesOf(const Bytes& samples, std::size_t stride, std::size_t first, std::size_t count, unsigned bytes) {
    // For example, 7680 bytes of 2-byte samples at a stride of 4 are 960 pixels.
    const std::size_t pixels = samples.size() / bytes / stride;
    Bytes picked(pixels * count * bytes);
    for (std::size_t p = 0; p < pixels; ++p) {
        for (std::size_t c = 0; c < count; ++c) {
            putSample(picked, p * count + c, bytes, sampleOf(samples, p * stride + first + c, bytes));
        }
    }
    return picked;
}

// Two programs meet here: linkconvert gets the full image, linkapply only its colour samples. Each
// output pixel is then checked in two parts, the extras against the input's own bytes and the
// colour against linkapply's result, with this test doing the alpha arithmetic itself for the
// premultiplied cases.
TEST(ExtraSamples, AreCarriedPastTheLinkAfterTheConvertedColour) {
    const struct {
        const char* name;
        int inputs;
        int outputs;
        std::uint16_t photometric;
        std::vector<std::uint16_t> kinds;
        std::uint16_t bits;
    } cases[] = {
        {"RGB and alpha", 3, 4, PHOTOMETRIC_RGB, {EXTRASAMPLE_UNASSALPHA}, 8},
        {"RGB and premultiplied alpha", 3, 4, PHOTOMETRIC_RGB, {EXTRASAMPLE_ASSOCALPHA}, 8},
        {"RGB and premultiplied alpha, 16-bit", 3, 4, PHOTOMETRIC_RGB, {EXTRASAMPLE_ASSOCALPHA}, 16},
        {"CMYK and two spot colours, 16-bit", 4, 4, PHOTOMETRIC_SEPARATED,
         {EXTRASAMPLE_UNSPECIFIED, EXTRASAMPLE_UNSPECIFIED}, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        linktest::TempDir dir;
        const std::string link = dir.file("link.icc");
        linktest::writeFile(link,
                            linktest::buildDeviceLink(linktest::makeLutFields(true, c.inputs, c.outputs, 9, 256, 4096)));
        const unsigned bytes = c.bits / 8U;
        const std::size_t extras = c.kinds.size();
        const std::size_t stride = static_cast<std::size_t>(c.inputs) + extras;
        const std::uint32_t max = bytes == 1 ? 255 : 65535;
        // Photo-like samples, 8-bit spread to 16 bits with some noise.
        const Bytes photo = linktest::photoLikePixels(kWidth, kHeight, static_cast<std::uint16_t>(stride), 11);
        Bytes samples(photo.size() * bytes);
        for (std::size_t i = 0; i < photo.size(); ++i) {
            // A plain multiple of 257 has two equal bytes and would survive a trip through 8 bits
            // unnoticed. The added 0 to 256 breaks that pattern: sample 1 gets 7919 % 257 = 209 on
            // top.
            putSample(samples, i, bytes, bytes == 1 ? photo[i] : photo[i] * 257U + static_cast<std::uint32_t>(i * 7919U % 257U));
        }
        // Only the first kind is looked at, and the loops below read alpha at sample 3, so a
        // premultiplied case needs three inputs with its alpha as the first extra.
        const bool premultiplied = c.kinds[0] == EXTRASAMPLE_ASSOCALPHA;
        const std::size_t pixels = std::size_t{kWidth} * kHeight;
        if (premultiplied) {
            // Premultiplied colour never exceeds its alpha.
            for (std::size_t p = 0; p < pixels; ++p) {
                const std::uint32_t alpha = sampleOf(samples, p * stride + 3, bytes);
                for (std::size_t k = 0; k < 3; ++k) {
                    // The division rounds down, which keeps the colour at or below alpha: 200
                    // under alpha 100 becomes 20000 / 255 = 78. At 16 bits the largest product,
                    // 65535 * 65535, still fits 32 unsigned bits.
                    putSample(samples, p * stride + k, bytes, sampleOf(samples, p * stride + k, bytes) * alpha / max);
                }
            }
        }
        const std::string input = dir.file("in.tif");
        writeImage(input, c.photometric, c.inputs, c.kinds, extras, c.bits, samples);

        const std::string output = dir.file("out.tif");
        const linktest::ProcessResult run =
            linktest::runProgram(LINKCONVERT_PATH, {"-q", "-l", link, "-o", output, input}, "linkconvert");
        ASSERT_EQ(run.exitCode, 0) << run.err;

        // What linkapply makes of the colour alone (with premultiplied alpha
        // taken out as the README says).
        Bytes colour = samplesOf(samples, stride, 0, static_cast<std::size_t>(c.inputs), bytes);
        if (premultiplied) {
            for (std::size_t p = 0; p < pixels; ++p) {
                const std::uint64_t alpha = sampleOf(samples, p * stride + 3, bytes);
                for (std::size_t k = 0; k < 3; ++k) {
                    const std::uint64_t value = sampleOf(colour, p * 3 + k, bytes);
                    // Adding half of alpha rounds to nearest: 78 under alpha 100 gives (19890 +
                    // 50) / 100 = 199. That is not the 200 it was made from, so the reference has
                    // to start from the stored samples and not from the photo. Alpha 0 gives black
                    // and avoids dividing by zero.
                    putSample(colour, p * 3 + k, bytes,
                              alpha == 0 ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(max, (value * max + alpha / 2) / alpha)));
                }
            }
        }
        const std::string colourOnly = dir.file("colour.tif");
        // With no kinds and no extra samples, the file has just as many samples per pixel as the
        // link has inputs.
        writeImage(colourOnly, c.photometric, c.inputs, {}, 0, c.bits, colour);
        const std::string reference = dir.file("reference.tif");
        ASSERT_EQ(linktest::runProgram(LINKAPPLY_PATH, {colourOnly, reference, link}).exitCode, 0);
        Bytes expectedColour = linktest::readTiff(reference).pixels;
        if (premultiplied) {
            for (std::size_t p = 0; p < pixels; ++p) {
                const std::uint64_t alpha = sampleOf(samples, p * stride + 3, bytes);
                for (std::size_t k = 0; k < static_cast<std::size_t>(c.outputs); ++k) {
                    const std::size_t at = p * static_cast<std::size_t>(c.outputs) + k;
                    // Alpha comes from the original samples, since the reference image has none,
                    // and scales all the output channels. A converted 180 under alpha 100 becomes
                    // (18000 + 127) / 255 = 71; alpha 0 gives 0.
                    putSample(expectedColour, at, bytes,
                              static_cast<std::uint32_t>((sampleOf(expectedColour, at, bytes) * alpha + max / 2) / max));
                }
            }
        }

        const linktest::TiffInfo out = linktest::readTiff(output);
        const std::size_t outStride = static_cast<std::size_t>(c.outputs) + extras;
        // This check is fatal because the comparisons below cut the pixels up by outStride; with
        // another count they would compare unrelated samples.
        ASSERT_EQ(out.samplesPerPixel, outStride);
        EXPECT_EQ(out.bitsPerSample, c.bits);
        EXPECT_EQ(out.extraSamples, c.kinds);
        // The extras start after the outputs in one image and after the inputs in the other: with
        // 3 inputs and 4 outputs, alpha moves from sample 3 to sample 4.
        EXPECT_EQ(samplesOf(out.pixels, outStride, static_cast<std::size_t>(c.outputs), extras, bytes),
                  samplesOf(samples, stride, static_cast<std::size_t>(c.inputs), extras, bytes));
        EXPECT_EQ(samplesOf(out.pixels, outStride, 0, static_cast<std::size_t>(c.outputs), bytes), expectedColour);
    }
}

TEST(ExtraSamples, SamplesNoExtraSamplesTagExplainsStillDoNotMatch) {
    linktest::TempDir dir;
    const std::string link = dir.file("link.icc");
    linktest::writeFile(link, linktest::buildDeviceLink(linktest::makeLutFields(true, 3, 4, 5, 64, 1024)));
    const std::string input = dir.file("in.tif");
    // The pixels hold four samples, but the empty kinds leave the tag out, so nothing in the file
    // says what the fourth one is.
    writeImage(input, PHOTOMETRIC_RGB, 3, {}, 1, 8, linktest::photoLikePixels(kWidth, kHeight, 4));
    const linktest::ProcessResult run = linktest::runProgram(
        LINKCONVERT_PATH, {"-l", link, "-o", dir.file("out.tif"), "--report", "-", input}, "linkconvert");
    EXPECT_EQ(run.exitCode, 1);
    // The message must give both counts, 4 samples with 0 declared extra, beside the link's 3;
    // changing the image or the link's inputs changes this text too.
    EXPECT_NE(run.err.find("ERR_MAIN_MISMATCH_LUTCOLOR: the image has 4 samples per pixel, 0 of them declared extra "
                           "samples, but the link takes 3 colour samples"),
              std::string::npos)
        << run.err;
}

}  // namespace

#endif
