/*
 * Opens an image and serves its bytes by position, from a system file or from a buffer in memory.
 * open() keeps the handle only once the open file has proved to be a regular one; openBytes()
 * takes a buffer instead, and both sources meet in readAt() and size(). openTiffOver() gives
 * libtiff procedures that turn its sequential reads and seeks into readAt() calls at a cursor's
 * position. The file and the cursor must both outlive the libtiff handle.
 */
#include "InputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "FileRead.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace linktiff {

namespace {

// Bytes asked of one system call: what every system's calls take.
constexpr std::size_t kMostPerCall = std::size_t{1} << 30;

#ifdef _WIN32
// Windows opens no FIFO by a file name, and a folder not at all through the C
// runtime: it says EACCES, which would read as a permission problem.
int openForReading(const std::string& path, bool* folder) {
    const std::filesystem::path name = linkcore::pathFromUtf8(path);
    const int handle = _wopen(name.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (handle < 0) {
        // Kept aside because is_directory() may change errno, which open() reads after the return
        // for its message and openError_.
        const int error = errno;
        std::error_code ignored;
        *folder = std::filesystem::is_directory(name, ignored);
        errno = error;
    }
    return handle;
}
bool stopNonBlocking(int) { return true; }
std::int64_t readSomeAt(int handle, std::uint64_t offset, void* data, std::size_t size) {
    // The offset travels in two 32-bit halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
    // Narrowing the size to a DWORD loses nothing because readAt() asks for at most kMostPerCall.
    OVERLAPPED place {};
    place.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    place.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(handle));
    if (ReadFile(file, data, static_cast<DWORD>(size), &read, &place) == 0) {
        // With an offset given, a read that starts at or past the end fails with this code; the
        // callers expect 0 there.
        if (GetLastError() == ERROR_HANDLE_EOF) {
            return 0;
        }
        errno = EIO;
        return -1;
    }
    return static_cast<std::int64_t>(read);
}
std::int64_t sizeOf(int handle) { return _filelengthi64(handle); }
int closeFile(int handle) { return _close(handle); }
#else
int openForReading(const std::string& path, bool* folder) {
    *folder = false;
    int handle = -1;
    // Without waiting: a FIFO's opening would wait for a writer; what the
    // descriptor reaches is judged before anything is read.
    do {
        handle = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (handle < 0 && errno == EINTR);
    return handle;
}
// Reads of a regular file block as ever.
bool stopNonBlocking(int handle) {
    const int flags = ::fcntl(handle, F_GETFL);
    return flags >= 0 && ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) == 0;
}
std::int64_t readSomeAt(int handle, std::uint64_t offset, void* data, std::size_t size) {
    // The cast below would make such an offset negative, which pread() refuses as an error; it is
    // answered as the end of the file instead.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return 0;
    }
    ssize_t count = 0;
    do {
        count = ::pread(handle, data, size, static_cast<off_t>(offset));
    } while (count < 0 && errno == EINTR);
    return count;
}
std::int64_t sizeOf(int handle) {
    struct stat status {};
    return ::fstat(handle, &status) == 0 ? static_cast<std::int64_t>(status.st_size) : -1;
}
int closeFile(int handle) { return ::close(handle); }
#endif

std::string notRegularReason(programsupport::EntryKind kind) {
    switch (kind) {
    case programsupport::EntryKind::Regular:
        return "";
    case programsupport::EntryKind::Folder:
        return "it is a folder, not an image file";
    case programsupport::EntryKind::Fifo:
        return "it is a FIFO (named pipe), not a regular file";
    case programsupport::EntryKind::Device:
        return "it is a device, not a regular file";
    case programsupport::EntryKind::Socket:
        return "it is a socket, not a regular file";
    case programsupport::EntryKind::SymbolicLink:
    case programsupport::EntryKind::Missing:
    case programsupport::EntryKind::Other:
        break;
    }
    return "it is not a regular file";
}

std::string cannotOpenReason(int error) {
    const char* text = error != 0 ? std::strerror(error) : nullptr;
    return std::string("the file cannot be opened") + (text != nullptr ? std::string(" (") + text + ")" : "");
}

// libtiff's file procedures over a cursor, answering as its own do.
tmsize_t readCursor(thandle_t handle, void* data, tmsize_t size) {
    auto* cursor = static_cast<InputCursor*>(handle);
    if (size < 0) {
        return -1;
    }
    auto* bytes = static_cast<std::uint8_t*>(data);
    std::size_t done = 0;
    const auto wanted = static_cast<std::size_t>(size);
    // readAt() may return less than asked, for one because it stops at kMostPerCall: 2.5 GiB from
    // a file take at least three rounds. The position moves with each part, so it matches what was
    // delivered.
    while (done < wanted) {
        const std::int64_t count = cursor->file->readAt(cursor->position, bytes + done, wanted - done);
        if (count < 0) {
            // Bytes already delivered are reported as a short read, with the position just after
            // them; -1 is left for a failure with nothing read.
            return done > 0 ? static_cast<tmsize_t>(done) : -1;
        }
        if (count == 0) {
            break;
        }
        done += static_cast<std::size_t>(count);
        cursor->position += static_cast<std::uint64_t>(count);
    }
    return static_cast<tmsize_t>(done);
}

