// linkinfo's check and report run as a process: --check as text and JSON,
// --html, their failures, and the report drawn by a browser.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "CheckWriters.h"
#include "LinkCheck.h"
#include "ProfileBuilder.h"
#include "RecordingSink.h"

#ifdef LINKINFO_PATH

#include "Process.h"
#ifdef LINKTEST_HAVE_PNG
#include "PngImage.h"
#endif

using linktest::Bytes;
using linktest::LutFields;
using linktest::ProcessResult;

namespace {

// PROJECT_SOURCE_DIR is a macro set by the build, so the sample is found whatever directory the
// tests are started from.
const std::string kSampleLink = std::string(PROJECT_SOURCE_DIR) + "/samples/srgb-to-cmyk.icc";
// Compared with the whole of standard output, so any change of wording, spacing or the closing
// newline in the program's usage breaks the tests that use it. The program name in it is the one
// runLinkInfo passes.
const char* const kUsage = "Usage : linkinfo-test devicelink.icc [--lut]\n";

// The third argument is the name the program goes by in its own messages. The usage text and the
// "linkinfo-test: " prefixes expected on standard error rest on it.
ProcessResult runLinkInfo(const std::vector<std::string>& args) {
    return linktest::runProgram(LINKINFO_PATH, args, "linkinfo-test");
}

// Measures the link inside the test process, through the library, to give the figures that the
// program's output is held against. EXPECT_TRUE is used because ASSERT_TRUE cannot stand in a
// function that returns a value, so after a failed check the caller still gets a result and goes
// on.
linkcore::LinkCheck checkOf(const std::string& path) {
    linktest::RecordingSink sink;
    linkcore::LinkCheck check;
    EXPECT_TRUE(linkcore::checkLink(linkcore::ProfileBytes::readFile(path), sink, check)) << sink.reasons();
    return check;
}

// CMYK to CMYK on a 2-point grid: the identity, except that K alone also
// puts out 10 % M and the output curve of Y rises and falls.
Bytes leakingCmykLink() {
    // The last two arguments are the table lengths: 2 entries for each input curve and 3 for each
    // output curve. The loop below must append exactly that many per channel.
    LutFields fields = linktest::makeLutFields(true, 4, 4, 2, 2, 3);
    for (int c = 0; c < 4; ++c) {
        fields.inputTables.insert(fields.inputTables.end(), {0, 65535});
        // Channel 2 is Y. Its curve goes up to 65535 at entry 1 and back down to 30000 at entry 2,
        // so it is neither rising nor falling throughout, and full Y comes out at 30000.
        if (c == 2) {
            fields.outputTables.insert(fields.outputTables.end(), {0, 65535, 30000});
        } else {
            // 32768 is half of 65535 rounded up, so this curve is the identity to within one
            // 16-bit step. It still has 3 entries because the output tables of a link share one
            // length.
            fields.outputTables.insert(fields.outputTables.end(), {0, 32768, 65535});
        }
    }
    // Two grid points in each of four dimensions give 16 nodes. The first channel varies slowest,
    // so bit 3 of the node number stands for C and bit 0 for K.
    for (int point = 0; point < 16; ++point) {
        for (int c = 0; c < 4; ++c) {
            // For node 1 (binary 0001) only c = 3 shifts by 0 and finds a set bit, so K alone is
            // on. For node 8 it is c = 0, which is C.
            const bool on = ((point >> (3 - c)) & 1) != 0;
            fields.clut.push_back(static_cast<std::uint16_t>(on ? 65535 : 0));
        }
        if (point == 1) {  // C = M = Y = 0, K at its top
            // The node's four values have just been appended, so they sit at size - 4 to size - 1
            // in the order C, M, Y, K, and size - 3 is M. 6554 of 65535 is 10.0008 %. This must
            // stay after the inner loop.
            fields.clut[fields.clut.size() - 3] = 6554;
        }
    }
    return linktest::buildDeviceLink(fields);
}

}  // namespace

