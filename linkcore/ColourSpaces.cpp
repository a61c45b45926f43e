/*
 * Sorts ICC colour space signatures into the coarse kinds that kindsContradict() compares, with
 * Unknown as the answer that rules nothing out.
 */
#include "ColourSpaces.h"

#include "IccSignatures.h"

namespace linkcore {

ColourKind kindOfIccSpace(std::uint32_t signature) {
    switch (signature) {
    case kSpaceRgb:
        return ColourKind::Rgb;
    case kSpaceCmyk:
    case kSpaceCmy:
        return ColourKind::Ink;
    case kSpaceLab:
        return ColourKind::Lab;
    case kSpaceYCbCr:
        return ColourKind::YCbCr;
    case kSpaceGray:
        return ColourKind::Grey;
    default:
        return ColourKind::Unknown;
    }
}

ColourKind kindOfLinkInput(std::uint32_t signature, int inputChannels) {
    const ColourKind kind = kindOfIccSpace(signature);
    // Grey named over 3 inputs, say, becomes Unknown; the other kinds pass whatever the count.
    return kind == ColourKind::Grey && inputChannels != 1 ? ColourKind::Unknown : kind;
}

}  // namespace linkcore
