// The text report of a LUT's curves and CLUT: its two layouts, its value
// scales and the channel-count warnings that carry no line break.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LutType.h"
#include "ProfileBuilder.h"

using linkcore::Lut16Type;
using linkcore::Lut8Type;
using linkcore::LutType;
using linktest::Bytes;
using linktest::LutFields;
using linktest::signatureOf;

namespace {

void parseTag(LutType& lut, const LutFields& fields, std::uint32_t signature, int extraBytes = 0) {
    ASSERT_EQ(lut.parse(linktest::tagEntryOf(linktest::buildLutTag(fields, extraBytes), signature)),
              extraBytes >= 0 ? 1 : 0);
}

std::string reportOf(const LutType& lut) {
    testing::internal::CaptureStdout();
    lut.report();
    return testing::internal::GetCapturedStdout();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(start, text.size()) << "the report ends with a line break";
    return lines;
}

std::vector<std::uint16_t> repeated(std::size_t count, std::uint16_t value) {
    return std::vector<std::uint16_t>(count, value);
}

}  // namespace

// A2B0 lut8: input curves by position in percent, CLUT points with L* in
// percent and a*, b* signed, output curves by index with channel 0 in percent.
TEST(LutReport, A2B0Lut8Layout) {
    LutFields fields = linktest::makeLutFields(false, 3, 3, 2);
    for (int k = 0; k < 256; ++k) {
        fields.inputTables.push_back(static_cast<std::uint16_t>(k));
    }
    for (int k = 0; k < 256; ++k) {
        fields.inputTables.push_back(static_cast<std::uint16_t>(255 - k));
    }
    const auto half = repeated(256, 128);
    fields.inputTables.insert(fields.inputTables.end(), half.begin(), half.end());
    fields.clut = repeated(24, 0);
    fields.clut[0] = 128;
    fields.clut[1] = 255;
    fields.outputTables = {};
    for (int k = 0; k < 256; ++k) {
        fields.outputTables.push_back(static_cast<std::uint16_t>(k));
    }
    const auto full = repeated(256, 255);
    fields.outputTables.insert(fields.outputTables.end(), half.begin(), half.end());
    fields.outputTables.insert(fields.outputTables.end(), full.begin(), full.end());
    Lut8Type lut;
    parseTag(lut, fields, signatureOf("A2B0"));

    const std::string text = reportOf(lut);
    EXPECT_EQ(text.find("Number of"), std::string::npos) << "three channels on each side: no warning";
    const std::vector<std::string> lines = linesOf(text);
    ASSERT_EQ(lines.size(), 768u + 1 + 8 + 768);
    EXPECT_EQ(lines[0], "0.000\t0.000");
    EXPECT_EQ(lines[1], "0.392\t0.392");
    EXPECT_EQ(lines[255], "100.000\t100.000");
    EXPECT_EQ(lines[256], "0.000\t100.000") << "the position starts again with each channel";
    EXPECT_EQ(lines[767], "100.000\t50.196");
    EXPECT_EQ(lines[768], "") << "each grid point begins with a line break";
    EXPECT_EQ(lines[769], "50.196\t127.000\t-128.000\t");
    EXPECT_EQ(lines[776], "0.000\t-128.000\t-128.000\t");
    EXPECT_EQ(lines[777], "0\t0.000");
    EXPECT_EQ(lines[778], "1\t0.392");
    EXPECT_EQ(lines[777 + 255], "255\t100.000");
    EXPECT_EQ(lines[777 + 256], "0\t0.000") << "byte 128 is a* 0";
    EXPECT_EQ(lines[777 + 512], "0\t127.000");
    EXPECT_EQ(lines.back(), "255\t127.000");
}

// Four output channels: the warning has no line break, so the first
// output-curve line continues it.
TEST(LutReport, A2B0OutputWarningRunsIntoTheCurves) {
    LutFields fields = linktest::makeLutFields(true, 3, 4, 2, 2, 2);
    fields.outputTables = {65535, 0, 0, 0, 0, 0, 0, 0};
    Lut16Type lut;
    parseTag(lut, fields, signatureOf("A2B0"));
    const std::string text = reportOf(lut);
    EXPECT_NE(text.find("\t\nNumber of Output channel is 4, expected is 3, So data format may be wrong."
                        "0\t100.000\n1\t0.000\n0\t-128.000\n"),
              std::string::npos)
        << text;
}

