/*
 * Picks the function that converts pixels for a plan, from the kind of kernel asked for and the
 * sample types or formats. Each selection first tries the kind's own kernels, which come back
 * empty if the processor, the build or the plan rules them out, and then falls back to the scalar
 * ones. Lookup by format goes through a constant table that also says which tables the plan must
 * already hold. The only state is the processor check, made once and kept.
 */
#include "PlanKernels.h"

#include "PlanKernelsInternal.h"

#if defined(_MSC_VER)
#include <intrin.h>
#endif

namespace linkcore {

namespace {

bool readCpuHasAvx2() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
    int info[4] = {0, 0, 0, 0};
    __cpuid(info, 0);
    // Leaf 0 reports the highest leaf in info[0]; AVX2 is reported in leaf 7, which must not be
    // read where it does not exist.
    if (info[0] < 7) {
        return false;
    }
    __cpuid(info, 1);
    // The order matters: _xgetbv faults unless bit 27 (OSXSAVE) is set, so that bit is tested
    // first. Mask 6 asks for both the XMM and the YMM state, since without the system saving them
    // a thread switch would corrupt the registers.
    const bool osSavesYmm = (info[2] & (1 << 27)) != 0 && (_xgetbv(0) & 6) == 6;
    __cpuidex(info, 7, 0);
    return osSavesYmm && (info[1] & (1 << 5)) != 0;
#else
    return false;
#endif
}

// The kind's own kernels for the plan, empty where it has none.
template <typename In, typename Out>
KernelForms<In, Out> ownKernels(const ConversionPlan& plan, KernelKind kind) {
    switch (kind) {
    case KernelKind::Scalar:
        return scalarKernelsFor<In, Out>(plan);
    case KernelKind::Avx2:
    case KernelKind::Avx2NoGather:
        // Checked here so that a non-empty result can be run on this processor. The AVX2 side may
        // still return empty forms, for instance for 5 inputs.
        if (kernelKindRuns(kind)) {
            return avx2KernelsFor<In, Out>(plan, kind == KernelKind::Avx2);
        }
        return {};
    }
    return {};
}

template <typename In, typename Out>
KernelForms<In, Out> select(const ConversionPlan& plan, KernelKind kind) {
    const KernelForms<In, Out> own = ownKernels<In, Out>(plan, kind);
    // A null typed pointer marks empty forms: a 5-input plan asked for Avx2 ends up with the
    // scalar kernels.
    return own.typed != nullptr ? own : scalarKernelsFor<In, Out>(plan);
}

bool needsNothing(const ConversionPlan&) { return true; }
bool hasSixteenBitStage(const ConversionPlan& plan) { return plan.hasSixteenBitStage(); }
bool hasCieLabStage(const ConversionPlan& plan) { return plan.hasCieLabStage(); }
bool hasCieLabSixteenBitStage(const ConversionPlan& plan) { return plan.hasCieLabSixteenBitStage(); }

// The pairs of sample formats the kernels convert, with the sample types that
// hold them, the input tables they read and what the plan must have for them.
struct FormatPair {
    SampleFormat input;
    SampleFormat output;
    PixelKernel (*select)(const ConversionPlan& plan, KernelKind kind);
    bool (*ready)(const ConversionPlan& plan);
};

// The encoding is a template argument, so every instantiation has the one signature the table's
// select field takes.
template <typename In, typename Out, LabEncoding Encoding>
PixelKernel selectErased(const ConversionPlan& plan, KernelKind kind) {
    const KernelForms<In, Out> forms = select<In, Out>(plan, kind);
    return Encoding == LabEncoding::CieLab ? forms.erasedCieLab : forms.erased;
}

using U8 = std::uint8_t;
using U16 = std::uint16_t;
constexpr LabEncoding kPlain = LabEncoding::None;
constexpr LabEncoding kCieLab = LabEncoding::CieLab;

// ICCLab samples are what a link's Lab input takes: they read the plain
// tables. CIELab samples read the plan's CIELab tables.
constexpr FormatPair kFormatPairs[] = {
    {kUnsigned8, kUnsigned8, selectErased<U8, U8, kPlain>, needsNothing},
    {kUnsigned16, kUnsigned8, selectErased<U16, U8, kPlain>, hasSixteenBitStage},
    {kUnsigned16, kUnsigned16, selectErased<U16, U16, kPlain>, hasSixteenBitStage},
    {kIccLab8, kUnsigned8, selectErased<U8, U8, kPlain>, needsNothing},
    {kIccLab16, kUnsigned8, selectErased<U16, U8, kPlain>, hasSixteenBitStage},
    {kIccLab16, kUnsigned16, selectErased<U16, U16, kPlain>, hasSixteenBitStage},
    {kCieLab8, kUnsigned8, selectErased<U8, U8, kCieLab>, hasCieLabStage},
    {kCieLab16, kUnsigned8, selectErased<U16, U8, kCieLab>, hasCieLabSixteenBitStage},
    {kCieLab16, kUnsigned16, selectErased<U16, U16, kCieLab>, hasCieLabSixteenBitStage},
};

}  // namespace

bool cpuHasAvx2() {
    // The processor does not change while the process runs; asking it once
    // keeps the check out of every selection.
    static const bool hasAvx2 = readCpuHasAvx2();
    return hasAvx2;
}

bool kernelKindRuns(KernelKind kind) {
    switch (kind) {
    case KernelKind::Scalar:
        return true;
    case KernelKind::Avx2:
    case KernelKind::Avx2NoGather:
        return cpuHasAvx2() && avx2KernelsBuilt();
    }
    return false;
}

bool planHasKernelsOf(const ConversionPlan& plan, KernelKind kind) {
    // The 8-bit pair answers for the 16-bit ones too: the AVX2 refusals depend on the plan's
    // channels and divider, not on sample types.
    return ownKernels<std::uint8_t, std::uint8_t>(plan, kind).typed != nullptr;
}

PlanKernel selectKernel(const ConversionPlan& plan, KernelKind kind) {
    return select<std::uint8_t, std::uint8_t>(plan, kind).typed;
}

// Unlike selectPixelKernel, this does not check for the plan's 16-bit stage; the caller must have
// built it.
WideToNarrowKernel selectWideToNarrowKernel(const ConversionPlan& plan, KernelKind kind) {
    return select<std::uint16_t, std::uint8_t>(plan, kind).typed;
}

WideKernel selectWideKernel(const ConversionPlan& plan, KernelKind kind) {
    return select<std::uint16_t, std::uint16_t>(plan, kind).typed;
}

PixelKernel selectPixelKernel(const ConversionPlan& plan, KernelKind kind, SampleFormat input, SampleFormat output) {
    for (const FormatPair& pair : kFormatPairs) {
        if (pair.input == input && pair.output == output) {
            // No pair occurs twice in the table, so the first match decides.
            return pair.ready(plan) ? pair.select(plan, kind) : nullptr;
        }
    }
    return nullptr;
}

const char* kernelName(KernelKind kind) {
    switch (kind) {
    case KernelKind::Scalar:
        return "scalar";
    case KernelKind::Avx2:
        return "avx2";
    case KernelKind::Avx2NoGather:
        return "avx2-nogather";
    }
    return "scalar";
}

}  // namespace linkcore
