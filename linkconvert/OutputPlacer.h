// Converted files put in place on a thread of their own, in the order they
// are handed over, so that waiting for the disk (a file forced to it before
// it is named) overlaps the conversion of the next file. At most `capacity`
// files wait; a caller handing over one more waits for room, which keeps the
// files converted but not yet placed (and their temporary files) few.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace linkconvert {

class OutputPlacer {
public:
    explicit OutputPlacer(std::size_t capacity);
    ~OutputPlacer();  // places what was handed over, then ends its thread
    OutputPlacer(const OutputPlacer&) = delete;
    OutputPlacer& operator=(const OutputPlacer&) = delete;

    // Hands over one file's placing. `work` must not throw.
    void hand(std::function<void()> work);
    // Waits until everything handed over is done.
    void drain();

private:
    void run();

    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> waiting_;
    bool busy_ = false;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace linkconvert
