// Simplex interpolation of M integer inputs into N integer outputs in a CLUT
// with the same number of grid points along every input dimension.
//
// The cell that holds a point is split by the order of the point's fractional
// coordinates; only the M + 1 vertices of the simplex that holds it are read.
// Everything is 32-bit integer arithmetic on the 0..65535 scale, and a
// one-pixel cache skips runs of identical pixels.
#pragma once

#include <cstdint>

#include "EngineLimits.h"

namespace linkcore {

class InterpolateMtoNFast {
public:
    // The limits of EngineLimits.h, which size the buffers below.
    static constexpr int kMaxInputChannels = linkcore::kMaxInputChannels;
    static constexpr int kMaxOutputChannels = linkcore::kMaxOutputChannels;

    InterpolateMtoNFast();
    virtual ~InterpolateMtoNFast();

    // Configuration, once each before the first interpolate().
    void setStep(std::int32_t value);
    void setGridPoints(std::int32_t value);
    void setChannels(std::int32_t inputs, std::int32_t outputs);

    // Converts `count` pixels: input holds count x M values, output receives
    // count x N values. The table holds gridPoints^M x N values, the first
    // input dimension varying slowest. Does nothing when count <= 0.
    void interpolate(const std::int32_t* input, std::int32_t* output, const std::int32_t* table,
                     std::int32_t count);

private:
    void computePixel(const std::int32_t* input, std::int32_t* output, const std::int32_t* table);
    // Table index of the first output value of the vertex in `row`.
    std::uint32_t cornerOffset(const std::int32_t* row) const;
    // Descending quicksort of sortBuffer[first..last], moving each fraction's
    // dimension number (kept inputChannels entries further on) along with it.
    void sortFractions(int first, int last);

    std::uint32_t step;
    std::int32_t gridPoints;
    std::int32_t inputChannels;
    std::int32_t outputChannels;
    // A simplex has M + 1 vertices; the sort keeps M fractions and M
    // dimension numbers.
    std::int32_t vertices[2 * kMaxInputChannels][kMaxInputChannels];
    std::int32_t cell[kMaxInputChannels];
    std::int32_t sortBuffer[2 * kMaxInputChannels];
    std::int32_t weights[2 * kMaxInputChannels];
    std::int32_t lastInput[kMaxInputChannels];
    std::int32_t lastOutput[kMaxOutputChannels];
};

}  // namespace linkcore
