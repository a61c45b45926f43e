// lutAtoB ('mAB ') tags: their mapping onto lut16 tables, the tags refused,
// and both programs converting such links exactly as the lut16 twins.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cmath>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "LutAtoBType.h"
#include "ProfileBuilder.h"
#include "Process.h"
#include "TiffFixtures.h"

using linkcore::LutAtoBType;
using linktest::AtoBFields;
using linktest::Bytes;
using linktest::CurveFields;
using linktest::LutFields;

namespace {

// Keeps the return value of parse, 1 for a tag that was read and 0 for one refused, together with
// the object that then holds either the tables or the reason.
struct Parsed {
    int result = 0;
    LutAtoBType lut;
};

std::unique_ptr<Parsed> parse(const Bytes& tag) {
    auto parsed = std::make_unique<Parsed>();
    parsed->result = parsed->lut.parse(linktest::tagEntryOf(tag));
    return parsed;
}

// The lut16 tag holding the same transform as fields whose curves are all
// identities: 2-entry curves 0, 65535 and the CLUT on the 16-bit scale.
LutFields lut16Twin(const AtoBFields& fields) {
    // The first flag asks for 16-bit tables, and the two closing numbers are the entries per input
    // and output curve, which the loops below have to match.
    LutFields twin = linktest::makeLutFields(true, fields.inputChannels, fields.outputChannels,
                                             fields.clutGridPoints, 2, 2);
    for (int c = 0; c < fields.inputChannels; ++c) {
        twin.inputTables.insert(twin.inputTables.end(), {0, 65535});
    }
    for (int c = 0; c < fields.outputChannels; ++c) {
        twin.outputTables.insert(twin.outputTables.end(), {0, 65535});
    }
    for (std::uint16_t v : linktest::atobClutValues(fields)) {
        // 257 spreads a byte over the whole 16-bit range: 255 becomes 65535 and 128 becomes 32896.
        // Values of 2-byte precision are on that scale already.
        twin.clut.push_back(static_cast<std::uint16_t>(fields.precision == 1 ? v * 257 : v));
    }
    return twin;
}

// Clamps before scaling, as some of the curves below leave the range: 1.25 becomes 65535 instead
// of wrapping round in the cast. Rounds to the nearest value.
std::uint16_t sampled(double f) {
    return static_cast<std::uint16_t>(std::lround(65535.0 * std::min(1.0, std::max(0.0, f))));
}

// The position of entry i in a table of 4096: there are 4095 steps between the entries, so the
// first lies at 0 and the last at exactly 1.
double at(std::size_t i) { return static_cast<double>(i) / 4095.0; }

}  // namespace

// Every way of writing the identity, with either CLUT precision and 3 or 4
// inputs, maps to exactly the lut16 tag of the same table.
TEST(LutAtoB, IdentityCurvesMapToTheLut16Twin) {
    struct Case {
        const char* name;
        CurveFields curve;
        int inputs, outputs, grid, precision;
    };
    // The gamma of a one-entry 'curv' is a fixed-point number with 8 fractional bits, so 0x0100 is
    // 1.0. The curve is put in both the A and the B set, whose sizes follow from the channel
    // counts.
    const std::vector<Case> cases = {
        {"para gamma 1", linktest::paraCurve(0, {1.0}), 3, 4, 5, 2},
        {"curv without entries", linktest::identityCurv(), 3, 3, 9, 2},
        {"curv gamma 1", linktest::gammaCurv(0x0100), 4, 4, 3, 2},
        {"curv 0, 65535", linktest::tableCurv({0, 65535}), 3, 1, 2, 2},
        {"8-bit CLUT", linktest::paraCurve(0, {1.0}), 3, 4, 17, 1},
        {"8-bit CLUT, 4 inputs", linktest::identityCurv(), 4, 3, 5, 1},
    };
    for (const Case& c : cases) {
        AtoBFields fields = linktest::makeAtoBFields(c.inputs, c.outputs, c.grid, c.precision);
        fields.aCurves.assign(fields.aCurves.size(), c.curve);
        fields.bCurves.assign(fields.bCurves.size(), c.curve);
        const auto parsed = parse(linktest::buildAtoBTag(fields));
        ASSERT_EQ(parsed->result, 1) << c.name << ": " << parsed->lut.refusal();
        // Compares the whole tag byte for byte, header and curves included, so an identity curve
        // has to come out as the two entries 0 and 65535 and not as a longer straight line.
        EXPECT_EQ(parsed->lut.lut16Tag(), linktest::buildLutTag(lut16Twin(fields))) << c.name;
    }
}

