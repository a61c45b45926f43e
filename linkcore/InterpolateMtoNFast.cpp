#include "InterpolateMtoNFast.h"

#include <utility>

namespace linkcore {

// The scratch arrays are written before they are read in every call, so only
// the configuration starts defined.
InterpolateMtoNFast::InterpolateMtoNFast() : step(0), gridPoints(0), inputChannels(0), outputChannels(0) {}

InterpolateMtoNFast::~InterpolateMtoNFast() = default;

void InterpolateMtoNFast::setStep(std::int32_t value) { step = static_cast<std::uint32_t>(value); }

void InterpolateMtoNFast::setGridPoints(std::int32_t value) { gridPoints = value; }

void InterpolateMtoNFast::setChannels(std::int32_t inputs, std::int32_t outputs) {
    inputChannels = inputs;
    outputChannels = outputs;
}

void InterpolateMtoNFast::interpolate(const std::int32_t* input, std::int32_t* output, const std::int32_t* table,
                                      std::int32_t count) {
    const int m = inputChannels;
    const int n = outputChannels;
    for (std::int32_t p = 0; p < count; ++p, input += m, output += n) {
        // The cache only ever holds a pixel of this call: the first pixel
        // refreshes it, so a result never depends on an earlier call.
        bool cached = p > 0;
        for (int c = 0; cached && c < m; ++c) {
            cached = input[c] == lastInput[c];
        }
        if (cached) {
            for (int k = 0; k < n; ++k) {
                output[k] = lastOutput[k];
            }
            continue;
        }
        computePixel(input, output, table);
    }
}

void InterpolateMtoNFast::computePixel(const std::int32_t* input, std::int32_t* output, const std::int32_t* table) {
    const int m = inputChannels;
    const int n = outputChannels;
    std::int32_t* const fractions = sortBuffer;
    std::int32_t* const dimensions = sortBuffer + m;

    for (int c = 0; c < m; ++c) {
        const std::uint32_t value = static_cast<std::uint32_t>(input[c]);
        cell[c] = static_cast<std::int32_t>(value / step);
        fractions[c] = static_cast<std::int32_t>(value % step);
        dimensions[c] = c;
    }
    sortFractions(0, m - 1);

    // Walk from the lower corner to the upper corner of the cell, stepping
    // first along the dimension with the largest fraction.
    for (int c = 0; c < m; ++c) {
        vertices[0][c] = 0;
    }
    for (int j = 1; j <= m; ++j) {
        for (int c = 0; c < m; ++c) {
            vertices[j][c] = vertices[j - 1][c];
        }
        vertices[j][dimensions[j - 1]] = 1;
    }

    weights[0] = static_cast<std::int32_t>(step) - fractions[0];
    for (int j = 1; j < m; ++j) {
        weights[j] = fractions[j - 1] - fractions[j];
    }
    weights[m] = fractions[m - 1];

    // Unsigned on purpose: 65535 x 65535 fits in 32 bits unsigned, not signed.
    std::uint32_t sums[kMaxOutputChannels] = {};
    for (int j = 0; j <= m; ++j) {
        const std::int32_t* corner = table + cornerOffset(vertices[j]);
        const std::uint32_t weight = static_cast<std::uint32_t>(weights[j]);
        for (int k = 0; k < n; ++k) {
            sums[k] += static_cast<std::uint32_t>(corner[k]) * weight;
        }
    }
    // Truncated: rounding to 8 bits happens once, at the very end.
    for (int k = 0; k < n; ++k) {
        output[k] = static_cast<std::int32_t>(sums[k] / step);
    }

    for (int c = 0; c < m; ++c) {
        lastInput[c] = input[c];
    }
    for (int k = 0; k < n; ++k) {
        lastOutput[k] = output[k];
    }
}

std::uint32_t InterpolateMtoNFast::cornerOffset(const std::int32_t* row) const {
    std::uint32_t index = 0;
    for (int d = 0; d < inputChannels; ++d) {
        std::int32_t coordinate = cell[d] + row[d];
        // The upper edge of the grid: an input at or past the last grid point
        // reproduces that grid point in this dimension.
        if (coordinate >= gridPoints) {
            coordinate = gridPoints - 1;
        }
        index = index * static_cast<std::uint32_t>(gridPoints) + static_cast<std::uint32_t>(coordinate);
    }
    return index * static_cast<std::uint32_t>(outputChannels);
}

void InterpolateMtoNFast::sortFractions(int first, int last) {
    const int companion = inputChannels;
    for (;;) {
        const std::int32_t pivot = sortBuffer[first + (last - first) / 2];
        int i = first;
        int j = last;
        do {
            while (sortBuffer[i] > pivot) {
                ++i;
            }
            while (sortBuffer[j] < pivot) {
                --j;
            }
            if (i > j) {
                break;
            }
            std::swap(sortBuffer[i], sortBuffer[j]);
            std::swap(sortBuffer[i + companion], sortBuffer[j + companion]);
            ++i;
            --j;
        } while (i <= j);
        if (first < j) {
            sortFractions(first, j);
        }
        if (i >= last) {
            return;
        }
        first = i;
    }
}

}  // namespace linkcore
