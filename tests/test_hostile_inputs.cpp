// Damaged, truncated and oversized profiles and TIFF images given to both
// conversion programs, run as processes. Every such input must end in one
// clear error identifier and exit code 1: no crash, no sanitizer report, no
// hang, no change to the input files, and no more memory than a small cap.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Process.h"
#include "ProfileBuilder.h"
#include "TiffFixtures.h"

#if !defined(LINKAPPLY_PATH) || !defined(CMYKLINK_PATH)
#error "the linkapply and cmyklink programs must be built for these tests"
#endif

using linktest::Bytes;
using linktest::LutFields;
using linktest::TagRecord;
using linktest::TempDir;

namespace {

// AddressSanitizer reserves terabytes of shadow memory, so an address-space
// cap would stop its programs before main; everything else is still checked.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

constexpr unsigned long long kMemoryCap = 256ull << 20;

// A refused run works on a few scanlines and one LUT at most: its peak memory
// and whatever output it leaves must not follow what the input merely declares.
constexpr long kPeakMemoryKb = 64 * 1024;
constexpr std::uintmax_t kLeftOutputBytes = 1 << 20;

linktest::RunLimits hostileLimits() {
    linktest::RunLimits limits;
    limits.addressSpaceLimit = kAddressSanitizer ? 0 : kMemoryCap;
    // Far beyond what any of these runs needs; only a hang reaches it.
    limits.timeoutSeconds = kAddressSanitizer ? 30.0 : 5.0;
    return limits;
}

// ---------------------------------------------------------------------------
// Fixtures

LutFields lut(bool lut16, int inputs, int outputs, int grid, int entries = 16) {
    return linktest::makeLutFields(lut16, inputs, outputs, grid, entries, entries);
}

LutFields defaultLink() { return lut(false, 3, 4, 5); }

// The files of one run: an 8x4 RGB image and a lut8 RGB-to-CMYK link unless
// the case writes others.
struct CaseFiles {
    TempDir dir;
    std::string input = dir.file("in.tif");
    std::string output = dir.file("out.tif");
    std::string profile = dir.file("link.icc");

    CaseFiles() {
        linktest::writeTiff8(input, 8, 4, 3, linktest::photoLikePixels(8, 4, 3));
        linktest::writeFile(profile, linktest::buildDeviceLink(defaultLink()));
    }
};

Bytes profileWithA2B0(const Bytes& tagData) { return linktest::buildDeviceLinkWithTag(tagData); }

void putBigEndian32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes.at(at + i) = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
}

using Prepare = std::function<void(CaseFiles&)>;

Prepare profileBytes(std::function<Bytes()> make) {
    return [make](CaseFiles& f) { linktest::writeFile(f.profile, make()); };
}

Prepare link(LutFields fields, int extraBytes = 0) {
    return profileBytes([fields, extraBytes] { return profileWithA2B0(linktest::buildLutTag(fields, extraBytes)); });
}

// A sound link whose bytes are then changed.
Prepare editedLink(std::function<void(Bytes&)> edit) {
    return profileBytes([edit] {
        Bytes bytes = linktest::buildDeviceLink(defaultLink());
        edit(bytes);
        return bytes;
    });
}

// A sound link with one more tag, whose record may lie, ahead of the A2B0 tag.
Prepare linkAfter(TagRecord first) {
    return profileBytes([first] {
        TagRecord a2b0;
        a2b0.signature = linktest::signatureOf("A2B0");
        a2b0.data = linktest::buildLutTag(defaultLink());
        return linktest::buildProfile({first, a2b0});
    });
}

// A2B0 record whose offset and size are given instead of those of its data.
Prepare lyingA2B0(std::uint32_t offset, std::uint32_t size) {
    return profileBytes([offset, size] {
        TagRecord tag;
        tag.signature = linktest::signatureOf("A2B0");
        tag.data = linktest::buildLutTag(defaultLink());
        tag.overrideOffset = true;
        tag.offset = offset;
        tag.overrideSize = true;
        tag.size = size;
        return linktest::buildProfile({tag});
    });
}