// The text is checked twice: against checkText on the same link, which shows that the program
// passes it on unchanged, and against fixed lines, which would catch a mistake that both of those
// share.
TEST(LinkInfoCheck, PrintsTheFiguresWithTheLinkBeforeOrAfterTheOption) {
    const ProcessResult first = runLinkInfo({"--check", kSampleLink});
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(first.out, linkinfo::checkText(checkOf(kSampleLink)));
    for (const char* line : {"Colour spaces       : RGB -> CMYK, 3 inputs, 4 outputs\n",
                             "Rendering intent    : perceptual\n",
                             "  paper white       : no ink where the paper is white: good\n",
                             "Ramp R = G = B (0 % = 255 (white) to 100 % = 0 (black))\n",
                             "  verdict           : every step is at least as dark as the one before: good\n",
                             "Total area coverage : 298.99 %\n",
                             "K only stays K only : not applicable (not a CMYK to CMYK or grey to CMYK link)\n",
                             "Curves not monotonic: none\n",
                             "  verdict           : every curve only rises or only falls: good\n"}) {
        EXPECT_NE(first.out.find(line), std::string::npos) << line << first.out;
    }
    // With the link first and the option second the output must be the same to the byte, so the
    // position of the option has no effect.
    const ProcessResult after = runLinkInfo({kSampleLink, "--check"});
    EXPECT_EQ(after.exitCode, 0);
    EXPECT_EQ(after.out, first.out);
}

// Uses the link with known defects, so that the expected figures can be worked out by hand from
// its tables, and takes the remaining ones from the library's own check of the same file.
TEST(LinkInfoCheck, JsonHoldsEveryFigure) {
    linktest::TempDir dir;
    const std::string path = dir.file("leak.icc");
    linktest::writeFile(path, leakingCmykLink());
    const linkcore::LinkCheck check = checkOf(path);

    const ProcessResult result = runLinkInfo({"--check", "--json", path});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(runLinkInfo({path, "--json"}).out, result.out) << "--json alone is a check too";
    const nlohmann::json json = nlohmann::json::parse(result.out);

    EXPECT_EQ(json["inputSpace"], "CMYK");
    EXPECT_EQ(json["outputNames"], (std::vector<std::string>{"C", "M", "Y", "K"}));
    // The sizes of arrays are asserted rather than expected because indexing a const JSON array
    // past its end is undefined and could take the whole test program down.
    ASSERT_EQ(json["keyColours"].size(), 9u);
    const nlohmann::json& k = json["keyColours"][2];
    EXPECT_EQ(k["name"], "K");
    // Inputs are given on the 8-bit scale, where 255 is 100 %, while output16 holds 16-bit values.
    EXPECT_EQ(k["input"], (std::vector<int>{0, 0, 0, 255}));
    EXPECT_EQ(k["output16"], check.keyColours[2].output16);
    // M at full K is 6554 of 65535, which is 10.00076 %. The expected 10.001 is that figure at
    // three decimals.
    EXPECT_DOUBLE_EQ(k["outputPercent"][1].get<double>(), 10.001);
    ASSERT_EQ(json["ramps"].size(), 2u);
    EXPECT_EQ(json["ramps"][1]["name"], "C = M = Y");
    // Step 10 lies at 50 %, which on the 8-bit scale is 127.5 and is given as 128. K stays 0 along
    // this ramp.
    EXPECT_EQ(json["ramps"][1]["steps"][10]["percent"], 50);
    EXPECT_EQ(json["ramps"][1]["steps"][10]["input"], (std::vector<int>{128, 128, 128, 0}));

    const nlohmann::json& coverage = json["coverage"];
    EXPECT_EQ(coverage["grid"]["sum16"], check.coverage.gridSum);
    EXPECT_EQ(coverage["grid"]["node"], check.coverage.gridNode);
    // The node with every input at 100 % has the largest sum even though Y ends at 30000 there:
    // turning Y off would take that away and add nothing to the other channels.
    EXPECT_EQ(coverage["grid"]["position"], (std::vector<double>{100, 100, 100, 100}));

    const nlohmann::json& kOnly = json["kPreservation"];
    EXPECT_EQ(kOnly["keepsKOnly"], false);
    EXPECT_EQ(kOnly["channel"], "M");
    // M grows in a straight line between the two grid points, from 0 at K = 0 to 6554 at K = 255,
    // so the largest leak is found at the top of K. At 10 % it is well past the 1 % tolerance,
    // hence keepsKOnly is false.
    EXPECT_EQ(kOnly["inputK"], 255);
    EXPECT_EQ(kOnly["largest16"], 6554);
    EXPECT_DOUBLE_EQ(kOnly["tolerancePercent"].get<double>(), 1.0);

    const nlohmann::json& verdicts = json["verdicts"];
    // Paper white is good because node 0 holds four zeros and each output curve starts at 0. The
    // two "check" verdicts come from the M in K and from the turning Y curve, so each defect of
    // the link shows up in its own verdict.
    EXPECT_EQ(verdicts["paperWhite"]["status"], "good");
    EXPECT_EQ(verdicts["kPreservation"]["status"], "check");
    EXPECT_EQ(verdicts["curves"]["status"], "check");
    EXPECT_EQ(verdicts["coverage"]["status"], "info");
    // No --tac was given, so there is nothing to pass or fail: the status is "info" and the limit
    // is null.
    EXPECT_TRUE(verdicts["coverage"]["limitPercent"].is_null());
    ASSERT_EQ(verdicts["ramps"].size(), 2u);
    EXPECT_EQ(verdicts["ramps"][1]["ramp"], "C = M = Y");
    EXPECT_EQ(verdicts["ramps"][1]["status"], "good");

    ASSERT_EQ(json["gridSteps"].size(), 4u);
    // With 2 grid points there is a single step per channel, from 0 to 65535, so the largest step
    // is the full range.
    EXPECT_EQ(json["gridSteps"][0]["step16"], 65535);
    const nlohmann::json& curves = json["curves"];
    ASSERT_EQ(curves.size(), 8u);
    for (const nlohmann::json& curve : curves) {
        // The JSON counts channels from 0 while the name counts from 1, so channel 2 is "output
        // curve 3 (Y)". The side must be tested too, because the input curve of channel 2 is a
        // straight line. turnEntry 1 is the peak at 65535, after which the curve falls.
        const bool turning = curve["side"] == "output" && curve["channel"] == 2;
        EXPECT_EQ(curve["monotonic"], !turning) << curve.dump();
        if (turning) {
            EXPECT_EQ(curve["turnEntry"], 1);
            EXPECT_EQ(curve["name"], "output curve 3 (Y)");
        }
    }
}

