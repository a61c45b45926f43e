/*
 * Asks the operating system about files and reduces the answers to a kind, an identity or a reason
 * in words. A Windows half and a POSIX half implement the same functions, each over its own
 * kindFrom, identityFrom and streamOf. Both openers take one path: open the entry without
 * following a final link, query the open handle or descriptor, refuse what does not fit, then wrap
 * it in a C stream. Since the judging is done on what is already open, renaming or replacing the
 * entry meanwhile cannot change which file was judged.
 */
#include "FileIdentity.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

#include "FileRead.h"

namespace programsupport {

bool sameFile(const std::string& first, const std::string& second) {
    // Compares the files themselves (device and inode; on Windows the volume
    // and the file index), not their names, so that every spelling of one
    // file is caught.
    std::error_code error;
    const bool same =
        std::filesystem::equivalent(linkcore::pathFromUtf8(first), linkcore::pathFromUtf8(second), error);
    // A failed comparison also gives false, so false alone does not prove that the files differ.
    return !error && same;
}

// The texts have no subject, so they read on after a name for the output. The input is compared
// first: when all three paths name one file, the answer speaks of the input image.
std::string outputClash(const std::string& output, const std::string& input, const std::string& profile) {
    if (sameFile(output, input)) {
        return "names the input image; choose another output path";
    }
    if (sameFile(output, profile)) {
        return "names the device link; choose another output path";
    }
    return "";
}

std::string kindText(EntryKind kind) {
    // There is no default, so a compiler can warn when a new kind lacks its words. Other leaves
    // the switch for the general text at the end.
    switch (kind) {
    case EntryKind::Missing:
        return "missing";
    case EntryKind::Regular:
        return "a file";
    case EntryKind::Folder:
        return "a folder";
    case EntryKind::SymbolicLink:
        return "a symbolic link";
    case EntryKind::Fifo:
        return "a FIFO";
    case EntryKind::Socket:
        return "a socket";
    case EntryKind::Device:
        return "a device";
    case EntryKind::Other:
        break;
    }
    return "not a regular file";
}

#ifdef _WIN32

namespace {

// Has to be called before any further system call, CloseHandle included, which may replace the
// thread's last error.
std::error_code lastError() { return {static_cast<int>(GetLastError()), std::system_category()}; }

FileIdentity identityFrom(const BY_HANDLE_FILE_INFORMATION& info) {
    FileIdentity identity;
    identity.device = info.dwVolumeSerialNumber;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    identity.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    identity.modified = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime)
                                                   << 32) |
                                                  info.ftLastWriteTime.dwLowDateTime);
    return identity;
}

EntryKind kindFrom(const BY_HANDLE_FILE_INFORMATION& info, HANDLE handle) {
    // Tested before the folder attribute, because a junction or a link to a folder carries both
    // and would otherwise pass as a plain folder.
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return EntryKind::SymbolicLink;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return EntryKind::Folder;
    }
    // Whatever is not on a disk counts as a device here, pipes too; factsOfOpenFile sorts pipes
    // out before it calls this.
    return GetFileType(handle) == FILE_TYPE_DISK ? EntryKind::Regular : EntryKind::Device;
}

