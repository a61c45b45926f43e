// linkapply against an independent colour engine: lcms2's tificc applies the
// same real device link (made by lcms2's linkicc from colord's sRGB profile to
// Ghostscript's default CMYK press profile) to the same photo-like image, and
// the two outputs are compared sample by sample. Links from lcms2's built-in
// Lab profile to the CMYK profile and back do the same for Lab images and
// Lab outputs.
#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Process.h"
#include "TiffFixtures.h"

#if !defined(LINKAPPLY_PATH) || !defined(CMYKLINK_PATH) || !defined(LINKCONVERT_PATH)
#error "the linkapply, cmyklink and linkconvert programs must be built for these tests"
#endif

using linktest::Bytes;
using linktest::TempDir;

namespace {

const char* const kSrgbProfile = "/usr/share/color/icc/colord/sRGB.icc";                 // colord-data
const char* const kCmykProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";    // libgs-common

// The program's full path from PATH, or "" when it is not installed.
std::string findTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = folder + "/" + name;
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

struct Difference {
    int maximum = 0;
    double mean = 0;
};

Difference compare(const Bytes& a, const Bytes& b) {
    Difference d;
    long long total = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int delta = std::abs(int{a[i]} - int{b[i]});
        d.maximum = std::max(d.maximum, delta);
        total += delta;
    }
    d.mean = a.empty() ? 0.0 : static_cast<double>(total) / static_cast<double>(a.size());
    return d;
}

// The same for 16-bit samples (the machine's byte order), in 16-bit units.
Difference compareSixteenBit(const Bytes& a, const Bytes& b) {
    Difference d;
    double total = 0;
    const std::size_t count = a.size() / 2;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint16_t x = 0;
        std::uint16_t y = 0;
        std::memcpy(&x, &a[2 * i], 2);
        std::memcpy(&y, &b[2 * i], 2);
        const int delta = std::abs(int{x} - int{y});
        d.maximum = std::max(d.maximum, delta);
        total += delta;
    }
    d.mean = count == 0 ? 0.0 : total / static_cast<double>(count);
    return d;
}

// Lab content, 8 or 16 bits: photo-like, L* over its whole scale and a*, b*
// within +-96; the first row the grey ramp from L* 0 to 100 with a* = b* = 0
// (at 8 bits mid grey, L* 128, is its pixel 128 of 256). a* and b* stay well
// inside +-127, where lcms2's reading of 16-bit CIELab tells their sign
// correctly. In TIFF's CIELab form (photometric 8: a*, b* signed; at 16 bits
// L* 100 at 65535), or its ICCLab form (photometric 9: a*, b* 0 at 128 or
// 0x8000; at 16 bits L* 100 at 0xFF00, rounded from the CIELab sample).
Bytes labImage(std::uint32_t width, std::uint32_t height, std::uint16_t bits, int photometric) {
    const Bytes photo = linktest::photoLikePixels(width * 2, height, 3, 17);
    const std::uint32_t top = bits == 8 ? 255 : 65535;
    std::vector<std::uint16_t> samples(std::size_t{width} * height * 3);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::uint32_t value = bits == 8 ? photo[2 * i] : std::uint32_t{photo[2 * i]} << 8 | photo[2 * i + 1];
        const bool lightness = i % 3 == 0;
        const std::int32_t centred = static_cast<std::int32_t>(value) - static_cast<std::int32_t>(top / 2 + 1);
        // a* and b* as two's complement numbers of the depth.
        samples[i] = static_cast<std::uint16_t>(lightness ? value : static_cast<std::uint32_t>(centred * 3 / 4) & top);
    }
    for (std::uint32_t x = 0; x < width; ++x) {
        samples[x * 3] = static_cast<std::uint16_t>(x * top / (width - 1));
        samples[x * 3 + 1] = 0;
        samples[x * 3 + 2] = 0;
    }
    if (photometric == PHOTOMETRIC_ICCLAB) {
        const std::uint32_t zero = top / 2 + 1;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const bool lightness = i % 3 == 0;
            const std::uint32_t l = bits == 8 ? samples[i] : (samples[i] * 256U + 128U) / 257U;
            samples[i] = static_cast<std::uint16_t>(lightness ? l : samples[i] ^ zero);
        }
    }
    Bytes pixels(samples.size() * bits / 8);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (bits == 8) {
            pixels[i] = static_cast<std::uint8_t>(samples[i]);
        } else {
            std::memcpy(&pixels[2 * i], &samples[i], 2);
        }
    }
    return pixels;
}

