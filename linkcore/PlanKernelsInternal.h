// The kernel families behind selectKernel(); each file builds one family.
#pragma once

#include "PlanKernels.h"

namespace linkcore {

PlanKernel scalarKernel(const ConversionPlan& plan);
// nullptr where the build has no AVX2 kernels (a compiler without the
// instructions, or a processor other than x86).
PlanKernel avx2Kernel(const ConversionPlan& plan);

}  // namespace linkcore