tmsize_t writeCursor(thandle_t, void*, tmsize_t) { return -1; }

toff_t seekCursor(thandle_t handle, toff_t offset, int whence) {
    auto* cursor = static_cast<InputCursor*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) {
        base = cursor->position;
    } else if (whence == SEEK_END) {
        const std::int64_t size = cursor->file->size();
        if (size < 0) {
            return static_cast<toff_t>(-1);
        }
        base = static_cast<std::uint64_t>(size);
    }
    const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Offsets are unsigned here, but libtiff hands back what a signed one
    // would have been for moves towards the start.
    const std::uint64_t target = base + offset;
    // The sum may wrap: from position 100 an offset of 2^64 - 20, that is -20, lands on 80. From
    // position 10 it gives 2^64 - 10, above the limit, so a move before the start is refused and
    // the position stays as it was.
    if (target > limit) {
        return static_cast<toff_t>(-1);
    }
    cursor->position = target;
    return target;
}

toff_t sizeOfCursor(thandle_t handle) {
    const std::int64_t size = static_cast<InputCursor*>(handle)->file->size();
    return size < 0 ? 0 : static_cast<toff_t>(size);
}

// The file belongs to its InputFile, which closes it.
int closeCursor(thandle_t) { return 0; }

// Never mapped: pages of a mapped input stay resident as the rows go by, so
// memory would grow with the image.
int mapCursor(thandle_t, void**, toff_t*) { return 0; }

void unmapCursor(thandle_t, void*, toff_t) {}

}  // namespace

InputFile::~InputFile() { close(); }

bool InputFile::open(const std::string& path) {
    close();
    failure_.clear();
    openError_ = 0;
    identity_ = programsupport::FileIdentity{};
    bool folder = false;
    // Cleared so that a stale value is not taken for the cause; a failure that sets no errno is
    // recorded as EIO, which keeps openError() non-zero whenever the opening itself fails.
    errno = 0;
    const int handle = openForReading(path, &folder);
    if (handle < 0) {
        openError_ = errno != 0 ? errno : EIO;
        failure_ = folder ? notRegularReason(programsupport::EntryKind::Folder) : cannotOpenReason(openError_);
        return false;
    }
    // On POSIX systems a folder opens for reading without error and is caught here. The facts are
    // asked of the open handle, not the path, so they describe the file that will be read.
    const std::optional<programsupport::OpenFileFacts> facts = programsupport::factsOfOpenFile(handle);
    if (!facts || facts->kind != programsupport::EntryKind::Regular || !stopNonBlocking(handle)) {
        const int error = errno;
        failure_ = facts ? notRegularReason(facts->kind) : cannotOpenReason(error);
        closeFile(handle);
        return false;
    }
    handle_ = handle;
    identity_ = facts->identity;
    return true;
}

void InputFile::openBytes(const std::uint8_t* data, std::size_t size) {
    close();
    failure_.clear();
    openError_ = 0;
    identity_ = programsupport::FileIdentity{};
    // Never null once open, so that an empty image still counts as open.
    static const std::uint8_t kNothing = 0;
    bytes_ = data != nullptr ? data : &kNothing;
    bytesSize_ = data != nullptr ? size : 0;
}

std::int64_t InputFile::readAt(std::uint64_t offset, void* data, std::size_t size) const {
    if (bytes_ != nullptr) {
        // Testing the offset first keeps the subtraction below from wrapping: with 100 bytes, 20
        // asked at 90 give 10, and 20 asked at 100 give 0.
        if (offset >= bytesSize_) {
            return 0;
        }
        const std::size_t count = std::min<std::size_t>(size, bytesSize_ - static_cast<std::size_t>(offset));
        std::memcpy(data, bytes_ + offset, count);
        return static_cast<std::int64_t>(count);
    }
    if (handle_ < 0) {
        return -1;
    }
    return readSomeAt(handle_, offset, data, std::min(size, kMostPerCall));
}

std::int64_t InputFile::size() const {
    if (bytes_ != nullptr) {
        return static_cast<std::int64_t>(bytesSize_);
    }
    return handle_ < 0 ? -1 : sizeOf(handle_);
}

void InputFile::close() {
    bytes_ = nullptr;
    bytesSize_ = 0;
    if (handle_ >= 0) {
        // Nothing was written: a failed close loses nothing.
        static_cast<void>(closeFile(handle_));
        // With the number forgotten, a second call, such as the destructor's, cannot close a
        // handle the system has since given to another file.
        handle_ = -1;
    }
}

TIFF* openTiffOver(InputCursor& cursor, const std::string& name, const char* mode, TIFFOpenOptions* options) {
    // Starts a reused cursor at byte 0 again. libtiff keeps the cursor's address, so the cursor
    // must stay in place until the handle is closed.
    cursor.position = 0;
    return TIFFClientOpenExt(name.c_str(), mode, &cursor, readCursor, writeCursor, seekCursor, closeCursor,
                             sizeOfCursor, mapCursor, unmapCursor, options);
}

}  // namespace linktiff
