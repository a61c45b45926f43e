// The engine's arithmetic around the link, on hand-worked pixels: extra
// samples carried past it, premultiplied alpha taken out before it and put
// back after it (rounded, clamped, alpha 0), extra samples moved between
// depths, and 8-bit samples widened to 16 bits (CIELab's a* and b* moved into
// the ICC's offset form, nothing else).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ExtraChannels.h"
#include "SampleFormat.h"

namespace {

using Samples16 = std::vector<std::uint16_t>;
using Samples8 = std::vector<std::uint8_t>;

Samples8 bytesOf(const Samples16& samples) {
    Samples8 bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

Samples16 samplesOf(const Samples8& bytes) {
    Samples16 samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), bytes.size());
    return samples;
}

}  // namespace

TEST(ExtraChannels, PremultipliedAlphaComesOutBeforeTheLinkAndGoesBackAfter) {
    linkcore::ExtraChannels extras;
    extras.inputColour = 3;
    extras.outputColour = 1;
    extras.kinds = {linkcore::kUnspecifiedExtra, linkcore::kAssociatedAlpha};
    // RGB, a spot channel, alpha. Colour above its alpha (not premultiplied
    // as it claims) is clamped; alpha 0 leaves black.
    const Samples8 input = {100, 50, 0, 9, 200,  //
                            250, 255, 1, 77, 100,  //
                            30, 40, 50, 5, 0};
    Samples8 colour(3 * 3);
    linkcore::takeColour(input.data(), colour.data(), 3, extras, linkcore::kUnsigned8);
    EXPECT_EQ(colour, (Samples8{128, 64, 0, 255, 255, 3, 0, 0, 0}));

    // The converted grey of each pixel joins the extras, alpha put back in.
    const Samples8 converted = {128, 255, 200};
    Samples8 output(3 * 3);
    linkcore::joinExtras(converted.data(), input.data(), output.data(), 3, extras, linkcore::kUnsigned8,
                         linkcore::kUnsigned8);
    EXPECT_EQ(output, (Samples8{100, 9, 200, 100, 77, 100, 0, 5, 0}));
}

TEST(ExtraChannels, UnassociatedExtrasPassAndChangeDepthWithTheOutput) {
    linkcore::ExtraChannels extras;
    extras.inputColour = 1;
    extras.outputColour = 2;
    extras.kinds = {linkcore::kUnassociatedAlpha};
    const Samples16 input = {1234, 65535, 4321, 32896, 0, 128};
    Samples8 colour(3 * 2);
    linkcore::takeColour(bytesOf(input).data(), colour.data(), 3, extras, linkcore::kUnsigned16);
    EXPECT_EQ(samplesOf(colour), (Samples16{1234, 4321, 0}));

    // 16-bit input, 8-bit output: the colour is the link's, the extras
    // rounded as (v * 255 + 32767) / 65535.
    const Samples8 converted = {1, 2, 3, 4, 5, 6};
    Samples8 narrow(3 * 3);
    linkcore::joinExtras(converted.data(), bytesOf(input).data(), narrow.data(), 3, extras, linkcore::kUnsigned16,
                         linkcore::kUnsigned8);
    EXPECT_EQ(narrow, (Samples8{1, 2, 255, 3, 4, 128, 5, 6, 0}));

    // 8-bit input, 16-bit output: the extras as v * 257.
    const Samples8 input8 = {10, 255, 20, 128, 30, 1};
    const Samples16 converted16 = {100, 200, 300, 400, 500, 600};
    Samples8 wide(3 * 3 * 2);
    linkcore::joinExtras(bytesOf(converted16).data(), input8.data(), wide.data(), 3, extras, linkcore::kUnsigned8,
                         linkcore::kUnsigned16);
    EXPECT_EQ(samplesOf(wide), (Samples16{100, 200, 65535, 300, 400, 32896, 500, 600, 257}));
}

TEST(SampleFormats, EightBitSamplesWidenAsTheEightBitPathTakesThem) {
    struct Case {
        linkcore::SampleFormat narrow;
        bool labLink;  // the link's header names Lab as its input
        linkcore::SampleFormat wide;
        Samples16 widened;
    };
    // Two pixels of three samples and an extra one.
    const Samples8 samples = {0, 0x00, 0x80, 0x80, 255, 0xFF, 0x7F, 1};
    const Case cases[] = {
        {linkcore::kUnsigned8, false, linkcore::kUnsigned16, {0, 0, 32896, 32896, 65535, 65535, 32639, 257}},
        {linkcore::kIccLab8, false, linkcore::kIccLab16, {0, 0, 32896, 32896, 65535, 65535, 32639, 257}},
        // a* and b* from two's complement into the offset form, L* and the
        // extra sample as they are.
        {linkcore::kCieLab8, false, linkcore::kIccLab16, {0, 32896, 0, 32896, 65535, 32639, 65535, 257}},
        // Into a Lab input, TIFF's 16-bit ICCLab: L* 100 at 0xFF00, a*, b* 0
        // at 0x8000; the extra sample as ever.
        {linkcore::kIccLab8, true, linkcore::kIccLab16, {0, 0, 0x8000, 32896, 0xFF00, 0xFF00, 0x7F00, 257}},
        {linkcore::kCieLab8, true, linkcore::kIccLab16, {0, 0x8000, 0, 32896, 0xFF00, 0x7F00, 0xFF00, 257}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(linkcore::widenedFormat(c.narrow), c.wide);
        Samples8 wide(samples.size() * 2);
        linkcore::LinkLab lab;
        lab.input = c.labLink;
        for (const linkcore::LabScale scale : {linkcore::LabScale::Full, linkcore::LabScale::Legacy}) {
            lab.scale = scale;
            linkcore::widenSamples(samples.data(), wide.data(), samples.size(), 4, c.narrow, lab);
            EXPECT_EQ(samplesOf(wide), c.widened);
        }
    }
}
