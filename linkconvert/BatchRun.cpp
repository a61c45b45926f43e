#include "BatchRun.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "ConversionJob.h"
#include "FileIdentity.h"
#include "LoadedLink.h"
#include "MessageSink.h"
#include "SafeOutput.h"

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
    void notice(const std::string&, const std::string& notice) override { notices_.push_back(notice); }
    void warning(const std::string&, const std::string& warning) override {
        warning_ += (warning_.empty() ? "" : "; ") + warning;
    }
    const std::string& reasons() const { return reasons_; }
    const std::vector<std::string>& notices() const { return notices_; }
    const std::string& warning() const { return warning_; }

private:
    std::string reasons_;
    std::vector<std::string> notices_;
    std::string warning_;
};

void fail(FileOutcome& outcome, const std::string& identifier, const std::string& reason) {
    outcome.status = FileStatus::Failed;
    outcome.identifier = identifier;
    outcome.reason = reason;
}

FileOutcome convertFile(std::size_t index, const BatchPlan& plan, const linktiff::LoadedLink& link,
                        const BatchSettings& settings, BatchObserver& observer) {
    const PlannedFile& file = plan.files[index];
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
    std::string reason;
    if (!makeOutputFolder(file.output, reason)) {
        fail(outcome, kOutputRefused, reason);
        return outcome;
    }

    linktiff::ConversionJob job;
    job.inputPath = file.input;
    job.outputPath = temporaryPathFor(file.output);
    job.profilePath = link.path();
    job.policy = settings.policy;
    job.threads = threadsForFile(settings, index, plan.files.size());
    job.stopRequested = settings.stopRequested;
    job.sourceProfileCheck = settings.sourceProfileCheck;
    job.pixelsWritten = [&observer, index](std::uint64_t pixels) { observer.pixelsWritten(index, pixels); };
    FileMessages messages;
    const linktiff::JobResult result = linktiff::runConversionJob(job, link, messages);
    outcome.sizeKnown = result.sizeKnown;
    outcome.width = result.width;
    outcome.height = result.height;
    if (result.stopped) {
        removeQuietly(job.outputPath);
        outcome.status = FileStatus::Interrupted;
        return outcome;
    }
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
    outcome.notices = messages.notices();
    outcome.warning = messages.warning();
    return outcome;
}

}  // namespace

bool FileDispenser::next(std::size_t& index) {
    if (stopped_.load()) {
        return false;
    }
    index = next_.fetch_add(1);
    return index < count_;
}

unsigned threadsForFile(const BatchSettings& settings, std::size_t index, std::size_t count) {
    const std::size_t besideIt = std::clamp<std::size_t>(count - std::min(index, count), 1, std::max(1u, settings.parallelFiles));
    return std::max(1u, static_cast<unsigned>(settings.processors / besideIt));
}

BatchTotals totalsOf(const std::vector<FileOutcome>& outcomes) {
    BatchTotals totals;
    for (const FileOutcome& outcome : outcomes) {
        switch (outcome.status) {
        case FileStatus::Converted:
            ++totals.converted;
            break;
        case FileStatus::Skipped:
            ++totals.skipped;
            break;
        case FileStatus::Failed:
            ++totals.failed;
            break;
        case FileStatus::Interrupted:
            ++totals.interrupted;
            break;
        case FileStatus::NotStarted:
            ++totals.notStarted;
            break;
        }
    }
    return totals;
}

std::vector<FileOutcome> runBatch(const BatchPlan& plan, const linktiff::LoadedLink& link,
                                  const BatchSettings& settings, FileDispenser& dispenser, BatchObserver& observer) {
    std::vector<FileOutcome> outcomes(plan.files.size());
    auto work = [&]() {
        std::size_t index = 0;
        for (;;) {
            if (settings.stopRequested && settings.stopRequested()) {
                dispenser.stopStartingFiles();
            }
            if (!dispenser.next(index)) {
                break;
            }
            observer.started(index);
            const auto start = std::chrono::steady_clock::now();
            FileOutcome outcome;
            try {
                outcome = convertFile(index, plan, link, settings, observer);
            } catch (const std::exception& error) {
                // Out of memory, mostly: this file fails, the others go on.
                fail(outcome, "ERR_MEM_ALLOCATE_WRITEBUF", error.what());
            }
            outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            outcomes[index] = outcome;
            observer.finished(index, outcome);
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
