// linkapply against an independent colour engine: lcms2's tificc applies the
// same real device link (made by lcms2's linkicc from colord's sRGB profile to
// Ghostscript's default CMYK press profile) to the same photo-like image, and
// the two outputs are compared sample by sample.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Process.h"
#include "TiffFixtures.h"

#if !defined(LINKAPPLY_PATH) || !defined(CMYKLINK_PATH)
#error "the linkapply and cmyklink programs must be built for these tests"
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
    int maximum = 0;
    double total = 0;
    const std::size_t count = a.pixels.size() / 2;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint16_t x = 0;
        std::uint16_t y = 0;
        std::memcpy(&x, &a.pixels[2 * i], 2);
        std::memcpy(&y, &b.pixels[2 * i], 2);
        const int delta = std::abs(int{x} - int{y});
        maximum = std::max(maximum, delta);
        total += delta;
    }
    const double mean = total / static_cast<double>(count);
    std::printf("16-bit: maximum difference %d, mean %.2f (of 65535)\n", maximum, mean);
    EXPECT_LE(maximum, 128);
    EXPECT_LE(mean, 16.0);
}
