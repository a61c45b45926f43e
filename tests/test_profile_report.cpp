// The header and tag table report, printed by the profile reader with a
// report flag of 1, checked as exact text.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "ProfileBuilder.h"
#include "ProfileReader.h"

using linkcore::LutSlot;
using linkcore::ProfileHeader;
using linktest::Bytes;
using linktest::signatureOf;

namespace {

// The high byte goes first, so 0x41420043 at 4 sets bytes 4 to 7 to 41, 42, 00, 43. There is no
// bounds check: `at + 3` must lie inside the vector.
void putWord(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
}

// The text holds the report and, after a refusal, the error message behind it. `found` may be null
// when the caller cares only about the text; the pointer itself is not handed out, as the slot
// ends here.
std::string readWithReport(const std::string& path, int reportFlag, bool* found = nullptr) {
    LutSlot slot;
    testing::internal::CaptureStdout();
    const bool ok = slot.readDeviceLinkLut(path, reportFlag) != nullptr;
    if (found != nullptr) {
        *found = ok;
    }
    return testing::internal::GetCapturedStdout();
}

// The header is read before the capture starts, so the result holds nothing but the report. A
// return of 1 from `read` means success. It is checked with EXPECT because ASSERT cannot be used
// in a function that returns a value.
std::string headerReport(const Bytes& header) {
    linktest::TempDir dir;
    linktest::writeFile(dir.file("header.icc"), header);
    ProfileHeader parsed;
    EXPECT_EQ(parsed.read(dir.file("header.icc")), 1);
    testing::internal::CaptureStdout();
    parsed.report();
    return testing::internal::GetCapturedStdout();
}

// The length is given explicitly because a string built from a literal of zero bytes would stop at
// the first one and be empty.
std::string nul4() { return std::string(4, '\0'); }

}  // namespace

// Every field decoded from a header whose values are all known; names the
// tables lack fall back, the illuminant's top bit does not make it negative,
// the device attributes are not decoded, and zero bytes of a signature are
// printed as they are.
TEST(ProfileReport, HeaderAndTagTableOfAKnownProfile) {
    linktest::LutFields fields;  // lut8, 3 in, 3 out, grid 2: a tag of 1608 bytes
    linktest::TagRecord a2b0;
    a2b0.signature = signatureOf("A2B0");
    a2b0.data = linktest::buildLutTag(fields);
    Bytes profile = linktest::buildProfile({a2b0});
    // 128 for the header, 4 for the count and 12 for one record put the tag at 144; 144 + 1608 =
    // 1752, or 0x6D8. The expected text contains these numbers, so the test stops here if the
    // builder's layout differs.
    ASSERT_EQ(profile.size(), 1752u);

    putWord(profile, 4, 0x41420043);  // "AB", a zero byte, "C"
    putWord(profile, 8, 0x04300000);
    putWord(profile, 12, signatureOf("pnk "));
    putWord(profile, 16, signatureOf("Yxy "));
    putWord(profile, 20, signatureOf("Lab "));
    // Each date word holds two 16-bit numbers, the first in the high half: year and month, then
    // day and hour, then minute and second. All six differ, so a swapped pair would show in the
    // text.
    putWord(profile, 24, (2024u << 16) | 3);
    putWord(profile, 28, (15u << 16) | 9);
    putWord(profile, 32, (5u << 16) | 7);
    putWord(profile, 40, signatureOf("SGI "));
    // 0x00030000 sets bits 16 and 17, one for each of the two flags printed after the hex value.
    putWord(profile, 44, 0x00030000);
    putWord(profile, 48, 0x12345678);
    putWord(profile, 56, 0xFFFFFFFF);
    putWord(profile, 60, 0xFFFFFFFF);
    putWord(profile, 64, 2);
    // The illuminant values are fixed point with 16 fraction bits. Taken as unsigned, 0x80000000 /
    // 65536 is 32768; 0x0000D32D is 54061, and 54061 / 65536 prints as 0.8249.
    putWord(profile, 68, 0x80000000);
    putWord(profile, 72, 0x00010000);
    putWord(profile, 76, 0x0000D32D);
    putWord(profile, 80, signatureOf("test"));
    putWord(profile, 84, 1);
    putWord(profile, 88, 0xABCDEF01);
    // The word at 92 is left at zero, so the four ID lines also show that each one reads its own
    // place.
    putWord(profile, 96, 0xFFFFFFFF);
    linktest::TempDir dir;
    linktest::writeFile(dir.file("link.icc"), profile);

    // The comparison covers every byte, including padding and blank lines. The zero byte is added
    // as a string of length 1, since a literal with it inside would be cut off there when
    // converted.
    const std::string expected =
        "Size              :        6D8, 1752\n"
        "Preferred CMM type:   41420043, AB" + std::string(1, '\0') + "C\n"
        "Profile Version   :    4300000\n"
        "Profile Class     :   706E6B20, unknown device\n"
        "Data Color Space  :   59787920, unknown colour\n"
        "PCS Color Space   :   4C616220, Lab\n"
        "Creation Date     :   2024/ 3/15  9: 5: 7\n"
        "ProfileFileSignatr:   61637370(should be 61637379h)\n"
        "Primary Platform  :   53474920, SGI\n"
        "Profile Flags     :      30000, isEmbed = 1, isNotIndependent = 1\n"
        "DeviceManufacturer:   12345678(shall be set zero, if not used)\n"
        "DeviceModel       :          0(shall be set zero, if not used)\n"
        "isTransparency    :          0\n"
        "isMatte           :          0\n"
        "isNegative        :          0\n"
        "isMonochrome      :          0\n"
        "Rendering Intent  :   Satulation\n\n"
        "XYZ value         :   32768.0000, 1.0000, 0.8249\n"
        "Profile Creator   :   74657374, test\n"
        "ProfileID0        :          1\n"
        "ProfileID1        :   ABCDEF01\n"
        "ProfileID2        :          0\n"
        "ProfileID3        :   FFFFFFFF\n"
        "\n"
        "Profile Tag Count :          1\n"
        "\n"
        "Sign,Offset,Size  :   0x41324230,      144,     1608\n"
        "\n";
    // It starts as false, so the later check passes only if the read really reported a LUT.
    bool found = false;
    EXPECT_EQ(readWithReport(dir.file("link.icc"), 1, &found), expected);
    EXPECT_TRUE(found);
    for (int flag : {0, 2, -1}) {
        EXPECT_EQ(readWithReport(dir.file("link.icc"), flag), "") << "flag " << flag;
    }
}

