// linkconvert run as a process: its usage errors, a folder of good and bad
// files converted to the pixels linkapply writes, outputs that appear whole
// or not at all, resuming with -n, the folder structure of -r, -s naming,
// runs repeated over their own outputs and the JSON report. The MD5 that names the link in the report is checked
// against known digests.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "Md5.h"
#include "Process.h"
#include "ProfileBuilder.h"
#include "SmallDisk.h"
#include "TiffFixtures.h"

namespace {

namespace fs = std::filesystem;
using linktest::Bytes;

TEST(Md5, KnownDigests) {
    const struct {
        std::string text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
        // 56 to 64 bytes: the length no longer fits the last block.
        {std::string(56, 'x'), "668a72d5ba17f08e62dabcafad6db14b"},
        {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
    };
    for (const auto& c : cases) {
        linkcore::Md5 whole;
        whole.add(c.text.data(), c.text.size());
        EXPECT_EQ(whole.hexDigest(), c.digest) << c.text.size() << " bytes";
        // The same bytes in uneven pieces.
        linkcore::Md5 pieces;
        // Pieces of 37 bytes do not line up with MD5's 64-byte blocks, so bytes have to be kept
        // over from one call to the next: 56 bytes arrive as 37 and 19. The min cuts the last
        // piece to what is left.
        for (std::size_t at = 0; at < c.text.size(); at += 37) {
            pieces.add(c.text.data() + at, std::min<std::size_t>(37, c.text.size() - at));
        }
        EXPECT_EQ(pieces.hexDigest(), c.digest) << c.text.size() << " bytes in pieces";
    }
}

#if defined(LINKCONVERT_PATH) && defined(LINKAPPLY_PATH)

linktest::ProcessResult linkconvert(const std::vector<std::string>& args) {
    return linktest::runProgram(LINKCONVERT_PATH, args, "linkconvert");
}

// What an output is judged by against linkapply's: its pixels and their
// samples (the codec follows the input's, and the tags describing the image
// differ).
struct Converted {
    // An image that could not be read differs from a readable one by this flag even if the other
    // fields happened to agree.
    bool opened = false;
    std::uint16_t samples = 0, bits = 0, photometric = 0;
    Bytes pixels;
    bool operator==(const Converted& other) const {
        return opened == other.opened && samples == other.samples && bits == other.bits &&
               photometric == other.photometric && pixels == other.pixels;
    }
};

Converted convertedOf(const std::string& path) {
    const linktest::TiffInfo info = linktest::readTiff(path);
    return {info.opened, info.samplesPerPixel, info.bitsPerSample, info.photometric, info.pixels};
}

// googletest finds this by its name and the namespace of Converted, and uses it when an EXPECT_EQ
// fails. It gives the size of the pixels in place of their bytes.
void PrintTo(const Converted& image, std::ostream* out) {
    *out << (image.opened ? "" : "(unreadable) ") << image.samples << " samples of " << image.bits
         << " bits, photometric " << image.photometric << ", " << image.pixels.size() << " pixel bytes";
}

// The files of a batch: an RGB-to-CMYK link and a folder for inputs.
struct Batch {
    // Declared first because the paths below are initialised from it, in the order of declaration.
    // The constructor makes the input folder but not the output folder, so a test can take the
    // absence of out as proof that a run wrote nothing there.
    linktest::TempDir dir;
    std::string link = dir.file("link.icc");
    std::string in = dir.file("in");
    std::string out = dir.file("out");

    Batch() {
        linktest::writeFile(link, linktest::buildDeviceLink(linktest::makeLutFields(true, 3, 4, 5, 64, 1024)));
        fs::create_directories(in);
    }
    // A good RGB image, its content told apart by `seed`.
    void good(const std::string& path, std::uint32_t seed) const {
        // Makes the folders on the way, so that a test can name a nested file such as
        // sub/deeper/low.tiff directly.
        fs::create_directories(fs::path(path).parent_path());
        linktest::writeTiff8(path, 24, 12, 3, linktest::photoLikePixels(24, 12, 3, seed));
    }
    // What linkapply writes for `input`.
    Converted reference(const std::string& input) const {
        // The file lies beside the in and out folders and is removed again, so it does not turn up
        // in the lists filesBelow makes of them.
        const std::string output = dir.file("reference.tif");
        const linktest::ProcessResult run = linktest::runProgram(LINKAPPLY_PATH, {input, output, link}, "linkapply");
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        Converted image = convertedOf(output);
        fs::remove(output);
        return image;
    }
};

// Every file below `folder`, as paths relative to it.
std::vector<std::string> filesBelow(const std::string& folder) {
    std::vector<std::string> found;
    // A folder that was never made gives the same empty list as an empty one; tests that must tell
    // the two apart ask fs::exists.
    if (!fs::exists(folder)) {
        return found;
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_directory()) {
            // Forward slashes on Windows too, so one expected list serves for both. Sorting is
            // needed because the iterator promises no order; it goes by byte value, which puts
            // A.TIFF before b.tif.
            found.push_back(fs::relative(entry.path(), folder).generic_string());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Rows cut off: the header and the first rows are readable, the rest is not.
Bytes cutShortTiff() {
    Bytes file = linktest::leadingDirectoryTiff(40, 300, 3, linktest::photoLikePixels(40, 300, 3));
    // The directory lies ahead of the pixels, so half the file still opens and gives its size, 40
    // by 300. The failure comes only when a missing row is read, as ERR_IMAGE_READ_LINE, with
    // conversion already under way.
    file.resize(file.size() / 2);
    return file;
}

TEST(LinkConvert, UsageErrorsEndTheRunWithCode2BeforeAnyOutput) {
    struct Case {
        const char* name;
        // A function and not a list, because the paths are known only once the case has its own
        // Batch. It may also lay out files before it returns the arguments.
        std::function<std::vector<std::string>(Batch&)> args;
    };
    const Case cases[] = {
        {"unknown option", [](Batch& b) { return std::vector<std::string>{"-l", b.link, "-o", b.out, "--frob", b.in}; }},
        {"missing value", [](Batch& b) { return std::vector<std::string>{"-o", b.out, b.in, "-l"}; }},
        {"no link", [](Batch& b) { return std::vector<std::string>{"-o", b.out, b.in}; }},
        {"no output choice", [](Batch& b) { return std::vector<std::string>{"-l", b.link, b.in}; }},
        {"both -o and -s", [](Batch& b) { return std::vector<std::string>{"-l", b.link, "-o", b.out, "-s", "_x", b.in}; }},
        {"no inputs", [](Batch& b) { return std::vector<std::string>{"-l", b.link, "-o", b.out}; }},
        {"jobs 0", [](Batch& b) { return std::vector<std::string>{"-l", b.link, "-o", b.out, "-j", "0", b.in}; }},
        {"folder without TIFF files",
         [](Batch& b) {
             // One file without a TIFF name and one TIFF a level too deep leave nothing to
             // convert, which is an error and not an empty success.
             linktest::writeFile(b.in + "/notes.txt", Bytes{'x'});
             b.good(b.in + "/deeper/a.tif", 1);  // not taken without -r
             return std::vector<std::string>{"-l", b.link, "-o", b.out, b.in};
         }},
        {"two inputs for one output",
         [](Batch& b) {
             // Both inputs would be written to out/a.tif, so the clash has to be found from the
             // names before either is converted.
             b.good(b.in + "/one/a.tif", 1);
             b.good(b.in + "/two/a.tif", 2);
             return std::vector<std::string>{"-l", b.link, "-o", b.out, b.in + "/one/a.tif", b.in + "/two/a.tif"};
         }},
        {"one input given twice",
         [](Batch& b) {
             // The folder yields a.tif and the second argument spells the same file with /./ in
             // it; the two spellings have to be recognised as one input.
             b.good(b.in + "/a.tif", 1);
             return std::vector<std::string>{"-l", b.link, "-o", b.out, b.in, b.in + "/./a.tif"};
         }},
        {"unusable link",
         [](Batch& b) {
             b.good(b.in + "/a.tif", 1);
             return std::vector<std::string>{"-l", b.in + "/a.tif", "-o", b.out, b.in};
         }},
        {"missing link",
         [](Batch& b) {
             b.good(b.in + "/a.tif", 1);
             return std::vector<std::string>{"-l", b.dir.file("absent.icc"), "-o", b.out, b.in};
         }},
        {"report in a missing folder",
         [](Batch& b) {
             b.good(b.in + "/a.tif", 1);
             return std::vector<std::string>{"-l", b.link, "-o", b.out, "--report", b.dir.file("absent/r.json"), b.in};
         }},
        {"report naming a folder",
         [](Batch& b) {
             b.good(b.in + "/a.tif", 1);
             return std::vector<std::string>{"-l", b.link, "-o", b.out, "--report", b.in, b.in};
         }},
        {"input folder inside the output folder",
         [](Batch& b) {
             // The output folder named here is the batch's own folder, which holds in. The
             // opposite nesting, an output folder below the input folder, is allowed and tested
             // further down.
             b.good(b.in + "/a.tif", 1);
             return std::vector<std::string>{"-l", b.link, "-o", b.dir.path(), b.in};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Batch batch;
        const linktest::ProcessResult run = linkconvert(c.args(batch));
        // Code 2 stands for a command that cannot be carried out and code 1 for files that failed.
        // Standard output is where a report of - sends its JSON, so messages have to stay out of
        // it.
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("linkconvert: "), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(batch.out));
    }
}

// A report that could not be written at the end is refused before anything
// is converted (the usage errors above have a missing folder and a folder),
// and looking at one changes nothing in it. A read-only folder or file stops
// only a user the system holds to permissions.
TEST(LinkConvert, ReportDestinationIsCheckedBeforeAnyOutput) {
    Batch batch;
    batch.good(batch.in + "/a.tif", 1);
    const std::string earlierReport = batch.dir.file("earlier.json");
    const Bytes earlier{'{', '}', '\n'};
    linktest::writeFile(earlierReport, earlier);
    // The link is a TIFF image, so the run ends early, with a report path that is valid and
    // already holds a file. A check that opened that file for writing afresh would empty it.
    const linktest::ProcessResult badLink =
        linkconvert({"-l", batch.in + "/a.tif", "-o", batch.out, "--report", earlierReport, batch.in});
    EXPECT_EQ(badLink.exitCode, 2) << badLink.err;
    EXPECT_EQ(linktest::readFile(earlierReport), earlier);

    const std::string lockedFolder = batch.dir.file("locked");
    fs::create_directories(lockedFolder);
    const auto writeBits = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(lockedFolder, writeBits, fs::perm_options::remove);
    fs::permissions(earlierReport, writeBits, fs::perm_options::remove);
    // Asks the system directly if the permissions hold, since root may write regardless. The
    // permissions are given back before the skip, because GTEST_SKIP leaves the function and the
    // folder must still be removable.
    const std::string probe = lockedFolder + "/probe";
    std::FILE* probed = std::fopen(probe.c_str(), "wb");
    if (probed != nullptr) {
        std::fclose(probed);
        fs::remove(probe);
        fs::permissions(lockedFolder, writeBits, fs::perm_options::add);
        fs::permissions(earlierReport, writeBits, fs::perm_options::add);
        GTEST_SKIP() << "this user may write into a read-only folder (root, or a system without such permissions)";
    }
    // Two ways to fail: a new file in a folder that takes none, and an existing file that may not
    // be written.
    for (const std::string& report : {lockedFolder + "/report.json", earlierReport}) {
        SCOPED_TRACE(report);
        const linktest::ProcessResult run =
            linkconvert({"-l", batch.link, "-o", batch.out, "--report", report, batch.in});
        EXPECT_EQ(run.exitCode, 2) << run.err;
        // The message is compared up to the colon, and the reason that follows is left open.
        EXPECT_NE(run.err.find("linkconvert: " + report + ": the report cannot be written there: "),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(fs::exists(batch.out));
    }
    EXPECT_EQ(filesBelow(lockedFolder), std::vector<std::string>{});
    EXPECT_EQ(linktest::readFile(earlierReport), earlier);
    fs::permissions(lockedFolder, writeBits, fs::perm_options::add);
    fs::permissions(earlierReport, writeBits, fs::perm_options::add);
}

TEST(LinkConvert, HelpAndVersion) {
    const linktest::ProcessResult help = linkconvert({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--no-clobber"), std::string::npos) << help.out;
    const linktest::ProcessResult version = linkconvert({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // rfind with position 0 looks at the start alone, so this asks that the output begin with the
    // name and version.
    EXPECT_EQ(version.out.rfind("linkconvert 1.0.0\n", 0), 0u) << version.out;
    EXPECT_NE(version.out.find("LIBTIFF"), std::string::npos) << version.out;
}

TEST(LinkConvert, FolderOfGoodAndBadFiles) {
    Batch batch;
    // The names cover an upper-case ending, which is taken, and readme.txt, which is not. cut.tif
    // and notes.tif end in .tif and so are taken, and fail at different points: one at a row, the
    // other on opening.
    batch.good(batch.in + "/b.tif", 1);
    batch.good(batch.in + "/A.TIFF", 2);
    batch.good(batch.in + "/c.tif", 3);
    linktest::writeFile(batch.in + "/cut.tif", cutShortTiff());
    linktest::writeFile(batch.in + "/notes.tif", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'T', 'I', 'F', 'F'});
    linktest::writeFile(batch.in + "/readme.txt", Bytes{'x'});
    const std::string report = batch.dir.file("report.json");

    // One worker and three have to give the same files, messages and report. The outputs are
    // removed between the two so that the second pass cannot succeed on the files of the first.
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        fs::remove_all(batch.out);
        const linktest::ProcessResult run =
            linkconvert({"-l", batch.link, "-o", batch.out, "-j", jobs, "--report", report, batch.in});
        // Failed files give code 1 although the other three were converted; they do not end the
        // batch.
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(run.out, "");
        // Nothing of the failed files, no temporary file.
        EXPECT_EQ(filesBelow(batch.out), (std::vector<std::string>{"A.TIFF", "b.tif", "c.tif"}));
        for (const char* name : {"A.TIFF", "b.tif", "c.tif"}) {
            EXPECT_EQ(convertedOf(batch.out + "/" + name), batch.reference(batch.in + "/" + name)) << name;
        }
        EXPECT_NE(run.err.find("cut.tif: ERR_IMAGE_READ_LINE: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("notes.tif: ERR_IMAGE_OPEN_READIMAGE: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("converted: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("linkconvert: 3 converted, 0 skipped, 2 failed in "), std::string::npos) << run.err;

        const Bytes text = linktest::readFile(report);
        const nlohmann::json json = nlohmann::json::parse(text.begin(), text.end());
        EXPECT_EQ(json["link"]["path"], batch.link);
        EXPECT_EQ(json["link"]["md5"], linkcore::md5OfFile(batch.link));
        ASSERT_EQ(json["files"].size(), 5u);
        // The report lists files in name order and not in the order they finished, which with
        // three workers may differ. readme.txt has no entry.
        const char* order[] = {"A.TIFF", "b.tif", "c.tif", "cut.tif", "notes.tif"};
        const char* status[] = {"converted", "converted", "converted", "failed", "failed"};
        for (std::size_t i = 0; i < 5; ++i) {
            const nlohmann::json& file = json["files"][i];
            EXPECT_EQ(fs::path(file["input"].get<std::string>()).filename(), order[i]);
            EXPECT_EQ(fs::path(file["output"].get<std::string>()).filename(), order[i]);
            EXPECT_EQ(file["status"], status[i]) << order[i];
            EXPECT_TRUE(file["seconds"].is_number());
        }
        EXPECT_EQ(json["files"][0]["width"], 24);
        EXPECT_EQ(json["files"][0]["height"], 12);
        EXPECT_EQ(json["files"][3]["identifier"], "ERR_IMAGE_READ_LINE");
        // The size is known for a file that failed late, since its header was read.
        EXPECT_EQ(json["files"][3]["width"], 40);
        EXPECT_EQ(json["files"][4]["identifier"], "ERR_IMAGE_OPEN_READIMAGE");
        EXPECT_FALSE(json["files"][4]["reason"].get<std::string>().empty());
        // The identifier key is left out of a converted file's entry rather than set to null, so
        // readers of the report have to test for it.
        EXPECT_FALSE(json["files"][0].contains("identifier"));
        EXPECT_EQ(json["totals"]["converted"], 3);
        EXPECT_EQ(json["totals"]["skipped"], 0);
        EXPECT_EQ(json["totals"]["failed"], 2);
    }
}

// Threads the system refuses (a process limit; here the test hook that does
// the same) are done without: the batch's workers, the placing threads and
// the converting threads that start take every file, down to the calling
// thread alone, with the same outputs, and one line says so.
TEST(LinkConvert, ThreadsTheSystemRefusesLeaveTheBatchToTheOthers) {
    Batch batch;
    for (const char* name : {"a.tif", "b.tif", "c.tif", "d.tif"}) {
        // The seed is the letter's code, 97 for a.tif to 100 for d.tif, so the four images differ
        // and an output written under the wrong name is noticed.
        batch.good(batch.in + "/" + name, static_cast<std::uint32_t>(name[0]));
    }
    linktest::writeFile(batch.in + "/notes.tif", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'T', 'I', 'F', 'F'});
    linktest::setEnvironment("LINK_THREADS", "4");
    for (const char* allowed : {"0", "1", "3"}) {
        SCOPED_TRACE(std::string(allowed) + " threads allowed");
        linktest::setEnvironment("LINK_TEST_REFUSE_THREADS_AFTER", allowed);
        fs::remove_all(batch.out);
        const linktest::ProcessResult run = linkconvert({"-l", batch.link, "-o", batch.out, "-j", "3", batch.in});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(filesBelow(batch.out), (std::vector<std::string>{"a.tif", "b.tif", "c.tif", "d.tif"}));
        for (const char* name : {"a.tif", "b.tif", "c.tif", "d.tif"}) {
            // The reference is made while the hook is still set, so linkapply runs short of
            // threads as well; its own tests show that its output does not change.
            EXPECT_EQ(convertedOf(batch.out + "/" + name), batch.reference(batch.in + "/" + name)) << name;
        }
        const std::string notice = "linkconvert: a thread could not be started (the system refused it); going on "
                                   "with the threads already running\n";
        // The notice has to appear exactly once, however many threads were refused: the second
        // search starts one character past the first find.
        const std::size_t first = run.err.find(notice);
        EXPECT_NE(first, std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(notice, first + 1), std::string::npos) << "said more than once: " << run.err;
        EXPECT_NE(run.err.find("notes.tif: ERR_IMAGE_OPEN_READIMAGE: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("linkconvert: 4 converted, 0 skipped, 1 failed in "), std::string::npos) << run.err;
    }
    linktest::unsetEnvironment("LINK_TEST_REFUSE_THREADS_AFTER");
    linktest::unsetEnvironment("LINK_THREADS");
}

TEST(LinkConvert, NoClobberResumesAnInterruptedBatch) {
    Batch batch;
    batch.good(batch.in + "/a.tif", 1);
    batch.good(batch.in + "/b.tif", 2);
    // As an interrupted run leaves it: a.tif done, b.tif not.
    fs::create_directories(batch.out);
    // Not a TIFF at all. That it stays as it is shows that -n goes by the existence of the output
    // and does not look inside; this relies on outputs appearing whole, so that one cut off is
    // never taken for done.
    const Bytes done{'d', 'o', 'n', 'e'};
    linktest::writeFile(batch.out + "/a.tif", done);

    const linktest::ProcessResult run = linkconvert({"-l", batch.link, "-o", batch.out, "-n", batch.in});
    // A skipped file is no failure, so the resumed run ends with 0.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(linktest::readFile(batch.out + "/a.tif"), done);
    EXPECT_EQ(convertedOf(batch.out + "/b.tif"), batch.reference(batch.in + "/b.tif"));
    EXPECT_NE(run.err.find("skipped: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("linkconvert: 1 converted, 1 skipped, 0 failed in "), std::string::npos) << run.err;

    // Without -n the existing output is replaced.
    const linktest::ProcessResult again = linkconvert({"-l", batch.link, "-o", batch.out, "-q", batch.in});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    // With -q a run in which nothing fails prints nothing at all.
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(convertedOf(batch.out + "/a.tif"), batch.reference(batch.in + "/a.tif"));
}

// A full output disk is no fault of the files: the batch starts no more of
// them, and the same command with -n goes on once there is room.
TEST(LinkConvert, AFullOutputDiskStopsTheBatchAndNoClobberGoesOn) {
    Batch batch;
    // A disk of one MiB takes the place of the output folder. Where it cannot be mounted the test
    // is skipped with the reason SmallDisk gives.
    linktest::SmallDisk disk(batch.out, 1024 * 1024);
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.reason();
    }
    constexpr int kFiles = 8;
    for (int i = 0; i < kFiles; ++i) {
        batch.good(batch.in + "/photo" + std::to_string(i) + ".tif", static_cast<std::uint32_t>(i));
    }
    disk.fill();
    const std::string report = batch.dir.file("report.json");
    // With one worker exactly one file meets the full disk, which makes the totals certain: 1
    // failed and 8 - 1 = 7 not started. The report goes to the batch's folder, outside the small
    // disk, so it can still be written.
    const linktest::ProcessResult full =
        linkconvert({"-l", batch.link, "-o", batch.out, "-j", "1", "--report", report, batch.in});
    EXPECT_EQ(full.exitCode, 1) << full.err;
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
    EXPECT_NE(full.err.find("run the same command again with -n"), std::string::npos) << full.err;
    const nlohmann::json totals = nlohmann::json::parse(linktest::readFile(report))["totals"];
    EXPECT_EQ(totals["failed"], 1) << totals.dump();
    EXPECT_EQ(totals["not_started"], kFiles - 1) << totals.dump();

    // Room has to be made before the second run. That run has no finished output to skip, so it
    // converts the eight files; the failed one must have left nothing that -n would take for done.
    disk.release();
    const linktest::ProcessResult resumed = linkconvert({"-l", batch.link, "-o", batch.out, "-n", batch.in});
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "/photo" + std::to_string(i) + ".tif";
        EXPECT_EQ(convertedOf(batch.out + name), batch.reference(batch.in + name)) << name;
    }
}

TEST(LinkConvert, FailingInputLeavesAnExistingOutputAsItWas) {
    Batch batch;
    const std::string input = batch.in + "/photo.tif";
    linktest::writeFile(input, cutShortTiff());
    fs::create_directories(batch.out);
    const std::string output = batch.out + "/photo.tif";
    const Bytes earlier{'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    linktest::writeFile(output, earlier);

    // Here -o names a file, not a folder. The output exists before the run, so the bytes compared
    // below show that a failed conversion does not touch what is already there.
    const linktest::ProcessResult run = linkconvert({"-l", batch.link, "-o", output, "-q", input});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("failed: " + input + ": ERR_IMAGE_READ_LINE: "), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("linkconvert: 0 converted"), std::string::npos) << "-q prints no summary";
    EXPECT_EQ(linktest::readFile(output), earlier);
    EXPECT_EQ(filesBelow(batch.out), std::vector<std::string>{"photo.tif"});
}

// Ctrl-C or SIGTERM in the middle of a large file: that file is abandoned
// (nothing at its final name, an earlier output there untouched, no
// temporary file), the files after it are not started, the report is still
// written, and the exit code says which request stopped the run.
TEST(LinkConvert, StopRequestsAbandonTheFileInProgressAndWriteTheReport) {
    if (!linktest::canInterruptChildren()) {
        GTEST_SKIP() << "this test runner has no console through which to send a Ctrl-Break";
    }
    Batch batch;
    // Large enough that one thread takes a good while over it.
    linktest::writeTiff8(batch.in + "/a-large.tif", 3000, 2000, 3, linktest::photoLikePixels(3000, 2000, 3));
    // The name sorts after a-large.tif, so with -j 1 it is still waiting when the stop request
    // arrives and is reported as not started.
    batch.good(batch.in + "/b-small.tif", 1);
    fs::create_directories(batch.out);
    const Bytes earlier{'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    linktest::writeFile(batch.out + "/a-large.tif", earlier);
    const std::string report = batch.dir.file("report.json");

    // The exit codes follow the shell's custom of 128 plus the signal number: 128 + 2 = 130 and
    // 128 + 15 = 143.
    const struct {
        int signal;
        int exitCode;
        const char* name;
    } cases[] = {{2, 130, "SIGINT"}, {15, 143, "SIGTERM"}};
    // One converting thread keeps the large file busy long enough for the request to fall in the
    // middle of it.
    linktest::setEnvironment("LINK_THREADS", "1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(report);
        linktest::RunLimits limits;
        limits.timeoutSeconds = 300;
        limits.interruptSignal = c.signal;
        // Once the large file's temporary output exists, it is being written.
        limits.interruptWhen = [&batch] {
            for (const auto& entry : fs::directory_iterator(batch.out)) {
                // Matches the fixed start of the temporary name; what follows is left open. An
                // interrupt sent before this file exists could come before any work had begun, and
                // the counts below would differ.
                if (entry.path().filename().string().rfind(".a-large.tif.linkconvert-partial-", 0) == 0) {
                    return true;
                }
            }
            return false;
        };
        const linktest::LimitedProcessResult run = linktest::runProgramLimited(
            LINKCONVERT_PATH, {"-l", batch.link, "-o", batch.out, "-j", "1", "--report", report, batch.in}, limits,
            "linkconvert");
        // If the program ended before the request was sent, the checks below would mean nothing,
        // so the test stops here.
        ASSERT_TRUE(run.interrupted) << run.err;
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(filesBelow(batch.out), std::vector<std::string>{"a-large.tif"});
        EXPECT_EQ(linktest::readFile(batch.out + "/a-large.tif"), earlier);
        EXPECT_NE(run.err.find("linkconvert: stopped: 0 converted, 0 skipped, 0 failed, 1 interrupted, 1 not started"),
                  std::string::npos)
            << run.err;

        const Bytes text = linktest::readFile(report);
        const nlohmann::json json = nlohmann::json::parse(text.begin(), text.end());
        ASSERT_EQ(json["files"].size(), 2u);
        EXPECT_EQ(json["files"][0]["status"], "interrupted");
        // The size was read before the stop, so the abandoned file's entry still has it.
        EXPECT_EQ(json["files"][0]["width"], 3000);
        EXPECT_EQ(json["files"][1]["status"], "not_started");
        EXPECT_EQ(json["totals"]["interrupted"], 1);
        EXPECT_EQ(json["totals"]["not_started"], 1);
    }
    linktest::unsetEnvironment("LINK_THREADS");
}

TEST(LinkConvert, OneInputFileAndTheMeaningsOfOutput) {
    Batch batch;
    const std::string input = batch.in + "/photo.tif";
    batch.good(input, 1);
    const Converted expected = batch.reference(input);
    fs::create_directories(batch.dir.file("existing"));
    // The three readings of -o with one input: a path that does not exist names the file, an
    // existing folder receives the input's own name, and a trailing slash asks for a folder that
    // is then made.
    const struct {
        std::string output;
        std::string written;
    } cases[] = {
        {batch.dir.file("named.tif"), batch.dir.file("named.tif")},
        {batch.dir.file("existing"), batch.dir.file("existing/photo.tif")},
        {batch.dir.file("made/") , batch.dir.file("made/photo.tif")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const linktest::ProcessResult run = linkconvert({"-l", batch.link, "-o", c.output, input});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(convertedOf(c.written), expected);
    }
}

TEST(LinkConvert, RecursiveKeepsTheFolderStructure) {
    Batch batch;
    batch.good(batch.in + "/top.tif", 1);
    batch.good(batch.in + "/sub/deeper/low.tiff", 2);
    batch.good(batch.in + "/sub/mid.Tif", 3);

    // Without -r the files further down are passed over without an error, and only top.tif is
    // converted.
    const linktest::ProcessResult flat = linkconvert({"-l", batch.link, "-o", batch.out, batch.in});
    EXPECT_EQ(flat.exitCode, 0) << flat.err;
    EXPECT_EQ(filesBelow(batch.out), std::vector<std::string>{"top.tif"});

    fs::remove_all(batch.out);
    const linktest::ProcessResult deep = linkconvert({"-l", batch.link, "-o", batch.out, "-r", batch.in});
    EXPECT_EQ(deep.exitCode, 0) << deep.err;
    EXPECT_EQ(filesBelow(batch.out), (std::vector<std::string>{"sub/deeper/low.tiff", "sub/mid.Tif", "top.tif"}));
    EXPECT_EQ(convertedOf(batch.out + "/sub/deeper/low.tiff"),
              batch.reference(batch.in + "/sub/deeper/low.tiff"));

#ifndef _WIN32
    // A link to a folder (here one that leads back up, a loop) is not
    // walked; a link named on the command line is the user's choice and is
    // followed.
    fs::remove_all(batch.out);
    // loop points from sub back to in. Were it walked, outputs such as sub/loop/top.tif would
    // appear, and the walk would have no natural end.
    fs::create_directory_symlink(batch.in, batch.in + "/sub/loop");
    const std::string linked = batch.dir.file("linked");
    fs::create_directory_symlink(batch.in + "/sub", linked);
    const linktest::ProcessResult links = linkconvert({"-l", batch.link, "-o", batch.out, "-r", batch.in, linked});
    EXPECT_EQ(links.exitCode, 0) << links.err;
    // Three images give five outputs: the two below sub are reached once through in, keeping sub/
    // in the path, and once through linked, whose own name is not part of it. The output names
    // differ, so this is no clash of two inputs for one output.
    EXPECT_EQ(filesBelow(batch.out), (std::vector<std::string>{"deeper/low.tiff", "mid.Tif", "sub/deeper/low.tiff",
                                                               "sub/mid.Tif", "top.tif"}));
#endif
}

TEST(LinkConvert, SuffixWritesBesideTheInputs) {
    Batch batch;
    batch.good(batch.in + "/photo.tif", 1);
    batch.good(batch.in + "/scan.TIFF", 2);
    const std::string loose = batch.dir.file("loose.tif");
    batch.good(loose, 3);

    // The suffix goes between the stem and the extension, and the extension keeps its case:
    // scan.TIFF becomes scan_cmyk.TIFF. The folder and the single file follow the same rule, each
    // output lying beside its own input.
    const linktest::ProcessResult run = linkconvert({"-l", batch.link, "-s", "_cmyk", batch.in, loose});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(filesBelow(batch.in),
              (std::vector<std::string>{"photo.tif", "photo_cmyk.tif", "scan.TIFF", "scan_cmyk.TIFF"}));
    EXPECT_EQ(convertedOf(batch.in + "/scan_cmyk.TIFF"), batch.reference(batch.in + "/scan.TIFF"));
    EXPECT_EQ(convertedOf(batch.dir.file("loose_cmyk.tif")), batch.reference(loose));
}

TEST(LinkConvert, OutputsNamingAnInputOrTheLinkFailAndLeaveThemAlone) {
    Batch batch;
    const std::string input = batch.in + "/photo.tif";
    batch.good(input, 1);
    // The bytes of both files before any run, compared at the end: a refusal that came after
    // opening the output for writing would already have emptied them.
    const Bytes image = linktest::readFile(input);
    const Bytes link = linktest::readFile(batch.link);

    const linktest::ProcessResult self = linkconvert({"-l", batch.link, "-s", "", input});
    EXPECT_EQ(self.exitCode, 1);
    EXPECT_NE(self.err.find("ERR_IMAGE_OPEN_WRITEIMAGE: names the input image"), std::string::npos) << self.err;

    // The link is an existing file and not a folder, so -o takes it as the name of the output. The
    // clash is counted as a failure of that one file, with code 1, and not as a usage error.
    const linktest::ProcessResult onLink = linkconvert({"-l", batch.link, "-o", batch.link, input});
    EXPECT_EQ(onLink.exitCode, 1);
    EXPECT_NE(onLink.err.find("names the device link"), std::string::npos) << onLink.err;

    EXPECT_EQ(linktest::readFile(input), image);
    EXPECT_EQ(linktest::readFile(batch.link), link);
    EXPECT_EQ(filesBelow(batch.in), std::vector<std::string>{"photo.tif"});
}

// The report's entries by input file name: status, and reason where given.
std::map<std::string, std::string> statusesOf(const std::string& report) {
    const Bytes text = linktest::readFile(report);
    const nlohmann::json json = nlohmann::json::parse(text.begin(), text.end());
    std::map<std::string, std::string> statuses;
    for (const nlohmann::json& file : json["files"]) {
        std::string status = file["status"].get<std::string>();
        if (file.contains("reason")) {
            status += ": " + file["reason"].get<std::string>();
        }
        if (file["output"].is_null()) {
            status += " (no output)";
        }
        // Keyed by the bare file name, so a batch whose report is read this way needs names that
        // differ across folders. u8string gives a std::string up to C++17; from C++20 on it gives
        // another type, which does not fit here.
        statuses[fs::path(file["input"].get<std::string>()).filename().u8string()] = status;
    }
    return statuses;
}

// Equality of two such maps means the same set of files with the same bytes, so one comparison
// finds added, lost and changed files.
std::map<std::string, Bytes> contentsBelow(const std::string& folder) {
    std::map<std::string, Bytes> contents;
    for (const std::string& file : filesBelow(folder)) {
        contents[file] = linktest::readFile(folder + "/" + file);
    }
    return contents;
}

// A batch run again, as it was or with -n, finds its own outputs among the
// files it is given: they are never taken for inputs. Run as it was, it
// converts the originals again (to the same bytes); with -n it converts
// nothing.
TEST(LinkConvert, RunningABatchAgainLeavesItsOwnOutputsAlone) {
    // The last words in brackets are not in the report: statusesOf adds them when the entry's
    // output is null.
    const std::string suffixed = "an output of this command: its name ends in _cmyk (no output)";
    const struct {
        const char* name;
        std::vector<std::string> options;
        std::vector<std::string> outputs;  // below in/, written by the first run
        std::map<std::string, std::string> again, resumed;  // the report's statuses
        const char* againSummary;
    } cases[] = {
        {"-s beside the inputs",
         {"-s", "_cmyk"},
         {"a_cmyk.tif", "sub/b_cmyk.TIF"},
         {{"a.tif", "converted"}, {"a_cmyk.tif", "skipped: " + suffixed}, {"b.TIF", "converted"},
          {"b_cmyk.TIF", "skipped: " + suffixed}},
         {{"a.tif", "skipped: its output exists"}, {"a_cmyk.tif", "skipped: " + suffixed},
          {"b.TIF", "skipped: its output exists"}, {"b_cmyk.TIF", "skipped: " + suffixed}},
         "linkconvert: 2 converted, 2 skipped, 0 failed in "},
        // The output folder below the input folder is not walked.
        {"-o inside the input folder",
         {"-o", "IN/cmyk"},
         {"cmyk/a.tif", "cmyk/sub/b.TIF"},
         {{"a.tif", "converted"}, {"b.TIF", "converted"}},
         {{"a.tif", "skipped: its output exists"}, {"b.TIF", "skipped: its output exists"}},
         "linkconvert: 2 converted, 0 skipped, 0 failed in "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Batch batch;
        batch.good(batch.in + "/a.tif", 1);
        batch.good(batch.in + "/sub/b.TIF", 2);
        const std::vector<std::string> originals = filesBelow(batch.in);
        std::vector<std::string> args{"-l", batch.link, "-r", "--report", batch.dir.file("report.json")};
        for (const std::string& option : c.options) {
            // IN/cmyk in the table stands for a folder of the Batch, whose path is not known until
            // the case runs.
            args.push_back(option == "IN/cmyk" ? batch.in + "/cmyk" : option);
        }
        args.push_back(batch.in);
        auto withNoClobber = [&args] {
            std::vector<std::string> more = args;
            more.insert(more.begin(), "-n");
            return more;
        };

        const linktest::ProcessResult first = linkconvert(args);
        ASSERT_EQ(first.exitCode, 0) << first.err;
        std::vector<std::string> all = originals;
        all.insert(all.end(), c.outputs.begin(), c.outputs.end());
        std::sort(all.begin(), all.end());
        ASSERT_EQ(filesBelow(batch.in), all);
        // outputs[1] is the conversion of sub/b.TIF in both cases; the order of that list matters.
        EXPECT_EQ(convertedOf(batch.in + "/" + c.outputs[1]), batch.reference(batch.in + "/sub/b.TIF"));
        const std::map<std::string, Bytes> written = contentsBelow(batch.in);

        const linktest::ProcessResult again = linkconvert(args);
        EXPECT_EQ(again.exitCode, 0) << again.err;
        EXPECT_NE(again.err.find(c.againSummary), std::string::npos) << again.err;
        // The originals were converted anew, and the result must be the same byte for byte, with
        // no a_cmyk_cmyk.tif or cmyk/cmyk/a.tif beside it.
        EXPECT_EQ(contentsBelow(batch.in), written);
        EXPECT_EQ(statusesOf(batch.dir.file("report.json")), c.again);

        const linktest::ProcessResult resumed = linkconvert(withNoClobber());
        EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
        EXPECT_NE(resumed.err.find("linkconvert: 0 converted, "), std::string::npos) << resumed.err;
        EXPECT_NE(resumed.err.find("a.tif: its output exists ("), std::string::npos) << resumed.err;
        EXPECT_EQ(contentsBelow(batch.in), written);
        EXPECT_EQ(statusesOf(batch.dir.file("report.json")), c.resumed);
    }
}

// Outputs named one by one, as a shell's pattern names them on a second run,
// are outputs too: skipped, and replaced by their originals' conversion.
TEST(LinkConvert, OutputsNamedOnTheCommandLineAreSkipped) {
    const struct {
        const char* name;
        std::vector<std::string> options;
        const char* output;  // in the batch's folder, there before the run
        std::string reason;
    } cases[] = {
        {"name ending in the suffix", {"-s", "_cmyk"}, "in/photo_cmyk.tif",
         "an output of this command: its name ends in _cmyk"},
#ifdef _WIN32
        // Names compared as Windows compares them.
        {"suffix in another case", {"-s", "_cmyk"}, "in/photo_CMYK.tif",
         "an output of this command: its name ends in _cmyk"},
#endif
        {"file in the output folder", {"-o", "OUT"}, "out/photo.tif",
         "an output of this command: it is in the output folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Batch batch;
        const std::string input = batch.in + "/photo.tif";
        batch.good(input, 1);
        const std::string output = batch.dir.file(c.output);
        batch.good(output, 2);  // not what photo.tif converts to
        std::vector<std::string> args{"-l", batch.link, "--report", "-"};
        for (const std::string& option : c.options) {
            args.push_back(option == "OUT" ? batch.out : option);
        }
        args.push_back(input);
        args.push_back(output);
        const linktest::ProcessResult run = linkconvert(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find("skipped: " + output + ": " + c.reason + "\n"), std::string::npos) << run.err;
        const nlohmann::json json = nlohmann::json::parse(run.out);
        ASSERT_EQ(json["files"].size(), 2u);
        EXPECT_EQ(json["files"][0]["status"], "converted");
        EXPECT_EQ(json["files"][1]["status"], "skipped");
        EXPECT_EQ(json["files"][1]["reason"], c.reason);
        EXPECT_TRUE(json["files"][1]["output"].is_null());
        EXPECT_EQ(json["totals"]["skipped"], 1);
        // The output path reported for photo.tif is that of the planted file, so this shows that
        // it was replaced although it was skipped as an input.
        EXPECT_EQ(convertedOf(json["files"][0]["output"].get<std::string>()), batch.reference(input));
    }
}

TEST(LinkConvert, ReportOnStandardOutputIsJson) {
    Batch batch;
    batch.good(batch.in + "/a.tif", 1);
    const linktest::ProcessResult run = linkconvert({"-l", batch.link, "-o", batch.out, "--report", "-", batch.in});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // parse throws on text around the JSON, so this also shows that nothing else goes to standard
    // output.
    const nlohmann::json json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["files"].size(), 1u);
    EXPECT_EQ(json["files"][0]["status"], "converted");
    EXPECT_EQ(json["totals"]["converted"], 1);
    EXPECT_EQ(json["link"]["md5"].get<std::string>().size(), 32u);
}

TEST(LinkConvert, ProfileIdNamesTheLinkWhenItHasOne) {
    Batch batch;
    batch.good(batch.in + "/a.tif", 1);
    Bytes link = linktest::readFile(batch.link);
    // Fills bytes 84 to 99 of the header, the profile ID, with their own offsets: 84 is 54 in
    // hexadecimal and 99 is 63, the first and last pairs of the expected text. The ID is made up,
    // and the run still succeeds, so it is reported and not checked against the contents.
    for (std::size_t i = 84; i < 100; ++i) {
        link[i] = static_cast<std::uint8_t>(i);
    }
    linktest::writeFile(batch.link, link);
    const linktest::ProcessResult run = linkconvert({"-l", batch.link, "-o", batch.out, "--report", "-", batch.in});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["link"]["profile_id"], "5455565758595a5b5c5d5e5f60616263");
    // The report names the link by its ID or by an MD5 of the file, not by both.
    EXPECT_FALSE(json["link"].contains("md5"));
}

#endif

}  // namespace