// Stored tables of 3 to 4096 entries stay as they are; everything else is
// sampled at 4096 points, in the A curves and the B curves alike.
TEST(LutAtoB, CurvesAreKeptOrSampled) {
    // One table is within the 4096 entries that can be kept and the other is beyond them. The
    // longer one is still a straight line, so after sampling it should give x back, within the 1
    // allowed for the rounding of its stored entries.
    std::vector<std::uint16_t> ramp256(256), ramp5000(5000);
    for (std::size_t i = 0; i < ramp256.size(); ++i) {
        ramp256[i] = static_cast<std::uint16_t>(i * 257);
    }
    for (std::size_t i = 0; i < ramp5000.size(); ++i) {
        ramp5000[i] = static_cast<std::uint16_t>(std::lround(static_cast<double>(i) * 65535.0 / 4999.0));
    }
    // The sRGB curve in the order a type 3 'para' curve takes its parameters: the exponent, the
    // scale and offset of the power part, the slope of the straight part and the point where the
    // two meet.
    const double srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    struct Case {
        const char* name;
        CurveFields curve;
        unsigned entries;
        std::function<double(double)> f;  // expected as a function of i / 4095 (sampled curves only)
        int tolerance;                    // parameters are stored as s15Fixed16Number
    };
    // A table of 2 entries that is not the identity is sampled, as the falling one shows. Type 2
    // reaches 1.25 at x = 1, so its top quarter tests the clamp. Type 4 jumps at x = 0.5, from
    // about 0.45 below it to 0.6 from there on, so taking the wrong branch at the join would show.
    const std::vector<Case> cases = {
        {"256-entry table", linktest::tableCurv(ramp256), 256, nullptr, 0},
        {"3-entry table", linktest::tableCurv({0, 1000, 65535}), 3, nullptr, 0},
        {"2-entry falling table", linktest::tableCurv({65535, 0}), 4096, [](double x) { return 1 - x; }, 0},
        {"5000-entry table", linktest::tableCurv(ramp5000), 4096, [](double x) { return x; }, 1},
        {"curv gamma 2", linktest::gammaCurv(0x0200), 4096, [](double x) { return x * x; }, 0},
        {"para 0", linktest::paraCurve(0, {2.0}), 4096, [](double x) { return x * x; }, 0},
        {"para 1", linktest::paraCurve(1, {1.0, 2.0, -1.0}), 4096,
         [](double x) { return x >= 0.5 ? 2 * x - 1 : 0.0; }, 0},
        {"para 2", linktest::paraCurve(2, {1.0, 1.0, 0.0, 0.25}), 4096, [](double x) { return x + 0.25; }, 1},
        {"para 3 (sRGB)", linktest::paraCurve(3, {srgb[0], srgb[1], srgb[2], srgb[3], srgb[4]}), 4096,
         [srgb](double x) { return x >= srgb[4] ? std::pow(srgb[1] * x + srgb[2], srgb[0]) : srgb[3] * x; }, 1},
        {"para 4", linktest::paraCurve(4, {1.0, 1.0, 0.0, 0.5, 0.5, 0.1, 0.2}), 4096,
         [](double x) { return x >= 0.5 ? x + 0.1 : 0.5 * x + 0.2; }, 1},
    };
    for (const Case& c : cases) {
        AtoBFields fields = linktest::makeAtoBFields(3, 4, 3);
        fields.aCurves.assign(3, c.curve);
        fields.bCurves.assign(4, c.curve);
        const auto parsed = parse(linktest::buildAtoBTag(fields));
        ASSERT_EQ(parsed->result, 1) << c.name << ": " << parsed->lut.refusal();
        const LutAtoBType& lut = parsed->lut;
        // The sizes are asserted first because the comparisons below index the tables by them.
        ASSERT_EQ(lut.inputEntries, c.entries) << c.name;
        ASSERT_EQ(lut.outputEntries, c.entries) << c.name;
        ASSERT_EQ(lut.inputTables.size(), 3u * c.entries) << c.name;
        ASSERT_EQ(lut.outputTables.size(), 4u * c.entries) << c.name;
        // The tables of a set lie one after another, so 3 * entries is the start of the fourth
        // output table. It must equal the first input table, as both come from the same curve.
        EXPECT_TRUE(std::equal(lut.inputTables.begin(), lut.inputTables.begin() + c.entries,
                               lut.outputTables.begin() + 3 * c.entries))
            << c.name;
        for (std::size_t i = 0; i < c.entries; ++i) {
            // A curve without a function is one that is kept, so its stored entries are the
            // expected values. The loop looks at the third input table, and ASSERT_NEAR stops at
            // the first wrong entry instead of reporting thousands.
            const double expected = c.f ? sampled(c.f(at(i))) : c.curve.values[i];
            ASSERT_NEAR(lut.inputTables[2 * c.entries + i], expected, c.tolerance) << c.name << " entry " << i;
        }
    }
}

