// The conversion of 16-bit samples written out on the test side, straight
// from a link's fields, to hold the programs' 16-bit output to: input curves
// linear between entries, the CLUT through the reference interpolator of the
// 8-bit pipeline, output curves to their 16-bit results.
#pragma once

#include <cstdint>
#include <vector>

#include "ProfileBuilder.h"

namespace linktest {

// Pixels of fields.inputChannels samples in, fields.outputChannels values of
// the output curves out, on the tag's 0..65535 scale, for the link that
// buildDeviceLink(fields, form) writes. The fields' tables must be filled
// (see withTables). On a Lab input the samples are in TIFF's 16-bit ICCLab
// encoding (L* 100 at 0xFF00, a*, b* 0 at 0x8000, 256 a unit), which a lut8
// or lutAtoB tag, on the full scale (L* 100 at 0xFFFF, a*, b* 0 at 0x8080),
// takes as its own encoding of the same values.
std::vector<std::uint16_t> referenceCurveValues(const LutFields& fields, const std::vector<std::uint16_t>& pixels,
                                                LinkForm form = {});

// The same pixels' results as the programs write them at 16 bits: the curve
// values, on a Lab output in TIFF's 16-bit ICCLab encoding.
std::vector<std::uint16_t> referenceSixteenBit(const LutFields& fields, const std::vector<std::uint16_t>& pixels,
                                               LinkForm form = {});

// ... and at 8 bits: each curve value rounded to nearest, on a Lab output as
// 8-bit Lab (L* 100 at 255, a*, b* 0 at 128), held to 255.
std::vector<std::uint8_t> referenceEightBit(const LutFields& fields, const std::vector<std::uint16_t>& pixels,
                                            LinkForm form = {});

// A 16-bit sample of a CIELab image (TIFF's photometric 8: L* 0..65535 for
// 0..100, a* and b* signed with 256 a unit) as a link's Lab input takes it,
// worked out from what the values mean: `legacy` for a lut16 tag (L* 100 at
// 0xFF00, a* and b* 0 at 0x8000, 256 a unit), otherwise the full scale (L*
// 100 at 0xFFFF, a* and b* -128..127 as 0..0xFFFF, 257 a unit), rounded to
// nearest (halves up) and held to the scale. Channels past b* stay as they are.
std::uint16_t cieLabAsLinkTakesIt(std::uint16_t sample, int channel, bool legacy);

// The 8-bit sample a 16-bit result is rounded to: (v + 128) / 257.
inline std::uint8_t roundedToEightBits(std::uint16_t value) {
    return static_cast<std::uint8_t>((std::uint32_t{value} + 128) / 257);
}

}  // namespace linktest
