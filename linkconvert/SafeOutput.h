// Outputs that appear whole or not at all. Each output is written under a
// temporary name in its own folder (so that the last step is a rename within
// one file system), forced to the disk, then renamed to its final name (see
// placeOutput in FileConversion.h). A failed conversion removes its
// temporary file, and whatever stood at the final name stays as it was.
#pragma once

#include <string>

namespace linkconvert {

// A temporary name beside `finalPath`, unique within the process and among
// processes: ".NAME.linkconvert-partial-PID-N". The leading dot keeps it out
// of most listings and of watched folders; its end keeps it out of folder
// inputs, which take only .tif and .tiff names.
std::string temporaryPathFor(const std::string& finalPath);

// Whether a file name is one temporaryPathFor makes.
bool isTemporaryName(const std::string& fileName);

// Removes the file at `path` if there is one; failures are ignored.
void removeQuietly(const std::string& path);

}  // namespace linkconvert
