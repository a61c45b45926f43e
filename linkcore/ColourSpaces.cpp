#include "ColourSpaces.h"

#include "ByteOrder.h"

namespace linkcore {

ColourKind kindOfIccSpace(std::uint32_t signature) {
    switch (signature) {
    case makeSignature("RGB "):
        return ColourKind::Rgb;
    case makeSignature("CMYK"):
    case makeSignature("CMY "):
        return ColourKind::Ink;
    case makeSignature("Lab "):
        return ColourKind::Lab;
    case makeSignature("YCbr"):
        return ColourKind::YCbCr;
    default:
        return ColourKind::Unknown;
    }
}

}  // namespace linkcore
