// Links built from profiles held to the profiles themselves: the profiles'
// floating-point transform (ProfileReference) against lcms2's transicc, and
// `linkinfo --check --profiles` run as a process on links buildLink makes
// from real profiles (colord's sRGB, Ghostscript's default CMYK, and the
// press profile Argyll's colprof makes in the build folder) and on links
// that do not fit the profiles it is given.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "LinkAccuracy.h"
#include "LinkBuilder.h"
#include "ProfileBuilder.h"
#include "ProfileReference.h"
#include "Process.h"
#include "RecordingSink.h"

namespace {

const char* const kSrgb = "/usr/share/color/icc/colord/sRGB.icc";                  // colord-data
const char* const kDefaultCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";  // libgs-common
const char* const kGrey = "/usr/share/color/icc/ghostscript/sgray.icc";             // libgs-common
const char* const kPress = PRESS_PROFILE_PATH;  // made by scripts/make-press-profile.sh (argyll, icc-profiles-free)

// Why a test cannot run here; empty when it can.
std::string missingProfiles() {
    for (const char* path : {kSrgb, kDefaultCmyk, kGrey}) {
        if (!linktest::fileExists(path)) {
            return std::string(path) + " is needed (colord-data, libgs-common; scripts/test-all.sh installs them)";
        }
    }
    if (!linktest::fileExists(kPress)) {
        return std::string(kPress) + " is needed: the build makes it with Argyll's colprof (argyll, icc-profiles-free)";
    }
    return {};
}

linkcore::ProfileBytes profileAt(const std::string& path) { return linkcore::ProfileBytes::readFile(path); }

// transicc with `options` (quoted for the shell) on one line of input.
linktest::ProcessResult transicc(const std::string& options, const std::string& input) {
    return linktest::runProgram("/bin/sh", {"-c", "echo '" + input + "' | /usr/bin/transicc " + options});
}

}  // namespace

TEST(ProfileAccuracy, DeltaE2000OfKnownPairs) {
    // Pairs 1, 17 and 25 of the CIEDE2000 test data (Sharma, Wu and Dalal).
    struct Case {
        linkcore::LabValue a;
        linkcore::LabValue b;
        double deltaE;
    };
    const Case cases[] = {{{50.0, 2.6772, -79.7751}, {50.0, 0.0, -82.7485}, 2.0425},
                          {{50.0, 2.5, 0.0}, {73.0, 25.0, -18.0}, 27.1492},
                          {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644}};
    for (const Case& c : cases) {
        EXPECT_NEAR(linkprofiles::deltaE2000(c.a, c.b), c.deltaE, 5e-5);
        EXPECT_NEAR(linkprofiles::deltaE2000(c.b, c.a), c.deltaE, 5e-5);
    }
}

