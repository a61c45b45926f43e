// How the samples of a row are stored: the one description from which the
// input layer, the conversion driver and the kernels take what they need
// (bytes to read and hold, which kernel runs, what the output records).
//
// A new depth or encoding is one entry here, one loader in the input layer
// and one store in the kernels' table; nothing else enumerates formats.
#pragma once

#include <cstddef>
#include <cstdint>

namespace linkcore {

enum class SampleKind : std::uint8_t {
    Unsigned,  // whole numbers from 0 to 2^bits - 1
    Float,     // IEEE floating point (not converted yet)
};

// Encodings of Lab samples; None for every other colour.
enum class LabEncoding : std::uint8_t {
    None,
    IccLab,   // L*, a*, b* in the ICC's unsigned offset form
    CieLab,   // a* and b* as signed numbers (TIFF CIELab)
};

struct SampleFormat {
    std::uint8_t bytesPerSample = 1;
    SampleKind kind = SampleKind::Unsigned;
    LabEncoding lab = LabEncoding::None;

    constexpr std::uint16_t bitsPerSample() const { return static_cast<std::uint16_t>(bytesPerSample * 8U); }
    constexpr bool operator==(const SampleFormat& other) const {
        return bytesPerSample == other.bytesPerSample && kind == other.kind && lab == other.lab;
    }
    constexpr bool operator!=(const SampleFormat& other) const { return !(*this == other); }
};

// The formats the kernels convert: 8-bit and 16-bit unsigned samples, 16-bit
// ones in the machine's byte order.
constexpr SampleFormat kUnsigned8{1, SampleKind::Unsigned, LabEncoding::None};
constexpr SampleFormat kUnsigned16{2, SampleKind::Unsigned, LabEncoding::None};

// The format of `bits`-bit unsigned samples, or nullptr for a depth that
// cannot be converted.
constexpr const SampleFormat* unsignedFormatOfBits(unsigned bits) {
    return bits == 8 ? &kUnsigned8 : bits == 16 ? &kUnsigned16 : nullptr;
}

}  // namespace linkcore
