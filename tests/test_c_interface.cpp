// The C interface (include/linkcore/linkcore.h), in-process: pixels
// converted through it are the bytes linkconvert writes for the same pixels,
// at every pair of depths, for each form of link the programs take (lut16
// from linkicc, lutAtoB, grey, Lab input, one linkconvert built from two
// profiles), from a file and from memory,
// row by row with padded strides as well; a refused link gives linkconvert's
// own reason, cut safely to the caller's buffer; bad arguments write
// nothing; one link shared by threads gives the same bytes as one thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Process.h"
#include "ProfileBuilder.h"
#include "TiffFixtures.h"
#include "linkcore/linkcore.h"

namespace {

using linktest::Bytes;

// The link that the tests read from the source tree instead of building. It takes RGB and puts out
// CMYK, so 3 bytes of 8-bit input become 4 of output. Its LinkCase leaves `bytes` empty, which is
// what keeps the test from writing to this path.
const std::string kSampleLink = std::string(PROJECT_SOURCE_DIR) + "/samples/srgb-to-cmyk.icc";

// Owns one opened link and closes it at the end of the scope, also when an ASSERT leaves the test
// early. It cannot be copied, since two handles on one link would close it twice. It may hold null
// after a failed open, because linkcore_close takes null.
struct LinkHandle {
    explicit LinkHandle(linkcore_link* opened) : link(opened) {}
    ~LinkHandle() { linkcore_close(link); }
    LinkHandle(const LinkHandle&) = delete;
    LinkHandle& operator=(const LinkHandle&) = delete;
    linkcore_link* link;
};

// Reports a failed open with the library's reason and still returns the null link. EXPECT is
// needed here: GoogleTest's ASSERT macros return without a value, so they do not compile in a
// function that returns one.
linkcore_link* openOrFail(const std::string& path) {
    char error[512];
    linkcore_link* link = linkcore_open(path.c_str(), error, sizeof error);
    EXPECT_NE(link, nullptr) << error;
    return link;
}

// Photo-like samples of `bits` bits, 16-bit ones in the machine's byte
// order: the 8-bit picture with random low bytes.
Bytes pictureOf(std::uint32_t width, std::uint32_t height, std::uint16_t channels, int bits) {
    const Bytes narrow = linktest::photoLikePixels(width, height, channels);
    if (bits == 8) {
        return narrow;
    }
    // The seed is fixed, so the low bytes are the same in each run and a failure can be repeated.
    std::mt19937 random(11);
    std::vector<std::uint16_t> wide(narrow.size());
    for (std::size_t i = 0; i < narrow.size(); ++i) {
        // The picture's byte becomes the high byte and noise the low one: 0x12 gives 0x1200 to
        // 0x12FF. The largest result is 255 * 256 + 255 = 65535, so the cast loses nothing.
        wide[i] = static_cast<std::uint16_t>(narrow[i] * 256U + (random() & 0xFFU));
    }
    Bytes bytes(wide.size() * 2);
    // Copying the memory as it lies keeps the machine's byte order, which convertPacked relies on
    // when it reads the same bytes back as 16-bit samples.
    std::memcpy(bytes.data(), wide.data(), bytes.size());
    return bytes;
}

enum class Depths { EightToEight, SixteenToSixteen, EightToSixteen, SixteenToEight };

// One pair of depths said in three ways: the enumerator picks the plain function, the bit counts
// go to linkcore_convert_rows and into the buffer sizes, and the option goes to linkconvert. The
// three must agree, or a test would compare two different conversions.
struct DepthCase {
    Depths depths;
    int inBits;
    int outBits;
    const char* depthOption;  // linkconvert's --depth
};

// "keep" leaves the output at the input's depth, so it serves both pairs of equal depths; the
// other two pairs name the output depth outright.
const DepthCase kDepthCases[] = {{Depths::EightToEight, 8, 8, "keep"},
                                 {Depths::SixteenToSixteen, 16, 16, "keep"},
                                 {Depths::EightToSixteen, 8, 16, "16"},
                                 {Depths::SixteenToEight, 16, 8, "8"}};

// The C interface's plain function for the pair of depths, on packed pixels.
int convertPacked(const linkcore_link* link, Depths depths, const Bytes& in, Bytes& out, std::size_t pixels) {
    switch (depths) {
    case Depths::EightToEight:
        return linkcore_convert8(link, in.data(), out.data(), pixels);
    case Depths::SixteenToSixteen:
        // The count is in pixels, not bytes or samples. The casts start at the first byte of a
        // vector's own allocation, which is aligned well enough for 16-bit samples.
        return linkcore_convert16(link, reinterpret_cast<const std::uint16_t*>(in.data()),
                                  reinterpret_cast<std::uint16_t*>(out.data()), pixels);
    case Depths::EightToSixteen:
        return linkcore_convert8to16(link, in.data(), reinterpret_cast<std::uint16_t*>(out.data()), pixels);
    case Depths::SixteenToEight:
        return linkcore_convert16to8(link, reinterpret_cast<const std::uint16_t*>(in.data()), out.data(), pixels);
    }
    // Reached only with a value that is none of the four enumerators, since each case above
    // returns.
    return -1;
}

// A link together with what the test must know of it beforehand. The channel counts are checked
// against the opened link and also size the images and buffers.
struct LinkCase {
    std::string name;
    std::string path;  // written by the test when `bytes` is not empty
    Bytes bytes;
    int inputs;
    int outputs;
    // The number is TIFF's own: 1 is grey with black at zero, 2 RGB, 5 separated (CMYK) and 9
    // ICCLab.
    int photometric;  // the image's, as linkconvert reads it
};

// Fills the input curves, then the colour table, then the output tables from one generator. The
// order matters: with the same seed and shape the link is the same in each run, but swapping two
// steps would change all the values after them.
linktest::LutFields randomTables(linktest::LutFields fields, std::uint32_t seed) {
    std::mt19937 random(seed);
    // Samples are kept in 16 bits for both forms, but a lut8 table can only hold 0 to 255. The
    // draws below are taken modulo top + 1, so that top itself can occur.
    const std::uint32_t top = fields.lut16 ? 65535 : 255;
    linktest::appendInputCurvesWithEdges(fields, random);
    for (std::size_t i = 0; i < fields.clutCount(); ++i) {
        fields.clut.push_back(static_cast<std::uint16_t>(random() % (top + 1)));
    }
    for (std::size_t i = 0; i < fields.outputEntryCount() * fields.outputChannels; ++i) {
        fields.outputTables.push_back(static_cast<std::uint16_t>(random() % (top + 1)));
    }
    return fields;
}

TEST(CInterface, ConvertsToTheBytesLinkconvertWrites) {
    linktest::TempDir dir;
    std::vector<LinkCase> links;
    links.push_back({"lut16 RGB to CMYK from linkicc", kSampleLink, {}, 3, 4, 2});
    linktest::LinkForm atob;
    atob.lutAtoB = true;
    // Four inputs on a grid of 9 need 9 * 9 * 9 * 9 = 6561 grid points, each with 3 outputs.
    links.push_back({"lutAtoB CMYK to RGB", dir.file("atob.icc"),
                     linktest::buildDeviceLink(randomTables(linktest::makeLutFields(true, 4, 3, 9, 256, 256), 3), atob),
                     4, 3, 5});
    links.push_back({"lut16 grey to CMYK", dir.file("grey.icc"),
                     linktest::buildDeviceLink(randomTables(linktest::makeLutFields(true, 1, 4, 17, 4096, 4096), 5)),
                     1, 4, 1});
    linktest::LinkForm labInput;
    labInput.labInput = true;
    // The one lut8 link of the list, so randomTables keeps its values within a byte. The ICC
    // format fixes lut8 curves at 256 entries, which is why no entry counts are passed.
    links.push_back({"lut8 Lab to CMYK, an ICCLab image", dir.file("lab.icc"),
                     linktest::buildDeviceLink(randomTables(linktest::makeLutFields(false, 3, 4, 9), 7), labInput), 3,
                     4, 9});
    // A link built from two profiles and kept with --make-link; the
    // profiles come with Debian's colord-data and libgs-common.
    const char* const srgb = "/usr/share/color/icc/colord/sRGB.icc";
    const char* const cmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
    if (linktest::fileExists(srgb) && linktest::fileExists(cmyk)) {
        const std::string made = dir.file("made.icc");
        const linktest::ProcessResult run = linktest::runProgram(
            LINKCONVERT_PATH, {"--make-link", made, "--source", srgb, "--to", cmyk}, "linkconvert");
        // The loop below opens this file, so the test stops here if it was not made.
        ASSERT_EQ(run.exitCode, 0) << run.err;
        links.push_back({"lutAtoB sRGB to CMYK built from profiles", made, {}, 3, 4, 2});
    } else {
        // ADD_FAILURE marks the test as failed but does not leave it, so the links already in the
        // list are still compared.
        ADD_FAILURE() << "colord-data and libgs-common are needed: " << srgb << ", " << cmyk;
    }

    // 67 is no multiple of 2, 4, 8 or 16, so code that converts pixels in blocks of such a size
    // has some left over in each row.
    constexpr std::uint32_t kWidth = 67;
    constexpr std::uint32_t kHeight = 13;
    const std::size_t pixels = std::size_t{kWidth} * kHeight;
    for (LinkCase& c : links) {
        // The sample and the link made by linkconvert are on disk already and carry no bytes here.
        if (!c.bytes.empty()) {
            linktest::writeFile(c.path, c.bytes);
        }
        // Read back from disk rather than taken from c.bytes, which is empty for two of the links.
        // Both handles thus open the same content.
        const Bytes file = linktest::readFile(c.path);
        char error[512];
        LinkHandle fromFile(linkcore_open(c.path.c_str(), error, sizeof error));
        ASSERT_NE(fromFile.link, nullptr) << c.name << ": " << error;
        LinkHandle fromMemory(linkcore_open_memory(file.data(), file.size(), error, sizeof error));
        ASSERT_NE(fromMemory.link, nullptr) << c.name << ": " << error;
        // The input count is asked of the link opened from the file and the output count of the
        // one from memory, so both ways of opening are looked at.
        EXPECT_EQ(linkcore_input_channels(fromFile.link), c.inputs);
        EXPECT_EQ(linkcore_output_channels(fromMemory.link), c.outputs);

        for (const DepthCase& d : kDepthCases) {
            SCOPED_TRACE(c.name + ", " + std::to_string(d.inBits) + " to " + std::to_string(d.outBits) + " bits");
            const Bytes in = pictureOf(kWidth, kHeight, static_cast<std::uint16_t>(c.inputs), d.inBits);
            linktest::TiffLayout layout;
            layout.width = kWidth;
            layout.height = kHeight;
            layout.samplesPerPixel = static_cast<std::uint16_t>(c.inputs);
            layout.bitsPerSample = static_cast<std::uint16_t>(d.inBits);
            layout.photometric = c.photometric;
            const std::string image = dir.file("in.tif");
            const std::string converted = dir.file("out.tif");
            linktest::writeLaidOutTiff(image, layout, in);
            // The same output path serves each link and depth. Without the removal, a run that
            // wrote nothing could be judged by the image of the run before.
            std::filesystem::remove(converted);
            const linktest::ProcessResult run = linktest::runProgram(
                LINKCONVERT_PATH, {"-l", c.path, "--depth", d.depthOption, "--compress", "none", "-o", converted, image},
                "linkconvert");
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const Bytes expected = linktest::readTiff(converted).pixels;
            // The row comparisons below index into `expected` by computed offsets, so its size
            // must be right first. For CMYK at 16 bits it is 67 * 13 = 871 pixels of 4 * 16 / 8 =
            // 8 bytes, 6968 in all.
            ASSERT_EQ(expected.size(), pixels * static_cast<std::size_t>(c.outputs * d.outBits / 8));

            // The fill is not zero, so samples that the conversion leaves out do not pass as zeros
            // it wrote.
            Bytes out(expected.size(), 0xA5);
            ASSERT_EQ(convertPacked(fromFile.link, d.depths, in, out, pixels), LINKCORE_OK);
            // Compared inside EXPECT_TRUE, because EXPECT_EQ would print the contents of both
            // buffers on a mismatch.
            EXPECT_TRUE(out == expected) << "not linkconvert's bytes";

            // Rows apart from each other in both buffers, through the link
            // read from memory: the same bytes, the padding untouched.
            const std::size_t inRow = kWidth * static_cast<std::size_t>(c.inputs * d.inBits / 8);
            const std::size_t outRow = kWidth * static_cast<std::size_t>(c.outputs * d.outBits / 8);
            // Both paddings are even, so a 16-bit row still starts on an even offset;
            // linkcore_convert_rows refuses an odd stride at 16 bits. For 16-bit RGB a row is 67 *
            // 6 = 402 bytes and the stride 408.
            const std::size_t inStride = inRow + 6;
            const std::size_t outStride = outRow + 10;
            Bytes paddedIn(inStride * kHeight, 0);
            for (std::size_t row = 0; row < kHeight; ++row) {
                std::memcpy(&paddedIn[row * inStride], &in[row * inRow], inRow);
            }
            // The padding must still hold this value after the call. It differs from the zeros in
            // the input's padding, so copying whole strides across would show.
            Bytes paddedOut(outStride * kHeight, 0x5A);
            ASSERT_EQ(linkcore_convert_rows(fromMemory.link, d.inBits, paddedIn.data(), inStride, d.outBits,
                                            paddedOut.data(), outStride, kWidth, kHeight),
                      LINKCORE_OK);
            for (std::size_t row = 0; row < kHeight; ++row) {
                EXPECT_TRUE(std::equal(&expected[row * outRow], &expected[(row + 1) * outRow], &paddedOut[row * outStride]))
                    << "row " << row;
                EXPECT_TRUE(std::all_of(&paddedOut[row * outStride + outRow], &paddedOut[(row + 1) * outStride],
                                        [](std::uint8_t b) { return b == 0x5A; }))
                    << "the padding after row " << row << " was written";
            }
        }
    }
}

TEST(CInterface, TellsTheLinksSpacesAndDescription) {
    LinkHandle sample(openOrFail(kSampleLink));
    // ICC colour space signatures are four characters long, so "RGB" carries a trailing space.
    EXPECT_STREQ(linkcore_input_space(sample.link), "RGB ");
    EXPECT_STREQ(linkcore_output_space(sample.link), "CMYK");
    // The expected description is taken from what linkinfo prints for the same file, so the text
    // of the sample's description is not repeated here.
    const linktest::ProcessResult info = linktest::runProgram(LINKINFO_PATH, {"--check", kSampleLink}, "linkinfo");
    const std::string label = "Description         : ";
    const std::size_t at = info.out.find(label);
    ASSERT_NE(at, std::string::npos) << info.out;
    const std::size_t start = at + label.size();
    // Takes the rest of the label's line: from just behind the label up to, but without, the line
    // break.
    EXPECT_EQ(linkcore_description(sample.link), info.out.substr(start, info.out.find('\n', start) - start));
    EXPECT_STREQ(linkcore_version(), LINKCORE_VERSION_STRING);

    linktest::TempDir dir;
    const std::string bare = dir.file("bare.icc");
    linktest::writeFile(bare, linktest::buildDeviceLink(linktest::makeLutFields(true, 3, 4, 2, 2, 2)));
    LinkHandle plain(openOrFail(bare));
    // EXPECT_STREQ tells an empty string from null, so this also holds the call to returning a
    // string when there is no description to give.
    EXPECT_STREQ(linkcore_description(plain.link), "");
}

// linkconvert's reason for a link it refuses, without its name in front.
std::string linkconvertReason(const std::string& link, const linktest::TempDir& dir) {
    // A small RGB image of 4 * 2 * 3 = 24 equal bytes, there to make the command line complete.
    // The callers are after what linkconvert says about the link.
    const std::string image = dir.file("image.tif");
    linktest::writeTiff8(image, 4, 2, 3, Bytes(4 * 2 * 3, 128));
    const linktest::ProcessResult run =
        linktest::runProgram(LINKCONVERT_PATH, {"-l", link, "-o", dir.file("never.tif"), image}, "linkconvert");
    EXPECT_NE(run.exitCode, 0);
    const std::string prefix = "linkconvert: ";
    // rfind with position 0 can match only at the very start, which makes it a test for a prefix.
    EXPECT_EQ(run.err.rfind(prefix, 0), 0U) << run.err;
    // Keeps the first line without the prefix. The prefix is 13 characters, so for "linkconvert:
    // x" with the line break at 14 the length is 14 - 13 = 1.
    return run.err.substr(prefix.size(), run.err.find('\n') - prefix.size());
}

TEST(CInterface, RefusesWhatLinkconvertRefusesInItsWords) {
    linktest::TempDir dir;
    Bytes printer = linktest::buildDeviceLink(linktest::makeLutFields(true, 3, 4, 2, 2, 2));
    // Bytes 12 to 15 of an ICC header hold the profile's class. Only the class changes; the tables
    // remain those of a link.
    std::memcpy(&printer[12], "prtr", 4);
    Bytes rgbOverFour = linktest::buildDeviceLink(linktest::makeLutFields(true, 4, 4, 2, 2, 2));
    // Bytes 16 to 19 hold the input colour space. RGB means three channels while the table still
    // takes four, so header and table contradict each other.
    std::memcpy(&rgbOverFour[16], "RGB ", 4);
    linktest::LutFields nineOutputs = linktest::makeLutFields(true, 3, 9, 2, 2, 2);
    struct Refused {
        const char* name;
        Bytes bytes;  // empty: no file at all
    };
    const std::vector<Refused> cases{
        {"missing.icc", {}},
        {"text.icc", Bytes{'h', 'e', 'l', 'l', 'o'}},
        {"printer.icc", printer},
        {"no-a2b0.icc", linktest::buildProfile({})},
        {"nine-outputs.icc", linktest::buildDeviceLink(nineOutputs)},
        {"nine-inputs.icc", linktest::buildDeviceLink(linktest::makeLutFields(true, 9, 3, 2, 2, 2))},
        {"rgb-over-four-inputs.icc", rgbOverFour},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        if (!c.bytes.empty()) {
            linktest::writeFile(path, c.bytes);
        }
        // The expected text comes from running linkconvert on the same path, so the test holds the
        // two to one wording without fixing that wording here.
        const std::string expected = linkconvertReason(path, dir);
        char error[512];
        // The buffer starts without a zero in it, so the end that std::string finds below has to
        // be one the library wrote.
        std::memset(error, 'x', sizeof error);
        EXPECT_EQ(linkcore_open(path.c_str(), error, sizeof error), nullptr);
        EXPECT_EQ(std::string(error), expected);
        if (!c.bytes.empty()) {
            EXPECT_EQ(linkcore_open_memory(c.bytes.data(), c.bytes.size(), error, sizeof error), nullptr);
            std::string named = expected;
            // The reason opens with the link's path. For a link from memory "<memory>" takes its
            // place and the rest must stay word for word: "/tmp/a.icc: why" becomes "<memory>:
            // why".
            named.replace(0, path.size(), "<memory>");
            EXPECT_EQ(std::string(error), named);
        }
    }

    // A path that names no file of bytes says so, rather than that its
    // bytes are too few for a profile.
    const std::string folder = dir.file("folder.icc");
    std::filesystem::create_directory(folder);
    std::vector<std::pair<std::string, std::string>> notFiles{{folder, "it is a folder"}};
#ifndef _WIN32
    // Reading /dev/zero never comes to an end, so it has to be refused for the kind of file it is
    // and not after trying to read it whole. Windows has no such path.
    notFiles.emplace_back("/dev/zero", "it is not a regular file");
#endif
    for (const auto& [path, why] : notFiles) {
        char error[512];
        EXPECT_EQ(linkcore_open(path.c_str(), error, sizeof error), nullptr);
        EXPECT_EQ(std::string(error), path + ": the profile cannot be opened: " + why);
        EXPECT_EQ(std::string(error), linkconvertReason(path, dir));
    }

    // Nothing to open at all.
    char error[64];
    EXPECT_EQ(linkcore_open(nullptr, error, sizeof error), nullptr);
    EXPECT_STREQ(error, "no path to a device link was given");
    // A length of 10 with a null pointer: the pointer decides, whatever the length claims.
    EXPECT_EQ(linkcore_open_memory(nullptr, 10, error, sizeof error), nullptr);
    EXPECT_STREQ(error, "<memory>: no bytes were given");
    // A caller that does not want the reason may pass no buffer at all; the refusal itself stays
    // the same.
    EXPECT_EQ(linkcore_open(dir.file("missing.icc").c_str(), nullptr, 0), nullptr);
}

// Links built from two profiles, from their files and from their bytes,
// convert to the bytes of the link linkconvert --make-link keeps for the
// same profiles and recipe (which converts as --to does); what cannot be
// built is refused with the reason.
TEST(CInterface, BuildsLinksFromProfilesAsLinkconvertDoes) {
    ASSERT_EQ(linkcore_builds_links_from_profiles(), 1);
    const std::string srgb = "/usr/share/color/icc/colord/sRGB.icc";              // colord-data
    const std::string cmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";  // libgs-common
    linktest::TempDir dir;
    // One recipe said twice: intent and flags for the C interface, options for linkconvert. An
    // entry whose halves differ would compare two different links. The first recipe passes no
    // options, so it also ties linkconvert's defaults to the perceptual intent without flags.
    struct Recipe {
        std::string source;
        int intent;
        unsigned flags;
        std::vector<std::string> options;  // linkconvert's for the same
        int inputs;
    };
    const std::vector<Recipe> recipes{
        {srgb, LINKCORE_PERCEPTUAL, 0, {}, 3},
        {srgb, LINKCORE_RELATIVE_COLORIMETRIC, LINKCORE_BLACK_POINT_COMPENSATION, {"--intent", "relative", "--bpc"}, 3},
        {cmyk, LINKCORE_SATURATION, LINKCORE_PRESERVE_K_ONLY, {"--intent", "saturation", "--preserve-black", "k-only"}, 4},
    };
    // Each recipe ends in this one CMYK profile, which is why the output below is sized for 4
    // channels.
    const Bytes destination = linktest::readFile(cmyk);
    for (const Recipe& r : recipes) {
        SCOPED_TRACE(r.source + " " + std::to_string(r.intent) + " " + std::to_string(r.flags));
        const std::string kept = dir.file("kept.icc");
        std::vector<std::string> args{"--make-link", kept, "--source", r.source, "--to", cmyk};
        args.insert(args.end(), r.options.begin(), r.options.end());
        const linktest::ProcessResult made = linktest::runProgram(LINKCONVERT_PATH, args, "linkconvert");
        ASSERT_EQ(made.exitCode, 0) << made.err;
        LinkHandle fromFile(openOrFail(kept));
        char error[512];
        LinkHandle built(linkcore_open_profiles(r.source.c_str(), cmyk.c_str(), r.intent, r.flags, error, sizeof error));
        ASSERT_NE(built.link, nullptr) << error;
        // Nothing filled the buffer beforehand, so a successful open has to write an empty reason
        // itself.
        EXPECT_STREQ(error, "");
        const Bytes source = linktest::readFile(r.source);
        LinkHandle fromBytes(linkcore_open_profiles_memory(source.data(), source.size(), destination.data(),
                                                           destination.size(), r.intent, r.flags, error, sizeof error));
        ASSERT_NE(fromBytes.link, nullptr) << error;
        EXPECT_STREQ(linkcore_description(built.link), linkcore_description(fromFile.link));

        const std::size_t pixels = 61 * 17;
        const Bytes in = pictureOf(61, 17, static_cast<std::uint16_t>(r.inputs), 16);
        // 61 * 17 = 1037 pixels of 4 channels at 2 bytes each, 8296 bytes.
        Bytes expected(pixels * 4 * 2);
        ASSERT_EQ(convertPacked(fromFile.link, Depths::SixteenToSixteen, in, expected, pixels), LINKCORE_OK);
        // The list holds pointers because a LinkHandle cannot be copied into it.
        for (const LinkHandle* link : {&built, &fromBytes}) {
            Bytes out(expected.size());
            ASSERT_EQ(convertPacked(link->link, Depths::SixteenToSixteen, in, out, pixels), LINKCORE_OK);
            EXPECT_TRUE(out == expected) << "not the kept link's bytes";
        }
    }

    // `reason` is only a part of the message and is searched for anywhere in it, unlike the whole
    // messages compared further down.
    struct Refused {
        std::string source;
        std::string destination;
        int intent;
        unsigned flags;
        std::string reason;
    };
    const std::string missing = dir.file("missing.icc");
    // Each entry is meant to meet one refusal. The two black flags together, and the absolute
    // intent, are tried from CMYK to CMYK, because from RGB the refusal in the last entry would
    // apply as well.
    const std::vector<Refused> refusals{
        {missing, cmyk, 0, 0, missing + ": the profile cannot be opened"},
        {kSampleLink, cmyk, 0, 0, kSampleLink + ": it is a device link, not a source profile"},
        {srgb, cmyk, 4, 0, "the intent 4 is none of 0 to 3"},
        {srgb, cmyk, 0, 8, "the flags 8 name more than"},
        {cmyk, cmyk, 0, LINKCORE_PRESERVE_K_ONLY | LINKCORE_PRESERVE_K_PLANE, "not both"},
        {cmyk, cmyk, LINKCORE_ABSOLUTE_COLORIMETRIC, LINKCORE_PRESERVE_K_PLANE, "not absolute"},
        {srgb, srgb, 0, LINKCORE_PRESERVE_K_ONLY, srgb + ": black is preserved from CMYK to CMYK"},
    };
    for (const Refused& r : refusals) {
        SCOPED_TRACE(r.reason);
        char error[512];
        EXPECT_EQ(linkcore_open_profiles(r.source.c_str(), r.destination.c_str(), r.intent, r.flags, error,
                                         sizeof error),
                  nullptr);
        EXPECT_NE(std::string(error).find(r.reason), std::string::npos) << error;
    }
    char error[128];
    EXPECT_EQ(linkcore_open_profiles(nullptr, cmyk.c_str(), 0, 0, error, sizeof error), nullptr);
    EXPECT_STREQ(error, "no path to a source and a destination profile was given");
    // Only the source is cut, to 3 bytes, while the destination is whole, so the message has to
    // name the source. Profiles given as bytes have no path and go by "<source>" and
    // "<destination>".
    EXPECT_EQ(linkcore_open_profiles_memory(destination.data(), 3, destination.data(), destination.size(), 0, 0,
                                            error, sizeof error),
              nullptr);
    EXPECT_EQ(std::string(error).rfind("<source>: ", 0), 0U) << error;

    // Each end's fault names that end, whichever it is: cut short, or cut
    // to what Little CMS reads but cannot link.
    const Bytes source = linktest::readFile(srgb);
    // An ICC header is 128 bytes long. 3 bytes do not even hold that; 200 hold the header and 72
    // bytes after it, but not the rest of the profile.
    for (const std::size_t kept : {std::size_t{3}, std::size_t{200}}) {
        SCOPED_TRACE(std::to_string(kept) + " bytes kept");
        char reason[512];
        EXPECT_EQ(linkcore_open_profiles_memory(source.data(), source.size(), destination.data(), kept, 0, 0, reason,
                                                sizeof reason),
                  nullptr);
        EXPECT_EQ(std::string(reason).rfind("<destination>: ", 0), 0U) << reason;
        EXPECT_EQ(linkcore_open_profiles_memory(source.data(), kept, destination.data(), destination.size(), 0, 0,
                                                reason, sizeof reason),
                  nullptr);
        EXPECT_EQ(std::string(reason).rfind("<source>: ", 0), 0U) << reason;
    }
}

TEST(CInterface, CutsTheReasonToTheBufferWithoutSplittingACharacter) {
    linktest::TempDir dir;
    // "é" is two bytes: a buffer that ends between them keeps neither.
    const std::string path = dir.file("caf\xC3\xA9.icc");
    const std::string reason = path + ": the profile cannot be opened";
    // Counts the bytes in front of the two-byte character, the folder's path included, since the
    // reason starts with the full path.
    const std::size_t beforeE = dir.file("caf").size();
    struct Cut {
        std::size_t size;
        std::string kept;
    };
    // The size includes the closing zero, so size 6 keeps 5 bytes. Say 20 bytes come before the
    // accented letter: size 21 keeps those 20, size 22 has room for only half the letter and keeps
    // 20 as well, and size 23 keeps 22. The last two sizes lie either side of an exact fit: one
    // byte too few, then the whole reason.
    const std::vector<Cut> cuts{{1, ""},
                                {6, reason.substr(0, 5)},
                                {beforeE + 1, reason.substr(0, beforeE)},
                                {beforeE + 2, reason.substr(0, beforeE)},
                                {beforeE + 3, reason.substr(0, beforeE + 2)},
                                {reason.size(), reason.substr(0, reason.size() - 1)},
                                {reason.size() + 1, reason}};
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.size);
        // Four bytes more than the library is told of, all 'x', to show a write past the end.
        std::vector<char> error(cut.size + 4, 'x');
        EXPECT_EQ(linkcore_open(path.c_str(), error.data(), cut.size), nullptr);
        EXPECT_EQ(std::string(error.data()), cut.kept);
        EXPECT_TRUE(std::all_of(error.begin() + static_cast<std::ptrdiff_t>(cut.size), error.end(),
                                [](char ch) { return ch == 'x'; }))
            << "written past the buffer";
    }
    // With size 0 there is no room even for the closing zero, so the byte must stay as it was.
    char untouched = 'x';
    EXPECT_EQ(linkcore_open(path.c_str(), &untouched, 0), nullptr);
    EXPECT_EQ(untouched, 'x');
}