// Lab pixels with the sign bit of a* and b* flipped: between TIFF's CIELab
// form (a*, b* signed) and ICCLab's offset form (0 at 128, or 0x8000).
// lcms2's tificc writes 8-bit Lab as CIELab, and 16-bit Lab as photometric 9
// with L* 100 at 0xFF00 but a*, b* signed, and reads 16-bit CIELab so too.
Bytes withSignOfAbFlipped(Bytes pixels, std::uint16_t bits) {
    const std::size_t bytes = bits / 8;
    for (std::size_t i = 0; i < pixels.size() / bytes; ++i) {
        if (i % 3 == 0) {
            continue;
        }
        if (bytes == 1) {
            pixels[i] ^= 0x80;
        } else {
            std::uint16_t sample = 0;
            std::memcpy(&sample, &pixels[2 * i], 2);
            sample ^= 0x8000;
            std::memcpy(&pixels[2 * i], &sample, 2);
        }
    }
    return pixels;
}

// Photo-like content whose first row is a grey ramp through every level, so
// that the ends of the input range, 0 and 255, are converted too.
Bytes testImage(std::uint32_t width, std::uint32_t height) {
    Bytes pixels = linktest::photoLikePixels(width, height, 3, 11);
    for (std::uint32_t x = 0; x < width; ++x) {
        for (std::size_t c = 0; c < 3; ++c) {
            pixels[x * 3 + c] = static_cast<std::uint8_t>(x * 255 / (width - 1));
        }
    }
    return pixels;
}

class CrossCheck : public testing::Test {
protected:
    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << "lcms2's linkicc and tificc here are Linux programs, which a Windows test cannot run";
#endif
        linkicc_ = findTool("linkicc");
        tificc_ = findTool("tificc");
        ASSERT_FALSE(linkicc_.empty() || tificc_.empty())
            << "lcms2's linkicc and tificc are needed: apt-get install liblcms2-utils (scripts/test-all.sh does)";
        ASSERT_EQ(access(kSrgbProfile, R_OK), 0) << kSrgbProfile << " is needed: apt-get install colord-data";
        ASSERT_EQ(access(kCmykProfile, R_OK), 0) << kCmykProfile << " is needed: apt-get install libgs-common";
        linktest::writeTiff8(dir_.file("in.tif"), kWidth, kHeight, 3, testImage(kWidth, kHeight));
    }

    // Makes a device link with linkicc's options and returns its path.
    std::string makeLink(const std::string& name, std::vector<std::string> options,
                         const std::vector<std::string>& profiles = {kSrgbProfile, kCmykProfile}) {
        const std::string link = dir_.file(name);
        options.insert(options.end(), {"-o", link});
        options.insert(options.end(), profiles.begin(), profiles.end());
        const linktest::ProcessResult made = linktest::runProgram(linkicc_, options);
        EXPECT_EQ(made.exitCode, 0) << made.err;
        return link;
    }

    // Makes a device link, by default a version 2 one (lut16, or lut8 with
    // -8), and converts the image with both programs. Returns the difference
    // of their samples.
    Difference convertBoth(const std::vector<std::string>& linkOptions, bool version2 = true) {
        std::vector<std::string> options = linkOptions;
        if (version2) {
            options.insert(options.end(), {"-r", "2.1"});
        }
        const std::string link = makeLink("link.icc", options);

        const linktest::ProcessResult ours =
            linktest::runProgram(LINKAPPLY_PATH, {dir_.file("in.tif"), dir_.file("ours.tif"), link});
        EXPECT_EQ(ours.exitCode, 0) << ours.out << ours.err;
        // -c0: lcms2 evaluates the link's own table instead of resampling it
        // into an optimised one first.
        const linktest::ProcessResult theirs =
            linktest::runProgram(tificc_, {"-c0", "-l" + link, dir_.file("in.tif"), dir_.file("theirs.tif")});
        EXPECT_EQ(theirs.exitCode, 0) << theirs.err;

        const linktest::TiffInfo a = linktest::readTiff(dir_.file("ours.tif"));
        const linktest::TiffInfo b = linktest::readTiff(dir_.file("theirs.tif"));
        EXPECT_EQ(a.samplesPerPixel, 4);
        EXPECT_EQ(b.samplesPerPixel, 4);
        EXPECT_EQ(a.pixels.size(), std::size_t{kWidth} * kHeight * 4);
        EXPECT_EQ(a.pixels.size(), b.pixels.size());
        if (a.pixels.size() != b.pixels.size()) {
            return Difference{255, 255.0};
        }
        const Difference d = compare(a.pixels, b.pixels);
        std::printf("maximum difference %d, mean %.4f\n", d.maximum, d.mean);
        return d;
    }

    // Converts `input` with linkapply (or linkconvert, which takes grey and
    // two-ink links) and `theirInput` (the same image, in a form tificc
    // reads) with tificc (-w16 for 16-bit samples) through `link`; false when
    // either fails.
    bool convertWithBoth(const std::string& input, const std::string& theirInput, const std::string& link,
                         std::uint16_t bits, linktest::TiffInfo& ours, linktest::TiffInfo& theirs,
                         bool withLinkconvert = false) {
        std::remove(dir_.file("ours.tif").c_str());
        const auto a = withLinkconvert
                           ? linktest::runProgram(LINKCONVERT_PATH, {"-l", link, "-o", dir_.file("ours.tif"), input})
                           : linktest::runProgram(LINKAPPLY_PATH, {input, dir_.file("ours.tif"), link});
        EXPECT_EQ(a.exitCode, 0) << a.out << a.err;
        std::vector<std::string> options = {"-c0", "-l" + link, theirInput, dir_.file("theirs.tif")};
        if (bits == 16) {
            options.insert(options.begin(), "-w16");
        }
        const auto b = linktest::runProgram(tificc_, options);
        EXPECT_EQ(b.exitCode, 0) << b.err;
        ours = linktest::readTiff(dir_.file("ours.tif"));
        theirs = linktest::readTiff(dir_.file("theirs.tif"));
        EXPECT_EQ(ours.bitsPerSample, bits);
        EXPECT_EQ(theirs.bitsPerSample, bits);
        EXPECT_FALSE(ours.pixels.empty());
        EXPECT_EQ(ours.pixels.size(), theirs.pixels.size());
        return a.exitCode == 0 && b.exitCode == 0 && !ours.pixels.empty() &&
               ours.pixels.size() == theirs.pixels.size();
    }

    static constexpr std::uint32_t kWidth = 256;
    static constexpr std::uint32_t kHeight = 96;
    TempDir dir_;
    std::string linkicc_;
    std::string tificc_;
};

}  // namespace

