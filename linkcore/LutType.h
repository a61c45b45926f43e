// In-memory model of the lut8 ('mft1') and lut16 ('mft2') tag types.
//
// Every table value is held as a double on one 16-bit scale, 0 to 65535:
// lut8 bytes are multiplied by 257, lut16 words are kept as stored. Later
// stages can therefore treat both kinds alike.
#pragma once

#include <cstdint>
#include <vector>

#include "EngineLimits.h"
#include "MessageSink.h"
#include "ProfileTagEntry.h"
#include "SampleFormat.h"

namespace linkcore {

// Abstract base of an interpreted ICC tag.
class TagInterpretationType {
public:
    virtual ~TagInterpretationType() = default;
    // Fills the object from one tag; 1 on success, 0 when the tag is rejected.
    virtual int parse(ProfileTagEntry entry) = 0;
    // The object as text, given to the sink; the form without one writes to
    // standardStreams().
    virtual void report(MessageSink& sink) const = 0;
    void report() const { report(standardStreams()); }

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
    // The curves and the CLUT as text, by the direction of the tag: A2B0..A2B2
    // with the output side as Lab, B2A0..B2A2 and gamt with the input side as
    // Lab. Any other tag gives no text.
    using TagInterpretationType::report;
    void report(MessageSink& sink) const override;

    // Store the tables back into the bytes of a tag of this kind, in the
    // regions parse reads them from; nothing outside the region is touched.
    // Each returns 1, or 0 without writing anything when the target is shorter
    // than the region's end or the table holds fewer values than the counts
    // describe. Values are rounded to the nearest 16-bit word (low 16 bits
    // kept); lut8 stores that word divided by 257, rounded down.
    virtual int writeClut(std::vector<std::uint8_t>& target) const = 0;
    virtual int writeInputTables(std::vector<std::uint8_t>& target) const = 0;
    virtual int writeOutputTables(std::vector<std::uint8_t>& target) const = 0;

    // Width in bytes of one table value in the tag.
    virtual std::uint8_t bytesPerEntry() const = 0;

    // How the tables take Lab values on their 0 to 65535 scale: lut16 tags
    // in the version 2 encoding, lut8 (x 257) and lutAtoB tags on the full
    // scale.
    virtual LabScale labScale() const { return LabScale::Full; }

    // The two layouts of report().
    void reportA2B(MessageSink& sink) const;
    void reportA2B() const;
    void reportB2A(MessageSink& sink) const;
    void reportB2A() const;

    // gridPoints^inputChannels * outputChannels, computed exactly in integers.
    // Saturates at kClutCountLimit + 1 for tables too large to be represented,
    // so callers can reject them without overflow.
    std::uint64_t clutCount() const;
    // Byte length of a tag holding these counts (without the 0 to 3 trailing
    // bytes a tag may carry), saturating like clutCount().
    std::uint64_t expectedTagSize() const;

    // Largest CLUT a tag may declare (see EngineLimits.h).
    static constexpr std::uint64_t kClutCountLimit = linkcore::kClutCountLimit;
    // Extra bytes a tag may carry after its tables.
    static constexpr std::uint64_t kMaxTrailingBytes = 3;

protected:
    LutType() = default;
    // Shared parse: typeSignature is the kind's own type, fixedSize the length of
    // the layout up to the first table (kLut8FixedSize or kLut16FixedSize).
    int parseTag(const ProfileTagEntry& entry, std::uint32_t ownType, std::size_t fixedSize);

    // Which table a writer stores; the regions follow each other in this order.
    enum class Region { InputTables, Clut, OutputTables };
    // Shared writer: fixedSize as for parseTag, the value width is bytesPerEntry().
    int writeRegion(std::vector<std::uint8_t>& target, Region region, std::size_t fixedSize) const;
};

class Lut8Type : public LutType {
public:
    Lut8Type();
    int parse(ProfileTagEntry entry) override;
    int writeClut(std::vector<std::uint8_t>& target) const override;
    int writeInputTables(std::vector<std::uint8_t>& target) const override;
    int writeOutputTables(std::vector<std::uint8_t>& target) const override;
    std::uint8_t bytesPerEntry() const override { return 1; }
};

class Lut16Type : public LutType {
public:
    Lut16Type() = default;
    int parse(ProfileTagEntry entry) override;
    int writeClut(std::vector<std::uint8_t>& target) const override;
    int writeInputTables(std::vector<std::uint8_t>& target) const override;
    int writeOutputTables(std::vector<std::uint8_t>& target) const override;
    std::uint8_t bytesPerEntry() const override { return 2; }
    LabScale labScale() const override { return LabScale::Legacy; }
};

}  // namespace linkcore
