/*
 * Keeps tasks back while the output side fails and lets them out one at a time as probes. A
 * failure goes to shut, which sets the time of the next try; from then on dueProbe gives out the
 * front task, and no second one until shut, probeEnded or open clears probing_.
 */
#include "OutputGate.h"

#include <algorithm>

namespace linkconvert {

namespace {

constexpr std::chrono::milliseconds kFirstPause{1000};
constexpr std::chrono::milliseconds kLongestPause{60000};

}  // namespace

bool OutputGate::park(const WatchTask& task) {
    if (!shut_ || task.probe) {
        return false;
    }
    parked_.push_back(task);
    return true;
}

bool OutputGate::shut(const WatchTask& task, Clock::time_point now) {
    const bool began = !shut_;
    if (began) {
        shut_ = true;
        pause_ = kFirstPause;
    } else if (task.probe) {
        // Ordinary tasks that fail while the gate is shut leave the pause alone; failed probes
        // take it through 2, 4, 8, 16 and 32 seconds to 60.
        pause_ = std::min(pause_ * 2, kLongestPause);
    }
    if (task.probe) {
        probing_ = false;
    }
    nextTry_ = now + pause_;
    WatchTask parked = task;
    parked.probe = false;
    // The file tried is tried first again.
    if (task.probe) {
        parked_.push_front(parked);
    } else {
        parked_.push_back(parked);
    }
    return began;
}

void OutputGate::probeEnded(const WatchTask& task, Clock::time_point now) {
    if (task.probe) {
        probing_ = false;
        nextTry_ = now;
    }
}

std::optional<WatchTask> OutputGate::dueProbe(Clock::time_point now) {
    if (!shut_ || probing_ || parked_.empty() || now < nextTry_) {
        return std::nullopt;
    }
    WatchTask probe = parked_.front();
    parked_.pop_front();
    probe.probe = true;
    probing_ = true;
    return probe;
}

}  // namespace linkconvert
