#include "OutputPlacer.h"

#include <algorithm>
#include <utility>

namespace linkconvert {

OutputPlacer::OutputPlacer(unsigned threads, std::size_t capacity) : capacity_(std::max<std::size_t>(1, capacity)) {
    for (unsigned i = 0; i < std::max(1u, threads); ++i) {
        threads_.emplace_back([this] { run(); });
    }
}

OutputPlacer::~OutputPlacer() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

void OutputPlacer::hand(std::function<void()> work) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.size() < capacity_; });
    waiting_.push_back(std::move(work));
    changed_.notify_all();
}

void OutputPlacer::drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return waiting_.empty() && busy_ == 0; });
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
            ++busy_;
        }
        changed_.notify_all();
        work();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            --busy_;
        }
        changed_.notify_all();
    }
}

}  // namespace linkconvert
