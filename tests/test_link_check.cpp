// The measured figures of a link (linkcore/LinkCheck.h) against answers
// known by construction on small synthetic links, and against this file's
// own computation from the parsed tables on links that lcms2's linkicc makes
// from Debian's profiles.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CheckWriters.h"
#include "LinkCheck.h"
#include "LinkTransform.h"
#include "LinkVerdict.h"
#include "MessageSink.h"
#include "Process.h"
#include "ProfileBuilder.h"
#include "ProfileReader.h"
#include "RecordingSink.h"

using linktest::Bytes;
using linktest::LutFields;

namespace {

using Node = std::vector<int>;
using NodeValues = std::function<std::vector<std::uint16_t>(const Node&)>;

// A lut16 link with identity curves (two entries) and the CLUT `values` gives.
LutFields lutOf(int inputs, int outputs, int grid, const NodeValues& values) {
    LutFields fields = linktest::makeLutFields(true, inputs, outputs, grid, 2, 2);
    // The curves are appended channel after channel, two entries each, to match the entry counts
    // given above.
    for (int c = 0; c < inputs; ++c) {
        fields.inputTables.insert(fields.inputTables.end(), {0, 65535});
    }
    for (int c = 0; c < outputs; ++c) {
        fields.outputTables.insert(fields.outputTables.end(), {0, 65535});
    }
    // Counts through the grid points like an odometer with the last index fastest, which is CLUT
    // order. On a 3-point grid [0 0 2] is followed by [0 1 0]. The number of points is the CLUT
    // size divided by the outputs, so at least one output is needed; the link without outputs
    // further down is built another way.
    Node node(static_cast<std::size_t>(inputs), 0);
    for (std::size_t i = 0; i < fields.clutCount() / static_cast<std::size_t>(outputs); ++i) {
        const std::vector<std::uint16_t> point = values(node);
        fields.clut.insert(fields.clut.end(), point.begin(), point.end());
        for (std::size_t a = node.size(); a > 0; --a) {
            if (++node[a - 1] < grid) {
                break;
            }
            node[a - 1] = 0;
        }
    }
    return fields;
}

// Every output channel equal to its input channel: grid 2, corners at 0 and 65535.
LutFields identityLut(int channels) {
    // Multiplying the index by 65535 is right for a grid of 2 only, where the indices are 0 and 1.
    return lutOf(channels, channels, 2, [](const Node& node) {
        std::vector<std::uint16_t> point;
        for (int index : node) {
            point.push_back(static_cast<std::uint16_t>(index * 65535));
        }
        return point;
    });
}

// Runs the check on a profile that is expected to load, and requires that it sends no message at
// all. The expectations here do not stop the test: after a failed load the caller goes on with
// whatever the check holds, which is why callers assert sizes before they index.
linkcore::LinkCheck checkOf(const Bytes& profile) {
    linktest::RecordingSink sink;
    linkcore::LinkCheck check;
    EXPECT_TRUE(linkcore::checkLink(linkcore::ProfileBytes::fromMemory(profile.data(), profile.size(), "link.icc"),
                                    sink, check))
        << sink.text() << sink.reasons();
    EXPECT_EQ(sink.text() + sink.reasons(), "") << "a check that works says nothing";
    return check;
}

// The 8-bit sample of ramp step p: p x 255 / 100 rounded, halves up.
int amountOf(int percent) { return (percent * 255 + 50) / 100; }

}  // namespace

