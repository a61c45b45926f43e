// The settings a conversion program takes from its environment rather than
// its command line: how many threads convert (LINK_THREADS) and which kernel
// (LINK_KERNEL). The engine itself reads no environment; the programs pass
// these on.
#pragma once

#include <string>

namespace programsupport {

// The thread count for this process's LINK_THREADS and processors (see
// ThreadCount.h for how the text is read).
unsigned threadsFromEnvironment();

// LINK_KERNEL's text: "scalar" or "avx2" force a kernel; empty (unset) or
// anything else leaves the choice to measurement.
std::string kernelRequestFromEnvironment();

}  // namespace programsupport
