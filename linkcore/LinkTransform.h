// The scanline converter built from a device-link profile: integer curves and
// CLUT, two 32-bit buffers a scanline goes through piece by piece, and the
// interpolator.
//
// A transform keeps nothing outside itself: any number of transforms may be
// loaded and used on as many threads at once. Its messages go to the sink it
// was made with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "MessageSink.h"
#include "PlanKernels.h"
#include "ProfileBytes.h"
#include "SampleFormat.h"

namespace linkcore {

// Converts pixels of one sample format into another through a loaded
// transform's plan; empty (false) for a pair of formats the transform cannot
// convert. Valid while the transform lives; thread-safe like convertPixels.
class PixelConverter {
public:
    PixelConverter() = default;
    PixelConverter(const ConversionPlan* plan, PixelKernel kernel) : plan_(plan), kernel_(kernel) {}
    explicit operator bool() const { return kernel_ != nullptr; }
    void convert(const void* input, void* output, std::size_t pixels) const { kernel_(*plan_, input, output, pixels); }

private:
    const ConversionPlan* plan_ = nullptr;
    PixelKernel kernel_ = nullptr;
};

class LinkTransform {
public:
    // Messages to standardStreams().
    LinkTransform();
    // Messages to the caller's sink, which must outlive the transform.
    explicit LinkTransform(MessageSink& sink);
    ~LinkTransform();
    LinkTransform(const LinkTransform&) = delete;
    LinkTransform& operator=(const LinkTransform&) = delete;

    // Which kernel the next load (and prepareSixteenBitInput) picks: empty
    // for the fastest, measured on the loaded link; a kernel's name
    // ("scalar", "avx2", "avx2-nogather") to force it where it runs. Every
    // kernel gives the same samples; the choice changes only the speed.
    void setKernelRequest(std::string request);

    // The fewest input channels the next load accepts: from
    // kMinInputChannels (a grey link) up; kDefaultMinInputChannels (3) unless
    // set, as linkapply and cmyklink have always refused links of fewer
    // inputs. Values outside kMinInputChannels..kDefaultMinInputChannels are
    // taken as the nearer end.
    void setMinimumInputChannels(int minimum);

    // Reads the profile's A2B0 LUT and prepares conversions of scanlines of
    // pixelsPerLine pixels. 1 on success; 0 after giving the sink the
    // reason. The path form reads the file's bytes first.
    int load(const ProfileBytes& profile, std::int32_t pixelsPerLine);
    int load(std::string path, std::int32_t pixelsPerLine);

    // Channel counts of the loaded LUT (0 before a load).
    int inputChannels() const;
    int outputChannels() const;

    // Converts pixelsPerLine pixels of inputChannels() 8-bit samples into
    // outputChannels() 8-bit samples. With trace non-zero, gives the sink the
    // samples of pixels 15, 35, 55, ... as text. Always returns 1. Only after
    // a successful load.
    int convertLine(const std::uint8_t* input, std::uint8_t* output, int trace);

    // Converts `pixels` pixels of inputChannels() 8-bit samples into
    // outputChannels() 8-bit samples through the conversion plan, giving
    // exactly the bytes convertLine gives. Any pixel count, and any number of
    // threads at once: nothing but the call's own locals is written. Only
    // after a successful load.
    void convertPixels(const std::uint8_t* input, std::uint8_t* output, std::size_t pixels) const;

    // Builds the 16-bit input stage and the 16-bit output tables of the plan
    // (128 KiB per input and per output channel), once, after a
    // successful load; 8-bit conversions never need them. True when they are
    // ready (also on a second call); false before a successful load or when
    // memory is short, and the 8-bit conversions then work as before. Not
    // to be called while another thread converts.
    bool prepareSixteenBitInput();

    // Makes the plan ready for input samples of `input`: the 16-bit stage
    // for 16-bit samples, and for CIELab samples their own input tables
    // (a few KiB for 8-bit samples, 128 KiB a channel for 16-bit ones),
    // each built once, after a successful load. True when converterFor()
    // then gives a converter from `input` (also on a second call); false
    // before a load, for a format no kernel converts, or when memory is short.
    // Not to be called while another thread converts.
    bool prepareInput(SampleFormat input);

    // Convert `pixels` pixels of inputChannels() 16-bit samples (native byte
    // order): into 8-bit samples, rounded exactly as for 8-bit input, or into
    // the output curves' 16-bit results. A 16-bit sample goes through its
    // input curve interpolated between entries (as the output curves are
    // applied), then through the same CLUT interpolation and output curves as
    // an 8-bit one. The samples of a Lab side (lab()) are in TIFF's 16-bit
    // ICCLab encoding, in and out. Thread-safe like the 8-bit convertPixels.
    // Only after prepareSixteenBitInput() returned true.
    void convertPixels(const std::uint16_t* input, std::uint8_t* output, std::size_t pixels) const;
    void convertPixels(const std::uint16_t* input, std::uint16_t* output, std::size_t pixels) const;

    // The converter of `input` samples into `output` samples, with the
    // kernel chosen for that pair: one lookup, then any number of calls on
    // any number of threads. Empty before a successful load, for an input
    // the plan is not ready for (prepareInput), and for a pair no kernel
    // converts.
    PixelConverter converterFor(SampleFormat input, SampleFormat output) const;

    // The plan built by a successful load, and the kind of kernel the 8-bit
    // convertPixels uses (chosen at load; see setKernelRequest).
    const ConversionPlan& plan() const;
    KernelKind kernelKind() const;
    // The kind chosen for a pair of formats (16-bit ones after
    // prepareSixteenBitInput()). Lab samples take the kind of unencoded
    // samples of their depth: their kernels are the same.
    KernelKind kernelKindFor(SampleFormat input, SampleFormat output) const;

    // The loaded tables, as the plan is built from them: integer curves and
    // CLUT, read-only, valid while the transform lives. Only after a
    // successful load (before it, every count is 0 and every table null).
    PlanSource planSource() const;

    // Which sides of the loaded link take or give Lab, and its tag's scale
    // (see LinkLab): what an 8-bit sample stands for at 16 bits
    // (widenedSample) follows from it.
    LinkLab lab() const;

private:
    // convertLine's work on `pixels` pixels, at most one piece of its buffers.
    void convertPiece(const std::uint8_t* input, std::uint8_t* output, std::size_t pixels) const;
    // The kernel request for the chooser; nullptr to measure.
    const char* kernelRequest() const;

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace linkcore