// A grey to CMYK link in each form: its one ramp is grey, its K-only figure
// is taken over every grey, and its curves (every output at each of the 256
// greys) are in the JSON and drawn on the page.
TEST(LinkInfoCheck, AGreyLinkIsMeasuredInEveryForm) {
    linktest::TempDir dir;
    const std::string path = dir.file("grey.icc");
    // One input and four outputs, with 33 grid points and curves of 256 entries. The expected
    // values are read from checkOf rather than written here, so the test does not depend on what
    // the tables hold.
    linktest::writeFile(path, linktest::buildDeviceLink(linktest::makeLutFields(true, 1, 4, 33, 256, 256)));
    const linkcore::LinkCheck check = checkOf(path);
    ASSERT_TRUE(check.greyCurves.applies);

    const ProcessResult text = runLinkInfo({"--check", path});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("Colour spaces       : GRAY -> CMYK, 1 inputs, 4 outputs\n"), std::string::npos);
    EXPECT_NE(text.out.find("Ramp grey (0 % = 255 (white) to 100 % = 0 (black))\n"), std::string::npos);
    EXPECT_NE(text.out.find("Grey stays K only   : "), std::string::npos) << text.out;

    const nlohmann::json json = nlohmann::json::parse(runLinkInfo({"--json", path}).out);
    EXPECT_EQ(json["inputSpace"], "GRAY");
    EXPECT_EQ(json["kPreservation"]["inputs"], "grey");
    ASSERT_EQ(json["greyCurves"].size(), 4u);
    for (std::size_t c = 0; c < 4; ++c) {
        EXPECT_EQ(json["greyCurves"][c]["channel"], check.outputNames[c]);
        EXPECT_EQ(json["greyCurves"][c]["output16"], check.greyCurves.outputs[c]);
    }
    // An RGB link has no grey curves to give, so the entry reads as null instead of as a list.
    EXPECT_TRUE(nlohmann::json::parse(runLinkInfo({"--json", kSampleLink}).out)["greyCurves"].is_null());

    const std::string page = dir.file("grey.html");
    ASSERT_EQ(runLinkInfo({"--html", page, path}).exitCode, 0);
    const Bytes bytes = linktest::readFile(page);
    const std::string html(bytes.begin(), bytes.end());
    const std::size_t figure = html.find("<figure class=\"grey-curves\">");
    ASSERT_NE(figure, std::string::npos);
    // The search for lines is confined to this one figure, so that a line drawn in another plot of
    // the page cannot be counted.
    const std::string curves = html.substr(figure, html.find("</figure>", figure) - figure);
    std::size_t lines = 0;
    for (std::size_t at = curves.find("<polyline"); at != std::string::npos; at = curves.find("<polyline", at + 1)) {
        const std::size_t points = curves.find("points=\"", at);
        // The 8 skips the characters of points=" so that the search finds the closing quote and
        // not the opening one. The text kept still begins with the attribute's name, which has no
        // comma and so does not disturb the count below.
        const std::string list = curves.substr(points, curves.find('"', points + 8) - points);
        // Each point is an x,y pair with one comma, so 256 commas mean 256 points.
        EXPECT_EQ(std::count(list.begin(), list.end(), ','), 256) << "a point for each grey";
        ++lines;
    }
    EXPECT_EQ(lines, 4u);
}

