/*
 * Turns 16-bit samples into the results a colour link should give, in plain arithmetic apart from
 * the CLUT step, which goes to linkcore::InterpolateMtoNFast. referenceCurveValues does the main
 * work: it brings the tables to a 0..65535 scale and runs the samples through input curves,
 * interpolation and output curves. referenceSixteenBit and referenceEightBit both start from its
 * values and differ in the output encoding they apply last. Lab samples change encoding before the
 * input curves and after the output curves, so that order has to stay. cieLabAsLinkTakesIt stands
 * apart and converts a single sample.
 */
#include "SixteenBitReference.h"

#include <algorithm>
#include <cmath>

#include "ConversionPlan.h"
#include "InterpolateMtoNFast.h"

namespace linktest {

namespace {

// A curve of `entries` values at x: linear between entry x / step and the
// next, at fraction x % step, indices clamped to the last entry; 1 entry a
// constant.
std::uint32_t curveAt(const std::vector<std::uint32_t>& curves, std::size_t first, std::uint32_t entries,
                      std::uint32_t x) {
    if (entries == 1) {
        return curves[first];
    }
    // With 256 entries the step is 257, so x = 1000 lies past entry 3 (771) at fraction 229, and
    // the result is (entry 3 x 28 + entry 4 x 229) / 257, cut to a whole number. The sum is at
    // most 65535 x 65535, which still fits 32 unsigned bits.
    const std::uint32_t step = 65535 / (entries - 1);
    const std::uint32_t index = std::min(x / step, entries - 1);
    const std::uint32_t next = std::min(index + 1, entries - 1);
    const std::uint32_t fraction = x % step;
    return (curves[first + index] * (step - fraction) + curves[first + next] * fraction) / step;
}

// Rounds halves up, and clamps before the cast because converting a double outside the integer's
// range is undefined.
std::uint16_t roundedAndHeld(double value, double top) {
    return static_cast<std::uint16_t>(std::clamp(std::floor(value + 0.5), 0.0, top));
}

// TIFF's 16-bit ICCLab sample as a full-scale tag holds the same value: L*
// w / 652.80 is L* x 655.35 there, a* w / 256 - 128 is (a* + 128) x 257;
// both come to w x 257 / 256.
std::uint16_t tiffLabOnFullScale(std::uint16_t sample) { return roundedAndHeld(sample * 257.0 / 256.0, 65535.0); }

// And back: the full scale's value v in TIFF's encoding.
std::uint16_t fullScaleInTiffLab(std::uint32_t value) { return roundedAndHeld(value * 256.0 / 257.0, 65535.0); }

// Table values on the 0..65535 scale: lut8 values stand for value x 257.
std::vector<std::uint32_t> scaled(const std::vector<std::uint16_t>& values, bool lut16) {
    std::vector<std::uint32_t> result(values.begin(), values.end());
    // 255 x 257 is 65535, so after this step both tag types share the same curve and CLUT code.
    if (!lut16) {
        for (std::uint32_t& v : result) {
            v *= 257;
        }
    }
    return result;
}

}  // namespace

std::vector<std::uint16_t> referenceCurveValues(const LutFields& fields, const std::vector<std::uint16_t>& pixels,
                                                LinkForm form) {
    const std::size_t m = fields.inputChannels;
    const std::size_t n = fields.outputChannels;
    const std::uint32_t inEntries = static_cast<std::uint32_t>(fields.inputEntryCount());
    const std::uint32_t outEntries = static_cast<std::uint32_t>(fields.outputEntryCount());
    const std::vector<std::uint32_t> inputCurves = scaled(fields.inputTables, fields.lut16);
    const std::vector<std::uint32_t> outputCurves = scaled(fields.outputTables, fields.lut16);
    const std::vector<std::uint32_t> clut32 = scaled(fields.clut, fields.lut16);
    const std::vector<std::int32_t> clut(clut32.begin(), clut32.end());

    const bool fullScale = form.lutAtoB || !fields.lut16;
    const std::size_t count = pixels.size() / m;
    std::vector<std::int32_t> values(count * m);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const bool moved = form.labInput && fullScale && i % m < 3;
        const std::uint16_t sample = moved ? tiffLabOnFullScale(pixels[i]) : pixels[i];
        // The curves lie one after another: with 3 channels of 256 entries, sample 4 (pixel 1,
        // channel 1) uses the curve that starts at 256.
        values[i] = static_cast<std::int32_t>(curveAt(inputCurves, i % m * inEntries, inEntries, sample));
    }
    linkcore::InterpolateMtoNFast interpolator;
    interpolator.setStep(static_cast<std::int32_t>(linkcore::gridStep(fields.gridPoints)));
    interpolator.setGridPoints(fields.gridPoints);
    interpolator.setChannels(static_cast<int>(m), static_cast<int>(n));
    std::vector<std::int32_t> interpolated(count * n);
    interpolator.interpolate(values.data(), interpolated.data(), clut.data(), static_cast<std::int32_t>(count));
    std::vector<std::uint16_t> results(count * n);
    for (std::size_t i = 0; i < results.size(); ++i) {
        results[i] = static_cast<std::uint16_t>(
            curveAt(outputCurves, i % n * outEntries, outEntries, static_cast<std::uint32_t>(interpolated[i])));
    }
    return results;
}

