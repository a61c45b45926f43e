// Whether two paths name the same file, so that a program never truncates one
// of its own inputs by being told to write over it.
#pragma once

#include <string>

namespace linkcore {

// True when both paths exist and name one file, also through a different
// spelling, a hard link or a symbolic link. False when either does not exist.
bool sameFile(const std::string& first, const std::string& second);

}  // namespace linkcore
