// Links built from profiles, run as a process: a folder of images from
// everywhere (tagged sRGB, tagged Adobe RGB, untagged) converted with --to,
// checked against the profiles' own transform evaluated in floating point;
// --make-link and -l giving the pixels --to gives; several -l routed by the
// images' profiles; and every refusal with its identifier and reason. Built
// links go by the bytes of their profiles, not by the IDs headers store, and
// a link that cannot be built fails the files waiting for it (RunLinks
// in-process, with a builder that fails).
#include <gtest/gtest.h>

#include <lcms2.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "LinkBuilder.h"
#include "Process.h"
#include "ProfileBuilder.h"
#include "RecordingSink.h"
#include "RunLinks.h"
#include "Sanitizer.h"
#include "TiffFixtures.h"

namespace {

#if defined(LINKCONVERT_PATH)

namespace fs = std::filesystem;
using linktest::Bytes;

const char* const kSrgb = "/usr/share/color/icc/colord/sRGB.icc";              // colord-data
const char* const kAdobeRgb = "/usr/share/color/icc/colord/AdobeRGB1998.icc";  // colord-data
const char* const kProPhoto = "/usr/share/color/icc/colord/ProPhotoRGB.icc";   // colord-data
const char* const kCmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc"; // libgs-common
const std::string kSampleLink = std::string(PROJECT_SOURCE_DIR) + "/samples/srgb-to-cmyk.icc";

constexpr std::uint32_t kWidth = 32;
constexpr std::uint32_t kHeight = 16;

bool haveProfiles() {
    for (const char* path : {kSrgb, kAdobeRgb, kProPhoto, kCmyk}) {
        if (!fs::exists(path)) {
            return false;
        }
    }
    return true;
}

linktest::ProcessResult linkconvert(const std::vector<std::string>& args) {
    return linktest::runProgram(LINKCONVERT_PATH, args, "linkconvert");
}

// An RGB image of photo-like pixels embedding `profile` (none when empty).
void writeImage(const std::string& path, const char* profile, std::uint32_t seed) {
    linktest::writeTiff8(path, kWidth, kHeight, 3, linktest::photoLikePixels(kWidth, kHeight, 3, seed));
    if (profile != nullptr) {
        linktest::embedProfile(path, linktest::readFile(profile));
    }
}

// The largest difference, in 8-bit levels, between an output's CMYK (or RGB,
// for an RGB destination) and the profiles' own transform of the input
// evaluated in floating point.
int worstAgainstProfiles(const std::string& input, const std::string& output, const char* source,
                         const char* destination) {
    const linktest::TiffInfo in = linktest::readTiff(input);
    const linktest::TiffInfo out = linktest::readTiff(output);
    cmsHPROFILE from = cmsOpenProfileFromFile(source, "r");
    cmsHPROFILE to = cmsOpenProfileFromFile(destination, "r");
    const bool rgb = cmsGetColorSpace(to) == cmsSigRgbData;
    // Little CMS's floating-point CMYK counts in percent, its RGB in 0..1.
    const int channels = rgb ? 3 : 4;
    const double scale = rgb ? 255.0 : 2.55;
    cmsHTRANSFORM transform = cmsCreateTransform(from, TYPE_RGB_8, to, rgb ? TYPE_RGB_DBL : TYPE_CMYK_DBL,
                                                 INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
    int worst = 0;
    const std::size_t pixels = std::size_t{in.width} * in.height;
    for (std::size_t i = 0; i < pixels; ++i) {
        double values[4];
        cmsDoTransform(transform, &in.pixels[i * 3], values, 1);
        for (int c = 0; c < channels; ++c) {
            // Floating point runs past the gamut unbounded; the link clips.
            const int expected = static_cast<int>(std::clamp(std::lround(values[c] * scale), 0L, 255L));
            const std::size_t at = i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c);
            worst = std::max(worst, std::abs(out.pixels[at] - expected));
        }
    }
    cmsDeleteTransform(transform);
    cmsCloseProfile(from);
    cmsCloseProfile(to);
    return worst;
}

// `profile` with the profile ID stored in `other`'s header.
Bytes withStoredIdOf(Bytes profile, const Bytes& other) {
    std::copy(other.begin() + 84, other.begin() + 100, profile.begin() + 84);
    return profile;
}

std::map<std::string, nlohmann::json> filesOf(const std::string& reportPath) {
    std::map<std::string, nlohmann::json> files;
    const nlohmann::json report = nlohmann::json::parse(linktest::readFile(reportPath));
    for (const auto& file : report["files"]) {
        files[fs::path(file["input"].get<std::string>()).filename().string()] = file;
    }
    return files;
}

class ProfileLinks : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveProfiles()) {
            GTEST_SKIP() << "colord-data's and libgs-common's profiles are needed (scripts/test-all.sh installs them)";
        }
        in_ = dir_.file("in");
        fs::create_directories(in_);
        writeImage(in_ + "/srgb.tif", kSrgb, 1);
        writeImage(in_ + "/adobe.tif", kAdobeRgb, 2);
        writeImage(in_ + "/untagged.tif", nullptr, 3);
    }
    linktest::TempDir dir_;
    std::string in_;
};

