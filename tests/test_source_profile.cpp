// What a profile records of itself and a link of its sources ('desc',
// 'cprt', 'pseq', 'psid'), read from real links made by linkicc and from
// synthetic tags; the judgement whether an image's embedded profile plainly
// is not a link's source; and linkconvert's warning, report entry and
// --strict failure for such an image, and what a run says at its start of
// what the link's record leaves unchecked, run as a process.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "Process.h"
#include "ProfileBuilder.h"
#include "ProfileRecord.h"
#include "TiffFixtures.h"

#include <tiffio.h>

namespace {

namespace fs = std::filesystem;
using linktest::Bytes;
using linktest::appendBigEndian16;
using linktest::appendBigEndian32;
using linktest::signatureOf;

const char* const kSrgb = "/usr/share/color/icc/colord/sRGB.icc";                // colord-data
const char* const kAdobeRgb = "/usr/share/color/icc/colord/AdobeRGB1998.icc";    // colord-data
const char* const kCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";   // libgs-common
const std::string kSampleLink = std::string(PROJECT_SOURCE_DIR) + "/samples/srgb-to-cmyk.icc";

void appendText(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

Bytes textType(const std::string& text) {
    Bytes tag;
    appendText(tag, "text");
    appendBigEndian32(tag, 0);
    appendText(tag, text);
    tag.push_back(0);
    return tag;
}

// A textDescriptionType with an ASCII part only, padded to four bytes as
// writers pad the elements of a sequence.
Bytes descType(const std::string& ascii) {
    Bytes tag;
    appendText(tag, "desc");
    appendBigEndian32(tag, 0);
    appendBigEndian32(tag, static_cast<std::uint32_t>(ascii.size() + 1));
    appendText(tag, ascii);
    tag.push_back(0);
    appendBigEndian32(tag, 0);  // Unicode language
    appendBigEndian32(tag, 0);  // Unicode count
    tag.insert(tag.end(), 3 + 67, 0);  // ScriptCode
    while (tag.size() % 4 != 0) {
        tag.push_back(0);
    }
    return tag;
}

// A multiLocalizedUnicodeType of (language+country, UTF-16 code units).
Bytes mlucType(const std::vector<std::pair<std::string, std::vector<std::uint16_t>>>& records) {
    Bytes tag;
    appendText(tag, "mluc");
    appendBigEndian32(tag, 0);
    appendBigEndian32(tag, static_cast<std::uint32_t>(records.size()));
    appendBigEndian32(tag, 12);
    std::uint32_t offset = 16 + 12 * static_cast<std::uint32_t>(records.size());
    for (const auto& record : records) {
        appendText(tag, record.first);
        appendBigEndian32(tag, static_cast<std::uint32_t>(record.second.size() * 2));
        appendBigEndian32(tag, offset);
        offset += static_cast<std::uint32_t>(record.second.size() * 2);
    }
    for (const auto& record : records) {
        for (const std::uint16_t unit : record.second) {
            appendBigEndian16(tag, unit);
        }
    }
    return tag;
}

std::vector<std::uint16_t> units(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

// A 'pseq' of entries given by their maker and model text elements.
Bytes sequenceTag(const std::vector<std::pair<Bytes, Bytes>>& entries) {
    Bytes tag;
    appendText(tag, "pseq");
    appendBigEndian32(tag, 0);
    appendBigEndian32(tag, static_cast<std::uint32_t>(entries.size()));
    for (const auto& entry : entries) {
        tag.insert(tag.end(), 20, 0);
        tag.insert(tag.end(), entry.first.begin(), entry.first.end());
        tag.insert(tag.end(), entry.second.begin(), entry.second.end());
    }
    return tag;
}

// A 'psid' of entries given by an ID's first byte (0: none) and a description.
Bytes sequenceIdTag(const std::vector<std::pair<std::uint8_t, std::string>>& entries) {
    std::vector<Bytes> bodies;
    for (const auto& entry : entries) {
        Bytes body(16, 0);
        body[0] = entry.first;
        const Bytes text = mlucType({{"enUS", units(entry.second)}});
        body.insert(body.end(), text.begin(), text.end());
        bodies.push_back(body);
    }
    Bytes tag;
    appendText(tag, "psid");
    appendBigEndian32(tag, 0);
    appendBigEndian32(tag, static_cast<std::uint32_t>(entries.size()));
    std::uint32_t offset = 12 + 8 * static_cast<std::uint32_t>(entries.size());
    for (const Bytes& body : bodies) {
        appendBigEndian32(tag, offset);
        appendBigEndian32(tag, static_cast<std::uint32_t>(body.size()));
        offset += static_cast<std::uint32_t>(body.size());
    }
    for (const Bytes& body : bodies) {
        tag.insert(tag.end(), body.begin(), body.end());
    }
    return tag;
}

linkcore::ProfileBytes bytesOf(const Bytes& profile, const std::string& name = "profile") {
    return linkcore::ProfileBytes::fromMemory(profile.data(), profile.size(), name);
}

// A display profile named `description`, with an ID of first byte `id` (0: none).
Bytes imageProfile(const std::string& description, std::uint8_t id, const std::string& model = "") {
    std::vector<linktest::TagRecord> tags = {{signatureOf("desc"), mlucType({{"enUS", units(description)}})}};
    if (!model.empty()) {
        tags.push_back({signatureOf("dmdd"), descType(model)});
    }
    Bytes profile = linktest::buildProfile(tags, signatureOf("RGB "), signatureOf("XYZ "));
    profile[12] = 'm', profile[13] = 'n', profile[14] = 't', profile[15] = 'r';
    profile[84] = id;
    return profile;
}

bool haveFiles(std::initializer_list<const char*> paths) {
    for (const char* path : paths) {
        if (!fs::exists(path)) {
            return false;
        }
    }
    return true;
}

TEST(ProfileRecord, TextsOfEveryTypeAndLanguage) {
    const struct {
        const char* what;
        Bytes tag;
        const char* expected;
    } cases[] = {
        {"textType", textType("Free to use"), "Free to use"},
        {"textDescriptionType", descType("Press 2026"), "Press 2026"},
        {"mluc: enUS over the first record",
         mlucType({{"deDE", units("Druck")}, {"enGB", units("Print UK")}, {"enUS", units("Print")}}), "Print"},
        {"mluc: any English over the first", mlucType({{"deDE", units("Druck")}, {"enGB", units("Print UK")}}),
         "Print UK"},
        {"mluc: the first without English", mlucType({{"deDE", units("Druck")}, {"frFR", units("Impression")}}),
         "Druck"},
        {"mluc: beyond ASCII and a surrogate pair",
         mlucType({{"enUS", {0x00C9, 'c', 'h', 'o', ' ', 0xD83D, 0xDDA8}}}), "\xC3\x89" "cho \xF0\x9F\x96\xA8"},
        {"mluc: a lone surrogate and a control character", mlucType({{"enUS", {'a', 0xDC00, 0x09, 'b'}}}),
         "a\xEF\xBF\xBD b"},
        {"line breaks kept, blank lines at the ends cut", mlucType({{"enUS", units("\r\n  Line one\nLine two\n")}}),
         "Line one\nLine two"},
        {"mluc: a record outside the tag", [] {
             Bytes tag = mlucType({{"enUS", units("Print")}});
             tag[27] = 200;  // offset
             return tag;
         }(), ""},
        {"unknown type", [] {
             Bytes tag = textType("x");
             tag[0] = 'X';
             return tag;
         }(), ""},
    };
    for (const auto& c : cases) {
        const Bytes profile = linktest::buildProfile({{signatureOf("desc"), c.tag}, {signatureOf("cprt"), c.tag}});
        const linkcore::ProfileRecord record = linkcore::readProfileRecord(bytesOf(profile));
        EXPECT_EQ(record.description, c.expected) << c.what;
        EXPECT_EQ(record.copyright, c.expected) << c.what;
    }
}

TEST(ProfileRecord, SequenceFromPseqAndPsid) {
    // A version 2 sequence (padded textDescriptionTypes) of two profiles,
    // and IDs for the first only.
    const Bytes profile = linktest::buildProfile({
        {signatureOf("pseq"), sequenceTag({{descType("Maker"), descType("Model A")}, {descType(""), descType("B")}})},
        {signatureOf("psid"), sequenceIdTag({{0xAB, "Source"}})},
    });
    const linkcore::ProfileRecord record = linkcore::readProfileRecord(bytesOf(profile));
    ASSERT_EQ(record.sequence.size(), 2U);
    EXPECT_EQ(record.sequence[0].manufacturerText, "Maker");
    EXPECT_EQ(record.sequence[0].modelText, "Model A");
    EXPECT_EQ(record.sequence[0].profileId[0], 0xAB);
    EXPECT_EQ(record.sequence[0].description, "Source");
    EXPECT_EQ(record.sequence[1].modelText, "B");
    EXPECT_FALSE(linkcore::isSet(record.sequence[1].profileId));

    // Cut short anywhere, the tags give what they hold and nothing else.
    const Bytes sequence = sequenceTag({{descType("Maker"), descType("Model A")}, {descType(""), descType("B")}});
    for (std::size_t length = 0; length < sequence.size(); ++length) {
        const Bytes cut(sequence.begin(), sequence.begin() + static_cast<std::ptrdiff_t>(length));
        const linkcore::ProfileRecord partial =
            linkcore::readProfileRecord(bytesOf(linktest::buildProfile({{signatureOf("pseq"), cut}})));
        EXPECT_LE(partial.sequence.size(), 2U) << length;
    }
}

TEST(ProfileRecord, LinksMadeByLinkiccRecordTheirSources) {
    if (!haveFiles({kSrgb, kCmyk})) {
        GTEST_SKIP() << "colord-data and libgs-common's profiles are needed (scripts/test-all.sh installs them)";
    }
    // The bundled sample (version 2) records its source by the device model
    // text of sRGB; a link linkicc makes (version 4) by profile ID and
    // description.
    const linkcore::ProfileRecord sample = linkcore::readProfileRecord(linkcore::ProfileBytes::readFile(kSampleLink));
    EXPECT_EQ(sample.description, "sRGB to default CMYK press");
    EXPECT_EQ(sample.copyright, "No copyright, use freely");
    ASSERT_EQ(sample.sequence.size(), 2U);
    EXPECT_NE(sample.sequence[0].modelText.find("Hewlett-Packard and Microsoft"), std::string::npos);

    const linkcore::ProfileBytes srgb = linkcore::ProfileBytes::readFile(kSrgb);
    const linkcore::ProfileBytes adobe = linkcore::ProfileBytes::readFile(kAdobeRgb);
    EXPECT_EQ(linkcore::sourceMismatch(sample, srgb), "");
    EXPECT_NE(linkcore::sourceMismatch(sample, adobe), "");
    // The profile ID as the ICC computes it is the one colord's sRGB stores.
    EXPECT_EQ(linkcore::computedProfileId(srgb), linkcore::readProfileRecord(srgb).profileId);
}

TEST(ProfileRecord, SourceMismatchDecidesByIdThenByName) {
    const Bytes withId = linktest::buildProfile({{signatureOf("psid"), sequenceIdTag({{0x11, "sRGB"}, {0, "Press"}})}});
    const Bytes withNameOnly = linktest::buildProfile(
        {{signatureOf("pseq"), sequenceTag({{descType(""), descType("Studio RGB v2")}, {descType(""), descType("")}})}});
    const Bytes noRecord = linktest::buildProfile({{signatureOf("desc"), textType("A link")}});
    const struct {
        const char* what;
        const Bytes& link;
        Bytes image;
        bool differs;
    } cases[] = {
        {"the same ID", withId, imageProfile("Anything", 0x11), false},
        {"another ID, the same name written differently", withId, imageProfile("sRGB IEC61966-2.1", 0x22), false},
        {"another ID and another name", withId, imageProfile("Adobe RGB (1998)", 0x22), true},
        {"no ID in the image: its computed ID differs", withId, imageProfile("Wide Gamut", 0), true},
        {"names only, the same", withNameOnly, imageProfile("studio rgb V2", 0x33), false},
        {"names only, the image's device model matches", withNameOnly, imageProfile("Camera", 0, "Studio RGB v2"),
         false},
        {"names only, different", withNameOnly, imageProfile("Adobe RGB (1998)", 0x33), true},
        {"a link without a record", noRecord, imageProfile("Adobe RGB (1998)", 0x33), false},
        {"an image profile that is not a profile", withNameOnly, Bytes{1, 2, 3}, false},
    };
    for (const auto& c : cases) {
        const std::string reason =
            linkcore::sourceMismatch(linkcore::readProfileRecord(bytesOf(c.link)), bytesOf(c.image, "image"));
        EXPECT_EQ(!reason.empty(), c.differs) << c.what << ": " << reason;
    }
}

TEST(ProfileRecord, ProfilesAreNamedByADescriptionsFirstLine) {
    // Characters, not bytes: 70 two-byte letters come out as 60 of them.
    std::string seventy;
    std::string sixty;
    for (int i = 0; i < 70; ++i) {
        seventy += "\xC3\xA9";
        sixty += i < 60 ? "\xC3\xA9" : "";
    }
    const struct {
        std::string description;
        std::string model;
        std::string expected;
    } cases[] = {
        {"sRGB", "A paragraph about sRGB", "\"sRGB\""},
        {"  Studio   RGB\nmade by the studio\n", "", "\"Studio RGB\""},
        {"\n.\nStudio RGB", "", "\"Studio RGB\""},  // a line without a letter or digit names nothing
        {"", "\n  This general purpose profile was designed by Hewlett-Packard and Microsoft\n  and lives on",
         "(device model \"This general purpose profile was designed by Hewlett-Packard...\")"},
        // Cut at the last space before 60 characters, not inside a word.
        {"Press proof profile for coated stock, made in the spring of 2026", "",
         "\"Press proof profile for coated stock, made in the spring of...\""},
        {seventy, "", "\"" + sixty + "...\""},
        {"", " . ", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(linkcore::profileName(c.description, c.model), c.expected) << c.description;
    }
}

// lcms2's linkicc, which writes links as link makers do.
const char* const kLinkicc = "/usr/bin/linkicc";

// A link from `source` to `destination` made by linkicc in `dir`: version 4
// by default, else the version given ("2.1").
std::string linkiccLink(const linktest::TempDir& dir, const std::string& name, const char* source,
                        const char* destination, const char* version = nullptr) {
    std::vector<std::string> args = {"-t", "0", "-o", dir.file(name), source, destination};
    if (version != nullptr) {
        args.insert(args.begin(), {"-r", version});
    }
    const linktest::ProcessResult made = linktest::runProgram(kLinkicc, args);
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return dir.file(name);
}

const char* const kGsRgb = "/usr/share/color/icc/ghostscript/srgb.icc";       // libgs-common
const char* const kPsCmyk = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";   // libgs-common

#ifdef _WIN32
// linkicc here is a Linux program, which a Windows test cannot run.
bool haveLinkiccAndProfiles() { return false; }
const char* const kNeedLinkicc = "lcms2's linkicc here is a Linux program, which a Windows test cannot run";
#else
bool haveLinkiccAndProfiles() {
    return haveFiles({kLinkicc, kSrgb, kAdobeRgb, kCmyk, kGsRgb, kPsCmyk});
}
const char* const kNeedLinkicc =
    "lcms2's linkicc and the profiles of colord-data and libgs-common are needed (scripts/test-all.sh installs them)";
#endif

TEST(ProfileRecord, WhatLinksMadeByLinkiccRecordOfTheirEnds) {
    if (!haveLinkiccAndProfiles()) {
        GTEST_SKIP() << kNeedLinkicc;
    }
    linktest::TempDir dir;
    // A version 2 link records a profile by its device model text only, and
    // Ghostscript's profiles have none; a version 4 link adds IDs (zero for
    // profiles that store none) and descriptions.
    const struct {
        const char* name;
        const char* source;
        const char* version;
        bool sourceRecorded;
        bool destinationRecorded;
    } cases[] = {
        {"colord-v4.icc", kSrgb, nullptr, true, true},
        {"gs-v4.icc", kGsRgb, nullptr, true, true},
        {"colord-v2.icc", kSrgb, "2.1", true, false},
        {"gs-v2.icc", kGsRgb, "2.1", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const linkcore::ProfileRecord record =
            linkcore::readProfileRecord(linkcore::ProfileBytes::readFile(linkiccLink(dir, c.name, c.source, kCmyk, c.version)));
        EXPECT_EQ(linkcore::recordedProfile(record, linkcore::LinkEnd::Source) != nullptr, c.sourceRecorded);
        EXPECT_EQ(linkcore::recordedProfile(record, linkcore::LinkEnd::Destination) != nullptr,
                  c.destinationRecorded);
        // A link that records nothing of an end finds no profile wrong there.
        const linkcore::ProfileBytes adobe = linkcore::ProfileBytes::readFile(kAdobeRgb);
        EXPECT_EQ(linkcore::sourceMismatch(record, adobe).empty(), !c.sourceRecorded);
        const linkcore::ProfileBytes psCmyk = linkcore::ProfileBytes::readFile(kPsCmyk);
        EXPECT_EQ(linkcore::profileMismatch(record, linkcore::LinkEnd::Destination, psCmyk, "it").empty(),
                  !c.destinationRecorded);
        EXPECT_EQ(linkcore::profileMismatch(record, linkcore::LinkEnd::Destination,
                                            linkcore::ProfileBytes::readFile(kCmyk), "it"),
                  "");
    }
}

#if defined(LINKCONVERT_PATH)

// An RGB image embedding the profile at `profilePath` (none when empty).
void writeImage(const std::string& path, const std::string& profilePath) {
    linktest::writeTiff8(path, 16, 8, 3, linktest::photoLikePixels(16, 8, 3));
    if (profilePath.empty()) {
        return;
    }
    linktest::embedProfile(path, linktest::readFile(profilePath));
}

TEST(LinkConvertSourceProfile, WarnsOrFailsOnlyWhenTheProfilesPlainlyDiffer) {
    if (!haveFiles({kSrgb, kAdobeRgb})) {
        GTEST_SKIP() << "colord-data's profiles are needed (scripts/test-all.sh installs them)";
    }
    linktest::TempDir dir;
    const std::string in = dir.file("in");
    fs::create_directories(in);
    writeImage(in + "/matching.tif", kSrgb);
    writeImage(in + "/differing.tif", kAdobeRgb);
    writeImage(in + "/untagged.tif", "");

    for (const bool strict : {false, true}) {
        const std::string out = dir.file(strict ? "strict" : "default");
        const std::string report = dir.file(strict ? "strict.json" : "default.json");
        // Files side by side: each file's lines still come out together.
        std::vector<std::string> args = {"-l", kSampleLink, "-j", "3", "-o", out, "--report", report, in};
        if (strict) {
            args.insert(args.begin(), "--strict");
        }
        const linktest::ProcessResult run = linktest::runProgram(LINKCONVERT_PATH, args, "linkconvert");
        EXPECT_EQ(run.exitCode, strict ? 1 : 0) << run.err;
        const nlohmann::json json = nlohmann::json::parse(linktest::readFile(report));
        for (const auto& file : json["files"]) {
            const std::string name = fs::path(file["input"].get<std::string>()).filename().string();
            const bool differing = name == "differing.tif";
            SCOPED_TRACE(name + (strict ? " with --strict" : ""));
            EXPECT_EQ(fs::exists(out + "/" + name), !(differing && strict));
            if (!differing) {
                EXPECT_EQ(file["status"], "converted");
                EXPECT_FALSE(file.contains("warning"));
            } else if (strict) {
                EXPECT_EQ(file["status"], "failed");
                EXPECT_EQ(file["identifier"], "ERR_MAIN_MISMATCH_PROFILE");
                EXPECT_NE(file["reason"].get<std::string>().find("Compatible with Adobe RGB (1998)"), std::string::npos);
            } else {
                EXPECT_EQ(file["status"], "converted");
                EXPECT_NE(file["warning"].get<std::string>().find("Compatible with Adobe RGB (1998)"), std::string::npos);
            }
        }
        // Standard error says it once, on the line of that file: the version 2
        // link records sRGB by its device model text alone, a paragraph of
        // which the first line is shown, cut. A warning comes before the
        // file's status line.
        // Paths as the program joins them: a folder and a name found in it.
        const std::string differingIn = (fs::path(in) / "differing.tif").string();
        const std::string differingOut = (fs::path(out) / "differing.tif").string();
        const std::string differingLine = std::string(strict ? "failed: " : "warning: ") + differingIn + ": " +
                                          (strict ? "ERR_MAIN_MISMATCH_PROFILE: " : "") +
                                          "its embedded profile \"Compatible with Adobe RGB (1998)\" is not the "
                                          "link's source profile (device model \"This general purpose profile was "
                                          "designed by Hewlett-Packard...\")\n";
        const std::size_t at = run.err.find(differingLine);
        ASSERT_NE(at, std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("its embedded profile", at + differingLine.size()), std::string::npos) << run.err;
        if (!strict) {
            const std::string converted = "converted: " + differingIn + " -> " + differingOut + "\n";
            EXPECT_EQ(run.err.substr(at + differingLine.size(), converted.size()), converted) << run.err;
        }
    }
}

// What a run can check is said once, at its start: a link that records no
// source (or, for a profile to embed, no destination) warns, and a strict
// run refuses it, as it refuses a profile to embed that is not the link's
// destination; a strict run through a link that records both fails only the
// input whose profile differs, with an identifier of its own.
TEST(LinkConvertSourceProfile, SaysOnceWhatTheLinksRecordLeavesUnchecked) {
    if (!haveLinkiccAndProfiles()) {
        GTEST_SKIP() << kNeedLinkicc;
    }
    linktest::TempDir dir;
    const std::string in = dir.file("in");
    fs::create_directories(in);
    writeImage(in + "/matching.tif", kSrgb);
    writeImage(in + "/differing.tif", kAdobeRgb);
    writeImage(in + "/untagged.tif", "");
    const std::string colordV4 = linkiccLink(dir, "colord-v4.icc", kSrgb, kCmyk);
    const std::string colordV2 = linkiccLink(dir, "colord-v2.icc", kSrgb, kCmyk, "2.1");
    const std::string gsV2 = linkiccLink(dir, "gs-v2.icc", kGsRgb, kCmyk, "2.1");
    const std::string noSource = "the link records no source profile: the inputs' embedded profiles cannot be checked";
    const std::string noDestination =
        "the link records no destination profile: the profile to embed cannot be checked";
    const std::string notDestination = "the profile to embed \"Artifex PS CMYK Profile\" is not the link's destination "
                                       "profile \"Artifex CMYK SWOP Profile\"";
    const struct {
        const char* what;
        std::string link;
        const char* embed;
        bool strict;
        int exitCode;
        std::string note;  // the run's own warning or refusal, from the link or the profile to embed
        std::string about;
        bool differingFails;
    } cases[] = {
        {"no source recorded", gsV2, nullptr, false, 0, noSource, gsV2, false},
        {"no source recorded, strict", gsV2, nullptr, true, 2, noSource, gsV2, false},
        {"no destination recorded", colordV2, kCmyk, false, 0, noDestination, colordV2, false},
        {"no destination recorded, strict", colordV2, kCmyk, true, 2, noDestination, colordV2, false},
        {"another profile to embed", colordV4, kPsCmyk, false, 0, notDestination, kPsCmyk, false},
        {"another profile to embed, strict", colordV4, kPsCmyk, true, 2, notDestination, kPsCmyk, false},
        {"the destination embedded, strict", colordV4, kCmyk, true, 1, "", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = dir.file(std::string("out-") + c.what);
        const std::string report = out + ".json";
        std::vector<std::string> args = {"-l", c.link, "-j", "3", "-o", out, "--report", report, in};
        if (c.embed != nullptr) {
            args.insert(args.begin(), {"--embed", c.embed});
        }
        if (c.strict) {
            args.insert(args.begin(), "--strict");
        }
        const linktest::ProcessResult run = linktest::runProgram(LINKCONVERT_PATH, args, "linkconvert");
        ASSERT_EQ(run.exitCode, c.exitCode) << run.err;
        if (!c.note.empty()) {
            const std::string line =
                std::string(c.exitCode == 2 ? "linkconvert: " : "warning: ") + c.about + ": " + c.note;
            const std::size_t at = run.err.find(line);
            EXPECT_NE(at, std::string::npos) << run.err;
            EXPECT_EQ(run.err.find(c.note, at + line.size()), std::string::npos) << "said once: " << run.err;
        }
        if (c.exitCode == 2) {
            // Refused before anything was converted.
            EXPECT_FALSE(fs::exists(out)) << run.err;
            EXPECT_FALSE(fs::exists(report));
            continue;
        }
        const nlohmann::json json = nlohmann::json::parse(linktest::readFile(report));
        if (c.note.empty()) {
            EXPECT_FALSE(json.contains("warnings"));
        } else {
            EXPECT_EQ(json["warnings"], nlohmann::json::array({c.about + ": " + c.note}));
        }
        for (const auto& file : json["files"]) {
            const bool differing = fs::path(file["input"].get<std::string>()).filename() == "differing.tif";
            if (differing && c.differingFails) {
                EXPECT_EQ(file["status"], "failed");
                EXPECT_EQ(file["identifier"], "ERR_MAIN_MISMATCH_PROFILE");
                EXPECT_EQ(file["reason"], "its embedded profile \"Compatible with Adobe RGB (1998)\" is not the "
                                          "link's source profile \"sRGB\"");
            } else {
                EXPECT_EQ(file["status"], "converted") << file.dump();
            }
        }
        if (c.differingFails) {
            EXPECT_NE(run.err.find("failed: " + in + "/differing.tif: ERR_MAIN_MISMATCH_PROFILE: its embedded "
                                   "profile \"Compatible with Adobe RGB (1998)\""),
                      std::string::npos)
                << run.err;
        }
    }
}

#endif

}  // namespace
