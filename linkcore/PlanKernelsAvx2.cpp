// AVX2 kernels for 1 to 4 inputs: eight pixels at a time, for 8- or 16-bit
// samples in and 8- or 16-bit samples out.
//
// The plan's packed entry of every sample (cell offset, fraction, upper flag)
// is gathered, the fractions of the eight pixels are sorted by the shared
// compare-exchange network on vectors, and the weights and vertex offsets
// follow by the shared corner walk (PlanKernelsSimplex.h). Each vertex's
// outputs are fetched four at a time as one 64-bit gather of 16-bit CLUT
// values; value x weight is formed as a 32-bit product from the low and high
// halves of a 16-bit multiply, and the sums are divided by step with the
// plan's multiply and shift. The output tables are read one sample at a time,
// which is faster than a gather here.
// 16-bit samples change how a group's samples are loaded and the input
// stage: their input curve values are gathered from the plan's 16-bit stage
// and divided by step here. 16-bit output only changes which tables are read.
// A group of eight that only repeats the pixel before it copies its result,
// as the scalar kernels' one-pixel cache does.
//
// The no-gather form reads every table value with an ordinary load and puts
// the vectors together from them; the arithmetic is the same. Processors that
// slow their gathers down (as a defence against side channels) run it faster.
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

#include <array>
#include <cstring>
#include <type_traits>

#if defined(__GNUC__)
#define LINK_AVX2 __attribute__((target("avx2")))
#else
#define LINK_AVX2
#endif

#define LINK_LANES_TARGET LINK_AVX2
#include "PlanKernelsSimplex.h"

namespace linkcore {

namespace {

constexpr std::size_t kGroup = 8;

// Eight pixels' numbers for the shared sorting network and corner walk.
struct Avx2Lanes {
    using Value = __m256i;
    LINK_AVX2 static void orderPair(Value& fa, Value& ua, Value& fb, Value& ub) {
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
    LINK_AVX2 static Value add(Value a, Value b) { return _mm256_add_epi32(a, b); }
    LINK_AVX2 static Value sub(Value a, Value b) { return _mm256_sub_epi32(a, b); }
};

// The four 32-bit weights of one half as 16-bit lanes, each repeated over
// the four outputs that one 64-bit gather brings.
LINK_AVX2 inline __m256i spreadWeights(__m128i weights) {
    const __m256i pattern = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 8, 9, 8, 9, 8, 9, 8, 9,  //
                                             0, 1, 0, 1, 0, 1, 0, 1, 8, 9, 8, 9, 8, 9, 8, 9);
    return _mm256_shuffle_epi8(_mm256_cvtepu32_epi64(weights), pattern);
}

// floor(sum / step) in every 32-bit lane: (sum x multiplier) >> shift, the
// 64-bit products formed for the even and the odd lanes apart (the
// multiplier is below 2^32, and every quotient below 2^16).
LINK_AVX2 inline __m256i divideByStep(__m256i sums, __m256i multiplier, __m128i shift) {
    const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(sums, multiplier), shift);
    const __m256i odd = _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(sums, 32), multiplier), shift);
    return _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
}

// The samples of eight pixels, one vector per input channel, one sample per
// 32-bit lane. Reads exactly the group's 8 x M samples.
template <std::size_t M>
LINK_AVX2 inline void loadSamples(const std::uint8_t* input, __m256i* samples) {
    if constexpr (M == 1) {
        samples[0] = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(input)));
    } else if constexpr (M == 2) {
        // The first samples of the eight pixels to the low half, the second
        // ones to the high half.
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input));
        const __m128i byChannel =
            _mm_shuffle_epi8(pixels, _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15));
        samples[0] = _mm256_cvtepu8_epi32(byChannel);
        samples[1] = _mm256_cvtepu8_epi32(_mm_srli_si128(byChannel, 8));
    } else if constexpr (M == 4) {
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(input));
        const __m256i lowByte = _mm256_set1_epi32(0xFF);
        for (std::size_t c = 0; c < 4; ++c) {
            samples[c] = _mm256_and_si256(_mm256_srli_epi32(pixels, static_cast<int>(8 * c)), lowByte);
        }
    } else {
        // Bytes 0..11 (pixels 0-3) to the low lane, 12..23 to the high lane.
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input));
        const __m128i rest = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(input + 16));
        const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(first), rest, 1);
        const __m256i lanes = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 5));
        const char z = -128;  // a shuffle index that yields 0
        samples[0] = _mm256_shuffle_epi8(lanes, _mm256_setr_epi8(0, z, z, z, 3, z, z, z, 6, z, z, z, 9, z, z, z,  //
                                                                 0, z, z, z, 3, z, z, z, 6, z, z, z, 9, z, z, z));
        samples[1] = _mm256_shuffle_epi8(lanes, _mm256_setr_epi8(1, z, z, z, 4, z, z, z, 7, z, z, z, 10, z, z, z,  //
                                                                 1, z, z, z, 4, z, z, z, 7, z, z, z, 10, z, z, z));
        samples[2] = _mm256_shuffle_epi8(lanes, _mm256_setr_epi8(2, z, z, z, 5, z, z, z, 8, z, z, z, 11, z, z, z,  //
                                                                 2, z, z, z, 5, z, z, z, 8, z, z, z, 11, z, z, z));
    }
}

