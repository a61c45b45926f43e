#include "PlanKernels.h"

#include <cstdlib>
#include <cstring>

#include "PlanKernelsInternal.h"

#if defined(_MSC_VER)
#include <intrin.h>
#endif

namespace linkcore {

bool cpuHasAvx2() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
    int info[4] = {0, 0, 0, 0};
    __cpuid(info, 0);
    if (info[0] < 7) {
        return false;
    }
    __cpuid(info, 1);
    const bool osSavesYmm = (info[2] & (1 << 27)) != 0 && (_xgetbv(0) & 6) == 6;
    __cpuidex(info, 7, 0);
    return osSavesYmm && (info[1] & (1 << 5)) != 0;
#else
    return false;
#endif
}

namespace {

template <typename In, typename Out>
PlanKernelOf<In, Out> select(const ConversionPlan& plan, KernelKind kind) {
    if (kind == KernelKind::Avx2 && cpuHasAvx2()) {
        if (PlanKernelOf<In, Out> kernel = avx2KernelFor<In, Out>(plan)) {
            return kernel;
        }
    }
    return scalarKernelFor<In, Out>(plan);
}

}  // namespace

PlanKernel selectKernel(const ConversionPlan& plan, KernelKind kind) {
    return select<std::uint8_t, std::uint8_t>(plan, kind);
}

WideToNarrowKernel selectWideToNarrowKernel(const ConversionPlan& plan, KernelKind kind) {
    return select<std::uint16_t, std::uint8_t>(plan, kind);
}

WideKernel selectWideKernel(const ConversionPlan& plan, KernelKind kind) {
    return select<std::uint16_t, std::uint16_t>(plan, kind);
}

KernelKind defaultKernelKind() {
    const char* chosen = std::getenv("LINK_KERNEL");
    if (chosen != nullptr && std::strcmp(chosen, "scalar") == 0) {
        return KernelKind::Scalar;
    }
    return cpuHasAvx2() ? KernelKind::Avx2 : KernelKind::Scalar;
}

const char* kernelName(KernelKind kind) { return kind == KernelKind::Avx2 ? "avx2" : "scalar"; }

}  // namespace linkcore
