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
#include <process.h>
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include "FileRead.h"

namespace programsupport {

std::string localTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    return text;
}

unsigned long processId() {
#ifdef _WIN32
    return static_cast<unsigned long>(_getpid());
#else
    return static_cast<unsigned long>(getpid());
#endif
}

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
    HANDLE file = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (file != INVALID_HANDLE_VALUE) {
            OVERLAPPED where{};
            where.Offset = 0xFFFFFFF0u;
            UnlockFileEx(file, 0, 1, 0, &where);
            CloseHandle(file);
        }
    }
};

std::string hostName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    if (GetComputerNameW(name, &length) == 0) {
        return "unknown host";
    }
    return std::filesystem::path(std::wstring(name, length)).u8string();
}

FolderLock::Result FolderLock::acquire(const std::string& lockPath, std::string& reason) {
    auto handle = std::make_unique<Handle>();
    handle->file = CreateFileW(linkcore::pathFromUtf8(lockPath).c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle->file == INVALID_HANDLE_VALUE) {
        reason = "the lock file " + lockPath + " cannot be made: " +
                 std::system_category().message(static_cast<int>(GetLastError()));
        return Result::Failed;
    }
    // A byte far past the text, so that a refused starter can still read it.
    OVERLAPPED where{};
    where.Offset = 0xFFFFFFF0u;
    if (LockFileEx(handle->file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where) == 0) {
        const DWORD error = GetLastError();
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
            char text[512];
            DWORD got = 0;
            std::string content;
            if (ReadFile(handle->file, text, sizeof text, &got, nullptr) != 0) {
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
    SetFilePointer(handle->file, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(handle->file);
    WriteFile(handle->file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    handle_ = std::move(handle);
    return Result::Locked;
}

#else

struct FolderLock::Handle {
    int fd = -1;
    ~Handle() {
        if (fd >= 0) {
            // Closing releases the lock.
            ::close(fd);
        }
    }
};

std::string hostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "unknown host";
    }
    return name;
}

FolderLock::Result FolderLock::acquire(const std::string& lockPath, std::string& reason) {
    auto handle = std::make_unique<Handle>();
    // Never truncated on opening: a refused starter reads what the holder wrote.
    handle->fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (handle->fd < 0) {
        reason = "the lock file " + lockPath + " cannot be made: " + std::generic_category().message(errno);
        return Result::Failed;
    }
    // flock, not fcntl: fcntl's locks belong to the process, so a second
    // watch of the same folder in this very process would not be refused.
    int locked = 0;
    do {
        locked = ::flock(handle->fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK) {
            char text[512];
            const ssize_t got = ::pread(handle->fd, text, sizeof text, 0);
            reason = heldReason(got > 0 ? std::string(text, static_cast<std::size_t>(got)) : std::string());
            return Result::Held;
        }
        reason = "the lock file " + lockPath + " cannot be locked: " + std::generic_category().message(error);
        return Result::Failed;
    }
    const std::string line = holderLine();
    if (::ftruncate(handle->fd, 0) != 0 ||
        ::pwrite(handle->fd, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) {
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
