// The kernel families behind selectKernel(); each file builds one family.
#pragma once

#include "PlanKernels.h"

namespace linkcore {

// A kernel's body: converts through the plan, reading the input stage's
// tables from `stage` (the plan's own, or those of another encoding of the
// samples, such as CIELab), everything else from the plan.
template <typename In, typename Out>
using StagedKernel = void (*)(const ConversionPlan& plan, const InputTables& stage, const In* input, Out* output,
                              std::size_t pixels);

// One kernel in every form: its body, typed for the select*() functions (the
// plan's own input tables), and with its samples behind void pointers for the
// table of sample formats, once for samples the plan's own input tables take
// and once for CIELab samples.
template <typename In, typename Out>
struct KernelForms {
    StagedKernel<In, Out> staged = nullptr;
    PlanKernelOf<In, Out> typed = nullptr;
    PixelKernel erased = nullptr;
    PixelKernel erasedCieLab = nullptr;
};

template <typename In, typename Out, StagedKernel<In, Out> Kernel>
void typedKernel(const ConversionPlan& plan, const In* input, Out* output, std::size_t pixels) {
    Kernel(plan, plan.inputTables(LabEncoding::None), input, output, pixels);
}

// The tables are looked up once per call, never per pixel.
template <typename In, typename Out, StagedKernel<In, Out> Kernel, LabEncoding Encoding>
void erasedKernel(const ConversionPlan& plan, const void* input, void* output, std::size_t pixels) {
    Kernel(plan, plan.inputTables(Encoding), static_cast<const In*>(input), static_cast<Out*>(output), pixels);
}

template <typename In, typename Out, StagedKernel<In, Out> Kernel>
constexpr KernelForms<In, Out> kernelForms() {
    return {Kernel, typedKernel<In, Out, Kernel>, erasedKernel<In, Out, Kernel, LabEncoding::None>,
            erasedKernel<In, Out, Kernel, LabEncoding::CieLab>};
}

// Defined for the three pairs of sample types of PlanKernels.h.
template <typename In, typename Out>
KernelForms<In, Out> scalarKernelsFor(const ConversionPlan& plan);
// Empty where the build has no AVX2 kernels (a compiler without the
// instructions, or a processor other than x86) or the plan's shape has none.
// `gather`: read the tables with the gather instructions, or with loads.
template <typename In, typename Out>
KernelForms<In, Out> avx2KernelsFor(const ConversionPlan& plan, bool gather);
// Whether this build has the AVX2 kernels at all.
bool avx2KernelsBuilt();

// The output tables for the output sample type: 8-bit samples rounded from
// the output curves, or the curves' 16-bit results.
inline const std::uint8_t* outputTables(const ConversionPlan& plan, const std::uint8_t*) {
    return plan.outputTable.data();
}
inline const std::uint16_t* outputTables(const ConversionPlan& plan, const std::uint16_t*) {
    return plan.wideOutputTable.data();
}

}  // namespace linkcore
