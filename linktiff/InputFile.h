// The file an input image is read from, opened by the project itself rather
// than by libtiff's own file layer: opened once, without waiting on a FIFO,
// refused with the plain reason when it is no regular file, and read by
// position, so that several libtiff handles can read the one open file, and
// the file judged, described and converted is the file that was opened. The
// system's calls stay in InputFile.cpp.
#pragma once

#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "FileIdentity.h"

namespace linktiff {

class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens the file named by UTF-8 `path` for reading, in binary. False when
    // it cannot be opened, or is a folder, a FIFO, a device or a socket;
    // failure() then says why.
    bool open(const std::string& path);
    // Reads `size` bytes at `data` instead, which must outlive the reading:
    // an image held in memory, read as a file is. Its identity is unknown.
    void openBytes(const std::uint8_t* data, std::size_t size);
    bool isOpen() const { return handle_ >= 0 || bytes_ != nullptr; }
    // Why the last open failed: a sentence without the file's name or a full
    // stop; empty after a successful open.
    const std::string& failure() const { return failure_; }
    // The system's error of the last failed open, 0 when it opened but was
    // refused (a folder, say).
    int openError() const { return openError_; }
    // The file as it was when it was opened.
    const programsupport::FileIdentity& identity() const { return identity_; }

    // Reads up to `size` bytes at `offset`; the bytes read (0 at the end), or
    // -1. Changes no shared position, so readers need not take turns.
    std::int64_t readAt(std::uint64_t offset, void* data, std::size_t size) const;
    // The file's size now, or -1.
    std::int64_t size() const;
    void close();

private:
    int handle_ = -1;
    const std::uint8_t* bytes_ = nullptr;
    std::size_t bytesSize_ = 0;
    int openError_ = 0;
    std::string failure_;
    programsupport::FileIdentity identity_;
};

// A reader's place in an InputFile, handed to libtiff as a handle's client
// data; each handle over the file has its own.
struct InputCursor {
    const InputFile* file = nullptr;
    std::uint64_t position = 0;
};

// A libtiff handle reading `cursor`'s file, opened with `mode` ("r", "rm",
// ...) and named `name` in libtiff's messages, which go to the handlers of
// `options`. Closing the handle leaves the file open. nullptr when libtiff
// cannot read the file as a TIFF.
TIFF* openTiffOver(InputCursor& cursor, const std::string& name, const char* mode, TIFFOpenOptions* options);

}  // namespace linktiff
