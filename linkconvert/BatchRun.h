// Running a batch plan: the files converted through the run's links, some
// side by side, each one's outcome reported as it finishes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "BatchPlan.h"
#include "ConversionJob.h"
#include "FileConversion.h"
#include "OutputPolicy.h"
#include "ThreadStarter.h"

namespace linktiff {
class LinkChooser;
}

namespace linkconvert {

struct BatchSettings {
    // What every output holds.
    linktiff::OutputPolicy policy;
    // Files converted side by side, and the processors they share: each file
    // gets its share of the files that can still run beside it, so the last
    // files of a batch, and a batch of one, get every processor.
    unsigned parallelFiles = 1;
    unsigned processors = 1;
    // Starts the threads that convert and place files side by side; files
    // go on the threads it starts, down to the caller's alone.
    linkcore::ThreadStarter threadStarter;
    // An input whose output exists is skipped rather than converted again.
    bool noClobber = false;
    // Outputs forced to the disk before they are named.
    bool sync = true;
    // What becomes of an input whose embedded profile is not the link's source.
    linktiff::SourceProfileCheck sourceProfileCheck = linktiff::SourceProfileCheck::Warn;
    // Asked before each file and while one converts; once true, no file is
    // started and the files being converted are abandoned. Optional.
    std::function<bool()> stopRequested;
};

// The converting threads of file `index` of `count`.
unsigned threadsForFile(const BatchSettings& settings, std::size_t index, std::size_t count);

// How many files ended each way.
struct BatchTotals {
    std::size_t converted = 0;
    std::size_t skipped = 0;
    std::size_t failed = 0;
    std::size_t interrupted = 0;
    std::size_t notStarted = 0;
};
BatchTotals totalsOf(const std::vector<FileOutcome>& outcomes);

// Told of the batch's course, from the threads that convert: a file started,
// its pixels written so far (of all its pages, every hundred rows), its
// outcome. Calls for one
// file come from one thread at a time; calls for different files may come at
// once.
class BatchObserver {
public:
    virtual ~BatchObserver() = default;
    virtual void started(std::size_t index) = 0;
    virtual void pixelsWritten(std::size_t index, std::uint64_t pixels) = 0;
    virtual void finished(std::size_t index, const FileOutcome& outcome) = 0;
};

// The one place that decides whether another file is started: files are
// handed out in plan order until the plan is done or the batch is told to
// stop starting new ones (files already started finish).
class FileDispenser {
public:
    explicit FileDispenser(std::size_t count) : count_(count) {}
    // The next file's index; false when no other file is to be started.
    bool next(std::size_t& index);
    void stopStartingFiles() { stopped_.store(true); }

private:
    const std::size_t count_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stopped_{false};
};

// Converts the plan's files and returns their outcomes in plan order (files
// never started stay NotStarted), telling `observer` as it goes. A file
// converts while the one before it is put in place. Trouble on the output
// side (a full disk, say) stops the batch from starting further files: they
// would fail the same way, and a run with -n goes on once it is mended.
std::vector<FileOutcome> runBatch(const BatchPlan& plan, const linktiff::LinkChooser& links,
                                  const BatchSettings& settings, FileDispenser& dispenser, BatchObserver& observer);

}  // namespace linkconvert
