// Reading device-link profiles from real files: the failure messages, the
// choice of the A2B0 tag and the LUT object handed out.
#include <gtest/gtest.h>

#include <functional>

#include "ByteOrder.h"
#include "MessageSink.h"
#include "ProfileBuilder.h"
#include "RecordingSink.h"
#include "ProfileBytes.h"
#include "ProfileReader.h"

using linkcore::LutSlot;
using linktest::Bytes;
using linktest::LutFields;
using linktest::TagRecord;

namespace {

const std::uint32_t kA2B0 = linktest::signatureOf("A2B0");

// The override flags keep their default values here, so a case that wants a false size or offset
// sets the flags and the numbers on the returned record before building the profile.
TagRecord tag(std::uint32_t signature, Bytes data) {
    TagRecord record;
    record.signature = signature;
    record.data = std::move(data);
    return record;
}

// With 3 inputs and 3 grid points the colour table has 3 * 3 * 3 = 27 nodes of 4 values each. The
// 16 table entries count for lut16 only; a lut8 is read back with 256.
LutFields smallLut(bool lut16) {
    LutFields fields;
    fields.lut16 = lut16;
    fields.inputChannels = 3;
    fields.outputChannels = 4;
    fields.gridPoints = 3;
    fields.inputEntries = 16;
    fields.outputEntries = 16;
    return fields;
}

// These are 17 bytes, more than the minimum tag length, so this entry passes the check made on
// every tag and does not cause a refusal itself.
Bytes descTag() { return Bytes{'d', 'e', 's', 'c', 0, 0, 0, 0, 0, 0, 0, 5, 'l', 'i', 'n', 'k', 0}; }

using linktest::RecordingSink;

// The messages of reading the profile's LUT from `profile`.
RecordingSink messagesOf(const linkcore::ProfileBytes& profile) {
    RecordingSink sink;
    LutSlot slot;
    EXPECT_EQ(slot.readDeviceLinkLut(profile, 0, sink), slot.get());
    return sink;
}

struct ReadResult {
    bool found;
    std::string output;
};

// The capture ends before the expectation runs, so a failure message goes to the test log and not
// into the captured text. The pointer is kept as a plain bool because the slot ends with this
// function.
ReadResult readProfile(const std::string& path, int reportFlag = 0) {
    LutSlot slot;
    testing::internal::CaptureStdout();
    linkcore::LutType* lut = slot.readDeviceLinkLut(path, reportFlag);
    ReadResult result{lut != nullptr, testing::internal::GetCapturedStdout()};
    EXPECT_EQ(lut, slot.get());
    return result;
}

}  // namespace