// The link's lut16 input curves have two entries; both engines expand a
// sample by x 257 and interpolate the same tetrahedra, so only the rounding
// of their fixed-point arithmetic differs. Measured: maximum 1, mean 0.03
// (maximum 2, mean 0.37 when a sample entered as x 256).
TEST_F(CrossCheck, Lut16LinkAgreesWithLcms) {
    const Difference d = convertBoth({});
    EXPECT_LE(d.maximum, 1);
    EXPECT_LE(d.mean, 0.1);
}

// lut8: both engines read the same 256-entry identity curves and 8-bit table
// (x 257) and interpolate the same tetrahedra; only the rounding of their
// fixed-point arithmetic differs. Measured: maximum 1, mean 0.07.
TEST_F(CrossCheck, Lut8LinkAgreesWithLcms) {
    const Difference d = convertBoth({"-8"});
    EXPECT_LE(d.maximum, 1);
    EXPECT_LE(d.mean, 0.1);
}

// linkicc's default, a version 4 link with an 'mAB ' tag: the same table as
// the lut16 link, so the same agreement.
TEST_F(CrossCheck, Version4LinkAgreesWithLcms) {
    const Difference d = convertBoth({}, false);
    EXPECT_LE(d.maximum, 1);
    EXPECT_LE(d.mean, 0.1);
}

