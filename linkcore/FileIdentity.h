// Facts about the files a program is given: whether two paths name the same
// file (so that a program never truncates one of its own inputs by being told
// to write over it), and how large a file is; and opening a file by its name.
//
// Paths are UTF-8 on every system. On Windows the programs receive their
// arguments as UTF-8 (see ConsoleProgram.h), and every file is opened through
// its UTF-16 name, so that any name the file system holds can be given.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace linkcore {

// The path named by UTF-8 text.
std::filesystem::path pathFromUtf8(const std::string& path);

// Opens the file like std::fopen with `mode` ("rb", "wb", ...).
std::FILE* openFile(const std::string& path, const char* mode);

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

}  // namespace linkcore