// Each image goes through the link built from its own profile; one without
// fails unless --source names one. Every output agrees with the profiles'
// own floating-point transform to within a few levels, and embeds the
// destination profile unless told not to.
TEST_F(ProfileLinks, AFolderFromEverywhereConvertsFromEachImagesOwnProfile) {
    const std::string bare = dir_.file("bare");
    const std::string report = dir_.file("bare.json");
    const linktest::ProcessResult withoutSource = linkconvert({"--to", kCmyk, "-o", bare, "--report", report, in_});
    EXPECT_EQ(withoutSource.exitCode, 1) << withoutSource.err;
    std::map<std::string, nlohmann::json> files = filesOf(report);
    EXPECT_EQ(files["srgb.tif"]["status"], "converted");
    EXPECT_EQ(files["srgb.tif"]["source_profile"], "sRGB");
    EXPECT_EQ(files["adobe.tif"]["source_profile"], "Compatible with Adobe RGB (1998)");
    EXPECT_NE(files["adobe.tif"]["link"].get<std::string>().find("Compatible with Adobe RGB (1998) to "),
              std::string::npos);
    EXPECT_EQ(files["untagged.tif"]["status"], "failed");
    EXPECT_EQ(files["untagged.tif"]["identifier"], "ERR_MAIN_MISMATCH_PROFILE");
    EXPECT_NE(withoutSource.err.find("untagged.tif: ERR_MAIN_MISMATCH_PROFILE: it carries no ICC profile"),
              std::string::npos)
        << withoutSource.err;
    const nlohmann::json whole = nlohmann::json::parse(linktest::readFile(report));
    EXPECT_EQ(whole["links_built"], 2);
    EXPECT_EQ(whole["to"], kCmyk);

    const std::string out = dir_.file("out");
    const linktest::ProcessResult run = linkconvert({"--to", kCmyk, "--source", kSrgb, "-o", out, "-q", in_});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::pair<const char*, const char*>> sources = {
        {"srgb.tif", kSrgb}, {"adobe.tif", kAdobeRgb}, {"untagged.tif", kSrgb}};
    for (const auto& [name, source] : sources) {
        SCOPED_TRACE(name);
        EXPECT_LE(worstAgainstProfiles(in_ + "/" + name, out + "/" + name, source, kCmyk), 2);
        EXPECT_EQ(linktest::readTiff(out + "/" + name).iccProfile, linktest::readFile(kCmyk));
    }
}

