// The link transform on real profile files: load messages and refusals, and
// whole scanlines through input curves, CLUT and output curves.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "LinkTransform.h"
#include "ProfileBuilder.h"

using linkcore::LinkTransform;
using linktest::LutFields;

namespace {

using Samples = std::vector<std::uint8_t>;
using Words = std::vector<std::uint16_t>;

struct Loaded {
    int result;
    std::string output;
};

class LinkTransformTest : public testing::Test {
protected:
    std::string writeProfile(const LutFields& fields, linktest::LinkForm form = {}) {
        const std::string path = dir_.file("link" + std::to_string(++profiles_) + ".icc");
        linktest::writeFile(path, linktest::buildDeviceLink(fields, form));
        return path;
    }

    Loaded load(LinkTransform& transform, const LutFields& fields, std::int32_t pixelsPerLine,
                linktest::LinkForm form = {}) {
        const std::string path = writeProfile(fields, form);
        testing::internal::CaptureStdout();
        const int result = transform.load(path, pixelsPerLine);
        return {result, testing::internal::GetCapturedStdout()};
    }

    // Loads, requiring success, and converts one scanline.
    Samples convert(const LutFields& fields, const Samples& input, int trace = 0, std::string* printed = nullptr,
                    linktest::LinkForm form = {}) {
        LinkTransform transform;
        const std::size_t pixels = input.size() / fields.inputChannels;
        const Loaded loaded = load(transform, fields, static_cast<std::int32_t>(pixels), form);
        EXPECT_EQ(loaded.result, 1) << loaded.output;
        Samples output(pixels * fields.outputChannels, 0xEE);
        if (loaded.result != 1) {
            return output;
        }
        testing::internal::CaptureStdout();
        EXPECT_EQ(transform.convertLine(input.data(), output.data(), trace), 1);
        const std::string text = testing::internal::GetCapturedStdout();
        if (printed != nullptr) {
            *printed = text;
        }
        return output;
    }

private:
    linktest::TempDir dir_;
    int profiles_ = 0;
};

// A two-point CLUT whose corner values are the corner coordinates at full
// scale: interpolation then returns each input value unchanged.
Words linearTwoPointClut(int inputs, int outputs, std::uint16_t full) {
    Words clut;
    for (int corner = 0; corner < (1 << inputs); ++corner) {
        for (int k = 0; k < outputs; ++k) {
            const int bit = k < inputs ? (corner >> (inputs - 1 - k)) & 1 : 0;
            clut.push_back(static_cast<std::uint16_t>(bit * full));
        }
    }
    return clut;
}

LutFields lut8Identity() {
    LutFields fields;
    fields.inputChannels = 3;
    fields.outputChannels = 3;
    fields.gridPoints = 2;
    for (int c = 0; c < 3; ++c) {
        for (std::uint16_t i = 0; i < 256; ++i) {
            fields.inputTables.push_back(i);
            fields.outputTables.push_back(i);
        }
    }
    fields.clut = linearTwoPointClut(3, 3, 255);
    return fields;
}

// lut16, 3 inputs and 1 output through a linear two-point CLUT: the output
// value before the output curve is the input curve value of channel 0. Curves
// of two entries are the identity (0, 65535), longer ones 0 throughout.
LutFields lut16Probe(std::uint16_t inputEntries, std::uint16_t outputEntries) {
    LutFields fields;
    fields.lut16 = true;
    fields.inputChannels = 3;
    fields.outputChannels = 1;
    fields.gridPoints = 2;
    fields.inputEntries = inputEntries;
    fields.outputEntries = outputEntries;
    fields.inputTables.assign(3u * inputEntries, 0);
    fields.outputTables.assign(outputEntries, 0);
    if (inputEntries == 2) {
        fields.inputTables = {0, 65535, 0, 65535, 0, 65535};
    }
    if (outputEntries == 2) {
        fields.outputTables = {0, 65535};
    }
    fields.clut = linearTwoPointClut(3, 1, 65535);
    return fields;
}

Samples pixelsOfChannel0(const Samples& channel0) {
    Samples input;
    for (std::uint8_t sample : channel0) {
        input.insert(input.end(), {sample, 0, 0});
    }
    return input;
}

}  // namespace

