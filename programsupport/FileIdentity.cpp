#include "FileIdentity.h"

#include <cerrno>
#include <filesystem>
#include <limits>
#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <sys/stat.h>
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
    return !error && same;
}

std::string outputClash(const std::string& output, const std::string& input, const std::string& profile) {
    if (sameFile(output, input)) {
        return "names the input image; choose another output path";
    }
    if (sameFile(output, profile)) {
        return "names the device link; choose another output path";
    }
    return "";
}

std::uint64_t fileSizeOf(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(linkcore::pathFromUtf8(path), error);
    return error ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(size);
}

namespace {

#ifdef _WIN32
FileKind kindOf(unsigned mode) {
    const unsigned type = mode & _S_IFMT;
    return type == _S_IFREG   ? FileKind::Regular
           : type == _S_IFDIR ? FileKind::Folder
           : type == _S_IFIFO ? FileKind::Fifo
           : type == _S_IFCHR ? FileKind::Device
                              : FileKind::Other;
}

// The C runtime's st_ino is always 0: the file index comes from the handle.
std::optional<FileIdentity> identityOfHandle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information {};
    if (handle == INVALID_HANDLE_VALUE || GetFileInformationByHandle(handle, &information) == 0) {
        errno = EIO;
        return std::nullopt;
    }
    FileIdentity identity;
    identity.device = information.dwVolumeSerialNumber;
    identity.file = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
    identity.size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
    identity.modified = static_cast<std::int64_t>(
        (std::uint64_t{information.ftLastWriteTime.dwHighDateTime} << 32) | information.ftLastWriteTime.dwLowDateTime);
    return identity;
}
#else
OpenFileFacts factsOf(const struct stat& status) {
    OpenFileFacts facts;
    const auto mode = status.st_mode;
    facts.kind = S_ISREG(mode)                      ? FileKind::Regular
                 : S_ISDIR(mode)                    ? FileKind::Folder
                 : S_ISFIFO(mode)                   ? FileKind::Fifo
                 : S_ISCHR(mode) || S_ISBLK(mode)   ? FileKind::Device
                 : S_ISSOCK(mode)                   ? FileKind::Socket
                                                    : FileKind::Other;
    facts.identity.device = static_cast<std::uint64_t>(status.st_dev);
    facts.identity.file = static_cast<std::uint64_t>(status.st_ino);
    facts.identity.size = static_cast<std::uint64_t>(status.st_size);
#if defined(__APPLE__)
    const struct timespec modified = status.st_mtimespec;
#else
    const struct timespec modified = status.st_mtim;
#endif
    facts.identity.modified = static_cast<std::int64_t>(modified.tv_sec) * 1000000000 + modified.tv_nsec;
    return facts;
}
#endif

}  // namespace

std::optional<OpenFileFacts> factsOfOpenFile(int descriptor) {
#ifdef _WIN32
    struct _stat64 status {};
    if (_fstat64(descriptor, &status) != 0) {
        return std::nullopt;
    }
    OpenFileFacts facts;
    facts.kind = kindOf(static_cast<unsigned>(status.st_mode));
    if (facts.kind == FileKind::Regular) {
        const std::optional<FileIdentity> identity =
            identityOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)));
        if (!identity) {
            return std::nullopt;
        }
        facts.identity = *identity;
    }
    return facts;
#else
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        return std::nullopt;
    }
    return factsOf(status);
#endif
}

std::optional<FileIdentity> identityOf(const std::string& path) {
#ifdef _WIN32
    // Opened for no access at all, which needs no permission to read it.
    const HANDLE handle =
        CreateFileW(linkcore::pathFromUtf8(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    const std::optional<FileIdentity> identity = identityOfHandle(handle);
    CloseHandle(handle);
    return identity;
#else
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return factsOf(status).identity;
#endif
}

}  // namespace programsupport
