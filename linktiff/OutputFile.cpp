/*
 * Carries an output's reads, writes and seeks to a system descriptor through small helpers, one
 * set for Windows and one for POSIX systems. Failed system calls go through fail(), which holds on
 * to the first error until the next create(). A finished write() reports where it ended to
 * wrote(), which decides when the disk is told to start on a further range. Before create() has
 * succeeded, and again after close(), the transfers return -1 without recording an error.
 */
#include "OutputFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "FileRead.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace linktiff {

namespace {

// Bytes given to one system call: what every system's calls take.
constexpr std::size_t kMostPerCall = std::size_t{1} << 30;

#ifdef _WIN32
int createFile(const std::string& path) {
    // Binary mode matters: in text mode the runtime would turn each newline byte into two and
    // shift the offsets in the TIFF.
    return _wopen(linkcore::pathFromUtf8(path).c_str(), _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY,
                  _S_IREAD | _S_IWRITE);
}
long long readSome(int handle, void* data, std::size_t size) {
    // The cast loses nothing, since callers cap the size at kMostPerCall, 2^30.
    return _read(handle, data, static_cast<unsigned>(size));
}
long long writeSome(int handle, const void* data, std::size_t size) {
    return _write(handle, data, static_cast<unsigned>(size));
}
long long seekTo(int handle, std::int64_t offset, int whence) { return _lseeki64(handle, offset, whence); }
long long sizeOf(int handle) { return _filelengthi64(handle); }
int closeFile(int handle) { return _close(handle); }
void startWriting(int, std::int64_t, std::int64_t) {}
#else
int createFile(const std::string& path) {
    int handle = -1;
    do {
        // O_CLOEXEC keeps programs started meanwhile from inheriting the descriptor; the umask
        // narrows the 0666.
        handle = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (handle < 0 && errno == EINTR);
    return handle;
}
long long readSome(int handle, void* data, std::size_t size) {
    ssize_t count = 0;
    do {
        // EINTR means a signal arrived before any byte was moved, so repeating the call neither
        // skips nor doubles data.
        count = ::read(handle, data, size);
    } while (count < 0 && errno == EINTR);
    return count;
}
long long writeSome(int handle, const void* data, std::size_t size) {
    ssize_t count = 0;
    do {
        count = ::write(handle, data, size);
    } while (count < 0 && errno == EINTR);
    return count;
}
long long seekTo(int handle, std::int64_t offset, int whence) {
    return ::lseek(handle, static_cast<off_t>(offset), whence);
}
long long sizeOf(int handle) {
    struct stat status {};
    return ::fstat(handle, &status) == 0 ? static_cast<long long>(status.st_size) : -1;
}
// A failed close still releases the descriptor; it is not tried again.
int closeFile(int handle) { return ::close(handle); }
// Starts the disk's writes of the range and returns at once; it is a hint, so
// whether it worked does not matter.
void startWriting(int handle, std::int64_t from, std::int64_t length) {
#if defined(__linux__)
    // With this flag alone the call does not wait for the writes to finish and does not flush the
    // file's metadata, so it promises nothing about what survives a crash.
    static_cast<void>(::sync_file_range(handle, from, length, SYNC_FILE_RANGE_WRITE));
#else
    static_cast<void>(handle);
    static_cast<void>(from);
    static_cast<void>(length);
#endif
}
#endif

}  // namespace

// The result is lost here; a caller that must know whether the data was kept calls close() first.
OutputFile::~OutputFile() { close(); }

void OutputFile::fail(int error) {
    // Later failures often follow from the first, so they do not replace it. An errno of 0 becomes
    // EIO, so that error() is not empty after a failure.
    if (!error_) {
        error_ = std::error_code(error != 0 ? error : EIO, std::generic_category());
    }
}

bool OutputFile::create(const std::string& path, bool writeBackEarly) {
    close();
    // Cleared after the close above, so that error() speaks of the new file alone.
    error_ = std::error_code();
    // Without this reset, a call that fails without setting errno would be recorded under some
    // older, unrelated error.
    errno = 0;
    handle_ = createFile(path);
    if (handle_ < 0) {
        fail(errno);
        return false;
    }
    writeBackEarly_ = writeBackEarly;
    position_ = 0;
    writtenEnd_ = 0;
    handedOver_ = 0;
    return true;
}

std::int64_t OutputFile::read(void* data, std::size_t size) {
    if (handle_ < 0) {
        return -1;
    }
    errno = 0;
    // One call only, so fewer bytes than asked may come back, and 0 at the end of the file.
    const long long count = readSome(handle_, data, std::min(size, kMostPerCall));
    if (count < 0) {
        fail(errno);
        return -1;
    }
    position_ += count;
    return count;
}

std::int64_t OutputFile::write(const void* data, std::size_t size) {
    if (handle_ < 0) {
        return -1;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t written = 0;
    // A system call may take less than it is offered, so the rest is offered again: 2.5 GiB needs
    // at least three calls. A size of 0 makes no call and returns 0.
    while (written < size) {
        errno = 0;
        const long long count = writeSome(handle_, bytes + written, std::min(size - written, kMostPerCall));
        if (count <= 0) {
            // A write that takes nothing and names no error would be tried
            // for ever.
            fail(count < 0 ? errno : EIO);
            return -1;
        }
        written += static_cast<std::size_t>(count);
        position_ += count;
    }
    wrote(position_);
    return static_cast<std::int64_t>(written);
}

void OutputFile::wrote(std::int64_t end) {
    // The maximum keeps the end from moving back when a write goes to an earlier place. With a
    // step of 8 MiB, an end at 9 MiB hands over 0 to 9, and the next range goes out once the end
    // reaches 17.
    writtenEnd_ = std::max(writtenEnd_, end);
    if (writeBackEarly_ && writtenEnd_ - handedOver_ >= kWriteBackStep) {
        startWriting(handle_, handedOver_, writtenEnd_ - handedOver_);
        handedOver_ = writtenEnd_;
    }
}

std::int64_t OutputFile::seek(std::int64_t offset, int whence) {
    if (handle_ < 0) {
        return -1;
    }
    errno = 0;
    const long long position = seekTo(handle_, offset, whence);
    if (position < 0) {
        fail(errno);
        return -1;
    }
    position_ = position;
    return position;
}

std::int64_t OutputFile::size() {
    if (handle_ < 0) {
        return -1;
    }
    errno = 0;
    const long long bytes = sizeOf(handle_);
    if (bytes < 0) {
        fail(errno);
        return -1;
    }
    return bytes;
}

bool OutputFile::close() {
    if (handle_ < 0) {
        return true;
    }
    errno = 0;
    const int result = closeFile(handle_);
    // Dropped before the result is looked at, so that neither a second close() nor the destructor
    // closes a number the system may have given to another file.
    handle_ = -1;
    if (result != 0) {
        fail(errno);
        return false;
    }
    return true;
}

}  // namespace linktiff