TEST(CInterface, RefusesBadArgumentsAndWritesNothing) {
    LinkHandle sample(openOrFail(kSampleLink));
    const linkcore_link* link = sample.link;
    // A plain byte array may start at an odd address. Aligned to 2, the array can be read as
    // 16-bit samples, and `in + 1` further down is certain to be misaligned.
    alignas(2) std::uint8_t in[64] = {};
    alignas(2) std::uint8_t out[64];
    const auto* in16 = reinterpret_cast<const std::uint16_t*>(in);
    auto* out16 = reinterpret_cast<std::uint16_t*>(out);
    // Three times this many bytes cannot be counted, nor twice one more.
    const std::size_t huge = std::numeric_limits<std::size_t>::max() / 2;
    struct Bad {
        const char* name;
        int result;
    };
    // The calls run while this list is built; the loop below only compares their results. Two RGB
    // pixels at 8 bits take 6 bytes and two CMYK pixels 8, so strides of 5 and 7 fall one short.
    // At 16 bits the input row is 12 bytes, so 13 is long enough and wrong only for being odd.
    // With 64-bit sizes huge + 1 is 2^63, and the third row would start at twice that, 2^64, one
    // more than the type can hold.
    const std::vector<Bad> cases{
        {"no link", linkcore_convert8(nullptr, in, out, 2)},
        {"no input", linkcore_convert8(link, nullptr, out, 2)},
        {"no output", linkcore_convert16(link, in16, nullptr, 2)},
        {"no input, no pixels", linkcore_convert8to16(link, nullptr, out16, 0)},
        {"no link for 16 to 8 bits", linkcore_convert16to8(nullptr, in16, out, 2)},
        {"12-bit input", linkcore_convert_rows(link, 12, in, 0, 8, out, 0, 2, 1)},
        {"0-bit output", linkcore_convert_rows(link, 8, in, 0, 0, out, 0, 2, 1)},
        {"input rows closer than a row", linkcore_convert_rows(link, 8, in, 5, 8, out, 0, 2, 2)},
        {"output rows closer than a row", linkcore_convert_rows(link, 8, in, 0, 8, out, 7, 2, 2)},
        {"odd 16-bit stride", linkcore_convert_rows(link, 16, in, 13, 16, out, 0, 2, 2)},
        {"misaligned 16-bit input", linkcore_convert_rows(link, 16, in + 1, 0, 8, out, 0, 2, 1)},
        {"misaligned 16-bit output", linkcore_convert_rows(link, 8, in, 0, 16, out + 1, 0, 2, 1)},
        {"a row of more bytes than can be counted", linkcore_convert8(link, in, out, huge)},
        {"rows further apart than can be counted", linkcore_convert_rows(link, 8, in, huge + 1, 8, out, 0, 1, 3)},
    };
    for (const Bad& c : cases) {
        EXPECT_EQ(c.result, LINKCORE_BAD_ARGUMENT) << c.name;
    }
    std::memset(out, 0x77, sizeof out);
    // Every refusal above came before a byte was written; neither do no
    // pixels write any.
    EXPECT_EQ(linkcore_convert8(link, in, out, 0), LINKCORE_OK);
    EXPECT_EQ(linkcore_convert_rows(link, 8, in, 0, 8, out, 0, 4, 0), LINKCORE_OK);
    // Rows of no pixels, as many as can be counted: nothing to do, at once.
    EXPECT_EQ(linkcore_convert_rows(link, 8, in, 0, 8, out, 0, 0, std::numeric_limits<std::size_t>::max()),
              LINKCORE_OK);
    EXPECT_TRUE(std::all_of(std::begin(out), std::end(out), [](std::uint8_t b) { return b == 0x77; }));

    // Without a link the counts are 0 and the texts empty strings rather than null, so a caller
    // may print or compare them unchecked.
    EXPECT_EQ(linkcore_input_channels(nullptr), 0);
    EXPECT_EQ(linkcore_output_channels(nullptr), 0);
    EXPECT_STREQ(linkcore_input_space(nullptr), "");
    EXPECT_STREQ(linkcore_output_space(nullptr), "");
    EXPECT_STREQ(linkcore_description(nullptr), "");
    // Closing null must do nothing; LinkHandle relies on this when an open has failed.
    linkcore_close(nullptr);
}

