/*
 * Rewrites samples in memory between the forms the header describes: 8-bit ones are widened into a
 * separate 16-bit buffer, and colour samples are complemented in place. It also gives the words
 * for the input tables a format needs.
 */
#include "SampleFormat.h"

#include <cstring>

namespace linkcore {

void widenSamples(const std::uint8_t* narrow, std::uint8_t* wide, std::size_t samples, std::size_t stride,
                  SampleFormat format, LinkLab lab) {
    const bool cieLab = format.lab == LabEncoding::CieLab;
    for (std::size_t i = 0; i < samples; ++i) {
        const std::size_t channel = i % stride;
        // The XOR turns a signed byte into the offset form: -128 (0x80) becomes 0, 0 becomes 128
        // and 127 becomes 255. For a Lab input that 128 then widens to 128 x 256 = 0x8000, the
        // neutral value.
        const unsigned value = cieLab && (channel == 1 || channel == 2) ? narrow[i] ^ 0x80U : narrow[i];
        const auto sixteen = static_cast<std::uint16_t>(widenedSample(value, static_cast<int>(channel), lab));
        // Copied bytewise because a byte buffer need not be aligned for 16-bit access.
        std::memcpy(wide + 2 * i, &sixteen, 2);
    }
}

void invertColourSamples(std::uint8_t* samples, std::size_t pixels, std::size_t stride, std::size_t colour,
                         SampleFormat format) {
    if (format.bytesPerSample == 1) {
        for (std::size_t p = 0; p < pixels; ++p) {
            for (std::size_t c = 0; c < colour; ++c) {
                samples[p * stride + c] = static_cast<std::uint8_t>(255U - samples[p * stride + c]);
            }
        }
        return;
    }
    for (std::size_t p = 0; p < pixels; ++p) {
        for (std::size_t c = 0; c < colour; ++c) {
            std::uint8_t* at = samples + 2 * (p * stride + c);
            std::uint16_t value = 0;
            std::memcpy(&value, at, 2);
            value = static_cast<std::uint16_t>(65535U - value);
            std::memcpy(at, &value, 2);
        }
    }
}

std::string inputTablesWords(SampleFormat format) {
    return std::string(format.bytesPerSample == 2 ? "16-bit " : "") +
           (format.lab == LabEncoding::CieLab ? "CIELab " : "");
}

}  // namespace linkcore