// `count` tag records, every other one an A2B0 record, all pointing at the
// one copy of `region` in the file.
Bytes tagsOverOneRegion(std::uint32_t count, const Bytes& region) {
    const std::uint32_t regionOffset = 128 + 4 + 12 * count;
    std::vector<TagRecord> tags(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        tags[i].signature = linktest::signatureOf(i % 2 == 0 ? "A2B0" : "desc");
        tags[i].overrideOffset = true;
        tags[i].offset = regionOffset;
        tags[i].overrideSize = true;
        tags[i].size = static_cast<std::uint32_t>(region.size());
    }
    tags[0].data = region;
    return linktest::buildProfile(tags);
}

// A tag of `bytes` bytes (at least 4) that begins with its type signature.
Bytes typedTag(const char (&type)[5], std::size_t bytes) {
    Bytes tag;
    linktest::appendBigEndian32(tag, linktest::signatureOf(type));
    tag.resize(bytes, 0);
    return tag;
}

TagRecord descTag(std::size_t bytes) {
    TagRecord tag;
    tag.signature = linktest::signatureOf("desc");
    tag.data = typedTag("desc", bytes);
    return tag;
}

TagRecord descTagAt(std::uint32_t offset) {
    TagRecord tag = descTag(16);
    tag.overrideOffset = true;
    tag.offset = offset;
    return tag;
}

linktest::TiffLayout rgbSpec() {
    linktest::TiffLayout layout;
    layout.width = 8;
    layout.height = 4;
    layout.samplesPerPixel = 3;
    return layout;
}

// An 8x4 RGB image written through the library in another layout.
Prepare image(std::function<void(linktest::TiffLayout&)> change) {
    return [change](CaseFiles& f) {
        linktest::TiffLayout layout = rgbSpec();
        change(layout);
        const std::size_t bytes = std::size_t{layout.width} * layout.height * layout.samplesPerPixel * 2;
        linktest::writeTiff(f.input, layout, linktest::photoLikePixels(static_cast<std::uint32_t>(bytes), 1, 1));
    };
}

Prepare imageBytes(std::function<Bytes()> make) {
    return [make](CaseFiles& f) { linktest::writeFile(f.input, make()); };
}

// An uncompressed 8x4 RGB image of one strip (96 bytes) whose StripOffsets
// and StripByteCounts are then set as given; a negative offset counts back
// from the end of the file.
Prepare patchedStrip(std::int64_t offset, std::uint32_t byteCount) {
    return [=](CaseFiles& f) {
        linktest::writeTiff8(f.input, 8, 4, 3, linktest::photoLikePixels(8, 4, 3));
        Bytes file = linktest::readFile(f.input);
        const std::int64_t at = offset < 0 ? static_cast<std::int64_t>(file.size()) + offset : offset;
        ASSERT_TRUE(linktest::patchTiffEntry(file, TIFFTAG_STRIPOFFSETS, static_cast<std::uint32_t>(at)));
        ASSERT_TRUE(linktest::patchTiffEntry(file, TIFFTAG_STRIPBYTECOUNTS, byteCount));
        linktest::writeFile(f.input, file);
    };
}

// The default 8x4 RGB image with one field of its directory set to `value`.
Prepare patchedField(std::uint16_t tag, std::uint32_t value) {
    return [=](CaseFiles& f) {
        Bytes file = linktest::readFile(f.input);
        ASSERT_TRUE(linktest::patchTiffEntry(file, tag, value));
        linktest::writeFile(f.input, file);
    };
}

// An 8x4 RGB image in one 16x16 tile with one field of its directory set to
// `value`.
Prepare patchedTile(std::uint16_t tag, std::uint32_t value) {
    return [=](CaseFiles& f) {
        linktest::TiffLayout layout;
        layout.width = 8;
        layout.height = 4;
        layout.tiled = true;
        linktest::writeTiff(f.input, layout, linktest::photoLikePixels(8, 4, 3));
        Bytes file = linktest::readFile(f.input);
        ASSERT_TRUE(linktest::patchTiffEntry(file, tag, value));
        linktest::writeFile(f.input, file);
    };
}