// A header of zero bytes and an empty tag table: every fallback name, zero
// characters, and the report is printed before the reader finds no A2B0 tag.
TEST(ProfileReport, ZeroHeaderAndEmptyTable) {
    // 132 bytes are a header and a count of zero, the shortest file that gets past the table
    // check. The read therefore reaches the report and fails only in the search for A2B0.
    const Bytes profile(132, 0);
    linktest::TempDir dir;
    linktest::writeFile(dir.file("zero.icc"), profile);
    const std::string expected =
        "Size              :          0, 0\n"
        "Preferred CMM type:          0, " + nul4() + "\n"
        "Profile Version   :          0\n"
        "Profile Class     :          0, unknown device\n"
        "Data Color Space  :          0, unknown colour\n"
        "PCS Color Space   :          0, unknown colour\n"
        "Creation Date     :    0/ 0/ 0  0: 0: 0\n"
        "ProfileFileSignatr:          0(should be 61637379h)\n"
        "Primary Platform  :          0, unknown platform\n"
        "Profile Flags     :          0, isEmbed = 0, isNotIndependent = 0\n"
        "DeviceManufacturer:          0(shall be set zero, if not used)\n"
        "DeviceModel       :          0(shall be set zero, if not used)\n"
        "isTransparency    :          0\n"
        "isMatte           :          0\n"
        "isNegative        :          0\n"
        "isMonochrome      :          0\n"
        "Rendering Intent  :   Perceptual\n"
        "XYZ value         :   0.0000, 0.0000, 0.0000\n"
        "Profile Creator   :          0, " + nul4() + "\n"
        "ProfileID0        :          0\n"
        "ProfileID1        :          0\n"
        "ProfileID2        :          0\n"
        "ProfileID3        :          0\n"
        "\n"
        "Profile Tag Count :          0\n"
        "\n"
        "\n"
        "ERR_MAIN_NOTEXIST_DEVICELINKDATA\n";
    // It starts as true, the opposite of the expected result, so a value that was never written
    // would fail the check.
    bool found = true;
    EXPECT_EQ(readWithReport(dir.file("zero.icc"), 1, &found), expected);
    EXPECT_FALSE(found);
}