// The reference transform and the destination's Lab against transicc's
// floating-point transform, not precalculated (-c0), for each kind of
// recipe: its values are transicc's to the 4 decimals it prints.
TEST(ProfileAccuracy, ReferenceAgreesWithTransicc) {
#ifdef _WIN32
    GTEST_SKIP() << "lcms2's transicc here is a Linux program, which a Windows test cannot run";
#endif
    const std::string missing = missingProfiles();
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    if (!linktest::fileExists("/usr/bin/transicc")) {
        GTEST_SKIP() << "lcms2's transicc is needed (liblcms2-utils)";
    }
    struct Case {
        const char* source;
        const char* destination;
        linkprofiles::LinkRecipe recipe;
        const char* transiccIntent;
        std::vector<double> input;  // as transicc takes it: RGB and grey 0..255, CMYK 0..100
        double inputScale;
    };
    using linkprofiles::Intent;
    using linkprofiles::PreserveBlack;
    const Case cases[] = {
        {kSrgb, kPress, {Intent::Perceptual, false, PreserveBlack::None}, "-t0", {46, 18, 0}, 255},
        {kSrgb, kPress, {Intent::Perceptual, false, PreserveBlack::None}, "-t0", {200, 120, 40}, 255},
        {kSrgb, kPress, {Intent::Relative, true, PreserveBlack::None}, "-t1", {46, 18, 0}, 255},
        {kSrgb, kDefaultCmyk, {Intent::Absolute, false, PreserveBlack::None}, "-t3", {90, 160, 220}, 255},
        {kPress, kDefaultCmyk, {Intent::Perceptual, false, PreserveBlack::KOnly}, "-t10", {50, 40, 30, 20}, 100},
        {kPress, kDefaultCmyk, {Intent::Relative, false, PreserveBlack::KPlane}, "-t14", {10, 70, 20, 60}, 100},
        {kGrey, kPress, {Intent::Relative, true, PreserveBlack::None}, "-t1", {30}, 255},
    };
    for (const Case& c : cases) {
        std::string options = std::string("-c0 -n ") + c.transiccIntent + " '-i" + c.source + "' '-o" +
                              c.destination + "'" + (c.recipe.blackPointCompensation ? " -b" : "");
        std::string input;
        for (const double value : c.input) {
            input += std::to_string(value) + " ";
        }
        const linktest::ProcessResult expected = transicc(options, input);
        ASSERT_EQ(expected.exitCode, 0) << expected.err;
        std::istringstream numbers(expected.out);
        std::vector<double> theirs;
        for (double value = 0; numbers >> value;) {
            theirs.push_back(value / 100.0);  // the destinations are CMYK, in percent
        }

        linktest::RecordingSink sink;
        linkprofiles::ProfileReference reference;
        ASSERT_TRUE(reference.open(profileAt(c.source), profileAt(c.destination), c.recipe, sink)) << sink.reasons();
        ASSERT_EQ(theirs.size(), static_cast<std::size_t>(reference.outputChannels())) << expected.out;
        std::vector<double> in;
        for (const double value : c.input) {
            in.push_back(value / c.inputScale);
        }
        std::vector<double> ours(theirs.size());
        reference.transform(in.data(), ours.data(), 1);
        for (std::size_t i = 0; i < ours.size(); ++i) {
            EXPECT_NEAR(ours[i], theirs[i], 1e-6) << c.source << " " << c.transiccIntent << " channel " << i;
        }

        // The outputs as Lab through the destination, as transicc makes
        // them Lab (relative colorimetric, to its D50 Lab).
        std::string device;
        for (const double value : ours) {
            device += std::to_string(value * 100.0) + " ";
        }
        const linktest::ProcessResult lab =
            transicc("-c0 -n -t1 '-i" + std::string(c.destination) + "' '-o*Lab'", device);
        ASSERT_EQ(lab.exitCode, 0) << lab.err;
        std::istringstream labNumbers(lab.out);
        linkcore::LabValue theirLab;
        labNumbers >> theirLab.L >> theirLab.a >> theirLab.b;
        linkcore::LabValue ourLab;
        reference.destinationToLab(ours.data(), &ourLab, 1);
        EXPECT_NEAR(ourLab.L, theirLab.L, 1e-3) << c.destination;
        EXPECT_NEAR(ourLab.a, theirLab.a, 1e-3) << c.destination;
        EXPECT_NEAR(ourLab.b, theirLab.b, 1e-3) << c.destination;
    }
}

#ifdef LINKINFO_PATH

namespace {

linktest::ProcessResult runLinkInfo(const std::vector<std::string>& args) {
    return linktest::runProgram(LINKINFO_PATH, args, "linkinfo");
}

// The link buildLink makes, written to `path`.
void buildLinkFile(const std::string& source, const std::string& destination, const linkprofiles::LinkRecipe& recipe,
                   const std::string& path) {
    std::vector<std::uint8_t> bytes;
    std::string reason;
    ASSERT_TRUE(linkprofiles::buildLink(profileAt(source), profileAt(destination), recipe, bytes, reason)) << reason;
    linktest::writeFile(path, bytes);
}

}  // namespace