TEST_F(LinkTransformTest, LoadMessagesAndRefusals) {
    struct Case {
        const char* name;
        LutFields fields;
        std::int32_t pixelsPerLine;
        int result;
        const char* output;
    };
    auto lut = [](bool lut16, int inputs, int outputs, int grid, int inputEntries = 256, int outputEntries = 256) {
        return linktest::makeLutFields(lut16, inputs, outputs, grid, inputEntries, outputEntries);
    };
    const Case cases[] = {
        {"lut8 3 to 4, grid 33", lut(false, 3, 4, 33), 100, 1, "Number of Output channel is 4.\n"},
        {"lut16 8 to 8, grid 2", lut(true, 8, 8, 2, 2, 2), 10, 1, "Number of Output channel is 8.\n"},
        {"empty scanlines", lut(false, 4, 1, 3), 0, 1, "Number of Output channel is 1.\n"},
        {"one input", lut(false, 1, 3, 5), 10, 0, "Number of Input channel must be more than 3.\n"},
        {"two inputs", lut(true, 2, 3, 5), 10, 0, "Number of Input channel must be more than 3.\n"},
        {"nine inputs", lut(false, 9, 3, 2), 10, 0,
         "Number of Output channel is 3.\nNumber of Input channel must be 8 or less.\n"},
        {"nine outputs", lut(false, 3, 9, 2), 10, 0,
         "Number of Output channel is 9.\nNumber of Output channel must be 8 or less.\n"},
        {"one grid point", lut(false, 3, 3, 1), 10, 0,
         "Number of Output channel is 3.\nNumber of Grid points must be 2 or more.\n"},
        {"no grid points", lut(true, 3, 3, 0, 16, 16), 10, 0,
         "Number of Output channel is 3.\nNumber of Grid points must be 2 or more.\n"},
        {"empty input curves", lut(true, 3, 3, 2, 0, 16), 10, 0,
         "Number of Output channel is 3.\nNumber of Input table entries must be 1 or more.\n"},
        {"one-entry input curves", lut(true, 3, 3, 2, 1, 16), 10, 1, "Number of Output channel is 3.\n"},
        {"one-entry output curves", lut(true, 3, 3, 2, 16, 1), 10, 0,
         "Number of Output channel is 3.\nNumber of Output table entries must be 2 or more.\n"},
        {"empty output curves", lut(true, 3, 3, 2, 16, 0), 10, 0,
         "Number of Output channel is 3.\nNumber of Output table entries must be 2 or more.\n"},
        {"negative line", lut(false, 3, 4, 2), -1, 0, "Number of Output channel is 4.\nCould not allocate Linememory.\n"},
        {"line past 32 bits", lut(false, 3, 4, 2), std::numeric_limits<std::int32_t>::max(), 0,
         "Number of Output channel is 4.\nCould not allocate Linememory.\n"},
        // The limits come before anything is sized: a LUT that cannot be
        // converted is refused for that, whatever the line.
        {"limits before line", lut(false, 9, 3, 2), -5, 0,
         "Number of Output channel is 3.\nNumber of Input channel must be 8 or less.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkTransform transform;
        EXPECT_EQ(transform.inputChannels(), 0);
        EXPECT_EQ(transform.outputChannels(), 0);
        const Loaded loaded = load(transform, c.fields, c.pixelsPerLine);
        EXPECT_EQ(loaded.result, c.result);
        EXPECT_EQ(loaded.output, c.output);
        // The counts stay readable after a failed load, too.
        EXPECT_EQ(transform.inputChannels(), c.fields.inputChannels);
        EXPECT_EQ(transform.outputChannels(), c.fields.outputChannels);
    }
}

// Links of fewer than three inputs load only for a caller that asks for
// them (linkconvert, linkinfo); the documented programs keep refusing them.
TEST_F(LinkTransformTest, FewerInputsLoadOnlyWhenAsked) {
    struct Case {
        const char* name;
        int inputs;
        int minimum;  // 0: not set
        int result;
        const char* output;
    };
    const Case cases[] = {
        {"one input, not asked", 1, 0, 0, "Number of Input channel must be more than 3.\n"},
        {"two inputs, asked for three", 2, 3, 0, "Number of Input channel must be more than 3.\n"},
        {"one input, asked for one", 1, 1, 1, "Number of Output channel is 4.\n"},
        {"two inputs, asked for one", 2, 1, 1, "Number of Output channel is 4.\n"},
        {"one input, asked for two", 1, 2, 0, "Number of Input channel must be 2 or more.\n"},
        {"one input, asked for none: one", 1, -4, 1, "Number of Output channel is 4.\n"},
        {"no inputs, asked for one", 0, 1, 0, "Number of Input channel must be 1 or more.\n"},
        {"two inputs, asked for five: three", 2, 5, 0, "Number of Input channel must be more than 3.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkTransform transform;
        if (c.minimum != 0) {
            transform.setMinimumInputChannels(c.minimum);
        }
        const Loaded loaded = load(transform, linktest::makeLutFields(true, c.inputs, 4, 5), 10);
        EXPECT_EQ(loaded.result, c.result);
        EXPECT_EQ(loaded.output, c.output);
    }
}

TEST_F(LinkTransformTest, UnreadableProfileLeavesTheTransformEmpty) {
    LinkTransform transform;
    testing::internal::CaptureStdout();
    EXPECT_EQ(transform.load(writeProfile(lut8Identity()) + ".missing", 10), 0);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output.find("Number of"), std::string::npos) << output;
    EXPECT_EQ(transform.inputChannels(), 0);
    EXPECT_EQ(transform.outputChannels(), 0);
}

TEST_F(LinkTransformTest, Lut8IdentityReproducesEverySample) {
    Samples input;
    for (int s = 0; s < 256; ++s) {
        input.insert(input.end(), {static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(255 - s),
                                   static_cast<std::uint8_t>((s * 7) % 256)});
    }
    EXPECT_EQ(convert(lut8Identity(), input), input);
}

TEST_F(LinkTransformTest, GridPointsInGiveGridPointsOut) {
    // lut16 3 to 4, grid 33 (step 2047), 4096-entry curves (step 16): sample
    // g < 32 enters at 257 g, between entries 16 g + g / 16 and the next,
    // which both hold grid coordinate g; sample 255 enters at 65535, the last
    // entry, which holds 65535 and lands on the last grid point.
    LutFields fields;
    fields.lut16 = true;
    fields.inputChannels = 3;
    fields.outputChannels = 4;
    fields.gridPoints = 33;
    fields.inputEntries = 4096;
    fields.outputEntries = 4096;
    fields.inputTables.assign(3 * 4096, 12345);
    for (int c = 0; c < 3; ++c) {
        for (int g = 0; g < 32; ++g) {
            const std::size_t entry = static_cast<std::size_t>(c * 4096 + g * 16 + g / 16);
            fields.inputTables[entry] = static_cast<std::uint16_t>(g * 2047);
            fields.inputTables[entry + 1] = static_cast<std::uint16_t>(g * 2047);
        }
        fields.inputTables[static_cast<std::size_t>(c * 4096 + 4095)] = 65535;
    }
    for (int c = 0; c < 4; ++c) {
        for (int i = 0; i < 4096; ++i) {
            fields.outputTables.push_back(static_cast<std::uint16_t>(i * 16));
        }
    }
    std::mt19937 random(11);
    fields.clut.resize(33u * 33u * 33u * 4u);
    for (auto& value : fields.clut) {
        value = static_cast<std::uint16_t>(random() % 65536);
    }

    Samples input;
    Samples expected;
    auto addPixel = [&](int g0, int g1, int g2) {
        auto sample = [](int g) { return static_cast<std::uint8_t>(g == 32 ? 255 : g); };
        input.insert(input.end(), {sample(g0), sample(g1), sample(g2)});
        for (int k = 0; k < 4; ++k) {
            const std::uint32_t value = fields.clut[static_cast<std::size_t>(((g0 * 33 + g1) * 33 + g2) * 4 + k)];
            expected.push_back(static_cast<std::uint8_t>((value + 128) / 257));
        }
    };
    addPixel(0, 0, 0);
    addPixel(32, 32, 32);
    addPixel(1, 0, 0);
    addPixel(0, 0, 1);
    for (int i = 0; i < 200; ++i) {
        addPixel(static_cast<int>(random() % 33), static_cast<int>(random() % 33), static_cast<int>(random() % 33));
    }
    EXPECT_EQ(convert(fields, input), expected);
}

TEST_F(LinkTransformTest, CurveEdgesRoundAsDocumented) {
    struct Case {
        const char* name;
        LutFields fields;
        Samples channel0;
        Samples expected;
    };
    // A falling two-entry output curve inverts its channel: r = 65535 - v,
    // then (r + 128) / 257.
    LutFields falling = lut16Probe(256, 2);
    falling.outputTables = {65535, 0};
    const Words values{0, 128, 129, 32767, 65535};
    for (std::size_t s = 0; s < values.size(); ++s) {
        falling.inputTables[s] = values[s];
    }
    // Two-entry input curves: sample s enters as s x 257 and runs straight
    // from the first entry to the second (step 65535); 0, 65535 gives every
    // sample back.
    LutFields identityIn = lut16Probe(2, 2);
    LutFields fallingIn = lut16Probe(2, 2);
    fallingIn.inputTables[0] = 65535;
    fallingIn.inputTables[1] = 0;
    LutFields offsetIn = lut16Probe(2, 2);
    offsetIn.inputTables[0] = 3000;
    offsetIn.inputTables[1] = 61000;
    // 4096-entry input curves (step 16): sample s enters at s x 257, linear
    // between entries (s x 257) / 16 and the next; 1 is 257, between 16 and
    // 17, and 255 is 65535, the last entry (4080, which 255 once read, is
    // no longer reached by it).
    LutFields wideIn = lut16Probe(4096, 2);
    wideIn.inputTables[16] = 25700;
    wideIn.inputTables[17] = 25700 + 16 * 257;
    wideIn.inputTables[4080] = 12850;
    wideIn.inputTables[4095] = 65535;
    // 4096-entry output curves: step 16, linear between entries, the entry
    // after the last one clamped to the last one.
    LutFields wideOut = lut16Probe(256, 4096);
    wideOut.inputTables[1] = 2048 * 16 + 8;
    wideOut.inputTables[2] = 65535;
    wideOut.inputTables[3] = 65534;
    wideOut.outputTables[2048] = 1000;
    wideOut.outputTables[2049] = 3000;
    wideOut.outputTables[4095] = 25700;
    const Case cases[] = {
        {"falling two-entry output", falling, {0, 1, 2, 3, 4}, {255, 255, 254, 128, 0}},
        {"identity two-entry input", identityIn, {0, 1, 128, 255}, {0, 1, 128, 255}},
        {"falling two-entry input", fallingIn, {0, 1, 128, 255}, {255, 254, 127, 0}},
        // 3000 + (61000 - 3000) x s x 257 / 65535, truncated, then rounded.
        {"offset two-entry input", offsetIn, {0, 1, 128, 255}, {12, 13, 125, 237}},
        {"4096-entry input", wideIn, {0, 1, 255}, {0, 101, 255}},
        {"4096-entry output", wideOut, {1, 2, 3}, {8, 100, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(convert(c.fields, pixelsOfChannel0(c.channel0)), c.expected);
    }
}

// An 8-bit Lab side takes the Lab scale of the link's tag: a lut16 tag holds
// L* 100 at 0xFF00 and a*, b* 0 at 0x8000, so there an 8-bit Lab sample s is
// s x 256 on the way in, and a value v (v + 128) / 256 on the way out (at
// most 255). lut8 tags (x 257) keep 257. Which sides are Lab, the header
// says. Each pixel holds its sample in all three channels.
TEST_F(LinkTransformTest, EightBitLabTakesTheScaleOfTheTag) {
    // lut16 3 to 3, identity curves of two entries, a linear CLUT whose top
    // corner holds `top`: output k is input k's value x top / 65535.
    auto lut16Linear = [](std::uint16_t top) {
        LutFields fields = linktest::makeLutFields(true, 3, 3, 2, 2, 2);
        fields.inputTables = {0, 65535, 0, 65535, 0, 65535};
        fields.outputTables = fields.inputTables;
        fields.clut = linearTwoPointClut(3, 3, top);
        return fields;
    };
    auto grey = [](const Samples& levels) {
        Samples pixels;
        for (const std::uint8_t level : levels) {
            pixels.insert(pixels.end(), {level, level, level});
        }
        return pixels;
    };
    const linktest::LinkForm labIn{false, true, false};
    const linktest::LinkForm labOut{false, false, true};
    const linktest::LinkForm labBoth{false, true, true};
    struct Case {
        const char* name;
        LutFields fields;
        linktest::LinkForm form;
        Samples levels;
        Samples expected;
    };
    const Case cases[] = {
        // 0xFF00 and 0x8000 from the table: L* 100 and a* 0.
        {"lut16, Lab output", lut16Linear(0xFF00), labOut, {0, 128, 255}, {0, 128, 255}},
        {"the same table, RGB output", lut16Linear(0xFF00), {}, {0, 128, 255}, {0, 128, 254}},
        // 255 is L* 100, 0xFF00, which the table gives an RGB output as is.
        {"lut16, Lab input", lut16Linear(65535), labIn, {0, 1, 128, 255}, {0, 1, 128, 254}},
        {"lut16, Lab to Lab", lut16Linear(65535), labBoth, {0, 1, 127, 128, 254, 255}, {0, 1, 127, 128, 254, 255}},
        {"lut8, Lab to Lab", lut8Identity(), labBoth, {0, 1, 127, 128, 254, 255}, {0, 1, 127, 128, 254, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(convert(c.fields, grey(c.levels), 0, nullptr, c.form), grey(c.expected));
    }
}

TEST_F(LinkTransformTest, TracePrintsPixels15And35) {
    Samples input;
    for (int p = 0; p < 40; ++p) {
        input.insert(input.end(), {static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(2 * p),
                                   static_cast<std::uint8_t>(255 - p)});
    }
    std::string printed;
    convert(lut8Identity(), input, 1, &printed);
    EXPECT_EQ(printed, "15\t30\t240\t15\t30\t240\t\n35\t70\t220\t35\t70\t220\t\n");

    convert(lut8Identity(), input, 0, &printed);
    EXPECT_EQ(printed, "");
    const Samples fifteen(input.begin(), input.begin() + 45);
    convert(lut8Identity(), fifteen, 1, &printed);
    EXPECT_EQ(printed, "");
}

TEST_F(LinkTransformTest, EmptyScanlineTouchesNothing) {
    LinkTransform transform;
    ASSERT_EQ(load(transform, lut8Identity(), 0).result, 1);
    const Samples input(4, 9);
    Samples output(4, 0xEE);
    EXPECT_EQ(transform.convertLine(input.data(), output.data(), 1), 1);
    EXPECT_EQ(output, Samples(4, 0xEE));
}