// --make-link keeps only a link the programs take: for every pair, either it
// writes the link and -l converts through it, or it fails and writes nothing.
TEST_F(ProfileLinks, MakeLinkNeverKeepsALinkTheProgramsRefuse) {
    const struct {
        const char* source;
        const char* destination;
    } pairs[] = {{kSrgb, kCmyk}, {kAdobeRgb, kSrgb}, {kSrgb, kAdobeRgb}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(std::string(pair.source) + " to " + pair.destination);
        const std::string link = dir_.file("kept.icc");
        fs::remove(link);
        const linktest::ProcessResult made =
            linkconvert({"--make-link", link, "--source", pair.source, "--to", pair.destination});
        if (made.exitCode != 0) {
            EXPECT_FALSE(fs::exists(link)) << made.err;
            EXPECT_NE(made.err.find("cannot be used"), std::string::npos) << made.err;
            continue;
        }
        const linktest::ProcessResult used =
            linkconvert({"-l", link, "-o", dir_.file("kept-out"), "-q", in_ + "/untagged.tif"});
        EXPECT_EQ(used.exitCode, 0) << used.err;
    }
}

// Two matrix profiles: the link is built as a table the engine applies, so
// that Adobe RGB images convert to sRGB (a lab's most common job) rather
// than failing on curves and a matrix.
TEST_F(ProfileLinks, LinksBetweenTwoMatrixProfilesConvert) {
    const std::string out = dir_.file("to-srgb.tif");
    const linktest::ProcessResult run =
        linkconvert({"--to", kSrgb, "--no-embed", "-o", out, "-q", in_ + "/adobe.tif"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_LE(worstAgainstProfiles(in_ + "/adobe.tif", out, kAdobeRgb, kSrgb), 2);
}

// A link kept with --make-link converts as --to does, byte for byte; so do
// two of them given with -l, each image routed by its profile, and an image
// whose profile is neither link's source fails naming all three.
TEST_F(ProfileLinks, KeptLinksGiveThePixelsOfBuiltOnesAndAreRoutedByProfile) {
    const std::string srgbLink = dir_.file("srgb.icc");
    const std::string adobeLink = dir_.file("adobe.icc");
    for (const auto& [link, source] : {std::pair{srgbLink, kSrgb}, std::pair{adobeLink, kAdobeRgb}}) {
        const linktest::ProcessResult made = linkconvert({"--make-link", link, "--source", source, "--to", kCmyk});
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }
    const std::string built = dir_.file("built");
    const std::string routed = dir_.file("routed");
    ASSERT_EQ(linkconvert({"--to", kCmyk, "--source", kSrgb, "--no-embed", "-o", built, "-q", in_}).exitCode, 0);
    const std::string report = dir_.file("routed.json");
    const linktest::ProcessResult run =
        linkconvert({"-l", srgbLink, "-l", adobeLink, "-o", routed, "--report", report, "-q", in_});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* name : {"srgb.tif", "adobe.tif", "untagged.tif"}) {
        EXPECT_EQ(linktest::readFile(built + "/" + name), linktest::readFile(routed + "/" + name)) << name;
    }
    std::map<std::string, nlohmann::json> files = filesOf(report);
    EXPECT_EQ(files["adobe.tif"]["link"], adobeLink);
    EXPECT_EQ(files["srgb.tif"]["link"], srgbLink);
    EXPECT_EQ(files["untagged.tif"]["link"], srgbLink);
    EXPECT_EQ(nlohmann::json::parse(linktest::readFile(report))["links"].size(), 2U);

    writeImage(in_ + "/prophoto.tif", kProPhoto, 4);
    const linktest::ProcessResult unmatched =
        linkconvert({"-l", srgbLink, "-l", adobeLink, "-o", dir_.file("unmatched"), in_ + "/prophoto.tif"});
    EXPECT_EQ(unmatched.exitCode, 1);
    EXPECT_NE(unmatched.err.find("ERR_MAIN_MISMATCH_PROFILE: its embedded profile \"ProPhoto RGB\" is the source of "
                                 "none of the links: \"sRGB\" (" + srgbLink + "), \"Compatible with Adobe RGB "
                                 "(1998)\" (" + adobeLink + ")"),
              std::string::npos)
        << unmatched.err;
}

// What cannot be built from is refused: at the start (exit 2) for the
// profiles a run names, per file (exit 1, with its identifier) for what an
// image brings.
TEST_F(ProfileLinks, RefusesWhatNoLinkCanBeBuiltFrom) {
    const std::string notAProfile = dir_.file("not-a-profile.icc");
    linktest::writeFile(notAProfile, Bytes(200, 7));
    const std::string damaged = in_ + "/damaged.tif";
    writeImage(damaged, nullptr, 5);
    linktest::embedProfile(damaged, Bytes(300, 1));
    const std::string cmykImage = in_ + "/cmyk-tagged.tif";
    writeImage(cmykImage, kCmyk, 6);
    // A link that records nothing of its sources.
    const std::string unrecorded = dir_.file("unrecorded.icc");
    linktest::writeFile(unrecorded, linktest::buildDeviceLink(linktest::makeLutFields(true, 3, 4, 9)));

    const struct {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string said;
    } cases[] = {
        {"a device link as destination", {"--to", kSampleLink}, 2, "it is a device link, not a destination profile"},
        {"a destination that is no profile", {"--to", notAProfile}, 2, "not an ICC profile Little CMS can read"},
        {"a missing destination", {"--to", dir_.file("missing.icc")}, 2, "the profile cannot be opened"},
        {"a device link as source", {"--to", kCmyk, "--source", kSampleLink}, 2,
         "it is a device link, not a source profile"},
        {"black preserved into RGB", {"--to", kSrgb, "--preserve-black", "k-only"}, 2,
         "--preserve-black is for CMYK to CMYK"},
        {"black preserved absolutely", {"--to", kCmyk, "--preserve-black", "k-only", "--intent", "absolute"}, 2,
         "not absolute"},
        {"-l with --to", {"--to", kCmyk, "-l", kSampleLink}, 2, "-l and --to exclude each other"},
        {"an intent without --to", {"-l", kSampleLink, "--intent", "relative"}, 2, "need --to"},
        {"an unreadable embedded profile", {"--to", kCmyk, damaged}, 1,
         "damaged.tif: ERR_PROFILE_READ: its embedded profile: not an ICC profile Little CMS can read"},
        {"a source profile of another colour", {"--to", kSrgb, cmykImage}, 1,
         "cmyk-tagged.tif: ERR_MAIN_MISMATCH_LUTCOLOR: its embedded profile \"Artifex CMYK SWOP Profile\" is for "
         "'CMYK' pixels, which the image's are not"},
        {"several links, one recording no source", {"-l", kSampleLink, "-l", unrecorded}, 2,
         "unrecorded.icc: the link records no source profile, so no image can be routed to it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", dir_.file("refused"), in_ + "/srgb.tif"});
        if (c.exitCode == 1) {
            args.pop_back();
        }
        const linktest::ProcessResult run = linkconvert(args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
}

// An Adobe RGB profile whose header carries sRGB's ID (an editor copied
// the header) converts through the link built from its own bytes, the one
// plain Adobe RGB gets, wherever it comes in the batch, and its file is told
// once that the ID is not its bytes'.
TEST_F(ProfileLinks, ALinkIsBuiltForTheProfilesBytesWhateverIdItStores) {
    writeImage(in_ + "/adobe-stale.tif", nullptr, 2);
    linktest::embedProfile(in_ + "/adobe-stale.tif",
                           withStoredIdOf(linktest::readFile(kAdobeRgb), linktest::readFile(kSrgb)));
    const std::string out = dir_.file("out");
    const std::string report = dir_.file("report.json");
    const linktest::ProcessResult run =
        linkconvert({"--to", kCmyk, "--source", kSrgb, "--no-embed", "-o", out, "--report", report, in_});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(linktest::readTiff(out + "/adobe-stale.tif").pixels, linktest::readTiff(out + "/adobe.tif").pixels);
    const std::vector<std::pair<const char*, const char*>> sources = {
        {"srgb.tif", kSrgb}, {"adobe.tif", kAdobeRgb}, {"adobe-stale.tif", kAdobeRgb}};
    for (const auto& [name, source] : sources) {
        SCOPED_TRACE(name);
        EXPECT_LE(worstAgainstProfiles(in_ + "/" + name, out + "/" + name, source, kCmyk), 2);
    }

    const std::string notice =
        "its embedded profile \"Compatible with Adobe RGB (1998)\" carries a profile ID that does not match its bytes";
    std::map<std::string, nlohmann::json> files = filesOf(report);
    EXPECT_EQ(files["adobe-stale.tif"]["notices"], nlohmann::json::array({notice}));
    for (const char* name : {"srgb.tif", "adobe.tif", "untagged.tif"}) {
        EXPECT_FALSE(files[name].contains("notices")) << name;
    }
    EXPECT_EQ(nlohmann::json::parse(linktest::readFile(report))["links_built"], 2);
    // The folder as the system spells it, then the file's name.
    const std::string line = "adobe-stale.tif: " + notice;
    const std::string said = run.out + run.err;
    ASSERT_NE(said.find(line), std::string::npos) << said;
    EXPECT_EQ(said.rfind("notice: ", said.find(line)), said.find("notice:")) << said;
    EXPECT_EQ(said.find("notice:"), said.rfind("notice:")) << said;
}

// Damaged profiles that carry sRGB's ID, after an sRGB image: each fails
// as it fails alone, with the reason its own bytes give, and names no other
// file; the sRGB image converts.
TEST_F(ProfileLinks, EachDamagedProfileIsJudgedOnItsOwnBytes) {
    const Bytes srgb = linktest::readFile(kSrgb);
    const auto damaged = [&](const std::function<void(Bytes&)>& damage) {
        Bytes profile = srgb;
        damage(profile);
        return profile;
    };
    const auto put = [](Bytes& bytes, std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
        }
    };
    const Bytes header(srgb.begin(), srgb.begin() + 128);
    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"cut-to-header", header},
        {"cut-to-header-too", header},
        {"cut-to-100", Bytes(srgb.begin(), srgb.begin() + 100)},
        {"endless-tag-count", damaged([&](Bytes& p) { put(p, 128, 0xFFFFFFFFU); })},
        {"tags-past-the-end",
         damaged([&](Bytes& p) {
             for (std::size_t entry = 132; entry < 132 + 13 * 12; entry += 12) {
                 put(p, entry + 4, static_cast<std::uint32_t>(p.size() + 64));
             }
         })},
        {"claims-cmyk", damaged([&](Bytes& p) { put(p, 16, 0x434D594BU); })},
        {"claims-link", damaged([&](Bytes& p) { put(p, 12, 0x6C696E6BU); })},
    };
    const std::string folder = dir_.file("damaged");
    fs::create_directories(folder);
    writeImage(folder + "/a-srgb.tif", kSrgb, 1);
    for (const auto& [name, profile] : cases) {
        writeImage(folder + "/" + name + ".tif", nullptr, 7);
        linktest::embedProfile(folder + "/" + name + ".tif", profile);
    }
    const std::string report = dir_.file("batch.json");
    const linktest::ProcessResult batch =
        linkconvert({"--to", kCmyk, "-o", dir_.file("batch"), "--report", report, folder});
    EXPECT_EQ(batch.exitCode, 1) << batch.err;
    std::map<std::string, nlohmann::json> files = filesOf(report);
    EXPECT_EQ(files["a-srgb.tif"]["status"], "converted");
    for (const auto& [name, profile] : cases) {
        SCOPED_TRACE(name);
        const nlohmann::json& file = files[name + ".tif"];
        ASSERT_EQ(file["status"], "failed") << file.dump();
        const std::string aloneReport = dir_.file(name + ".json");
        linkconvert({"--to", kCmyk, "-o", dir_.file("alone-" + name), "--report", aloneReport,
                     folder + "/" + name + ".tif"});
        const nlohmann::json alone = filesOf(aloneReport)[name + ".tif"];
        EXPECT_EQ(file["identifier"], alone["identifier"]);
        EXPECT_EQ(file["reason"], alone["reason"]);
        for (const auto& [other, unused] : cases) {
            if (other != name) {
                EXPECT_EQ(file["reason"].get<std::string>().find(other + ".tif"), std::string::npos) << file.dump();
            }
        }
    }
}

