// linkinfo run as a process: its usage text, the profile and LUT reports it
// prints, the reader's messages and its exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ProfileBuilder.h"
#include "ProfileReader.h"

#ifdef LINKINFO_PATH

#include "Process.h"

using linktest::Bytes;
using linktest::LutFields;
using linktest::ProcessResult;

namespace {

// The third argument is the name the program is expected to print for itself: the usage checks
// below look for "linkinfo-test", not for the path in LINKINFO_PATH.
ProcessResult runLinkInfo(const std::vector<std::string>& args) {
    return linktest::runProgram(LINKINFO_PATH, args, "linkinfo-test");
}

bool endsWith(const std::string& text, const std::string& tail) {
    // The length test must come first. With a shorter text the unsigned subtraction would wrap,
    // and compare() would throw std::out_of_range.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Two grid points on three inputs give 2^3 = 8 grid entries, few enough for the sizes and line
// counts below to be worked out by hand.
LutFields smallLut() {
    LutFields fields;
    fields.inputChannels = 3;
    fields.outputChannels = 3;
    fields.gridPoints = 2;
    return fields;
}

// What the engine prints in this process for the same profile: the reader's
// report, then the LUT report when asked for.
std::string inProcessReport(const std::string& path, bool withLut) {
    // The slot is declared outside the capture and outlives the use of the pointer it returns.
    linkcore::LutSlot slot;
    // GoogleTest allows one stdout capture at a time, so each call here must reach
    // GetCapturedStdout() before the next begins. When the read fails, lut is null and the result
    // is just what the reader printed.
    testing::internal::CaptureStdout();
    const linkcore::LutType* lut = slot.readDeviceLinkLut(path, 1);
    if (lut != nullptr && withLut) {
        lut->report();
    }
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST(LinkInfo, WrongCallPrintsUsage) {
    linktest::TempDir dir;
    const std::string profile = dir.file("link.icc");
    linktest::writeFile(profile, linktest::buildDeviceLink(smallLut()));
    // The profile itself is valid, so only the arguments can cause the failure: none at all, an
    // unknown option, a repeated option, and the option without its dashes.
    const std::vector<std::vector<std::string>> calls = {
        {}, {profile, "--lat"}, {profile, "--lut", "--lut"}, {profile, "lut"}};
    for (const auto& args : calls) {
        const ProcessResult result = runLinkInfo(args);
        EXPECT_EQ(result.exitCode, 1) << args.size();
        EXPECT_EQ(result.out, "Usage : linkinfo-test devicelink.icc [--lut]\n");
    }
    // Help prints the same text as a wrong call; only the exit code, 0 instead of 1, tells them
    // apart.
    const ProcessResult help = runLinkInfo({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out, "Usage : linkinfo-test devicelink.icc [--lut]\n");
}

TEST(LinkInfo, ReportsTheProfileAndOnRequestItsLut) {
    linktest::TempDir dir;
    const std::string profile = dir.file("link.icc");
    const Bytes bytes = linktest::buildDeviceLink(smallLut());
    linktest::writeFile(profile, bytes);

    const ProcessResult plain = runLinkInfo({profile});
    EXPECT_EQ(plain.exitCode, 0);
    // rfind(text, 0) == 0 is a prefix test. The size is the tag's offset plus its length: 144 +
    // 1608 = 1752, or 0x6D8. The offset is 128 header bytes, a 4-byte tag count and one 12-byte
    // tag record.
    EXPECT_EQ(plain.out.rfind("Size              :        6D8, 1752\n", 0), 0u) << plain.out;
    EXPECT_NE(plain.out.find("Profile Class     :   6C696E6B, link\n"), std::string::npos);
    EXPECT_TRUE(endsWith(plain.out, "Profile Tag Count :          1\n\n"
                                    "Sign,Offset,Size  :   0x41324230,      144,     1608\n\n"))
        << plain.out;
    EXPECT_EQ(plain.out, inProcessReport(profile, false));

    const ProcessResult withLut = runLinkInfo({profile, "--lut"});
    EXPECT_EQ(withLut.exitCode, 0);
    // This has to be an ASSERT: substr() below throws if the output is shorter than plain.out.
    ASSERT_EQ(withLut.out.rfind(plain.out, 0), 0u) << "the LUT report follows the profile report";
    const std::string lutPart = withLut.out.substr(plain.out.size());
    EXPECT_EQ(lutPart.rfind("0.000\t", 0), 0u) << "A2B0 layout: input curves by position";
    // Three input curves of 256 entries give 768 lines, then come one further line, the 8 grid
    // points and another 768 for the output curves.
    EXPECT_EQ(std::count(lutPart.begin(), lutPart.end(), '\n'), 768 + 1 + 8 + 768);
    EXPECT_EQ(withLut.out, inProcessReport(profile, true));
    EXPECT_EQ(linktest::readFile(profile), bytes) << "the profile must not change";
}

TEST(LinkInfo, UnreadableA2B0EndsWithTheReadersMessage) {
    linktest::TempDir dir;
    linktest::TagRecord desc;
    desc.signature = linktest::signatureOf("desc");
    desc.data = Bytes{'d', 'e', 's', 'c', 0, 0, 0, 0, 0, 0, 0, 1, 0};
    linktest::TagRecord shortLut;
    shortLut.signature = linktest::signatureOf("A2B0");
    shortLut.data = linktest::buildLutTag(smallLut(), -1);
    struct Case {
        const char* name;
        Bytes profile;
        const char* message;
    };
    // The cases fail at successive depths: the tag is not found, the tag is found but cannot be
    // read in full, and 100 bytes cannot hold the 128-byte header.
    const Case cases[] = {
        {"no A2B0 tag", linktest::buildProfile({desc}), "ERR_MAIN_NOTEXIST_DEVICELINKDATA\n"},
        {"A2B0 one byte short", linktest::buildProfile({desc, shortLut}), "ERR_MAIN_NOTREAD_DEVICELINKDATA\n"},
        {"too short for a header", Bytes(100, 0), "ERR_MAIN_READ_PROFILEHEADER\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("profile.icc");
        linktest::writeFile(path, c.profile);
        for (bool lut : {false, true}) {
            const ProcessResult result = lut ? runLinkInfo({path, "--lut"}) : runLinkInfo({path});
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_TRUE(endsWith(result.out, c.message)) << result.out;
            // The in-process side is asked for no LUT even when the program got --lut, so a failed
            // read must print the same with or without the option.
            EXPECT_EQ(result.out, inProcessReport(path, false)) << "no LUT report";
        }
    }
    // A file that does not exist gives the same message as one too short for a header, with
    // nothing printed before it.
    const ProcessResult missing = runLinkInfo({dir.file("missing.icc"), "--lut"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "ERR_MAIN_READ_PROFILEHEADER\n");
}

// A device link made by an independent tool (lcms2's linkicc, version 2.1 so
// that A2B0 is a lut16): sRGB to Lab on a 5-point grid. Black is L* 0 with
// a*, b* at the Lab encoding's 0x8000; white is L* 100, which that encoding
// stores as 0xFF00 (99.611 percent).
TEST(LinkInfo, ReadsALinkMadeByLcms) {
#ifdef _WIN32
    GTEST_SKIP() << "lcms2's linkicc here is a Linux program, which a Windows test cannot run";
#endif
    const std::string linkicc = "/usr/bin/linkicc";
    if (!linktest::fileExists(linkicc)) {
        GTEST_SKIP() << "lcms2 utilities are not installed";
    }
    linktest::TempDir dir;
    const std::string profile = dir.file("srgb-lab.icc");
    const ProcessResult made = linktest::runProgram(linkicc, {"-r2.1", "-n5", "-o" + profile, "*sRGB", "*Lab"});
    // Stop here if linkicc fails, showing its own output, since there would be no valid link to
    // read.
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;

    const ProcessResult result = runLinkInfo({profile, "--lut"});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    for (const char* line : {"Profile Class     :   6C696E6B, link\n", "Data Color Space  :   52474220, RGB\n",
                             "PCS Color Space   :   4C616220, Lab\n"}) {
        EXPECT_NE(result.out.find(line), std::string::npos) << line;
    }
    EXPECT_NE(result.out.find("Sign,Offset,Size  :   0x41324230,"), std::string::npos);
    std::vector<std::string> gridLines;  // CLUT lines are the ones ending with a tab
    std::size_t start = 0;
    for (std::size_t end = result.out.find('\n'); end != std::string::npos; end = result.out.find('\n', start)) {
        const std::string line = result.out.substr(start, end - start);
        if (!line.empty() && line.back() == '\t') {
            gridLines.push_back(line);
        }
        // Step past the newline. Text after the last newline is never collected, as the loop ends
        // when no further one is found.
        start = end + 1;
    }
    // 5^3 = 125 grid points, one line each. An ASSERT, because front() and back() need a non-empty
    // vector.
    ASSERT_EQ(gridLines.size(), 125u);
    // The first entry is black. 0x8000 for a* and b* prints as 32768 / 65535 * 255 - 128 = -0.498,
    // not as zero.
    EXPECT_EQ(gridLines.front(), "0.000\t-0.498\t-0.498\t");
    EXPECT_EQ(gridLines.back().rfind("99.611\t", 0), 0u) << gridLines.back();
}

#else

// Without LINKINFO_PATH there is no program to run, so one skipped test keeps the gap visible in
// the results.
TEST(LinkInfo, NotBuilt) { GTEST_SKIP() << "linkinfo is not part of this build"; }

#endif