TEST(LinkInfoCheck, ACoverageLimitGivesAPassOrAFailForScripts) {
    // The sample link's coverage is 298.99 %.
    linktest::TempDir dir;
    const std::string page = dir.file("report.html");
    const std::string rgbOut = dir.file("rgb.icc");
    // An RGB to RGB link puts out no ink, so the last case expects its limit to be reported as not
    // applicable and the exit code to stay 0.
    linktest::writeFile(rgbOut, linktest::buildDeviceLink(linktest::makeLutFields(true, 3, 3, 2, 2, 2)));
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* said;  // in the text, the JSON's coverage verdict or the page
    };
    // Covers both spellings, "--tac 300" and "--tac=298", and calls where --tac stands without
    // --check. 298.99 is within 300 but above 298 and 298.5, so the exit code is 0 in the first
    // case and 1 in the next two. The loop reads args[0] to tell the form of output, so a JSON or
    // HTML case has to begin with its option.
    const Case cases[] = {
        {{"--tac", "300", kSampleLink}, 0, "  verdict           : 298.99 % at most, within the limit of 300 %: pass\n"},
        {{kSampleLink, "--check", "--tac=298"}, 1, "  verdict           : 298.99 % at most, above the limit of 298 %: fail\n"},
        {{"--json", "--tac", "298.5", kSampleLink}, 1, "298.99 % at most, above the limit of 298.5 %"},
        {{"--html", page, "--tac", "250", kSampleLink}, 1, "<span class=\"v v-fail\">fail</span>"},
        {{"--tac", "300", rgbOut}, 0, "the limit of 300 % does not apply: info\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        const ProcessResult result = runLinkInfo(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_EQ(result.err, "");
        std::string said = result.out;
        if (c.args[0] == "--json") {
            const nlohmann::json coverage = nlohmann::json::parse(result.out)["verdicts"]["coverage"];
            // These two expectations hold for the single JSON case in the table, which fails at
            // 298.5. Another JSON case would need its own status and limit in the struct.
            EXPECT_EQ(coverage["status"], "fail");
            EXPECT_DOUBLE_EQ(coverage["limitPercent"].get<double>(), 298.5);
            said = coverage["text"].get<std::string>();
        } else if (c.args[0] == "--html") {
            EXPECT_EQ(result.out, "") << "a page with a limit prints nothing";
            const Bytes bytes = linktest::readFile(page);
            said.assign(bytes.begin(), bytes.end());
        }
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
    }
}

TEST(LinkInfoCheck, RenderingIntentsAreNamedWhileThePlainReportKeepsItsWords) {
    // The sample link with other intents in its header (bytes 64..67).
    struct Case {
        std::uint8_t intent;
        const char* name;
        const char* plain;
    };
    // The check and the page give the K-preserving intents 10, 12 and 14 a name and print an
    // unknown one with its number. The plain report says "Illegal" to these, and the last column
    // holds it to that wording.
    const Case cases[] = {
        {0, "perceptual", "Perceptual"},
        {3, "absolute colorimetric", "Absolute"},
        {10, "perceptual preserving K-only black (10)", "Illegal"},
        {12, "saturation preserving K-only black (12)", "Illegal"},
        {14, "relative colorimetric preserving the K plane (14)", "Illegal"},
        {7, "unknown (7)", "Illegal"},
    };
    linktest::TempDir dir;
    const std::string link = dir.file("intent.icc");
    const std::string page = dir.file("intent.html");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = linktest::readFile(kSampleLink);
        // ICC numbers are big-endian, so byte 67 is the lowest of the four and setting it alone is
        // enough for values below 256, given that the sample's other three bytes are 0.
        bytes[67] = c.intent;
        linktest::writeFile(link, bytes);
        const ProcessResult text = runLinkInfo({"--check", link});
        EXPECT_NE(text.out.find(std::string("Rendering intent    : ") + c.name + "\n"), std::string::npos) << text.out;
        const nlohmann::json json = nlohmann::json::parse(runLinkInfo({"--json", link}).out);
        EXPECT_EQ(json["renderingIntent"], c.intent);
        EXPECT_EQ(json["renderingIntentName"], c.name);
        ASSERT_EQ(runLinkInfo({"--html", page, link}).exitCode, 0);
        const Bytes html = linktest::readFile(page);
        EXPECT_NE(std::string(html.begin(), html.end()).find(std::string("<th>Rendering intent</th><td>") + c.name),
                  std::string::npos);
        // The newline after the name makes the match cover the rest of the line, so a plain report
        // that added anything to its old wording would fail.
        EXPECT_NE(runLinkInfo({link}).out.find(std::string("Rendering Intent  :   ") + c.plain + "\n"),
                  std::string::npos);
    }
}

