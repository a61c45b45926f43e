// The kernel families behind selectKernel(); each file builds one family.
#pragma once

#include "PlanKernels.h"

namespace linkcore {

// One kernel in both forms: typed for the select*() functions, and with its
// samples behind void pointers for the table of sample formats.
template <typename In, typename Out>
struct KernelPair {
    PlanKernelOf<In, Out> typed = nullptr;
    PixelKernel erased = nullptr;
};

template <typename In, typename Out, PlanKernelOf<In, Out> Kernel>
void erasedKernel(const ConversionPlan& plan, const void* input, void* output, std::size_t pixels) {
    Kernel(plan, static_cast<const In*>(input), static_cast<Out*>(output), pixels);
}

template <typename In, typename Out, PlanKernelOf<In, Out> Kernel>
constexpr KernelPair<In, Out> kernelPair() {
    return {Kernel, erasedKernel<In, Out, Kernel>};
}

// Defined for the three pairs of sample types of PlanKernels.h.
template <typename In, typename Out>
KernelPair<In, Out> scalarKernelsFor(const ConversionPlan& plan);
// Empty where the build has no AVX2 kernels (a compiler without the
// instructions, or a processor other than x86) or the plan's shape has none.
// `gather`: read the tables with the gather instructions, or with loads.
template <typename In, typename Out>
KernelPair<In, Out> avx2KernelsFor(const ConversionPlan& plan, bool gather);
// Whether this build has the AVX2 kernels at all.
bool avx2KernelsBuilt();

template <typename In, typename Out>
PlanKernelOf<In, Out> scalarKernelFor(const ConversionPlan& plan) {
    return scalarKernelsFor<In, Out>(plan).typed;
}

// The output tables for the output sample type: 8-bit samples rounded from
// the output curves, or the curves' 16-bit results.
inline const std::uint8_t* outputTables(const ConversionPlan& plan, const std::uint8_t*) {
    return plan.outputTable.data();
}
inline const std::uint16_t* outputTables(const ConversionPlan& plan, const std::uint16_t*) {
    return plan.wideOutputTable.data();
}

}  // namespace linkcore
