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
    default:
        return ColourKind::Unknown;
    }
}

}  // namespace linkcore