// One table holds all curves of a set, so curves that would map to different
// lengths are all sampled, the identity included.
TEST(LutAtoB, CurvesOfDifferentLengthsAreAllSampled) {
    AtoBFields fields = linktest::makeAtoBFields(3, 3, 2);
    // Alone, these would map to 2, 3 and 4096 entries. The B curves are left as they are, which
    // shows that the two sets choose their lengths independently.
    fields.aCurves = {linktest::identityCurv(), linktest::tableCurv({0, 30000, 65535}), linktest::gammaCurv(0x0200)};
    const auto parsed = parse(linktest::buildAtoBTag(fields));
    ASSERT_EQ(parsed->result, 1) << parsed->lut.refusal();
    const LutAtoBType& lut = parsed->lut;
    ASSERT_EQ(lut.inputEntries, 4096);
    ASSERT_EQ(lut.inputTables.size(), 3u * 4096);
    EXPECT_EQ(lut.outputEntries, 2);  // the B curves are identities still
    // The indexes take in both ends and 2047, which at 0.49988 is the last entry on the first
    // segment of the 3-entry table; its expected value there is about 29993, just short of the
    // 30000 in the middle.
    for (std::size_t i : {std::size_t{0}, std::size_t{1000}, std::size_t{2047}, std::size_t{4095}}) {
        const double x = at(i);
        EXPECT_EQ(lut.inputTables[i], sampled(x)) << i;
        const double table = x < 0.5 ? 30000 * 2 * x : 30000 + (65535 - 30000) * (2 * x - 1);
        // The expected value is not rounded while the table's entry is, hence the half step of
        // tolerance.
        EXPECT_NEAR(lut.inputTables[4096 + i], table, 0.5) << i;
        EXPECT_EQ(lut.inputTables[2 * 4096 + i], sampled(x * x)) << i;
    }
}

