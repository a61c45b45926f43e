// linkconvert --watch and --config run as processes, as a print shop runs
// them: files copied in slowly or moved in, a burst, a damaged file, a name
// already taken in done/, a stop and a kill -9 in the middle of a
// conversion followed by a restart, two folders with different links, and
// the polling mode. Outputs are judged by their pixels against linkapply's.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Process.h"
#include "ProfileBuilder.h"
#include "SmallDisk.h"
#include "TiffFixtures.h"

#include <tiffio.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#if defined(LINKCONVERT_PATH) && defined(LINKAPPLY_PATH)

namespace {

namespace fs = std::filesystem;
using linktest::Bytes;
using Clock = std::chrono::steady_clock;

const std::string kSampleLink = std::string(PROJECT_SOURCE_DIR) + "/samples/srgb-to-cmyk.icc";
// Short, so that the tests wait little; long enough that a copy paused for
// less than it is not taken for complete in the polling mode.
const char* const kSettle = "0.4";
// A damaged file is failed once it has stayed unchanged this long: long
// enough for the retries a file still being written needs, short for tests.
const char* const kFailAfter = "2";

// A linkconvert watching in the background until end() or `stopWhen`
// interrupts it with `signal` (SIGTERM unless told), or until it ends by
// itself.
class Watcher {
public:
    explicit Watcher(std::vector<std::string> args, int signal = 15, std::function<bool()> stopWhen = nullptr) {
        thread_ = std::thread([this, args, signal, stopWhen] {
            linktest::RunLimits limits;
            limits.timeoutSeconds = 120;
            limits.interruptSignal = signal;
            // Asked every few milliseconds, so that a stop lands where the
            // test wants it.
            limits.interruptWhen = [this, stopWhen] { return stop_.load() || (stopWhen && stopWhen()); };
            result_ = linktest::runProgramLimited(LINKCONVERT_PATH, args, limits, "linkconvert");
            ended_.store(true);
        });
    }
    ~Watcher() { end(); }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // Interrupts the program (with the signal given at the start) and waits
    // for it to end.
    const linktest::LimitedProcessResult& end() {
        stop_.store(true);
        if (thread_.joinable()) {
            thread_.join();
        }
        return result_;
    }

    // Whether the program has ended.
    bool ended() const { return ended_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
    std::thread thread_;
    linktest::LimitedProcessResult result_;
};

// Waits until `done` says so, at most `seconds`.
bool waitFor(const std::function<bool()>& done, double seconds = 30) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

std::vector<std::string> filesBelow(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->is_regular_file(error)) {
            found.push_back(fs::relative(it->path(), folder).generic_string());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool isTemporary(const std::string& name) { return name.find(".linkconvert-partial-") != std::string::npos; }

std::string textOf(const std::string& path) {
    const Bytes bytes = linktest::fileExists(path) ? linktest::readFile(path) : Bytes{};
    return std::string(bytes.begin(), bytes.end());
}

// How often `text` occurs in `in`.
std::size_t occurrences(const std::string& in, const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) {
        ++count;
    }
    return count;
}

// The pixels linkapply makes of `input` through `link`.
Bytes referencePixels(const std::string& input, const std::string& link, const std::string& scratch) {
    const linktest::ProcessResult run = linktest::runProgram(LINKAPPLY_PATH, {input, scratch, link}, "linkapply");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    Bytes pixels = linktest::readTiff(scratch).pixels;
    fs::remove(scratch);
    return pixels;
}

std::vector<nlohmann::json> reportLines(const std::string& path) {
    std::vector<nlohmann::json> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(nlohmann::json::parse(line));
    }
    return lines;
}

// A folder pair to watch, with images made to order.
struct HotFolder {
    linktest::TempDir dir;
    std::string in = dir.file("in");
    std::string out = dir.file("out");
    std::string report = dir.file("report.jsonl");
    std::string staging = dir.file("staging");

