// Lab images and Lab outputs, run as processes: CIELab and ICCLab samples
// reach the link in its own Lab encoding, ITULab images are refused, and a
// link whose output is Lab writes an ICCLab image. The links here pass Lab
// through unchanged (identity curves and tables, for each kind of tag), so an
// output shows exactly the values the link was given, back in TIFF's
// encoding.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ConversionPrograms.h"
#include "Process.h"
#include "ProfileBuilder.h"
#include "SixteenBitReference.h"
#include "TiffFixtures.h"

#if defined(LINKAPPLY_PATH) && defined(CMYKLINK_PATH) && defined(LINKCONVERT_PATH)

namespace {

using linktest::Bytes;
using Samples = std::vector<std::uint16_t>;

enum class Tag { Lut8, Lut16, LutAtoB };

const char* nameOf(Tag tag) { return tag == Tag::Lut8 ? "lut8" : tag == Tag::Lut16 ? "lut16" : "lutAtoB"; }

// A Lab to Lab link of the given tag type that changes nothing: identity
// curves and a 2-point grid holding its own corners.
Bytes identityLabLink(Tag tag) {
    const std::uint32_t lab = linktest::signatureOf("Lab ");
    std::vector<std::uint16_t> corners;
    const std::uint16_t top = tag == Tag::Lut8 ? 255 : 65535;
    for (int corner = 0; corner < 8; ++corner) {
        for (int c = 0; c < 3; ++c) {
            corners.push_back(corner >> (2 - c) & 1 ? top : 0);
        }
    }
    linktest::TagRecord record;
    record.signature = linktest::signatureOf("A2B0");
    if (tag == Tag::LutAtoB) {
        linktest::AtoBFields fields = linktest::makeAtoBFields(3, 3, 2);
        fields.clut = corners;
        record.data = linktest::buildAtoBTag(fields);
    } else {
        const bool lut16 = tag == Tag::Lut16;
        linktest::LutFields fields = linktest::makeLutFields(lut16, 3, 3, 2, 2, 2);
        for (int c = 0; c < 3; ++c) {
            if (lut16) {
                fields.inputTables.insert(fields.inputTables.end(), {0, 65535});
                fields.outputTables.insert(fields.outputTables.end(), {0, 65535});
            } else {
                for (std::uint16_t i = 0; i < 256; ++i) {
                    fields.inputTables.push_back(i);
                    fields.outputTables.push_back(i);
                }
            }
        }
        fields.clut = corners;
        record.data = linktest::buildLutTag(fields);
    }
    return linktest::buildProfile({record}, lab, lab);
}

linktest::TiffLayout labLayout(std::uint32_t width, std::uint32_t height, std::uint16_t bits, int photometric) {
    linktest::TiffLayout layout;
    layout.width = width;
    layout.height = height;
    layout.samplesPerPixel = 3;
    layout.bitsPerSample = bits;
    layout.photometric = photometric;
    return layout;
}

Bytes bytesOf(const Samples& samples) {
    Bytes bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// Every pair of L* and a* values at 8 bits, b* running the other way; a*
// and b* as signed bytes.
Bytes eightBitCieLab() {
    Bytes pixels;
    for (std::uint32_t y = 0; y < 256; ++y) {
        for (std::uint32_t x = 0; x < 256; ++x) {
            pixels.insert(pixels.end(), {static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x),
                                         static_cast<std::uint8_t>(255 - x)});
        }
    }
    return pixels;
}

// 16-bit samples: the ends and middles of each scale, then random values.
Samples sixteenBitCieLab(std::size_t pixels) {
    const std::uint16_t edges[] = {0, 1, 0x0080, 0x7F00, 0x7FFF, 0x8000, 0x8001, 0xFF00, 0xFFFF, 32768};
    Samples samples;
    for (const std::uint16_t l : edges) {
        for (const std::uint16_t a : edges) {
            samples.insert(samples.end(), {l, a, static_cast<std::uint16_t>(~a)});
        }
    }
    std::mt19937 random(21);
    while (samples.size() < pixels * 3) {
        samples.push_back(static_cast<std::uint16_t>(random()));
    }
    return samples;
}

// Converts with linkapply, expecting an ICCLab output; returns its pixels.
Bytes convertToIccLab(const std::string& input, const std::string& output, const std::string& link) {
    const auto run = linktest::runProgram(LINKAPPLY_PATH, {input, output, link});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const linktest::TiffInfo info = linktest::readTiff(output);
    EXPECT_EQ(info.photometric, PHOTOMETRIC_ICCLAB);
    EXPECT_EQ(info.samplesPerPixel, 3);
    return info.pixels;
}

// A CIELab image through a link that passes Lab through comes out as the
// ICCLab image of the same values, whatever the tag's own Lab encoding (lut16:
// L* 100 at 0xFF00, a* 0 at 0x8000; lut8 and lutAtoB: 0xFFFF and 0x8080): at
// 8 bits a* and b* moved from signed to the offset form (mid grey 128, 0, 0
// is 128, 128, 128), at 16 bits L* 100 at 0xFF00 and a*, b* 0 at 0x8000,
// a* and b* held to 127 by the tags of the full scale. An ICCLab image
// holding those values converts to the very same file, and an 8-bit one
// written at 16 bits by linkconvert comes out as its 16-bit twin (s x 256).
// The output of a Lab link is an ICCLab image, from linkapply and from
// linkconvert alike.
TEST(LabImages, CieLabAndIccLabReachTheLinkAsTheValuesTheyHold) {
    linktest::TempDir dir;
    const Bytes narrow = eightBitCieLab();
    const Samples wide = sixteenBitCieLab(256 * 16);
    for (const Tag tag : {Tag::Lut8, Tag::Lut16, Tag::LutAtoB}) {
        SCOPED_TRACE(nameOf(tag));
        const std::string link = dir.file(std::string(nameOf(tag)) + ".icc");
        linktest::writeFile(link, identityLabLink(tag));

        Bytes narrowExpected = narrow;
        for (std::size_t i = 0; i < narrow.size(); ++i) {
            if (i % 3 != 0) {
                narrowExpected[i] = static_cast<std::uint8_t>(static_cast<std::int8_t>(narrow[i]) + 128);
            }
        }
        // TIFF's 16-bit ICCLab encoding is that of a lut16 tag.
        Samples wideExpected(wide.size());
        for (std::size_t i = 0; i < wide.size(); ++i) {
            const std::uint16_t value = linktest::cieLabAsLinkTakesIt(wide[i], static_cast<int>(i % 3), true);
            const bool heldTo127 = tag != Tag::Lut16 && i % 3 != 0 && value > 0xFF00;
            wideExpected[i] = heldTo127 ? 0xFF00 : value;
        }
        Samples narrowWidened(narrowExpected.begin(), narrowExpected.end());
        for (auto& sample : narrowWidened) {
            sample = static_cast<std::uint16_t>(sample * 256);
        }
        struct Case {
            const char* what;
            linktest::TiffLayout layout;
            Bytes cieLab;
            Bytes expected;
        };
        const Case cases[] = {
            {"8-bit", labLayout(256, 256, 8, PHOTOMETRIC_CIELAB), narrow, narrowExpected},
            {"16-bit", labLayout(256, 16, 16, PHOTOMETRIC_CIELAB), bytesOf(wide), bytesOf(wideExpected)},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            linktest::writeLaidOutTiff(dir.file("cielab.tif"), c.layout, c.cieLab);
            EXPECT_EQ(convertToIccLab(dir.file("cielab.tif"), dir.file("from-cielab.tif"), link), c.expected);

            linktest::TiffLayout icc = c.layout;
            icc.photometric = PHOTOMETRIC_ICCLAB;
            linktest::writeLaidOutTiff(dir.file("icclab.tif"), icc, c.expected);
            convertToIccLab(dir.file("icclab.tif"), dir.file("from-icclab.tif"), link);
            EXPECT_EQ(linktest::readFile(dir.file("from-icclab.tif")), linktest::readFile(dir.file("from-cielab.tif")));

            const auto batch = linktest::runProgram(
                LINKCONVERT_PATH, {"-q", "-l", link, "-o", dir.file("batch.tif"), dir.file("cielab.tif")});
            EXPECT_EQ(batch.exitCode, 0) << batch.err;
            const linktest::TiffInfo converted = linktest::readTiff(dir.file("batch.tif"));
            EXPECT_EQ(converted.photometric, PHOTOMETRIC_ICCLAB);
            EXPECT_EQ(converted.pixels, c.expected);
        }
        linktest::writeLaidOutTiff(dir.file("cielab8.tif"), labLayout(256, 256, 8, PHOTOMETRIC_CIELAB), narrow);
        linktest::writeLaidOutTiff(dir.file("icclab8.tif"), labLayout(256, 256, 8, PHOTOMETRIC_ICCLAB),
                                   narrowExpected);
        for (const char* image : {"cielab8.tif", "icclab8.tif"}) {
            SCOPED_TRACE(image);
            const auto widened = linktest::runProgram(LINKCONVERT_PATH, {"-q", "--depth", "16", "-l", link, "-o",
                                                                         dir.file("batch16.tif"), dir.file(image)});
            EXPECT_EQ(widened.exitCode, 0) << widened.err;
            const linktest::TiffInfo converted = linktest::readTiff(dir.file("batch16.tif"));
            EXPECT_EQ(converted.bitsPerSample, 16);
            EXPECT_EQ(converted.pixels, bytesOf(narrowWidened));
        }
    }
}

// ITULab is refused by every program as other unreadable image headers are:
// the same identifier and exit code, with its own reason, and no output.
TEST(LabImages, ItuLabIsRefusedLikeOtherUnreadableHeaders) {
    linktest::TempDir dir;
    const std::string link = dir.file("lab.icc");
    linktest::writeFile(link, identityLabLink(Tag::Lut16));
    linktest::writeLaidOutTiff(dir.file("itulab.tif"), labLayout(8, 4, 8, PHOTOMETRIC_ITULAB), Bytes(8 * 4 * 3, 0));
    linktest::TiffLayout twelveBits = labLayout(8, 4, 12, PHOTOMETRIC_CIELAB);
    linktest::writeTiff(dir.file("twelve.tif"), twelveBits, Bytes(8 * 4 * 3 * 12 / 8, 0));
    struct Case {
        const char* file;
        const char* reason;
    };
    const Case cases[] = {
        {"itulab.tif", "ITULab images cannot be converted (CIELab and ICCLab only)"},
        {"twelve.tif", "12-bit samples cannot be converted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string input = dir.file(c.file);
        for (const linktest::Program& program : linktest::kConversionPrograms) {
            SCOPED_TRACE(program.name);
            const auto run = linktest::runProgram(program.path, {input, dir.file("out.tif"), link});
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.out, "ERR_IMAGE_READ_HEADER\n");
            EXPECT_NE(run.err.find(std::string(program.name) + ": " + input + ": " + c.reason), std::string::npos)
                << run.err;
            EXPECT_FALSE(linktest::fileExists(dir.file("out.tif")));
        }
        const auto batch =
            linktest::runProgram(LINKCONVERT_PATH, {"-l", link, "-o", dir.file("out.tif"), input}, "linkconvert");
        EXPECT_EQ(batch.exitCode, 1);
        EXPECT_NE(batch.err.find("failed: " + input + ": ERR_IMAGE_READ_HEADER: " + c.reason), std::string::npos)
            << batch.err;
        EXPECT_FALSE(linktest::fileExists(dir.file("out.tif")));
    }
}

}  // namespace

#endif
