#include "OutputPlacer.h"

#include <algorithm>
#include <utility>

namespace linkconvert {

OutputPlacer::OutputPlacer(std::size_t capacity) : capacity_(std::max<std::size_t>(1, capacity)) {
    thread_ = std::thread([this] { run(); });
}

OutputPlacer::~OutputPlacer() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void OutputPlacer::hand(std::function<void()> work) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.size() < capacity_; });
    waiting_.push_back(std::move(work));
    changed_.notify_all();
}

void OutputPlacer::drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.empty() && !busy_; });
}

void OutputPlacer::run() {
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
            if (waiting_.empty()) {
                return;  // ending, with nothing left
            }
            work = std::move(waiting_.front());
            waiting_.pop_front();
            busy_ = true;
        }
        changed_.notify_all();
        work();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            busy_ = false;
        }
        changed_.notify_all();
    }
}

}  // namespace linkconvert
