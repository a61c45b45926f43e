// The linkapply conversion run: one input TIFF through a device-link profile
// into one output TIFF.
#pragma once

namespace linkapply {

// Runs the program on its command line and returns the exit code: 0 after a
// complete conversion, 1 after the usage text or an error identifier. Prints
// on standard output only; never ends the process itself.
int runLinkApply(int argc, char* argv[]);

}  // namespace linkapply