// The handle of the entry itself (a reparse point is opened, not followed).
HANDLE openEntry(const std::string& path, DWORD access, DWORD disposition) {
    // Backup semantics are what let CreateFileW open a folder at all, so that it can be reported
    // as one. Sharing read, write and delete keeps this handle from blocking others who use or
    // rename the file.
    return CreateFileW(linkcore::pathFromUtf8(path).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The handle as a C stream; the handle is the stream's from then on.
std::FILE* streamOf(HANDLE handle, int flags, const char* mode) {
    // Ownership moves in steps. Until this succeeds the handle has to be closed directly;
    // afterwards the descriptor owns it, and _close releases both.
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
    if (descriptor < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(descriptor, mode);
    if (file == nullptr) {
        _close(descriptor);
    }
    return file;
}

}  // namespace

Entry entryAt(const std::string& path) {
    // Starts as Missing and stays so after any failure, so `error` is what tells an absent name
    // from one that could not be examined.
    Entry entry;
    // No access rights are requested, which is enough to query attributes and works on files the
    // user may not read.
    const HANDLE handle = openEntry(path, 0, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) {
        entry.error = lastError();
        return entry;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info) == 0) {
        entry.error = lastError();
    } else {
        entry.kind = kindFrom(info, handle);
        entry.identity = identityFrom(info);
        entry.names = info.nNumberOfLinks;
    }
    CloseHandle(handle);
    return entry;
}

std::FILE* openOwnFile(const std::string& path, bool create, bool truncate, std::string& reason) {
    // OPEN_ALWAYS leaves existing content alone. Emptying waits until the file has been judged, or
    // a refused file would already have lost its bytes.
    const HANDLE handle =
        openEntry(path, GENERIC_READ | GENERIC_WRITE, create ? OPEN_ALWAYS : OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) {
        reason = lastError().message();
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info) == 0) {
        reason = lastError().message();
        CloseHandle(handle);
        return nullptr;
    }
    const EntryKind kind = kindFrom(info, handle);
    // A file just created here has exactly one link and passes. A count of 2 means that writing
    // would also change the content seen under the other name.
    if (kind != EntryKind::Regular || info.nNumberOfLinks != 1) {
        reason = kind != EntryKind::Regular ? "it is " + kindText(kind) + ", not a file of this program's own"
                                            : "it has more than one name (a hard link), so it is not this "
                                              "program's own";
        CloseHandle(handle);
        return nullptr;
    }
    // SetEndOfFile cuts at the current position, so the pointer goes to 0 first.
    if (truncate && (SetFilePointer(handle, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
                     SetEndOfFile(handle) == 0)) {
        reason = lastError().message();
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = streamOf(handle, _O_BINARY, "r+b");
    // streamOf has already released the handle when it returns null, so closing it here would be a
    // second close.
    if (file == nullptr) {
        reason = "it cannot be opened";
    }
    return file;
}

std::FILE* openRegularFile(const std::string& path, FileIdentity& identity, std::string& reason) {
    const HANDLE handle = openEntry(path, GENERIC_READ, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) {
        reason = lastError().message();
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info) == 0) {
        reason = lastError().message();
        CloseHandle(handle);
        return nullptr;
    }
    const EntryKind kind = kindFrom(info, handle);
    // Unlike openOwnFile, this accepts a file with several hard links, since it is only read.
    if (kind != EntryKind::Regular) {
        reason = "it is " + kindText(kind) + ", not a regular file";
        CloseHandle(handle);
        return nullptr;
    }
    // Taken from the very handle that the stream will read. It is set before the stream is made,
    // so it may be filled in even when null is returned; after the earlier failures it is
    // untouched.
    identity = identityFrom(info);
    std::FILE* file = streamOf(handle, _O_BINARY | _O_RDONLY, "rb");
    if (file == nullptr) {
        reason = "it cannot be opened";
    }
    return file;
}

std::optional<OpenFileFacts> factsOfOpenFile(int descriptor) {
    // The descriptor keeps owning this handle, so no path below closes it.
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    OpenFileFacts facts;
    if (handle == INVALID_HANDLE_VALUE) {
        // The Windows calls report through GetLastError, so errno is set by hand here and below to
        // keep the promise made to the caller.
        errno = EBADF;
        return std::nullopt;
    }
    const DWORD type = GetFileType(handle);
    // Pipes and consoles have no file information to query. They are answered with a zero
    // identity, for which known() is false.
    if (type != FILE_TYPE_DISK) {
        facts.kind = type == FILE_TYPE_PIPE ? EntryKind::Fifo : EntryKind::Device;
        return facts;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info) == 0) {
        errno = EIO;
        return std::nullopt;
    }
    facts.kind = kindFrom(info, handle);
    facts.identity = identityFrom(info);
    return facts;
}

