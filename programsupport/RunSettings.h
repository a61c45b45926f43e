// The settings a conversion program takes from its environment rather than
// its command line: how many threads convert (LINK_THREADS) and which kernel
// (LINK_KERNEL). The engine itself reads no environment; the programs pass
// these on.
#pragma once

#include <string>

#include "ThreadStarter.h"

namespace programsupport {

// The thread count for this process's LINK_THREADS and processors (see
// ThreadCount.h for how the text is read).
unsigned threadsFromEnvironment();

// LINK_KERNEL's text: "scalar" or "avx2" force a kernel; empty (unset) or
// anything else leaves the choice to measurement.
std::string kernelRequestFromEnvironment();

// The starter of a run's threads: the system's, and, when it refuses one, a
// line on standard error, once for the run: "PROGRAM: a thread could not be
// started (...); going on with the threads already running". The test hook
// LINK_TEST_REFUSE_THREADS_AFTER=N (a plain number) makes it refuse every
// thread after the first N, as a process limit would.
linkcore::ThreadStarter threadStarter(const std::string& program);

}  // namespace programsupport
