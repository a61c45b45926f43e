// Outputs that appear whole or not at all. Each output is written under a
// temporary name in its own folder (so that the last step is a rename within
// one file system), flushed, then renamed over its final name. A failed
// conversion removes its temporary file, and whatever stood at the final
// name stays as it was.
#pragma once

#include <string>

namespace linkconvert {

// A temporary name beside `finalPath`, unique within the process and among
// processes: ".NAME.linkconvert-partial-PID-N". The leading dot keeps it out
// of most listings; its end keeps it out of folder inputs, which take only
// .tif and .tiff names.
std::string temporaryPathFor(const std::string& finalPath);

// Makes the folder `finalPath` goes into, when missing. False, with
// `reason`, when it cannot be made.
bool makeOutputFolder(const std::string& finalPath, std::string& reason);

// Whether something stands at `path`.
bool pathExists(const std::string& path);

// Puts the complete file `temporaryPath` in place at `finalPath`, replacing
// a file there in one step. False, with `reason`, when it cannot; the
// temporary file is then still there.
bool putInPlace(const std::string& temporaryPath, const std::string& finalPath, std::string& reason);

// Removes the file at `path` if there is one; failures are ignored.
void removeQuietly(const std::string& path);

}  // namespace linkconvert
