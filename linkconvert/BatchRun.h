// Running a batch plan: the files converted through one loaded link, some
// side by side, each one's outcome reported as it finishes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "BatchPlan.h"

namespace linktiff {
class LoadedLink;
}

namespace linkconvert {

enum class FileStatus { Converted, Skipped, Failed };

struct FileOutcome {
    FileStatus status = FileStatus::Failed;
    // For a failure: the identifier (without its newline) and the reason.
    std::string identifier;
    std::string reason;
    // The input's size, when its header could be read.
    bool sizeKnown = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double seconds = 0;
};

struct BatchSettings {
    // Files converted side by side, and each one's converting threads.
    unsigned parallelFiles = 1;
    unsigned threadsPerFile = 1;
    // An input whose output exists is skipped rather than converted again.
    bool noClobber = false;
    // Only failures on standard error.
    bool quiet = false;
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

// Converts the plan's files and returns their outcomes in plan order. Lines
// for finished files go to standard error as they finish.
std::vector<FileOutcome> runBatch(const BatchPlan& plan, const linktiff::LoadedLink& link,
                                  const BatchSettings& settings, FileDispenser& dispenser);

}  // namespace linkconvert
