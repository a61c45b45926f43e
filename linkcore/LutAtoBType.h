// The lutAtoB ('mAB ') tag type of version 4 profiles, mapped onto the lut16
// model: A curves become the input curves, the CLUT the colour lookup table,
// B curves the output curves, all on the 0 to 65535 scale. The transform and
// the conversion plan therefore see the same fields as for a lut16 tag.
//
// Curves:
//   - exactly the identity ('curv' of 0 entries, 'curv' gamma 1.0, 'para'
//     type 0 with gamma 1.0, a 2-entry table 0, 65535): a 2-entry identity;
//   - a 'curv' table of 3 to 4096 entries: used as stored (a 2-entry table
//     other than the identity is sampled like a function, as it always has
//     been, so that such links keep their bytes);
//   - anything else (gamma, 'para' types 0 to 4, tables above 4096 entries):
//     sampled at 4096 points as round(65535 * f(i / 4095)), clamped;
//   - when the curves of one set end up with different entry counts, every
//     curve of the set is sampled at 4096 points.
// A CLUT of 1-byte precision is scaled by 257.
//
// Tags whose transform the engine cannot apply exactly (M curves or a matrix
// other than the identity, no CLUT, grid points differing between
// dimensions) are refused, and so is every damaged tag; refusal() tells why.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "IccSignatures.h"
#include "LutType.h"

namespace linkcore {

class LutAtoBType : public LutType {
public:
    LutAtoBType() = default;

    // 1 when the tag was read and mapped; 0 otherwise, with refusal() set.
    int parse(ProfileTagEntry entry) override;

    // Why the last parse refused the tag, as a phrase that starts with the
    // tag's signature ("the A2B0 tag has ..."); empty after a success.
    const std::string& refusal() const { return refusal_; }

    // A lutAtoB tag has no lut16 regions to store tables into: these write
    // nothing and return 0. lut16Tag() gives the mapped LUT as bytes instead.
    int writeClut(std::vector<std::uint8_t>& target) const override;
    int writeInputTables(std::vector<std::uint8_t>& target) const override;
    int writeOutputTables(std::vector<std::uint8_t>& target) const override;

    // The mapped tables are 16-bit values.
    std::uint8_t bytesPerEntry() const override { return 2; }

    // The mapped LUT as a complete lut16 ('mft2') tag with the identity
    // matrix, which Lut16Type parses back to the same fields and tables.
    // Empty when nothing has been mapped or the tables cannot be allocated.
    std::vector<std::uint8_t> lut16Tag() const;

    // Input channels a lutAtoB CLUT can address: its grid has 16 dimensions.
    static constexpr unsigned kMaxClutDimensions = 16;
    // Entries of a sampled curve, and the most a stored table may have to be
    // used as it stands.
    static constexpr unsigned kSampledEntries = 4096;

private:
    int refuse(const std::string& what);
    std::string refusal_;
};

}  // namespace linkcore
