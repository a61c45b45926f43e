// Portable kernels. Fixed-point conventions: fractions and weights are in
// input units, 0..step; a vertex contributes value x weight, and the sum of
// the M + 1 weights is step, so the sum of a channel is at most 65535 x step
// and fits in 32 bits unsigned. The sum divided by step (truncated) is the
// interpolated 16-bit value, which the output table turns into the output
// sample.
#include <array>
#include <cstring>
#include <type_traits>

#include "PlanKernelsInternal.h"
#include "PlanKernelsSimplex.h"

namespace linkcore {

namespace {

// Four 16-bit CLUT values read as one 64-bit word hold output k in bits
// 16k..16k+15 only on a little-endian machine; elsewhere they are read one by
// one.
#if defined(_MSC_VER) || (defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
constexpr bool kSwar = true;
#else
constexpr bool kSwar = false;
#endif

// One pixel's numbers for the shared sorting network and corner walk.
struct ScalarLanes {
    using Value = std::uint32_t;
    // Written with a mask so that the compiler needs no branch.
    static void orderPair(Value& fa, Value& ua, Value& fb, Value& ub) {
        const Value swap = 0U - static_cast<Value>(fa < fb);
        const Value fractions = (fa ^ fb) & swap;
        const Value uppers = (ua ^ ub) & swap;
        fa ^= fractions;
        fb ^= fractions;
        ua ^= uppers;
        ub ^= uppers;
    }
    static Value add(Value a, Value b) { return a + b; }
    static Value sub(Value a, Value b) { return a - b; }
};

// Sorts fractions f[0..M-1] descending with their offsets u: the shared
// network for 1 to 4 inputs, insertion for more.
template <int M>
inline void sortByFraction(std::uint32_t* f, std::uint32_t* u, int m) {
    if constexpr (M >= 1 && M <= 4) {
        (void)m;
        sortFractions<ScalarLanes, M>(f, u);
    } else {
        for (int i = 1; i < m; ++i) {
            const std::uint32_t fi = f[i];
            const std::uint32_t ui = u[i];
            int j = i;
            for (; j > 0 && f[j - 1] < fi; --j) {
                f[j] = f[j - 1];
                u[j] = u[j - 1];
            }
            f[j] = fi;
            u[j] = ui;
        }
    }
}

// Whether the pixel at `input` repeats the one before it; four samples are
// compared as one word.
template <int M, typename In>
inline bool samePixel(const In* input, const In* previous, int m) {
    if constexpr (M == 1) {
        (void)m;
        return input[0] == previous[0];
    } else if constexpr (M == 2) {
        (void)m;
        return input[0] == previous[0] && input[1] == previous[1];
    } else if constexpr (M == 3) {
        (void)m;
        return input[0] == previous[0] && input[1] == previous[1] && input[2] == previous[2];
    } else if constexpr (M == 4) {
        (void)m;
        using Word = std::conditional_t<sizeof(In) == 1, std::uint32_t, std::uint64_t>;
        Word a = 0;
        Word b = 0;
        std::memcpy(&a, input, sizeof a);
        std::memcpy(&b, previous, sizeof b);
        return a == b;
    } else {
        return std::memcmp(input, previous, static_cast<std::size_t>(m) * sizeof(In)) == 0;
    }
}

// What the 16-bit input stage needs, copied out of the plan and the input
// tables once per call so that the compiler need not reload it after every
// store of an output sample (which may alias them, as far as it knows).
struct WideCells {
    const std::uint16_t* values[ConversionPlan::kMaxChannels] = {};
    std::uint32_t stride[ConversionPlan::kMaxChannels] = {};
    std::uint64_t multiplier = 0;
    unsigned shift = 0;
    std::uint32_t step = 0;
    std::uint32_t last = 0;  // the grid's last point

