#include "KernelChoice.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace linkcore {

namespace {

// Enough pixels for a few microseconds per kernel, so that the clock's
// resolution (a tenth of a microsecond on some systems) does not matter, and
// few enough that all rounds of all kinds stay well under a millisecond.
constexpr std::size_t kPixels = 2048;
constexpr int kRounds = 4;

// Rows as photos have them: slow gradients with a little texture, so that
// neighbouring pixels differ (the one-pixel cache does not short-circuit the
// interpolation) while the table reads stay as local as in a real image. A
// fixed sequence, so that every choice sees the same pixels.
template <typename Sample>
std::vector<Sample> samplePixels(std::size_t channels) {
    constexpr std::uint32_t kTop = sizeof(Sample) == 1 ? 255 : 65535;
    std::vector<Sample> pixels(kPixels * channels);
    std::uint32_t noise = 12345;
    for (std::size_t p = 0; p < kPixels; ++p) {
        for (std::size_t c = 0; c < channels; ++c) {
            noise = noise * 1664525U + 1013904223U;
            // A ramp over the whole range per channel, at different rates.
            const std::uint32_t ramp = static_cast<std::uint32_t>((p * (c + 1) * (kTop + 1) / kPixels) % (kTop + 1));
            const std::uint32_t texture = (noise >> 24) % 17;  // 0..16, about +-8 8-bit steps
            const std::uint32_t offset = sizeof(Sample) == 1 ? texture : texture * 257;
            const std::uint32_t value = ramp + offset;
            const std::uint32_t below = sizeof(Sample) == 1 ? 8 : 8 * 257;
            pixels[p * channels + c] =
                static_cast<Sample>(value < below ? 0 : value - below > kTop ? kTop : value - below);
        }
    }
    return pixels;
}

double secondsOf(PixelKernel kernel, const ConversionPlan& plan, const void* input, void* output) {
    const auto start = std::chrono::steady_clock::now();
    kernel(plan, input, output, kPixels);
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(stop - start).count();
}

}  // namespace

bool requestedKernelKind(const ConversionPlan& plan, const char* request, KernelKind& kind) {
    if (request == nullptr) {
        return false;
    }
    for (const KernelKind candidate : kKernelKinds) {
        if (std::strcmp(request, kernelName(candidate)) == 0 && kernelKindRuns(candidate) &&
            planHasKernelsOf(plan, candidate)) {
            kind = candidate;
            return true;
        }
    }
    return false;
}

KernelKind chooseKernelKind(const ConversionPlan& plan, const char* request, SampleFormat input,
                            SampleFormat output) {
    KernelKind requested = KernelKind::Scalar;
    if (requestedKernelKind(plan, request, requested)) {
        return requested;
    }
    struct Candidate {
        KernelKind kind;
        PixelKernel kernel;
        double best;
    };
    std::vector<Candidate> candidates;
    for (const KernelKind kind : kKernelKinds) {
        if (kernelKindRuns(kind) && planHasKernelsOf(plan, kind)) {
            if (PixelKernel kernel = selectPixelKernel(plan, kind, input, output)) {
                candidates.push_back({kind, kernel, 0.0});
            }
        }
    }
    if (candidates.size() < 2) {
        return KernelKind::Scalar;
    }

    const std::size_t inputs = static_cast<std::size_t>(plan.inputChannels);
    const bool eightBit = input.bytesPerSample == 1;
    const std::vector<std::uint8_t> narrow = eightBit ? samplePixels<std::uint8_t>(inputs) : std::vector<std::uint8_t>();
    const std::vector<std::uint16_t> wide = eightBit ? std::vector<std::uint16_t>() : samplePixels<std::uint16_t>(inputs);
    const void* pixels = eightBit ? static_cast<const void*>(narrow.data()) : wide.data();
    std::vector<std::uint8_t> results(kPixels * static_cast<std::size_t>(plan.outputChannels) *
                                      output.bytesPerSample);

    // The rounds take the kinds in turn, so that a slow moment of the machine
    // (another process, a frequency change) spoils one kind's round rather
    // than all of its rounds; the best round of each counts. The first round
    // also brings the tables into the caches.
    for (int round = 0; round < kRounds; ++round) {
        for (Candidate& candidate : candidates) {
            const double seconds = secondsOf(candidate.kernel, plan, pixels, results.data());
            if (round == 0 || seconds < candidate.best) {
                candidate.best = seconds;
            }
        }
    }
    const Candidate* fastest = &candidates.front();
    for (const Candidate& candidate : candidates) {
        if (candidate.best < fastest->best) {
            fastest = &candidate;
        }
    }
    return fastest->kind;
}

}  // namespace linkcore