    HotFolder() {
        fs::create_directories(in);
        fs::create_directories(staging);
    }
    // An RGB TIFF's bytes, told apart by `seed`.
    Bytes image(std::uint32_t width, std::uint32_t height, std::uint32_t seed) const {
        const std::string path = dir.file("made.tif");
        linktest::writeTiff8(path, width, height, 3, linktest::photoLikePixels(width, height, 3, seed));
        Bytes bytes = linktest::readFile(path);
        fs::remove(path);
        return bytes;
    }
    // Made beside the folder and moved in whole, as a finished copy arrives.
    void moveIn(const std::string& name, const Bytes& bytes) const {
        linktest::writeFile(staging + "/" + name, bytes);
        fs::rename(staging + "/" + name, in + "/" + name);
    }
    std::vector<std::string> watchArgs(bool polling) const {
        std::vector<std::string> args = {"-l",     kSampleLink, "--watch",      in,         "-o",
                                         out,      "--settle",  kSettle,        "--fail-after", kFailAfter,
                                         "--report", report};
        if (polling) {
            args.push_back("--poll");
        }
        return args;
    }
};

bool supported() {
    // Stopping the program is how every watch ends.
    return linktest::canInterruptChildren();
}

TEST(HotFolders, ConvertsWhatArrivesWholeAndMovesTheOriginals) {
    if (!supported()) {
        GTEST_SKIP() << "this test runner cannot stop the programs it starts";
    }
    for (const bool polling : {false, true}) {
        SCOPED_TRACE(polling ? "polling" : "file events");
        HotFolder folder;
        // Already there at the start, with its name taken in done/.
        const Bytes first = folder.image(40, 30, 1);
        linktest::writeFile(folder.in + "/first.tif", first);
        fs::create_directories(folder.in + "/done");
        linktest::writeFile(folder.in + "/done/first.tif", Bytes{1, 2, 3});
        // Never taken: a dot file, the files systems leave in folders.
        linktest::writeFile(folder.in + "/.hidden.tif", first);
        linktest::writeFile(folder.in + "/Thumbs.db", Bytes{'x'});
        linktest::writeFile(folder.in + "/desktop.ini", Bytes{'x'});
        // Not TIFF files, whatever their names: they fail, with a log.
        linktest::writeFile(folder.in + "/notes.txt", Bytes{'n', 'o', 't', 'e', 's'});
        linktest::writeFile(folder.in + "/photo.tif", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'});

        Watcher watcher(folder.watchArgs(polling));
        ASSERT_TRUE(waitFor([&] { return fs::exists(folder.in + "/done/first-1.tif"); })) << watcher.end().err;

        // Copied in slowly through one open file: with events the pauses
        // are longer than the settle time (only the close counts), when
        // polling shorter (only an unchanged file counts).
        const Bytes slow = folder.image(200, 150, 2);
        {
            std::ofstream copy(folder.in + "/slow.tif", std::ios::binary);
            const std::size_t piece = slow.size() / 5 + 1;
            for (std::size_t at = 0; at < slow.size(); at += piece) {
                copy.write(reinterpret_cast<const char*>(slow.data() + at),
                           static_cast<std::streamsize>(std::min(piece, slow.size() - at)));
                copy.flush();
                std::this_thread::sleep_for(std::chrono::milliseconds(polling ? 120 : 700));
                EXPECT_FALSE(fs::exists(folder.out + "/slow.tif")) << "converted before it was complete";
                EXPECT_TRUE(fs::exists(folder.in + "/slow.tif"));
            }
        }
        const Bytes moved = folder.image(30, 20, 3);
        folder.moveIn("moved.tif", moved);
        folder.moveIn("damaged.tif", Bytes{'I', 'I', 42, 0, 8, 0, 0, 0, 1, 2, 3});

        ASSERT_TRUE(waitFor([&] {
            return fs::exists(folder.in + "/done/slow.tif") && fs::exists(folder.in + "/done/moved.tif") &&
                   fs::exists(folder.in + "/failed/damaged.tif");
        })) << watcher.end().err;
        // The same name again, with other pixels: both outputs are kept.
        const Bytes movedAgain = folder.image(30, 20, 4);
        folder.moveIn("moved.tif", movedAgain);
        ASSERT_TRUE(waitFor([&] { return fs::exists(folder.in + "/done/moved-1.tif"); })) << watcher.end().err;
        const linktest::LimitedProcessResult& run = watcher.end();
        EXPECT_EQ(run.exitCode, 143) << run.err;

        EXPECT_EQ(filesBelow(folder.in),
                  (std::vector<std::string>{".hidden.tif", ".linkconvert-journal", ".linkconvert-lock", "Thumbs.db",
                                            "desktop.ini", "done/first-1.tif", "done/first.tif", "done/moved-1.tif",
                                            "done/moved.tif", "done/slow.tif", "failed/damaged.tif",
                                            "failed/damaged.tif.log", "failed/notes.txt", "failed/notes.txt.log",
                                            "failed/photo.tif", "failed/photo.tif.log"}));
        EXPECT_EQ(linktest::readFile(folder.in + "/done/first.tif"), (Bytes{1, 2, 3})) << "a taken name is kept";
        EXPECT_EQ(filesBelow(folder.out),
                  (std::vector<std::string>{"first.tif", "moved-1.tif", "moved.tif", "slow.tif"}));
        const std::map<std::string, std::string> outputOf = {{"first.tif", "first-1.tif"},
                                                             {"moved.tif", "moved.tif"},
                                                             {"moved-1.tif", "moved-1.tif"},
                                                             {"slow.tif", "slow.tif"}};
        for (const auto& [output, original] : outputOf) {
            EXPECT_EQ(linktest::readTiff(folder.out + "/" + output).pixels,
                      referencePixels(folder.in + "/done/" + original, kSampleLink, folder.dir.file("reference.tif")))
                << output;
        }
        const Bytes log = linktest::readFile(folder.in + "/failed/damaged.tif.log");
        EXPECT_EQ(std::string(log.begin(), log.end()).rfind("ERR_IMAGE_", 0), 0U);
        for (const char* notTiff : {"notes.txt", "photo.tif"}) {
            const Bytes text = linktest::readFile(folder.in + "/failed/" + notTiff + ".log");
            EXPECT_EQ(std::string(text.begin(), text.end()),
                      "ERR_IMAGE_OPEN_READIMAGE\nnot a TIFF image: this folder takes TIFF files\n")
                << notTiff;
        }

        std::map<std::string, std::string> statuses;
        for (const nlohmann::json& line : reportLines(folder.report)) {
            const std::string output = line["output"].get<std::string>();
            statuses[fs::path(line["input"].get<std::string>()).filename().string() + " -> " +
                     fs::path(output).filename().string()] = line["status"];
        }
        EXPECT_EQ(statuses, (std::map<std::string, std::string>{{"damaged.tif -> damaged.tif", "failed"},
                                                                {"first.tif -> first.tif", "converted"},
                                                                {"moved.tif -> moved.tif", "converted"},
                                                                {"moved.tif -> moved-1.tif", "converted"},
                                                                {"notes.txt -> notes.txt", "failed"},
                                                                {"photo.tif -> photo.tif", "failed"},
                                                                {"slow.tif -> slow.tif", "converted"}}));
    }
}

TEST(HotFolders, BurstOfSmallFiles) {
    if (!supported()) {
        GTEST_SKIP() << "this test runner cannot stop the programs it starts";
    }
    HotFolder folder;
    Watcher watcher(folder.watchArgs(false));
    ASSERT_TRUE(waitFor([&] { return fs::exists(folder.report) || fs::exists(folder.out); }));
    constexpr int kFiles = 100;
    std::vector<Bytes> images;
    for (int i = 0; i < kFiles; ++i) {
        images.push_back(folder.image(32, 24, static_cast<std::uint32_t>(i)));
    }
    for (int i = 0; i < kFiles; ++i) {
        folder.moveIn("burst" + std::to_string(i) + ".tif", images[static_cast<std::size_t>(i)]);
    }
    ASSERT_TRUE(waitFor([&] { return filesBelow(folder.in + "/done").size() == kFiles; })) << watcher.end().err;
    watcher.end();
    EXPECT_EQ(filesBelow(folder.out).size(), static_cast<std::size_t>(kFiles));
    EXPECT_EQ(filesBelow(folder.in).size(), static_cast<std::size_t>(kFiles) + 2)
        << "the originals, the journal and the lock";
    EXPECT_EQ(reportLines(folder.report).size(), static_cast<std::size_t>(kFiles));
}

// A file large enough that a stop or a kill lands in its conversion.
Bytes largeImage(const HotFolder& folder, std::uint32_t seed) { return folder.image(1600, 1200, seed); }

TEST(HotFolders, StopWhileConvertingKeepsTheOriginalForTheNextStart) {
    if (!supported()) {
        GTEST_SKIP() << "this test runner cannot stop the programs it starts";
    }
    HotFolder folder;
    // Large, and on one thread, so that it takes a good while.
    linktest::writeFile(folder.in + "/large.tif", folder.image(3000, 2000, 5));
    linktest::setEnvironment("LINK_THREADS", "1");
    {
        // Stopped once its temporary output exists.
        Watcher watcher(folder.watchArgs(false), 15, [&folder] {
            const std::vector<std::string> out = filesBelow(folder.out);
            return !out.empty() && isTemporary(out.front());
        });
        ASSERT_TRUE(waitFor([&] { return watcher.ended(); }));
        const linktest::LimitedProcessResult& run = watcher.end();
        EXPECT_EQ(run.exitCode, 143) << run.err;
    }
    linktest::unsetEnvironment("LINK_THREADS");
    EXPECT_EQ(filesBelow(folder.in),
              (std::vector<std::string>{".linkconvert-journal", ".linkconvert-lock", "large.tif"}));
    EXPECT_EQ(filesBelow(folder.out), std::vector<std::string>{}) << "no output, whole or partial";

    Watcher again(folder.watchArgs(false));
    ASSERT_TRUE(waitFor([&] { return fs::exists(folder.in + "/done/large.tif"); })) << again.end().err;
    again.end();
    EXPECT_EQ(linktest::readTiff(folder.out + "/large.tif").pixels,
              referencePixels(folder.in + "/done/large.tif", kSampleLink, folder.dir.file("reference.tif")));
}

// Run many times over (--gtest_repeat), each time killed at another moment.
TEST(HotFolders, KilledAtAnyMomentLosesNothingAndConvertsEachOriginalOnce) {
    if (!supported()) {
        GTEST_SKIP() << "this test runner cannot stop the programs it starts";
    }
    static unsigned repetition = 0;
    std::mt19937 random(++repetition);
    HotFolder folder;
    constexpr int kFiles = 8;
    std::map<std::string, Bytes> originals;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "file" + std::to_string(i) + ".tif";
        originals[name] = i % 3 == 0 ? largeImage(folder, static_cast<std::uint32_t>(i))
                                     : folder.image(400, 300, static_cast<std::uint32_t>(i));
        linktest::writeFile(folder.in + "/" + name, originals[name]);
    }
    {
        // One file at a time on one thread, after the settle time, so that
        // the kill lands before, in and between the conversions.
        linktest::setEnvironment("LINK_THREADS", "1");
        std::vector<std::string> args = folder.watchArgs(false);
        args.insert(args.end(), {"-j", "1"});
        Watcher killed(args, 9);
        const int delayMs = std::uniform_int_distribution<int>(300, 1200)(random);
        waitFor([&] { return filesBelow(folder.in + "/done").size() == kFiles; }, delayMs / 1000.0);
        const linktest::LimitedProcessResult& run = killed.end();
        linktest::unsetEnvironment("LINK_THREADS");
        EXPECT_EQ(run.signal, 9) << "killed after " << delayMs << " ms: " << run.err;
    }
    // Whatever the moment, every original is in the folder or in done/, and
    // an original in done/ has its whole output.
    for (const auto& [name, bytes] : originals) {
        const bool waiting = fs::exists(folder.in + "/" + name);
        const bool done = fs::exists(folder.in + "/done/" + name);
        EXPECT_NE(waiting, done) << name;
    }

    Watcher restarted(folder.watchArgs(false));
    ASSERT_TRUE(waitFor([&] { return filesBelow(folder.in + "/done").size() == kFiles; })) << restarted.end().err;
    restarted.end();
    std::vector<std::string> expected{".linkconvert-journal", ".linkconvert-lock"};
    for (const auto& [name, bytes] : originals) {
        expected.push_back("done/" + name);
        EXPECT_EQ(linktest::readFile(folder.in + "/done/" + name), bytes) << name;
    }
    EXPECT_EQ(filesBelow(folder.in), expected);
    std::vector<std::string> outputs{".linkconvert-journal", ".linkconvert-lock"};
    for (const std::string& name : filesBelow(folder.out)) {
        outputs.push_back("done/" + name);
    }
    EXPECT_EQ(outputs, expected) << "no temporary file is left";
    for (const auto& [name, bytes] : originals) {
        EXPECT_EQ(linktest::readTiff(folder.out + "/" + name).pixels,
                  referencePixels(folder.in + "/done/" + name, kSampleLink, folder.dir.file("reference.tif")))
            << name;
    }
    // Converted once: no input is reported converted twice.
    std::map<std::string, int> converted;
    for (const nlohmann::json& line : reportLines(folder.report)) {
        if (line["status"] == "converted") {
            ++converted[fs::path(line["input"].get<std::string>()).filename().string()];
        }
    }
    for (const auto& [name, count] : converted) {
        EXPECT_EQ(count, 1) << name;
    }
}

TEST(HotFolders, SeveralFoldersFromAConfigurationFile) {
    if (!supported()) {
        GTEST_SKIP() << "this test runner cannot stop the programs it starts";
    }
    linktest::TempDir dir;
    const std::string otherLink = dir.file("rgb-to-rgb.icc");
    linktest::writeFile(otherLink, linktest::buildDeviceLink(linktest::makeLutFields(true, 3, 3, 9, 256, 256)));
    for (const char* folder : {"press/in", "proof/in", "staging"}) {
        fs::create_directories(dir.file(folder));
    }
    // Paths relative to the file's folder; the second folder polled.
    const std::string config = dir.file("watch.toml");
    std::ofstream(config) << "report = \"report.jsonl\"\n"
                          << "\n[[watch]]\nin = \"press/in\"\nout = \"press/out\"\nlink = \"" << kSampleLink
                          << "\"\ncompress = \"zstd\"\nsettle = " << kSettle << "\n"
                          << "\n[[watch]]\nin = \"proof/in\"\nout = \"proof/out\"\nlink = \"rgb-to-rgb.icc\"\n"
                          << "depth = 16\npoll = true\nsettle = " << kSettle << "\n";
    Watcher watcher({"--config", config});
    linktest::writeTiff8(dir.file("staging/photo.tif"), 50, 40, 3, linktest::photoLikePixels(50, 40, 3));
    fs::copy_file(dir.file("staging/photo.tif"), dir.file("staging/copy.tif"));
    fs::rename(dir.file("staging/photo.tif"), dir.file("press/in/photo.tif"));
    fs::rename(dir.file("staging/copy.tif"), dir.file("proof/in/photo.tif"));
    ASSERT_TRUE(waitFor([&] {
        return fs::exists(dir.file("press/in/done/photo.tif")) && fs::exists(dir.file("proof/in/done/photo.tif"));
    })) << watcher.end().err;
    watcher.end();

    const linktest::TiffInfo press = linktest::readTiff(dir.file("press/out/photo.tif"));
    EXPECT_EQ(press.samplesPerPixel, 4);
    EXPECT_EQ(press.compression, 50000) << "ZSTD";
    EXPECT_EQ(press.pixels, referencePixels(dir.file("press/in/done/photo.tif"), kSampleLink, dir.file("ref.tif")));
    const linktest::TiffInfo proof = linktest::readTiff(dir.file("proof/out/photo.tif"));
    EXPECT_EQ(proof.samplesPerPixel, 3);
    EXPECT_EQ(proof.bitsPerSample, 16);
    EXPECT_EQ(reportLines(dir.file("report.jsonl")).size(), 2U);
}

// An RGB TIFF's bytes with the ICC profile at `profile` embedded.
Bytes taggedImage(const std::string& scratch, const char* profile, std::uint32_t seed) {
    linktest::writeTiff8(scratch, 24, 16, 3, linktest::photoLikePixels(24, 16, 3, seed));
    linktest::embedProfile(scratch, linktest::readFile(profile));
    Bytes image = linktest::readFile(scratch);
    fs::remove(scratch);
    return image;
}

// A folder from a configuration that builds its links from the images'
// profiles: a tagged image through its own profile, an untagged one through
// the folder's source profile, with the folder's intent; the report line of
// each names both.
TEST(HotFolders, AFolderBuildsItsLinksFromTheImagesProfiles) {
    const char* const srgb = "/usr/share/color/icc/colord/sRGB.icc";
    const char* const adobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
    const char* const cmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
    if (!supported()) {
        GTEST_SKIP() << "this test runner cannot stop the programs it starts";
    }
    if (!fs::exists(srgb) || !fs::exists(adobe) || !fs::exists(cmyk)) {
        GTEST_SKIP() << "colord-data's and libgs-common's profiles are needed";
    }
    linktest::TempDir dir;
    fs::create_directories(dir.file("in"));
    const std::string config = dir.file("watch.toml");
    std::ofstream(config) << "report = \"report.jsonl\"\n\n[[watch]]\nin = \"in\"\nout = \"out\"\nto = \"" << cmyk
                          << "\"\nsource = \"" << srgb << "\"\nintent = \"relative\"\nbpc = true\nsettle = " << kSettle
                          << "\n";
    Watcher watcher({"--config", config});
    linktest::writeFile(dir.file("staging.tif"), taggedImage(dir.file("scratch.tif"), adobe, 3));
    fs::rename(dir.file("staging.tif"), dir.file("in/tagged.tif"));
    linktest::writeTiff8(dir.file("staging.tif"), 24, 16, 3, linktest::photoLikePixels(24, 16, 3, 4));
    fs::rename(dir.file("staging.tif"), dir.file("in/untagged.tif"));
    ASSERT_TRUE(waitFor([&] {
        return fs::exists(dir.file("in/done/tagged.tif")) && fs::exists(dir.file("in/done/untagged.tif"));
    })) << watcher.end().err;
    watcher.end();
    std::map<std::string, nlohmann::json> lines;
    for (const nlohmann::json& line : reportLines(dir.file("report.jsonl"))) {
        lines[fs::path(line["input"].get<std::string>()).filename().string()] = line;
    }
    EXPECT_EQ(lines["tagged.tif"]["source_profile"], "Compatible with Adobe RGB (1998)");
    EXPECT_EQ(lines["untagged.tif"]["source_profile"], "sRGB");
    EXPECT_EQ(lines["untagged.tif"]["link"], "built: sRGB to Artifex CMYK SWOP Profile, relative, BPC");
    EXPECT_EQ(linktest::readTiff(dir.file("out/untagged.tif")).iccProfile, linktest::readFile(cmyk));
}

// The profile checks in a watch: a strict folder sends an image whose
// embedded profile is not the link's source to failed/ with an identifier
// of its own, in its .log and the report; another folder converts such
// images, each warning on the line before its status line, however many
// files convert at once; a strict watch through a link that records no
// source profile does not start.
TEST(HotFolders, ProfileChecksInTheLogTheFailedLogAndTheReport) {
    if (!supported()) {
        GTEST_SKIP() << "this test runner cannot stop the programs it starts";
    }
    const char* const linkicc = "/usr/bin/linkicc";
    const char* const srgb = "/usr/share/color/icc/colord/sRGB.icc";
    const char* const adobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
    const char* const gsRgb = "/usr/share/color/icc/ghostscript/srgb.icc";
    const char* const cmyk = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
    for (const char* needed : {linkicc, srgb, adobe, gsRgb, cmyk}) {
        if (!fs::exists(needed)) {
            GTEST_SKIP() << needed << " is needed: liblcms2-utils, colord-data, libgs-common (scripts/test-all.sh)";
        }
    }
    linktest::TempDir dir;
    const std::string link = dir.file("srgb-to-cmyk-v4.icc");
    const std::string unrecorded = dir.file("gs-srgb-to-cmyk-v2.icc");
    ASSERT_EQ(linktest::runProgram(linkicc, {"-t", "0", "-o", link, srgb, cmyk}).exitCode, 0);
    ASSERT_EQ(linktest::runProgram(linkicc, {"-r", "2.1", "-t", "0", "-o", unrecorded, gsRgb, cmyk}).exitCode, 0);

    fs::create_directories(dir.file("unused"));
    const linktest::ProcessResult refused = linktest::runProgram(
        LINKCONVERT_PATH, {"-l", unrecorded, "--strict", "--watch", dir.file("unused"), "-o", dir.file("unused-out")},
        "linkconvert");
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    EXPECT_NE(refused.err.find("linkconvert: " + unrecorded + ": the link records no source profile"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists(dir.file("unused-out")));

    for (const char* folder : {"strict/in", "lenient/in", "staging"}) {
        fs::create_directories(dir.file(folder));
    }
    const std::string config = dir.file("watch.toml");
    std::ofstream(config) << "report = \"report.jsonl\"\nlog = \"watch.log\"\njobs = 3\n"
                          << "\n[[watch]]\nin = \"strict/in\"\nout = \"strict/out\"\nlink = \"" << link
                          << "\"\nstrict = true\nsettle = " << kSettle << "\n"
                          << "\n[[watch]]\nin = \"lenient/in\"\nout = \"lenient/out\"\nlink = \"" << link
                          << "\"\nsettle = " << kSettle << "\n";
    Watcher watcher({"--config", config});
    const std::vector<std::string> differing = {"a.tif", "b.tif", "c.tif", "d.tif", "e.tif"};
    std::uint32_t seed = 1;
    auto moveIn = [&](const std::string& folder, const std::string& name, const char* profile) {
        linktest::writeFile(dir.file("staging/" + name), taggedImage(dir.file("scratch.tif"), profile, seed++));
        fs::rename(dir.file("staging/" + name), dir.file(folder + "/" + name));
    };
    moveIn("strict/in", "adobe.tif", adobe);
    moveIn("strict/in", "srgb.tif", srgb);
    for (const std::string& name : differing) {
        moveIn("lenient/in", name, adobe);
    }
    ASSERT_TRUE(waitFor([&] {
        bool all = fs::exists(dir.file("strict/in/failed/adobe.tif")) && fs::exists(dir.file("strict/in/done/srgb.tif"));
        for (const std::string& name : differing) {
            all = all && fs::exists(dir.file("lenient/in/done/" + name));
        }
        return all;
    })) << watcher.end().err;
    watcher.end();

    const std::string reason =
        "its embedded profile \"Compatible with Adobe RGB (1998)\" is not the link's source profile \"sRGB\"";
    EXPECT_EQ(textOf(dir.file("strict/in/failed/adobe.tif.log")), "ERR_MAIN_MISMATCH_PROFILE\n" + reason + "\n");
    bool reported = false;
    for (const nlohmann::json& entry : reportLines(dir.file("report.jsonl"))) {
        if (fs::path(entry["input"].get<std::string>()).filename() == "adobe.tif") {
            reported = true;
            EXPECT_EQ(entry["status"], "failed");
            EXPECT_EQ(entry["identifier"], "ERR_MAIN_MISMATCH_PROFILE");
            EXPECT_EQ(entry["reason"], reason);
        }
    }
    EXPECT_TRUE(reported);

    // The status lines without their time stamps.
    std::vector<std::string> lines;
    std::istringstream log(textOf(dir.file("watch.log")));
    for (std::string line; std::getline(log, line);) {
        lines.push_back(line.substr(std::min(line.find(' ') + 1, line.size())));
    }
    const std::string strictIn = dir.file("strict/in");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "failed: " + strictIn + "/adobe.tif: ERR_MAIN_MISMATCH_PROFILE: " + reason),
              lines.end());
    for (const std::string& name : differing) {
        const std::string input = dir.file("lenient/in") + "/" + name;
        const auto warning = std::find(lines.begin(), lines.end(), "warning: " + input + ": " + reason);
        ASSERT_NE(warning, lines.end()) << name;
        ASSERT_NE(warning + 1, lines.end()) << name;
        EXPECT_EQ(warning[1].rfind("converted: " + input + " -> ", 0), 0U) << name << ": " << warning[1];
    }
}