// Replaces a file by a folder of the same name.
void makeFolder(const std::string& path) {
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
}

// An LZW image of 2048x4 pixels in one strip, whose ImageLength and
// RowsPerStrip then declare `height` rows: the first four rows decode, the
// fifth does not.
void writeLzwDeclaringRows(const std::string& path, std::uint32_t height) {
    linktest::TiffLayout layout;
    layout.width = 2048;
    layout.height = 4;
    layout.compression = COMPRESSION_LZW;
    layout.rowsPerStrip = 4;
    linktest::writeTiff(path, layout, linktest::photoLikePixels(2048, 4, 3));
    Bytes file = linktest::readFile(path);
    ASSERT_TRUE(linktest::patchTiffEntry(file, TIFFTAG_IMAGELENGTH, height));
    ASSERT_TRUE(linktest::patchTiffEntry(file, TIFFTAG_ROWSPERSTRIP, height));
    linktest::writeFile(path, file);
}

// An LZW image of one row per strip whose third strip is overwritten.
void writeCorruptLzw(const std::string& path, std::uint8_t garbage) {
    linktest::TiffLayout layout = rgbSpec();
    layout.compression = COMPRESSION_LZW;
    layout.rowsPerStrip = 1;
    linktest::writeTiff(path, layout, linktest::photoLikePixels(8, 4, 3));
    const std::vector<linktest::StripExtent> strips = linktest::stripExtents(path);
    ASSERT_EQ(strips.size(), 4U);
    Bytes file = linktest::readFile(path);
    for (std::uint64_t i = 0; i < strips[2].byteCount; ++i) {
        file.at(static_cast<std::size_t>(strips[2].offset + i)) = static_cast<std::uint8_t>(garbage + i * 37);
    }
    linktest::writeFile(path, file);
}

// ---------------------------------------------------------------------------
// Expected outcomes

struct Outcome {
    bool applies = false;      // false: the case says nothing about this program
    std::string out;           // the whole standard output
    bool leavesOutput = false;  // whether the output file is on disk afterwards
};

Outcome refused(const std::string& out) { return {true, out, false}; }
Outcome refusedAfterCreatingOutput(const std::string& out) { return {true, out, true}; }
Outcome notApplicable() { return {}; }

// The profile reader's message, then the program's.
std::string reader(const std::string& message) { return message + "\nERR_PROFILE_READ\n"; }

// The transform's channel report, then what follows it.
std::string loaded(int outputs, const std::string& rest) {
    return "Number of Output channel is " + std::to_string(outputs) + ".\n" + rest + "\n";
}

std::string loadRefused(int outputs, const std::string& message) {
    return loaded(outputs, message + "\nERR_PROFILE_READ");
}

std::string progress(int line, int height) {
    char text[64];
    std::snprintf(text, sizeof text, "Processing %5dline/[%5d]line.\r", line, height);
    return text;
}

// Identifier when an input row cannot be read, after the first progress line.
std::string rowUnreadable(int height) { return loaded(4, progress(0, height) + "ERR_IMAGE_READ_LINE"); }