TEST(LinkInfoCheck, BadLinksFailWithThePlainReportsMessages) {
    linktest::TempDir dir;
    linktest::TagRecord desc;
    desc.signature = linktest::signatureOf("desc");
    // A description of type 'desc' with four reserved zero bytes, a count of 1 and a single zero
    // character, which is an empty text. The profile is well formed but for the tag that a device
    // link needs.
    desc.data = Bytes{'d', 'e', 's', 'c', 0, 0, 0, 0, 0, 0, 0, 1, 0};
    struct Case {
        const char* name;
        Bytes profile;
        const char* identifier;
    };
    const Case cases[] = {
        {"no A2B0 tag", linktest::buildProfile({desc}), "ERR_MAIN_NOTEXIST_DEVICELINKDATA\n"},
        {"too short for a header", Bytes(100, 0), "ERR_MAIN_READ_PROFILEHEADER\n"},
        {"missing", Bytes(), "ERR_MAIN_READ_PROFILEHEADER\n"},
    };
    const std::string html = dir.file("report.html");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        // An empty profile stands for a file that is not there: nothing is written, so the program
        // is given a path that does not exist. The name of the case doubles as the file name.
        if (!c.profile.empty()) {
            linktest::writeFile(path, c.profile);
        }
        // The plain report's run on the same path supplies the expected standard error, so the
        // check forms are held to the same message without repeating it here.
        const ProcessResult plain = runLinkInfo({path});
        ASSERT_EQ(plain.exitCode, 1);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--check", path}, {"--check", "--json", path}, {"--html", html, path}}) {
            SCOPED_TRACE(args[0] + " " + args[1]);
            const ProcessResult result = runLinkInfo(args);
            EXPECT_EQ(result.exitCode, 1);
            // The identifier must be all of standard output, so a text or JSON report begun before
            // the failure would show up here.
            EXPECT_EQ(result.out, c.identifier);
            EXPECT_EQ(result.err, plain.err);
            // rfind with position 0 can match only at the start, which makes this a "starts with"
            // test.
            EXPECT_EQ(result.err.rfind("linkinfo-test: " + path + ": ", 0), 0u) << result.err;
            // The page must not be created for a bad link. The path is shared by the cases, so a
            // page left behind by one would also fail those after it.
            EXPECT_FALSE(linktest::fileExists(html));
        }
    }
}

