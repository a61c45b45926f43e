// Samples of an image beyond the colour the link converts: alpha (associated
// or not) and other channels such as spot colours, which the image declares
// (a TIFF in its ExtraSamples tag). They pass through the conversion
// unchanged, after the converted colour; associated (premultiplied) alpha is
// taken out of the colour before the link and put back after it.
//
// The arithmetic (max is 255 or 65535 for the samples' depth):
//   taking alpha a out of colour c:  a == 0 ? 0 : min(max, (c * max + a / 2) / a)
//   putting it back into colour c':  (c' * a + max / 2) / max
//   an extra sample from 16 to 8 bits: (v * 255 + 32767) / 65535, from 8 to
//   16 bits: v * 257 (the colour's own depth change is the link's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "SampleFormat.h"

namespace linkcore {

// The kinds of extra samples, numbered as TIFF's ExtraSamples tag numbers
// them; only associated alpha changes the arithmetic.
constexpr std::uint16_t kUnspecifiedExtra = 0;
constexpr std::uint16_t kAssociatedAlpha = 1;
constexpr std::uint16_t kUnassociatedAlpha = 2;

struct ExtraChannels {
    // Colour channels of an input pixel (the link's inputs) and of an output
    // pixel (the link's outputs).
    int inputColour = 0;
    int outputColour = 0;
    // The kinds of the extra samples after the colour, as the image declares
    // them (kUnspecifiedExtra, kAssociatedAlpha, kUnassociatedAlpha).
    std::vector<std::uint16_t> kinds;
    // The extra sample that is associated alpha, or -1.
    int associatedAlpha() const;
    int count() const { return static_cast<int>(kinds.size()); }
};

// Splits `pixels` interleaved input pixels (colour then extras) into the
// colour the link converts, with associated alpha taken out, in `colour`.
void takeColour(const std::uint8_t* input, std::uint8_t* colour, std::size_t pixels, const ExtraChannels& extras,
                SampleFormat format);

// Interleaves the converted colour (`outputColour` samples a pixel in
// `outputFormat`) with the input's extra samples (in `inputFormat`) into
// `output`, putting associated alpha back into the colour.
void joinExtras(const std::uint8_t* converted, const std::uint8_t* input, std::uint8_t* output, std::size_t pixels,
                const ExtraChannels& extras, SampleFormat inputFormat, SampleFormat outputFormat);

}  // namespace linkcore
