// Parsing of lut8 and lut16 tag bytes into the LUT model.
#include <gtest/gtest.h>

#include "IccSignatures.h"
#include "LutType.h"
#include "ProfileBuilder.h"

using linkcore::Lut16Type;
using linkcore::Lut8Type;
using linkcore::LutType;
using linktest::Bytes;
using linktest::LutFields;

namespace {

// Returns what parse returns, 1 for accepted and 0 for refused. No signature is passed, so the
// entry carries the helper's default, which Lut8ValuesAreScaledBy257 expects to be A2B0.
int parseInto(LutType& lut, const Bytes& data) { return lut.parse(linktest::tagEntryOf(data)); }

// One entry count serves both the input and the output curves; a test that needs them to differ
// overwrites the fields afterwards. The default of 256 fits lut8, whose curves have 256 entries
// per channel.
LutFields lutFields(bool lut16, int in, int out, int grid, int entries = 256) {
    return linktest::makeLutFields(lut16, in, out, grid, entries, entries);
}

}  // namespace

// The tag may carry 0 to 3 bytes beyond its tables; anything else is refused.
TEST(LutType, SizeWindow) {
    struct Case {
        LutFields fields;
        std::size_t expectedSize;
        std::size_t clutCount;
    };
    // Sizes are the fixed part (48 bytes for lut8, 52 for lut16) plus the tables, with two bytes
    // per value in lut16. First case: the CLUT has 17^3 * 4 = 19652 values, so 48 + 3 * 256 +
    // 19652 + 4 * 256 = 21492.
    const Case cases[] = {
        {lutFields(false, 3, 4, 17), 21492, 19652},
        {lutFields(true, 3, 3, 33, 4096), 264826, 107811},
        {lutFields(true, 4, 4, 9, 2), 52 + 2 * (4 * 2 + 26244 + 4 * 2), 26244},
        {lutFields(false, 3, 3, 0), 48 + 768 + 768, 0},  // curves only
    };
    for (const Case& c : cases) {
        // Both edges of the window are tried from each side: -1 and 4 must fail, 0 and 3 must
        // pass.
        for (int extra : {-1, 0, 1, 3, 4}) {
            SCOPED_TRACE("clut " + std::to_string(c.clutCount) + " extra " + std::to_string(extra));
            const Bytes tag = linktest::buildLutTag(c.fields, extra);
            // For extra = -1 the cast wraps to the largest size_t, and the unsigned addition wraps
            // back to expectedSize - 1.
            ASSERT_EQ(tag.size(), c.expectedSize + static_cast<std::size_t>(extra));
            std::unique_ptr<LutType> lut;
            if (c.fields.lut16) {
                lut = std::make_unique<Lut16Type>();
            } else {
                lut = std::make_unique<Lut8Type>();
            }
            const bool accepted = extra >= 0 && extra <= 3;
            EXPECT_EQ(parseInto(*lut, tag), accepted ? 1 : 0);
            // The counts are expected even when the tag is refused, because they are read before
            // the size check; only the tables depend on acceptance.
            EXPECT_EQ(lut->clutCount(), c.clutCount);
            EXPECT_EQ(lut->inputChannels, c.fields.inputChannels);
            EXPECT_EQ(lut->gridPoints, c.fields.gridPoints);
            EXPECT_EQ(lut->clut.size(), accepted ? c.clutCount : 0u);
            EXPECT_EQ(lut->inputTables.size(), accepted ? c.fields.inputChannels * c.fields.inputEntryCount() : 0u);
            EXPECT_EQ(lut->outputTables.size(),
                      accepted ? c.fields.outputChannels * c.fields.outputEntryCount() : 0u);
        }
    }
}