// The same for 16-bit samples, 8 x M of them.
template <std::size_t M>
LINK_AVX2 inline void loadSamples(const std::uint16_t* input, __m256i* samples) {
    if constexpr (M == 1) {
        samples[0] = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(input)));
    } else if constexpr (M == 2) {
        // A pixel is one 32-bit word: its first sample in the low half.
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(input));
        samples[0] = _mm256_and_si256(pixels, _mm256_set1_epi32(0xFFFF));
        samples[1] = _mm256_srli_epi32(pixels, 16);
    } else if constexpr (M == 4) {
        // Pixels 0-3, then 4-7, two pixels to a 128-bit lane. Within a lane
        // the samples are regrouped so that 32-bit word c holds channel c of
        // both pixels; the words are then reordered across the lanes so that
        // 64-bit word c holds channel c of all four pixels.
        const __m256i byChannel = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,  //
                                                   0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
        const __m256i pairs = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        const __m256i first = _mm256_permutevar8x32_epi32(
            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(input)), byChannel), pairs);
        const __m256i second = _mm256_permutevar8x32_epi32(
            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(input + 16)), byChannel), pairs);
        // Low lane: channel 0 (even) or 1 (odd) of pixels 0-7; high lane:
        // channel 2 or 3.
        const __m256i even = _mm256_unpacklo_epi64(first, second);
        const __m256i odd = _mm256_unpackhi_epi64(first, second);
        samples[0] = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(even));
        samples[1] = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(odd));
        samples[2] = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(even, 1));
        samples[3] = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(odd, 1));
    } else {
        // Three 16-byte loads cover the group's 48 bytes exactly. Each pair
        // of pixels (12 bytes) is moved to the start of a 128-bit lane:
        // pixels 0-1 and 4-5 into `outer`, 2-3 and 6-7 into `inner`.
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + 8));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input + 16));
        const __m256i outer = _mm256_inserti128_si256(_mm256_castsi128_si256(a), _mm_alignr_epi8(c, b, 8), 1);
        const __m256i inner =
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_alignr_epi8(b, a, 12)), _mm_srli_si128(c, 4), 1);
        // Channel ch of a lane's first pixel is bytes 2ch and 2ch + 1, of its
        // second pixel 2ch + 6 and 2ch + 7. Outer pixels go to the 32-bit
        // words 0-1 of their lane, inner ones to words 2-3.
        const char z = -128;  // a shuffle index that yields 0
        for (std::size_t ch = 0; ch < 3; ++ch) {
            const char a0 = static_cast<char>(2 * ch);
            const char a1 = static_cast<char>(2 * ch + 1);
            const char b0 = static_cast<char>(2 * ch + 6);
            const char b1 = static_cast<char>(2 * ch + 7);
            const __m256i outerOrder = _mm256_setr_epi8(a0, a1, z, z, b0, b1, z, z, z, z, z, z, z, z, z, z,  //
                                                        a0, a1, z, z, b0, b1, z, z, z, z, z, z, z, z, z, z);
            const __m256i innerOrder = _mm256_setr_epi8(z, z, z, z, z, z, z, z, a0, a1, z, z, b0, b1, z, z,  //
                                                        z, z, z, z, z, z, z, z, a0, a1, z, z, b0, b1, z, z);
            samples[ch] =
                _mm256_or_si256(_mm256_shuffle_epi8(outer, outerOrder), _mm256_shuffle_epi8(inner, innerOrder));
        }
    }
}

