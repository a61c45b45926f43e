// Human-readable report of a profile's header and tag table on standard
// output. It only reads what the reader already holds and cannot fail.
#include <cstdio>

#include "ByteOrder.h"
#include "ProfileReader.h"

namespace linkcore {

namespace {

struct NamedWord {
    std::uint32_t word;
    const char* name;
};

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
    {makeSignature("abst"), "abst"}, {makeSignature("link"), "link"}, {makeSignature("mntr"), "mntr"},
    {makeSignature("nmcl"), "nmcl"}, {makeSignature("prtr"), "prtr"}, {makeSignature("scnr"), "scnr"},
    {makeSignature("spac"), "spac"},
};

const NamedWord kColourSpaceNames[] = {
    {makeSignature("XYZ "), "XYZ"},   {makeSignature("Lab "), "Lab"},   {makeSignature("Luv "), "Luv"},
    {makeSignature("YCbr"), "YCbr"},  {makeSignature("RGB "), "RGB"},   {makeSignature("GRAY"), "GRAY"},
    {makeSignature("HSV "), "HSV"},   {makeSignature("HLS "), "HLS"},   {makeSignature("CMYK"), "CMYK"},
    {makeSignature("CMY "), "CMY"},   {makeSignature("2CLR"), "2CLR"},  {makeSignature("3CLR"), "3CLR"},
    {makeSignature("4CLR"), "4CLR"},  {makeSignature("5CLR"), "5CLR"},  {makeSignature("6CLR"), "6CLR"},
    {makeSignature("7CLR"), "7CLR"},  {makeSignature("8CLR"), "8CLR"},  {makeSignature("9CLR"), "9CLR"},
    {makeSignature("ACLR"), "ACLR"},  {makeSignature("BCLR"), "BCLR"},  {makeSignature("CCLR"), "CCLR"},
    {makeSignature("DCLR"), "DCLR"},  {makeSignature("ECLR"), "ECLR"},  {makeSignature("FCLR"), "FCLR"},
};

const NamedWord kPlatformNames[] = {
    {makeSignature("APPL"), "APPL"},
    {makeSignature("MSFT"), "MSFT"},
    {makeSignature("SGI "), "SGI"},
    {makeSignature("SUNW"), "SUNW"},
};

// Two of the names carry their own line break, so an empty line follows them.
const NamedWord kIntentNames[] = {
    {0, "Perceptual"},
    {1, "Relative\n"},
    {2, "Satulation\n"},
    {3, "Absolute"},
};

unsigned hex(std::uint32_t word) { return static_cast<unsigned>(word); }

int high(std::uint32_t word) { return static_cast<int>(word >> 16); }

int low(std::uint32_t word) { return static_cast<int>(word & 0xFFFFu); }

// Byte `index` of a signature, 0 being the most significant, for "%c".
int character(std::uint32_t word, int index) { return static_cast<int>((word >> (24 - 8 * index)) & 0xFFu); }

int bit(std::uint32_t word, int index) { return static_cast<int>((word >> index) & 1u); }

double fixed16(std::uint32_t word) { return static_cast<double>(word) * (1.0 / 65536.0); }

}  // namespace

std::uint32_t ProfileHeader::wordAt(std::size_t offset) const {
    if (offset > kSize - 4) {
        return 0;
    }
    return readBigEndian32(bytes_.data() + offset);
}

void ProfileHeader::report() const {
    const std::uint32_t size = wordAt(0);
    const std::uint32_t cmm = wordAt(4);
    const std::uint32_t profileClass = wordAt(12);
    const std::uint32_t dataSpace = wordAt(16);
    const std::uint32_t pcs = wordAt(20);
    const std::uint32_t platform = wordAt(40);
    const std::uint32_t flags = wordAt(44);
    const std::uint32_t creator = wordAt(80);

    std::printf("Size              :   %8X, %d\n", hex(size), static_cast<int>(size));
    std::printf("Preferred CMM type:   %8X, %1c%1c%1c%1c\n", hex(cmm), character(cmm, 0), character(cmm, 1),
                character(cmm, 2), character(cmm, 3));
    std::printf("Profile Version   :   %8X\n", hex(wordAt(8)));
    std::printf("Profile Class     :   %8X, %s\n", hex(profileClass),
                nameOf(kClassNames, profileClass, "unknown device"));
    std::printf("Data Color Space  :   %8X, %s\n", hex(dataSpace),
                nameOf(kColourSpaceNames, dataSpace, "unknown colour"));
    std::printf("PCS Color Space   :   %8X, %s\n", hex(pcs), nameOf(kColourSpaceNames, pcs, "unknown colour"));
    std::printf("Creation Date     :   %2d/%2d/%2d %2d:%2d:%2d\n", high(wordAt(24)), low(wordAt(24)),
                high(wordAt(28)), low(wordAt(28)), high(wordAt(32)), low(wordAt(32)));
    std::printf("ProfileFileSignatr:   %8X(should be 61637379h)\n", hex(wordAt(36)));
    std::printf("Primary Platform  :   %8X, %s\n", hex(platform),
                nameOf(kPlatformNames, platform, "unknown platform"));
    std::printf("Profile Flags     :   %8X, isEmbed = %1d, isNotIndependent = %1d\n", hex(flags), bit(flags, 16),
                bit(flags, 17));
    std::printf("DeviceManufacturer:   %8X(shall be set zero, if not used)\n", hex(wordAt(48)));
    std::printf("DeviceModel       :   %8X(shall be set zero, if not used)\n", hex(wordAt(52)));
    // The device attributes are not decoded; their four indicators show 0.
    std::printf("isTransparency    :   %8X\n", 0u);
    std::printf("isMatte           :   %8X\n", 0u);
    std::printf("isNegative        :   %8X\n", 0u);
    std::printf("isMonochrome      :   %8X\n", 0u);
    std::printf("Rendering Intent  :   %s\n", nameOf(kIntentNames, wordAt(64), "Illegal"));
    std::printf("XYZ value         :   %.4lf, %.4lf, %.4lf\n", fixed16(wordAt(68)), fixed16(wordAt(72)),
                fixed16(wordAt(76)));
    std::printf("Profile Creator   :   %8X, %1c%1c%1c%1c\n", hex(creator), character(creator, 0),
                character(creator, 1), character(creator, 2), character(creator, 3));
    std::printf("ProfileID0        :   %8X\n", hex(wordAt(84)));
    std::printf("ProfileID1        :   %8X\n", hex(wordAt(88)));
    std::printf("ProfileID2        :   %8X\n", hex(wordAt(92)));
    std::printf("ProfileID3        :   %8X\n", hex(wordAt(96)));
    std::printf("\n");
}

void ProfileTagTable::reportCount() const {
    std::printf("Profile Tag Count :   %8d\n", static_cast<int>(tagCount_));
    std::printf("\n");
}

void ProfileTagTable::report() const {
    // A table whose read failed holds fewer records than its count.
    const std::size_t count = tagCount_ < records_.size() ? tagCount_ : records_.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Record& record = records_[i];
        std::printf("Sign,Offset,Size  :   0x%8x, %8d, %8d\n", hex(record.signature),
                    static_cast<int>(record.offset), static_cast<int>(record.size));
    }
    std::printf("\n");
}

}  // namespace linkcore
