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

// Opens a file to read its bytes, judged before anything is read: nullptr,
// with `problem` saying why, for a folder ("it is a folder"), anything else
// that is not a regular file ("it is not a regular file": a device, a FIFO,
// a socket, opened without waiting for a writer so that a FIFO cannot hang
// the reader) and a file the system will not open to this user (its
// message). `problem` stays empty when the file is not there or cannot be
// opened for another reason.
std::FILE* openRegularFile(const std::string& path, std::string& problem);

}  // namespace linkcore
