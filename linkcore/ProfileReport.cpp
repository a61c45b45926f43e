// Human-readable report of a profile's header and tag table, as text for a
// sink. It only reads what the reader already holds and cannot fail.
#include "ByteOrder.h"
#include "IccSignatures.h"
#include "ProfileReader.h"

namespace linkcore {

namespace {

// A row of the lookup tables below, searched by nameOf. The name points to a string literal, so a
// row owns nothing and the text outlives every report.
struct NamedWord {
    std::uint32_t word;
    const char* name;
};

// Searches from the front, so the first of two rows with the same word would win. N is deduced
// from the array, so a table can gain rows without a count to update. The result goes straight to
// "%s", so the fallback must not be null.
template <std::size_t N>
const char* nameOf(const NamedWord (&table)[N], std::uint32_t word, const char* fallback) {
    for (const NamedWord& entry : table) {
        if (entry.word == word) {
            return entry.name;
        }
    }
    return fallback;
}

// Profile classes print as their own signature.
const NamedWord kClassNames[] = {
    {kClassAbstract, "abst"}, {kClassDeviceLink, "link"}, {kClassDisplay, "mntr"}, {kClassNamedColour, "nmcl"},
    {kClassOutput, "prtr"},   {kClassInput, "scnr"},      {kClassColourSpace, "spac"},
};

// Serves both the data space and the PCS field. The names for counted colours give the count as
// one hex digit: 10 colours is "ACLR", 15 is "FCLR".
const NamedWord kColourSpaceNames[] = {
    {kSpaceXyz, "XYZ"},  {kSpaceLab, "Lab"},   {kSpaceLuv, "Luv"},   {kSpaceYCbCr, "YCbr"},
    {kSpaceRgb, "RGB"},  {kSpaceGray, "GRAY"}, {kSpaceHsv, "HSV"},   {kSpaceHls, "HLS"},
    {kSpaceCmyk, "CMYK"}, {kSpaceCmy, "CMY"},
    {colourCountSpace(2), "2CLR"},  {colourCountSpace(3), "3CLR"},  {colourCountSpace(4), "4CLR"},
    {colourCountSpace(5), "5CLR"},  {colourCountSpace(6), "6CLR"},  {colourCountSpace(7), "7CLR"},
    {colourCountSpace(8), "8CLR"},  {colourCountSpace(9), "9CLR"},  {colourCountSpace(10), "ACLR"},
    {colourCountSpace(11), "BCLR"}, {colourCountSpace(12), "CCLR"}, {colourCountSpace(13), "DCLR"},
    {colourCountSpace(14), "ECLR"}, {colourCountSpace(15), "FCLR"},
};

const NamedWord kPlatformNames[] = {
    {kPlatformApple, "APPL"},
    {kPlatformMicrosoft, "MSFT"},
    {kPlatformSiliconGraphics, "SGI"},
    {kPlatformSun, "SUNW"},
};

// Two of the names carry their own line break, so an empty line follows them.
const NamedWord kIntentNames[] = {
    {0, "Perceptual"},
    {1, "Relative\n"},
    {2, "Satulation\n"},
    {3, "Absolute"},
};

// "%X" takes an unsigned int, and the cast makes the argument exactly that whatever type uint32_t
// stands for.
unsigned hex(std::uint32_t word) { return static_cast<unsigned>(word); }

// With low(), splits a word that packs two 16-bit numbers: 0x07E80003 gives 2024 and 3.
int high(std::uint32_t word) { return static_cast<int>(word >> 16); }

int low(std::uint32_t word) { return static_cast<int>(word & 0xFFFFu); }

// Byte `index` of a signature, 0 being the most significant, for "%c".
int character(std::uint32_t word, int index) { return static_cast<int>((word >> (24 - 8 * index)) & 0xFFu); }

// Counts from the least significant bit, the opposite direction to character(), which counts bytes
// from the most significant. The index must stay within 0 to 31.
int bit(std::uint32_t word, int index) { return static_cast<int>((word >> index) & 1u); }

// The low 16 bits are the fraction: 0x0000F6D6 is 63190, and 63190 / 65536 prints as 0.9642.
double fixed16(std::uint32_t word) { return static_cast<double>(word) * (1.0 / 65536.0); }

}  // namespace

std::uint32_t ProfileHeader::wordAt(std::size_t offset) const {
    // The last offset that fits is 124, reading bytes 124 to 127; 125 gives 0. Comparing with
    // kSize - 4 rather than adding 4 to the offset keeps a huge offset from wrapping round and
    // passing.
    if (offset > kSize - 4) {
        return 0;
    }
    return readBigEndian32(bytes_.data() + offset);
}

void ProfileHeader::report() const { report(standardStreams()); }

// Takes each field through wordAt, so a header that was never read reports its initial zeros.
void ProfileHeader::report(MessageSink& sink) const {
    TextBuffer text(sink);
    const std::uint32_t size = wordAt(0);
    const std::uint32_t cmm = wordAt(4);
    const std::uint32_t profileClass = wordAt(12);
    const std::uint32_t dataSpace = wordAt(16);
    const std::uint32_t pcs = wordAt(20);
    const std::uint32_t platform = wordAt(40);
    const std::uint32_t flags = wordAt(44);
    const std::uint32_t creator = wordAt(80);

    // The size is the one stored in the header; it is not compared with the number of bytes in
    // memory.
    text.add(formatted("Size              :   %8X, %d\n", hex(size), static_cast<int>(size)));
    // The four characters are the word's bytes from the top: 0x61637370 would show as "acsp".
    text.add(formatted("Preferred CMM type:   %8X, %1c%1c%1c%1c\n", hex(cmm), character(cmm, 0), character(cmm, 1),
                       character(cmm, 2), character(cmm, 3)));
    // The version stays undecoded, and "%8X" pads with spaces, not zeros: 0x04200000 prints as "
    // 4200000".
    text.add(formatted("Profile Version   :   %8X\n", hex(wordAt(8))));
    text.add(formatted("Profile Class     :   %8X, %s\n", hex(profileClass),
                       nameOf(kClassNames, profileClass, "unknown device")));
    text.add(formatted("Data Color Space  :   %8X, %s\n", hex(dataSpace),
                       nameOf(kColourSpaceNames, dataSpace, "unknown colour")));
    // A device link's PCS field holds the colour space of its destination, which can be a device
    // space such as CMYK, so the full table is searched here too.
    text.add(formatted("PCS Color Space   :   %8X, %s\n", hex(pcs), nameOf(kColourSpaceNames, pcs, "unknown colour")));
    // Three words hold six 16-bit numbers, in the order year, month, day, hour, minute, second.
    text.add(formatted("Creation Date     :   %2d/%2d/%2d %2d:%2d:%2d\n", high(wordAt(24)), low(wordAt(24)),
                       high(wordAt(28)), low(wordAt(28)), high(wordAt(32)), low(wordAt(32))));
    text.add(formatted("ProfileFileSignatr:   %8X(should be 61637379h)\n", hex(wordAt(36))));
    text.add(formatted("Primary Platform  :   %8X, %s\n", hex(platform),
                       nameOf(kPlatformNames, platform, "unknown platform")));
    text.add(formatted("Profile Flags     :   %8X, isEmbed = %1d, isNotIndependent = %1d\n", hex(flags), bit(flags, 16),
                       bit(flags, 17)));
    text.add(formatted("DeviceManufacturer:   %8X(shall be set zero, if not used)\n", hex(wordAt(48))));
    text.add(formatted("DeviceModel       :   %8X(shall be set zero, if not used)\n", hex(wordAt(52))));
    // The device attributes are not decoded; their four indicators show 0.
    text.add(formatted("isTransparency    :   %8X\n", 0u));
    text.add(formatted("isMatte           :   %8X\n", 0u));
    text.add(formatted("isNegative        :   %8X\n", 0u));
    text.add(formatted("isMonochrome      :   %8X\n", 0u));
    // The whole word is compared, so a value with anything in its upper half, such as 0x00010000,
    // prints "Illegal".
    text.add(formatted("Rendering Intent  :   %s\n", nameOf(kIntentNames, wordAt(64), "Illegal")));
    text.add(formatted("XYZ value         :   %.4lf, %.4lf, %.4lf\n", fixed16(wordAt(68)), fixed16(wordAt(72)),
                       fixed16(wordAt(76))));
    text.add(formatted("Profile Creator   :   %8X, %1c%1c%1c%1c\n", hex(creator), character(creator, 0),
                       character(creator, 1), character(creator, 2), character(creator, 3)));
    // The 16 ID bytes print as four words. Leading zeros become spaces, so the lines joined
    // together need not equal the digits hexOf gives.
    text.add(formatted("ProfileID0        :   %8X\n", hex(wordAt(84))));
    text.add(formatted("ProfileID1        :   %8X\n", hex(wordAt(88))));
    text.add(formatted("ProfileID2        :   %8X\n", hex(wordAt(92))));
    text.add(formatted("ProfileID3        :   %8X\n", hex(wordAt(96))));
    text.add("\n");
}

void ProfileTagTable::reportCount() const { reportCount(standardStreams()); }

// Prints the count as stored, which can be larger than the number of lines report() prints.
void ProfileTagTable::reportCount(MessageSink& sink) const {
    TextBuffer text(sink);
    text.add(formatted("Profile Tag Count :   %8d\n", static_cast<int>(tagCount_)));
    text.add("\n");
}

void ProfileTagTable::report() const { report(standardStreams()); }

void ProfileTagTable::report(MessageSink& sink) const {
    TextBuffer text(sink);
    // A table whose read failed holds fewer records than its count.
    const std::size_t count = tagCount_ < records_.size() ? tagCount_ : records_.size();
    // Operator[] checks no bounds, so the smaller of the two numbers has to be the limit: a stored
    // count of 5 with 3 records prints 3 lines.
    for (std::size_t i = 0; i < count; ++i) {
        const Record& record = records_[i];
        // Offset and size are printed as stored, with no check that they lie inside the profile.
        // The signature is in lower-case hex, unlike the header's words: 'desc' shows as
        // 0x64657363.
        text.add(formatted("Sign,Offset,Size  :   0x%8x, %8d, %8d\n", hex(record.signature),
                           static_cast<int>(record.offset), static_cast<int>(record.size)));
    }
    text.add("\n");
}

}  // namespace linkcore
