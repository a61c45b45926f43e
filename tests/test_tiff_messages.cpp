// libtiff's messages about a job's files, through the conversion job
// in-process: they reach the job's own sink and no other, with jobs on two
// threads at once; each policy lets libtiff's process-wide handlers print
// what it always did and no more; and the jobs leave those handlers alone.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <atomic>
#include <cstdarg>
#include <string>
#include <thread>
#include <vector>

#include "ConversionJob.h"
#include "LinkApplyPolicy.h"
#include "ProfileBuilder.h"
#include "RecordingSink.h"
#include "TiffFixtures.h"

using linktest::Bytes;
using linktiff::LibraryMessages;

namespace {

// libtiff's process-wide handlers for the length of a test: counting, not
// printing, so that a test sees what would have been printed.
std::atomic<int> processWideErrors{0};
std::atomic<int> processWideWarnings{0};

void countError(const char*, const char*, va_list) { ++processWideErrors; }
void countWarning(const char*, const char*, va_list) { ++processWideWarnings; }

class ProcessWideHandlers {
public:
    ProcessWideHandlers()
        : errors_(TIFFSetErrorHandler(countError)), warnings_(TIFFSetWarningHandler(countWarning)) {
        processWideErrors = 0;
        processWideWarnings = 0;
    }
    ~ProcessWideHandlers() {
        TIFFSetErrorHandler(errors_);
        TIFFSetWarningHandler(warnings_);
    }
    ProcessWideHandlers(const ProcessWideHandlers&) = delete;
    ProcessWideHandlers& operator=(const ProcessWideHandlers&) = delete;

    // Whether the handlers are still the ones installed here.
    static bool untouched() {
        const TIFFErrorHandler errors = TIFFSetErrorHandler(countError);
        const TIFFErrorHandler warnings = TIFFSetWarningHandler(countWarning);
        return errors == countError && warnings == countWarning;
    }

private:
    TIFFErrorHandler errors_;
    TIFFErrorHandler warnings_;
};

constexpr std::uint32_t kWidth = 16;
constexpr std::uint32_t kHeight = 400;

struct Files {
    linktest::TempDir dir;
    std::string good = dir.file("good.tif");
    // A directory with a private tag, which libtiff warns about, and pixels
    // cut short halfway, which it reports as an error when the rows run out.
    std::string damaged = dir.file("damaged.tif");
    std::string link = dir.file("link.icc");

    Files() {
        linktest::writeTiff8(good, kWidth, kHeight, 3, linktest::photoLikePixels(kWidth, kHeight, 3), COMPRESSION_LZW);
        Bytes half = linktest::photoLikePixels(kWidth, kHeight, 3);
        half.resize(half.size() / 2);
        linktest::writeFile(damaged, linktest::leadingDirectoryTiff(kWidth, kHeight, 3, half, true));
        linktest::writeFile(link, linktest::buildDeviceLink(linktest::makeLutFields(true, 3, 4, 5, 64, 256)));
    }
};

struct JobRun {
    linktiff::JobResult result;
    linktest::RecordingSink sink;
};

void convert(const std::string& input, const std::string& output, const Files& files, LibraryMessages messages,
             JobRun& run) {
    linktiff::ConversionJob job;
    job.inputPath = input;
    job.outputPath = output;
    job.profilePath = files.link;
    job.policy = linkapply::linkApplyPolicy();
    job.policy.progress = false;
    job.policy.libraryMessages = messages;
    job.threads = 2;
    run.result = linktiff::runConversionJob(job, run.sink);
}

bool startsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

// What libtiff says about the damaged file, whatever the policy prints: the
// warning about the directory, then the error about the rows, every line
// naming the file.
void expectDamagedFilesMessages(const std::vector<std::string>& details, const std::string& damaged) {
    ASSERT_GE(details.size(), 2U);
    for (const std::string& line : details) {
        EXPECT_TRUE(startsWith(line, damaged + ": ")) << line;
    }
    EXPECT_NE(details.front().find("Warning, "), std::string::npos) << details.front();
    EXPECT_EQ(details.back().find("Warning, "), std::string::npos) << details.back();
}

}  // namespace

