// Which kind of kernel converts with a plan: the fastest on this processor,
// found by timing every kind that runs here on a few thousand pixels of the
// plan itself. Every kind gives the same samples, so the choice changes only
// the speed. The caller chooses once per plan (at load) and keeps the kind.
#pragma once

#include "ConversionPlan.h"
#include "PlanKernels.h"
#include "SampleFormat.h"

namespace linkcore {

// The kind that `request` names (kernelName()), when it runs here and the
// plan has kernels of it; otherwise, and for a null request, the kind that
// converts the formats fastest, measured (well under a millisecond). The
// programs pass the LINK_KERNEL environment variable as the request, so that
// "scalar" or "avx2" forces a kind for comparisons; the engine reads no
// environment itself. 16-bit formats need the plan's 16-bit stage; a pair
// that no kernel converts gives the scalar kind.
KernelKind chooseKernelKind(const ConversionPlan& plan, const char* request, SampleFormat input = kUnsigned8,
                            SampleFormat output = kUnsigned8);

// The kind a request names, when it runs here and the plan has kernels of
// it; false for a null or unknown request.
bool requestedKernelKind(const ConversionPlan& plan, const char* request, KernelKind& kind);

}  // namespace linkcore
