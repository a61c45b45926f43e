// Kernels that convert pixels through a ConversionPlan. Every kernel gives the
// same samples as every other and as the reference pipeline; they differ only
// in speed. One function per input count (1 to 4, and one for 5 to 8), each with
// a portable scalar form and, where the processor has AVX2, vector forms
// chosen at run time; and each for 8-bit samples in and out, 16-bit samples
// (native byte order) in and 8-bit out, and 16-bit in and out. The 16-bit
// forms need the plan's 16-bit stage (buildSixteenBitStage).
//
// Which kind is fastest depends on the processor more than on the plan (the
// AVX2 gathers are slow on some), so KernelChoice.h times them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ConversionPlan.h"
#include "SampleFormat.h"

namespace linkcore {

enum class KernelKind {
    Scalar,
    // Eight pixels at a time; tables read with the AVX2 gather instructions.
    Avx2,
    // The same arithmetic on eight pixels at a time, the tables read with
    // ordinary loads, for processors whose gathers are slow.
    Avx2NoGather,
};

// Every kind, in the order above.
constexpr KernelKind kKernelKinds[] = {KernelKind::Scalar, KernelKind::Avx2, KernelKind::Avx2NoGather};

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
// Any of the above, its samples described by the SampleFormat pair it was
// selected for.
using PixelKernel = void (*)(const ConversionPlan& plan, const void* input, void* output, std::size_t pixels);

// Whether this processor runs the AVX2 kernels. Read from the processor once.
bool cpuHasAvx2();

// Whether this processor (and this build) runs kernels of `kind`.
bool kernelKindRuns(KernelKind kind);

// Whether the plan has kernels of `kind` of its own, rather than the scalar
// ones that select*() fall back to (the vector kinds take 1 to 4 inputs).
bool planHasKernelsOf(const ConversionPlan& plan, KernelKind kind);

// The kernel of `kind` for the plan's input count; the scalar one when the
// processor lacks `kind` or the plan has no kernel of it.
PlanKernel selectKernel(const ConversionPlan& plan, KernelKind kind);
WideToNarrowKernel selectWideToNarrowKernel(const ConversionPlan& plan, KernelKind kind);
WideKernel selectWideKernel(const ConversionPlan& plan, KernelKind kind);

// The same kernels looked up by the formats of the samples in and out (8-bit
// to 8-bit, 16-bit to 8-bit, 16-bit to 16-bit; the input plain, ICCLab or
// CIELab); nullptr for a pair no kernel converts, a 16-bit input when the
// plan has no 16-bit stage, or a CIELab input before the plan has its CIELab
// tables for that depth (buildCieLabStage). A CIELab kernel reads those
// tables instead of the plain ones, and nothing else differs.
PixelKernel selectPixelKernel(const ConversionPlan& plan, KernelKind kind, SampleFormat input, SampleFormat output);

// "scalar", "avx2", "avx2-nogather".
const char* kernelName(KernelKind kind);

}  // namespace linkcore
