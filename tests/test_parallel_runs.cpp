// Both programs as processes under different LINK_THREADS settings: the same
// standard output and the same output file, byte for byte, whether a run
// completes, meets an unreadable row or a disk that fills up; and memory that
// does not grow with the image's height.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "Process.h"
#include "ProfileBuilder.h"
#include "Sanitizer.h"
#include "TiffFixtures.h"

#if !defined(LINKAPPLY_PATH) || !defined(CMYKLINK_PATH)
#error "the linkapply and cmyklink programs must be built for these tests"
#endif

using linktest::Bytes;
using linktest::TempDir;

namespace {

// Sets LINK_THREADS for the programs this process starts, for one scope.
class ThreadSetting {
public:
    explicit ThreadSetting(const char* value) {
        if (const char* previous = std::getenv("LINK_THREADS")) {
            previous_ = previous;
        }
        linktest::setEnvironment("LINK_THREADS", value);
    }
    ~ThreadSetting() {
        if (previous_) {
            linktest::setEnvironment("LINK_THREADS", previous_->c_str());
        } else {
            linktest::unsetEnvironment("LINK_THREADS");
        }
    }
    ThreadSetting(const ThreadSetting&) = delete;
    ThreadSetting& operator=(const ThreadSetting&) = delete;

private:
    std::optional<std::string> previous_;
};

// What a run shows and leaves.
struct Outcome {
    int exitCode = -1;
    std::string out;
    Bytes file;  // the output file; empty when there is none
    long peakMemoryKb = 0;
};

// One way to call a program: which one, and what follows its three paths.
struct Mode {
    const char* name;
    const char* program;
    std::vector<std::string> extra;
};

const Mode kLinkapplyLzw{"linkapply LZW", LINKAPPLY_PATH, {}};
const Mode kLinkapplyNone{"linkapply uncompressed", LINKAPPLY_PATH, {"0"}};
const Mode kCmyklink{"cmyklink", CMYKLINK_PATH, {}};

struct Files {
    TempDir dir;
    std::string input = dir.file("in.tif");
    std::string output = dir.file("out.tif");
    std::string link = dir.file("link.icc");

    void writeLink(int inputs, int outputs) {
        linktest::writeFile(link, linktest::buildDeviceLink(linktest::makeLutFields(true, inputs, outputs, 5, 64, 256)));
    }

    // With `readOutput` false the output is left on disk: a copy held in this
    // process would count in the peak memory of the next child, which starts
    // as a copy of this process.
    Outcome run(const Mode& mode, const char* threads, unsigned long long fileSizeLimit = 0,
                bool readOutput = true) const {
        ThreadSetting setting(threads);
        std::remove(output.c_str());
        std::vector<std::string> args{input, output, link};
        args.insert(args.end(), mode.extra.begin(), mode.extra.end());
        linktest::RunLimits limits;
        limits.fileSizeLimit = fileSizeLimit;
        const linktest::LimitedProcessResult r = linktest::runProgramLimited(mode.program, args, limits);
        EXPECT_EQ(r.signal, 0) << r.err;
        Outcome outcome{r.exitCode, r.out, {}, r.peakMemoryKb};
        if (readOutput && linktest::fileExists(output)) {
            outcome.file = linktest::readFile(output);
        }
        return outcome;
    }
};

// Runs on one thread first, then on others: every outcome must equal the
// first. Returns the first.
Outcome expectSameOnEveryThreadCount(const Files& files, const Mode& mode, unsigned long long fileSizeLimit = 0) {
    const Outcome single = files.run(mode, "1", fileSizeLimit);
    // "0" and "many" are not counts: they leave the processor count.
    for (const char* threads : {"2", "3", "8", "0", "many"}) {
        SCOPED_TRACE(std::string("LINK_THREADS=") + threads);
        const Outcome other = files.run(mode, threads, fileSizeLimit);
        EXPECT_EQ(other.exitCode, single.exitCode);
        EXPECT_EQ(other.out, single.out);
        EXPECT_TRUE(other.file == single.file) << "the output files differ";
    }
    return single;
}

std::string progressUpTo(int lastRow, int height) {
    std::string text;
    char line[64];
    for (int row = 0; row <= lastRow; row += 100) {
        std::snprintf(line, sizeof line, "Processing %5dline/[%5d]line.\r", row, height);
        text += line;
    }
    return text;
}

struct Image {
    std::uint32_t width;
    std::uint32_t height;
    int inputs;
    int outputs;
};

std::string describe(const Mode& mode, const Image& image) {
    return std::string(mode.name) + ", " + std::to_string(image.width) + "x" + std::to_string(image.height) + ", " +
           std::to_string(image.inputs) + " to " + std::to_string(image.outputs) + " channels";
}

// An LZW image whose rows come in strips of 10; strip `broken` is garbage,
// so row 10 * broken is the first that cannot be read.
void writeImageBrokenAtStrip(const std::string& path, const Image& image, std::uint32_t broken) {
    linktest::TiffLayout layout;
    layout.width = image.width;
    layout.height = image.height;
    layout.samplesPerPixel = static_cast<std::uint16_t>(image.inputs);
    layout.compression = COMPRESSION_LZW;
    layout.rowsPerStrip = 10;
    linktest::writeTiff(path, layout, linktest::photoLikePixels(image.width, image.height, layout.samplesPerPixel));
    const linktest::StripExtent strip = linktest::stripExtents(path).at(broken);
    Bytes file = linktest::readFile(path);
    for (std::uint64_t i = 0; i < strip.byteCount; ++i) {
        file.at(static_cast<std::size_t>(strip.offset + i)) = 0xFF;
    }
    linktest::writeFile(path, file);
}

}  // namespace

