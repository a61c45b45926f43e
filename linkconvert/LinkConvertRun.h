// The linkconvert run: many TIFF files through one device link, loaded once,
// each output written whole or not at all.
#pragma once

namespace linkconvert {

// Runs the program on its command line and returns the exit code: 0 when
// every input was converted or skipped, 1 when any failed, 2 for a usage
// error or a link that cannot be used. Standard output carries only the
// report, when asked for there; everything else goes to standard error.
int runLinkConvert(int argc, char* argv[]);

}  // namespace linkconvert
