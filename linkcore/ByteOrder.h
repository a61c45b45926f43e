// Big-endian field access for ICC profile data. Every multi-byte number in a
// profile is stored most significant byte first, whatever the host order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace linkcore {

inline std::uint16_t readBigEndian16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

inline std::uint32_t readBigEndian32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

// A four-character signature as a number, first character in the top byte.
constexpr std::uint32_t makeSignature(const char (&text)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3]));
}

constexpr std::uint32_t kSignatureA2B0 = makeSignature("A2B0");
constexpr std::uint32_t kSignatureLut8 = makeSignature("mft1");
constexpr std::uint32_t kSignatureLut16 = makeSignature("mft2");

}  // namespace linkcore