    WideCells(const ConversionPlan& plan, const InputTables& stage)
        : multiplier(plan.divider.multiplier()),
          shift(plan.divider.shift()),
          step(plan.step),
          last(static_cast<std::uint32_t>(plan.gridPoints) - 1) {
        if (stage.wideInput != nullptr) {
            for (int c = 0; c < plan.inputChannels; ++c) {
                values[c] = stage.wideInput + static_cast<std::size_t>(c) * ConversionPlan::kWideTableSize;
                stride[c] = plan.stride[static_cast<std::size_t>(c)];
            }
        }
    }
};

// 8-bit samples need only where their small tables are.
struct NarrowCells {
    const std::array<std::uint64_t, 256>* cellEntry;
    const std::array<std::uint32_t, 256>* upperStep;

    NarrowCells(const ConversionPlan&, const InputTables& stage)
        : cellEntry(stage.cellEntry), upperStep(stage.upperStep) {}
};

// What the input stage makes of sample s of channel c: its contribution to
// the cell offset (added to base), its fraction and the distance to its upper
// neighbour. 8-bit samples read all three from the small tables.
template <bool Exact>
inline void inputStage(const NarrowCells& cells, std::size_t c, std::uint8_t s, std::uint32_t& base,
                       std::uint32_t& fraction, std::uint32_t& upper) {
    const std::uint64_t entry = cells.cellEntry[c][s];
    base += ConversionPlan::cellOffsetOf(entry);
    upper = cells.upperStep[c][s];
    fraction = ConversionPlan::fractionOf(entry);
}

// 16-bit samples read the input curve's value and find the cell as the 8-bit
// plan's tables were built: cell v / step (through the divider) clamped to the
// grid's last point, fraction v % step, an upper neighbour while the cell is
// below the last point.
template <bool Exact>
inline void inputStage(const WideCells& cells, std::size_t c, std::uint16_t s, std::uint32_t& base,
                       std::uint32_t& fraction, std::uint32_t& upper) {
    const std::uint32_t value = cells.values[c][s];
    const std::uint32_t cell =
        Exact ? static_cast<std::uint32_t>((value * cells.multiplier) >> cells.shift) : value / cells.step;
    base += (cell < cells.last ? cell : cells.last) * cells.stride[c];
    fraction = value - cell * cells.step;
    upper = cell < cells.last ? cells.stride[c] : 0;
}

// M: 1 to 4, or 0 for any count read from the plan. N likewise: 1, 3, 4 or 0.
// Exact: the division by step is the divider's multiply and shift.
// In, Out: the sample types (uint8_t or uint16_t).
// The input stage reads `stage`.
template <typename In, typename Out, int M, int N, bool Exact>
void convertScalar(const ConversionPlan& plan, const InputTables& stage, const In* input, Out* output,
                   std::size_t pixels) {
    const int m = M != 0 ? M : plan.inputChannels;
    const int n = N != 0 ? N : plan.outputChannels;
    const std::uint16_t* clut = plan.clut.data();
    const Out* outputTable = outputTables(plan, output);
    const std::conditional_t<std::is_same_v<In, std::uint8_t>, NarrowCells, WideCells> cells(plan, stage);
    const std::uint64_t multiplier = plan.divider.multiplier();
    const unsigned shift = plan.divider.shift();
    const std::uint32_t step = plan.step;
    if (n == 0) {
        return;  // a LUT without outputs converts to nothing
    }

    const In* previous = input;
    const Out* previousOutput = output;
    for (std::size_t p = 0; p < pixels; ++p, input += m, output += n) {
        // Runs of equal pixels are converted once; the first pixel of every
        // call is always computed. The previous pixel's samples and results
        // are read back from the caller's buffers.
        if (p > 0 && samePixel<M>(input, previous, m)) {
            std::memcpy(output, previousOutput, static_cast<std::size_t>(n) * sizeof(Out));
            continue;
        }
        previous = input;
        previousOutput = output;
        std::uint32_t base = 0;
        std::uint32_t f[ConversionPlan::kMaxChannels] = {};
        std::uint32_t u[ConversionPlan::kMaxChannels] = {};
        for (int c = 0; c < m; ++c) {
            inputStage<Exact>(cells, static_cast<std::size_t>(c), input[c], base, f[c], u[c]);
        }
        sortByFraction<M>(f, u, m);

        std::uint32_t offsets[ConversionPlan::kMaxChannels + 1] = {};
        std::uint32_t weights[ConversionPlan::kMaxChannels + 1] = {};
        walkCorners<ScalarLanes, M>(base, step, f, u, m, offsets, weights);

        std::uint32_t sums[ConversionPlan::kMaxChannels] = {};
        if constexpr (kSwar && (N == 3 || N == 4)) {
            // Outputs 0 and 2 in the two halves of one 64-bit word, 1 and 3
            // in another: one multiply per vertex and pair. A half's sum stays
            // below 2^32, so nothing carries into the other half.
            constexpr std::uint64_t kHalves = 0x0000FFFF0000FFFFULL;
            std::uint64_t even = 0;
            std::uint64_t odd = 0;
            for (int j = 0; j <= m; ++j) {
                std::uint64_t four = 0;
                std::memcpy(&four, clut + offsets[j], sizeof four);
                even += (four & kHalves) * weights[j];
                odd += ((four >> 16) & kHalves) * weights[j];
            }
            sums[0] = static_cast<std::uint32_t>(even);
            sums[1] = static_cast<std::uint32_t>(odd);
            sums[2] = static_cast<std::uint32_t>(even >> 32);
            sums[3] = static_cast<std::uint32_t>(odd >> 32);
        } else {
            for (int k = 0; k < n; ++k) {
                for (int j = 0; j <= m; ++j) {
                    sums[k] += clut[offsets[j] + static_cast<std::uint32_t>(k)] * weights[j];
                }
            }
        }
        for (int k = 0; k < n; ++k) {
            const std::uint32_t value =
                Exact ? static_cast<std::uint32_t>((sums[k] * multiplier) >> shift) : sums[k] / step;
            output[k] = outputTable[static_cast<std::size_t>(k) * ConversionPlan::kOutputTableSize + value];
        }
    }
}

template <typename In, typename Out, int M, int N>
KernelForms<In, Out> scalarExact(bool exact) {
    return exact ? kernelForms<In, Out, convertScalar<In, Out, M, N, true>>()
                 : kernelForms<In, Out, convertScalar<In, Out, M, N, false>>();
}

template <typename In, typename Out, int M>
KernelForms<In, Out> scalarFor(int outputs, bool exact) {
    switch (outputs) {
    case 1:
        return scalarExact<In, Out, M, 1>(exact);
    case 3:
        return scalarExact<In, Out, M, 3>(exact);
    case 4:
        return scalarExact<In, Out, M, 4>(exact);
    default:
        return scalarExact<In, Out, M, 0>(exact);
    }
}

}  // namespace

template <typename In, typename Out>
KernelForms<In, Out> scalarKernelsFor(const ConversionPlan& plan) {
    const bool exact = plan.divider.exact();
    switch (plan.inputChannels) {
    case 1:
        return scalarFor<In, Out, 1>(plan.outputChannels, exact);
    case 2:
        return scalarFor<In, Out, 2>(plan.outputChannels, exact);
    case 3:
        return scalarFor<In, Out, 3>(plan.outputChannels, exact);
    case 4:
        return scalarFor<In, Out, 4>(plan.outputChannels, exact);
    default:
        return scalarFor<In, Out, 0>(plan.outputChannels, exact);
    }
}

template KernelForms<std::uint8_t, std::uint8_t> scalarKernelsFor(const ConversionPlan&);
template KernelForms<std::uint16_t, std::uint8_t> scalarKernelsFor(const ConversionPlan&);
template KernelForms<std::uint16_t, std::uint16_t> scalarKernelsFor(const ConversionPlan&);

}  // namespace linkcore
