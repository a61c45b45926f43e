// Kernels that convert pixels through a ConversionPlan. Every kernel gives the
// same samples as every other and as the reference pipeline; they differ only
// in speed. One function per input count (3, 4, and one for 5 to 8), each with
// a portable scalar form and, where the processor has AVX2, a vector form
// chosen at run time; and each for 8-bit samples in and out, 16-bit samples
// (native byte order) in and 8-bit out, and 16-bit in and out. The 16-bit
// forms need the plan's 16-bit stage (buildSixteenBitStage).
#pragma once

#include <cstddef>
#include <cstdint>

#include "ConversionPlan.h"

namespace linkcore {

enum class KernelKind { Scalar, Avx2 };

// Converts `pixels` pixels of plan.inputChannels samples into
// plan.outputChannels samples. Thread-safe: the plan is only read, and the
// one-pixel cache lives in the call.
template <typename In, typename Out>
using PlanKernelOf = void (*)(const ConversionPlan& plan, const In* input, Out* output, std::size_t pixels);
using PlanKernel = PlanKernelOf<std::uint8_t, std::uint8_t>;
// 16-bit samples in; 8-bit samples out, rounded as for 8-bit input.
using WideToNarrowKernel = PlanKernelOf<std::uint16_t, std::uint8_t>;
// 16-bit samples in; the output curves' 16-bit results out.
using WideKernel = PlanKernelOf<std::uint16_t, std::uint16_t>;

// Whether this processor runs the AVX2 kernels.
bool cpuHasAvx2();

// The kernel of `kind` for the plan's input count; the scalar one when `kind`
// is Avx2 but the processor lacks it.
PlanKernel selectKernel(const ConversionPlan& plan, KernelKind kind);
WideToNarrowKernel selectWideToNarrowKernel(const ConversionPlan& plan, KernelKind kind);
WideKernel selectWideKernel(const ConversionPlan& plan, KernelKind kind);

// The fastest kind this processor runs, unless the environment variable
// LINK_KERNEL says "scalar" (for comparisons; "avx2" or anything else means
// the fastest available).
KernelKind defaultKernelKind();

const char* kernelName(KernelKind kind);

}  // namespace linkcore