TEST(LutType, Lut8ValuesAreScaledBy257) {
    LutFields fields = lutFields(false, 3, 2, 2);
    fields.inputTables.assign(768, 0);
    fields.inputTables[0] = 1;
    fields.inputTables[255] = 255;
    // Curves are stored channel after channel, so index 256 is the first entry of the second input
    // channel.
    fields.inputTables[256] = 128;
    // 2^3 grid points with 2 outputs each give 16 CLUT values.
    fields.clut.assign(16, 7);
    fields.clut[15] = 255;
    fields.outputTables.assign(512, 0);
    fields.outputTables[511] = 255;
    fields.matrix = {0x00010000, 0xFFFF0000, 0, 0, 0, 0, 0, 0, 0x12345678};
    Lut8Type lut;
    ASSERT_EQ(parseInto(lut, linktest::buildLutTag(fields)), 1);
    EXPECT_EQ(lut.tagSignature, linkcore::kSignatureA2B0);
    EXPECT_EQ(lut.inputTables[0], 257.0);
    EXPECT_EQ(lut.inputTables[1], 0.0);
    EXPECT_EQ(lut.inputTables[255], 65535.0);
    // 128 * 257 = 32896, and 255 * 257 = 65535, so a full byte lands exactly on the full 16-bit
    // value.
    EXPECT_EQ(lut.inputTables[256], 32896.0);
    EXPECT_EQ(lut.clut[0], 7 * 257.0);
    EXPECT_EQ(lut.clut[15], 65535.0);
    EXPECT_EQ(lut.outputTables[511], 65535.0);
    // Matrix words are kept raw and unsigned.
    EXPECT_EQ(lut.matrix[0], 65536.0);
    // 0xFFFF0000 read as a signed word would give -65536 instead.
    EXPECT_EQ(lut.matrix[1], 4294901760.0);
    EXPECT_EQ(lut.matrix[8], static_cast<double>(0x12345678));
    EXPECT_EQ(lut.inputEntries, 256);
    EXPECT_EQ(lut.outputEntries, 256);
}

TEST(LutType, Lut16WordsAndEntryCounts) {
    LutFields fields = lutFields(true, 3, 1, 2);
    // Different counts for input and output show up a parser that swaps the two or uses one for
    // both.
    fields.inputEntries = 4;
    fields.outputEntries = 3;
    fields.inputTables = {0, 1, 0x1234, 0xFFFF, 5, 6, 7, 8, 9, 10, 11, 12};
    fields.clut = {0, 100, 200, 300, 400, 500, 600, 0xFFFF};
    fields.outputTables = {0xFFFF, 0x8000, 0};
    Lut16Type lut;
    ASSERT_EQ(parseInto(lut, linktest::buildLutTag(fields)), 1);
    EXPECT_EQ(lut.inputEntries, 4);
    EXPECT_EQ(lut.outputEntries, 3);
    // The model holds doubles, which represent each 16-bit word exactly, so the vectors can be
    // compared without a tolerance.
    const std::vector<double> input(fields.inputTables.begin(), fields.inputTables.end());
    const std::vector<double> clut(fields.clut.begin(), fields.clut.end());
    const std::vector<double> output(fields.outputTables.begin(), fields.outputTables.end());
    EXPECT_EQ(lut.inputTables, input);
    EXPECT_EQ(lut.clut, clut);
    EXPECT_EQ(lut.outputTables, output);
}

// Each tag is well formed but of the other type. The type is checked before anything is stored,
// unlike a wrong size, which leaves the counts set.
TEST(LutType, WrongTypeLeavesObjectUnchanged) {
    Lut16Type lut16;
    EXPECT_EQ(parseInto(lut16, linktest::buildLutTag(lutFields(false, 3, 3, 2))), 0);
    EXPECT_EQ(lut16.tagSignature, 0u);
    EXPECT_EQ(lut16.inputChannels, 0);
    Lut8Type lut8;
    EXPECT_EQ(parseInto(lut8, linktest::buildLutTag(lutFields(true, 3, 3, 2, 2))), 0);
    EXPECT_EQ(lut8.tagSignature, 0u);
}