// Each refused tag, and the identity M curves and matrix that are accepted.
TEST(LutAtoB, RefusedTagsSayWhy) {
    // The fields are changed before the tag is built and the bytes afterwards. The second way is
    // for contents that are damaged in the finished tag, such as offsets that point outside it.
    struct Case {
        const char* name;
        std::function<void(AtoBFields&)> changeFields;
        std::function<void(Bytes&)> changeBytes;
        const char* reason;  // part of refusal(); empty: accepted
    };
    auto none = [](AtoBFields&) {};
    auto asIs = [](Bytes&) {};
    // The offsets are numbered in the order of the tag's header: 0 for the B curves, 1 matrix, 2 M
    // curves, 3 CLUT, 4 A curves. Those close to 2^32 catch end positions added up in 32 bits: a
    // matrix of 48 bytes at 2^32 - 16 would seem to end at 32. The last case is accepted, as two
    // sets of curves may share their bytes.
    const std::vector<Case> cases = {
        {"identity M curves and matrix",
         [](AtoBFields& f) {
             f.mCurves.assign(4, linktest::identityCurv());
             f.hasMatrix = true;
         },
         asIs, ""},
        {"M curves", [](AtoBFields& f) { f.mCurves.assign(4, linktest::paraCurve(0, {1.8})); }, asIs,
         "the A2B0 tag has M curves that are not the identity; this converter cannot apply them"},
        {"matrix",
         [](AtoBFields& f) {
             f.hasMatrix = true;
             // Element 1 lies off the diagonal, where the identity has 0. The 100 is about 0.0015
             // in a format with 16 fractional bits, so even a small deviation is refused. Elements
             // 9 and up are the offsets.
             f.matrix[1] = 100;
         },
         asIs, "the A2B0 tag has a matrix that is not the identity; this converter cannot apply it"},
        {"matrix offset", [](AtoBFields& f) { f.hasMatrix = true; f.matrix[9] = 65536; }, asIs,
         "has a matrix that is not the identity"},
        {"no CLUT", [](AtoBFields& f) { f.hasClut = false; }, asIs, "has no colour lookup table (CLUT)"},
        {"grids differ", [](AtoBFields& f) { f.grid = {3, 3, 2}; }, asIs,
         "has a CLUT whose grid points differ between dimensions (3, 3, 2)"},
        {"17 inputs", none, [](Bytes& t) { t[8] = 17; }, "has 17 input channels"},
        {"CLUT precision 3", [](AtoBFields& f) { f.precision = 3; }, asIs, "has a CLUT of 3-byte precision"},
        {"para type 5", [](AtoBFields& f) { f.bCurves[1] = linktest::paraCurve(5, {1.0}); }, asIs,
         "has a parametric B curve of unknown type 5"},
        {"curve type XYZ", none,
         [](Bytes& t) {
             const std::uint32_t a = linktest::atobOffset(t, 4);
             t[a] = 'X', t[a + 1] = 'Y', t[a + 2] = 'Z', t[a + 3] = ' ';
         },
         "has an A curve of type 'XYZ ', neither 'curv' nor 'para'"},
        {"curv count past the end", [](AtoBFields& f) { f.aCurves[2] = linktest::tableCurv({0, 1, 2}); },
         [](Bytes& t) {
             // The first two A curves take 16 bytes each here, so the third starts 32 bytes into
             // the set.
             const std::uint32_t a = linktest::atobOffset(t, 4) + 2 * 16;  // the third curve
             // Bytes 8 to 11 of a 'curv' hold its count. At two bytes an entry, 0x7FFFFFFF entries
             // take 2^32 - 2 bytes, and the 12 bytes before them would bring a 32-bit sum round to
             // 10, which looks like a curve that fits.
             t[a + 8] = 0x7F, t[a + 9] = 0xFF, t[a + 10] = 0xFF, t[a + 11] = 0xFF;
         },
         "has A curves that run past the end of the tag"},
        {"B offset at the end", none, [](Bytes& t) { linktest::setAtoBOffset(t, 0, static_cast<std::uint32_t>(t.size() - 4)); },
         "has B curves that run past the end of the tag"},
        {"A offset 2^32 - 1", none, [](Bytes& t) { linktest::setAtoBOffset(t, 4, 0xFFFFFFFF); },
         "has A curves that run past the end of the tag"},
        {"matrix offset 2^32 - 16", none, [](Bytes& t) { linktest::setAtoBOffset(t, 1, 0xFFFFFFF0); },
         "has a matrix that runs past the end of the tag"},
        {"CLUT offset 2^32 - 4", none, [](Bytes& t) { linktest::setAtoBOffset(t, 3, 0xFFFFFFFC); },
         "has a CLUT that runs past the end of the tag"},
        {"CLUT values past the end", none, [](Bytes& t) {
             const std::uint32_t c = linktest::atobOffset(t, 3);
             // The CLUT starts with one byte per dimension for its grid points. 200 in each of
             // three gives 8 million nodes of four values, far more than the tag holds, and since
             // the three are equal the tag is not refused for differing grids first.
             t[c] = t[c + 1] = t[c + 2] = 200;
         },
         "has a CLUT that runs past the end of the tag"},
        {"matrix in the header", none, [](Bytes& t) { linktest::setAtoBOffset(t, 1, 4); },
         "has offsets that make its header and matrix overlap"},
        {"matrix on the CLUT", none, [](Bytes& t) { linktest::setAtoBOffset(t, 1, linktest::atobOffset(t, 3) + 8); },
         "has offsets that make its CLUT and matrix overlap"},
        {"B curves on the bytes of the M curves",
         [](AtoBFields& f) { f.mCurves.assign(4, linktest::identityCurv()); },
         [](Bytes& t) { linktest::setAtoBOffset(t, 0, linktest::atobOffset(t, 2)); }, ""},
    };
    for (const Case& c : cases) {
        AtoBFields fields = linktest::makeAtoBFields(3, 4, 3);
        c.changeFields(fields);
        Bytes tag = linktest::buildAtoBTag(fields);
        c.changeBytes(tag);
        const auto parsed = parse(tag);
        const std::string reason = c.reason;
        EXPECT_EQ(parsed->result, reason.empty() ? 1 : 0) << c.name;
        // For an accepted tag the reason is empty and is found in any text, so it is the next line
        // that requires refusal() to be empty there.
        EXPECT_NE(parsed->lut.refusal().find(reason), std::string::npos) << c.name << ": " << parsed->lut.refusal();
        EXPECT_EQ(parsed->lut.refusal().empty(), reason.empty()) << c.name;
        if (!reason.empty()) {
            // A refused tag must leave no tables behind, so a caller that missed the result would
            // find nothing to convert with.
            EXPECT_TRUE(parsed->lut.clut.empty() && parsed->lut.inputTables.empty()) << c.name;
        }
    }
}

