// How many threads a conversion runs on.
//
// By default as many as the processor has (std::thread::hardware_concurrency,
// at least 1). A setting (the programs pass their environment's LINK_THREADS;
// the engine reads no environment) overrides that with a decimal count,
// blanks around it allowed:
//   - 1 runs everything on the calling thread, starting no other;
//   - 2 and more start that many converting threads, at most kMaxThreads:
//     a larger count (however large) is taken as kMaxThreads;
//   - anything else (unset, empty, 0, a negative number, text, a number with
//     other characters after it such as "4x" or "2.5") is ignored and leaves
//     the default.
// An unusable value never stops a conversion: the threads only change how
// fast it runs, never what it writes.
#pragma once

namespace linkcore {

// The most threads a conversion starts: beyond this, threads add memory for
// their bands in flight but no speed on any machine we run on.
constexpr unsigned kMaxThreads = 64;

// The thread count for the text of LINK_THREADS (nullptr when it is unset) on
// a machine reporting `processors` processors (0 when it cannot tell).
unsigned threadCountFor(const char* setting, unsigned processors);

}  // namespace linkcore