// CreateFileW is called directly because openEntry would stop at a link and give the link's own
// identity.
std::optional<FileIdentity> identityOf(const std::string& path) {
    // Opened for no access at all, which needs no permission to read it;
    // through links, as the name leads.
    const HANDLE handle =
        CreateFileW(linkcore::pathFromUtf8(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!known) {
        return std::nullopt;
    }
    return identityFrom(info);
}

double secondsSinceWritten(const FileIdentity& identity) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const auto ticks = static_cast<std::int64_t>((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) |
                                                 now.dwLowDateTime);
    // Both times count 100 ns ticks, so a difference of 25000000 is 2.5 seconds. The result is
    // negative when the file's time lies ahead of the clock.
    return static_cast<double>(ticks - identity.modified) / 1e7;
}

std::error_code syncOpenFile(std::FILE* file) {
    // The stream's own buffer has to reach the system first; FlushFileBuffers knows nothing of
    // bytes still held by the C runtime.
    if (std::fflush(file) != 0) {
        return {errno, std::generic_category()};
    }
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    return FlushFileBuffers(handle) != 0 ? std::error_code() : lastError();
}

#else

namespace {

// Reads errno as it stands, so it belongs directly after the failing call, before a close can
// change it.
std::error_code lastErrno() { return {errno, std::generic_category()}; }

EntryKind kindFrom(mode_t mode) {
    if (S_ISREG(mode)) {
        return EntryKind::Regular;
    }
    if (S_ISDIR(mode)) {
        return EntryKind::Folder;
    }
    // Only a status from lstat, as in entryAt, can show a link; the openers refuse a final link
    // before they reach fstat.
    if (S_ISLNK(mode)) {
        return EntryKind::SymbolicLink;
    }
    if (S_ISFIFO(mode)) {
        return EntryKind::Fifo;
    }
    if (S_ISSOCK(mode)) {
        return EntryKind::Socket;
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return EntryKind::Device;
    }
    return EntryKind::Other;
}

FileIdentity identityFrom(const struct stat& status) {
    FileIdentity identity;
    identity.device = static_cast<std::uint64_t>(status.st_dev);
    identity.file = static_cast<std::uint64_t>(status.st_ino);
    identity.size = static_cast<std::uint64_t>(status.st_size);
    // Widened before the multiplication, which would overflow a 32-bit time. 2 s and 5 ns give
    // 2000000005.
    identity.modified = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return identity;
}

// The descriptor as a C stream; the descriptor is the stream's from then on.
std::FILE* streamOf(int descriptor, const char* mode) {
    std::FILE* file = ::fdopen(descriptor, mode);
    // The descriptor is closed on failure too, so the openers must not close it again after a
    // null.
    if (file == nullptr) {
        ::close(descriptor);
    }
    return file;
}

}  // namespace

Entry entryAt(const std::string& path) {
    Entry entry;
    struct stat status {};
    // lstat describes a link itself. Any failure, a folder that may not be searched included,
    // leaves the kind Missing with the cause in `error`.
    if (::lstat(path.c_str(), &status) != 0) {
        entry.error = lastErrno();
        return entry;
    }
    entry.kind = kindFrom(status.st_mode);
    entry.identity = identityFrom(status);
    entry.names = static_cast<std::uint64_t>(status.st_nlink);
    return entry;
}

