// Kernels that convert 8-bit pixels through a ConversionPlan. Every kernel
// gives the same bytes as every other and as the reference pipeline; they
// differ only in speed. One function per input count (3, 4, and one for 5 to
// 8), each with a portable scalar form and, where the processor has AVX2, a
// vector form chosen at run time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ConversionPlan.h"

namespace linkcore {

enum class KernelKind { Scalar, Avx2 };

// Converts `pixels` pixels of plan.inputChannels samples into
// plan.outputChannels samples. Thread-safe: the plan is only read, and the
// one-pixel cache lives in the call.
using PlanKernel = void (*)(const ConversionPlan& plan, const std::uint8_t* input, std::uint8_t* output,
                            std::size_t pixels);

// Whether this processor runs the AVX2 kernels.
bool cpuHasAvx2();

// The kernel of `kind` for the plan's input count; the scalar one when `kind`
// is Avx2 but the processor lacks it.
PlanKernel selectKernel(const ConversionPlan& plan, KernelKind kind);

// The fastest kind this processor runs, unless the environment variable
// LINK_KERNEL says "scalar" (for comparisons; "avx2" or anything else means
// the fastest available).
KernelKind defaultKernelKind();

const char* kernelName(KernelKind kind);

}  // namespace linkcore
