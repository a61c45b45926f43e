// The conversion of 16-bit samples written out on the test side, straight
// from a link's fields, to hold the programs' 16-bit output to: input curves
// linear between entries, the CLUT through the reference interpolator of the
// 8-bit pipeline, output curves to their 16-bit results.
#pragma once

#include <cstdint>
#include <vector>

#include "ProfileBuilder.h"

namespace linktest {

// Pixels of fields.inputChannels samples in, fields.outputChannels 16-bit
// results out. The fields' tables must be filled (see withTables).
std::vector<std::uint16_t> referenceSixteenBit(const LutFields& fields, const std::vector<std::uint16_t>& pixels);

// The 8-bit sample a 16-bit result is rounded to: (v + 128) / 257.
inline std::uint8_t roundedToEightBits(std::uint16_t value) {
    return static_cast<std::uint8_t>((std::uint32_t{value} + 128) / 257);
}

}  // namespace linktest
