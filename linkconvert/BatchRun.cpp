#include "BatchRun.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>


namespace linkconvert {

namespace {

void fail(FileOutcome& outcome, const std::string& identifier, const std::string& reason) {
    outcome.status = FileStatus::Failed;
    outcome.identifier = identifier;
    outcome.reason = reason;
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
                const PlannedFile& file = plan.files[index];
                FileTask task;
                task.input = file.input;
                task.output = file.output;
                task.refusal = file.refusal;
                task.noClobber = settings.noClobber;
                task.policy = &settings.policy;
                task.threads = threadsForFile(settings, index, plan.files.size());
                task.sourceProfileCheck = settings.sourceProfileCheck;
                task.stopRequested = settings.stopRequested;
                task.pixelsWritten = [&observer, index](std::uint64_t pixels) { observer.pixelsWritten(index, pixels); };
                outcome = convertFile(task, link);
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