// RunLinks in-process, its link builder failing once (an exception, a
// refusal, bytes that are no link) while several files need the new link:
// the file building it and those waiting for it fail with the reason, none
// waits for ever, and the next file builds the link again and gets it.
TEST(BuiltLinks, AFailedBuildFailsTheFilesWaitingForItAndIsTriedAgain) {
    if (!haveProfiles()) {
        GTEST_SKIP() << "colord-data's and libgs-common's profiles are needed (scripts/test-all.sh installs them)";
    }
    enum class Failure { Throws, SaysNo, GivesNoLink };
    const struct {
        Failure failure;
        const char* name;
        const char* reason;
    } cases[] = {
        {Failure::Throws, "bad_alloc", "its embedded profile: no link can be built from \"sRGB\" to "
                                       "\"Artifex CMYK SWOP Profile\": not enough memory"},
        {Failure::SaysNo, "a refusal", "its embedded profile: no link can be built from \"sRGB\" to "
                                       "\"Artifex CMYK SWOP Profile\": the builder says no"},
        {Failure::GivesNoLink, "bytes that are no link", "its embedded profile: the link built from \"sRGB\" to "
                                                          "\"Artifex CMYK SWOP Profile\" cannot be used"},
    };
    const Bytes srgb = linktest::readFile(kSrgb);
    linktiff::InputDescription image;
    image.width = kWidth;
    image.height = kHeight;
    image.samplesPerPixel = 3;
    image.bitsPerSample = 8;
    image.photometric = PHOTOMETRIC_RGB;
    image.hasPhotometric = true;
    image.iccProfileData = srgb.data();
    image.iccProfileLength = static_cast<std::uint32_t>(srgb.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<int> calls{0};
        std::promise<void> entered;
        std::promise<void> letGo;
        const std::shared_future<void> released = letGo.get_future().share();
        linkconvert::LinkBuilder builder = [&](const linkcore::ProfileBytes& source,
                                               const linkcore::ProfileBytes& destination,
                                               const linkprofiles::LinkRecipe& recipe, std::vector<std::uint8_t>& link,
                                               std::string& reason) {
            if (calls++ == 0) {
                entered.set_value();
                released.wait();
                switch (c.failure) {
                case Failure::Throws:
                    throw std::bad_alloc();
                case Failure::SaysNo:
                    reason = "the builder says no";
                    return false;
                case Failure::GivesNoLink:
                    link.assign(200, 7);
                    return true;
                }
            }
            return linkprofiles::buildLink(source, destination, recipe, link, reason);
        };
        linktest::RecordingSink sink;
        linkconvert::RunLinks links(sink, builder);
        linkconvert::ConversionOptions options;
        options.to = kCmyk;
        linkconvert::OutputSettings settings;
        std::vector<std::string> refusals;
        std::vector<std::string> warnings;
        ASSERT_TRUE(links.start(options, settings, refusals, warnings));

        const std::vector<std::string> inputs = {"building.tif", "waiting-1.tif", "waiting-2.tif", "waiting-3.tif"};
        std::vector<linktiff::LinkChoice> choices(inputs.size());
        std::vector<std::thread> threads;
        threads.emplace_back([&] { choices[0] = links.choose(inputs[0], image); });
        entered.get_future().wait();
        for (std::size_t i = 1; i < inputs.size(); ++i) {
            threads.emplace_back([&, i] { choices[i] = links.choose(inputs[i], image); });
        }
        // Time for the others to come to the link being built and wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        letGo.set_value();
        for (std::thread& thread : threads) {
            thread.join();
        }
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            SCOPED_TRACE(inputs[i]);
            EXPECT_EQ(choices[i].link, nullptr);
            EXPECT_EQ(choices[i].file, inputs[i]);
            EXPECT_STREQ(choices[i].identifier, "ERR_MAIN_CALCULATE_CONVERSION\n");
            EXPECT_EQ(choices[i].reason.rfind(c.reason, 0), 0U) << choices[i].reason;
        }
        EXPECT_EQ(calls, 1);

        const linktiff::LinkChoice later = links.choose("later.tif", image);
        ASSERT_NE(later.link, nullptr) << later.reason;
        EXPECT_EQ(later.sourceProfile, "sRGB");
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(links.builtCount(), 1U);
    }
}