TEST(TiffMessages, JobsSideBySideEachGetTheirOwnFilesMessagesAlone) {
    const Files files;
    const ProcessWideHandlers handlers;
    // Rounds, so that the two jobs' threads meet at different points.
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        JobRun good;
        JobRun damaged;
        std::thread first(
            [&] { convert(files.good, files.dir.file("good-out.tif"), files, LibraryMessages::ToSink, good); });
        std::thread second(
            [&] { convert(files.damaged, files.dir.file("damaged-out.tif"), files, LibraryMessages::ToSink, damaged); });
        first.join();
        second.join();

        EXPECT_TRUE(good.result.converted);
        EXPECT_TRUE(good.sink.details().empty()) << good.sink.details().front();
        ASSERT_FALSE(damaged.result.converted);
        EXPECT_STREQ(damaged.result.identifier, "ERR_IMAGE_READ_LINE\n");
        expectDamagedFilesMessages(damaged.sink.details(), files.damaged);
    }
    EXPECT_EQ(processWideErrors, 0);
    EXPECT_EQ(processWideWarnings, 0);
    EXPECT_TRUE(ProcessWideHandlers::untouched());
}

TEST(TiffMessages, ThePolicyChoosesWhatLibtiffPrintsAndTheSinkGetsEverything) {
    const Files files;
    const struct {
        LibraryMessages messages;
        bool warningsPrinted;
        bool errorsPrinted;
    } cases[] = {
        {LibraryMessages::Printed, true, true},
        {LibraryMessages::WarningsDropped, false, true},
        {LibraryMessages::ToSink, false, false},
    };
    std::vector<std::string> firstDetails;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.messages));
        const ProcessWideHandlers handlers;
        JobRun run;
        convert(files.damaged, files.dir.file("out.tif"), files, c.messages, run);
        EXPECT_STREQ(run.result.identifier, "ERR_IMAGE_READ_LINE\n");
        expectDamagedFilesMessages(run.sink.details(), files.damaged);
        int warnings = 0;
        for (const std::string& line : run.sink.details()) {
            warnings += line.find(": Warning, ") != std::string::npos ? 1 : 0;
        }
        const int errors = static_cast<int>(run.sink.details().size()) - warnings;
        EXPECT_EQ(processWideWarnings, c.warningsPrinted ? warnings : 0);
        EXPECT_EQ(processWideErrors, c.errorsPrinted ? errors : 0);
        EXPECT_TRUE(ProcessWideHandlers::untouched());
        // The sink's account does not depend on what was printed.
        if (firstDetails.empty()) {
            firstDetails = run.sink.details();
        }
        EXPECT_EQ(run.sink.details(), firstDetails);
    }
}

// An output that cannot be opened: libtiff's words about it, which it printed
// when it opened the file itself, still come where the policy sends them.
TEST(TiffMessages, AnOutputThatCannotBeOpenedIsReportedInLibtiffsWords) {
    const Files files;
    const std::string output = files.dir.file("absent/out.tif");
    for (const LibraryMessages messages : {LibraryMessages::Printed, LibraryMessages::ToSink}) {
        const ProcessWideHandlers handlers;
        JobRun run;
        convert(files.good, output, files, messages, run);
        EXPECT_STREQ(run.result.identifier, "ERR_IMAGE_OPEN_WRITEIMAGE\n");
        ASSERT_EQ(run.sink.details().size(), 1U);
        EXPECT_TRUE(startsWith(run.sink.details()[0], output + ": TIFFOpen")) << run.sink.details()[0];
        EXPECT_EQ(processWideErrors, messages == LibraryMessages::Printed ? 1 : 0);
    }
}