// linkicc writes the same CLUT into a version 4 link ('mAB ', identity
// 'para' curves) and its version 2 twin (-r2.1, lut16 with 2-entry curves):
// both programs give byte-identical files, for RGB and CMYK input links, and
// linkinfo the same LUT report.
TEST_F(CrossCheck, Version4LinkGivesTheBytesOfItsVersion2Twin) {
    const char* const psCmyk = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";  // libgs-common
    linktest::writeTiff8(dir_.file("cmyk.tif"), kWidth, kHeight, 4, linktest::photoLikePixels(kWidth, kHeight, 4, 5));
    struct Case {
        std::vector<std::string> profiles;
        std::string image;
    };
    const std::vector<Case> cases = {{{kSrgbProfile, kCmykProfile}, dir_.file("in.tif")},
                                     {{kCmykProfile, psCmyk}, dir_.file("cmyk.tif")}};
    for (const Case& c : cases) {
        const std::string v4 = makeLink("v4.icc", {}, c.profiles);
        const std::string v2 = makeLink("v2.icc", {"-r", "2.1"}, c.profiles);
        ASSERT_EQ(linktest::readFile(v4)[8], 4) << "linkicc's default is a version 4 link";
        for (const char* program : {LINKAPPLY_PATH, CMYKLINK_PATH}) {
            const auto a = linktest::runProgram(program, {c.image, dir_.file("v4.tif"), v4});
            const auto b = linktest::runProgram(program, {c.image, dir_.file("v2.tif"), v2});
            EXPECT_EQ(a.exitCode, 0) << program << a.out << a.err;
            EXPECT_EQ(a.out, b.out) << program;
            EXPECT_EQ(a.err, "") << program;
            const Bytes converted = linktest::readFile(dir_.file("v4.tif"));
            EXPECT_GT(converted.size(), std::size_t{kWidth} * kHeight);
            EXPECT_EQ(converted, linktest::readFile(dir_.file("v2.tif"))) << program << " " << c.profiles[1];
        }
#ifdef LINKINFO_PATH
        // The tag tables differ; the LUT reports after them do not.
        auto lutReport = [](const std::string& link) {
            const std::string out = linktest::runProgram(LINKINFO_PATH, {link, "--lut"}).out;
            return out.substr(out.find('\n', out.rfind("Sign,Offset,Size")));
        };
        EXPECT_EQ(lutReport(v4), lutReport(v2)) << c.profiles[1];
#endif
    }
}

// A lut16 link whose curves of two entries are not the identity: linkicc's
// RGB to CMYK link (-r2.1) with its red input curve falling (65535, 0: red
// inverted), its green one offset (3000, 61000), its cyan output curve
// falling and its magenta one offset. lcms2 applies two-entry curves as it
// does any curve, and so do linkapply and cmyklink: only the rounding of the
// two engines differs. Measured: maximum 1, mean 0.03 (when two-entry curves
// were taken for the identity, 230, 29.2).
TEST_F(CrossCheck, TwoEntryCurvesAgreeWithLcms) {
    const std::string plain = makeLink("plain.icc", {"-r", "2.1"});
    Bytes profile = linktest::readFile(plain);
    const std::uint8_t mft2[] = {'m', 'f', 't', '2'};
    const auto found = std::search(profile.begin(), profile.end(), std::begin(mft2), std::end(mft2));
    ASSERT_NE(found, profile.end());
    const std::size_t tag = static_cast<std::size_t>(found - profile.begin());
    const std::size_t grid = profile[tag + 10];
    ASSERT_EQ(profile[tag + 8], 3);
    ASSERT_EQ(profile[tag + 9], 4);
    ASSERT_EQ(profile[tag + 49], 2) << "two-entry input curves";
    ASSERT_EQ(profile[tag + 51], 2) << "two-entry output curves";
    auto setCurve = [&](std::size_t at, std::uint16_t first, std::uint16_t second) {
        const std::uint8_t bytes[] = {static_cast<std::uint8_t>(first >> 8), static_cast<std::uint8_t>(first),
                                      static_cast<std::uint8_t>(second >> 8), static_cast<std::uint8_t>(second)};
        std::copy(std::begin(bytes), std::end(bytes), profile.begin() + static_cast<std::ptrdiff_t>(at));
    };
    const std::size_t inputCurves = tag + 52;
    const std::size_t outputCurves = inputCurves + 3 * 4 + grid * grid * grid * 4 * 2;
    setCurve(inputCurves, 65535, 0);
    setCurve(inputCurves + 4, 3000, 61000);
    setCurve(outputCurves, 65535, 0);
    setCurve(outputCurves + 4, 3000, 61000);
    const std::string link = dir_.file("two-entry.icc");
    linktest::writeFile(link, profile);

    linktest::TiffInfo ours;
    linktest::TiffInfo theirs;
    ASSERT_TRUE(convertWithBoth(dir_.file("in.tif"), dir_.file("in.tif"), link, 8, ours, theirs));
    const Difference d = compare(ours.pixels, theirs.pixels);
    std::printf("two-entry curves: maximum difference %d, mean %.4f\n", d.maximum, d.mean);
    EXPECT_LE(d.maximum, 1);
    EXPECT_LE(d.mean, 0.1);
    const auto other = linktest::runProgram(CMYKLINK_PATH, {dir_.file("in.tif"), dir_.file("cmyklink.tif"), link});
    EXPECT_EQ(other.exitCode, 0) << other.out << other.err;
    EXPECT_EQ(linktest::readTiff(dir_.file("cmyklink.tif")).pixels, ours.pixels);
}

