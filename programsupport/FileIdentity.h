// Facts about the files a program is given: whether two paths name the same
// file (so that a program never truncates one of its own inputs by being told
// to write over it), and how large a file is.
//
// Paths are UTF-8 on every system. On Windows the programs receive their
// arguments as UTF-8 (see ConsoleProgram.h), and every file is reached
// through its UTF-16 name, so that any name the file system holds can be given.
#pragma once

#include <cstdint>
#include <string>

namespace programsupport {

// True when both paths exist and name one file, also through a different
// spelling (on Windows: backslashes or slashes, a drive letter, another case
// on a case-insensitive file system), a hard link or a symbolic link. False
// when either does not exist.
bool sameFile(const std::string& first, const std::string& second);

// Why `output` must not be written: it names the input image or the profile
// (opening it for writing would truncate the user's file). Empty when it
// names neither.
std::string outputClash(const std::string& output, const std::string& input, const std::string& profile);

// Size in bytes of the file at path; the largest value when it cannot be told,
// so that an unknown size bounds nothing.
std::uint64_t fileSizeOf(const std::string& path);

}  // namespace programsupport
