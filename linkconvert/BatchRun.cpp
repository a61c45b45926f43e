/*
 * Converts the files of a plan on several threads and collects one outcome per file. Each worker,
 * the calling thread among them, draws an index from the shared FileDispenser, converts that file
 * to a temporary and hands the result to an OutputPlacer, whose threads put it in place while the
 * worker draws again. Files that do not convert are reported directly by the worker, the others by
 * the placing step. Workers are joined first and the placer drained after them, and only then are
 * the outcomes complete.
 */
#include "BatchRun.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "OutputPlacer.h"


namespace linkconvert {

namespace {

// Marks the fault as one of the input, so a failure recorded here does not stop the batch as an
// output fault would. Other fields of the outcome, such as its warning, stay as they were.
void fail(FileOutcome& outcome, const std::string& identifier, const std::string& reason) {
    outcome.status = FileStatus::Failed;
    outcome.fault = FaultKind::Input;
    outcome.identifier = identifier;
    outcome.reason = reason;
}

}  // namespace

// fetch_add gives each caller its own index without a lock. With a count of 3, callers get 0, 1
// and 2, and later ones get 3, 4 and so on with false, so `index` must not be used after false. A
// stop that arrives between the check and the increment still lets that one file out.
bool FileDispenser::next(std::size_t& index) {
    if (stopped_.load()) {
        return false;
    }
    index = next_.fetch_add(1);
    return index < count_;
}

// Divides the processors by the files from `index` to the end, at most parallelFiles of them. With
// 16 processors, 4 parallel files and 10 files, file 0 gets 16 / 4 = 4 threads, file 8 gets 16 / 2
// = 8 and file 9 all 16. The lower bounds of 1 prevent a division by zero and a file without
// threads, as when 2 processors are shared by 4 files.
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

std::vector<FileOutcome> runBatch(const BatchPlan& plan, const linktiff::LinkChooser& links,
                                  const BatchSettings& settings, FileDispenser& dispenser, BatchObserver& observer) {
    // Sized once and not resized afterwards: threads write their own elements without a lock,
    // which holds only while the vector stays where it is.
    std::vector<FileOutcome> outcomes(plan.files.size());
    // No more workers than files. An empty plan gives 0, and the calling thread then finds nothing
    // to draw and returns.
    const unsigned workers =
        static_cast<unsigned>(std::min<std::size_t>(std::max(1u, settings.parallelFiles), plan.files.size()));
    OutputPlacer placer(kPlacingThreads, workers + kPlacingThreads, settings.threadStarter);
    auto finished = [&](std::size_t index, const FileOutcome& outcome) {
        // The stop comes before the observer is told, so that no worker draws another file during
        // that call.
        if (outcome.fault == FaultKind::Output) {
            dispenser.stopStartingFiles();
        }
        outcomes[index] = outcome;
        observer.finished(index, outcome);
    };
    auto convertFile = [&](std::size_t index) {
        observer.started(index);
        const auto start = std::chrono::steady_clock::now();
        const PlannedFile& file = plan.files[index];
        FileTask task;
        task.input = file.input;
        task.output = file.output;
        task.refusal = file.refusal;
        task.noClobber = settings.noClobber;
        // The task points into `settings` here and into `plan` for the page sizes. Both must
        // outlive the placing step, which works on a copy of the task.
        task.policy = &settings.policy;
        task.threads = threadsForFile(settings, index, plan.files.size());
        task.sourceProfileCheck = settings.sourceProfileCheck;
        task.stopRequested = settings.stopRequested;
        task.sync = settings.sync;
        task.threadStarter = settings.threadStarter;
        task.pixelsWritten = [&observer, index](std::uint64_t pixels) { observer.pixelsWritten(index, pixels); };
        task.pageSizes = file.pageSizes ? &*file.pageSizes : nullptr;
        ConvertedFile converted;
        try {
            converted = convertToTemporary(task, links);
        } catch (const std::exception& error) {
            // Out of memory, mostly: this file fails, the others go on.
            fail(converted.outcome, "ERR_MEM_ALLOCATE_WRITEBUF", error.what());
        } catch (...) {
            fail(converted.outcome, "ERR_MEM_ALLOCATE_WRITEBUF", "the file cannot be converted");
        }
        // Without a converted temporary there is nothing to place, so the file ends here and its
        // time is taken now.
        if (converted.outcome.status != FileStatus::Converted) {
            converted.outcome.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            finished(index, converted.outcome);
            return;
        }
        // Put in place (which waits for the disk) while this worker
        // converts the next file.
        placer.hand([&finished, task, converted, index, start]() mutable {
            // Nothing may leave the placing thread: a file that cannot be
            // placed fails like one that cannot be converted.
            try {
                placeOutput(task, converted);
            } catch (const std::exception& error) {
                fail(converted.outcome, "ERR_MEM_ALLOCATE_WRITEBUF", error.what());
            } catch (...) {
                fail(converted.outcome, "ERR_MEM_ALLOCATE_WRITEBUF", "the file cannot be placed");
            }
            converted.outcome.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            finished(index, converted.outcome);
        });
    };
    auto work = [&]() {
        std::size_t index = 0;
        for (;;) {
            // Each worker asks before it draws, and one yes stops the dispenser for all of them.
            // An empty function counts as no request.
            if (settings.stopRequested && settings.stopRequested()) {
                dispenser.stopStartingFiles();
            }
            if (!dispenser.next(index)) {
                break;
            }
            // Nothing a file's work throws leaves the thread: the file fails.
            try {
                convertFile(index);
            } catch (const std::exception& error) {
                FileOutcome outcome;
                fail(outcome, "ERR_MEM_ALLOCATE_WRITEBUF", error.what());
                finished(index, outcome);
            } catch (...) {
                FileOutcome outcome;
                fail(outcome, "ERR_MEM_ALLOCATE_WRITEBUF", "the file cannot be converted");
                finished(index, outcome);
            }
        }
    };
    // This thread converts as well; those the system refuses leave their
    // files to the others.
    std::vector<std::thread> threads;
    // Counts from 1 because the calling thread is the first worker: with 4 workers, 3 threads are
    // started. The first refusal ends the attempts.
    for (unsigned i = 1; i < workers; ++i) {
        std::thread started = settings.threadStarter.start(work);
        if (!started.joinable()) {
            break;
        }
        threads.push_back(std::move(started));
    }
    work();
    // The joins must precede the drain, since a running worker could still hand over a file.
    // Returning before the drain would leave placing threads writing to a vector that is gone.
    for (std::thread& thread : threads) {
        thread.join();
    }
    placer.drain();
    return outcomes;
}

}  // namespace linkconvert