// Whether all eight pixels at `input` equal the pixel just before it: then
// every pixel equals its predecessor, which one comparison of the group's
// samples with the same samples shifted by one pixel tells.
template <std::size_t M, typename In>
inline bool repeatsPrevious(const In* input) {
    return std::memcmp(input, input - M, kGroup * M * sizeof(In)) == 0;
}

// Eight copies of the result just before `output`.
LINK_AVX2 inline void repeatPrevious(std::uint8_t* output, std::size_t outputBytes) {
    if (outputBytes == 4) {
        std::uint32_t previous = 0;
        std::memcpy(&previous, output - 4, 4);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(output), _mm256_set1_epi32(static_cast<int>(previous)));
        return;
    }
    for (std::size_t i = 0; i < kGroup; ++i) {
        std::memcpy(output + i * outputBytes, output - outputBytes, outputBytes);
    }
}

LINK_AVX2 inline void repeatPrevious(std::uint16_t* output, std::size_t outputs) {
    if (outputs == 4) {
        std::uint64_t previous = 0;
        std::memcpy(&previous, output - 4, 8);
        const __m256i copies = _mm256_set1_epi64x(static_cast<long long>(previous));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(output), copies);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(output + 16), copies);
        return;
    }
    for (std::size_t i = 0; i < kGroup; ++i) {
        std::memcpy(output + i * outputs, output - outputs, outputs * sizeof(std::uint16_t));
    }
}

// What the gathers bring, read with one load per value instead: the packed
// entries of four pixels' samples of one channel (`samples` points at the
// first pixel's, the next are M further on) ...
template <std::size_t M>
LINK_AVX2 inline __m256i loadEntries(const std::uint64_t* entries, const std::uint8_t* samples) {
    return _mm256_setr_epi64x(static_cast<long long>(entries[samples[0]]), static_cast<long long>(entries[samples[M]]),
                              static_cast<long long>(entries[samples[2 * M]]),
                              static_cast<long long>(entries[samples[3 * M]]));
}

// ... the input curve's values of eight pixels' samples of one channel ...
template <std::size_t M>
LINK_AVX2 inline __m256i loadCurveValues(const std::uint16_t* values, const std::uint16_t* samples) {
    return _mm256_setr_epi32(values[samples[0]], values[samples[M]], values[samples[2 * M]], values[samples[3 * M]],
                             values[samples[4 * M]], values[samples[5 * M]], values[samples[6 * M]],
                             values[samples[7 * M]]);
}

// ... and four CLUT values (four outputs) at each of four offsets.
LINK_AVX2 inline __m256i loadClutValues(const std::uint16_t* clut, const std::uint32_t* offsets) {
    std::uint64_t four[4];
    for (std::size_t p = 0; p < 4; ++p) {
        std::memcpy(&four[p], clut + offsets[p], sizeof four[p]);
    }
    return _mm256_setr_epi64x(static_cast<long long>(four[0]), static_cast<long long>(four[1]),
                              static_cast<long long>(four[2]), static_cast<long long>(four[3]));
}