// Links buildLink makes, checked against the profiles they were made from:
// within the figures measured for the links' form (docs/profiles.md), with
// a little room; and the same links checked against another intent or
// another destination, flagged.
TEST(ProfileAccuracy, LinkinfoMeasuresBuiltLinks) {
    const std::string missing = missingProfiles();
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    using linkprofiles::Intent;
    using linkprofiles::PreserveBlack;
    struct Case {
        const char* name;
        const char* source;
        const char* destination;
        linkprofiles::LinkRecipe recipe;
        std::vector<std::string> options;  // the same recipe for linkinfo
        double p95;                        // at most, over every set
        double max;
    };
    const Case cases[] = {
        {"sRGB to press", kSrgb, kPress, {}, {}, 0.3, 1.0},
        {"press to default CMYK, relative", kPress, kDefaultCmyk, {Intent::Relative, false, PreserveBlack::None},
         {"--intent", "relative"}, 0.8, 2.5},
        {"press to press, K only", kPress, kPress, {Intent::Perceptual, false, PreserveBlack::KOnly},
         {"--preserve-black", "k-only"}, 0.4, 2.0},
        {"grey to press, BPC", kGrey, kPress, {Intent::Perceptual, true, PreserveBlack::None}, {"--bpc"}, 0.1, 0.5},
    };
    linktest::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string link = dir.file("link.icc");
        buildLinkFile(c.source, c.destination, c.recipe, link);
        std::vector<std::string> args = {"--json", link, "--profiles", c.source, c.destination};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const linktest::ProcessResult result = runLinkInfo(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        const nlohmann::json json = nlohmann::json::parse(result.out);
        const nlohmann::json& profiles = json["profiles"];
        for (const char* set : {"regularGrid", "linkGrid", "cellCentres"}) {
            EXPECT_GT(profiles[set]["colours"].get<int>(), 0) << set;
            EXPECT_LE(profiles[set]["p95"].get<double>(), c.p95) << set;
            EXPECT_LE(profiles[set]["max"].get<double>(), c.max) << set;
            EXPECT_LE(profiles[set]["mean"].get<double>(), profiles[set]["p95"].get<double>()) << set;
        }
        // The grid points are where the link holds what it was sampled to.
        EXPECT_LE(profiles["linkGrid"]["max"].get<double>(), 0.1);
        EXPECT_EQ(json["verdicts"]["profiles"]["status"], "good");
    }

    // The first link against another intent and another destination (both
    // CMYK, so that the link fits them), and as text and as a page.
    const std::string link = dir.file("srgb-press.icc");
    buildLinkFile(kSrgb, kPress, {}, link);
    const std::vector<std::vector<std::string>> wrong = {{"--profiles", kSrgb, kPress, "--intent", "relative"},
                                                         {"--profiles", kSrgb, kDefaultCmyk}};
    for (const auto& options : wrong) {
        std::vector<std::string> args = {"--json", link};
        args.insert(args.end(), options.begin(), options.end());
        const linktest::ProcessResult result = runLinkInfo(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const nlohmann::json json = nlohmann::json::parse(result.out);
        EXPECT_GT(json["profiles"]["regularGrid"]["p95"].get<double>(), 1.0) << options.back();
        EXPECT_GT(json["profiles"]["cellCentres"]["max"].get<double>(), 3.0) << options.back();
        EXPECT_EQ(json["verdicts"]["profiles"]["status"], "check") << options.back();
        ASSERT_FALSE(json["profiles"]["regularGrid"]["worst"].empty());
        const nlohmann::json& worst = json["profiles"]["regularGrid"]["worst"][0];
        EXPECT_EQ(worst["input16"].size(), 3u);
        EXPECT_EQ(worst["linkPercent"].size(), 4u);
        EXPECT_EQ(worst["deltaE"], json["profiles"]["regularGrid"]["max"]);
    }
    const linktest::ProcessResult text = runLinkInfo({"--profiles", kSrgb, kDefaultCmyk, link});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("Against the profiles"), std::string::npos);
    EXPECT_NE(text.out.find("strays from the profiles"), std::string::npos) << text.out;
    const std::string page = dir.file("report.html");
    const linktest::ProcessResult html = runLinkInfo({"--html", page, "--profiles", kSrgb, kPress, link});
    EXPECT_EQ(html.exitCode, 0) << html.err;
    EXPECT_EQ(html.out, "");
    const linktest::Bytes bytes = linktest::readFile(page);
    const std::string written(bytes.begin(), bytes.end());
    EXPECT_NE(written.find("<h2>Against the profiles</h2>"), std::string::npos);
    EXPECT_NE(written.find("follows the profiles"), std::string::npos);
}