// An RGB to RGB link is a matrix and curves, which linkicc writes as M curves,
// a matrix and B curves without a CLUT: refused, with the reason.
TEST_F(CrossCheck, Version4MatrixShaperLinkIsRefused) {
    const std::string link = makeLink("rgb.icc", {}, {kSrgbProfile, "/usr/share/color/icc/colord/AdobeRGB1998.icc"});
    const auto r = linktest::runProgram(LINKAPPLY_PATH, {dir_.file("in.tif"), dir_.file("out.tif"), link});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "ERR_MAIN_NOTREAD_DEVICELINKDATA\nERR_PROFILE_READ\n");
    EXPECT_EQ(r.err,
              "linkapply: " + link + ": the A2B0 tag has M curves that are not the identity; this converter cannot apply them\n");
}

// 16-bit input through a real lut16 link against lcms2 in 16-bit mode (-w16):
// both read 16-bit samples and write 16-bit ones. The link's 2-entry input
// curves are the identity in both, so what is left is the rounding of each
// engine's fixed-point interpolation and curves, in 16-bit units. Measured:
// maximum 65, mean 9.56 of 65535, a quarter of one 8-bit level at most.
TEST_F(CrossCheck, SixteenBitInputAgreesWithLcms) {
    const std::uint32_t width = kWidth;
    const std::uint32_t height = kHeight;
    // Photo-like content at full 16-bit precision, the first row a grey ramp
    // from 0 to 65535.
    const Bytes bytes = linktest::photoLikePixels(width * 2, height, 3, 13);
    std::vector<std::uint16_t> samples(std::size_t{width} * height * 3);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    }
    for (std::uint32_t x = 0; x < width; ++x) {
        for (std::size_t c = 0; c < 3; ++c) {
            samples[x * 3 + c] = static_cast<std::uint16_t>(x * 65535U / (width - 1));
        }
    }
    Bytes pixels(samples.size() * 2);
    std::memcpy(pixels.data(), samples.data(), pixels.size());
    linktest::TiffLayout layout;
    layout.width = width;
    layout.height = height;
    layout.samplesPerPixel = 3;
    layout.bitsPerSample = 16;
    linktest::writeLaidOutTiff(dir_.file("in16.tif"), layout, pixels);
    const std::string link = makeLink("link16.icc", {"-r", "2.1"});

    const auto ours = linktest::runProgram(LINKAPPLY_PATH, {dir_.file("in16.tif"), dir_.file("ours16.tif"), link});
    ASSERT_EQ(ours.exitCode, 0) << ours.out << ours.err;
    const auto theirs =
        linktest::runProgram(tificc_, {"-c0", "-w16", "-l" + link, dir_.file("in16.tif"), dir_.file("theirs16.tif")});
    ASSERT_EQ(theirs.exitCode, 0) << theirs.err;
    const linktest::TiffInfo a = linktest::readTiff(dir_.file("ours16.tif"));
    const linktest::TiffInfo b = linktest::readTiff(dir_.file("theirs16.tif"));
    EXPECT_EQ(a.bitsPerSample, 16);
    EXPECT_EQ(b.bitsPerSample, 16);
    ASSERT_EQ(a.pixels.size(), std::size_t{width} * height * 4 * 2);
    ASSERT_EQ(a.pixels.size(), b.pixels.size());
    const Difference d = compareSixteenBit(a.pixels, b.pixels);
    std::printf("16-bit: maximum difference %d, mean %.2f (of 65535)\n", d.maximum, d.mean);
    EXPECT_LE(d.maximum, 128);
    EXPECT_LE(d.mean, 16.0);
}

