#include "FolderLock.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "FileIdentity.h"
#include "FileRead.h"
#include "Platform.h"

namespace programsupport {

namespace {

// What the lock file says of its holder: one line written by the holder.
std::string holderLine() {
    return "process " + std::to_string(processId()) + " on " + hostName() + " since " + localTimeText() + "\n";
}

// The holder as a refusal names it, from the file's first line.
std::string heldReason(std::string text) {
    const std::size_t end = text.find('\n');
    if (end == std::string::npos || text.rfind("process ", 0) != 0) {
        // Locked but not yet described: the holder is starting this moment.
        return "it is watched already by another process, which is starting";
    }
    text.resize(end);
    return "it is watched already by " + text.substr(0, 200);
}

}  // namespace

#ifdef _WIN32

struct FolderLock::Handle {
    std::FILE* file = nullptr;
    HANDLE handle() const { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))); }
    ~Handle() {
        if (file != nullptr) {
            OVERLAPPED where{};
            where.Offset = 0xFFFFFFF0u;
            UnlockFileEx(handle(), 0, 1, 0, &where);
            std::fclose(file);
        }
    }
};

FolderLock::Result FolderLock::acquire(const std::string& lockPath, std::string& reason) {
    auto lock = std::make_unique<Handle>();
    std::string why;
    lock->file = openOwnFile(lockPath, true, false, why);
    if (lock->file == nullptr) {
        reason = "the lock file " + lockPath + " cannot be used: " + why;
        return Result::Failed;
    }
    const HANDLE file = lock->handle();
    // A byte far past the text, so that a refused starter can still read it.
    OVERLAPPED where{};
    where.Offset = 0xFFFFFFF0u;
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where) == 0) {
        const DWORD error = GetLastError();
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
            char text[512];
            DWORD got = 0;
            std::string content;
            if (ReadFile(file, text, sizeof text, &got, nullptr) != 0) {
                content.assign(text, got);
            }
            reason = heldReason(content);
            return Result::Held;
        }
        reason = "the lock file " + lockPath + " cannot be locked: " +
                 std::system_category().message(static_cast<int>(error));
        return Result::Failed;
    }
    const std::string line = holderLine();
    DWORD written = 0;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    handle_ = std::move(lock);
    return Result::Locked;
}

#else

struct FolderLock::Handle {
    std::FILE* file = nullptr;
    int fd() const { return ::fileno(file); }
    ~Handle() {
        if (file != nullptr) {
            // Closing releases the lock.
            std::fclose(file);
        }
    }
};

FolderLock::Result FolderLock::acquire(const std::string& lockPath, std::string& reason) {
    auto handle = std::make_unique<Handle>();
    // Never truncated on opening: a refused starter reads what the holder
    // wrote. Never through a link either: the holder writes into it.
    std::string why;
    handle->file = openOwnFile(lockPath, true, false, why);
    if (handle->file == nullptr) {
        reason = "the lock file " + lockPath + " cannot be used: " + why;
        return Result::Failed;
    }
    // flock, not fcntl: fcntl's locks belong to the process, so a second
    // watch of the same folder in this very process would not be refused.
    int locked = 0;
    do {
        locked = ::flock(handle->fd(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            char text[512];
            const ssize_t got = ::pread(handle->fd(), text, sizeof text, 0);
            reason = heldReason(got > 0 ? std::string(text, static_cast<std::size_t>(got)) : std::string());
            return Result::Held;
        }
        reason = "the lock file " + lockPath + " cannot be locked: " + std::generic_category().message(error);
        return Result::Failed;
    }
    const std::string line = holderLine();
    if (::ftruncate(handle->fd(), 0) != 0 ||
        ::pwrite(handle->fd(), line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) {
        // Held all the same; a refused starter then says the holder is starting.
    }
    handle_ = std::move(handle);
    return Result::Locked;
}

#endif

FolderLock::FolderLock() = default;
FolderLock::~FolderLock() = default;
FolderLock::FolderLock(FolderLock&&) noexcept = default;
FolderLock& FolderLock::operator=(FolderLock&&) noexcept = default;

bool FolderLock::held() const { return handle_ != nullptr; }

}  // namespace programsupport
