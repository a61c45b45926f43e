// The kernel families behind selectKernel(); each file builds one family.
#pragma once

#include "PlanKernels.h"

namespace linkcore {

// Defined for the three pairs of sample types of PlanKernels.h.
template <typename In, typename Out>
PlanKernelOf<In, Out> scalarKernelFor(const ConversionPlan& plan);
// nullptr where the build has no AVX2 kernels (a compiler without the
// instructions, or a processor other than x86).
template <typename In, typename Out>
PlanKernelOf<In, Out> avx2KernelFor(const ConversionPlan& plan);

// The output tables for the output sample type: 8-bit samples rounded from
// the output curves, or the curves' 16-bit results.
inline const std::uint8_t* outputTables(const ConversionPlan& plan, const std::uint8_t*) {
    return plan.outputTable.data();
}
inline const std::uint16_t* outputTables(const ConversionPlan& plan, const std::uint16_t*) {
    return plan.wideOutputTable.data();
}

inline PlanKernel scalarKernel(const ConversionPlan& plan) {
    return scalarKernelFor<std::uint8_t, std::uint8_t>(plan);
}
inline PlanKernel avx2Kernel(const ConversionPlan& plan) { return avx2KernelFor<std::uint8_t, std::uint8_t>(plan); }

}  // namespace linkcore