// One row per output strip (2100 pixels of 4 samples are over 8192 bytes),
// two, and many with a short last strip; inverted samples; grey; both
// compressions of linkapply.
TEST(ParallelRuns, CompleteRunsGiveTheSameOutputOnEveryThreadCount) {
    struct Case {
        Mode mode;
        Image image;
    };
    const Case cases[] = {
        {kLinkapplyLzw, {2100, 230, 3, 4}},  {kLinkapplyLzw, {37, 250, 3, 8}},  {kLinkapplyLzw, {900, 130, 3, 1}},
        {kLinkapplyNone, {600, 250, 3, 4}},  {kLinkapplyNone, {70, 101, 3, 6}}, {kCmyklink, {2100, 230, 3, 4}},
        {kCmyklink, {1000, 205, 4, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.mode, c.image));
        Files files;
        files.writeLink(c.image.inputs, c.image.outputs);
        linktest::writeTiff8(files.input, c.image.width, c.image.height, static_cast<std::uint16_t>(c.image.inputs),
                             linktest::photoLikePixels(c.image.width, c.image.height,
                                                       static_cast<std::uint16_t>(c.image.inputs)),
                             COMPRESSION_LZW);
        const Outcome outcome = expectSameOnEveryThreadCount(files, c.mode);
        const int height = static_cast<int>(c.image.height);
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.out,
                  "Number of Output channel is " + std::to_string(c.image.outputs) + ".\n" +
                      progressUpTo(height - 1, height));
        EXPECT_EQ(linktest::readTiff(files.output).height, c.image.height);
    }
}

// Rows that cannot be read at the top, at the start of an output strip, in
// the middle of one and near the end: the run stops there after the same
// progress lines, and the output keeps the rows before.
TEST(ParallelRuns, AnUnreadableRowStopsEveryThreadCountAtTheSameRow) {
    struct Case {
        Mode mode;
        Image image;
        std::uint32_t brokenStrip;
    };
    const Case cases[] = {
        // 300 RGBA pixels: 6 rows per output strip, so row 150 starts one.
        {kLinkapplyLzw, {300, 250, 3, 4}, 15}, {kLinkapplyLzw, {300, 250, 3, 4}, 0},
        {kLinkapplyLzw, {2100, 250, 3, 8}, 23}, {kLinkapplyNone, {300, 250, 3, 4}, 13},
        {kCmyklink, {300, 250, 3, 4}, 15},      {kCmyklink, {700, 250, 3, 4}, 11},
        {kCmyklink, {2100, 250, 4, 4}, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.mode, c.image) + ", strip " + std::to_string(c.brokenStrip) + " broken");
        Files files;
        files.writeLink(c.image.inputs, c.image.outputs);
        writeImageBrokenAtStrip(files.input, c.image, c.brokenStrip);
        const Outcome outcome = expectSameOnEveryThreadCount(files, c.mode);
        const int failing = static_cast<int>(c.brokenStrip * 10);
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.out, "Number of Output channel is " + std::to_string(c.image.outputs) + ".\n" +
                                   progressUpTo(failing, static_cast<int>(c.image.height)) + "ERR_IMAGE_READ_LINE\n");
        // The rows before the failing one, and no more. (A cut uncompressed
        // strip is read back in pieces, so only the coded ones tell.)
        if (c.mode.extra.empty()) {
            EXPECT_EQ(linktest::readTiff(files.output).pixels.size(),
                      std::size_t{c.image.width} * static_cast<std::size_t>(c.image.outputs * failing));
        }
    }
}

