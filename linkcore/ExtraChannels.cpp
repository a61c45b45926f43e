/*
 * Separates colour from extra samples before a link runs and interleaves them again afterwards.
 * takeColour packs the colour tightly for the link, dividing out associated alpha; joinExtras
 * later reads the same input pixels again for their extras, so these must still be intact then.
 * Both take the pixel layout from one ExtraChannels and go through the same sample helpers, which
 * handle one or two bytes a sample.
 */
#include "ExtraChannels.h"

#include <algorithm>
#include <cstring>

namespace linkcore {

namespace {

std::uint32_t sampleAt(const std::uint8_t* row, std::size_t index, unsigned bytes) {
    if (bytes == 1) {
        return row[index];
    }
    // Copied bytewise, so the row needs no 16-bit alignment; the sample is taken in the machine's
    // own byte order.
    std::uint16_t value = 0;
    std::memcpy(&value, row + 2 * index, 2);
    return value;
}

void setSample(std::uint8_t* row, std::size_t index, unsigned bytes, std::uint32_t value) {
    if (bytes == 1) {
        row[index] = static_cast<std::uint8_t>(value);
        return;
    }
    const auto half = static_cast<std::uint16_t>(value);
    std::memcpy(row + 2 * index, &half, 2);
}

std::uint32_t maxOf(unsigned bytes) { return bytes == 1 ? 255U : 65535U; }

// An extra sample moved to the output's depth.
std::uint32_t toDepth(std::uint32_t value, unsigned from, unsigned to) {
    if (from == to) {
        return value;
    }
    // Narrowing rounds to nearest, and the largest product, 65535 * 255 + 32767, fits in 32 bits.
    // Widening by 257 maps 255 to 65535, and narrowing brings each widened value back: 128 becomes
    // 32896, then 128 again.
    return to == 1 ? (value * 255U + 32767U) / 65535U : value * 257U;
}

}  // namespace

int ExtraChannels::associatedAlpha() const {
    // The first match wins; a second associated alpha would pass through as an ordinary extra.
    const auto found = std::find(kinds.begin(), kinds.end(), kAssociatedAlpha);
    return found == kinds.end() ? -1 : static_cast<int>(found - kinds.begin());
}

void takeColour(const std::uint8_t* input, std::uint8_t* colour, std::size_t pixels, const ExtraChannels& extras,
                SampleFormat format) {
    const unsigned bytes = format.bytesPerSample;
    const std::size_t inStride = static_cast<std::size_t>(extras.inputColour + extras.count());
    const std::size_t outStride = static_cast<std::size_t>(extras.inputColour);
    const int alphaIndex = extras.associatedAlpha();
    // Without associated alpha the colour samples are copied as they are, only closing the gaps
    // the extras leave.
    if (alphaIndex < 0) {
        for (std::size_t p = 0; p < pixels; ++p) {
            std::memcpy(colour + p * outStride * bytes, input + p * inStride * bytes, outStride * bytes);
        }
        return;
    }
    const std::uint64_t max = maxOf(bytes);
    const std::size_t alphaAt = outStride + static_cast<std::size_t>(alphaIndex);
    for (std::size_t p = 0; p < pixels; ++p) {
        const std::uint64_t alpha = sampleAt(input, p * inStride + alphaAt, bytes);
        for (std::size_t c = 0; c < outStride; ++c) {
            const std::uint64_t premultiplied = sampleAt(input, p * inStride + c, bytes);
            // At 8 bits, colour 64 under alpha 128 gives (64 * 255 + 64) / 128 = 128. Colour above
            // its alpha would overshoot, so 200 under 100 gives 510, held to 255. Zero alpha
            // yields 0 and avoids the division.
            const std::uint64_t straight =
                alpha == 0 ? 0 : std::min<std::uint64_t>(max, (premultiplied * max + alpha / 2) / alpha);
            setSample(colour, p * outStride + c, bytes, static_cast<std::uint32_t>(straight));
        }
    }
}

void joinExtras(const std::uint8_t* converted, const std::uint8_t* input, std::uint8_t* output, std::size_t pixels,
                const ExtraChannels& extras, SampleFormat inputFormat, SampleFormat outputFormat) {
    const unsigned inBytes = inputFormat.bytesPerSample;
    const unsigned outBytes = outputFormat.bytesPerSample;
    const std::size_t colourIn = static_cast<std::size_t>(extras.inputColour);
    const std::size_t colourOut = static_cast<std::size_t>(extras.outputColour);
    const std::size_t count = static_cast<std::size_t>(extras.count());
    const std::size_t inStride = colourIn + count;
    const std::size_t outStride = colourOut + count;
    const int alphaIndex = extras.associatedAlpha();
    const std::uint64_t max = maxOf(outBytes);
    for (std::size_t p = 0; p < pixels; ++p) {
        // The extras go first because the colour step below reads alpha back from the output
        // pixel.
        for (std::size_t e = 0; e < count; ++e) {
            const std::uint32_t value = sampleAt(input, p * inStride + colourIn + e, inBytes);
            setSample(output, p * outStride + colourOut + e, outBytes, toDepth(value, inBytes, outBytes));
        }
        // Alpha is taken at the output depth, the depth of max and of the converted colour, even
        // when the input depth differs.
        const std::uint64_t alpha =
            alphaIndex < 0 ? max : sampleAt(output, p * outStride + colourOut + static_cast<std::size_t>(alphaIndex), outBytes);
        for (std::size_t c = 0; c < colourOut; ++c) {
            std::uint64_t value = sampleAt(converted, p * colourOut + c, outBytes);
            if (alphaIndex >= 0) {
                // Rounds to nearest: 128 under alpha 128 gives (16384 + 127) / 255 = 64 at 8 bits.
                value = (value * alpha + max / 2) / max;
            }
            setSample(output, p * outStride + c, outBytes, static_cast<std::uint32_t>(value));
        }
    }
}

}  // namespace linkcore
