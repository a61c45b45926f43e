// AVX2 kernels for 3 and 4 inputs: eight pixels at a time.
//
// Each pixel's input samples are looked up in the plan's per-sample tables,
// then the fractions of the eight pixels are sorted by a compare-exchange
// network on vectors, and the weights and vertex offsets follow as in the
// scalar kernels. Each vertex's outputs are fetched four at a time as one
// 64-bit gather of 16-bit CLUT values; value x weight is formed as a 32-bit
// product from the low and high halves of a 16-bit multiply, and the sums are
// divided by step with the plan's multiply and shift. The output tables are
// read with a 32-bit gather whose low byte is the sample.
//
// Only the functions below are compiled for AVX2 (a target attribute rather
// than a flag for the whole file), so nothing shared with the rest of the
// program can pick up instructions that older processors lack.
#include "PlanKernelsInternal.h"

#if defined(__x86_64__) || defined(_M_X64)
#define LINK_HAVE_AVX2_KERNELS 1
#endif

#if defined(LINK_HAVE_AVX2_KERNELS)

#include <immintrin.h>

#include <cstring>

#if defined(__GNUC__)
#define LINK_AVX2 __attribute__((target("avx2")))
#else
#define LINK_AVX2
#endif

namespace linkcore {

namespace {

constexpr std::size_t kGroup = 8;

// Sorts the pair by fraction, largest first, moving the offsets along. Equal
// fractions may stay in either order: the vertex between them weighs 0.
LINK_AVX2 inline void orderPair(__m256i& fa, __m256i& ua, __m256i& fb, __m256i& ub) {
    const __m256i swap = _mm256_cmpgt_epi32(fb, fa);
    const __m256i high = _mm256_max_epu32(fa, fb);
    const __m256i low = _mm256_min_epu32(fa, fb);
    const __m256i upperA = _mm256_blendv_epi8(ua, ub, swap);
    const __m256i upperB = _mm256_blendv_epi8(ub, ua, swap);
    fa = high;
    fb = low;
    ua = upperA;
    ub = upperB;
}

// The four 32-bit weights of one half as 16-bit lanes, each repeated over
// the four outputs that one 64-bit gather brings.
LINK_AVX2 inline __m256i spreadWeights(__m128i weights) {
    const __m256i pattern = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 8, 9, 8, 9, 8, 9, 8, 9,  //
                                             0, 1, 0, 1, 0, 1, 0, 1, 8, 9, 8, 9, 8, 9, 8, 9);
    return _mm256_shuffle_epi8(_mm256_cvtepu32_epi64(weights), pattern);
}

// floor(sum / step) in every 32-bit lane: (sum x multiplier) >> shift, with
// the multiplier below 2^32 and the shift at least 32 (step <= 65535).
LINK_AVX2 inline __m256i divideByStep(__m256i sums, __m256i multiplier, __m128i shift) {
    const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(sums, multiplier), shift);
    const __m256i odd = _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(sums, 32), multiplier), shift);
    return _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
}

