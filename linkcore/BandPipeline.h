// Ordered parallel processing of an image in bands of rows: bands are loaded
// one after the other, processed on several threads at once and stored in
// their order, with a bounded number of bands in flight.
#pragma once

#include <cstddef>
#include <functional>

#include "ThreadStarter.h"

namespace linkcore {

// The three stages every band goes through. A band lives in a slot, a number
// below the run's slot count that stays its own from its load until its store
// returns, so that a caller keeps one set of buffers per slot, allocated once.
// The stages must not throw.
struct BandStages {
    // Fills `slot` with band `band`. Called for bands 0, 1, 2, ... in that
    // order, one at a time, on any of the threads. Returning false makes this
    // band the last: it is still processed and stored, no later band is loaded.
    std::function<bool(std::size_t band, std::size_t slot)> load;
    // Works on a loaded band, on any thread, at the same time as other bands
    // are processed in other slots. `worker` (below the run's thread count)
    // names the thread, for state a thread keeps from band to band.
    std::function<void(std::size_t band, std::size_t slot, std::size_t worker)> process;
    // Consumes a processed band, in band order, always on the thread that
    // called runBands. Returning false ends the run: nothing later is stored.
    std::function<bool(std::size_t band, std::size_t slot)> store;
};

// Takes `bands` bands through the stages on `threads` threads (besides the
// caller, which stores) with at most `slots` bands loaded and not yet stored.
// The threads come from `starter`; when it refuses some, the ones started do
// the work, and with one thread or one slot, or when no thread can be
// started, the caller runs every stage itself, one band at a time: the bands
// stored are the same. Returns false when a store ended the run, true
// otherwise; every thread it started has ended by then. Should a stage throw
// on a worker after all, the run ends and the exception is thrown here.
bool runBands(std::size_t bands, std::size_t threads, std::size_t slots, const BandStages& stages,
              const ThreadStarter& starter = ThreadStarter());

}  // namespace linkcore