// A disk that fills up early, halfway and only when the output is completed.
// An uncompressed output is written at the end as far as its progress lines
// tell: its failure shows after the last of them, whenever the disk filled.
TEST(ParallelRuns, AFullDiskStopsEveryThreadCountAtTheSameRow) {
    if (!linktest::kFileSizeLimitWorks) {
        GTEST_SKIP() << "a full disk is simulated with a file-size limit (RLIMIT_FSIZE), which Windows lacks";
    }
    const Image image{900, 330, 3, 4};
    for (const Mode* mode : {&kLinkapplyLzw, &kLinkapplyNone, &kCmyklink}) {
        Files files;
        files.writeLink(image.inputs, image.outputs);
        linktest::writeTiff8(files.input, image.width, image.height, 3,
                             linktest::photoLikePixels(image.width, image.height, 3));
        const std::size_t complete = files.run(*mode, "1").file.size();
        ASSERT_GT(complete, 4096U);
        for (const std::size_t limit : {std::size_t{3000}, complete / 2, complete - 64}) {
            SCOPED_TRACE(describe(*mode, image) + ", files limited to " + std::to_string(limit) + " bytes");
            const Outcome outcome = expectSameOnEveryThreadCount(files, *mode, limit);
            EXPECT_EQ(outcome.exitCode, 1);
            const std::string ending = "ERR_IMAGE_WRITE_LINE\n";
            ASSERT_GE(outcome.out.size(), ending.size());
            EXPECT_EQ(outcome.out.substr(outcome.out.size() - ending.size()), ending);
            if (mode == &kLinkapplyNone || limit == complete - 64) {
                EXPECT_EQ(outcome.out, "Number of Output channel is 4.\n" + progressUpTo(329, 330) + ending);
            }
        }
    }
}

// Inputs are read, not mapped, a row of tiles or a strip of each plane at a
// time, and an uncompressed output is written as it goes: an image eight
// times as tall needs hardly more memory, in every layout and depth. The
// margin allows for the allocator's per-thread pools, whose peak depends on
// timing; a mapped input or a whole-image strip would add more than 12 MiB here.
TEST(ParallelRuns, PeakMemoryDoesNotGrowWithTheHeight) {
    if (linktest::kUnderAddressSanitizer) {
        GTEST_SKIP() << "the sanitizer's shadow memory and quarantine swamp the figures";
    }
    constexpr long kMarginKb = 4096;
    struct Layout {
        const char* name;
        std::uint16_t bits;
        bool tiled;
        bool separate;
    };
    const Layout layouts[] = {
        {"8-bit contiguous strips", 8, false, false},
        {"8-bit tiles", 8, true, false},
        {"8-bit separate planes", 8, false, true},
        {"16-bit contiguous strips", 16, false, false},
        {"16-bit separate tiles", 16, true, true},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        Files shortFiles;
        Files tallFiles;
        for (Files* files : {&shortFiles, &tallFiles}) {
            const std::uint32_t height = files == &shortFiles ? 400 : 3200;
            files->writeLink(3, 4);
            // Uncompressed: a mapped input would bring every byte of it in.
            linktest::TiffLayout stored;
            stored.width = 1500;
            stored.height = height;
            stored.samplesPerPixel = 3;
            stored.bitsPerSample = layout.bits;
            stored.tiled = layout.tiled;
            stored.tileWidth = 256;
            stored.tileLength = 128;
            stored.planarConfig = layout.separate ? 2 : 1;
            stored.rowsPerStrip = layout.separate ? 64 : 0;
            const std::uint32_t sampleBytes = layout.bits / 8U;
            linktest::writeLaidOutTiff(files->input, stored,
                                       linktest::photoLikePixels(1500 * sampleBytes, height, 3));
        }
        for (const Mode& mode : {kLinkapplyLzw, kLinkapplyNone, kCmyklink}) {
            SCOPED_TRACE(mode.name);
            const Outcome shortRun = shortFiles.run(mode, "2", 0, false);
            const Outcome tallRun = tallFiles.run(mode, "2", 0, false);
            ASSERT_EQ(shortRun.exitCode, 0);
            ASSERT_EQ(tallRun.exitCode, 0);
            EXPECT_LE(tallRun.peakMemoryKb, shortRun.peakMemoryKb + kMarginKb)
                << "1500x400: " << shortRun.peakMemoryKb << " KB, 1500x3200: " << tallRun.peakMemoryKb << " KB";
        }
    }
}
