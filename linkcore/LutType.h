// In-memory model of the lut8 ('mft1') and lut16 ('mft2') tag types.
//
// Every table value is held as a double on one 16-bit scale, 0 to 65535:
// lut8 bytes are multiplied by 257, lut16 words are kept as stored. Later
// stages can therefore treat both kinds alike.
#pragma once

#include <cstdint>
#include <vector>

#include "ProfileTagEntry.h"

namespace linkcore {

// Abstract base of an interpreted ICC tag.
class TagInterpretationType {
public:
    virtual ~TagInterpretationType() = default;
    // Fills the object from one tag; 1 on success, 0 when the tag is rejected.
    virtual int parse(ProfileTagEntry entry) = 0;

protected:
    TagInterpretationType() = default;
    TagInterpretationType(const TagInterpretationType&) = default;
    TagInterpretationType& operator=(const TagInterpretationType&) = default;
};

class LutType : public TagInterpretationType {
public:
    // CLUT values in tag order: the first input channel varies slowest, each
    // grid point holds its outputChannels values one after another.
    std::vector<double> clut;
    // Curves channel after channel: inputEntries values of channel 0, then 1...
    std::vector<double> inputTables;
    std::vector<double> outputTables;
    std::uint8_t inputChannels = 0;
    std::uint8_t outputChannels = 0;
    std::uint8_t gridPoints = 0;
    // Raw big-endian words of e00..e22, unscaled (1.0 is held as 65536). Kept
    // for completeness; the conversion does not apply the matrix.
    double matrix[9] = {};
    std::uint16_t inputEntries = 0;
    std::uint16_t outputEntries = 0;
    std::uint32_t tagSignature = 0;

    ~LutType() override = default;

    int parse(ProfileTagEntry entry) override = 0;
    // Width in bytes of one table value in the tag.
    virtual std::uint8_t bytesPerEntry() const = 0;

    // gridPoints^inputChannels * outputChannels, computed exactly in integers.
    // Saturates at kClutCountLimit + 1 for tables too large to be represented,
    // so callers can reject them without overflow.
    std::uint64_t clutCount() const;
    // Byte length of a tag holding these counts (without the 0 to 3 trailing
    // bytes a tag may carry), saturating like clutCount().
    std::uint64_t expectedTagSize() const;

    // Largest CLUT a tag may declare: the count is a signed 32-bit number
    // wherever it is used.
    static constexpr std::uint64_t kClutCountLimit = 0x7FFFFFFF;
    // Extra bytes a tag may carry after its tables.
    static constexpr std::uint64_t kMaxTrailingBytes = 3;

protected:
    LutType() = default;
    // Shared parse: typeSignature is the kind's own type, fixedSize the length of
    // the layout up to the first table (48 or 52).
    int parseTag(const ProfileTagEntry& entry, std::uint32_t ownType, std::size_t fixedSize);
};

class Lut8Type : public LutType {
public:
    Lut8Type();
    int parse(ProfileTagEntry entry) override;
    std::uint8_t bytesPerEntry() const override { return 1; }
};

class Lut16Type : public LutType {
public:
    Lut16Type() = default;
    int parse(ProfileTagEntry entry) override;
    std::uint8_t bytesPerEntry() const override { return 2; }
};

}  // namespace linkcore
