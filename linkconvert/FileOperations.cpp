/*
 * Carries out the file-system steps that finish a file, through the Windows API on Windows and
 * POSIX calls elsewhere. The steps hold no state and hand system errors back as error codes, with
 * a taken name reported as errc::file_exists on both. The naming and moving functions further down
 * reach the disk only through the FileOperations they are given, so an override of one step holds
 * for the whole sequence. Their loop looks for a free name, renames without replacing, and looks
 * again when another writer got there first.
 */
#include "FileOperations.h"

#include <cstdio>
#include <filesystem>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

#include "FileRead.h"

namespace linkconvert {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
std::error_code lastError() { return {static_cast<int>(GetLastError()), std::system_category()}; }
#else
// The generic category lets callers compare the result with std::errc values. Call it right after
// the failing call, before another can change errno.
std::error_code lastErrno() { return {errno, std::generic_category()}; }

// fsync through a descriptor of its own: any descriptor of the file pushes
// all of its written pages.
std::error_code syncPath(const std::string& path, int flags) {
    const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC);
    if (descriptor < 0) {
        return lastErrno();
    }
    std::error_code error;
    if (::fsync(descriptor) != 0) {
        error = lastErrno();
    }
    if (::close(descriptor) != 0 && !error) {
        error = lastErrno();
    }
    return error;
}
#endif

class SystemFileOperations : public FileOperations {};

}  // namespace

bool FileOperations::exists(const std::string& path) {
    std::error_code error;
    // symlink_status looks at a link itself, not at its target; a status that cannot be read
    // counts as nothing there.
    return fs::exists(fs::symlink_status(linkcore::pathFromUtf8(path), error));
}

void FileOperations::startWriting(const std::string& path) {
#if defined(__linux__)
    // Offset 0 with length 0 covers the whole file. Failures are dropped, since syncFile does the
    // full work later anyway.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor >= 0) {
        (void)::sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
        ::close(descriptor);
    }
#else
    (void)path;
#endif
}

std::error_code FileOperations::syncFile(const std::string& path) {
#ifdef _WIN32
    // FlushFileBuffers needs a handle with write access, though nothing is written here. The
    // sharing flags let others open, rename or delete the file meanwhile.
    const HANDLE file = CreateFileW(linkcore::pathFromUtf8(path).c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return lastError();
    }
    std::error_code error;
    if (FlushFileBuffers(file) == 0) {
        error = lastError();
    }
    CloseHandle(file);
    return error;
#else
    return syncPath(path, O_RDONLY);
#endif
}

std::error_code FileOperations::syncFolder(const std::string& folder) {
#ifdef _WIN32
    (void)folder;
    return {};
#else
    std::error_code error = syncPath(folder, O_RDONLY | O_DIRECTORY);
    // Some file systems take no fsync of a folder; they keep their entries
    // their own way.
    if (error == std::errc::invalid_argument || error == std::errc::operation_not_supported) {
        error.clear();
    }
    return error;
#endif
}

std::error_code FileOperations::rename(const std::string& from, const std::string& to, bool replace) {
#ifdef _WIN32
    // Write-through makes the call return only once the move is on the disk, which is why
    // syncFolder has nothing to do here. Without MOVEFILE_COPY_ALLOWED a move to another volume
    // fails instead of becoming a copy.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (MoveFileExW(linkcore::pathFromUtf8(from).c_str(), linkcore::pathFromUtf8(to).c_str(), flags) == 0) {
        const DWORD code = GetLastError();
        if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) {
            return std::make_error_code(std::errc::file_exists);
        }
        return {static_cast<int>(code), std::system_category()};
    }
    return {};
#else
    if (replace) {
        return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : lastErrno();
    }
#if defined(__linux__)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    // These three say that the kernel or the file system does not know the call or its flag, so
    // the next way is tried. Any other error, EEXIST for a taken name included, is the answer.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return lastErrno();
    }