// B2A1 with four input channels, as exact text: the input warning first, the
// input curves by index (channel 0 percent, the others signed), every CLUT
// value in percent, the output curves by position.
TEST(LutReport, B2A1FourInputsExactText) {
    LutFields fields = linktest::makeLutFields(true, 4, 3, 2, 2, 3);
    fields.inputTables = {0, 65535, 32896, 65535, 0, 257, 65535, 0};
    fields.clut = repeated(16 * 3, 0);
    fields.clut[1] = 32896;
    fields.clut[2] = 65535;
    fields.outputTables = {0, 32768, 65535, 0, 0, 0, 0, 0, 0};
    Lut16Type lut;
    parseTag(lut, fields, signatureOf("B2A1"));

    std::string expected =
        "Number of Input channel is 4, expected is 3, So data format may be wrong.0\t0.000\n"
        "1\t100.000\n"
        "0\t0.000\n"
        "1\t127.000\n"
        "0\t-128.000\n"
        "1\t-127.000\n"
        "0\t127.000\n"
        "1\t-128.000\n"
        "\n0.000\t50.196\t100.000\t";
    for (int point = 1; point < 16; ++point) {
        expected += "\n0.000\t0.000\t0.000\t";
    }
    expected +=
        "\n"
        "0.000\t0.000\n"
        "50.000\t50.001\n"
        "100.000\t100.000\n";
    for (int channel = 1; channel < 3; ++channel) {
        expected += "0.000\t0.000\n50.000\t0.000\n100.000\t0.000\n";
    }
    EXPECT_EQ(reportOf(lut), expected);
}

// The tag signature picks the layout; any other signature prints nothing.
TEST(LutReport, LayoutFollowsTheTagSignature) {
    struct Case {
        std::uint32_t signature;
        enum { A2B, B2A, Nothing } layout;
    };
    const Case cases[] = {
        {signatureOf("A2B0"), Case::A2B},     {signatureOf("A2B1"), Case::A2B},
        {signatureOf("A2B2"), Case::A2B},     {signatureOf("B2A0"), Case::B2A},
        {signatureOf("B2A1"), Case::B2A},     {signatureOf("B2A2"), Case::B2A},
        {signatureOf("gamt"), Case::B2A},     {signatureOf("A2B3"), Case::Nothing},
        {signatureOf("D2B0"), Case::Nothing}, {signatureOf("desc"), Case::Nothing},
        {0, Case::Nothing},
    };
    for (const Case& c : cases) {
        Lut8Type lut;
        parseTag(lut, linktest::makeLutFields(false, 4, 4, 2), c.signature);
        const std::string text = reportOf(lut);
        SCOPED_TRACE(c.signature);
        switch (c.layout) {
        case Case::A2B:
            EXPECT_EQ(text.rfind("Number of Input", 0), std::string::npos);
            EXPECT_NE(text.find("Number of Output channel is 4,"), std::string::npos);
            break;
        case Case::B2A:
            EXPECT_EQ(text.rfind("Number of Input channel is 4,", 0), 0u);
            EXPECT_EQ(text.find("Number of Output"), std::string::npos);
            break;
        case Case::Nothing:
            EXPECT_EQ(text, "");
            break;
        }
    }
    EXPECT_EQ(reportOf(Lut16Type()), "") << "an object never parsed";
}

// A curve of a single entry has no range to divide: its position prints as 0.
TEST(LutReport, SingleEntryCurvePrintsPositionZero) {
    LutFields fields = linktest::makeLutFields(true, 3, 3, 2, 1, 1);
    fields.inputTables = {65535, 0, 0};
    fields.outputTables = {32768, 0, 0};
    for (bool a2b : {true, false}) {
        Lut16Type lut;
        parseTag(lut, fields, a2b ? signatureOf("A2B0") : signatureOf("B2A0"));
        const std::string text = reportOf(lut);
        SCOPED_TRACE(a2b ? "A2B0" : "B2A0");
        EXPECT_EQ(text.find("nan"), std::string::npos);
        if (a2b) {
            EXPECT_EQ(text.rfind("0.000\t100.000\n0.000\t0.000\n0.000\t0.000\n\n", 0), 0u) << text;
        } else {
            const std::string tail = "\t\n0.000\t50.001\n0.000\t0.000\n0.000\t0.000\n";
            ASSERT_GE(text.size(), tail.size());
            EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
        }
    }
}

// After a rejected tag the counts are set but the tables are empty: the
// report prints no values and reads nothing beyond the tables.
TEST(LutReport, RejectedTagPrintsNoValues) {
    Lut8Type lut;
    parseTag(lut, linktest::makeLutFields(false, 3, 3, 2), signatureOf("A2B0"), -1);
    EXPECT_EQ(reportOf(lut), "\n");
    Lut16Type wide;
    parseTag(wide, linktest::makeLutFields(true, 4, 4, 2, 2, 2), signatureOf("B2A0"), -1);
    EXPECT_EQ(reportOf(wide), "Number of Input channel is 4, expected is 3, So data format may be wrong.\n");
}