struct HostileCase {
    std::string name;  // group_case, a valid test name
    Prepare prepare;
    Outcome linkapply;
    Outcome cmyklink;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

HostileCase both(std::string name, Prepare prepare, const Outcome& outcome) {
    return {std::move(name), std::move(prepare), outcome, outcome};
}

std::vector<HostileCase> hostileCases() {
    const std::string readHeader = "ERR_IMAGE_READ_HEADER\n";
    const std::string openRead = "ERR_IMAGE_OPEN_READIMAGE\n";
    const std::string notRead = reader("ERR_MAIN_NOTREAD_DEVICELINKDATA");
    const std::string readTag = reader("ERR_MAIN_READ_TAG");
    const std::string tagTable = reader("ERR_MAIN_READ_PROFILETAGTABLE");
    const std::string fewInputs = reader("Number of Input channel must be more than 3.");
    const std::string mismatch4 = loaded(4, "ERR_MAIN_MISMATCH_LUTCOLOR");
    const Bytes soundLink = linktest::buildDeviceLink(defaultLink());
    // The first `bytes` bytes of a sound link.
    auto prefix = [soundLink](std::size_t bytes) {
        return profileBytes([soundLink, bytes] {
            return Bytes(soundLink.begin(), soundLink.begin() + static_cast<std::ptrdiff_t>(bytes));
        });
    };

    return {
        // Profile files: header, tag table and tag records.
        both("Profile_EmptyFile", prefix(0), refused(reader("ERR_MAIN_READ_PROFILEHEADER"))),
        both("Profile_HeaderCutAt127", prefix(127), refused(reader("ERR_MAIN_READ_PROFILEHEADER"))),
        both("Profile_HeaderOnly", prefix(128), refused(tagTable)),
        both("Profile_TagCountCut", prefix(130), refused(tagTable)),
        both("Profile_TagRecordCut", prefix(128 + 4 + 6), refused(tagTable)),
        both("Profile_TagCount2Pow32Minus1", editedLink([](Bytes& b) { putBigEndian32(b, 128, 0xFFFFFFFFu); }),
             refused(tagTable)),
        // 0x15555556 records of 12 bytes are 8 bytes in 32-bit arithmetic.
        both("Profile_TagCountWrapsIn32Bits", editedLink([](Bytes& b) { putBigEndian32(b, 128, 0x15555556u); }),
             refused(tagTable)),
        both("Profile_TagOffsetPlusSizeWraps", lyingA2B0(0xFFFFFFF0u, 0x20u), refused(readTag)),
        both("Profile_TagSize2Pow32Minus1", lyingA2B0(144, 0xFFFFFFFFu), refused(readTag)),
        both("Profile_TagOffsetPastTheEnd", lyingA2B0(0x7FFFFFF0u, 64), refused(readTag)),
        both("Profile_TagOfFourBytes", linkAfter(descTag(4)), refused(readTag)),
        both("Profile_UnusedTagPastTheEnd", linkAfter(descTagAt(0x10000000u)), refused(readTag)),
        both("Profile_CutInsideTheA2B0Tag", prefix(soundLink.size() - 100), refused(readTag)),
        both("Profile_IsAFolder", [](CaseFiles& f) { makeFolder(f.profile); },
             refused(reader("ERR_MAIN_READ_PROFILEHEADER"))),
        both("Profile_NoTags", profileBytes([] { return linktest::buildProfile({}); }),
             refused(reader("ERR_MAIN_NOTEXIST_DEVICELINKDATA"))),
        both("Profile_NoA2B0Tag",
             profileBytes([] {
                 TagRecord b2a0;
                 b2a0.signature = linktest::signatureOf("B2A0");
                 b2a0.data = linktest::buildLutTag(defaultLink());
                 return linktest::buildProfile({b2a0});
             }),
             refused(reader("ERR_MAIN_NOTEXIST_DEVICELINKDATA"))),
        // Were every tag read, 5000 records over 8 MB would take 40 GB.
        both("Profile_ThousandsOfTagsOverOneLargeRegion",
             profileBytes([] { return tagsOverOneRegion(5000, typedTag("text", 8u << 20)); }), refused(notRead)),

        // The A2B0 tag: other types, and lut8/lut16 tags that do not add up.
        both("A2B0_MultiStageType", profileBytes([] { return profileWithA2B0(typedTag("mAB ", 32)); }),
             refused(notRead)),
        both("A2B0_CurveType", profileBytes([] { return profileWithA2B0(typedTag("curv", 12)); }), refused(notRead)),
        both("A2B0_TextType", profileBytes([] { return profileWithA2B0(typedTag("text", 40)); }), refused(notRead)),
        both("A2B0_Lut8OfFiveBytes", profileBytes([] { return profileWithA2B0(typedTag("mft1", 5)); }),
             refused(notRead)),
        both("A2B0_Lut16CutInsideItsFixedPart",
             profileBytes([] {
                 Bytes tag = linktest::buildLutTag(lut(true, 3, 4, 5));
                 tag.resize(51);
                 return profileWithA2B0(tag);
             }),
             refused(notRead)),
        both("A2B0_Lut8OneByteShort", link(defaultLink(), -1), refused(notRead)),
        both("A2B0_Lut8FourBytesLong", link(defaultLink(), 4), refused(notRead)),
        both("A2B0_Lut16OneByteShort", link(lut(true, 3, 4, 5), -1), refused(notRead)),
        both("A2B0_Lut16FourBytesLong", link(lut(true, 3, 4, 5), 4), refused(notRead)),
        both("A2B0_Lut16Declares65535EntriesOverASmallerTable",
             profileBytes([] {
                 Bytes tag = linktest::buildLutTag(lut(true, 3, 4, 5));
                 putBigEndian32(tag, 48, 0xFFFFFFFFu);
                 return profileWithA2B0(tag);
             }),
             refused(notRead)),
        both("A2B0_Lut16NoInputEntries", link(linktest::makeLutFields(true, 3, 4, 5, 0, 16)),
             refused(loadRefused(4, "Number of Input table entries must be 1 or more."))),
        both("A2B0_Lut16NoOutputEntries", link(linktest::makeLutFields(true, 3, 4, 5, 16, 0)),
             refused(loadRefused(4, "Number of Output table entries must be 2 or more."))),
        both("A2B0_Lut16OneEntryPerTable", link(linktest::makeLutFields(true, 3, 4, 5, 1, 1)),
             refused(loadRefused(4, "Number of Output table entries must be 2 or more."))),

        // Channel counts and grid sizes outside what the transform holds.
        both("Channels_NoInputs", link(lut(false, 0, 4, 2)), refused(fewInputs)),
        both("Channels_OneInput", link(lut(false, 1, 4, 2)), refused(fewInputs)),
        both("Channels_TwoInputs", link(lut(false, 2, 4, 2)), refused(fewInputs)),
        both("Channels_NineInputs", link(lut(false, 9, 4, 2)),
             refused(loadRefused(4, "Number of Input channel must be 8 or less."))),
        both("Channels_255InputsOneGridPoint", link(lut(false, 255, 4, 1)),
             refused(loadRefused(4, "Number of Input channel must be 8 or less."))),
        // 2^255 grid points cannot be the size of any tag.
        both("Channels_255InputsTwoGridPoints",
             profileBytes([] {
                 Bytes tag = linktest::buildLutTag(lut(false, 255, 4, 1));
                 tag[10] = 2;
                 return profileWithA2B0(tag);
             }),
             refused(notRead)),
        {"Channels_NoOutputs", link(lut(false, 3, 0, 2)),
         refusedAfterCreatingOutput(loaded(0, "ERR_IMAGE_WRITE_HEADER")),
         refused(loaded(0, "ERR_MAIN_MISMATCH_LUTCOLOR"))},
        // A grey output is sound for linkapply; only cmyklink must refuse it.
        {"Channels_OneOutput", link(lut(false, 3, 1, 2)), notApplicable(),
         refused(loaded(1, "ERR_MAIN_MISMATCH_LUTCOLOR"))},
        {"Channels_TwoOutputs", link(lut(false, 3, 2, 2)),
         refusedAfterCreatingOutput(loaded(2, "ERR_IMAGE_WRITE_HEADER")),
         refused(loaded(2, "ERR_MAIN_MISMATCH_LUTCOLOR"))},
        both("Channels_NineOutputs", link(lut(false, 3, 9, 2)),
             refused(loadRefused(9, "Number of Output channel must be 8 or less."))),
        both("Channels_255Outputs", link(lut(false, 3, 255, 2)),
             refused(loadRefused(255, "Number of Output channel must be 8 or less."))),
        both("Grid_NoPointsWithEightInputs", link(lut(false, 8, 4, 0)),
             refused(loadRefused(4, "Number of Grid points must be 2 or more."))),
        both("Grid_OnePointWithEightInputs", link(lut(false, 8, 4, 1)),
             refused(loadRefused(4, "Number of Grid points must be 2 or more."))),
        // 255^8 x 4 values: the tag cannot hold them, so it never parses.
        both("Grid_255PointsWithEightInputs",
             profileBytes([] {
                 Bytes tag = linktest::buildLutTag(lut(false, 8, 4, 1));
                 tag[10] = 255;
                 return profileWithA2B0(tag);
             }),
             refused(notRead)),

        // TIFF images of a depth that is not converted.
        both("Tiff_1BitPerSample",
             image([](linktest::TiffLayout& s) { s.bitsPerSample = 1; s.samplesPerPixel = 1; }),
             refused(readHeader)),
        // Tiles are held a row of them at a time: one that claims more
        // decoded bytes than its file could hold is refused before any
        // memory is taken for it.
        both("Tiff_TileWidthFarBeyondItsData", patchedTile(TIFFTAG_TILEWIDTH, 0x40000000u), refused(readHeader)),
        both("Tiff_TileLengthFarBeyondItsData", patchedTile(TIFFTAG_TILELENGTH, 0x40000000u), refused(readHeader)),
        both("Tiff_TileOffsetPastTheEnd", patchedTile(TIFFTAG_TILEOFFSETS, 0x10000000u),
             refusedAfterCreatingOutput(rowUnreadable(4))),
        // One 8-bit sample per pixel: it reads, but the link wants three.
        both("Tiff_Palette",
             image([](linktest::TiffLayout& s) { s.samplesPerPixel = 1; s.photometric = PHOTOMETRIC_PALETTE; }),
             refused(mismatch4)),
        both("Tiff_NoSamplesPerPixelReadsAsOne",
             image([](linktest::TiffLayout& s) { s.samplesPerPixel = 1; s.writeSamplesPerPixel = false; }),
             refused(mismatch4)),
        both("Tiff_WidthTimesSamplesWrapsIn32Bits",
             imageBytes([] { return linktest::leadingDirectoryTiff(0x40000000u, 1, 3, Bytes(64, 0)); }),
             refused(readHeader)),
        both("Tiff_WidthTimes60000Samples",
             imageBytes([] { return linktest::leadingDirectoryTiff(0x20000u, 1, 60000, Bytes(64, 0)); }),
             refused(readHeader)),
        both("Tiff_Height2Pow32Minus1",
             imageBytes([] { return linktest::leadingDirectoryTiff(8, 0xFFFFFFFFu, 3, Bytes(96, 0)); }),
             refused(readHeader)),
        // Four rows of data under a header that declares 2^22 rows of 2048
        // pixels: more than any codec could pack into the file. Refused before
        // the output's strip tables (16 bytes a row) and file are sized from
        // the claim, uncompressed or LZW.
        both("Tiff_HeightFarBeyondItsData",
             imageBytes([] { return linktest::leadingDirectoryTiff(2048, 1u << 22, 3, Bytes(2048 * 3 * 4, 9)); }),
             refused(readHeader)),
        both("Tiff_HeightFarBeyondItsLzwData", [](CaseFiles& f) { writeLzwDeclaringRows(f.input, 1u << 22); },
             refused(readHeader)),
        both("Tiff_StripOffsetPastTheEnd", patchedStrip(0x10000000, 96),
             refusedAfterCreatingOutput(rowUnreadable(4))),
        // The strip begins 10 bytes before the end of the file.
        both("Tiff_StripRunsPastTheEnd", patchedStrip(-10, 96), refusedAfterCreatingOutput(rowUnreadable(4))),
        both("Tiff_StripByteCount2Pow32Minus1PastTheEnd", patchedStrip(-10, 0xFFFFFFFFu),
             refusedAfterCreatingOutput(rowUnreadable(4))),
        both("Tiff_StripOffsetPlusCountWraps", patchedStrip(0xFFFFFFF0u, 96),
             refusedAfterCreatingOutput(rowUnreadable(4))),
        both("Tiff_CorruptLzwStream", [](CaseFiles& f) { writeCorruptLzw(f.input, 0xFF); },
             refusedAfterCreatingOutput(rowUnreadable(4))),
        both("Tiff_CutShortInsideTheImage",
             imageBytes([] {
                 Bytes pixels = linktest::photoLikePixels(16, 40, 3);
                 pixels.resize(pixels.size() / 2);
                 return linktest::leadingDirectoryTiff(16, 40, 3, pixels);
             }),
             refusedAfterCreatingOutput(rowUnreadable(40))),
        // A codec the library does not have: refused by name from the header.
        both("Tiff_UnknownCompression", patchedField(TIFFTAG_COMPRESSION, 99), refused(readHeader)),
        both("Tiff_WidthZero", patchedField(TIFFTAG_IMAGEWIDTH, 0), refused(openRead)),
        both("Tiff_SamplesPerPixelZero", patchedField(TIFFTAG_SAMPLESPERPIXEL, 0), refused(openRead)),
        both("Tiff_IsAFolder", [](CaseFiles& f) { makeFolder(f.input); }, refused(openRead)),
        both("Tiff_NotATiff", imageBytes([] { return Bytes{'n', 'o', 't', ' ', 'a', ' ', 't', 'i', 'f', 'f'}; }),
             refused(openRead)),
        both("Tiff_ZeroBytes", imageBytes([] { return Bytes{}; }), refused(openRead)),
        both("Tiff_DirectoryPastTheEnd", imageBytes([] { return Bytes{'I', 'I', 42, 0, 0, 0, 0, 0x7F}; }),
             refused(openRead)),
    };
}

// ---------------------------------------------------------------------------
// Running the programs

// The bytes of a file; nothing for a folder.
Bytes contentOf(const std::string& path) {
    return std::filesystem::is_regular_file(path) ? linktest::readFile(path) : Bytes{};
}

// Runs one program on the case's files and checks everything that must hold
// for a refused input.
void expectRefusal(const char* program, const CaseFiles& files, const Outcome& expected) {
    const Bytes inputBefore = contentOf(files.input);
    const Bytes profileBefore = contentOf(files.profile);
    const linktest::LimitedProcessResult r =
        linktest::runProgramLimited(program, {files.input, files.output, files.profile}, hostileLimits());
    EXPECT_FALSE(r.timedOut) << "still running when its time was up";
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, expected.out);
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
    EXPECT_EQ(linktest::fileExists(files.output), expected.leavesOutput);
    if (linktest::fileExists(files.output)) {
        EXPECT_LE(std::filesystem::file_size(files.output), kLeftOutputBytes);
    }
    if (!kAddressSanitizer) {
        // The sanitizer's shadow memory and quarantine inflate every figure.
        EXPECT_LE(r.peakMemoryKb, kPeakMemoryKb);
    }
    EXPECT_EQ(contentOf(files.input), inputBefore) << "the input image was changed";
    EXPECT_EQ(contentOf(files.profile), profileBefore) << "the profile was changed";
    std::remove(files.output.c_str());
}