// A tag cut at any length is refused, whichever element the cut falls in.
TEST(LutAtoB, EveryTruncationIsRefused) {
    // Built to hold each kind of element: a stored table, a gamma and the longest parametric
    // curve, M curves, a matrix and a CLUT. The cuts then fall in all of them.
    AtoBFields fields = linktest::makeAtoBFields(3, 3, 3);
    fields.aCurves = {linktest::tableCurv({0, 5, 65535}), linktest::gammaCurv(0x0233),
                      linktest::paraCurve(4, {1, 1, 0, 0.5, 0.5, 0.1, 0.2})};
    fields.mCurves.assign(3, linktest::identityCurv());
    fields.hasMatrix = true;
    const Bytes tag = linktest::buildAtoBTag(fields);
    // The whole tag has to be accepted first; otherwise the loop would pass for a tag that is
    // refused for some other reason.
    ASSERT_EQ(parse(tag)->result, 1);
    for (std::size_t size = 0; size < tag.size(); ++size) {
        const auto parsed = parse(Bytes(tag.begin(), tag.begin() + static_cast<std::ptrdiff_t>(size)));
        EXPECT_EQ(parsed->result, 0) << size;
        EXPECT_FALSE(parsed->lut.refusal().empty()) << size;
    }
}

#if defined(LINKAPPLY_PATH) && defined(CMYKLINK_PATH) && defined(LINKINFO_PATH)

