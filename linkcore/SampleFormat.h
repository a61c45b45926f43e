// How the samples of a row are stored: the one description from which the
// input layer, the conversion driver and the kernels take what they need
// (bytes to read and hold, which kernel runs, what the output records), and
// what follows from a format alone: the formats a loaded link is made ready
// for, the 8-bit samples widened to 16 bits, the input tables a format needs.
//
// A new depth or encoding is one entry here, one loader in the input layer
// and one store in the kernels' table; nothing else enumerates formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

// How a link's tables take Lab values on the 16-bit scale the engine applies
// them on, which the type of its A2B0 tag decides.
enum class LabScale : std::uint8_t {
    // lut8 and lutAtoB tags: L* 0..100 as 0..65535; a*, b* -128..127 as
    // 0..65535, 0 at 0x8080 (257 a unit). An 8-bit offset sample s is s x 257.
    Full,
    // lut16 tags (the version 2 encoding): L* 0..100 as 0..0xFF00; a*, b*
    // -128..127.996 as 0..0xFFFF, 0 at 0x8000 (256 a unit).
    Legacy,
};

// Which sides of a link take or give Lab, and on which scale: its header
// names 'Lab ' as its input colour space (bytes 16..19) or its output colour
// space (bytes 20..23), with three channels on that side. Such a side's 8-bit
// and 16-bit samples are Lab as TIFF stores it (the ICCLab encoding: at 16
// bits L* 100 at 0xFF00, a*, b* 0 at 0x8000, 256 a unit), and the engine puts
// them on the tag's scale and back (ConversionPlan.h). A link whose header
// names no Lab side takes its samples on the tag's scale as they are.
struct LinkLab {
    bool input = false;
    bool output = false;
    LabScale scale = LabScale::Full;  // the tag's, whatever the header names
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
// ones in the machine's byte order; and the same depths of Lab samples in
// either encoding (ICCLab ones convert as they are, CIELab ones are turned
// into the link's Lab encoding on the way in).
constexpr SampleFormat kUnsigned8{1, SampleKind::Unsigned, LabEncoding::None};
constexpr SampleFormat kUnsigned16{2, SampleKind::Unsigned, LabEncoding::None};
constexpr SampleFormat kIccLab8{1, SampleKind::Unsigned, LabEncoding::IccLab};
constexpr SampleFormat kIccLab16{2, SampleKind::Unsigned, LabEncoding::IccLab};
constexpr SampleFormat kCieLab8{1, SampleKind::Unsigned, LabEncoding::CieLab};
constexpr SampleFormat kCieLab16{2, SampleKind::Unsigned, LabEncoding::CieLab};

// Every format the kernels convert samples from, for whatever readies or
// lists them all.
constexpr SampleFormat kInputFormats[] = {kUnsigned8, kUnsigned16, kIccLab8, kIccLab16, kCieLab8, kCieLab16};

// The format of `bits`-bit unsigned samples in the Lab encoding `lab`, or
// nullptr for a depth that cannot be converted.
constexpr const SampleFormat* unsignedFormatOfBits(unsigned bits, LabEncoding lab = LabEncoding::None) {
    switch (lab) {
    case LabEncoding::IccLab:
        return bits == 8 ? &kIccLab8 : bits == 16 ? &kIccLab16 : nullptr;
    case LabEncoding::CieLab:
        return bits == 8 ? &kCieLab8 : bits == 16 ? &kCieLab16 : nullptr;
    case LabEncoding::None:
        break;
    }
    return bits == 8 ? &kUnsigned8 : bits == 16 ? &kUnsigned16 : nullptr;
}

// The 16-bit format the samples of an 8-bit format become when an 8-bit image
// takes the 16-bit path (widenSamples), CIELab's a* and b* first moved into
// the ICC's offset form (s XOR 0x80), as the 8-bit path's input tables move
// them.
constexpr SampleFormat widenedFormat(SampleFormat narrow) {
    return narrow.lab == LabEncoding::None ? kUnsigned16 : kIccLab16;
}

// The 16-bit sample that the 8-bit sample s of channel c stands for, for a
// link whose Lab sides are `lab`: s x 257 (0 and 255 the ends of the 16-bit
// range), but s x 256 for the three channels of a Lab input, where 16-bit
// samples are in TIFF's ICCLab encoding (L* 100 at 0xFF00, a*, b* 0 at
// 0x8000). An 8-bit sample converts exactly as this 16-bit one does.
constexpr std::uint32_t widenedSample(std::uint32_t sample, int channel, LinkLab lab) {
    return lab.input && channel < 3 ? sample * 256U : sample * 257U;
}

// Widens `samples` 8-bit samples of `format` (pixels of `stride` samples,
// colour first) into `wide`, 16-bit samples of widenedFormat(format) in the
// machine's byte order, each as widenedSample() for a link whose Lab sides
// are `lab`. Samples after the colour's three in a Lab pixel are not
// re-encoded.
void widenSamples(const std::uint8_t* narrow, std::uint8_t* wide, std::size_t samples, std::size_t stride,
                  SampleFormat format, LinkLab lab);

// Counts the first `colour` samples of each of `pixels` pixels of `stride`
// samples from the other end of the scale: s becomes 255 - s (8-bit) or
// 65535 - s (16-bit, in the machine's byte order). A grey image stored
// WhiteIsZero is read so as the grey it means, BlackIsZero, before the link.
void invertColourSamples(std::uint8_t* samples, std::size_t pixels, std::size_t stride, std::size_t colour,
                         SampleFormat format);

// The words that name the input tables a link needs for samples of `format`
// besides its plain 8-bit ones, each followed by a space ("16-bit ",
// "CIELab ", "16-bit CIELab "); empty when it needs none. For reasons.
std::string inputTablesWords(SampleFormat format);

}  // namespace linkcore