TEST(HotFolders, RefusedSetUps) {
    linktest::TempDir dir;
    fs::create_directories(dir.file("in"));
    const std::string badConfig = dir.file("bad.toml");
    std::ofstream(badConfig) << "[[watch]]\nin = \"in\"\nout = \"out\"\nlink = \"l.icc\"\ncompres = \"zstd\"\n";
    const std::string brokenConfig = dir.file("broken.toml");
    std::ofstream(brokenConfig) << "[[watch]]\nin = \"in\"\nout =\n";
    // Status lines go to a log file, but what stops the start is seen too.
    const std::string loggedConfig = dir.file("logged.toml");
    std::ofstream(loggedConfig) << "log = \"watch.log\"\n[[watch]]\nin = \"in\"\nout = \"out\"\nlink = \"missing.icc\"\n";
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"-l", kSampleLink, "--watch", dir.file("in")}, "no output folder"},
        {{"-l", kSampleLink, "--watch", dir.file("in"), "-o", dir.file("out"), dir.file("x.tif")}, "takes no INPUT"},
        {{"-l", kSampleLink, "--watch", dir.file("in"), "-o", dir.file("in")}, "inside the watched folder"},
        {{"-l", kSampleLink, "-r", "--watch", dir.file("in"), "-o", dir.file("in/out")}, "inside the watched folder"},
        {{"-l", kSampleLink, "--watch", dir.file("in"), "-o", dir.file("out"), "-n"}, "not for watched folders"},
        {{"-l", kSampleLink, "-o", dir.file("out"), "--settle", "1", dir.file("in")}, "needs --watch or --config"},
        {{"--config", badConfig, "-l", kSampleLink}, "goes into the configuration file"},
        {{"--config", badConfig}, "line 5: unknown key \"compres\""},
        {{"--config", brokenConfig}, "line 3"},
        {{"--config", dir.file("missing.toml")}, "cannot be read"},
        {{"-l", kSampleLink, "--watch", dir.file("missing"), "-o", dir.file("out")}, "not a folder"},
        {{"--config", loggedConfig}, "missing.icc"},
        {{"-l", kSampleLink, "--watch", dir.file("in"), "-o", dir.file("out"), "--report", dir.file("no/report.jsonl")},
         "the report cannot be written there"},
        {{"-l", kSampleLink, "--replace", "-o", dir.file("out"), dir.file("in")}, "needs --watch or --config"},
    };
    for (const auto& c : cases) {
        const linktest::ProcessResult run = linktest::runProgram(LINKCONVERT_PATH, c.args, "linkconvert");
        EXPECT_EQ(run.exitCode, 2) << c.says << "\n" << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    const Bytes log = linktest::readFile(dir.file("watch.log"));
    EXPECT_NE(std::string(log.begin(), log.end()).find("missing.icc"), std::string::npos);
}

