// The scanline converter built from a device-link profile: integer curves and
// CLUT, two 32-bit scanline buffers and the interpolator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "PlanKernels.h"

namespace linkcore {

class LinkTransform {
public:
    LinkTransform();
    ~LinkTransform();
    LinkTransform(const LinkTransform&) = delete;
    LinkTransform& operator=(const LinkTransform&) = delete;

    // Reads the profile's A2B0 LUT and prepares conversions of scanlines of
    // pixelsPerLine pixels. 1 on success; 0 after printing the reason.
    int load(std::string path, std::int32_t pixelsPerLine);

    // Channel counts of the loaded LUT (0 before a load).
    int inputChannels() const;
    int outputChannels() const;

    // Converts pixelsPerLine pixels of inputChannels() 8-bit samples into
    // outputChannels() 8-bit samples. With trace non-zero, prints the samples of
    // pixels 15, 35, 55, ... Always returns 1. Only after a successful load.
    int convertLine(const std::uint8_t* input, std::uint8_t* output, int trace);

    // Converts `pixels` pixels of inputChannels() 8-bit samples into
    // outputChannels() 8-bit samples through the conversion plan, giving
    // exactly the bytes convertLine gives. Any pixel count, and any number of
    // threads at once: nothing but the call's own locals is written. Only
    // after a successful load.
    void convertPixels(const std::uint8_t* input, std::uint8_t* output, std::size_t pixels) const;

    // Builds the 16-bit input stage and the 16-bit output tables once, after a
    // successful load. True when they are ready; false when memory is short.
    bool prepareSixteenBitInput();
    // 16-bit samples in (native byte order); 8-bit samples out.
    void convertPixels(const std::uint16_t* input, std::uint8_t* output, std::size_t pixels) const;
    // 16-bit samples in; the output curves' 16-bit results out.
    void convertPixels(const std::uint16_t* input, std::uint16_t* output, std::size_t pixels) const;

    // The plan built by a successful load, and the kernel convertPixels uses
    // (the fastest this processor runs unless LINK_KERNEL=scalar).
    const ConversionPlan& plan() const;
    KernelKind kernelKind() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace linkcore