// M inputs (1 to 4), Q groups of four outputs (1 or 2).
// In, Out: the sample types (uint8_t or uint16_t).
// Gather: the tables are read with gathers, or with one load per value.
// The input stage reads `stage`.
template <typename In, typename Out, std::size_t M, std::size_t Q, bool Gather>
LINK_AVX2 void convertGroups(const ConversionPlan& plan, const InputTables& stage, const In* input, Out* output,
                             std::size_t groups) {
    const int n = plan.outputChannels;
    const std::size_t outputBytes = static_cast<std::size_t>(n);  // samples, of Out each
    const auto* clut = reinterpret_cast<const long long*>(plan.clut.data());
    const std::uint16_t* clutValues = plan.clut.data();
    const Out* tables = outputTables(plan, output);
    const __m256i step = _mm256_set1_epi32(static_cast<int>(plan.step));
    const __m256i multiplier = _mm256_set1_epi64x(static_cast<long long>(plan.divider.multiplier()));
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(plan.divider.shift()));
    // Each group of four outputs stores only the outputs the link has.
    std::size_t outputsInQuad[Q];
    for (std::size_t q = 0; q < Q; ++q) {
        outputsInQuad[q] = outputBytes - q * 4 < 4 ? outputBytes - q * 4 : 4;
    }
    const std::size_t tableOffset[4] = {0, ConversionPlan::kOutputTableSize, 2 * ConversionPlan::kOutputTableSize,
                                        3 * ConversionPlan::kOutputTableSize};

    const __m256i fractionMask = _mm256_set1_epi32(0xFFFF);
    __m256i stride[M];
    for (std::size_t c = 0; c < M; ++c) {
        stride[c] = _mm256_set1_epi32(static_cast<int>(plan.stride[c]));
    }
    // The input stage's tables, and the grid's last point.
    const std::array<std::uint64_t, 256>* cellEntries = stage.cellEntry;
    const std::uint16_t* wideValues[M] = {};
    if constexpr (std::is_same_v<In, std::uint16_t>) {
        for (std::size_t c = 0; c < M; ++c) {
            wideValues[c] = stage.wideInput + c * ConversionPlan::kWideTableSize;
        }
    }
    const __m256i lastPoint = _mm256_set1_epi32(plan.gridPoints - 1);
    for (std::size_t g = 0; g < groups; ++g, input += kGroup * M, output += kGroup * outputBytes) {
        // A group that only repeats the pixel before it (flat areas) copies
        // that pixel's result; the first group of a call is always computed.
        if (g > 0 && repeatsPrevious<M>(input)) {
            repeatPrevious(output, outputBytes);
            continue;
        }
        __m256i samples[M];
        if constexpr (Gather) {
            loadSamples<M>(input, samples);
        }
        __m256i f[M];
        __m256i u[M];
        __m256i base = _mm256_setzero_si256();
        for (std::size_t c = 0; c < M; ++c) {
            if constexpr (std::is_same_v<In, std::uint8_t>) {
                const std::uint64_t* entries = cellEntries[c].data();
                __m256i first;
                __m256i second;
                if constexpr (Gather) {
                    const auto* gathered = reinterpret_cast<const long long*>(entries);
                    first = _mm256_i32gather_epi64(gathered, _mm256_castsi256_si128(samples[c]), 8);
                    second = _mm256_i32gather_epi64(gathered, _mm256_extracti128_si256(samples[c], 1), 8);
                } else {
                    first = loadEntries<M>(entries, input + c);
                    second = loadEntries<M>(entries, input + 4 * M + c);
                }
                // Low and high halves of the eight entries, back in pixel order.
                const __m256i low = _mm256_permute4x64_epi64(
                    _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(first), _mm256_castsi256_ps(second),
                                                          _MM_SHUFFLE(2, 0, 2, 0))),
                    _MM_SHUFFLE(3, 1, 2, 0));
                const __m256i packed = _mm256_permute4x64_epi64(
                    _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(first), _mm256_castsi256_ps(second),
                                                          _MM_SHUFFLE(3, 1, 3, 1))),
                    _MM_SHUFFLE(3, 1, 2, 0));
                base = _mm256_add_epi32(base, low);
                f[c] = _mm256_and_si256(packed, fractionMask);
                u[c] = _mm256_and_si256(_mm256_cmpgt_epi32(packed, fractionMask), stride[c]);
            } else {
                // The input curve's values (a 32-bit gather, the upper
                // neighbour masked off), then cell = value / step through the
                // divider, clamped to the grid's last point, and fraction =
                // value - cell x step, which fits a 16-bit multiply.
                __m256i values;
                if constexpr (Gather) {
                    const auto* gathered = reinterpret_cast<const int*>(wideValues[c]);
                    values = _mm256_and_si256(_mm256_i32gather_epi32(gathered, samples[c], 2), fractionMask);
                } else {
                    values = loadCurveValues<M>(wideValues[c], input + c);
                }
                const __m256i cell = divideByStep(values, multiplier, shift);
                f[c] = _mm256_sub_epi32(values, _mm256_mullo_epi16(cell, step));
                base = _mm256_add_epi32(base, _mm256_mullo_epi32(_mm256_min_epu32(cell, lastPoint), stride[c]));
                u[c] = _mm256_and_si256(_mm256_cmpgt_epi32(lastPoint, cell), stride[c]);
            }
        }
        sortFractions<Avx2Lanes, static_cast<int>(M)>(f, u);
        __m256i offsets[M + 1];
        __m256i weights[M + 1];
        walkCorners<Avx2Lanes, static_cast<int>(M)>(base, step, f, u, static_cast<int>(M), offsets, weights);
        // Without gathers the vertices' offsets are read one by one.
        alignas(32) std::uint32_t vertexOffsets[Gather ? 1 : M + 1][8];
        if constexpr (!Gather) {
            for (std::size_t j = 0; j <= M; ++j) {
                _mm256_store_si256(reinterpret_cast<__m256i*>(vertexOffsets[j]), offsets[j]);
            }
        }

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
                    __m256i values;
                    if constexpr (Gather) {
                        const __m128i at = _mm_add_epi32(vertex, _mm_set1_epi32(static_cast<int>(4 * q)));
                        values = _mm256_i32gather_epi64(clut, at, 2);
                    } else {
                        (void)vertex;
                        values = loadClutValues(clutValues + 4 * q, vertexOffsets[j] + 4 * half);
                    }
                    const __m256i low = _mm256_mullo_epi16(values, weight);
                    const __m256i high = _mm256_mulhi_epu16(values, weight);
                    even[q] = _mm256_add_epi32(even[q], _mm256_unpacklo_epi16(low, high));
                    odd[q] = _mm256_add_epi32(odd[q], _mm256_unpackhi_epi16(low, high));
                }
            }
            for (std::size_t q = 0; q < Q; ++q) {
                alignas(32) std::uint32_t values[2][8];
                _mm256_store_si256(reinterpret_cast<__m256i*>(values[0]), divideByStep(even[q], multiplier, shift));
                _mm256_store_si256(reinterpret_cast<__m256i*>(values[1]), divideByStep(odd[q], multiplier, shift));
                // values[0]: pixels 0 and 2 of the half, values[1]: 1 and 3.
                const Out* quadTables = tables + q * 4 * ConversionPlan::kOutputTableSize;
                for (std::size_t p = 0; p < 4; ++p) {
                    const std::uint32_t* v = values[p & 1] + (p >> 1) * 4;
                    Out* sample = output + (half * 4 + p) * outputBytes + q * 4;
                    for (std::size_t k = 0; k < outputsInQuad[q]; ++k) {
                        sample[k] = quadTables[tableOffset[k] + v[k]];
                    }
                }
            }
        }
    }
}