TEST(HotFolders, ASecondWatcherOfAFolderIsRefusedAndTheFirstGoesOn) {
    if (!supported()) {
        GTEST_SKIP() << "this test runner cannot stop the programs it starts";
    }
    HotFolder folder;
    Watcher first(folder.watchArgs(false));
    const std::string lock = folder.in + "/.linkconvert-lock";
    ASSERT_TRUE(waitFor([&] { return fs::exists(lock) && fs::file_size(lock) > 0; })) << first.end().err;
    // Another spelling of the same folder, and a configuration: the lock
    // is the folder's, not its name's.
    const std::string alias = folder.dir.file("alias");
    fs::create_directory_symlink(folder.in, alias);
    const std::string config = folder.dir.file("watch.toml");
    std::ofstream(config) << "[[watch]]\nin = \"in\"\nout = \"other\"\nlink = \"" << kSampleLink << "\"\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-l", kSampleLink, "--watch", alias, "-o", folder.dir.file("other")},
          std::vector<std::string>{"--config", config}}) {
        const linktest::ProcessResult second = linktest::runProgram(LINKCONVERT_PATH, args, "linkconvert");
        EXPECT_EQ(second.exitCode, 2) << second.err;
        EXPECT_NE(second.err.find("it is watched already by process "), std::string::npos) << second.err;
        EXPECT_NE(second.err.find(" since "), std::string::npos) << second.err;
    }
    EXPECT_FALSE(fs::exists(folder.dir.file("other")));
    folder.moveIn("after.tif", folder.image(30, 20, 7));
    ASSERT_TRUE(waitFor([&] { return fs::exists(folder.in + "/done/after.tif"); })) << first.end().err;
    EXPECT_EQ(first.end().exitCode, 143);
    EXPECT_EQ(filesBelow(folder.out), std::vector<std::string>{"after.tif"});
}