TEST(LutType, SecondParseReplacesTables) {
    const Bytes tag = linktest::buildLutTag(lutFields(true, 4, 3, 5, 16));
    Lut16Type lut;
    ASSERT_EQ(parseInto(lut, tag), 1);
    const auto clut = lut.clut;
    ASSERT_EQ(parseInto(lut, tag), 1);
    EXPECT_EQ(lut.clut, clut);
    // Tables appended to the earlier ones would hold 128 values here, not 64.
    EXPECT_EQ(lut.inputTables.size(), 4u * 16);
    EXPECT_EQ(lut.outputTables.size(), 3u * 16);
}

// Counts whose CLUT cannot be represented are rejected before anything is
// sized from them, whatever length the data has.
TEST(LutType, OversizedCountsAreRejected) {
    struct Case {
        bool lut16;
        int in, out, grid;
    };
    // 16^8 is 2^32, which would wrap to 0 in a 32-bit count and pass for an empty CLUT; 255^8 * 3
    // does not fit even 64 bits. The reported count must still end up above the limit.
    for (const Case& c : {Case{false, 8, 3, 255}, Case{true, 8, 3, 255}, Case{false, 8, 255, 16},
                          Case{true, 8, 1, 16}, Case{false, 255, 255, 255}}) {
        // The header is written by hand, so no table of the claimed size has to be built.
        Bytes tag(c.lut16 ? 52 : 48, 0);
        const char* type = c.lut16 ? "mft2" : "mft1";
        std::copy(type, type + 4, tag.begin());
        tag[8] = static_cast<std::uint8_t>(c.in);
        tag[9] = static_cast<std::uint8_t>(c.out);
        tag[10] = static_cast<std::uint8_t>(c.grid);
        if (c.lut16) {
            // Low bytes of the two big-endian entry counts at offsets 48 and 50, giving two
            // entries per curve.
            tag[49] = 2;
            tag[51] = 2;
        }
        tag.resize(tag.size() + 4096, 0x55);
        std::unique_ptr<LutType> lut;
        if (c.lut16) {
            lut = std::make_unique<Lut16Type>();
        } else {
            lut = std::make_unique<Lut8Type>();
        }
        EXPECT_EQ(parseInto(*lut, tag), 0);
        EXPECT_GT(lut->clutCount(), LutType::kClutCountLimit);
        EXPECT_TRUE(lut->clut.empty());
    }
}

// Data shorter than the fixed part of the layout is refused without reading
// past its end (the sanitizer build catches any overread).
TEST(LutType, DataShorterThanFixedPart) {
    // 11 bytes end just after the grid count at offset 10; 47 and 51 are one byte short of the
    // lut8 and lut16 fixed parts.
    for (std::size_t length : {4u, 11u, 47u, 51u}) {
        Bytes lut8Tag{'m', 'f', 't', '1'};
        lut8Tag.resize(length, 0);
        Bytes lut16Tag{'m', 'f', 't', '2'};
        lut16Tag.resize(length, 0);
        Lut8Type lut8;
        Lut16Type lut16;
        // At 51 bytes the lut8 tag is complete: its zero channel counts need no tables, and the 3
        // bytes left over are within the permitted excess.
        if (length < 48) {
            EXPECT_EQ(parseInto(lut8, lut8Tag), 0) << length;
        }
        EXPECT_EQ(parseInto(lut16, lut16Tag), 0) << length;
    }
    // No channels at all: the fixed part alone is a tag of the right size.
    Bytes empty8{'m', 'f', 't', '1'};
    // Zero output channels make the CLUT count 0, even if zero grid points to the power of zero
    // inputs counts as 1.
    empty8.resize(48, 0);
    Lut8Type lut8;
    EXPECT_EQ(parseInto(lut8, empty8), 1);
    EXPECT_TRUE(lut8.clut.empty());
}
