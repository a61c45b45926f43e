// The ICC signatures and fixed layout sizes the engine reads, each named
// once: tag signatures, tag types, profile classes, colour spaces and
// platforms. A signature is four characters stored big-endian, first
// character in the top byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace linkcore {

// A four-character signature as a number, first character in the top byte.
constexpr std::uint32_t makeSignature(const char (&text)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3]));
}

// A four-byte signature as its four characters, for messages; bytes that are
// not printable ASCII show as '?'.
std::string signatureText(std::uint32_t signature);

// Tags. A2B0 is the device link's transform; the others only choose the
// layout of the LUT report.
constexpr std::uint32_t kSignatureA2B0 = makeSignature("A2B0");
constexpr std::uint32_t kSignatureA2B1 = makeSignature("A2B1");
constexpr std::uint32_t kSignatureA2B2 = makeSignature("A2B2");
constexpr std::uint32_t kSignatureB2A0 = makeSignature("B2A0");
constexpr std::uint32_t kSignatureB2A1 = makeSignature("B2A1");
constexpr std::uint32_t kSignatureB2A2 = makeSignature("B2A2");
constexpr std::uint32_t kSignatureGamut = makeSignature("gamt");
// The names of the output colorants of a device link.
constexpr std::uint32_t kSignatureColorantTableOut = makeSignature("clot");

// Tag types.
constexpr std::uint32_t kSignatureLut8 = makeSignature("mft1");
constexpr std::uint32_t kSignatureLut16 = makeSignature("mft2");
constexpr std::uint32_t kSignatureLutAtoB = makeSignature("mAB ");
constexpr std::uint32_t kSignatureCurve = makeSignature("curv");
constexpr std::uint32_t kSignatureParametricCurve = makeSignature("para");
constexpr std::uint32_t kSignatureColorantTable = makeSignature("clrt");

// Bytes of a lut8 and a lut16 tag before their first table: type, reserved,
// channel counts and grid, the matrix and, for lut16, the two entry counts.
constexpr std::size_t kLut8FixedSize = 48;
constexpr std::size_t kLut16FixedSize = 52;

// Profile classes (header bytes 12..15).
constexpr std::uint32_t kClassInput = makeSignature("scnr");
constexpr std::uint32_t kClassDisplay = makeSignature("mntr");
constexpr std::uint32_t kClassOutput = makeSignature("prtr");
constexpr std::uint32_t kClassDeviceLink = makeSignature("link");
constexpr std::uint32_t kClassColourSpace = makeSignature("spac");
constexpr std::uint32_t kClassAbstract = makeSignature("abst");
constexpr std::uint32_t kClassNamedColour = makeSignature("nmcl");

// Colour spaces (header bytes 16..19 and 20..23).
constexpr std::uint32_t kSpaceXyz = makeSignature("XYZ ");
constexpr std::uint32_t kSpaceLab = makeSignature("Lab ");
constexpr std::uint32_t kSpaceLuv = makeSignature("Luv ");
constexpr std::uint32_t kSpaceYCbCr = makeSignature("YCbr");
constexpr std::uint32_t kSpaceRgb = makeSignature("RGB ");
constexpr std::uint32_t kSpaceGray = makeSignature("GRAY");
constexpr std::uint32_t kSpaceHsv = makeSignature("HSV ");
constexpr std::uint32_t kSpaceHls = makeSignature("HLS ");
constexpr std::uint32_t kSpaceCmyk = makeSignature("CMYK");
constexpr std::uint32_t kSpaceCmy = makeSignature("CMY ");

// The n-colour spaces '2CLR' to 'FCLR', n from 2 to 15.
constexpr std::uint32_t colourCountSpace(unsigned colours) {
    return (static_cast<std::uint32_t>(colours < 10 ? '0' + colours : 'A' + colours - 10) << 24) |
           (makeSignature("xCLR") & 0x00FFFFFFU);
}

// Primary platforms (header bytes 40..43).
constexpr std::uint32_t kPlatformApple = makeSignature("APPL");
constexpr std::uint32_t kPlatformMicrosoft = makeSignature("MSFT");
constexpr std::uint32_t kPlatformSiliconGraphics = makeSignature("SGI ");
constexpr std::uint32_t kPlatformSun = makeSignature("SUNW");

}  // namespace linkcore