namespace {

struct Twin {
    const char* name;
    AtoBFields atob;
    LutFields lut16;
};

// Links whose lutAtoB tag and lut16 tag hold the same transform: converted,
// and refused by the engine's load limits.
std::vector<Twin> twins() {
    std::vector<Twin> result;
    // Each row gives inputs, outputs, grid points and bytes per CLUT value. Unusual ones are
    // included, such as a grid of 1 or 9 channels, because the twins have to behave alike whether
    // the link is converted or refused.
    for (auto [inputs, outputs, grid, precision] :
         std::vector<std::array<int, 4>>{{3, 4, 9, 2}, {4, 4, 5, 1}, {3, 3, 2, 2}, {2, 4, 3, 2}, {3, 9, 2, 2},
                                         {3, 4, 1, 2}, {9, 4, 2, 2}}) {
        AtoBFields fields = linktest::makeAtoBFields(inputs, outputs, grid, precision);
        result.push_back({"identity curves", fields, lut16Twin(fields)});
    }
    // Curves that are used as stored: 256-entry input and 16-entry output tables.
    AtoBFields fields = linktest::makeAtoBFields(3, 4, 5);
    LutFields twin = lut16Twin(fields);
    // The entry counts must be changed along with the tables, which end up with 3 x 256 and 4 x 16
    // values. The CLUT made by lut16Twin is kept.
    twin.inputEntries = 256;
    twin.outputEntries = 16;
    twin.inputTables.clear();
    twin.outputTables.clear();
    fields.aCurves.clear();
    fields.bCurves.clear();
    for (std::uint16_t c = 0; c < 3; ++c) {
        std::vector<std::uint16_t> curve(256);
        for (std::size_t i = 0; i < curve.size(); ++i) {
            // The remainder keeps the value within 16 bits and makes the later curves fall back to
            // the start: for c = 2 the last entry is 255 * 251 + 8000 = 72005, which becomes 6469.
            // Such curves are used as stored as well.
            curve[i] = static_cast<std::uint16_t>((i * 251 + c * 4000) % 65536);
        }
        fields.aCurves.push_back(linktest::tableCurv(curve));
        twin.inputTables.insert(twin.inputTables.end(), curve.begin(), curve.end());
    }
    for (std::uint16_t c = 0; c < 4; ++c) {
        std::vector<std::uint16_t> curve(16);
        for (std::size_t i = 0; i < curve.size(); ++i) {
            // For c = 0 this falls from 65535 to 5535. For c = 3 the last entry would be 65535 -
            // 73500, and the unsigned arithmetic and the cast turn it into 57571, so this curve
            // jumps up near its end.
            curve[i] = static_cast<std::uint16_t>(65535u - i * (4000u + 300u * c));
        }
        fields.bCurves.push_back(linktest::tableCurv(curve));
        twin.outputTables.insert(twin.outputTables.end(), curve.begin(), curve.end());
    }
    result.push_back({"stored tables", fields, twin});
    return result;
}

}  // namespace

// Both programs give the lutAtoB link exactly the standard output, exit code
// and output file of its lut16 twin, also where the load limits refuse it.
TEST(LutAtoBPrograms, ConvertLikeTheLut16Twin) {
    linktest::TempDir dir;
    for (const Twin& t : twins()) {
        const int inputs = t.atob.inputChannels;
        const std::string label = std::string(t.name) + " " + std::to_string(inputs) + "x" +
                                  std::to_string(t.atob.outputChannels);
        // Links with 2 or 9 inputs also get a 3-channel image, which does not fit them. The
        // programs are then compared on how they deal with the mismatch.
        const std::uint16_t imageChannels = static_cast<std::uint16_t>(inputs == 4 ? 4 : 3);
        linktest::writeTiff8(dir.file("in.tif"), 97, 31, imageChannels, linktest::photoLikePixels(97, 31, imageChannels));
        linktest::writeFile(dir.file("v4.icc"), linktest::buildDeviceLinkWithTag(linktest::buildAtoBTag(t.atob)));
        linktest::writeFile(dir.file("v2.icc"), linktest::buildDeviceLink(t.lut16));
        for (const char* program : {LINKAPPLY_PATH, CMYKLINK_PATH}) {
            const auto v4 = linktest::runProgram(program, {dir.file("in.tif"), dir.file("v4.tif"), dir.file("v4.icc")});
            const auto v2 = linktest::runProgram(program, {dir.file("in.tif"), dir.file("v2.tif"), dir.file("v2.icc")});
            EXPECT_EQ(v4.out, v2.out) << label << " " << program;
            EXPECT_EQ(v4.exitCode, v2.exitCode) << label << " " << program;
            // The same reason, if any, naming the other file.
            std::string v4err = v4.err;
            // Replacing the name leaves no "v4.icc" at that place, so searching again from the
            // same position moves on and the loop ends.
            for (std::size_t at = v4err.find("v4.icc"); at != std::string::npos; at = v4err.find("v4.icc", at)) {
                v4err.replace(at, 6, "v2.icc");
            }
            EXPECT_EQ(v4err, v2.err) << label << " " << program;
            if (v2.exitCode == 0) {
                EXPECT_EQ(linktest::readFile(dir.file("v4.tif")), linktest::readFile(dir.file("v2.tif")))
                    << label << " " << program;
            }
            // The outputs are removed so that the second program cannot be judged by files the
            // first one left.
            std::remove(dir.file("v4.tif").c_str());
            std::remove(dir.file("v2.tif").c_str());
        }
        const auto info4 = linktest::runProgram(LINKINFO_PATH, {dir.file("v4.icc"), "--lut"});
        const auto info2 = linktest::runProgram(LINKINFO_PATH, {dir.file("v2.icc"), "--lut"});
        // linkinfo has to succeed for the whole list, including links that the converters refuse
        // for their load limits.
        EXPECT_EQ(info4.exitCode, 0) << label;
        // The tag tables differ in the A2B0 size; the LUT reports that follow do not.
        auto lutReport = [](const std::string& out) { return out.substr(out.find('\n', out.rfind("Sign,Offset,Size"))); };
        EXPECT_EQ(lutReport(info4.out), lutReport(info2.out)) << label;
    }
}

