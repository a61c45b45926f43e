#include "BatchRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <thread>

#include "ConversionJob.h"
#include "FileIdentity.h"
#include "LinkConvertPolicy.h"
#include "LoadedLink.h"
#include "MessageSink.h"
#include "SafeOutput.h"
#include "TiffOpen.h"

namespace linkconvert {

namespace {

// The identifier under which an output that cannot be made or put in place
// fails, as the job names a refused output.
const char* const kOutputRefused = "ERR_IMAGE_OPEN_WRITEIMAGE";

// Keeps one file's messages from its job, so that its failure is reported as
// one line, whole, however many files run at once.
class FileMessages : public linkcore::MessageSink {
public:
    void text(const std::string&) override {}
    void reason(const std::string&, const std::string& reason) override {
        if (!reasons_.empty()) {
            reasons_ += "; ";
        }
        reasons_ += reason;
    }
    const std::string& reasons() const { return reasons_; }

private:
    std::string reasons_;
};

void readSize(const std::string& input, FileOutcome& outcome) {
    TIFF* tiff = linktiff::openTiff(input, "r");
    if (tiff == nullptr) {
        return;
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) == 1 && TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) == 1) {
        outcome.sizeKnown = true;
        outcome.width = width;
        outcome.height = height;
    }
    TIFFClose(tiff);
}

void fail(FileOutcome& outcome, const std::string& identifier, const std::string& reason) {
    outcome.status = FileStatus::Failed;
    outcome.identifier = identifier;
    outcome.reason = reason;
}

FileOutcome convertFile(const PlannedFile& file, const linktiff::LoadedLink& link, const BatchSettings& settings) {
    FileOutcome outcome;
    if (!file.refusal.empty()) {
        fail(outcome, kOutputRefused, file.refusal);
        return outcome;
    }
    if (settings.noClobber && pathExists(file.output)) {
        outcome.status = FileStatus::Skipped;
        return outcome;
    }
    // The job checks the name it writes, which is the temporary one: the
    // final name is checked here, before anything is written.
    const std::string clash = programsupport::outputClash(file.output, file.input, link.path());
    if (!clash.empty()) {
        fail(outcome, kOutputRefused, clash);
        return outcome;
    }
    readSize(file.input, outcome);
    std::string reason;
    if (!makeOutputFolder(file.output, reason)) {
        fail(outcome, kOutputRefused, reason);
        return outcome;
    }

    linktiff::ConversionJob job;
    job.inputPath = file.input;
    job.outputPath = temporaryPathFor(file.output);
    job.profilePath = link.path();
    job.policy = linkConvertPolicy();
    job.threads = settings.threadsPerFile;
    FileMessages messages;
    const linktiff::JobResult result = linktiff::runConversionJob(job, link, messages);
    if (!result.converted) {
        removeQuietly(job.outputPath);
        std::string identifier = result.identifier != nullptr ? result.identifier : "ERR_IMAGE_WRITE_LINE";
        while (!identifier.empty() && (identifier.back() == '\n' || identifier.back() == '\r')) {
            identifier.pop_back();
        }
        fail(outcome, identifier, messages.reasons());
        return outcome;
    }
    if (!putInPlace(job.outputPath, file.output, reason)) {
        removeQuietly(job.outputPath);
        fail(outcome, kOutputRefused, reason);
        return outcome;
    }
    outcome.status = FileStatus::Converted;
    return outcome;
}

// One line on standard error for a finished file, whole, in the order the
// files finish.
class FileLines {
public:
    explicit FileLines(bool quiet) : quiet_(quiet) {}
    void finished(const PlannedFile& file, const FileOutcome& outcome) {
        std::string line;
        switch (outcome.status) {
        case FileStatus::Converted:
            line = "converted: " + file.input + " -> " + file.output + "\n";
            break;
        case FileStatus::Skipped:
            line = "skipped: " + file.input + " (" + file.output + " exists)\n";
            break;
        case FileStatus::Failed:
            line = "failed: " + file.input + ": " + outcome.identifier + ": " + outcome.reason + "\n";
            break;
        }
        if (quiet_ && outcome.status != FileStatus::Failed) {
            return;
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }

private:
    bool quiet_;
    std::mutex mutex_;
};

}  // namespace

bool FileDispenser::next(std::size_t& index) {
    if (stopped_.load()) {
        return false;
    }
    index = next_.fetch_add(1);
    return index < count_;
}

std::vector<FileOutcome> runBatch(const BatchPlan& plan, const linktiff::LoadedLink& link,
                                  const BatchSettings& settings, FileDispenser& dispenser) {
    std::vector<FileOutcome> outcomes(plan.files.size());
    FileLines lines(settings.quiet);
    auto work = [&]() {
        std::size_t index = 0;
        while (dispenser.next(index)) {
            const auto start = std::chrono::steady_clock::now();
            FileOutcome outcome;
            try {
                outcome = convertFile(plan.files[index], link, settings);
            } catch (const std::exception& error) {
                // Out of memory, mostly: this file fails, the others go on.
                fail(outcome, "ERR_MEM_ALLOCATE_WRITEBUF", error.what());
            }
            outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            outcomes[index] = outcome;
            lines.finished(plan.files[index], outcome);
        }
    };
    const unsigned workers =
        static_cast<unsigned>(std::min<std::size_t>(std::max(1u, settings.parallelFiles), plan.files.size()));
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < workers; ++i) {
        threads.emplace_back(work);
    }
    work();
    for (std::thread& thread : threads) {
        thread.join();
    }
    return outcomes;
}

}  // namespace linkconvert