// The output folder on a disk that runs full: the files wait in the folder,
// the log says so once, and once there is room again every file converts and
// none has failed.
TEST(HotFolders, AFullOutputDiskMakesTheFilesWaitUntilThereIsRoom) {
    if (!supported()) {
        GTEST_SKIP() << "this test runner cannot stop the programs it starts";
    }
    HotFolder folder;
    linktest::SmallDisk disk(folder.out, 4 * 1024 * 1024);
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.reason();
    }
    disk.fill();
    const std::string log = folder.dir.file("watch.log");
    std::vector<std::string> args = folder.watchArgs(false);
    args.insert(args.end(), {"--log", log});
    Watcher watcher(args);
    constexpr int kFiles = 6;
    std::map<std::string, Bytes> originals;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "page" + std::to_string(i) + ".tif";
        originals[name] = folder.image(120, 90, static_cast<std::uint32_t>(i));
        folder.moveIn(name, originals[name]);
    }
    ASSERT_TRUE(waitFor([&] { return textOf(log).find("waiting: " + folder.out + ": ") != std::string::npos; }))
        << textOf(log);
    // A few tries later, nothing has moved.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(filesBelow(folder.in).size(), static_cast<std::size_t>(kFiles) + 2) << textOf(log);
    EXPECT_FALSE(fs::exists(folder.in + "/failed"));

    disk.release();
    ASSERT_TRUE(waitFor([&] { return filesBelow(folder.in + "/done").size() == kFiles; })) << textOf(log);
    watcher.end();
    const std::string said = textOf(log);
    EXPECT_EQ(occurrences(said, "waiting: "), 1U) << said;
    EXPECT_EQ(occurrences(said, "resumed: " + folder.out), 1U) << said;
    EXPECT_NE(said.find("No space left on device"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(folder.in + "/failed"));
    for (const auto& [name, bytes] : originals) {
        EXPECT_EQ(linktest::readTiff(folder.out + "/" + name).pixels,
                  referencePixels(folder.in + "/done/" + name, kSampleLink, folder.dir.file("reference.tif")))
            << name;
    }
    std::size_t converted = 0;
    for (const nlohmann::json& line : reportLines(folder.report)) {
        EXPECT_EQ(line["status"], "converted") << line.dump();
        ++converted;
    }
    EXPECT_EQ(converted, static_cast<std::size_t>(kFiles));
}