// A link the engine cannot apply: the identifiers on standard output as for
// any unreadable A2B0 tag, and what the link holds on standard error.
TEST(LutAtoBPrograms, RefusedLinkNamesTheFileAndTheReason) {
    linktest::TempDir dir;
    AtoBFields fields = linktest::makeAtoBFields(3, 4, 5);
    // Four curves of gamma 2.2, one per output channel. They are valid in the format but are not
    // the identity, so the link is refused for what it holds and not for being damaged.
    fields.mCurves.assign(4, linktest::paraCurve(0, {2.2}));
    const std::string link = dir.file("link.icc");
    linktest::writeFile(link, linktest::buildDeviceLinkWithTag(linktest::buildAtoBTag(fields)));
    linktest::writeTiff8(dir.file("in.tif"), 8, 2, 3, linktest::photoLikePixels(8, 2, 3));
    const std::string reason = link + ": the A2B0 tag has M curves that are not the identity; this converter cannot apply them\n";
    for (const auto& [program, name] : {std::pair{LINKAPPLY_PATH, "linkapply: "}, std::pair{CMYKLINK_PATH, "cmyklink: "}}) {
        const auto r = linktest::runProgram(program, {dir.file("in.tif"), dir.file("out.tif"), link});
        EXPECT_EQ(r.exitCode, 1) << program;
        EXPECT_EQ(r.out, "ERR_MAIN_NOTREAD_DEVICELINKDATA\nERR_PROFILE_READ\n") << program;
        // Standard error must be exactly one line with the program's name, the link's path and the
        // reason. The same reason string serves linkinfo below, so the three programs have to
        // agree on the wording.
        EXPECT_EQ(r.err, name + reason) << program;
        EXPECT_FALSE(linktest::fileExists(dir.file("out.tif"))) << program;
    }
    const auto info = linktest::runProgram(LINKINFO_PATH, {link, "--lut"}, "linkinfo");
    EXPECT_EQ(info.exitCode, 1);
    // The header of the tag table is still printed, since the failure comes only when the A2B0 tag
    // itself is read.
    EXPECT_NE(info.out.find("Sign,Offset,Size"), std::string::npos);
    // The 33 is the length of the identifier, 31 characters, with a newline on either side, so it
    // must be the last line and stand alone on it.
    EXPECT_EQ(info.out.substr(info.out.size() - 33), "\nERR_MAIN_NOTREAD_DEVICELINKDATA\n");
    EXPECT_EQ(info.err, "linkinfo: " + reason);
}

#endif
