// Facts about the files a program is given: whether two paths name the same
// file (so that a program never truncates one of its own inputs by being told
// to write over it), and how large a file is.
#pragma once

#include <cstdint>
#include <string>

namespace linkcore {

// True when both paths exist and name one file, also through a different
// spelling, a hard link or a symbolic link. False when either does not exist.
bool sameFile(const std::string& first, const std::string& second);

// Size in bytes of the file at path; the largest value when it cannot be told,
// so that an unknown size bounds nothing.
std::uint64_t fileSizeOf(const std::string& path);

}  // namespace linkcore