// Run many times over (--gtest_repeat): a burst, the disk full part-way,
// a kill at a random moment, room again, a restart.
TEST(HotFolders, KilledWithAFullDiskInTheMiddleOfABurstLosesNothing) {
    if (!supported()) {
        GTEST_SKIP() << "this test runner cannot stop the programs it starts";
    }
    static unsigned repetition = 0;
    std::mt19937 random(1000 + ++repetition);
    HotFolder folder;
    linktest::SmallDisk disk(folder.out, 16 * 1024 * 1024);
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.reason();
    }
    constexpr int kFiles = 24;
    std::map<std::string, Bytes> originals;
    for (int i = 0; i < kFiles; ++i) {
        originals["burst" + std::to_string(i) + ".tif"] = folder.image(300, 200, static_cast<std::uint32_t>(i));
    }
    {
        Watcher killed(folder.watchArgs(false), 9);
        int moved = 0;
        const int fullAfter = std::uniform_int_distribution<int>(2, kFiles - 2)(random);
        for (const auto& [name, bytes] : originals) {
            folder.moveIn(name, bytes);
            if (++moved == fullAfter) {
                disk.fill();
            }
        }
        const int delayMs = std::uniform_int_distribution<int>(100, 1500)(random);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        const linktest::LimitedProcessResult& run = killed.end();
        EXPECT_EQ(run.signal, 9) << "killed after " << delayMs << " ms: " << run.err;
        EXPECT_FALSE(fs::exists(folder.in + "/failed")) << run.err;
    }
    disk.release();
    Watcher restarted(folder.watchArgs(false));
    ASSERT_TRUE(waitFor([&] { return filesBelow(folder.in + "/done").size() == kFiles; })) << restarted.end().err;
    restarted.end();
    EXPECT_FALSE(fs::exists(folder.in + "/failed"));
    std::vector<std::string> outputs;
    for (const std::string& name : filesBelow(folder.out)) {
        outputs.push_back(name);
    }
    std::vector<std::string> expected;
    for (const auto& [name, bytes] : originals) {
        expected.push_back(name);
        EXPECT_EQ(linktest::readFile(folder.in + "/done/" + name), bytes) << name;
        EXPECT_EQ(linktest::readTiff(folder.out + "/" + name).pixels,
                  referencePixels(folder.in + "/done/" + name, kSampleLink, folder.dir.file("reference.tif")))
            << name;
    }
    EXPECT_EQ(outputs, expected) << "each original converted once, no temporary file left";
}

// The journal's lines without its finish lines: the journal as a kill just
// before a finish line was written would have left it.
void dropFinishLines(const std::string& journal) {
    std::istringstream lines(textOf(journal));
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("\"finished\"") == std::string::npos) {
            kept += line + "\n";
        }
    }
    linktest::writeFile(journal, Bytes(kept.begin(), kept.end()));
}

// A shop reuses a name while the watch is down: the file at the name then is
// a new arrival, converted, whatever the journal says of the name's last file.
TEST(HotFolders, ANameReusedWhileTheWatchWasDownIsANewArrival) {
    if (!supported()) {
        GTEST_SKIP() << "this test runner cannot stop the programs it starts";
    }
    for (const bool finishLineLost : {false, true}) {
        SCOPED_TRACE(finishLineLost ? "killed before the finish line" : "killed while idle");
        HotFolder folder;
        const Bytes first = folder.image(64, 48, 1);
        const Bytes second = folder.image(64, 48, 2);
        folder.moveIn("a.tif", first);
        {
            Watcher killed(folder.watchArgs(false), 9);
            ASSERT_TRUE(waitFor([&] { return fs::exists(folder.in + "/done/a.tif"); })) << killed.end().err;
            killed.end();
        }
        if (finishLineLost) {
            dropFinishLines(folder.in + "/.linkconvert-journal");
        }
        folder.moveIn("a.tif", second);
        Watcher restarted(folder.watchArgs(false));
        ASSERT_TRUE(waitFor([&] { return fs::exists(folder.in + "/done/a-1.tif"); })) << restarted.end().err;
        const std::string err = restarted.end().err;
        EXPECT_EQ(linktest::readFile(folder.in + "/done/a.tif"), first);
        EXPECT_EQ(linktest::readFile(folder.in + "/done/a-1.tif"), second);
        EXPECT_EQ(filesBelow(folder.out), (std::vector<std::string>{"a-1.tif", "a.tif"}));
        EXPECT_EQ(linktest::readTiff(folder.out + "/a.tif").pixels,
                  referencePixels(folder.in + "/done/a.tif", kSampleLink, folder.dir.file("reference.tif")));
        EXPECT_EQ(linktest::readTiff(folder.out + "/a-1.tif").pixels,
                  referencePixels(folder.in + "/done/a-1.tif", kSampleLink, folder.dir.file("reference.tif")));
        EXPECT_EQ(occurrences(err, "moved: "), 0U) << err;
        for (const nlohmann::json& line : reportLines(folder.report)) {
            EXPECT_FALSE(line.contains("recovered")) << line.dump();
        }
    }
}

#ifndef _WIN32

// The entries below `folder`, links and special files included, by name.
std::vector<std::string> entriesBelow(const std::string& folder) {
    std::vector<std::string> found;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->symlink_status(error).type() != fs::file_type::directory) {
            found.push_back(it->path().lexically_relative(folder).generic_string());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::size_t entriesBelowCount(const std::string& folder) { return entriesBelow(folder).size(); }

// The watch's own files pointed elsewhere by whoever can write into the
// folder: the start is refused, and the file pointed at stays as it was.
TEST(HotFolders, ALockOrJournalThatIsNotTheWatchsOwnStopsTheStart) {
    const struct {
        const char* name;
        const char* file;
        bool hardLink;
    } cases[] = {
        {"the lock, a symbolic link", ".linkconvert-lock", false},
        {"the journal, a symbolic link", ".linkconvert-journal", false},
        {"the journal, a second name of another file", ".linkconvert-journal", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HotFolder folder;
        const std::string precious = folder.dir.file("precious.txt");
        linktest::writeFile(precious, Bytes{'k', 'e', 'e', 'p'});
        if (c.hardLink) {
            fs::create_hard_link(precious, folder.in + "/" + c.file);
        } else {
            fs::create_symlink(precious, folder.in + "/" + c.file);
        }
        linktest::RunLimits limits;
        limits.timeoutSeconds = 30;
        const linktest::LimitedProcessResult run =
            linktest::runProgramLimited(LINKCONVERT_PATH, folder.watchArgs(false), limits, "linkconvert");
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find(folder.in + "/" + c.file), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.hardLink ? "more than one name" : "a symbolic link"), std::string::npos) << run.err;
        EXPECT_EQ(textOf(precious), "keep");
    }
}