// What --profiles refuses: each names the file at fault (or the option) on
// standard error, prints nothing on standard output and exits with 1.
TEST(ProfileAccuracy, LinkinfoRefusesProfilesThatDoNotFit) {
    const std::string missing = missingProfiles();
    if (!missing.empty()) {
        GTEST_SKIP() << missing;
    }
    linktest::TempDir dir;
    const std::string link = dir.file("srgb-press.icc");
    buildLinkFile(kSrgb, kPress, {}, link);
    const std::string text = dir.file("text.icc");
    linktest::writeFile(text, linktest::Bytes(200, 'x'));
    const std::string absent = dir.file("absent.icc");
    struct Case {
        std::vector<std::string> args;
        std::string error;  // the start of standard error
    };
    const std::string usage = "Usage : linkinfo devicelink.icc [--lut]\n";
    const Case cases[] = {
        {{"--profiles", kSrgb, absent, link}, "linkinfo: " + absent + ": not an ICC profile Little CMS can read: "},
        {{"--profiles", text, kPress, link}, "linkinfo: " + text + ": not an ICC profile Little CMS can read: "},
        {{"--profiles", kPress, kDefaultCmyk, link},
         "linkinfo: " + std::string(kPress) + ": its colour space is CMYK, but the link " + link +
             " takes RGB: it is not the link's source\n"},
        {{"--profiles", kSrgb, kSrgb, link},
         "linkinfo: " + std::string(kSrgb) + ": its colour space is RGB, but the link " + link +
             " puts out CMYK: it is not the link's destination\n"},
        {{"--profiles", kSrgb, link, link},
         "linkinfo: " + link + ": it is a device link, not a destination profile\n"},
        {{"--profiles", kSrgb, kPress, "--preserve-black", "k-only", link},
         "linkinfo: " + std::string(kSrgb) + ": black preservation is for CMYK to CMYK"},
        {{"--intent", "relative", link}, "linkinfo: --intent requires --profiles\n"},
        {{"--profiles", kSrgb, kPress, "--intent", "colorimetric", link}, "linkinfo: --intent: 'colorimetric' is no intent"},
        {{"--profiles", kSrgb, kPress, "--intent", "absolute", "--preserve-black", "k-plane", link},
         "linkinfo: --preserve-black takes the perceptual, relative or saturation intent, not absolute\n"},
        {{"--profiles", kSrgb, link}, "linkinfo: "},
        {{"--html", kSrgb, "--profiles", kSrgb, kPress, link},
         "linkinfo: " + std::string(kSrgb) + ": names a profile; choose another output path\n"},
    };
    const linktest::Bytes srgb = linktest::readFile(kSrgb);
    for (const Case& c : cases) {
        const linktest::ProcessResult result = runLinkInfo(c.args);
        EXPECT_EQ(result.exitCode, 1) << c.error;
        EXPECT_EQ(result.err.rfind(c.error, 0), 0u) << result.err;
        EXPECT_TRUE(result.out.empty() || result.out == usage) << result.out;
    }
    // The profile the page would have overwritten is untouched.
    EXPECT_EQ(linktest::readFile(kSrgb), srgb);
}

#endif