// M inputs (3 or 4), Q groups of four outputs (1 or 2).
template <std::size_t M, std::size_t Q>
LINK_AVX2 void convertGroups(const ConversionPlan& plan, const std::uint8_t* input, std::uint8_t* output,
                             std::size_t groups) {
    const int n = plan.outputChannels;
    const std::size_t outputBytes = static_cast<std::size_t>(n);
    const auto* clut = reinterpret_cast<const long long*>(plan.clut.data());
    const auto* outputTable = reinterpret_cast<const int*>(plan.outputTable.data());
    const __m256i step = _mm256_set1_epi32(static_cast<int>(plan.step));
    const __m256i multiplier = _mm256_set1_epi64x(static_cast<long long>(plan.divider.multiplier()));
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(plan.divider.shift()));
    // Where output k's table starts; outputs past N read table 0 and are
    // dropped.
    __m256i tableStart[Q];
    for (std::size_t q = 0; q < Q; ++q) {
        int starts[4];
        for (std::size_t k = 0; k < 4; ++k) {
            const int channel = static_cast<int>(q * 4 + k);
            starts[k] = channel < n ? channel * static_cast<int>(ConversionPlan::kOutputTableSize) : 0;
        }
        tableStart[q] = _mm256_setr_epi32(starts[0], starts[1], starts[2], starts[3], starts[0], starts[1],
                                          starts[2], starts[3]);
    }
    const __m256i lowByte = _mm256_set1_epi32(0xFF);

    alignas(32) std::uint32_t base[kGroup];
    alignas(32) std::uint32_t fraction[M][kGroup];
    alignas(32) std::uint32_t upper[M][kGroup];
    alignas(32) std::uint8_t samples[kGroup][Q * 4];
    for (std::size_t g = 0; g < groups; ++g, input += kGroup * M, output += kGroup * outputBytes) {
        for (std::size_t i = 0; i < kGroup; ++i) {
            const std::uint8_t* pixel = input + i * M;
            std::uint32_t offset = 0;
            for (std::size_t c = 0; c < M; ++c) {
                offset += plan.cellOffset[c][pixel[c]];
                fraction[c][i] = plan.fraction[c][pixel[c]];
                upper[c][i] = plan.upperOffset[c][pixel[c]];
            }
            base[i] = offset;
        }
        __m256i f[M];
        __m256i u[M];
        for (std::size_t c = 0; c < M; ++c) {
            f[c] = _mm256_load_si256(reinterpret_cast<const __m256i*>(fraction[c]));
            u[c] = _mm256_load_si256(reinterpret_cast<const __m256i*>(upper[c]));
        }
        if constexpr (M == 3) {
            orderPair(f[0], u[0], f[1], u[1]);
            orderPair(f[1], u[1], f[2], u[2]);
            orderPair(f[0], u[0], f[1], u[1]);
        } else {
            orderPair(f[0], u[0], f[1], u[1]);
            orderPair(f[2], u[2], f[3], u[3]);
            orderPair(f[0], u[0], f[2], u[2]);
            orderPair(f[1], u[1], f[3], u[3]);
            orderPair(f[1], u[1], f[2], u[2]);
        }
        __m256i offsets[M + 1];
        __m256i weights[M + 1];
        offsets[0] = _mm256_load_si256(reinterpret_cast<const __m256i*>(base));
        weights[0] = _mm256_sub_epi32(step, f[0]);
        for (std::size_t j = 1; j < M; ++j) {
            offsets[j] = _mm256_add_epi32(offsets[j - 1], u[j - 1]);
            weights[j] = _mm256_sub_epi32(f[j - 1], f[j]);
        }
        offsets[M] = _mm256_add_epi32(offsets[M - 1], u[M - 1]);
        weights[M] = f[M - 1];

        // Pixels 0-3, then 4-7. Within a half, `even` collects pixels 0 and 2
        // (one per 128-bit lane), `odd` pixels 1 and 3, four outputs each.
        for (std::size_t half = 0; half < 2; ++half) {
            __m256i even[Q];
            __m256i odd[Q];
            for (std::size_t q = 0; q < Q; ++q) {
                even[q] = _mm256_setzero_si256();
                odd[q] = _mm256_setzero_si256();
            }
            for (std::size_t j = 0; j <= M; ++j) {
                const __m128i vertex =
                    half == 0 ? _mm256_castsi256_si128(offsets[j]) : _mm256_extracti128_si256(offsets[j], 1);
                const __m256i weight = spreadWeights(
                    half == 0 ? _mm256_castsi256_si128(weights[j]) : _mm256_extracti128_si256(weights[j], 1));
                for (std::size_t q = 0; q < Q; ++q) {
                    const __m128i at = _mm_add_epi32(vertex, _mm_set1_epi32(static_cast<int>(4 * q)));
                    const __m256i values = _mm256_i32gather_epi64(clut, at, 2);
                    const __m256i low = _mm256_mullo_epi16(values, weight);
                    const __m256i high = _mm256_mulhi_epu16(values, weight);
                    even[q] = _mm256_add_epi32(even[q], _mm256_unpacklo_epi16(low, high));
                    odd[q] = _mm256_add_epi32(odd[q], _mm256_unpackhi_epi16(low, high));
                }
            }
            for (std::size_t q = 0; q < Q; ++q) {
                const __m256i evenAt = _mm256_add_epi32(divideByStep(even[q], multiplier, shift), tableStart[q]);
                const __m256i oddAt = _mm256_add_epi32(divideByStep(odd[q], multiplier, shift), tableStart[q]);
                const __m256i evenOut = _mm256_and_si256(_mm256_i32gather_epi32(outputTable, evenAt, 1), lowByte);
                const __m256i oddOut = _mm256_and_si256(_mm256_i32gather_epi32(outputTable, oddAt, 1), lowByte);
                // Per lane: pixel 0|2 outputs, pixel 1|3 outputs as 16 bits,
                // then as bytes; the permute puts pixels 0..3 in order.
                const __m256i words = _mm256_packus_epi32(evenOut, oddOut);
                const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
                alignas(16) std::uint8_t four[16];
                _mm_store_si128(reinterpret_cast<__m128i*>(four), _mm256_castsi256_si128(bytes));
                for (std::size_t p = 0; p < 4; ++p) {
                    std::memcpy(samples[half * 4 + p] + q * 4, four + p * 4, 4);
                }
            }
        }
        if (outputBytes == Q * 4) {
            std::memcpy(output, samples, kGroup * outputBytes);
        } else {
            for (std::size_t i = 0; i < kGroup; ++i) {
                std::memcpy(output + i * outputBytes, samples[i], outputBytes);
            }
        }
    }
}

template <std::size_t M, std::size_t Q>
LINK_AVX2 void convertAvx2(const ConversionPlan& plan, const std::uint8_t* input, std::uint8_t* output,
                           std::size_t pixels) {
    const std::size_t groups = pixels / kGroup;
    convertGroups<M, Q>(plan, input, output, groups);
    const std::size_t done = groups * kGroup;
    if (done < pixels) {
        scalarKernel(plan)(plan, input + done * M, output + done * static_cast<std::size_t>(plan.outputChannels),
                           pixels - done);
    }
}

}  // namespace

PlanKernel avx2Kernel(const ConversionPlan& plan) {
    if (!plan.divider.exact() || plan.divider.shift() < 32 || plan.outputChannels == 0) {
        return nullptr;
    }
    const bool twoGroups = plan.outputChannels > 4;
    switch (plan.inputChannels) {
    case 3:
        return twoGroups ? convertAvx2<3, 2> : convertAvx2<3, 1>;
    case 4:
        return twoGroups ? convertAvx2<4, 2> : convertAvx2<4, 1>;
    default:
        return nullptr;
    }
}

}  // namespace linkcore

#else

namespace linkcore {

PlanKernel avx2Kernel(const ConversionPlan&) { return nullptr; }

}  // namespace linkcore

#endif
