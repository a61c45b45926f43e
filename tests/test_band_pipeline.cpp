// The band pipeline: bands loaded in order and one at a time, stored in order
// on the calling thread, never more in flight than there are slots, a slot
// never shared by two bands, and runs that end early on a failed load or
// store. Each case runs on several thread and slot counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BandPipeline.h"

namespace {

constexpr std::size_t kNever = static_cast<std::size_t>(-1);

// Stages that check the pipeline's promises as they run and record what they
// were called with. Loads fail at `failLoadAt`, stores at `failStoreAt`.
class Recorder {
public:
    Recorder(std::size_t slots, std::size_t failLoadAt, std::size_t failStoreAt)
        : slotBand_(slots, kNever), failLoadAt_(failLoadAt), failStoreAt_(failStoreAt) {}

    linkcore::BandStages stages() {
        linkcore::BandStages s;
        s.load = [this](std::size_t band, std::size_t slot) {
            EXPECT_EQ(loading_.fetch_add(1), 0) << "two loads at once";
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                loaded_.push_back(band);
                EXPECT_EQ(slotBand_.at(slot), kNever) << "slot " << slot << " still holds a band";
                slotBand_.at(slot) = band;
                maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
            }
            loading_.fetch_sub(1);
            return band != failLoadAt_;
        };
        s.process = [this](std::size_t band, std::size_t slot, std::size_t) {
            const std::lock_guard<std::mutex> lock(mutex_);
            EXPECT_EQ(slotBand_.at(slot), band);
            processed_.push_back(band);
        };
        s.store = [this](std::size_t band, std::size_t slot) {
            EXPECT_EQ(std::this_thread::get_id(), caller_);
            const std::lock_guard<std::mutex> lock(mutex_);
            EXPECT_NE(std::find(processed_.begin(), processed_.end(), band), processed_.end())
                << "band " << band << " stored before it was processed";
            EXPECT_EQ(slotBand_.at(slot), band);
            slotBand_.at(slot) = kNever;
            --inFlight_;
            stored_.push_back(band);
            return band != failStoreAt_;
        };
        return s;
    }

    std::vector<std::size_t> loaded_;
    std::vector<std::size_t> processed_;
    std::vector<std::size_t> stored_;
    std::size_t maxInFlight_ = 0;

private:
    std::thread::id caller_ = std::this_thread::get_id();
    std::atomic<int> loading_{0};
    std::mutex mutex_;
    std::vector<std::size_t> slotBand_;
    std::size_t inFlight_ = 0;
    std::size_t failLoadAt_;
    std::size_t failStoreAt_;
};

std::vector<std::size_t> upTo(std::size_t count) {
    std::vector<std::size_t> bands(count);
    for (std::size_t i = 0; i < count; ++i) {
        bands[i] = i;
    }
    return bands;
}

struct Shape {
    std::size_t threads;
    std::size_t slots;
};

const Shape kShapes[] = {{1, 1}, {1, 4}, {2, 1}, {2, 4}, {3, 2}, {4, 8}, {8, 3}};

std::string label(const Shape& shape, std::size_t bands) {
    return std::to_string(shape.threads) + " threads, " + std::to_string(shape.slots) + " slots, " +
           std::to_string(bands) + " bands";
}

}  // namespace

TEST(BandPipeline, EveryBandIsLoadedAndStoredInOrderWithinItsSlots) {
    for (const Shape& shape : kShapes) {
        for (const std::size_t bands : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{57}}) {
            SCOPED_TRACE(label(shape, bands));
            Recorder recorder(shape.slots, kNever, kNever);
            EXPECT_TRUE(linkcore::runBands(bands, shape.threads, shape.slots, recorder.stages()));
            EXPECT_EQ(recorder.loaded_, upTo(bands));
            EXPECT_EQ(recorder.stored_, upTo(bands));
            EXPECT_EQ(recorder.processed_.size(), bands);
            EXPECT_LE(recorder.maxInFlight_, shape.slots);
        }
    }
}

TEST(BandPipeline, AFailedLoadMakesItsBandTheLastStored) {
    for (const Shape& shape : kShapes) {
        for (const std::size_t failing : {std::size_t{0}, std::size_t{5}, std::size_t{29}}) {
            SCOPED_TRACE(label(shape, 30) + ", load of band " + std::to_string(failing) + " fails");
            Recorder recorder(shape.slots, failing, kNever);
            EXPECT_TRUE(linkcore::runBands(30, shape.threads, shape.slots, recorder.stages()));
            EXPECT_EQ(recorder.loaded_, upTo(failing + 1));
            EXPECT_EQ(recorder.stored_, upTo(failing + 1));
        }
    }
}

TEST(BandPipeline, AFailedStoreEndsTheRun) {
    for (const Shape& shape : kShapes) {
        for (const std::size_t failing : {std::size_t{0}, std::size_t{6}, std::size_t{29}}) {
            SCOPED_TRACE(label(shape, 30) + ", store of band " + std::to_string(failing) + " fails");
            Recorder recorder(shape.slots, kNever, failing);
            EXPECT_FALSE(linkcore::runBands(30, shape.threads, shape.slots, recorder.stages()));
            EXPECT_EQ(recorder.stored_, upTo(failing + 1));
            // Loading stops once the free slots are used up.
            EXPECT_LE(recorder.loaded_.size(), failing + shape.slots);
        }
    }
}

// A system that refuses threads (a process limit) leaves the bands to the
// threads that started, down to the caller alone: every band is still
// loaded and stored in order, and the starter is told of each refusal.
TEST(BandPipeline, ThreadsTheSystemRefusesLeaveTheWorkToTheOthers) {
    for (const Shape& shape : {Shape{4, 8}, Shape{8, 3}, Shape{2, 4}}) {
        for (const std::size_t allowed : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
            SCOPED_TRACE(label(shape, 57) + ", " + std::to_string(allowed) + " threads allowed");
            std::atomic<std::size_t> refusals{0};
            const linkcore::ThreadStarter starter = linkcore::ThreadStarter::refusingAfter(
                allowed, linkcore::ThreadStarter({}, [&refusals] { ++refusals; }));
            Recorder recorder(shape.slots, kNever, kNever);
            EXPECT_TRUE(linkcore::runBands(57, shape.threads, shape.slots, recorder.stages(), starter));
            EXPECT_EQ(recorder.loaded_, upTo(57));
            EXPECT_EQ(recorder.stored_, upTo(57));
            // The first refusal ends the starting.
            EXPECT_EQ(refusals.load(), std::min(shape.threads, shape.slots) > allowed ? 1U : 0U);
        }
    }
}

// A stage that throws on a worker after all ends the run and reaches the
// caller as the exception, rather than ending the process.
TEST(BandPipeline, AnExceptionOnAWorkerReachesTheCaller) {
    linkcore::BandStages stages;
    stages.load = [](std::size_t, std::size_t) { return true; };
    stages.process = [](std::size_t band, std::size_t, std::size_t) {
        if (band == 7) {
            throw std::runtime_error("band 7");
        }
    };
    std::vector<std::size_t> stored;
    stages.store = [&stored](std::size_t band, std::size_t) {
        stored.push_back(band);
        return true;
    };
    try {
        linkcore::runBands(40, 4, 6, stages);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "band 7");
    }
    EXPECT_LE(stored.size(), 7U);
}
