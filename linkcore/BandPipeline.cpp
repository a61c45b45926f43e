#include "BandPipeline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace linkcore {

namespace {

constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);

bool runOnCaller(std::size_t bands, const BandStages& stages) {
    for (std::size_t band = 0; band < bands; ++band) {
        const bool more = stages.load(band, 0);
        stages.process(band, 0, 0);
        if (!stages.store(band, 0)) {
            return false;
        }
        if (!more) {
            break;
        }
    }
    return true;
}

// The state the threads of one run share. Workers take a free slot, load the
// next band into it (one worker at a time, so bands load in order), process
// it and hand it over; the caller stores the bands in order and frees their
// slots.
class SharedRun {
public:
    SharedRun(std::size_t bands, std::size_t slots, const BandStages& stages)
        : stages_(stages), bands_(bands), slots_(slots), readySlot_(slots, kNoSlot), endBand_(bands) {
        for (std::size_t slot = slots; slot-- > 0;) {
            freeSlots_.push_back(slot);
        }
    }

    // A worker's life. Stages must not throw; should one all the same, the
    // run ends there and the caller of runBands gets the exception, as it
    // would have running the stage itself.
    void work(std::size_t worker) {
        try {
            workBands(worker);
        } catch (...) {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (!failure_) {
                    failure_ = std::current_exception();
                }
                loadsOver_ = true;
            }
            stopped_ = true;
            changed_.notify_all();
        }
    }

    bool storeInOrder() {
        for (std::size_t band = 0;; ++band) {
            std::size_t slot = kNoSlot;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] {
                    return readySlot_[band % slots_] != kNoSlot || band >= endBand_ || failure_ != nullptr;
                });
                if (failure_ != nullptr) {
                    return false;
                }
                if (readySlot_[band % slots_] == kNoSlot) {
                    return true;
                }
                std::swap(slot, readySlot_[band % slots_]);
            }
            const bool stored = stages_.store(band, slot);
            if (!stored) {
                stopped_ = true;
            }
            giveBack(slot);
            if (!stored) {
                return false;
            }
        }
    }

    // Releases every worker still waiting; they end without loading more.
    void stop() {
        stopped_ = true;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            loadsOver_ = true;
        }
        changed_.notify_all();
    }

    // What a worker threw, once every worker has ended.
    std::exception_ptr failure() const { return failure_; }

private:
    void workBands(std::size_t worker) {
        for (;;) {
            const std::size_t slot = takeFreeSlot();
            if (slot == kNoSlot) {
                return;
            }
            std::size_t band = 0;
            if (!loadNext(slot, band)) {
                giveBack(slot);
                return;
            }
            stages_.process(band, slot, worker);
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                // Bands in flight never number more than the slots, so band
                // and band + slots are never waiting at the same time.
                readySlot_[band % slots_] = slot;
            }
            changed_.notify_all();
        }
    }

    std::size_t takeFreeSlot() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return loadsOver_ || !freeSlots_.empty(); });
        if (loadsOver_) {
            return kNoSlot;
        }
        const std::size_t slot = freeSlots_.back();
        freeSlots_.pop_back();
        return slot;
    }

    void giveBack(std::size_t slot) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            freeSlots_.push_back(slot);
        }
        changed_.notify_all();
    }

    // Loads the next band into the slot; false when there is none to load.
    bool loadNext(std::size_t slot, std::size_t& band) {
        const std::lock_guard<std::mutex> loading(loadMutex_);
        if (loadsFinished_ || stopped_) {
            return false;
        }
        band = nextBand_++;
        if (stages_.load(band, slot) && nextBand_ < bands_) {
            return true;
        }
        loadsFinished_ = true;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            loadsOver_ = true;
            endBand_ = nextBand_;
        }
        changed_.notify_all();
        return true;
    }

    const BandStages& stages_;
    const std::size_t bands_;
    const std::size_t slots_;
    std::atomic<bool> stopped_{false};

    std::mutex mutex_;  // guards what follows up to loadMutex_
    std::condition_variable changed_;
    std::vector<std::size_t> freeSlots_;
    std::vector<std::size_t> readySlot_;  // by band % slots: the slot of a processed band
    std::size_t endBand_;                 // bands that will be stored
    bool loadsOver_ = false;              // no band will be loaded any more
    std::exception_ptr failure_;          // what a worker threw

    std::mutex loadMutex_;  // held while loading; guards what follows
    std::size_t nextBand_ = 0;
    bool loadsFinished_ = false;
};

}  // namespace

bool runBands(std::size_t bands, std::size_t threads, std::size_t slots, const BandStages& stages,
              const ThreadStarter& starter) {
    if (threads <= 1 || slots <= 1 || bands <= 1) {
        return runOnCaller(bands, stages);
    }
    SharedRun run(bands, slots, stages);
    const std::size_t wanted = std::min({threads, slots, bands});
    std::vector<std::thread> workers;
    workers.reserve(wanted);
    for (std::size_t worker = 0; worker < wanted; ++worker) {
        std::thread started = starter.start([&run, worker] { run.work(worker); });
        if (!started.joinable()) {
            // Fewer threads than asked for (a process limit, or memory for
            // their stacks): the ones that started do the work.
            break;
        }
        workers.push_back(std::move(started));
    }
    if (workers.empty()) {
        return runOnCaller(bands, stages);
    }
    bool stored = false;
    std::exception_ptr failure;
    try {
        stored = run.storeInOrder();
    } catch (...) {
        // The workers are ended before the exception goes on.
        failure = std::current_exception();
    }
    run.stop();
    for (std::thread& worker : workers) {
        worker.join();
    }
    if (!failure) {
        failure = run.failure();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    return stored;
}

}  // namespace linkcore
