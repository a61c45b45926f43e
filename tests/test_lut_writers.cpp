// Writing a LUT's tables back into lut8 and lut16 tag bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "LutType.h"
#include "ProfileBuilder.h"

using linkcore::Lut16Type;
using linkcore::Lut8Type;
using linkcore::LutType;
using linktest::Bytes;
using linktest::LutFields;

namespace {

int parseInto(LutType& lut, const Bytes& data) { return lut.parse(linktest::tagEntryOf(data)); }

int writeAll(const LutType& lut, Bytes& target) {
    return lut.writeInputTables(target) + lut.writeClut(target) + lut.writeOutputTables(target);
}

// End of each table region in the tag: input tables, CLUT, output tables.
struct RegionEnds {
    std::size_t input;
    std::size_t clut;
    std::size_t output;
};

RegionEnds regionEnds(const LutFields& fields) {
    const std::size_t width = fields.lut16 ? 2 : 1;
    const std::size_t input = (fields.lut16 ? 52 : 48) + width * fields.inputChannels * fields.inputEntryCount();
    const std::size_t clut = input + width * fields.clutCount();
    return {input, clut, clut + width * fields.outputChannels * fields.outputEntryCount()};
}

}  // namespace

// Parse, write the three tables into a copy whose table bytes were spoiled:
// the copy is the tag again. Written into a blank array, the bytes outside
// the table regions (header and trailing bytes) keep what the array held.
TEST(LutWriters, RoundTrip) {
    struct Case {
        const char* name;
        LutFields fields;
        int extraBytes;
    };
    const Case cases[] = {
        {"lut8 3 to 4, grid 3", linktest::makeLutFields(false, 3, 4, 3), 0},
        {"lut8 1 to 3, grid 0", linktest::makeLutFields(false, 1, 3, 0), 3},
        {"lut16 3 to 3, grid 5, 16 entries", linktest::makeLutFields(true, 3, 3, 5, 16, 16), 2},
        {"lut16 4 to 1, grid 3, 2 and 4096 entries", linktest::makeLutFields(true, 4, 1, 3, 2, 4096), 0},
        {"lut16 2 to 2, grid 0", linktest::makeLutFields(true, 2, 2, 0, 7, 3), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes tag = linktest::buildLutTag(c.fields, c.extraBytes);
        std::unique_ptr<LutType> lut;
        if (c.fields.lut16) {
            lut = std::make_unique<Lut16Type>();
        } else {
            lut = std::make_unique<Lut8Type>();
        }
        ASSERT_EQ(parseInto(*lut, tag), 1);
        const RegionEnds ends = regionEnds(c.fields);
        const std::size_t tablesStart = c.fields.lut16 ? 52 : 48;

        Bytes copy = tag;
        std::fill(copy.begin() + static_cast<std::ptrdiff_t>(tablesStart),
                  copy.begin() + static_cast<std::ptrdiff_t>(ends.output), std::uint8_t{0xA5});
        EXPECT_EQ(writeAll(*lut, copy), 3);
        EXPECT_TRUE(copy == tag);

        Bytes blank(tag.size(), 0x5A);
        EXPECT_EQ(writeAll(*lut, blank), 3);
        EXPECT_TRUE(std::all_of(blank.begin(), blank.begin() + static_cast<std::ptrdiff_t>(tablesStart),
                                [](std::uint8_t b) { return b == 0x5A; }))
            << "header bytes changed";
        EXPECT_TRUE(std::all_of(blank.begin() + static_cast<std::ptrdiff_t>(ends.output), blank.end(),
                                [](std::uint8_t b) { return b == 0x5A; }))
            << "trailing bytes changed";
        EXPECT_TRUE(std::equal(blank.begin() + static_cast<std::ptrdiff_t>(tablesStart),
                               blank.begin() + static_cast<std::ptrdiff_t>(ends.output),
                               tag.begin() + static_cast<std::ptrdiff_t>(tablesStart)));
        EXPECT_EQ(blank.size(), tag.size());
    }
}

// Values are rounded half up to a 16-bit word, of which lut8 keeps the word
// divided by 257, rounded down, and lut16 both bytes, high byte first.
TEST(LutWriters, ValueConversion) {
    struct Case {
        double value;
        std::uint8_t lut8Byte;
        std::uint8_t lut16High;
        std::uint8_t lut16Low;
    };
    const Case cases[] = {
        {770.0, 2, 0x03, 0x02},   {770.6, 3, 0x03, 0x03},     {4660.0, 18, 0x12, 0x34},
        {4659.5, 18, 0x12, 0x34}, {4659.49, 18, 0x12, 0x33},  {65535.0, 255, 0xFF, 0xFF},
        {32896.0, 128, 0x80, 0x80}, {32895.0, 127, 0x80, 0x7F}, {0.0, 0, 0x00, 0x00},
        {65536.0, 0, 0x00, 0x00}, {-0.4, 0, 0x00, 0x00},      {-2.0, 255, 0xFF, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Lut8Type lut8;
        lut8.inputChannels = 1;
        lut8.inputTables.assign(256, 0.0);
        lut8.inputTables[0] = c.value;
        Bytes bytes8(48 + 256, 0xEE);
        ASSERT_EQ(lut8.writeInputTables(bytes8), 1);
        EXPECT_EQ(bytes8[48], c.lut8Byte);

        Lut16Type lut16;
        lut16.inputChannels = 1;
        lut16.inputEntries = 1;
        lut16.inputTables = {c.value};
        Bytes bytes16(54, 0xEE);
        ASSERT_EQ(lut16.writeInputTables(bytes16), 1);
        EXPECT_EQ(bytes16[52], c.lut16High);
        EXPECT_EQ(bytes16[53], c.lut16Low);
    }
}

// A target one byte shorter than a region's end is left untouched and the
// operation returns 0; a target that just holds the region is written.
TEST(LutWriters, ShortTargetIsNotWritten) {
    for (bool lut16 : {false, true}) {
        SCOPED_TRACE(lut16 ? "lut16" : "lut8");
        const LutFields fields = linktest::makeLutFields(lut16, 3, 2, 3, 8, 4);
        std::unique_ptr<LutType> lut;
        if (lut16) {
            lut = std::make_unique<Lut16Type>();
        } else {
            lut = std::make_unique<Lut8Type>();
        }
        ASSERT_EQ(parseInto(*lut, linktest::buildLutTag(fields)), 1);
        const RegionEnds ends = regionEnds(fields);
        struct Writer {
            const char* name;
            int (LutType::*write)(Bytes&) const;
            std::size_t end;
        };
        const Writer writers[] = {{"input tables", &LutType::writeInputTables, ends.input},
                                  {"clut", &LutType::writeClut, ends.clut},
                                  {"output tables", &LutType::writeOutputTables, ends.output}};
        for (const Writer& w : writers) {
            SCOPED_TRACE(w.name);
            Bytes shortTarget(w.end - 1, 0x5A);
            EXPECT_EQ(((*lut).*w.write)(shortTarget), 0);
            EXPECT_EQ(shortTarget, Bytes(w.end - 1, 0x5A));
            Bytes exact(w.end, 0x5A);
            EXPECT_EQ(((*lut).*w.write)(exact), 1);
            EXPECT_NE(exact, Bytes(w.end, 0x5A));
        }
        Bytes empty;
        EXPECT_EQ(writeAll(*lut, empty), 0);
        EXPECT_TRUE(empty.empty());
    }
}

// Counts that promise more values than a table holds (fields set by hand, or
// an object after a rejected tag) write nothing rather than read past it.
TEST(LutWriters, TablesShorterThanTheirCountsAreNotWritten) {
    const LutFields fields = linktest::makeLutFields(false, 3, 3, 2);
    Bytes tag = linktest::buildLutTag(fields);
    Lut8Type rejected;
    tag.push_back(0);
    tag.push_back(0);
    tag.push_back(0);
    tag.push_back(0);  // four bytes too long: rejected with its counts set
    ASSERT_EQ(parseInto(rejected, tag), 0);
    Bytes target(tag.size(), 0x5A);
    EXPECT_EQ(rejected.writeInputTables(target), 0);
    EXPECT_EQ(rejected.writeClut(target), 0);
    EXPECT_EQ(rejected.writeOutputTables(target), 0);
    EXPECT_EQ(target, Bytes(tag.size(), 0x5A));
}