// Links, FIFOs and folders outside pushed in: none is opened, followed or
// walked, each goes to failed/ as the entry it is, the workers never block,
// and the watch still converts what comes after and stops when told.
TEST(HotFolders, NothingInTheFolderIsFollowedOrOpenedButFiles) {
    if (!supported()) {
        GTEST_SKIP() << "this test runner cannot stop the programs it starts";
    }
    for (const bool polling : {false, true}) {
        SCOPED_TRACE(polling ? "polling" : "file events");
        HotFolder folder;
        fs::create_directories(folder.in + "/sub");
        const std::string outside = folder.dir.file("outside");
        fs::create_directories(outside + "/folder");
        const Bytes secret = folder.image(32, 24, 7);
        linktest::writeFile(outside + "/secret.tif", secret);
        linktest::writeFile(outside + "/folder/inside.tif", secret);
        std::vector<std::string> args = folder.watchArgs(polling);
        args.insert(args.end(), {"-r", "-j", "2"});
        Watcher watcher(args);
        // Made beside the folder and moved in, as `mv` brings them.
        fs::create_symlink(outside + "/secret.tif", folder.staging + "/link.tif");
        fs::create_symlink(outside + "/folder", folder.staging + "/folder-link");
        fs::create_symlink(outside + "/gone.tif", folder.staging + "/dangling.tif");
        ASSERT_EQ(mkfifo((folder.staging + "/pipe.tif").c_str(), 0644), 0);
        ASSERT_EQ(mkfifo((folder.staging + "/pipe2.tif").c_str(), 0644), 0);
        for (const char* name : {"link.tif", "folder-link", "dangling.tif", "pipe.tif"}) {
            fs::rename(folder.staging + "/" + name, folder.in + "/" + name);
        }
        fs::rename(folder.staging + "/pipe2.tif", folder.in + "/sub/pipe2.tif");
        // Made in place too.
        ASSERT_EQ(mkfifo((folder.in + "/made-here.tif").c_str(), 0644), 0);
        fs::create_symlink(outside + "/secret.tif", folder.in + "/sub/made-here-link.tif");
        const std::vector<std::string> moved = {"dangling.tif", "folder-link", "link.tif", "made-here.tif",
                                                "pipe.tif",     "sub/made-here-link.tif", "sub/pipe2.tif"};
        ASSERT_TRUE(waitFor([&] {
            for (const std::string& name : moved) {
                if (!fs::exists(fs::symlink_status(folder.in + "/failed/" + name + ".log"))) {
                    return false;
                }
            }
            return true;
        })) << watcher.end().err;
        // A file that comes after is converted: no worker hangs on a FIFO.
        folder.moveIn("photo.tif", folder.image(40, 30, 3));
        ASSERT_TRUE(waitFor([&] { return fs::exists(folder.in + "/done/photo.tif"); })) << watcher.end().err;
        const auto stopping = Clock::now();
        const linktest::LimitedProcessResult& run = watcher.end();
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - stopping).count(), 10.0);
        EXPECT_EQ(run.exitCode, 143) << run.err;
        EXPECT_EQ(filesBelow(folder.out), std::vector<std::string>{"photo.tif"});
        std::vector<std::string> failed;
        for (const std::string& name : moved) {
            failed.push_back(name);
            failed.push_back(name + ".log");
            // The entry itself was moved, never its target.
            EXPECT_NE(fs::symlink_status(folder.in + "/failed/" + name).type(), fs::file_type::regular) << name;
            const std::string log = textOf(folder.in + "/failed/" + name + ".log");
            EXPECT_TRUE(log.find("a symbolic link") != std::string::npos || log.find("a FIFO") != std::string::npos)
                << name << ": " << log;
        }
        std::sort(failed.begin(), failed.end());
        EXPECT_EQ(entriesBelow(folder.in + "/failed"), failed);
        // Nothing outside was read into an output, moved or walked.
        EXPECT_EQ(linktest::readFile(outside + "/secret.tif"), secret);
        EXPECT_EQ(linktest::readFile(outside + "/folder/inside.tif"), secret);
        EXPECT_EQ(filesBelow(outside), (std::vector<std::string>{"folder/inside.tif", "secret.tif"}));
    }
}

#endif

// The original replaced by another file while it converts: what was made of
// the first is dropped, and the file now at the name is converted and
// moved to done/, never the first one's output under its name.
TEST(HotFolders, AnOriginalReplacedWhileItConvertsIsConvertedAfresh) {
    if (!supported()) {
        GTEST_SKIP() << "this test runner cannot stop the programs it starts";
    }
    HotFolder folder;
    const Bytes first = folder.image(3000, 2000, 1);
    const Bytes second = folder.image(64, 48, 2);
    linktest::setEnvironment("LINK_THREADS", "1");
    Watcher watcher(folder.watchArgs(false));
    folder.moveIn("photo.tif", first);
    // Once its temporary output exists, the first is being converted.
    const bool converting = waitFor([&] {
        std::error_code error;
        for (fs::directory_iterator it(folder.out, error); !error && it != fs::directory_iterator();
             it.increment(error)) {
            if (isTemporary(it->path().filename().string())) {
                return true;
            }
        }
        return fs::exists(folder.in + "/done/photo.tif");
    });
    folder.moveIn("photo.tif", second);
    linktest::unsetEnvironment("LINK_THREADS");
    ASSERT_TRUE(converting);
    ASSERT_TRUE(waitFor([&] {
        return fs::exists(folder.in + "/done/photo.tif") && !fs::exists(folder.in + "/photo.tif") &&
               filesBelow(folder.out).size() == 1;
    })) << watcher.end().err;
    const std::string err = watcher.end().err;
    if (linktest::readFile(folder.in + "/done/photo.tif") == first) {
        GTEST_SKIP() << "the first file was done before it was replaced: " << err;
    }
    EXPECT_EQ(linktest::readFile(folder.in + "/done/photo.tif"), second);
    EXPECT_EQ(filesBelow(folder.out), std::vector<std::string>{"photo.tif"});
    EXPECT_EQ(linktest::readTiff(folder.out + "/photo.tif").pixels,
              referencePixels(folder.in + "/done/photo.tif", kSampleLink, folder.dir.file("reference.tif")));
    EXPECT_NE(err.find("it was replaced or changed while it was converted"), std::string::npos) << err;
}

// Names as old shares and careless scripts make them: bytes that are not
// UTF-8, a newline. Each file converts once, and its lines cannot be forged.
TEST(HotFolders, AnyNameConvertsOnceAndCannotForgeALine) {
    if (!supported()) {
        GTEST_SKIP() << "this test runner cannot stop the programs it starts";
    }
#ifdef _WIN32
    GTEST_SKIP() << "Windows names are UTF-16 and take no newline";
#else
    HotFolder folder;
    const std::string notUtf8 = std::string("scan") + static_cast<char>(0xFF) + ".tif";
    const std::string forging = "new\nconverted: forged.tif";
    Watcher watcher(folder.watchArgs(false));
    folder.moveIn(notUtf8, folder.image(40, 30, 1));
    folder.moveIn(forging, folder.image(40, 30, 2));
    ASSERT_TRUE(waitFor([&] { return filesBelow(folder.in + "/done").size() == 2; })) << watcher.end().err;
    const std::string err = watcher.end().err;
    EXPECT_EQ(filesBelow(folder.out).size(), 2U);
    EXPECT_FALSE(fs::exists(folder.in + "/failed"));
    EXPECT_EQ(occurrences(err, "\nconverted: forged"), 0U) << err;
    EXPECT_NE(err.find("scan\\xff.tif"), std::string::npos) << err;
    EXPECT_NE(err.find("new\\x0aconverted: forged.tif"), std::string::npos) << err;
    const std::vector<nlohmann::json> lines = reportLines(folder.report);
    ASSERT_EQ(lines.size(), 2U);
    for (const nlohmann::json& line : lines) {
        EXPECT_EQ(line["status"], "converted") << line.dump();
    }
#endif
}

// A writer that pauses longer than the settle time between pieces: what has
// arrived reads as damaged, and is tried again while it grows; only the
// whole file is converted, and nothing goes to failed/.
TEST(HotFolders, AWriterThatPausesIsWaitedFor) {
    if (!supported()) {
        GTEST_SKIP() << "this test runner cannot stop the programs it starts";
    }
    for (const bool polling : {false, true}) {
        SCOPED_TRACE(polling ? "polling" : "file events");
        HotFolder folder;
        const Bytes whole = folder.image(300, 200, 4);
        Watcher watcher(folder.watchArgs(polling));
        const std::string path = folder.in + "/slow.tif";
        const std::size_t pieces = 4;
        for (std::size_t piece = 0; piece < pieces; ++piece) {
            const std::size_t from = whole.size() * piece / pieces;
            const std::size_t to = whole.size() * (piece + 1) / pieces;
            {
                std::ofstream out(path, std::ios::binary | std::ios::app);
                out.write(reinterpret_cast<const char*>(whole.data() + from), static_cast<std::streamsize>(to - from));
            }
            if (piece + 1 < pieces) {
                // Longer than the settle time, shorter than the fail-after time.
                std::this_thread::sleep_for(std::chrono::milliseconds(1200));
            }
        }
        ASSERT_TRUE(waitFor([&] { return fs::exists(folder.in + "/done/slow.tif"); })) << watcher.end().err;
        const std::string err = watcher.end().err;
        EXPECT_FALSE(fs::exists(folder.in + "/failed")) << err;
        EXPECT_EQ(linktest::readFile(folder.in + "/done/slow.tif"), whole);
        EXPECT_EQ(filesBelow(folder.out), std::vector<std::string>{"slow.tif"});
        EXPECT_EQ(linktest::readTiff(folder.out + "/slow.tif").pixels,
                  referencePixels(folder.in + "/done/slow.tif", kSampleLink, folder.dir.file("reference.tif")));
    }
}

