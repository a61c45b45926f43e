// What kind of colour an image's pixels or a link's input hold, coarsely
// enough to tell when the two plainly contradict each other: Lab pixels fed
// to an RGB link, RGB pixels to a CMYK link. Anything not plainly one of
// these kinds is Unknown and contradicts nothing; the sample count alone then
// decides whether an image fits a link.
#pragma once

#include <cstdint>

namespace linkcore {

enum class ColourKind {
    Unknown,
    Grey,   // one channel of lightness
    Rgb,    // red, green, blue
    Ink,    // printing inks: CMYK, CMY
    Lab,    // CIELab
    YCbCr,  // luma and chroma, as video and JPEG store them
};

// The kind of an ICC colour space signature ('RGB ', 'CMYK', 'CMY ',
// 'Lab ', 'YCbr'); Unknown for every other, such as the nCLR spaces.
ColourKind kindOfIccSpace(std::uint32_t signature);

// The kind of the pixels a link takes: its input space's kind, where 'GRAY'
// counts as grey only for a link of one input (a header naming grey over
// several inputs says nothing a TIFF's pixels could contradict).
ColourKind kindOfLinkInput(std::uint32_t signature, int inputChannels);

// Whether both kinds are known and differ.
inline bool kindsContradict(ColourKind image, ColourKind link) {
    return image != ColourKind::Unknown && link != ColourKind::Unknown && image != link;
}

}  // namespace linkcore
