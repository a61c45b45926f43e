// What a batch shows on standard error while it runs and when it ends.
//
// On a terminal: one line that redraws itself, a few times a second, with the
// files done of the total, the percentage of all pixels converted, the time
// left and the files being converted; failures are printed above it as they
// happen. Elsewhere (a log, a pipe): one line per finished file. Quiet: only
// failures. Every run ends with a summary line, unless quiet.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BatchPlan.h"
#include "BatchRun.h"
#include "ThreadStarter.h"

namespace linkconvert {

enum class ProgressStyle {
    Redrawn,       // a terminal
    FileLines,     // a log
    FailuresOnly,  // -q
};

class ProgressDisplay : public BatchObserver {
public:
    // A redrawn display counts its percentage in the pixels of every page of
    // the inputs, from the plan's page sizes (see readPageSizes). Its line
    // is redrawn on a thread of the starter's; should that thread not start,
    // there is no redrawn line, and the rest is shown as ever.
    ProgressDisplay(const BatchPlan& plan, ProgressStyle style,
                    const linkcore::ThreadStarter& starter = linkcore::ThreadStarter());
    ~ProgressDisplay() override;
    ProgressDisplay(const ProgressDisplay&) = delete;
    ProgressDisplay& operator=(const ProgressDisplay&) = delete;

    void started(std::size_t index) override;
    void pixelsWritten(std::size_t index, std::uint64_t pixels) override;
    void finished(std::size_t index, const FileOutcome& outcome) override;

    // The run is over: the redrawn line goes, the summary is printed.
    void summary(const BatchTotals& totals, double seconds, bool stopped);

private:
    void redrawLoop();
    std::string statusLine(unsigned columns);
    void printLine(const std::string& line);  // with the lock held
    void clearRedrawn();                      // with the lock held

    const BatchPlan& plan_;
    const ProgressStyle style_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();

    // Pixels of each input, all its pages (0 when its size cannot be read),
    // and of all.
    std::vector<std::uint64_t> pixels_;
    std::uint64_t totalPixels_ = 0;
    // Pixels of each file counted so far; each file's entry is touched only
    // by the thread converting it.
    std::vector<std::uint64_t> pixelsCounted_;
    std::atomic<std::uint64_t> pixelsDone_{0};
    std::atomic<std::size_t> filesDone_{0};

    std::mutex mutex_;
    std::set<std::size_t> current_;  // files being converted
    std::size_t shownWidth_ = 0;     // characters of the redrawn line on screen
    bool ending_ = false;
    std::condition_variable wake_;
    std::thread redrawer_;
};

}  // namespace linkconvert
