// The ends of the 8-bit range reach the ends of a link: through an identity
// link every 8-bit value comes back unchanged, whatever the length of the
// input curves and the grid; and white and black through real links made by
// lcms2's linkicc come out as the link's own corner values. Both programs run
// as processes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "LutType.h"
#include "ConversionPrograms.h"
#include "Process.h"
#include "ProfileBuilder.h"
#include "ProfileReader.h"
#include "TiffFixtures.h"

#if defined(LINKAPPLY_PATH) && defined(CMYKLINK_PATH)

namespace {

using linktest::Bytes;

using linktest::kCmykLink;
using linktest::kLinkApply;
using linktest::Program;

// round(i * 65535 / (count - 1)) for i in 0..count-1: the identity as a
// curve or grid axis of `count` points.
std::uint16_t identityAt(std::size_t i, std::size_t count) {
    return static_cast<std::uint16_t>((i * 65535 * 2 + (count - 1)) / (2 * (count - 1)));
}

// A 4-to-4 link whose every table is the identity: input curves of
// `inputEntries` entries, a grid of `grid` points, 256-entry output curves.
linktest::LutFields identityLink(bool lut16, int inputEntries, int grid) {
    linktest::LutFields fields =
        linktest::makeLutFields(lut16, 4, 4, grid, lut16 ? inputEntries : 256, 256);
    const std::size_t in = fields.inputEntryCount();
    const std::size_t out = fields.outputEntryCount();
    // lut8 tables are bytes: the identity is i for 256 entries and 0, 255 for a grid of 2.
    auto scaled = [&](std::size_t i, std::size_t count) {
        return lut16 ? identityAt(i, count) : static_cast<std::uint16_t>(identityAt(i, count) / 257);
    };
    for (int c = 0; c < 4; ++c) {
        for (std::size_t i = 0; i < in; ++i) {
            fields.inputTables.push_back(scaled(i, in));
        }
    }
    const std::size_t g = static_cast<std::size_t>(grid);
    for (std::size_t node = 0; node < g * g * g * g; ++node) {
        // The first input varies slowest; output k follows input k.
        std::size_t rest = node;
        std::vector<std::size_t> index(4);
        for (int c = 3; c >= 0; --c) {
            index[static_cast<std::size_t>(c)] = rest % g;
            rest /= g;
        }
        for (int k = 0; k < 4; ++k) {
            fields.clut.push_back(scaled(index[static_cast<std::size_t>(k)], g));
        }
    }
    for (int c = 0; c < 4; ++c) {
        for (std::size_t i = 0; i < out; ++i) {
            fields.outputTables.push_back(scaled(i, out));
        }
    }
    return fields;
}

// 256 CMYK pixels: every value in every channel, the channels out of step.
Bytes everyValue() {
    Bytes pixels;
    for (int v = 0; v < 256; ++v) {
        pixels.push_back(static_cast<std::uint8_t>(v));
        pixels.push_back(static_cast<std::uint8_t>(255 - v));
        pixels.push_back(static_cast<std::uint8_t>((v * 7) % 256));
        pixels.push_back(static_cast<std::uint8_t>((v * 131 + 17) % 256));
    }
    return pixels;
}

// The samples the program writes, as the engine converted them (linkapply
// stores samples after the fourth inverted; these links have four).
Bytes convertedBy(const Program& program, const std::string& input, const std::string& link,
                  const linktest::TempDir& dir) {
    const std::string output = dir.file(std::string(program.name) + "-out.tif");
    const linktest::ProcessResult run = linktest::runProgram(program.path, {input, output, link});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    return linktest::readTiff(output).pixels;
}

}  // namespace

TEST(EndPoints, IdentityLinksGiveEveryValueBack) {
    struct Case {
        bool lut16;
        int inputEntries;
        int grid;
    };
    std::vector<Case> cases{{false, 256, 2}};
    for (const int entries : {2, 256, 1024, 4096}) {
        for (const int grid : {2, 17, 33}) {
            cases.push_back({true, entries, grid});
        }
    }
    linktest::TempDir dir;
    const std::string input = dir.file("every-value.tif");
    const Bytes pixels = everyValue();
    linktest::TiffLayout layout;
    layout.width = 256;
    layout.height = 1;
    layout.samplesPerPixel = 4;
    layout.photometric = 5;
    linktest::writeTiff(input, layout, pixels);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lut16 ? "lut16" : "lut8") + " input curves of " + std::to_string(c.inputEntries) +
                     ", grid " + std::to_string(c.grid));
        const std::string link = dir.file("identity.icc");
        linktest::writeFile(link, linktest::buildDeviceLink(identityLink(c.lut16, c.inputEntries, c.grid)));
        for (const Program& program : {kLinkApply, kCmykLink}) {
            SCOPED_TRACE(program.name);
            EXPECT_EQ(convertedBy(program, input, link, dir), pixels);
        }
    }
}

