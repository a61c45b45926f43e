// Converted files put in place on threads of their own, so that waiting for
// the disk (a file forced to it before it is named) overlaps the conversion
// of the next files. Several files are forced at once: a journaling file
// system then commits them together instead of one commit each, which is
// what makes forcing many small files cheap. Files are taken in the order
// they are handed over. At most `capacity` files wait; a caller handing
// over one more waits for room, which keeps the files converted but not yet
// placed (and their temporary files) few.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "ThreadStarter.h"

namespace linkconvert {

// Enough files forced at once for a disk's journal to commit them together.
constexpr unsigned kPlacingThreads = 4;

class OutputPlacer {
public:
    // Threads the starter refuses are done without; with none at all, each
    // file is placed on the thread that hands it over, at once.
    OutputPlacer(unsigned threads, std::size_t capacity,
                 const linkcore::ThreadStarter& starter = linkcore::ThreadStarter());
    ~OutputPlacer();  // places what was handed over, then ends its threads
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
    unsigned busy_ = 0;
    bool ending_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace linkconvert