// Lab images through Lab to CMYK links (lut16, lut8 and lutAtoB), at 8 and
// 16 bits, against lcms2; cmyklink's 8-bit pixels are linkapply's. Both
// engines take the image's Lab values onto the scale of the link's tag (a
// lut16 tag holds L* 100 at 0xFF00 and a*, b* 0 at 0x8000; the others 0xFFFF
// and 0x8080). tificc takes no ICCLab image through a link, so it converts
// the same values as CIELab. Mid grey (L* 128, a* = b* = 0 at 8 bits) stays
// neutral. Measured (maximum, mean; 8-bit levels, or 16-bit units of 65535):
//   8-bit   lut16 CIELab 1, 0.10  ICCLab 1, 0.10   lut8 CIELab 1, 0.05
//           lutAtoB CIELab 1, 0.06  ICCLab 1, 0.06
//   16-bit  lut16 CIELab 714, 96.7  ICCLab 565, 91.3
//           lutAtoB CIELab 982, 94.0  ICCLab 828, 78.6
// When 8-bit Lab entered a lut16 tag as s x 257 (L* 255 as 100.4, a* 0 as
// +0.5) it differed by up to 4 levels (mean 0.67; mid grey 3), and 16-bit
// ICCLab entered a lutAtoB tag as if L* 100 were 0xFFFF: 1489, 115.7. At
// 16 bits the steep parts of the tables (vivid colours outside the press's
// gamut) turn the engines' different roundings of the input into a few
// hundred units; the mean stays below half an 8-bit level. lcms2 reads
// 16-bit CIELab on scales of its own rather than TIFF's (its L* reaches 100
// at 0xFF00 rather than 0xFFFF), which adds to that.
TEST_F(CrossCheck, LabImagesAgreeWithLcms) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int photometric;
        std::uint16_t bits;
        int maximum;
        double mean;
    };
    const std::vector<std::string> lut16 = {"-r", "2.1"};
    const std::vector<std::string> lut8 = {"-8", "-r", "2.1"};
    const std::vector<std::string> atob = {};
    const Case cases[] = {
        {"lut16, 8-bit CIELab", lut16, PHOTOMETRIC_CIELAB, 8, 1, 0.2},
        {"lut16, 8-bit ICCLab", lut16, PHOTOMETRIC_ICCLAB, 8, 1, 0.2},
        {"lut8, 8-bit CIELab", lut8, PHOTOMETRIC_CIELAB, 8, 1, 0.2},
        {"lutAtoB, 8-bit CIELab", atob, PHOTOMETRIC_CIELAB, 8, 1, 0.2},
        {"lutAtoB, 8-bit ICCLab", atob, PHOTOMETRIC_ICCLAB, 8, 1, 0.2},
        {"lut16, 16-bit CIELab", lut16, PHOTOMETRIC_CIELAB, 16, 1200, 120.0},
        {"lut16, 16-bit ICCLab", lut16, PHOTOMETRIC_ICCLAB, 16, 1200, 120.0},
        {"lutAtoB, 16-bit CIELab", atob, PHOTOMETRIC_CIELAB, 16, 1200, 120.0},
        {"lutAtoB, 16-bit ICCLab", atob, PHOTOMETRIC_ICCLAB, 16, 1200, 120.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string link = makeLink("lab-to-cmyk.icc", c.options, {"*Lab", kCmykProfile});
        linktest::TiffLayout layout;
        layout.width = kWidth;
        layout.height = kHeight;
        layout.bitsPerSample = c.bits;
        layout.photometric = static_cast<std::uint16_t>(c.photometric);
        const std::string input = dir_.file("lab.tif");
        const Bytes pixels = labImage(kWidth, kHeight, c.bits, c.photometric);
        linktest::writeLaidOutTiff(input, layout, pixels);
        // tificc takes no ICCLab image through a link: it gets the same
        // values as CIELab, in the form it reads.
        const std::string theirInput = dir_.file("lab-for-lcms.tif");
        layout.photometric = PHOTOMETRIC_CIELAB;
        linktest::writeLaidOutTiff(theirInput, layout,
                                   c.photometric == PHOTOMETRIC_ICCLAB ? withSignOfAbFlipped(pixels, c.bits) : pixels);

        linktest::TiffInfo ours;
        linktest::TiffInfo theirs;
        ASSERT_TRUE(convertWithBoth(input, theirInput, link, c.bits, ours, theirs));
        EXPECT_EQ(ours.photometric, PHOTOMETRIC_SEPARATED);
        const Difference d = c.bits == 8 ? compare(ours.pixels, theirs.pixels)
                                         : compareSixteenBit(ours.pixels, theirs.pixels);
        std::printf("Lab to CMYK, %s: maximum difference %d, mean %.2f\n", c.name, d.maximum, d.mean);
        EXPECT_LE(d.maximum, c.maximum);
        EXPECT_LE(d.mean, c.mean);
        if (c.bits != 8) {
            continue;
        }
        const std::size_t midGrey = 128 * 4;
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_NEAR(ours.pixels[midGrey + k], theirs.pixels[midGrey + k], 1) << "mid grey, ink " << k;
        }
        const auto other = linktest::runProgram(CMYKLINK_PATH, {input, dir_.file("cmyklink.tif"), link});
        EXPECT_EQ(other.exitCode, 0) << other.out << other.err;
        EXPECT_EQ(linktest::readTiff(dir_.file("cmyklink.tif")).pixels, ours.pixels);
    }
}