TEST(CInterface, ThreadsSharingALinkGetTheBytesOfOne) {
    LinkHandle sample(openOrFail(kSampleLink));
    constexpr std::uint32_t kWidth = 1000;
    constexpr std::uint32_t kHeight = 200;
    const std::size_t pixels = std::size_t{kWidth} * kHeight;
    for (const DepthCase& d : kDepthCases) {
        SCOPED_TRACE(std::to_string(d.inBits) + " to " + std::to_string(d.outBits) + " bits");
        const Bytes in = pictureOf(kWidth, kHeight, 3, d.inBits);
        // The sample link has 3 inputs and 4 outputs, so a 16-bit pixel is 6 bytes in and 8 out.
        // The offsets the threads compute are multiples of these and stay even, as 16-bit samples
        // need.
        const std::size_t inPixel = 3 * static_cast<std::size_t>(d.inBits / 8);
        const std::size_t outPixel = 4 * static_cast<std::size_t>(d.outBits / 8);
        // What one thread makes of the image in a single call, finished before the others start;
        // each thread's output is held against it.
        Bytes alone(pixels * outPixel);
        ASSERT_EQ(convertPacked(sample.link, d.depths, in, alone, pixels), LINKCORE_OK);

        // Eight threads at once, each over the whole image in pieces of its
        // own sizes, so that their calls interleave everywhere.
        constexpr unsigned kThreads = 8;
        // All buffers exist before the first thread starts. Each thread writes only to its own
        // element, and neither vector grows while they run, so no lock is needed.
        std::vector<Bytes> outs(kThreads, Bytes(pixels * outPixel));
        // Results are added up here and checked after the joins. A sum of 0 stands for success
        // throughout because LINKCORE_OK is 0.
        std::vector<int> failures(kThreads, 0);
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < kThreads; ++t) {
            // `t` is captured by copy because the loop goes on changing it while the thread runs;
            // the rest is captured by reference and outlives the threads.
            threads.emplace_back([&, t] {
                // Seeded with the thread's number: the piece sizes differ between threads but
                // repeat from run to run.
                std::mt19937 random(t);
                for (std::size_t done = 0; done < pixels;) {
                    // A piece is 1 to 5000 pixels, so the loop always moves on, and the minimum
                    // makes the last piece end exactly at the image's end. The 200000 pixels take
                    // about 80 calls per thread.
                    const std::size_t piece = std::min<std::size_t>(pixels - done, 1 + random() % 5000);
                    // Each piece goes in as a single row, so there is no next row for a stride to
                    // lead to and 0 will do.
                    failures[t] += linkcore_convert_rows(sample.link, d.inBits, &in[done * inPixel], 0, d.outBits,
                                                         &outs[t][done * outPixel], 0, piece, 1);
                    done += piece;
                }
            });
        }
        // Nothing is read from `outs` or `failures` until each thread has been joined. The joins
        // must also come before `threads` is destroyed, as destroying a thread that is still
        // joinable ends the program.
        for (std::thread& thread : threads) {
            thread.join();
        }
        for (unsigned t = 0; t < kThreads; ++t) {
            EXPECT_EQ(failures[t], 0);
            EXPECT_TRUE(outs[t] == alone) << "thread " << t << " differs";
        }
    }
}

}  // namespace
