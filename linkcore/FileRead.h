// Opening a file by its name for the engine's readers.
//
// Paths are UTF-8 on every system. On Windows a file is opened through its
// UTF-16 name, so that any name the file system holds can be given.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace linkcore {

// The path named by UTF-8 text.
std::filesystem::path pathFromUtf8(const std::string& path);

// Opens the file like std::fopen with `mode` ("rb", "wb", ...).
std::FILE* openFile(const std::string& path, const char* mode);

}  // namespace linkcore
