// Whether a watched folder's output side can be written to. While it cannot
// (a full disk, a quota, a missing or read-only output folder), the folder's
// files wait in it (parked) and one of them is tried now and then, each
// pause twice the one before, from a second up to a minute; the first file
// that gets through opens the gate and the parked files go first, in the
// order they came. The gate is a state and its rules, with no lock of its
// own: its owner keeps it under its run's lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace linkconvert {

// One file of a watch, handed to a worker.
struct WatchTask {
    std::size_t watch = 0;  // which of the run's folders
    std::string path;
    // Tried while the folder waits for its output side: it tells whether
    // the trouble has cleared.
    bool probe = false;
};

class OutputGate {
public:
    using Clock = std::chrono::steady_clock;

    // Whether `task` waits rather than runs: the gate is shut and the task
    // is not the one tried. It is then parked.
    bool park(const WatchTask& task);
    // The output side failed `task`: the gate shuts (true when it was open)
    // and the task is parked, a tried one to be tried first again after a
    // longer pause.
    bool shut(const WatchTask& task, Clock::time_point now);
    // A file got through: the gate opens. True when it was shut; the parked
    // tasks are then handed to `requeue` in the order they came.
    template <typename Requeue>
    bool open(Requeue&& requeue);
    // A tried task ended for a reason of its own, which tells nothing of the
    // output: the next parked one is tried at once.
    void probeEnded(const WatchTask& task, Clock::time_point now);
    // The parked task to try now, if its pause is over.
    std::optional<WatchTask> dueProbe(Clock::time_point now);

private:
    bool shut_ = false;
    bool probing_ = false;  // a parked task is being tried
    std::chrono::milliseconds pause_{0};
    Clock::time_point nextTry_{};
    std::deque<WatchTask> parked_;
};

template <typename Requeue>
bool OutputGate::open(Requeue&& requeue) {
    if (!shut_) {
        return false;
    }
    shut_ = false;
    probing_ = false;
    // Handed back last first, so that a caller pushing each to the front of
    // its queue keeps the order they came in.
    while (!parked_.empty()) {
        requeue(parked_.back());
        parked_.pop_back();
    }
    return true;
}

}  // namespace linkconvert