std::FILE* openOwnFile(const std::string& path, bool create, bool truncate, std::string& reason) {
    // Non-blocking as well, so that a FIFO put at the name cannot hold the
    // opening; the descriptor is made blocking again once it is judged.
    const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0);
    int descriptor = -1;
    // A signal can interrupt the opening before it is done; that is no verdict on the file, so it
    // is tried again.
    do {
        descriptor = ::open(path.c_str(), flags, 0644);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        // Saved at once, because entryAt makes a system call that may overwrite errno.
        const int error = errno;
        const Entry entry = entryAt(path);
        // ELOOP also arises from too many links among the leading folders. The second look
        // confirms that the last name itself is a link before the reason says so.
        reason = error == ELOOP && entry.kind == EntryKind::SymbolicLink
                     ? "it is a symbolic link, not a file of this program's own"
                     : std::generic_category().message(error);
        return nullptr;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        reason = lastErrno().message();
        ::close(descriptor);
        return nullptr;
    }
    // Judged through the descriptor, not the path, so the file checked is the file later written.
    if (!S_ISREG(status.st_mode) || status.st_nlink != 1) {
        reason = !S_ISREG(status.st_mode)
                     ? "it is " + kindText(kindFrom(status.st_mode)) + ", not a file of this program's own"
                     : "it has more than one name (a hard link), so it is not this program's own";
        ::close(descriptor);
        return nullptr;
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    // Done here instead of with O_TRUNC on opening, which would empty a file that the check above
    // then refuses.
    if (truncate && ::ftruncate(descriptor, 0) != 0) {
        reason = lastErrno().message();
        ::close(descriptor);
        return nullptr;
    }
    std::FILE* file = streamOf(descriptor, "r+b");
    if (file == nullptr) {
        reason = lastErrno().message();
    }
    return file;
}

std::FILE* openRegularFile(const std::string& path, FileIdentity& identity, std::string& reason) {
    int descriptor = -1;
    do {
        // O_NONBLOCK lets the opening of a FIFO return at once even without a writer; the type
        // check below then turns it away.
        descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        const int error = errno;
        const Entry entry = entryAt(path);
        reason = error == ELOOP && entry.kind == EntryKind::SymbolicLink
                     ? "it is a symbolic link, not a regular file"
                     : std::generic_category().message(error);
        return nullptr;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        reason = lastErrno().message();
        ::close(descriptor);
        return nullptr;
    }
    // A folder can be opened read-only, so it gets this far and is refused here by its kind. The
    // number of hard links does not matter for reading.
    if (!S_ISREG(status.st_mode)) {
        reason = "it is " + kindText(kindFrom(status.st_mode)) + ", not a regular file";
        ::close(descriptor);
        return nullptr;
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    // Set only once the file is accepted, from the same descriptor that the stream will read.
    identity = identityFrom(status);
    std::FILE* file = streamOf(descriptor, "rb");
    if (file == nullptr) {
        reason = lastErrno().message();
    }
    return file;
}

std::optional<OpenFileFacts> factsOfOpenFile(int descriptor) {
    struct stat status {};
    // fstat leaves its cause in errno, which is passed on untouched. Pipes and sockets need no
    // separate branch here, as fstat answers for them too.
    if (::fstat(descriptor, &status) != 0) {
        return std::nullopt;
    }
    return OpenFileFacts{kindFrom(status.st_mode), identityFrom(status)};
}

std::optional<FileIdentity> identityOf(const std::string& path) {
    struct stat status {};
    // stat follows links, so a link yields its target's identity and a dangling one yields
    // nothing. The file itself need not be readable.
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return identityFrom(status);
}

double secondsSinceWritten(const FileIdentity& identity) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Brought to the same nanosecond scale as `modified`. The subtraction is done in integers,
    // because a double cannot hold a present-day count of nanoseconds exactly. A file time ahead
    // of the clock gives a negative result.
    const std::int64_t nanoseconds = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    return static_cast<double>(nanoseconds - identity.modified) / 1e9;
}

std::error_code syncOpenFile(std::FILE* file) {
    // The order matters: fsync covers only what the system has already received, so the stream's
    // buffer goes first. If fflush fails, fsync is skipped and errno still holds the cause.
    if (std::fflush(file) != 0 || ::fsync(::fileno(file)) != 0) {
        return lastErrno();
    }
    return {};
}

#endif

}  // namespace programsupport