#endif
    // Where the file system has no such rename: a second name that cannot
    // replace anything, then the first name removed.
    if (::link(from.c_str(), to.c_str()) == 0) {
        if (::unlink(from.c_str()) != 0) {
            // Taking the new name back leaves the file under its old one alone. The error is saved
            // first, because the second unlink may change errno.
            const std::error_code error = lastErrno();
            ::unlink(to.c_str());
            return error;
        }
        return {};
    }
    if (errno == EEXIST) {
        return lastErrno();
    }
    // No hard links either (some shares): checked, then renamed. Only
    // another writer in that moment can still be replaced.
    if (exists(to)) {
        return std::make_error_code(std::errc::file_exists);
    }
    return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : lastErrno();
#endif
}

std::error_code FileOperations::makeFolders(const std::string& folder) {
    std::error_code error;
    const fs::path path = linkcore::pathFromUtf8(folder);
    if (path.empty() || fs::is_directory(path, error)) {
        return {};
    }
    fs::create_directories(path, error);
    return error;
}

std::error_code FileOperations::remove(const std::string& path) {
    std::error_code error;
    fs::remove(linkcore::pathFromUtf8(path), error);
    return error;
}

FileOperations& systemFileOperations() {
    static SystemFileOperations operations;
    return operations;
}

std::string numberedName(const std::string& path, unsigned number) {
    if (number == 0) {
        return path;
    }
    const fs::path file = linkcore::pathFromUtf8(path);
    // Only the last extension is split off: scan.tar.gz with number 2 becomes scan.tar-2.gz, and
    // plain scan becomes scan-2.
    const std::string name = file.stem().u8string() + "-" + std::to_string(number) + file.extension().u8string();
    return (file.parent_path() / linkcore::pathFromUtf8(name)).u8string();
}

std::string freeName(FileOperations& files, const std::string& path, unsigned& next) {
    // With photo.tif and photo-1.tif.log present and next at 0, numbers 0 and 1 are taken,
    // photo-2.tif is returned and next is left at 3. Nothing is reserved: the name can still be
    // taken before it is used.
    for (;; ++next) {
        const std::string candidate = numberedName(path, next);
        if (!files.exists(candidate) && !files.exists(candidate + ".log")) {
            ++next;
            return candidate;
        }
    }
}

FreeNameRename renameToFreeName(FileOperations& files, const std::string& from, const std::string& path,
                                const std::function<bool(const std::string& name, std::string& reason)>& before) {
    // Bounded, so that a folder filled by an adversary cannot hold a thread.
    constexpr unsigned kMostNumbers = 100000;
    FreeNameRename result;
    unsigned next = 0;
    while (next < kMostNumbers) {
        // next keeps counting across the rounds, so a name lost to another writer is not tried
        // again.
        const std::string name = freeName(files, path, next);
        if (before && !before(name, result.refusal)) {
            return result;
        }
        result.error = files.rename(from, name, false);
        if (!result.error) {
            result.path = name;
            return result;
        }
        if (result.error != std::errc::file_exists) {
            return result;
        }
    }
    return result;
}

std::string moveToFreeName(FileOperations& files, const std::string& from, const std::string& folder,
                           const std::string& fileName, std::string& reason) {
    const std::error_code error = files.makeFolders(folder);
    if (error) {
        reason = "the folder " + folder + " cannot be made: " + error.message();
        return {};
    }
    const FreeNameRename moved =
        renameToFreeName(files, from, (linkcore::pathFromUtf8(folder) / linkcore::pathFromUtf8(fileName)).u8string());
    // No `before` is passed above, so an empty path comes from a failed rename and moved.error
    // holds its cause.
    if (moved.path.empty()) {
        reason = "it cannot be moved into " + folder + ": " + moved.error.message();
    }
    return moved.path;
}

std::string folderOf(const std::string& path) {
    const fs::path parent = linkcore::pathFromUtf8(path).parent_path();
    // The parent of out.tif is empty, which open would refuse as a folder to sync; "." names the
    // same place.
    return parent.empty() ? std::string(".") : parent.u8string();
}

}  // namespace linkconvert
