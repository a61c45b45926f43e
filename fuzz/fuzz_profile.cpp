// Profile bytes through the reader and the transform setup, and, when they
// load, through a few scanline conversions, where every kernel must give the
// reference conversion's bytes; and through 16-bit conversions, where every
// kernel must agree and the 8-bit results must be the 16-bit ones rounded.
#include <cstdint>
#include <string>
#include <vector>

#include "EngineLimits.h"
#include "FuzzSupport.h"
#include "LinkCheck.h"
#include "LinkVerdict.h"
#include "LinkTransform.h"
#include "MessageSink.h"
#include "PlanKernels.h"
#include "ProfileBytes.h"
#include "ProfileRecord.h"
#include "ProfileReader.h"

namespace {

// Odd and above 35, so that the trace prints more than one pixel.
constexpr std::int32_t kPixelsPerLine = 41;

void convertSomeLines(linkcore::LinkTransform& transform, const std::uint8_t* data, std::size_t size) {
    const auto inputSize = static_cast<std::size_t>(kPixelsPerLine * transform.inputChannels());
    const auto outputSize = static_cast<std::size_t>(kPixelsPerLine * transform.outputChannels());
    std::vector<std::uint8_t> input(inputSize);
    std::vector<std::uint8_t> output(outputSize);
    std::vector<std::uint8_t> fast(outputSize);
    // Scanlines from the profile's own bytes: their ends and the extremes.
    for (int line = 0; line < 4; ++line) {
        for (std::size_t i = 0; i < inputSize; ++i) {
            const std::size_t at = (i + static_cast<std::size_t>(line) * inputSize) % size;
            input[i] = line == 2 ? 0 : line == 3 ? 255 : data[size - 1 - at];
        }
        linkfuzz::check(transform.convertLine(input.data(), output.data(), line == 0 ? 1 : 0) == 1,
                        "a loaded transform converts every line");
        for (const linkcore::KernelKind kind : linkcore::kKernelKinds) {
            linkcore::selectKernel(transform.plan(), kind)(transform.plan(), input.data(), fast.data(),
                                                           static_cast<std::size_t>(kPixelsPerLine));
            linkfuzz::check(fast == output, "every kernel gives the reference conversion's bytes");
        }
        // The same samples as CIELab ones are the reference's conversion of
        // them with a* and b* in the offset form.
        linkfuzz::check(transform.prepareInput(linkcore::kCieLab8), "a loaded transform takes CIELab samples");
        std::vector<std::uint8_t> offsetForm(input);
        for (std::size_t i = 0; i < inputSize; ++i) {
            offsetForm[i] = static_cast<std::uint8_t>(
                linkcore::cieLabEightBit(input[i], static_cast<int>(i % static_cast<std::size_t>(transform.inputChannels()))));
        }
        transform.convertLine(offsetForm.data(), output.data(), 0);
        for (const linkcore::KernelKind kind : linkcore::kKernelKinds) {
            const linkcore::PixelKernel kernel =
                linkcore::selectPixelKernel(transform.plan(), kind, linkcore::kCieLab8, linkcore::kUnsigned8);
            kernel(transform.plan(), input.data(), fast.data(), static_cast<std::size_t>(kPixelsPerLine));
            linkfuzz::check(fast == output, "every kernel converts CIELab samples as the reference");
        }
    }
}

void convertSixteenBitPixels(linkcore::LinkTransform& transform, const std::uint8_t* data, std::size_t size) {
    if (!transform.prepareSixteenBitInput()) {
        return;
    }
    const linkcore::ConversionPlan& plan = transform.plan();
    const auto pixels = static_cast<std::size_t>(kPixelsPerLine);
    const std::size_t inputSize = pixels * static_cast<std::size_t>(transform.inputChannels());
    const std::size_t outputSize = pixels * static_cast<std::size_t>(transform.outputChannels());
    std::vector<std::uint16_t> input(inputSize);
    // Samples from the profile's own bytes, the line starting at 0 and
    // ending at 65535.
    for (std::size_t i = 0; i < inputSize; ++i) {
        const std::size_t at = (2 * i) % size;
        input[i] = i == 0               ? 0
                   : i + 1 == inputSize ? 65535
                                        : static_cast<std::uint16_t>(data[at] << 8 | data[(at + 1) % size]);
    }
    std::vector<std::uint16_t> wide(outputSize);
    std::vector<std::uint8_t> narrow(outputSize);
    transform.convertPixels(input.data(), wide.data(), pixels);
    transform.convertPixels(input.data(), narrow.data(), pixels);
    // Where the 16-bit result is the output curve's value itself, the 8-bit
    // one is that value rounded (a Lab output on the full scale is moved into
    // TIFF's encoding at 16 bits, and rounded from the curve's value at 8).
    const linkcore::LinkLab lab = transform.lab();
    const auto n = static_cast<std::size_t>(transform.outputChannels());
    for (std::size_t i = 0; i < outputSize; ++i) {
        const int channel = static_cast<int>(i % n);
        const bool moved = lab.output && channel < 3 && lab.scale == linkcore::LabScale::Full;
        if (!moved) {
            linkfuzz::check(narrow[i] == linkcore::eightBitResult(wide[i], channel, lab),
                            "8-bit results are the 16-bit ones rounded");
        }
    }
    std::vector<std::uint16_t> otherWide(outputSize);
    std::vector<std::uint8_t> otherNarrow(outputSize);
    for (const linkcore::KernelKind kind : linkcore::kKernelKinds) {
        linkcore::selectWideKernel(plan, kind)(plan, input.data(), otherWide.data(), pixels);
        linkcore::selectWideToNarrowKernel(plan, kind)(plan, input.data(), otherNarrow.data(), pixels);
        linkfuzz::check(otherWide == wide && otherNarrow == narrow, "every 16-bit kernel gives the same results");
    }
    // As CIELab samples: every kernel gives what the scalar one gives for the
    // same pixels put into a Lab encoding first (for a link whose header
    // names no Lab input, whose plain tables take the tag's scale as it is).
    if (!transform.prepareInput(linkcore::kCieLab16)) {
        return;
    }
    if (lab.input) {
        std::vector<std::uint16_t> scalarWide(outputSize);
        linkcore::selectPixelKernel(plan, linkcore::KernelKind::Scalar, linkcore::kCieLab16, linkcore::kUnsigned16)(
            plan, input.data(), scalarWide.data(), pixels);
        for (const linkcore::KernelKind kind : linkcore::kKernelKinds) {
            linkcore::selectPixelKernel(plan, kind, linkcore::kCieLab16, linkcore::kUnsigned16)(plan, input.data(),
                                                                                              otherWide.data(), pixels);
            linkfuzz::check(otherWide == scalarWide, "every kernel converts 16-bit CIELab samples alike");
        }
        return;
    }
    std::vector<std::uint16_t> encoded(input);
    const auto m = static_cast<std::size_t>(transform.inputChannels());
    for (std::size_t i = 0; i < inputSize; ++i) {
        encoded[i] = static_cast<std::uint16_t>(
            linkcore::cieLabSixteenBit(input[i], static_cast<int>(i % m), linkcore::LabScale::Legacy));
    }
    std::vector<std::uint16_t> encodedFull(input);
    for (std::size_t i = 0; i < inputSize; ++i) {
        encodedFull[i] = static_cast<std::uint16_t>(
            linkcore::cieLabSixteenBit(input[i], static_cast<int>(i % m), linkcore::LabScale::Full));
    }
    std::vector<std::uint16_t> legacyWide(outputSize);
    std::vector<std::uint16_t> fullWide(outputSize);
    linkcore::selectWideKernel(plan, linkcore::KernelKind::Scalar)(plan, encoded.data(), legacyWide.data(), pixels);
    linkcore::selectWideKernel(plan, linkcore::KernelKind::Scalar)(plan, encodedFull.data(), fullWide.data(), pixels);
    for (const linkcore::KernelKind kind : linkcore::kKernelKinds) {
        linkcore::selectPixelKernel(plan, kind, linkcore::kCieLab16, linkcore::kUnsigned16)(plan, input.data(),
                                                                                          otherWide.data(), pixels);
        linkfuzz::check(otherWide == legacyWide || otherWide == fullWide,
                        "every kernel converts 16-bit CIELab samples as their encoding");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const linkcore::ProfileBytes profile = linkcore::ProfileBytes::fromMemory(data, size, "profile.icc");
    // Identifiers, reasons, the trace and the reports would drown the
    // fuzzer's own log.
    linkcore::SilentSink sink;
    {
        linkcore::LinkTransform transform(sink);
        // Grey and two-ink links too, as linkconvert and linkinfo load them.
        transform.setMinimumInputChannels(linkcore::kMinInputChannels);
        if (transform.load(profile, kPixelsPerLine) == 1) {
            // No output channel at all is a LUT that loads and converts to
            // nothing; the programs refuse it when they size their output.
            linkfuzz::check(transform.inputChannels() >= linkcore::kMinInputChannels &&
                                transform.inputChannels() <= linkcore::kMaxInputChannels &&
                                transform.outputChannels() <= linkcore::kMaxOutputChannels,
                            "a loaded transform has channel counts it can convert");
            convertSomeLines(transform, data, size);
            convertSixteenBitPixels(transform, data, size);
        }
    }
    // The header and tag table reports decode more of the header.
    linkcore::LutSlot slot;
    slot.readDeviceLinkLut(profile, 1, sink);
    // The texts and the sequence a link records, and the same bytes taken
    // as an image's embedded profile and as a profile to embed against that
    // record.
    const linkcore::ProfileRecord record = linkcore::readProfileRecord(profile);
    linkcore::sourceMismatch(record, profile);
    linkcore::profileMismatch(record, linkcore::LinkEnd::Destination, profile, "the profile to embed");
    // What linkinfo --check measures of the link.
    linkcore::LinkCheck check;
    if (linkcore::checkLink(profile, sink, check)) {
        linkcore::CheckLimits limits;
        limits.hasCoverageLimit = true;
        limits.coverageLimitPercent = 300;
        linkcore::judgeLink(check, limits);
    }
    return 0;
}