// A batch writing into the output folder while a watch of another folder
// starts (and starts again) with the same output: the watch's start clears
// only what ended runs left, so the batch finishes every file.
TEST(HotFolders, AnotherRunsFilesInTheOutputFolderAreLeftAlone) {
    if (!supported()) {
        GTEST_SKIP() << "this test runner cannot stop the programs it starts";
    }
    HotFolder folder;
    const std::string batchIn = folder.dir.file("batch");
    fs::create_directories(batchIn);
    constexpr int kFiles = 12;
    for (int i = 0; i < kFiles; ++i) {
        linktest::writeFile(batchIn + "/b" + std::to_string(i) + ".tif",
                            largeImage(folder, static_cast<std::uint32_t>(i)));
    }
    // What a killed run of an older version left: removed at the start.
    fs::create_directories(folder.out);
    const std::string leftover = folder.out + "/.old.tif.linkconvert-partial-4194305-0";
    linktest::writeFile(leftover, Bytes{1});
    linktest::setEnvironment("LINK_THREADS", "1");
    std::thread batch([&] {
        const linktest::ProcessResult run = linktest::runProgram(
            LINKCONVERT_PATH, {"-l", kSampleLink, "-j", "1", "-o", folder.out, batchIn}, "linkconvert");
        EXPECT_EQ(run.exitCode, 0) << run.err;
    });
    for (int start = 0; start < 3; ++start) {
        Watcher watcher(folder.watchArgs(false));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        watcher.end();
    }
    batch.join();
    linktest::unsetEnvironment("LINK_THREADS");
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_EQ(filesBelow(folder.out).size(), static_cast<std::size_t>(kFiles));
}

#ifndef _WIN32

// Kills at random moments while a shop drops a burst onto a disk that runs
// full, reuses the names of files already converted, and someone pushes
// links and FIFOs in: at the end every file dropped was converted exactly
// once, with its whole output, nothing was followed, and failed/ holds only
// the links and FIFOs. Run many times over (--gtest_repeat).
TEST(HotFolders, KilledAmongReusedNamesLinksAndAFullDiskEachFileConvertsOnce) {
    if (!supported()) {
        GTEST_SKIP() << "this test runner cannot stop the programs it starts";
    }
    static unsigned repetition = 0;
    std::mt19937 random(2000 + ++repetition);
    HotFolder folder;
    linktest::SmallDisk disk(folder.out, 16 * 1024 * 1024);
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.reason();
    }
    const std::string outside = folder.dir.file("outside");
    fs::create_directories(outside + "/folder");
    linktest::writeFile(outside + "/secret.tif", folder.image(32, 24, 999));
    linktest::writeFile(outside + "/folder/inside.tif", folder.image(32, 24, 998));
    std::vector<Bytes> dropped;  // every file's bytes, each its own
    std::vector<std::string> specials;
    std::uint32_t seed = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Watcher killed(folder.watchArgs(false), 9);
        // The names of files converted already come again, with new bytes;
        // the others are new.
        std::vector<std::string> names;
        for (int i = 0; i < 8; ++i) {
            const std::string name = "burst" + std::to_string(i) + ".tif";
            if (round == 0 || (fs::exists(folder.in + "/done/" + name) && !fs::exists(folder.in + "/" + name))) {
                names.push_back(name);
            }
        }
        const int fullAfter = round == 0 ? std::uniform_int_distribution<int>(1, 6)(random) : -1;
        for (std::size_t i = 0; i < names.size(); ++i) {
            dropped.push_back(folder.image(300, 200, ++seed));
            folder.moveIn(names[i], dropped.back());
            if (static_cast<int>(i) == fullAfter) {
                disk.fill();
            }
            if (i == names.size() / 2) {
                const std::string r = std::to_string(round);
                fs::create_symlink(outside + "/secret.tif", folder.staging + "/link" + r + ".tif");
                fs::rename(folder.staging + "/link" + r + ".tif", folder.in + "/link" + r + ".tif");
                fs::create_symlink(outside + "/folder", folder.in + "/folder" + r);
                ASSERT_EQ(mkfifo((folder.in + "/pipe" + r + ".tif").c_str(), 0644), 0);
                for (const char* made : {"link", "folder", "pipe"}) {
                    specials.push_back(made + r + (std::string(made) == "folder" ? "" : ".tif"));
                }
            }
        }
        const int delayMs = std::uniform_int_distribution<int>(50, 1500)(random);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        const linktest::LimitedProcessResult& run = killed.end();
        EXPECT_EQ(run.signal, 9) << "killed after " << delayMs << " ms: " << run.err;
        disk.release();
        // What the round left is finished before the next round reuses names.
        Watcher settled(folder.watchArgs(false));
        ASSERT_TRUE(waitFor([&] {
            return filesBelow(folder.in + "/done").size() == dropped.size() &&
                   entriesBelowCount(folder.in + "/failed") == 2 * specials.size();
        })) << settled.end().err;
        settled.end();
    }
    // Each file dropped is in done/ once, and its output is there once.
    std::vector<Bytes> done;
    std::vector<Bytes> expectedPixels;
    for (const std::string& name : filesBelow(folder.in + "/done")) {
        done.push_back(linktest::readFile(folder.in + "/done/" + name));
        expectedPixels.push_back(
            referencePixels(folder.in + "/done/" + name, kSampleLink, folder.dir.file("reference.tif")));
    }
    std::vector<Bytes> outputPixels;
    for (const std::string& name : filesBelow(folder.out)) {
        EXPECT_FALSE(isTemporary(name)) << name;
        outputPixels.push_back(linktest::readTiff(folder.out + "/" + name).pixels);
    }
    std::sort(done.begin(), done.end());
    std::sort(dropped.begin(), dropped.end());
    EXPECT_EQ(done, dropped) << "every file dropped converted once, none lost";
    std::sort(expectedPixels.begin(), expectedPixels.end());
    std::sort(outputPixels.begin(), outputPixels.end());
    EXPECT_EQ(outputPixels, expectedPixels) << "one whole output of each";
    // failed/ holds the links and FIFOs themselves, and nothing else.
    std::vector<std::string> failed;
    for (const std::string& name : specials) {
        failed.push_back(name);
        failed.push_back(name + ".log");
    }
    std::sort(failed.begin(), failed.end());
    EXPECT_EQ(entriesBelow(folder.in + "/failed"), failed);
    EXPECT_EQ(filesBelow(outside), (std::vector<std::string>{"folder/inside.tif", "secret.tif"}));
}

#endif

}  // namespace

#endif

