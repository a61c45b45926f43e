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

inline PlanKernel scalarKernel(const ConversionPlan& plan) {
    return scalarKernelFor<std::uint8_t, std::uint8_t>(plan);
}
inline PlanKernel avx2Kernel(const ConversionPlan& plan) { return avx2KernelFor<std::uint8_t, std::uint8_t>(plan); }

}  // namespace linkcore