// Name lookups are by the exact word; flag bits 16 and 17; the intents.
TEST(ProfileReport, NamesFlagsAndIntents) {
    struct Case {
        std::size_t offset;
        std::uint32_t word;
        const char* line;
    };
    // Several cases differ from a known name in the last byte only: "XYZ" with a space is found,
    // with a zero byte it is not. 0xFFFDFFFF has every bit set but 17, so just the first flag
    // shows. 0x00010000 as an intent has a zero low half and is still illegal, so the whole word
    // counts. The intent lines run on to "XYZ" to fix the blank line that follows Relative but not
    // Absolute or Illegal.
    const Case cases[] = {
        {12, signatureOf("link"), "Profile Class     :   6C696E6B, link\n"},
        {12, signatureOf("spac"), "Profile Class     :   73706163, spac\n"},
        {16, signatureOf("XYZ "), "Data Color Space  :   58595A20, XYZ\n"},
        {16, 0x58595A00, "Data Color Space  :   58595A00, unknown colour\n"},
        {16, signatureOf("YCbr"), "Data Color Space  :   59436272, YCbr\n"},
        {16, signatureOf("2CLR"), "Data Color Space  :   32434C52, 2CLR\n"},
        {16, signatureOf("FCLR"), "Data Color Space  :   46434C52, FCLR\n"},
        {16, signatureOf("GCLR"), "Data Color Space  :   47434C52, unknown colour\n"},
        {20, signatureOf("CMY "), "PCS Color Space   :   434D5920, CMY\n"},
        {40, signatureOf("APPL"), "Primary Platform  :   4150504C, APPL\n"},
        {40, signatureOf("SUNW"), "Primary Platform  :   53554E57, SUNW\n"},
        {40, signatureOf("SGI\0"), "Primary Platform  :   53474900, unknown platform\n"},
        {44, 1, "Profile Flags     :          1, isEmbed = 0, isNotIndependent = 0\n"},
        {44, 0x00010000, "Profile Flags     :      10000, isEmbed = 1, isNotIndependent = 0\n"},
        {44, 0xFFFDFFFF, "Profile Flags     :   FFFDFFFF, isEmbed = 1, isNotIndependent = 0\n"},
        {44, 0x00020000, "Profile Flags     :      20000, isEmbed = 0, isNotIndependent = 1\n"},
        {64, 1, "Rendering Intent  :   Relative\n\nXYZ"},
        {64, 3, "Rendering Intent  :   Absolute\nXYZ"},
        {64, 4, "Rendering Intent  :   Illegal\nXYZ"},
        {64, 0x00010000, "Rendering Intent  :   Illegal\nXYZ"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh zero header, so the word it sets is the only one that is
        // not zero.
        Bytes header(128, 0);
        putWord(header, c.offset, c.word);
        const std::string report = headerReport(header);
        // The line is searched for within the report because the rest is the same fallback text in
        // each case.
        EXPECT_NE(report.find(c.line), std::string::npos) << c.line << "in\n" << report;
    }
}

TEST(ProfileReport, WordAtStaysInsideTheHeader) {
    Bytes header(128, 0);
    putWord(header, 124, 0x01020304);
    linktest::TempDir dir;
    linktest::writeFile(dir.file("header.icc"), header);
    ProfileHeader parsed;
    ASSERT_EQ(parsed.read(dir.file("header.icc")), 1);
    EXPECT_EQ(parsed.wordAt(124), 0x01020304u);
    // Offsets need not be multiples of 4: byte 123 is zero and the next three are 01, 02, 03.
    EXPECT_EQ(parsed.wordAt(123), 0x00010203u);
    // 124 is the last offset with four bytes left, and 125 would need byte 128, one past the end.
    // For the largest size_t, `at + 4` wraps to 3, so a bounds test written as that sum would
    // wrongly let it through.
    for (std::size_t outside : {std::size_t{125}, std::size_t{128}, std::numeric_limits<std::size_t>::max()}) {
        EXPECT_EQ(parsed.wordAt(outside), 0u) << outside;
    }
}