template <typename In, typename Out, std::size_t M, std::size_t Q, bool Gather>
LINK_AVX2 void convertAvx2(const ConversionPlan& plan, const InputTables& stage, const In* input, Out* output,
                           std::size_t pixels) {
    const std::size_t groups = pixels / kGroup;
    convertGroups<In, Out, M, Q, Gather>(plan, stage, input, output, groups);
    const std::size_t done = groups * kGroup;
    if (done < pixels) {
        scalarKernelsFor<In, Out>(plan).staged(plan, stage, input + done * M,
                                               output + done * static_cast<std::size_t>(plan.outputChannels),
                                               pixels - done);
    }
}

template <typename In, typename Out, std::size_t M, bool Gather>
KernelForms<In, Out> avx2For(bool twoGroups) {
    return twoGroups ? kernelForms<In, Out, convertAvx2<In, Out, M, 2, Gather>>()
                     : kernelForms<In, Out, convertAvx2<In, Out, M, 1, Gather>>();
}

template <typename In, typename Out, bool Gather>
KernelForms<In, Out> avx2For(const ConversionPlan& plan) {
    const bool twoGroups = plan.outputChannels > 4;
    switch (plan.inputChannels) {
    case 1:
        return avx2For<In, Out, 1, Gather>(twoGroups);
    case 2:
        return avx2For<In, Out, 2, Gather>(twoGroups);
    case 3:
        return avx2For<In, Out, 3, Gather>(twoGroups);
    case 4:
        return avx2For<In, Out, 4, Gather>(twoGroups);
    default:
        return {};
    }
}

}  // namespace

bool avx2KernelsBuilt() { return true; }

template <typename In, typename Out>
KernelForms<In, Out> avx2KernelsFor(const ConversionPlan& plan, bool gather) {
    if (!plan.divider.exact() || plan.outputChannels == 0) {
        return {};
    }
    return gather ? avx2For<In, Out, true>(plan) : avx2For<In, Out, false>(plan);
}

}  // namespace linkcore

#else

namespace linkcore {

bool avx2KernelsBuilt() { return false; }

template <typename In, typename Out>
KernelForms<In, Out> avx2KernelsFor(const ConversionPlan&, bool) {
    return {};
}

}  // namespace linkcore

#endif

namespace linkcore {

template KernelForms<std::uint8_t, std::uint8_t> avx2KernelsFor(const ConversionPlan&, bool);
template KernelForms<std::uint16_t, std::uint8_t> avx2KernelsFor(const ConversionPlan&, bool);
template KernelForms<std::uint16_t, std::uint16_t> avx2KernelsFor(const ConversionPlan&, bool);

}  // namespace linkcore