// CMYK images through CMYK to Lab links (lut16, lut8 and lutAtoB), at 8 and
// 16 bits: linkapply writes ICCLab images, lcms2 its own Lab forms; put into
// ICCLab's offset form, the two are compared level by level (16-bit units
// of 65535 at 16 bits, where L* 100 is 0xFF00 and a*, b* 0 is 0x8000 in
// both). Measured (maximum, mean):
//   8-bit   lut16 1, 0.015   lut8 1, 0.041   lutAtoB 1, 0.014
//   16-bit  lut16 75, 4.6    lut8 127, 18.5  lutAtoB 75, 4.7
// lut8 tables hold 8-bit values, which the two engines interpolate with
// different roundings. When a lut16 tag's values were rounded by
// (v + 128) / 257, L* 100 came out as 254 and the 8-bit mean was 0.48; when
// lut8 and lutAtoB tags' 16-bit values were written on their own scale (L*
// 100 as 0xFFFF), 238, 113.3 and 185, 111.3.
TEST_F(CrossCheck, LabOutputsAgreeWithLcms) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::uint16_t bits;
        int maximum;
        double mean;
    };
    const std::vector<std::string> lut16 = {"-r", "2.1"};
    const std::vector<std::string> lut8 = {"-8", "-r", "2.1"};
    const Case cases[] = {
        {"lut16, 8-bit", lut16, 8, 1, 0.1},
        {"lut8, 8-bit", lut8, 8, 1, 0.1},
        {"lutAtoB, 8-bit", {}, 8, 1, 0.1},
        {"lut16, 16-bit", lut16, 16, 128, 10.0},
        {"lut8, 16-bit", lut8, 16, 192, 30.0},
        {"lutAtoB, 16-bit", {}, 16, 128, 10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string link = makeLink("cmyk-to-lab.icc", c.options, {kCmykProfile, "*Lab"});
        linktest::TiffLayout layout;
        layout.width = kWidth;
        layout.height = kHeight;
        layout.samplesPerPixel = 4;
        layout.bitsPerSample = c.bits;
        Bytes pixels = linktest::photoLikePixels(kWidth * c.bits / 8, kHeight, 4, 23);
        const std::string input = dir_.file("cmyk.tif");
        linktest::writeLaidOutTiff(input, layout, pixels);

        linktest::TiffInfo ours;
        linktest::TiffInfo theirs;
        ASSERT_TRUE(convertWithBoth(input, input, link, c.bits, ours, theirs));
        EXPECT_EQ(ours.photometric, PHOTOMETRIC_ICCLAB);
        EXPECT_EQ(ours.samplesPerPixel, 3);
        const Bytes& a = ours.pixels;
        const Bytes b = withSignOfAbFlipped(theirs.pixels, c.bits);
        const Difference d = c.bits == 8 ? compare(a, b) : compareSixteenBit(a, b);
        std::printf("CMYK to Lab, %s: maximum difference %d, mean %.3f\n", c.name, d.maximum, d.mean);
        EXPECT_LE(d.maximum, c.maximum);
        EXPECT_LE(d.mean, c.mean);
    }
}

