/*
 * A bounded queue between the threads that hand over work and the threads that run it. One mutex
 * guards the queue, the busy count and the ending flag, and one condition variable serves callers
 * waiting for room, workers waiting for work and drain, which is why each change wakes all
 * waiters.
 */
#include "OutputPlacer.h"

#include <algorithm>
#include <utility>

namespace linkconvert {

OutputPlacer::OutputPlacer(unsigned threads, std::size_t capacity, const linkcore::ThreadStarter& starter)
    : capacity_(std::max<std::size_t>(1, capacity)) {
    threads_.reserve(std::max(1u, threads));
    for (unsigned i = 0; i < std::max(1u, threads); ++i) {
        std::thread started = starter.start([this] { run(); });
        if (!started.joinable()) {
            break;
        }
        threads_.push_back(std::move(started));
    }
}

OutputPlacer::~OutputPlacer() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) {
        // Joined without the lock, which the workers need to empty the queue and leave.
        thread.join();
    }
}

void OutputPlacer::hand(std::function<void()> work) {
    if (threads_.empty()) {
        work();
        return;
    }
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
            // Taking the work and raising busy_ happen under one lock, so drain cannot see an
            // empty queue and no busy thread while a piece of work is between the two.
            work = std::move(waiting_.front());
            waiting_.pop_front();
            ++busy_;
        }
        changed_.notify_all();
        try {
            work();
        } catch (...) {
            // Handed-over work must not throw; should it, this thread
            // places the next files all the same.
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            --busy_;
        }
        changed_.notify_all();
    }
}

}  // namespace linkconvert