TEST(ProfileReader, BrokenProfilesPrintTheirMessage) {
    struct Case {
        const char* name;
        std::function<Bytes()> build;
        const char* message;
    };
    const Bytes good = linktest::buildDeviceLink(smallLut(false));
    // The bytes come in by value, so `good` stays intact for the cases after this one. The value
    // is stored with its high byte first: 0x00000102 becomes 0, 0, 1, 2.
    auto withWord = [](Bytes bytes, std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
        }
        return bytes;
    };
    // The layout is a 128-byte header, a 4-byte count, then 12 bytes for each record; 131 bytes
    // thus stop one short of the count. `good` has 2092 bytes, with room for (2092 - 132) / 12 =
    // 163 records, so a count of 164 is the first one refused. For a count of 2^32-1, a table end
    // worked out in 32 bits would wrap to 120 and seem to fit.
    const Case cases[] = {
        {"empty file", [] { return Bytes{}; }, "ERR_MAIN_READ_PROFILEHEADER\n"},
        {"127 bytes", [] { return Bytes(127, 0); }, "ERR_MAIN_READ_PROFILEHEADER\n"},
        {"128 bytes", [] { return Bytes(128, 0); }, "ERR_MAIN_READ_PROFILETAGTABLE\n"},
        {"131 bytes", [] { return Bytes(131, 0); }, "ERR_MAIN_READ_PROFILETAGTABLE\n"},
        {"count beyond records",
         [&] { return withWord(good, 128, static_cast<std::uint32_t>((good.size() - 132) / 12 + 1)); }, "ERR_MAIN_READ_PROFILETAGTABLE\n"},
        {"count of 2^32-1", [&] { return withWord(good, 128, 0xFFFFFFFF); }, "ERR_MAIN_READ_PROFILETAGTABLE\n"},
        {"no tags", [] { return linktest::buildProfile({}); }, "ERR_MAIN_NOTEXIST_DEVICELINKDATA\n"},
        {"no A2B0 tag",
         [] { return linktest::buildProfile({tag(linktest::signatureOf("desc"), descTag())}); },
         "ERR_MAIN_NOTEXIST_DEVICELINKDATA\n"},
        {"unused tag of 4 bytes",
         [] {
             // The A2B0 tag here is sound and the short one is never used, yet the read must fail:
             // the length check covers the whole table, not just the chosen entry.
             return linktest::buildProfile(
                 {tag(linktest::signatureOf("desc"), Bytes{'d', 'e', 's', 'c'}),
                  tag(kA2B0, linktest::buildLutTag(smallLut(false)))});
         },
         "ERR_MAIN_READ_TAG\n"},
        {"tag past the end",
         [] {
             TagRecord record = tag(kA2B0, linktest::buildLutTag(smallLut(true)));
             record.overrideSize = true;
             // The only tag's data ends where the file ends, so one byte more in the declared size
             // is enough to reach outside.
             record.size = static_cast<std::uint32_t>(record.data.size() + 1);
             return linktest::buildProfile({record});
         },
         "ERR_MAIN_READ_TAG\n"},
        {"declared size of 4 GB",
         [] {
             TagRecord record = tag(kA2B0, linktest::buildLutTag(smallLut(true)));
             record.overrideSize = true;
             // A lone tag starts at 144. In 32 bits, 144 + 0xFFFFFFF0 wraps to 128, which looks
             // like an end inside the file.
             record.size = 0xFFFFFFF0;
             return linktest::buildProfile({record});
         },
         "ERR_MAIN_READ_TAG\n"},
        {"offset + size wraps",
         [] {
             TagRecord record = tag(kA2B0, linktest::buildLutTag(smallLut(false)));
             record.overrideOffset = true;
             // 0xFFFFFF00 + 0x200 is 2^32 + 0x100, so a 32-bit sum would give 256 and pass for a
             // place inside the file.
             record.offset = 0xFFFFFF00;
             record.overrideSize = true;
             record.size = 0x200;
             return linktest::buildProfile({record});
         },
         "ERR_MAIN_READ_TAG\n"},
        {"A2B0 of another type",
         [] {
             Bytes mab{'m', 'A', 'B', ' ', 0, 0, 0, 0, 3, 4, 0, 0};
             // At 64 bytes the tag passes the table's length check, so the refusal comes from its
             // type and the message is the one for LUT data.
             mab.resize(64, 0);
             return linktest::buildProfile({tag(kA2B0, mab)});
         },
         "ERR_MAIN_NOTREAD_DEVICELINKDATA\n"},
        {"lut8 one byte short",
         [] { return linktest::buildProfile({tag(kA2B0, linktest::buildLutTag(smallLut(false), -1))}); },
         "ERR_MAIN_NOTREAD_DEVICELINKDATA\n"},
        {"lut16 four bytes long",
         [] { return linktest::buildProfile({tag(kA2B0, linktest::buildLutTag(smallLut(true), 4))}); },
         "ERR_MAIN_NOTREAD_DEVICELINKDATA\n"},
        {"lut8 shorter than its fixed part",
         [] { return linktest::buildProfile({tag(kA2B0, Bytes{'m', 'f', 't', '1', 0, 0, 0, 0, 3, 3})}); },
         "ERR_MAIN_NOTREAD_DEVICELINKDATA\n"},
        {"clut count overflows",
         [] {
             // The fields say 8 inputs, 3 outputs and 255 grid points. 255^8 is about 1.79e19 and
             // just fits in 64 bits, but times 3 it does not, so a wrapped product must not be
             // taken for the table's size.
             Bytes lut{'m', 'f', 't', '1', 0, 0, 0, 0, 8, 3, 255, 0};
             lut.resize(1024, 0);
             return linktest::buildProfile({tag(kA2B0, lut)});
         },
         "ERR_MAIN_NOTREAD_DEVICELINKDATA\n"},
    };
    linktest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("profile.icc");
        const Bytes bytes = c.build();
        linktest::writeFile(path, bytes);
        const ReadResult result = readProfile(path);
        EXPECT_FALSE(result.found);
        EXPECT_EQ(result.output, c.message);
        EXPECT_EQ(linktest::readFile(path), bytes) << "the profile must not change";
        // The same bytes from memory meet the same refusal, for the same reason.
        const RecordingSink fromFile = messagesOf(linkcore::ProfileBytes::readFile(path));
        // The path is passed along because the reason texts carry it; under another name the two
        // texts could not be equal. For the empty file the size is zero and data() may be null.
        const RecordingSink fromMemory =
            messagesOf(linkcore::ProfileBytes::fromMemory(bytes.data(), bytes.size(), path));
        EXPECT_EQ(fromMemory.text(), c.message);
        // Without this check, two empty reasons would satisfy the comparison that follows.
        EXPECT_NE(fromMemory.reasons(), "");
        EXPECT_EQ(fromMemory.reasons(), fromFile.reasons());
    }
    // A file that cannot be opened, and a directory, which opens on some
    // systems but holds no header.
    for (const std::string& path : {dir.file("does-not-exist.icc"), dir.path()}) {
        SCOPED_TRACE(path);
        const ReadResult result = readProfile(path);
        EXPECT_FALSE(result.found);
        EXPECT_EQ(result.output, "ERR_MAIN_READ_PROFILEHEADER\n");
    }
    // Standard output has the same message for a missing file as for a short header; only the
    // reason given to the sink tells them apart.
    EXPECT_EQ(messagesOf(linkcore::ProfileBytes::readFile(dir.file("does-not-exist.icc"))).reasons(),
              dir.file("does-not-exist.icc") + ": the profile cannot be opened\n");
}