// Grey links made by linkicc from its built-in greys (gamma 2.2 and 3.0): to
// Ghostscript's CMYK press profile (a rich black), to its press profile that
// prints grey with K alone, and grey to grey, as version 4 ('mAB ') and
// version 2 (lut16) links. linkconvert against tificc on grey photos whose
// first row is a ramp through every level, 8 and 16 bits; linkapply and
// cmyklink refuse the links as they always have. Both engines interpolate
// the same line through the same table, so only their rounding differs.
// Measured (maximum, mean; 8-bit levels, or 16-bit units of 65535):
//   *Gray22 to the press, v4     8-bit: 1, 0.04     16-bit: 34, 8.94
//   *Gray30 to the press, v2     8-bit: 1, 0.03     16-bit: 43, 9.92
//   *Gray22 to K only, v4        8-bit: 1, 0.03     16-bit: 67, 4.39
//   *Gray22 to *Gray30, v4       8-bit: 1, 0.03     16-bit: 23, 10.00
// The bounds are those of the RGB links above: 1 level at 8 bits, at 16 bits
// 128 units (half an 8-bit level) and a mean of 16.
TEST_F(CrossCheck, GreyLinksAgreeWithLcms) {
    const char* const greyToK = "/usr/share/color/icc/ghostscript/gray_to_k.icc";  // libgs-common
    struct Case {
        const char* name;
        const char* from;
        const char* to;
        bool version2;
        std::uint16_t outputs;
    };
    const Case cases[] = {
        {"*Gray22 to the press, v4", "*Gray22", kCmykProfile, false, 4},
        {"*Gray30 to the press, v2", "*Gray30", kCmykProfile, true, 4},
        {"*Gray22 to K only, v4", "*Gray22", greyToK, false, 4},
        {"*Gray22 to *Gray30, v4", "*Gray22", "*Gray30", false, 1},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> options =
            c.version2 ? std::vector<std::string>{"-r", "2.1"} : std::vector<std::string>{};
        const std::string link = makeLink("grey.icc", options, {c.from, c.to});
        for (const std::uint16_t bits : {std::uint16_t{8}, std::uint16_t{16}}) {
            SCOPED_TRACE(std::string(c.name) + (bits == 8 ? ", 8-bit" : ", 16-bit"));
            Bytes pixels = linktest::photoLikePixels(kWidth * bits / 8, kHeight, 1, 29);
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                if (bits == 8) {
                    pixels[x] = static_cast<std::uint8_t>(x);
                } else {
                    const auto level = static_cast<std::uint16_t>(x * 65535U / (kWidth - 1));
                    std::memcpy(&pixels[2 * x], &level, 2);
                }
            }
            linktest::TiffLayout layout;
            layout.width = kWidth;
            layout.height = kHeight;
            layout.samplesPerPixel = 1;
            layout.bitsPerSample = bits;
            const std::string input = dir_.file("grey.tif");
            linktest::writeLaidOutTiff(input, layout, pixels);

            linktest::TiffInfo ours;
            linktest::TiffInfo theirs;
            ASSERT_TRUE(convertWithBoth(input, input, link, bits, ours, theirs, true));
            EXPECT_EQ(ours.samplesPerPixel, c.outputs);
            EXPECT_EQ(ours.photometric, c.outputs == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_SEPARATED);
            const Difference d = bits == 8 ? compare(ours.pixels, theirs.pixels)
                                           : compareSixteenBit(ours.pixels, theirs.pixels);
            std::printf("grey, %s, %u-bit: maximum difference %d, mean %.2f\n", c.name, bits, d.maximum, d.mean);
            EXPECT_LE(d.maximum, bits == 8 ? 1 : 128);
            EXPECT_LE(d.mean, bits == 8 ? 0.1 : 16.0);
            if (c.to == greyToK) {
                // C, M and Y are 0 at either depth: every byte of them is.
                const std::size_t sampleBytes = bits / 8U;
                for (std::size_t i = 0; i < ours.pixels.size(); ++i) {
                    if (i / sampleBytes % 4 != 3) {
                        ASSERT_EQ(ours.pixels[i], 0) << "ink " << i / sampleBytes % 4 << " of a K-only grey";
                    }
                }
            }
        }
        for (const char* program : {LINKAPPLY_PATH, CMYKLINK_PATH}) {
            const auto refused = linktest::runProgram(program, {dir_.file("grey.tif"), dir_.file("refused.tif"), link});
            EXPECT_EQ(refused.exitCode, 1) << program;
            EXPECT_EQ(refused.out, "Number of Input channel must be more than 3.\nERR_PROFILE_READ\n") << program;
            EXPECT_FALSE(linktest::fileExists(dir_.file("refused.tif"))) << program;
        }
    }
}