class HostileInput : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileInput, IsRefusedWithOneIdentifier) {
    const HostileCase& c = GetParam();
    CaseFiles files;
    c.prepare(files);
    ASSERT_FALSE(HasFatalFailure());
    if (c.linkapply.applies) {
        SCOPED_TRACE("linkapply");
        expectRefusal(LINKAPPLY_PATH, files, c.linkapply);
    }
    if (c.cmyklink.applies) {
        SCOPED_TRACE("cmyklink");
        expectRefusal(CMYKLINK_PATH, files, c.cmyklink);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileInput, testing::ValuesIn(hostileCases()),
                         [](const testing::TestParamInfo<HostileCase>& param) { return param.param.name; });

// Inputs at the edges of what the programs accept: odd, but convertible, so
// they must convert completely, under the same limits.
TEST(HostileInputs, ExtremesThatStillConvertDoSoCompletely) {
    struct Case {
        const char* name;
        Prepare prepare;
    };
    const Case cases[] = {
        {"one input entry, two output entries", link(linktest::makeLutFields(true, 3, 4, 5, 1, 2))},
        {"eight inputs on a grid of two",
         [](CaseFiles& f) {
             link(lut(false, 8, 4, 2))(f);
             linktest::writeTiff8(f.input, 8, 4, 8, linktest::photoLikePixels(8, 4, 8));
         }},
        // Only the A2B0 tag in use is loaded, whatever the table points at.
        {"5000 records over one 2 MB lut16",
         profileBytes([] { return tagsOverOneRegion(5000, linktest::buildLutTag(lut(true, 3, 4, 65, 256))); })},
        // The byte count lies, but the rows are where the offset says.
        {"strip byte count beyond the file over real rows", patchedStrip(8, 0xFFFFFFFFu)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaseFiles files;
        c.prepare(files);
        ASSERT_FALSE(HasFatalFailure());
        const Bytes inputBefore = linktest::readFile(files.input);
        const Bytes profileBefore = linktest::readFile(files.profile);
        for (const char* program : {LINKAPPLY_PATH, CMYKLINK_PATH}) {
            SCOPED_TRACE(program);
            const linktest::LimitedProcessResult r =
                linktest::runProgramLimited(program, {files.input, files.output, files.profile}, hostileLimits());
            EXPECT_FALSE(r.timedOut);
            EXPECT_EQ(r.signal, 0) << r.err;
            EXPECT_EQ(r.exitCode, 0) << r.out;
            EXPECT_EQ(r.out, "Number of Output channel is 4.\n" + progress(0, 4));
            EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
            if (!kAddressSanitizer) {
                EXPECT_LE(r.peakMemoryKb, kPeakMemoryKb);
            }
            const linktest::TiffInfo info = linktest::readTiff(files.output);
            EXPECT_EQ(info.samplesPerPixel, 4);
            EXPECT_EQ(info.pixels.size(), std::size_t{8} * 4 * 4);
            EXPECT_EQ(linktest::readFile(files.input), inputBefore);
            EXPECT_EQ(linktest::readFile(files.profile), profileBefore);
            std::remove(files.output.c_str());
        }
    }
}

// A well-formed lut8 link whose CLUT of 32 million values needs more memory
// than the cap allows once parsed. Running short of memory while loading a
// link is a refusal of the link like any other, not a crash: the failed
// reservation of its tables must not escape the LUT parser as an exception.
TEST(HostileInputs, LinkNeedingMoreMemoryThanTheCapIsRefused) {
    if (kAddressSanitizer) {
        GTEST_SKIP() << "needs the address-space cap, which the sanitizer's shadow memory rules out";
    }
    if (!linktest::kAddressSpaceLimitWorks) {
        GTEST_SKIP() << "needs an address-space cap (RLIMIT_AS), which Windows under wine does not enforce";
    }
    CaseFiles files;
    // 200^3 x 4 CLUT bytes: 32 MB on disk, 256 MB as doubles.
    Bytes tag = linktest::buildLutTag(lut(false, 3, 4, 0));
    tag[10] = 200;
    tag.insert(tag.begin() + 48 + 3 * 256, std::size_t{200} * 200 * 200 * 4, 0x80);
    linktest::writeFile(files.profile, profileWithA2B0(tag));
    for (const char* program : {LINKAPPLY_PATH, CMYKLINK_PATH}) {
        SCOPED_TRACE(program);
        const linktest::LimitedProcessResult r =
            linktest::runProgramLimited(program, {files.input, files.output, files.profile}, hostileLimits());
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.signal, 0) << r.err;
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, reader("ERR_MAIN_NOTREAD_DEVICELINKDATA"));
        EXPECT_FALSE(linktest::fileExists(files.output));
    }
}

// The time limit itself: a child that does not end is killed and reported.
TEST(HostileInputs, RunnerKillsAChildThatOutlivesItsTime) {
#ifdef _WIN32
    GTEST_SKIP() << "runs /bin/sleep and expects SIGKILL, which are POSIX";
#else
    linktest::RunLimits limits;
    limits.timeoutSeconds = 0.2;
    const linktest::LimitedProcessResult r = linktest::runProgramLimited("/bin/sleep", {"30"}, limits);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_EQ(r.exitCode, -1);
#endif
}

}  // namespace