std::vector<std::uint16_t> referenceSixteenBit(const LutFields& fields, const std::vector<std::uint16_t>& pixels,
                                               LinkForm form) {
    std::vector<std::uint16_t> results = referenceCurveValues(fields, pixels, form);
    const std::size_t n = fields.outputChannels;
    const bool fullScale = form.lutAtoB || !fields.lut16;
    // The flags sit in the loop condition, so without a full-scale Lab output the loop ends at
    // once and the curve values pass unchanged.
    for (std::size_t i = 0; i < results.size() && form.labOutput && fullScale; ++i) {
        results[i] = i % n < 3 ? fullScaleInTiffLab(results[i]) : results[i];
    }
    return results;
}

std::vector<std::uint8_t> referenceEightBit(const LutFields& fields, const std::vector<std::uint16_t>& pixels,
                                            LinkForm form) {
    const std::vector<std::uint16_t> values = referenceCurveValues(fields, pixels, form);
    const std::size_t n = fields.outputChannels;
    const bool fullScale = form.lutAtoB || !fields.lut16;
    std::vector<std::uint8_t> results(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        // On a lut16 tag's Lab output L* 100 is 0xFF00 and a*, b* 0 is 0x8000:
        // 256 a level. Elsewhere 65535 is 255: 257 a level.
        const double level = form.labOutput && !fullScale && i % n < 3 ? 256.0 : 257.0;
        // Starts from the curve values, not the 16-bit Lab results, to round only once here. At
        // 256 a level 65535 comes to 255.996, rounds to 256 and is held to 255.
        results[i] = static_cast<std::uint8_t>(roundedAndHeld(values[i] / level, 255.0));
    }
    return results;
}

std::uint16_t cieLabAsLinkTakesIt(std::uint16_t sample, int channel, bool legacy) {
    double encoded = sample;
    if (channel == 0) {
        const double lightness = sample / 65535.0 * 100.0;
        encoded = lightness * (legacy ? 65280.0 : 65535.0) / 100.0;
    } else if (channel == 1 || channel == 2) {
        // The cast reads the sample as signed: 0xFF00 is -256, that is -1.0, and gives 127 x 256 =
        // 32512 for a lut16 tag or 127 x 257 = 32639 on the full scale.
        const double value = static_cast<std::int16_t>(sample) / 256.0;  // -128 .. 127.996
        encoded = legacy ? (value + 128.0) * 256.0 : (value + 128.0) * 257.0;
    }
    // The upper limit matters on the full scale: a* 0x7FFF is 127.996 and comes to about 65791.
    return static_cast<std::uint16_t>(std::clamp(std::floor(encoded + 0.5), 0.0, 65535.0));
}

}  // namespace linktest
