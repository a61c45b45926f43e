#include "PlanKernelsInternal.h"

namespace linkcore {

PlanKernel avx2Kernel(const ConversionPlan&) { return nullptr; }

}  // namespace linkcore