TEST(LinkInfoCheck, AReportThatCannotBeWrittenNamesItsFile) {
    linktest::TempDir dir;
    const std::string link = dir.file("link.icc");
    // Works on a copy because the last case names the link itself as the output, and a program
    // that wrote to it would otherwise destroy the sample in the source tree.
    const Bytes bytes = linktest::readFile(kSampleLink);
    linktest::writeFile(link, bytes);
    struct Case {
        std::string path;
        const char* reason;
    };
    // The three paths are one in a directory that does not exist, one that is itself a directory,
    // and the link being read. The first two fail on creating the file, while the third has to be
    // noticed before anything is written.
    const Case cases[] = {
        {dir.file("missing/report.html"), "cannot be created"},
        {dir.path(), "cannot be created"},
        {link, "names the device link; choose another output path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const ProcessResult result = runLinkInfo({"--html", c.path, link});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("linkinfo-test: " + c.path + ": " + c.reason, 0), 0u) << result.err;
    }
    // After a refused call the link must still hold the same bytes, so opening it for writing,
    // which would empty it, counts as a failure too.
    EXPECT_EQ(linktest::readFile(link), bytes);
}

TEST(LinkInfoCheck, WrongCallsOfTheNewOptionsShowTheUsage) {
    // In turn: no link, no path or link, two links, two kinds of report at once, and an option
    // standing where --html expects its path.
    const std::vector<std::vector<std::string>> calls = {
        {"--check"}, {"--html"}, {"--check", kSampleLink, kSampleLink}, {"--check", "--lut", kSampleLink},
        {"--html", "--check", kSampleLink}};
    for (const auto& args : calls) {
        SCOPED_TRACE(args.size());
        const ProcessResult result = runLinkInfo(args);
        EXPECT_EQ(result.exitCode, 1);
        // The usage goes to standard output and the reason to standard error, so both streams are
        // checked.
        EXPECT_EQ(result.out, kUsage);
        EXPECT_EQ(result.err.rfind("linkinfo-test: ", 0), 0u) << result.err;
    }
    // A --tac value that is no percentage (or none) is a wrong call of its
    // own, told apart from a link past the limit (1).
    struct TacCall {
        std::vector<std::string> args;
        int exitCode;
        const char* reason;
    };
    // "2e2" must be refused although a floating-point parser would read it as 200, and "-20" is
    // taken as the value of --tac, as the message quoting it shows. The last call has a valid
    // limit but no link, so it ends with 1 like the wrong calls above.
    const TacCall tacCalls[] = {
        {{"--tac", "300%", kSampleLink}, 2, "--tac: '300%' is not a percentage"},
        {{"--tac", "0", kSampleLink}, 2, "--tac: '0' is not a percentage"},
        {{"--tac=800.5", kSampleLink}, 2, "--tac: '800.5' is not a percentage"},
        {{"--check", "--tac", "-20", kSampleLink}, 2, "--tac: '-20' is not a percentage"},
        {{"--tac", "2e2", kSampleLink}, 2, "--tac: '2e2' is not a percentage"},
        {{kSampleLink, "--tac"}, 2, "--tac: "},
        {{"--tac", "300"}, 1, "link is required"},
    };
    for (const TacCall& call : tacCalls) {
        SCOPED_TRACE(call.args[0] + " " + call.args[1]);
        const ProcessResult result = runLinkInfo(call.args);
        EXPECT_EQ(result.exitCode, call.exitCode);
        EXPECT_EQ(result.out, kUsage);
        EXPECT_EQ(result.err.rfind(std::string("linkinfo-test: ") + call.reason, 0), 0u) << result.err;
    }
    // --help wins over the missing link: the call ends with 0 although --check alone is a wrong
    // call.
    const ProcessResult help = runLinkInfo({"--check", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--check", "--json", "--html", "--tac"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
}

TEST(LinkInfoReport, IsOneSelfContainedPage) {
    linktest::TempDir dir;
    const std::string path = dir.file("report.html");
    const ProcessResult result = runLinkInfo({kSampleLink, "--html", path});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    const Bytes bytes = linktest::readFile(path);
    const std::string html(bytes.begin(), bytes.end());
    // The page must equal the library's to the byte, so nothing that differs between two runs,
    // such as a time of writing, can be put in it.
    EXPECT_EQ(html, linkinfo::reportHtml(checkOf(kSampleLink)));
    for (const char* reference : {"<script", "src=", "href=", "<link", "url(", "@import"}) {
        EXPECT_EQ(html.find(reference), std::string::npos) << reference;
    }
    std::size_t at = 0;
    while ((at = html.find("http", at)) != std::string::npos) {
        const std::string svgNamespace = "xmlns=\"http://www.w3.org/2000/svg\"";
        // The 7 steps back over xmlns=" so that the comparison starts at the attribute. Any other
        // occurrence of "http" fails, in text as well as in a link, because the SVG namespace is
        // the one address the page may name.
        EXPECT_EQ(html.compare(at - 7, svgNamespace.size(), svgNamespace), 0) << html.substr(at - 7, 60);
        at += 4;
    }
    // One grey-balance chart for the one ramp, 3 input and 4 output curves,
    // and one bar chart per key colour.
    std::size_t plots = 0;
    for (at = html.find("<svg"); at != std::string::npos; at = html.find("<svg", at + 1)) {
        ++plots;
    }
    EXPECT_EQ(plots, 1u + 3u + 4u + 2u);
}

TEST(LinkInfoReport, EscapesTheProfilesTexts) {
    // A link whose description is markup and whose copyright breaks out of
    // an attribute: both must show as text.
    const auto textTag = [](const char (&signature)[5], const std::string& text) {
        // Both tags are given the type 'text': four letters, four reserved zero bytes, the
        // characters and a closing zero. The parameter is a char[5] because a four-letter literal
        // carries its own terminator.
        linktest::TagRecord tag;
        tag.signature = linktest::signatureOf(signature);
        tag.data = Bytes{'t', 'e', 'x', 't', 0, 0, 0, 0};
        tag.data.insert(tag.data.end(), text.begin(), text.end());
        tag.data.push_back(0);
        return tag;
    };
    linktest::TagRecord a2b0;
    a2b0.signature = linktest::signatureOf("A2B0");
    // The A2B0 tag has to be there for the link to be accepted at all; without it the program
    // stops before it writes a page.
    a2b0.data = linktest::buildLutTag(linktest::makeLutFields(true, 3, 4, 2, 2, 2));
    // The part a table cell keeps, up to "that", is 59 characters counted before escaping, and the
    // ellipsis makes 60. Cutting the escaped text instead would give a shorter extract and could
    // split an entity such as &lt; in two.
    const std::string description =
        "<script>alert(1)</script><img src=x> and a description that runs on well past what a table cell shows";
    // Holds both kinds of quote and an ampersand, and is short enough not to be cut, so its
    // escaped form is expected in one piece.
    const std::string copyright = "\"' onmouseover=\"alert(2)\" & more";
    linktest::TempDir dir;
    const std::string link = dir.file("hostile.icc");
    linktest::writeFile(link, linktest::buildProfile({textTag("desc", description), textTag("cprt", copyright), a2b0}));

    const std::string path = dir.file("report.html");
    ASSERT_EQ(runLinkInfo({"--html", path, link}).exitCode, 0);
    const Bytes bytes = linktest::readFile(path);
    const std::string html(bytes.begin(), bytes.end());
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_EQ(html.find("\"' onmouseover"), std::string::npos);
    // In tables, long texts are cut to 60 characters with the whole text as the cell's title.
    EXPECT_NE(html.find("<td><span title=\"&lt;script&gt;alert(1)&lt;/script&gt;&lt;img src=x&gt; and a description "
                        "that runs on well past what a table cell shows\">&lt;script&gt;alert(1)&lt;/script&gt;"
                        "&lt;img src=x&gt; and a description that&hellip;</span></td>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("&quot;&#39; onmouseover=&quot;alert(2)&quot; &amp; more"), std::string::npos);

    const ProcessResult json = runLinkInfo({"--check", "--json", link});
    ASSERT_EQ(json.exitCode, 0);
    // JSON keeps the description whole and without HTML entities; what escaping JSON itself needs
    // is undone by the parser.
    EXPECT_EQ(nlohmann::json::parse(json.out)["record"]["description"], description);
}

// The sample link's report opened in headless Chromium: the screenshot must
// be of the window's size, show a page with colour on it, and the browser
// must have logged nothing from the page's console. The page's grey-balance
// chart, drawn alone, must show every output channel's line in its colour.
TEST(LinkInfoReport, DrawsInABrowser) {
#ifdef _WIN32
    GTEST_SKIP() << "Debian's Chromium is a Linux program, which a Windows test cannot run";
#endif
#ifndef LINKTEST_HAVE_PNG
    GTEST_SKIP() << "this build has no zlib to decode the screenshot with";
#else
    const std::string chromium = "/usr/bin/chromium";
    if (!linktest::fileExists(chromium)) {
        GTEST_SKIP() << "Chromium is not installed (Debian: chromium; scripts/test-all.sh installs it)";
    }
    linktest::TempDir dir;
    // An ASSERT inside this lambda leaves the lambda and not the test, so each call has to be
    // followed by a look at HasFatalFailure before the image is used.
    const auto screenshot = [&](const std::string& html, std::uint32_t width, std::uint32_t height,
                                linktest::PngImage& image) {
        const std::string shot = html + ".png";
        linktest::RunLimits limits;
        limits.timeoutSeconds = 120;
        // The scale factor of 1 makes one CSS pixel one image pixel, so the image has the window's
        // size. The browser's data goes to the temporary directory, away from the user's own
        // profile, and logging to standard error is what makes the console search below possible.
        const linktest::LimitedProcessResult browser = linktest::runProgramLimited(
            chromium,
            {"--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars", "--force-device-scale-factor=1",
             "--user-data-dir=" + dir.file("browser"), "--enable-logging=stderr", "--v=0", "--screenshot=" + shot,
             "--window-size=" + std::to_string(width) + "," + std::to_string(height),
             "file://" + std::filesystem::absolute(html).generic_string()},
            limits);
        ASSERT_FALSE(browser.timedOut);
        ASSERT_TRUE(linktest::fileExists(shot)) << browser.err;
        EXPECT_EQ(browser.err.find(":CONSOLE"), std::string::npos) << browser.err;
        // decodePng returns its error as text, and an empty text means that the image was decoded.
        ASSERT_EQ(linktest::decodePng(linktest::readFile(shot), image), "");
        EXPECT_EQ(image.width, width);
        EXPECT_EQ(image.height, height);
    };

    const std::string html = dir.file("report.html");
    ASSERT_EQ(runLinkInfo({"--html", html, kSampleLink}).exitCode, 0);
    constexpr std::uint32_t kWidth = 900;
    constexpr std::uint32_t kHeight = 1400;
    linktest::PngImage image;
    screenshot(html, kWidth, kHeight, image);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    std::set<std::uint32_t> colours;
    std::size_t inked = 0;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const std::uint32_t pixel = image.pixel(x, y);
            colours.insert(pixel);
            // The lowest byte of a pixel is alpha, so shifting it out leaves the RGB value, and
            // anything but pure white counts as inked.
            inked += (pixel >> 8) != 0xFFFFFF ? 1 : 0;
        }
    }
    const std::size_t pixels = std::size_t{kWidth} * kHeight;
    // A twentieth of 900 x 1400 is 63000 pixels.
    EXPECT_GT(inked, pixels / 20) << "the page is all but blank";
    EXPECT_GT(colours.size(), 200u) << "text, swatches and plots in colour";
    // The darkest key colour's swatch is filled: black squares, as the input
    // RGB 0 0 0 shows, are on the page.
    EXPECT_GT(std::count_if(image.rgba.begin(), image.rgba.end(), [](std::uint8_t s) { return s == 0; }), 3000);

    // The chart's plot alone on a page of its own: its lines are all there is
    // in the channels' colours (axis labels are grey, the legend is left out).
    const Bytes bytes = linktest::readFile(html);
    const std::string page(bytes.begin(), bytes.end());
    const std::size_t chart = page.find("<figure class=\"grey-balance\"><svg");
    ASSERT_NE(chart, std::string::npos);
    const std::size_t svgStart = page.find("<svg", chart);
    // The 6 is the length of </svg>, so the closing tag is part of the extract.
    const std::size_t svgEnd = page.find("</svg>", svgStart) + 6;
    EXPECT_EQ(page.find("<figure class=\"grey-balance\"", chart + 1), std::string::npos) << "one ramp, one chart";
    const std::string alone = dir.file("grey-balance.html");
    // The page's head is not copied, so the chart has to carry its own colours, and the zero
    // margin puts it in the corner of the 480 x 280 window.
    const std::string plot = "<!DOCTYPE html><html><body style=\"margin:0\">" + page.substr(svgStart, svgEnd - svgStart) +
                             "</body></html>";
    linktest::writeFile(alone, Bytes(plot.begin(), plot.end()));
    linktest::PngImage chartImage;
    screenshot(alone, 480, 280, chartImage);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    struct Channel {
        const char* name;
        std::uint32_t rgb;
    };
    for (const Channel& channel : {Channel{"C", 0x00a6e2}, Channel{"M", 0xe2007a}, Channel{"Y", 0xe0c000},
                                   Channel{"K", 0x222222}}) {
        SCOPED_TRACE(channel.name);
        std::size_t near = 0;
        for (std::uint32_t y = 0; y < chartImage.height; ++y) {
            for (std::uint32_t x = 0; x < chartImage.width; ++x) {
                const std::uint32_t pixel = chartImage.pixel(x, y) >> 8;
                int distance = 0;
                for (int shift : {0, 8, 16}) {
                    // The distance is the largest difference in blue, green or red. White against
                    // K's 0x22 differs by 255 - 34 = 221, far outside the 24 allowed, while
                    // slightly blended line pixels still count.
                    distance = std::max(distance, std::abs(static_cast<int>((pixel >> shift) & 0xFF) -
                                                           static_cast<int>((channel.rgb >> shift) & 0xFF)));
                }
                near += distance <= 24 ? 1 : 0;
            }
        }
        // Each line crosses the plot's 412 pixels; M runs close under Y for
        // much of the way.
        EXPECT_GT(near, 100u);
    }
#endif
}

#else

// Keeps the suite visible as skipped where LINKINFO_PATH is not defined, instead of letting it
// vanish from the results.
TEST(LinkInfoCheck, NotBuilt) { GTEST_SKIP() << "linkinfo is not part of this build"; }

#endif