namespace {

// The output sample a link holds for every input at `corner` (0 or 65535):
// its input curves' end entries pick the grid's corner (these links map the
// ends to the ends), and the output curve, linear between its entries, turns
// the corner's value into the sample, rounded to 8 bits.
std::vector<int> cornerSamples(const linkcore::LutType& lut, bool white) {
    std::vector<int> samples;
    const std::size_t m = lut.inputChannels;
    const std::size_t n = lut.outputChannels;
    const std::size_t g = lut.gridPoints;
    std::size_t node = 0;
    for (std::size_t c = 0; c < m; ++c) {
        const double end = lut.inputTables[c * lut.inputEntries + (white ? lut.inputEntries - 1U : 0U)];
        EXPECT_TRUE(end == (white ? 65535.0 : 0.0)) << "the input curves map the ends to the ends";
        node = node * g + (white ? g - 1 : 0);
    }
    for (std::size_t k = 0; k < n; ++k) {
        const double value = lut.clut[node * n + k];
        const std::size_t entries = lut.outputEntries;
        const double at = value * static_cast<double>(entries - 1) / 65535.0;
        const std::size_t below = static_cast<std::size_t>(at);
        const std::size_t above = below + 1 < entries ? below + 1 : below;
        const double* curve = lut.outputTables.data() + k * entries;
        const double result = curve[below] + (curve[above] - curve[below]) * (at - static_cast<double>(below));
        samples.push_back(static_cast<int>(std::floor(result / 257.0 + 0.5)));
    }
    return samples;
}

std::string findLinkicc() {
    for (const char* folder : {"/usr/bin", "/usr/local/bin"}) {
        const std::string candidate = std::string(folder) + "/linkicc";
        if (linktest::fileExists(candidate)) {
            return candidate;
        }
    }
    return "";
}

}  // namespace

TEST(EndPoints, WhiteAndBlackOfRealLinksAreTheLinksOwnCorners) {
#ifdef _WIN32
    GTEST_SKIP() << "lcms2's linkicc here is a Linux program, which a Windows test cannot run";
#endif
    const std::string linkicc = findLinkicc();
    ASSERT_FALSE(linkicc.empty()) << "lcms2's linkicc is needed: apt-get install liblcms2-utils (scripts/test-all.sh does)";
    const std::string colord = "/usr/share/color/icc/colord/";
    const std::string ghostscript = "/usr/share/color/icc/ghostscript/";
    struct Case {
        const char* name;
        std::string from;
        std::string to;
        std::vector<std::string> options;
        int inputs;
    };
    const Case cases[] = {
        {"RGB to CMYK, 17-point grid", colord + "sRGB.icc", ghostscript + "default_cmyk.icc", {"-r2.1", "-n17"}, 3},
        {"RGB to RGB", colord + "sRGB.icc", colord + "AdobeRGB1998.icc", {"-r2.1"}, 3},
        {"RGB to grey", colord + "sRGB.icc", ghostscript + "default_gray.icc", {"-r2.1"}, 3},
        {"CMYK to CMYK preserving black", ghostscript + "default_cmyk.icc", ghostscript + "ps_cmyk.icc",
         {"-r2.1", "-t10"}, 4},
    };
    linktest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string link = dir.file("link.icc");
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), {"-o" + link, c.from, c.to});
        ASSERT_EQ(linktest::runProgram(linkicc, arguments).exitCode, 0);

        linkcore::LutSlot slot;
        linkcore::SilentSink silent;
        const linkcore::LutType* lut = slot.readDeviceLinkLut(linkcore::ProfileBytes::readFile(link), 0, silent);
        ASSERT_NE(lut, nullptr);
        const std::vector<int> white = cornerSamples(*lut, true);
        const std::vector<int> black = cornerSamples(*lut, false);

        // A white pixel, then a black one.
        const std::string input = dir.file("ends.tif");
        linktest::TiffLayout layout;
        layout.width = 2;
        layout.height = 1;
        layout.samplesPerPixel = static_cast<std::uint16_t>(c.inputs);
        layout.photometric = c.inputs == 3 ? 2 : 5;
        Bytes pixels(static_cast<std::size_t>(c.inputs), 255);
        pixels.resize(pixels.size() * 2, 0);
        linktest::writeTiff(input, layout, pixels);
        Bytes expected;
        for (const std::vector<int>* corner : {&white, &black}) {
            for (const int sample : *corner) {
                expected.push_back(static_cast<std::uint8_t>(sample));
            }
        }
        EXPECT_EQ(convertedBy(kLinkApply, input, link, dir), expected);
        if (lut->outputChannels == 4) {
            EXPECT_EQ(convertedBy(kCmykLink, input, link, dir), expected);
        }
    }
}

#endif  // LINKAPPLY_PATH && CMYKLINK_PATH
