// Outputs that appear whole or not at all. Each output is written under a
// temporary name in its own folder (so that the last step is a rename within
// one file system), forced to the disk, then renamed to its final name (see
// placeOutput in FileConversion.h). A failed conversion removes its
// temporary file, and whatever stood at the final name stays as it was.
#pragma once

#include <string>

namespace linkconvert {

// A temporary name beside `finalPath`, unique within the process and among
// processes and machines: ".NAME.linkconvert-partial-HOST-PID-N". The
// leading dot keeps it out of most listings and of watched folders; its end
// keeps it out of folder inputs, which take only .tif and .tiff names. Its
// host and process say whose it is, so that a start clears only what its
// own machine's ended runs left, never what a batch or another watch is
// writing into the same folder.
std::string temporaryPathFor(const std::string& finalPath);

// Whether a file name is one temporaryPathFor makes.
bool isTemporaryName(const std::string& fileName);

// Whether a temporary file name is a leftover of a run that has ended: made
// on this machine by a process that no longer runs (names of older versions,
// which carry no host, count as this machine's).
bool isLeftoverOfEndedRun(const std::string& fileName);

// Removes the file at `path` if there is one; failures are ignored.
void removeQuietly(const std::string& path);

}  // namespace linkconvert