TEST(ProfileReader, ReadsLut8AndLut16) {
    linktest::TempDir dir;
    for (bool lut16 : {false, true}) {
        const std::string path = dir.file("link.icc");
        linktest::writeFile(path, linktest::buildDeviceLink(smallLut(lut16)));
        LutSlot slot;
        testing::internal::CaptureStdout();
        linkcore::LutType* lut = slot.readDeviceLinkLut(path, 2);  // only a flag of 1 reports
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        // This must stop the test on null, since the lines after it dereference the pointer.
        ASSERT_NE(lut, nullptr);
        EXPECT_EQ(lut->bytesPerEntry(), lut16 ? 2 : 1);
        EXPECT_EQ(lut->tagSignature, kA2B0);
        EXPECT_EQ(lut->inputEntries, lut16 ? 16 : 256);
        EXPECT_EQ(lut->outputEntries, lut16 ? 16 : 256);
        // The size counts values, not bytes, so 27 * 4 = 108 holds for both types although a lut16
        // value takes two bytes.
        EXPECT_EQ(lut->clut.size(), 27u * 4);
    }
}

// Every tag is checked, the last A2B0 entry is the one used, and other tags,
// other classes and a wrong file signature do not matter.
TEST(ProfileReader, LaterA2B0EntryWins) {
    LutFields first = smallLut(false);
    LutFields second = smallLut(true);
    second.gridPoints = 2;
    // The two A2B0 tags differ in both type and grid, so the final checks show which one was used:
    // the first would give 1 byte per entry and 3 grid points, the second gives 2 and 2.
    Bytes profile = linktest::buildProfile({tag(kA2B0, linktest::buildLutTag(first)),
                                            tag(linktest::signatureOf("desc"), descTag()),
                                            tag(kA2B0, linktest::buildLutTag(second))});
    profile[12] = 'p';  // class 'pnk ' and no 'acsp': neither is examined
    profile[36] = 0;
    linktest::TempDir dir;
    linktest::writeFile(dir.file("link.icc"), profile);
    LutSlot slot;
    testing::internal::CaptureStdout();
    linkcore::LutType* lut = slot.readDeviceLinkLut(dir.file("link.icc"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(lut->bytesPerEntry(), 2);
    EXPECT_EQ(lut->gridPoints, 2);
}

// Thousands of records pointing at one large region are checked without
// holding their bytes; a tag of 5 bytes is long enough.
TEST(ProfileReader, ManyTagsOverOneRegion) {
    std::vector<TagRecord> tags;
    tags.push_back(tag(kA2B0, linktest::buildLutTag(smallLut(true))));
    TagRecord big = tag(linktest::signatureOf("big "), Bytes(1 << 20, 0x42));
    tags.push_back(big);
    tags.push_back(tag(linktest::signatureOf("tiny"), Bytes{'t', 'i', 'n', 'y', 0}));
    Bytes profile = linktest::buildProfile(tags);
    // Append 5000 more records that all name the large region: rebuild the
    // table in place by growing the count and moving the data behind it.
    const std::size_t extra = 5000;
    // Record 1 is the large region, and its offset field lies 4 bytes into the record, at 132 + 12
    // + 4 = 148.
    const std::uint32_t bigOffset = linkcore::readBigEndian32(&profile[132 + 12 + 4]);
    Bytes grown(profile.begin(), profile.begin() + 132 + 3 * 12);
    for (std::size_t i = 0; i < extra; ++i) {
        linktest::appendBigEndian32(grown, linktest::signatureOf("dup "));
        // The offset is a placeholder; the loop after the data has been moved fills it in.
        linktest::appendBigEndian32(grown, 0);
        linktest::appendBigEndian32(grown, 1 << 20);
    }
    // The 5000 new records take 60000 bytes between the old table and the data, so each stored
    // offset must grow by that much.
    const std::uint32_t shift = static_cast<std::uint32_t>(extra * 12);
    grown.insert(grown.end(), profile.begin() + 132 + 3 * 12, profile.end());
    for (std::size_t r = 0; r < 3 + extra; ++r) {
        const std::size_t at = 132 + 12 * r + 4;
        // The first three records keep their own targets, moved by the shift, while the added ones
        // share the large region. Read separately, their contents would come to about 5000 MiB.
        const std::uint32_t offset = r < 3 ? linkcore::readBigEndian32(&grown[at]) + shift : bigOffset + shift;
        for (int i = 0; i < 4; ++i) {
            grown[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(offset >> (24 - 8 * i));
        }
    }
    grown[128] = 0;
    grown[129] = 0;
    // The count is 5003, or 0x138B, which gives the bytes 0x13 and 0x8B. It must match the grown
    // table, or the added records would not be checked.
    grown[130] = static_cast<std::uint8_t>((3 + extra) >> 8);
    grown[131] = static_cast<std::uint8_t>((3 + extra) & 0xFF);
    linktest::TempDir dir;
    linktest::writeFile(dir.file("link.icc"), grown);
    const ReadResult result = readProfile(dir.file("link.icc"));
    EXPECT_TRUE(result.found);
    EXPECT_EQ(result.output, "");
}