TEST(LinkCheck, KeyColoursAndRampsTakeTheDocumentedInputs) {
    // Identity links give every input back, so each output shows which
    // input was converted, through both paths.
    struct Case {
        int channels;
        std::vector<std::string> keyNames;
        std::vector<std::vector<std::uint8_t>> keyInputs;
        std::vector<std::string> rampNames;
        // Gives the input expected for a ramp and an 8-bit amount of darkness. Grey and RGB count
        // down from white, so they take 255 - amount, while the CMYK ramps take the amount as ink.
        std::function<std::vector<std::uint8_t>(int ramp, int amount)> rampInput;
    };
    const auto u8 = [](int v) { return static_cast<std::uint8_t>(v); };
    const Case cases[] = {
        {1, {"paper white", "darkest"}, {{255}, {0}}, {"grey"}, [&](int, int a) {
             return std::vector<std::uint8_t>{u8(255 - a)};
         }},
        {3,
         {"paper white", "darkest"},
         {{255, 255, 255}, {0, 0, 0}},
         {"R = G = B"},
         [&](int, int a) { return std::vector<std::uint8_t>(3, u8(255 - a)); }},
        {4,
         {"paper white", "darkest", "K", "C", "M", "Y", "C+M", "C+Y", "M+Y"},
         {{0, 0, 0, 0},
          {255, 255, 255, 255},
          {0, 0, 0, 255},
          {255, 0, 0, 0},
          {0, 255, 0, 0},
          {0, 0, 255, 0},
          {255, 255, 0, 0},
          {255, 0, 255, 0},
          {0, 255, 255, 0}},
         {"K only", "C = M = Y"},
         [&](int ramp, int a) {
             return ramp == 0 ? std::vector<std::uint8_t>{0, 0, 0, u8(a)}
                              : std::vector<std::uint8_t>{u8(a), u8(a), u8(a), 0};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        const linkcore::LinkCheck check = checkOf(linktest::buildDeviceLink(identityLut(c.channels)));
        ASSERT_TRUE(check.sixteenBit);
        // Asserted, not just expected, because the loop below indexes the key colours by the
        // expected names.
        ASSERT_EQ(check.keyColours.size(), c.keyNames.size());
        for (std::size_t i = 0; i < c.keyNames.size(); ++i) {
            const linkcore::CheckedColour& colour = check.keyColours[i];
            EXPECT_EQ(colour.name, c.keyNames[i]);
            EXPECT_EQ(colour.input, c.keyInputs[i]) << colour.name;
            EXPECT_EQ(colour.output8, colour.input) << colour.name;
            for (std::size_t k = 0; k < colour.input.size(); ++k) {
                // 257 carries 8 bits to 16 exactly: 0 stays 0 and 255 becomes 65535. With an
                // identity link the 16-bit path must give this to the last digit.
                EXPECT_EQ(colour.output16[k], colour.input[k] * 257) << colour.name;
            }
        }
        ASSERT_EQ(check.ramps.size(), c.rampNames.size());
        for (std::size_t r = 0; r < c.rampNames.size(); ++r) {
            EXPECT_EQ(check.ramps[r].name, c.rampNames[r]);
            // Steps of 5 % from 0 to 100, both ends included.
            ASSERT_EQ(check.ramps[r].steps.size(), 21u);
            for (int i = 0; i <= 20; ++i) {
                const linkcore::CheckedColour& step = check.ramps[r].steps[static_cast<std::size_t>(i)];
                EXPECT_EQ(step.percent, 5 * i);
                // At 5 % the amount is (5 * 255 + 50) / 100 = 13, so the RGB ramp expects 242 in
                // each channel and the K ramp expects 0 0 0 13.
                EXPECT_EQ(step.input, c.rampInput(static_cast<int>(r), amountOf(5 * i))) << step.percent;
                EXPECT_EQ(step.output8, step.input) << step.percent;
            }
        }
    }
    EXPECT_EQ(amountOf(10), 26) << "25.5 rounds up";
}

TEST(LinkCheck, CoverageAndStepsFindTheirGridPoint) {
    // RGB to CMYK on a 3-point grid: every point puts out 1000 of each ink
    // except one, [1 2 0], at 60000 each. The neutral ramp never passes it.
    const Node heavy{1, 2, 0};
    const linkcore::LinkCheck check = checkOf(linktest::buildDeviceLink(lutOf(3, 4, 3, [&](const Node& node) {
        return std::vector<std::uint16_t>(4, node == heavy ? 60000 : 1000);
    })));
    const linkcore::CoverageCheck& coverage = check.coverage;
    ASSERT_TRUE(coverage.applies);
    // Four inks at 60000 each, about 366 % coverage.
    EXPECT_EQ(coverage.gridSum, 240000u);
    EXPECT_EQ(coverage.gridNode, heavy);
    EXPECT_EQ(coverage.gridOutput, std::vector<std::uint16_t>(4, 60000));
    EXPECT_NEAR(coverage.maximumPercent(), 240000 * 100.0 / 65535, 1e-9);
    // The ramp has equal R, G and B and so runs along [0 0 0], [1 1 1] and [2 2 2]. The heavy
    // point off that diagonal must show in the grid figure and not in this one.
    EXPECT_EQ(coverage.rampSum, 4000u) << "every diagonal point holds 1000 of each ink";
    EXPECT_EQ(coverage.ramp, 0);
    EXPECT_EQ(coverage.step, 0) << "the first of equal sums";
    // The first pair in CLUT order with the largest step: [0 2 0] and [1 2 0], along R.
    ASSERT_EQ(check.gridSteps.size(), 4u);
    for (const linkcore::GridStep& step : check.gridSteps) {
        // 60000 - 1000. The node is the lower end of the pair. The heavy point has the same step
        // to its neighbours along G and B, but those pairs come later in CLUT order.
        EXPECT_EQ(step.step, 59000);
        EXPECT_EQ(step.node, (Node{0, 2, 0}));
        EXPECT_EQ(step.axis, 0);
    }
    // The input is RGB, so there is no K channel to preserve.
    EXPECT_FALSE(check.kPreservation.applies);

    const linkcore::LinkCheck rgb = checkOf(linktest::buildDeviceLink(identityLut(3)));
    EXPECT_FALSE(rgb.coverage.applies) << "an RGB output has no ink to add up";
}

TEST(LinkCheck, KOnlyInputsLeakingInkAreCaught) {
    // CMYK identity links whose K-only corner also puts out some C, M or
    // Y: the largest of a K-only input is at K 100 % and is that much.
    struct Case {
        std::uint16_t leak;
        int channel;
        bool keepsKOnly;
    };
    // 600 and 700 lie on either side of the tolerance, at about 0.9 % and 1.1 % of full ink. The
    // leaks take turns in C, M and Y so that the reported channel is tested too.
    for (const Case& c : {Case{0, 0, true}, Case{600, 1, true}, Case{700, 2, false}, Case{20000, 0, false}}) {
        SCOPED_TRACE(c.leak);
        const linkcore::LinkCheck check = checkOf(linktest::buildDeviceLink(lutOf(4, 4, 2, [&](const Node& node) {
            std::vector<std::uint16_t> point;
            for (int index : node) {
                point.push_back(static_cast<std::uint16_t>(index * 65535));
            }
            // Only the K corner differs from the identity. Between paper white and this corner the
            // leak grows with K, so the largest one is found at K 255.
            if (node == Node{0, 0, 0, 1}) {
                point[static_cast<std::size_t>(c.channel)] = c.leak;
            }
            return point;
        })));
        const linkcore::KPreservationCheck& k = check.kPreservation;
        ASSERT_TRUE(k.applies);
        EXPECT_EQ(k.largest, c.leak);
        EXPECT_EQ(k.keepsKOnly(), c.keepsKOnly);
        // Without a leak no channel or K value stands out, so neither is checked.
        if (c.leak != 0) {
            EXPECT_EQ(k.channel, c.channel);
            EXPECT_EQ(k.inputK, 255);
        }
    }
}

TEST(LinkCheck, CurvesThatTurnAreNamedWithTheirFirstTurn) {
    struct Case {
        const char* name;
        std::vector<std::uint16_t> curve;
        int turns;
        // The first entry that holds the value from which the curve turns back. In 0, 30000,
        // 30000, 30000, 10000 that is entry 1, where the plateau starts, not entry 3, where it
        // ends. It is 0 for a curve that does not turn, and a flat stretch alone is no turn.
        std::size_t turnEntry;
    };
    const Case cases[] = {
        {"rising", {0, 1000, 1000, 40000, 65535}, 0, 0},
        {"falling, with a flat", {65535, 50000, 50000, 20000, 0}, 0, 0},
        {"rises, falls, rises", {0, 20000, 40000, 30000, 65535}, 2, 2},
        {"falls after a plateau", {0, 30000, 30000, 30000, 10000}, 1, 1},
        {"falls, then rises", {65535, 100, 0, 0, 5}, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Output curve 3 (B) and input curve 2 (G) hold the case; the others are identities.
        LutFields fields = linktest::makeLutFields(true, 3, 3, 2, 5, 5);
        // Five entries, as many as the cases have, since all the curves on one side of a table
        // share one entry count.
        const std::vector<std::uint16_t> identity{0, 16384, 32768, 49151, 65535};
        for (int channel = 0; channel < 3; ++channel) {
            // The case goes into a different channel on each side, so a check that mixed up input
            // and output curves or their channels would not pass.
            const auto& in = channel == 1 ? c.curve : identity;
            const auto& out = channel == 2 ? c.curve : identity;
            fields.inputTables.insert(fields.inputTables.end(), in.begin(), in.end());
            fields.outputTables.insert(fields.outputTables.end(), out.begin(), out.end());
        }
        const linkcore::LinkCheck check = checkOf(linktest::buildDeviceLink(fields));
        ASSERT_EQ(check.inputCurves.size(), 3u);
        ASSERT_EQ(check.outputCurves.size(), 3u);
        for (const linkcore::CheckedCurve* curve : {&check.inputCurves[1], &check.outputCurves[2]}) {
            EXPECT_EQ(curve->values, c.curve);
            EXPECT_EQ(curve->turns, c.turns) << curve->output;
            EXPECT_EQ(curve->turnEntry, c.turnEntry) << curve->output;
        }
        // One neighbour on each side must stay without turns, which shows that the case did not
        // spill into another channel.
        for (const linkcore::CheckedCurve* curve : {&check.inputCurves[0], &check.outputCurves[1]}) {
            EXPECT_EQ(curve->turns, 0);
        }
    }
    // A two-entry curve is reported and applied as it stands: falling, it
    // inverts its channel, and it does not turn.
    LutFields falling = identityLut(3);
    // The first output curve runs from 65535 down to 0, the other two are identities. White
    // therefore comes out as 0 255 255.
    falling.outputTables = {65535, 0, 0, 65535, 0, 65535};
    const linkcore::LinkCheck check = checkOf(linktest::buildDeviceLink(falling));
    EXPECT_EQ(check.outputCurves[0].values, (std::vector<std::uint16_t>{65535, 0}));
    EXPECT_EQ(check.outputCurves[0].turns, 0);
    EXPECT_EQ(check.keyColours[0].output8, (std::vector<std::uint8_t>{0, 255, 255}));
}

TEST(LinkCheck, ALinkThatCannotBeLoadedGivesTheReadersMessages) {
    // A tag other than A2B0, so that the first case is a well-formed profile in which just the
    // link's table is absent.
    linktest::TagRecord desc;
    desc.signature = linktest::signatureOf("desc");
    desc.data = Bytes{'d', 'e', 's', 'c', 0, 0, 0, 0, 0, 0, 0, 1, 0};
    struct Case {
        const char* name;
        Bytes profile;
        const char* identifier;
    };
    LutFields noInputs = linktest::makeLutFields(true, 0, 3, 2, 2, 2);
    // The three cases fail at different stages: no table to find, 100 bytes where an ICC header
    // takes 128, and a table that is found but has zero input channels.
    const Case cases[] = {
        {"no A2B0", linktest::buildProfile({desc}), "ERR_MAIN_NOTEXIST_DEVICELINKDATA\n"},
        {"short header", Bytes(100, 0), "ERR_MAIN_READ_PROFILEHEADER\n"},
        {"no inputs", linktest::buildDeviceLink(noInputs), "Number of Input channel must be 1 or more.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        linktest::RecordingSink sink;
        linkcore::LinkCheck check;
        EXPECT_FALSE(linkcore::checkLink(
            linkcore::ProfileBytes::fromMemory(c.profile.data(), c.profile.size(), "bad.icc"), sink, check));
        // The whole text is compared, so a second message after the first would fail the test as
        // well.
        EXPECT_EQ(sink.text(), c.identifier);
        // Searching backwards from position 0 can match at the start alone, so this asks whether
        // the reasons begin with the profile's name.
        EXPECT_EQ(sink.reasons().rfind("bad.icc: ", 0), 0u) << sink.reasons();
    }
}

TEST(LinkCheck, LabOutputsAreReadInTheEncodingOfTheirTable) {
    // RGB to Lab links whose CLUT puts out one Lab colour everywhere, in the
    // encoding of each table type: lut16 holds L* 100 at 0xFF00 and a*, b* 0
    // at 0x8000; lut8 (x 257) and lutAtoB L* 100 at 0xFFFF and 0 at 0x8080.
    // Read in the other encoding, white would be L* 99.6, a* -0.5 or +0.5.
    const auto lut16 = [](std::vector<std::uint16_t> lab) {
        // The CLUT function ignores the node. All inputs give the same colour, and the result does
        // not depend on which colour is looked at.
        LutFields fields = lutOf(3, 3, 2, [&](const Node&) { return lab; });
        return linktest::buildLutTag(fields);
    };
    const auto lut8 = [](std::vector<std::uint16_t> lab) {
        LutFields fields = linktest::makeLutFields(false, 3, 3, 2);
        // An 8-bit table has 256 entries per curve, so the identity is each value standing for
        // itself. The Lab values given to this helper are 8-bit ones too.
        for (int c = 0; c < 3; ++c) {
            for (std::uint16_t v = 0; v < 256; ++v) {
                fields.inputTables.push_back(v);
                fields.outputTables.push_back(v);
            }
        }
        // A 2-point grid with three inputs has 2 * 2 * 2 = 8 points.
        for (int point = 0; point < 8; ++point) {
            fields.clut.insert(fields.clut.end(), lab.begin(), lab.end());
        }
        return linktest::buildLutTag(fields);
    };
    const auto lutAtoB = [](std::vector<std::uint16_t> lab) {
        linktest::AtoBFields fields = linktest::makeAtoBFields(3, 3, 2);
        for (int point = 0; point < 8; ++point) {
            fields.clut.insert(fields.clut.end(), lab.begin(), lab.end());
        }
        return linktest::buildAtoBTag(fields);
    };
    struct Case {
        const char* name;
        Bytes tag;
        linkcore::LabValue expected;
    };
    // The lut16 colour: 0x7F80 is half of 0xFF00, so L* is 50; 0x8A00 is 10 * 256 above 0x8000 and
    // 0x6C00 is 20 * 256 below it, so a* is 10 and b* is -20. In lutAtoB one unit of a* or b* is
    // 257, hence 2570 and 5140. In lut8 it is 1, hence 138 and 108 around 128.
    const Case cases[] = {
        {"lut16 white", lut16({0xFF00, 0x8000, 0x8000}), {100, 0, 0}},
        {"lut16 colour", lut16({0x7F80, 0x8A00, 0x6C00}), {50, 10, -20}},
        {"lut8 white", lut8({255, 128, 128}), {100, 0, 0}},
        {"lut8 colour", lut8({128, 138, 108}), {128 * 100.0 / 255, 10, -20}},
        {"lutAtoB white", lutAtoB({0xFFFF, 0x8080, 0x8080}), {100, 0, 0}},
        {"lutAtoB colour", lutAtoB({0x8000, 0x8080 + 2570, 0x8080 - 5140}), {0x8000 * 100.0 / 65535, 10, -20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        linktest::TagRecord a2b0;
        a2b0.signature = linktest::signatureOf("A2B0");
        a2b0.data = c.tag;
        const linkcore::LinkCheck check =
            checkOf(linktest::buildProfile({a2b0}, linktest::signatureOf("RGB "), linktest::signatureOf("Lab ")));
        ASSERT_TRUE(check.labOutputs());
        const linkcore::LabValue lab = linkcore::labOfColour(check, check.keyColours[0]);
        // Tight enough to tell the encodings apart, since reading white in the wrong one moves
        // each value by about 0.4 to 0.5.
        EXPECT_NEAR(lab.L, c.expected.L, 0.005);
        EXPECT_NEAR(lab.a, c.expected.a, 0.005);
        EXPECT_NEAR(lab.b, c.expected.b, 0.005);

        // Every writer shows the decoded values, not the encoded ones.
        const std::string shown = linkcore::formatted("%7.1f%7.1f%7.1f", c.expected.L, c.expected.a, c.expected.b);
        const std::string text = linkinfo::checkText(check);
        const std::size_t white = text.find("  paper white  255 255 255  -> ");
        ASSERT_NE(white, std::string::npos) << text;
        // Compares the end of the paper white row, where the Lab columns stand. What lies between
        // the arrow and those columns is not checked.
        EXPECT_EQ(text.substr(text.find('\n', white) - shown.size(), shown.size()), shown) << text;
        const nlohmann::json json = nlohmann::json::parse(linkinfo::checkJson(check));
        const nlohmann::json& whiteLab = json["keyColours"][0]["outputLab"];
        ASSERT_EQ(whiteLab.size(), 3u);
        EXPECT_NEAR(whiteLab[0].get<double>(), c.expected.L, 0.005);
        EXPECT_NEAR(whiteLab[2].get<double>(), c.expected.b, 0.005);
        EXPECT_NE(linkinfo::reportHtml(check).find(linkcore::labText(c.expected)), std::string::npos);
    }
}

TEST(LinkCheck, VerdictsJudgeEveryFigure) {
    using linkcore::VerdictStatus;
    using Pick = std::function<linkcore::Verdict(const linkcore::LinkVerdicts&)>;
    const Pick paperWhite = [](const linkcore::LinkVerdicts& v) { return v.paperWhite; };
    const Pick darkest = [](const linkcore::LinkVerdicts& v) { return v.darkest; };
    // at() throws when a link has no ramp, so such a case fails and does not read past the end.
    const Pick firstRamp = [](const linkcore::LinkVerdicts& v) { return v.ramps.at(0); };
    const Pick coverage = [](const linkcore::LinkVerdicts& v) { return v.coverage; };
    const Pick kOnly = [](const linkcore::LinkVerdicts& v) { return v.kPreservation; };
    const Pick gridSteps = [](const linkcore::LinkVerdicts& v) { return v.gridSteps; };
    const Pick curves = [](const linkcore::LinkVerdicts& v) { return v.curves; };

    // RGB to CMYK with the same ink in every channel of every grid point.
    const auto evenInk = [](std::uint16_t ink) {
        // Coverage is four times the ink: 40962 gives 163848 / 65535 = 250.02 % and 40980 gives
        // 250.13 %. The cases use both against a limit of 250 % to show that a trace of rounding
        // passes and a real excess does not.
        return linktest::buildDeviceLink(lutOf(3, 4, 2, [=](const Node&) { return std::vector<std::uint16_t>(4, ink); }));
    };
    // RGB to CMYK where C jumps from none to full halfway along R.
    const auto jumpOn = [](int grid) {
        // On 9 points C is 0 up to index 4 and full from 5; on 3 points it is 0 up to index 1 and
        // full at 2. Both jump by 100 %, but neighbours on a 3-point grid are half the range
        // apart, so there the same jump is judged good.
        return linktest::buildDeviceLink(lutOf(3, 4, grid, [=](const Node& node) {
            return std::vector<std::uint16_t>{static_cast<std::uint16_t>(node[0] > grid / 2 ? 65535 : 0), 0, 0, 0};
        }));
    };
    // [1 1 1] is white in RGB. 2000 of 65535 is 3.05 %, shown as 3.1 %.
    const Bytes inkOnWhite = linktest::buildDeviceLink(lutOf(3, 4, 2, [](const Node& node) {
        return std::vector<std::uint16_t>{static_cast<std::uint16_t>(node == Node{1, 1, 1} ? 2000 : 30000), 0, 0, 0};
    }));
    // The reverse of a sound ramp: 30000 (45.8 %) at white and none elsewhere, so the ink already
    // drops at the first step away from white.
    const Bytes inkFalls = linktest::buildDeviceLink(lutOf(3, 4, 2, [](const Node& node) {
        return std::vector<std::uint16_t>{static_cast<std::uint16_t>(node == Node{1, 1, 1} ? 30000 : 0), 0, 0, 0};
    }));
    const Bytes kLeaks = linktest::buildDeviceLink(lutOf(4, 4, 2, [](const Node& node) {
        std::vector<std::uint16_t> point;
        for (int index : node) {
            point.push_back(static_cast<std::uint16_t>(index * 65535));
        }
        if (node == Node{0, 0, 0, 1}) {
            point[0] = 20000;
        }
        return point;
    }));
    // RGB to RGB: white comes out as 245 240 230.
    const Bytes tintedWhite = linktest::buildDeviceLink(lutOf(3, 3, 2, [](const Node& node) {
        return node == Node{1, 1, 1} ? std::vector<std::uint16_t>{245 * 257, 240 * 257, 230 * 257}
                                     : std::vector<std::uint16_t>{static_cast<std::uint16_t>(node[0] * 65535),
                                                                  static_cast<std::uint16_t>(node[1] * 65535),
                                                                  static_cast<std::uint16_t>(node[2] * 65535)};
    }));
    // Eight steps of 8191 reach 65528, so neighbours differ by 12.5 %.
    const Bytes smooth = linktest::buildDeviceLink(lutOf(3, 4, 9, [](const Node& node) {
        return std::vector<std::uint16_t>{static_cast<std::uint16_t>(node[0] * 8191), 0, 0, 0};
    }));
    LutFields turning = identityLut(3);
    // Must change together with the tables: identityLut() made two entries per curve, and the nine
    // values below are three curves of three. The third one rises to 65535 and falls to 30000, so
    // it turns at entry 1.
    turning.outputEntries = 3;
    turning.outputTables = {0, 32768, 65535, 0, 32768, 65535, 0, 65535, 30000};

    // The limit counts only with its flag set. The cases with empty limits show the verdict
    // without one.
    linkcore::CheckLimits limit250;
    limit250.hasCoverageLimit = true;
    limit250.coverageLimitPercent = 250;
    struct Case {
        const char* name;
        Bytes profile;
        linkcore::CheckLimits limits;
        Pick pick;
        VerdictStatus status;
        // Part of the verdict's sentence, looked up anywhere in it, so the wording around it may
        // change without breaking the case.
        const char* text;
    };
    const Case cases[] = {
        {"no ink on white", linktest::buildDeviceLink(identityLut(4)), {}, paperWhite, VerdictStatus::Good,
         "no ink where the paper is white"},
        {"ink on white", inkOnWhite, {}, paperWhite, VerdictStatus::Check, "ink on white paper: C 3.1 %"},
        {"ink falls toward black", inkFalls, {}, firstRamp, VerdictStatus::Check,
         "lighter at 5 % than at 0 %: ink falls from 45.8 %"},
        {"ink grows toward black", evenInk(1000), {}, firstRamp, VerdictStatus::Good,
         "every step is at least as dark as the one before"},
        {"white tinted", tintedWhite, {}, paperWhite, VerdictStatus::Check, "white comes out as 245 240 230"},
        {"black stays black", tintedWhite, {}, darkest, VerdictStatus::Good, "black stays black"},
        {"deepest black", linktest::buildDeviceLink(identityLut(4)), {}, darkest, VerdictStatus::Info,
         "400.0 % ink in all, K 100.0 %"},
        {"K stays K", linktest::buildDeviceLink(identityLut(4)), {}, kOnly, VerdictStatus::Good,
         "K-only inputs stay K only"},
        {"K leaks", kLeaks, {}, kOnly, VerdictStatus::Check, "also get C, M or Y: C 30.52 % at K 100.0 %"},
        {"no limit", evenInk(40962), {}, coverage, VerdictStatus::Info, "250.02 %; no limit given"},
        {"within the limit by rounding", evenInk(40962), limit250, coverage, VerdictStatus::Pass,
         "250.02 % at most, within the limit of 250 %"},
        {"past the limit", evenInk(40980), limit250, coverage, VerdictStatus::Fail,
         "250.13 % at most, above the limit of 250 %"},
        {"limit without inks", tintedWhite, limit250, coverage, VerdictStatus::Info,
         "the limit of 250 % does not apply"},
        {"jump on a 9-point grid", jumpOn(9), {}, gridSteps, VerdictStatus::Check,
         "C jumps 100.00 % between neighbouring grid points"},
        {"jump on a 3-point grid", jumpOn(3), {}, gridSteps, VerdictStatus::Good,
         "no output jumps by more than 100 %"},
        {"smooth", smooth, {}, gridSteps, VerdictStatus::Good, "no output jumps by more than 50 %"},
        {"monotonic curves", linktest::buildDeviceLink(identityLut(3)), {}, curves, VerdictStatus::Good,
         "every curve only rises or only falls"},
        {"a curve turns", linktest::buildDeviceLink(turning), {}, curves, VerdictStatus::Check,
         "1 curve turns back, first output curve 3 (B) at entry 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const linkcore::LinkCheck check = checkOf(c.profile);
        const linkcore::Verdict verdict = c.pick(linkcore::judgeLink(check, c.limits));
        // One side is made a std::string so that the words are compared and not the addresses of
        // two literals.
        EXPECT_EQ(linkcore::verdictWord(verdict.status), std::string(linkcore::verdictWord(c.status)));
        EXPECT_NE(verdict.text.find(c.text), std::string::npos) << verdict.text;
    }
}

TEST(LinkCheck, LinksOfEveryShapeAreCheckedAndWritten) {
    // Channel counts at the engine's limits, curves of one entry, and
    // headers whose output space does not match the output count: the check
    // and every writer must cope. (An input space that contradicts the
    // table's input count is refused when the link loads.)
    struct Case {
        const char* name;
        Bytes profile;
    };
    LutFields wide = linktest::makeLutFields(false, 8, 8, 2);
    LutFields flatCurves = linktest::makeLutFields(true, 3, 4, 3, 1, 2);
    LutFields noOutputs = linktest::makeLutFields(true, 3, 0, 2, 2, 2);
    // One input with 255 grid points, so even the largest grid keeps this CLUT at 255 * 8 = 2040
    // values.
    LutFields greyToEight = linktest::makeLutFields(true, 1, 8, 255, 16, 2);
    LutFields twoInks = linktest::makeLutFields(false, 2, 2, 17);
    linktest::TagRecord a2b0;
    a2b0.signature = linktest::signatureOf("A2B0");
    // A table with three outputs, placed below under headers that say GRAY and Lab. GRAY has one
    // component, so here the header and the table disagree on purpose.
    a2b0.data = linktest::buildLutTag(linktest::makeLutFields(true, 3, 3, 5, 16, 16));
    const Case cases[] = {
        {"8 to 8 channels", linktest::buildDeviceLink(wide)},
        {"one-entry input curves", linktest::buildDeviceLink(flatCurves)},
        {"no outputs", linktest::buildDeviceLink(noOutputs)},
        {"grey to 8 channels, the largest grid", linktest::buildDeviceLink(greyToEight)},
        {"two inks to two", linktest::buildDeviceLink(twoInks)},
        {"3 channels named RGB to GRAY",
         linktest::buildProfile({a2b0}, linktest::signatureOf("RGB "), linktest::signatureOf("GRAY"))},
        {"3 channels named Lab to Lab",
         linktest::buildProfile({a2b0}, linktest::signatureOf("Lab "), linktest::signatureOf("Lab "))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const linkcore::LinkCheck check = checkOf(c.profile);
        // The names must follow the channel counts of the table, not those of the colour space in
        // the header, or writers that index them by channel would run past the end.
        EXPECT_EQ(check.inputNames.size(), static_cast<std::size_t>(check.inputChannels));
        EXPECT_EQ(check.outputNames.size(), static_cast<std::size_t>(check.outputChannels));
        // Paper white and the darkest colour are due for every channel count, including 8 and the
        // link without outputs.
        EXPECT_GE(check.keyColours.size(), 2u);
        EXPECT_FALSE(check.ramps.empty());
        EXPECT_NE(linkinfo::checkText(check).find("Curves not monotonic"), std::string::npos);
        // parse() throws on malformed JSON, so this line also tests that the text is valid.
        EXPECT_EQ(nlohmann::json::parse(linkinfo::checkJson(check))["inputChannels"], check.inputChannels);
        EXPECT_NE(linkinfo::reportHtml(check).find("</html>"), std::string::npos);
    }
}

// Links made by lcms2's linkicc from Debian's profiles, against this file's
// own reading of their parsed tables.
class LinkCheckOfLcmsLinks : public testing::Test {
protected:
    // A skip raised here keeps the test body from running, so on a machine without linkicc or one
    // of the profiles these tests count as skipped and not as failed.
    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << "lcms2's linkicc here is a Linux program, which a Windows test cannot run";
#endif
        for (const char* path : {kLinkicc, kSrgb, kDefaultCmyk, kPsCmyk, kGreyToK}) {
            if (!linktest::fileExists(path)) {
                GTEST_SKIP() << path << " is needed (liblcms2-utils, colord-data, libgs-common)";
            }
        }
    }

    // Each call writes the same link.icc in the fixture's directory, so a second link in one test
    // replaces the first file. Callers work on the returned bytes and are not affected. A failing
    // linkicc is reported with its error output but does not stop the test at this point.
    Bytes makeLink(const std::vector<std::string>& options, const char* from, const char* to) {
        const std::string path = dir_.file("link.icc");
        std::vector<std::string> args = options;
        args.insert(args.end(), {"-o", path, from, to});
        const linktest::ProcessResult made = linktest::runProgram(kLinkicc, args);
        EXPECT_EQ(made.exitCode, 0) << made.err;
        return linktest::readFile(path);
    }

    static constexpr const char* kLinkicc = "/usr/bin/linkicc";
    static constexpr const char* kSrgb = "/usr/share/color/icc/colord/sRGB.icc";
    static constexpr const char* kDefaultCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
    static constexpr const char* kPsCmyk = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";
    // A CMYK press profile that prints grey with K alone.
    static constexpr const char* kGreyToK = "/usr/share/color/icc/ghostscript/gray_to_k.icc";
    linktest::TempDir dir_;
};

namespace {

// An output curve applied to v: 65535 / (entries - 1) apart, linear
// between neighbours, truncated.
std::uint32_t throughCurve(const double* curve, std::uint32_t entries, std::uint32_t v) {
    // At least two entries are needed, or this divides by zero.
    const std::uint32_t step = 65535 / (entries - 1);
    // The truncated step can put v / step past the table: with 1000 entries the step is 65, and
    // 65535 / 65 = 1008 is held to entry 999. Low and high are then the same entry, so the
    // fraction no longer matters.
    const std::uint32_t low = std::min(v / step, entries - 1);
    const std::uint32_t high = std::min(low + 1, entries - 1);
    const std::uint32_t fraction = v % step;
    // The two weights add up to step, so the sum is at most 65535 * 65535. That fits 32 bits
    // unsigned, though not signed.
    return ((step - fraction) * static_cast<std::uint32_t>(curve[low]) +
            fraction * static_cast<std::uint32_t>(curve[high])) /
           step;
}

// The grid figures that checkLink() should arrive at, worked out here from the parsed table. The
// node stays empty when every sum is 0, and the steps hold one value per output channel.
struct GridFigures {
    std::uint32_t largestSum = 0;
    Node sumNode;
    std::vector<std::uint32_t> largestStep;
};

GridFigures gridFiguresOf(const Bytes& profile) {
    linkcore::LutSlot slot;
    linktest::RecordingSink sink;
    const linkcore::LutType* lut =
        slot.readDeviceLinkLut(linkcore::ProfileBytes::fromMemory(profile.data(), profile.size(), "l"), 0, sink);
    GridFigures figures;
    // The empty figures returned here carry no steps, so a caller that compares sizes fails too
    // and does not go on to compare zeros.
    if (lut == nullptr) {
        ADD_FAILURE() << sink.text();
        return figures;
    }
    const std::size_t m = lut->inputChannels;
    const std::size_t n = lut->outputChannels;
    const std::size_t grid = lut->gridPoints;
    // The stored value of a grid point after its output curve. Input curves play no part, because
    // a grid point is addressed directly and not reached through an input colour.
    const auto value = [&](std::size_t point, std::size_t c) {
        return throughCurve(&lut->outputTables[c * lut->outputEntries], lut->outputEntries,
                            static_cast<std::uint32_t>(lut->clut[point * n + c]));
    };
    figures.largestStep.assign(n, 0);
    std::size_t points = 1;
    for (std::size_t a = 0; a < m; ++a) {
        points *= grid;
    }
    for (std::size_t point = 0; point < points; ++point) {
        std::uint32_t sum = 0;
        Node node(m);
        std::size_t rest = point;
        // Takes the point number apart into grid indices, last axis first. On a 3-point grid with
        // three inputs, point 15 gives 0, 2, 1 from the back, which is node [1 2 0].
        for (std::size_t a = m; a > 0; --a) {
            node[a - 1] = static_cast<int>(rest % grid);
            rest /= grid;
        }
        for (std::size_t c = 0; c < n; ++c) {
            sum += value(point, c);
        }
        // Strictly greater keeps the first of equal sums in CLUT order. The node is compared with
        // the one from the check, so both have to settle ties the same way.
        if (sum > figures.largestSum) {
            figures.largestSum = sum;
            figures.sumNode = node;
        }
        // The distance in points to the next neighbour along the current axis: 1 for the last
        // axis, then the grid size, then its square.
        std::size_t stride = 1;
        for (std::size_t a = m; a > 0; --a) {
            // The last point on an axis has no upper neighbour. Without this test, point + stride
            // would land in a different row or beyond the end of the CLUT.
            if (static_cast<std::size_t>(node[a - 1]) + 1 < grid) {
                for (std::size_t c = 0; c < n; ++c) {
                    const std::uint32_t here = value(point, c);
                    const std::uint32_t there = value(point + stride, c);
                    // The values are unsigned, so the smaller is taken from the larger; a plain
                    // difference would wrap for a falling step.
                    figures.largestStep[c] = std::max(figures.largestStep[c], here > there ? here - there : there - here);
                }
            }
            stride *= grid;
        }
    }
    return figures;
}

// The largest C, M or Y of K-only inputs, every 8-bit K through the 16-bit path.
std::uint16_t largestKOnlyLeak(const Bytes& profile) {
    linktest::RecordingSink sink;
    linkcore::LinkTransform transform(sink);
    EXPECT_EQ(transform.load(linkcore::ProfileBytes::fromMemory(profile.data(), profile.size(), "l"), 1), 1);
    EXPECT_TRUE(transform.prepareSixteenBitInput());
    std::uint16_t largest = 0;
    for (std::uint16_t k = 0; k < 256; ++k) {
        // C, M and Y stay 0, and K takes each 8-bit value widened to 16 bits, 255 becoming 65535.
        const std::uint16_t input[4] = {0, 0, 0, static_cast<std::uint16_t>(k * 257)};
        std::uint16_t output[4] = {};
        transform.convertPixels(input, output, 1);
        largest = std::max({largest, output[0], output[1], output[2]});
    }
    return largest;
}

}  // namespace

TEST_F(LinkCheckOfLcmsLinks, TotalInkLimitIsMeasuredOnTheGrid) {
    // linkicc is asked for a total ink limit of 250 %, so the right answer is known before the
    // link is measured.
    const Bytes link = makeLink({"-k", "250"}, kSrgb, kDefaultCmyk);
    const linkcore::LinkCheck check = checkOf(link);
    ASSERT_TRUE(check.coverage.applies);
    EXPECT_NEAR(check.coverage.maximumPercent(), 250.0, 1.0);
    // The ramp is interpolated between grid points, so it should not carry noticeably more ink
    // than the heaviest of them. One percent is allowed because the output curves act after the
    // interpolation.
    EXPECT_LE(check.coverage.rampPercent(), check.coverage.gridPercent() + 1.0);

    const GridFigures expected = gridFiguresOf(link);
    EXPECT_EQ(check.coverage.gridSum, expected.largestSum);
    EXPECT_EQ(check.coverage.gridNode, expected.sumNode);
    // Asserted because the loop below uses the expected size to index the check's steps.
    ASSERT_EQ(check.gridSteps.size(), expected.largestStep.size());
    for (std::size_t c = 0; c < expected.largestStep.size(); ++c) {
        EXPECT_EQ(check.gridSteps[c].step, expected.largestStep[c]) << c;
    }
    // The ramp's step 100 % is black, the grid's first point.
    const linkcore::CheckedColour& black = check.ramps[0].steps.back();
    EXPECT_EQ(black.input, (std::vector<std::uint8_t>{0, 0, 0}));
    // Darkest, the second key colour, is the same input 0 0 0, so two separate lists of the check
    // must agree on its output.
    EXPECT_EQ(black.output16, check.keyColours[1].output16);
}

TEST_F(LinkCheckOfLcmsLinks, BlackPreservationKeepsKOnlyInputsKOnly) {
    struct Case {
        const char* option;
        bool keepsKOnly;
        const char* intent;
    };
    // The two black preserving intents must keep K-only inputs K only, and plain perceptual
    // between the same profiles must not. This shows that the verdict comes from the measured
    // table and not from the pair of profiles.
    for (const Case& c : {Case{"-t10", true, "Rendering intent    : perceptual preserving K-only black (10)\n"},
                          Case{"-t14", true, "Rendering intent    : relative colorimetric preserving the K plane (14)\n"},
                          Case{"-t0", false, "Rendering intent    : perceptual\n"}}) {
        SCOPED_TRACE(c.option);
        const Bytes link = makeLink({c.option}, kPsCmyk, kDefaultCmyk);
        const linkcore::LinkCheck check = checkOf(link);
        ASSERT_TRUE(check.kPreservation.applies);
        EXPECT_EQ(check.kPreservation.keepsKOnly(), c.keepsKOnly) << check.kPreservation.largestPercent();
        // The tolerance in keepsKOnly() could hide a small error, so the figure behind it is also
        // compared exactly with this file's own scan of all 256 K values.
        EXPECT_EQ(check.kPreservation.largest, largestKOnlyLeak(link));
        EXPECT_NE(linkinfo::checkText(check).find(c.intent), std::string::npos) << c.intent;
        EXPECT_EQ(check.coverage.gridSum, gridFiguresOf(link).largestSum);
        // The link records the two profiles it was made from, by their descriptions.
        ASSERT_EQ(check.record.sequence.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            // The sequence lists the profiles in the order of conversion, source first.
            const std::string profile = i == 0 ? kPsCmyk : kDefaultCmyk;
            EXPECT_EQ(check.record.sequence[i].description,
                      linkcore::readProfileRecord(linkcore::ProfileBytes::readFile(profile)).description);
        }
        // Two descriptions that could not be read would compare equal above, so one of them must
        // be shown to hold text.
        EXPECT_FALSE(check.record.sequence[0].description.empty());
    }
}

// Grey links: to CMYK with K alone and with a rich black, and grey to grey.
// Every grey's outputs are the engine's, the largest C, M or Y among them
// the K-only figure, and the coverage the grid's.
TEST_F(LinkCheckOfLcmsLinks, GreyLinksAreMeasuredAtEveryGrey) {
    struct Case {
        const char* to;
        bool cmyk;
        bool keepsKOnly;
        const char* line;
    };
    // The names with a star are profiles built into linkicc, so no file is needed for them. The
    // third case puts out grey, where neither ink coverage nor K-only purity has a meaning.
    for (const Case& c : {Case{kGreyToK, true, true, "Grey stays K only   : yes"},
                          Case{kDefaultCmyk, true, false, "Grey stays K only   : no"},
                          Case{"*Gray30", false, false, "K only stays K only : not applicable"}}) {
        SCOPED_TRACE(c.to);
        const Bytes link = makeLink({}, "*Gray22", c.to);
        const linkcore::LinkCheck check = checkOf(link);
        ASSERT_EQ(check.inputChannels, 1);
        ASSERT_EQ(check.ramps.size(), 1u);
        EXPECT_EQ(check.ramps[0].name, "grey");
        EXPECT_NE(linkinfo::checkText(check).find(c.line), std::string::npos) << c.line;

        linktest::RecordingSink sink;
        linkcore::LinkTransform transform(sink);
        // Set before load(), because this link has a single input channel.
        transform.setMinimumInputChannels(1);
        ASSERT_EQ(transform.load(linkcore::ProfileBytes::fromMemory(link.data(), link.size(), "l"), 1), 1);
        ASSERT_TRUE(transform.prepareSixteenBitInput());
        ASSERT_TRUE(check.greyCurves.applies);
        ASSERT_EQ(check.greyCurves.outputs.size(), static_cast<std::size_t>(check.outputChannels));
        std::uint16_t leak = 0;
        for (std::uint16_t a = 0; a < 256; ++a) {
            // The curves are indexed by darkness: entry 0 is white, 65535, and entry 255 is black,
            // 0. Reading them by grey value would compare them back to front.
            const std::uint16_t grey = static_cast<std::uint16_t>((255 - a) * 257);
            std::vector<std::uint16_t> output(static_cast<std::size_t>(check.outputChannels));
            transform.convertPixels(&grey, output.data(), 1);
            for (std::size_t k = 0; k < output.size(); ++k) {
                // Asserted so that the first wrong value ends the test; up to 256 greys times
                // every output could fail otherwise.
                ASSERT_EQ(check.greyCurves.outputs[k][a], output[k]) << "grey " << a << ", output " << k;
            }
            // A grey output has one channel, so reading outputs 1 and 2 is allowed for the CMYK
            // links alone.
            if (c.cmyk) {
                leak = std::max({leak, output[0], output[1], output[2]});
            }
        }
        EXPECT_EQ(check.kPreservation.applies, c.cmyk);
        EXPECT_EQ(check.coverage.applies, c.cmyk);
        if (c.cmyk) {
            // The K-only figure was taken from grey inputs and not from a K channel, which this
            // link does not have.
            EXPECT_TRUE(check.kPreservation.fromGrey);
            // The check must find the same largest C, M or Y as the loop above, to the last digit.
            EXPECT_EQ(check.kPreservation.largest, leak);
            EXPECT_EQ(check.kPreservation.keepsKOnly(), c.keepsKOnly) << check.kPreservation.largestPercent();
            EXPECT_EQ(check.coverage.gridSum, gridFiguresOf(link).largestSum);
        }
    }
}