// The ICC profile entry of a TIFF made by writeImage (little-endian, one
// directory) made to claim `count` bytes at its own offset.
void claimProfileBytes(const std::string& path, std::uint32_t count) {
    Bytes file = linktest::readFile(path);
    const Bytes entry{0x73, 0x87, 0x07, 0x00};  // tag 34675, UNDEFINED
    const auto at = std::search(file.begin(), file.end(), entry.begin(), entry.end());
    ASSERT_NE(at, file.end());
    for (int i = 0; i < 4; ++i) {
        at[4 + i] = static_cast<std::uint8_t>(count >> (8 * i));
    }
    linktest::writeFile(path, file);
}

// Press profiles of several MiB are read whole: the image goes through the
// link built from its own profile, not through the source profile given for
// untagged images. A profile past the limit, or one the file cannot hold,
// fails the file with the reason, and a claim of 2 GiB is judged without
// taking that memory.
TEST_F(ProfileLinks, LargeEmbeddedProfilesAreReadUpToTheLimit) {
    const std::string big = dir_.file("big");
    fs::create_directories(big);
    const Bytes adobe = linktest::readFile(kAdobeRgb);
    const std::uint32_t pad = linktest::signatureOf("pad ");
    const std::string large = big + "/large.tif";
    writeImage(large, nullptr, 7);
    linktest::embedProfile(large, linktest::withPrivateTag(adobe, pad, std::size_t{3} << 20));
    const std::string report = dir_.file("large.json");
    const linktest::ProcessResult run =
        linkconvert({"--to", kCmyk, "--source", kSrgb, "-o", dir_.file("large-out.tif"), "--report", report, large});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(filesOf(report)["large.tif"]["source_profile"], "Compatible with Adobe RGB (1998)");
    EXPECT_LE(worstAgainstProfiles(large, dir_.file("large-out.tif"), kAdobeRgb, kCmyk), 2);

    const std::string over = big + "/over.tif";
    writeImage(over, nullptr, 8);
    linktest::embedProfile(over, linktest::withPrivateTag(adobe, pad, (std::size_t{64} << 20) + 1));
    const std::string cut = big + "/cut.tif";
    writeImage(cut, kAdobeRgb, 9);
    claimProfileBytes(cut, 3000000);
    const std::string huge = big + "/huge.tif";
    writeImage(huge, kAdobeRgb, 10);
    claimProfileBytes(huge, 0x7FFFFFF0u);
    const std::size_t overBytes = adobe.size() + 12 + 12 + (std::size_t{64} << 20) + 1;
    const struct {
        std::string input;
        std::string said;
    } cases[] = {
        {over, "over.tif: ERR_PROFILE_READ: its embedded ICC profile claims " + std::to_string(overBytes) +
                   " bytes, more than the 64 MiB an embedded profile may have"},
        {cut, "cut.tif: ERR_IMAGE_READ_HEADER: its embedded ICC profile (3000000 bytes) cannot be read: the file is "
              "damaged or cut short"},
        {huge, "huge.tif: ERR_PROFILE_READ: its embedded ICC profile claims 2147483632 bytes"},
    };
    linktest::RunLimits limits;
    limits.addressSpaceLimit = linktest::kUnderAddressSanitizer ? 0 : 512ull << 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const linktest::LimitedProcessResult refused = linktest::runProgramLimited(
            LINKCONVERT_PATH, {"--to", kCmyk, "--source", kSrgb, "-o", dir_.file("refused.tif"), c.input}, limits,
            "linkconvert");
        EXPECT_EQ(refused.exitCode, 1) << refused.err;
        EXPECT_NE(refused.err.find(c.said), std::string::npos) << refused.err;
    }
}

#endif

}  // namespace
