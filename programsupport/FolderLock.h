// One holder per folder, across processes and machines: an exclusive lock on
// a file inside the folder, which the operating system releases when the
// holder ends in any way (a kill -9 included), so that a dead holder never
// blocks the next start. On POSIX it is flock(2), which network file systems
// that honour locks pass on to the server; on Windows LockFileEx.
//
// The lock file is opened only as a regular file with one name, never
// through a symbolic link: whoever can write into the folder must not be
// able to have the holder write over another file.
//
// The lock file also says who holds it (host, process, since when), so that
// a refused start can name the holder. Its bytes stay readable while it is
// locked (on Windows the lock covers a byte far past them).
#pragma once

#include <memory>
#include <string>

namespace programsupport {

class FolderLock {
public:
    FolderLock();
    ~FolderLock();  // releases the lock (the file stays: removing it would race a waiting starter)
    FolderLock(FolderLock&&) noexcept;
    FolderLock& operator=(FolderLock&&) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    enum class Result {
        Locked,  // this process holds it now
        Held,    // another holder has it; `reason` names the holder
        Failed,  // the lock file cannot be made or locked; `reason` says why
    };
    // Takes the lock on the file `lockPath` (UTF-8), made when missing,
    // without waiting.
    Result acquire(const std::string& lockPath, std::string& reason);

    bool held() const;

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
};

}  // namespace programsupport
