#include "SafeOutput.h"

#include <atomic>
#include <filesystem>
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
#include <fcntl.h>
#include <unistd.h>
#endif

#include "FileRead.h"

namespace linkconvert {

namespace fs = std::filesystem;

namespace {

unsigned long processId() {
#ifdef _WIN32
    return static_cast<unsigned long>(_getpid());
#else
    return static_cast<unsigned long>(getpid());
#endif
}

// Puts the file's bytes on the disk before it is renamed into place, so that
// a power cut cannot leave a final name with an empty or partial file. The
// rename on Windows does the same through MOVEFILE_WRITE_THROUGH.
void syncToDisk(const fs::path& path) {
#ifdef _WIN32
    (void)path;
#else
    const int descriptor = ::open(path.c_str(), O_RDONLY);
    if (descriptor >= 0) {
        (void)::fsync(descriptor);
        (void)::close(descriptor);
    }
#endif
}

}  // namespace

std::string temporaryPathFor(const std::string& finalPath) {
    static std::atomic<unsigned long> counter{0};
    const fs::path path = linkcore::pathFromUtf8(finalPath);
    fs::path name = fs::u8path(".");
    name += path.filename();
    name += fs::u8path(".linkconvert-partial-" + std::to_string(processId()) + "-" +
                       std::to_string(counter.fetch_add(1)));
    return (path.parent_path() / name).u8string();
}

bool makeOutputFolder(const std::string& finalPath, std::string& reason) {
    const fs::path folder = linkcore::pathFromUtf8(finalPath).parent_path();
    if (folder.empty()) {
        return true;
    }
    std::error_code error;
    if (fs::is_directory(folder, error)) {
        return true;
    }
    fs::create_directories(folder, error);
    if (error) {
        reason = "the output folder " + folder.u8string() + " cannot be made: " + error.message();
        return false;
    }
    return true;
}

bool pathExists(const std::string& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(linkcore::pathFromUtf8(path), error));
}

bool putInPlace(const std::string& temporaryPath, const std::string& finalPath, std::string& reason) {
    const fs::path from = linkcore::pathFromUtf8(temporaryPath);
    const fs::path to = linkcore::pathFromUtf8(finalPath);
    syncToDisk(from);
#ifdef _WIN32
    // std::filesystem::rename refuses an existing target on Windows.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        reason = "the output cannot be put in place: " +
                 std::system_category().message(static_cast<int>(GetLastError()));
        return false;
    }
#else
    std::error_code error;
    fs::rename(from, to, error);
    if (error) {
        reason = "the output cannot be put in place: " + error.message();
        return false;
    }
#endif
    return true;
}

void removeQuietly(const std::string& path) {
    std::error_code error;
    fs::remove(linkcore::pathFromUtf8(path), error);
}

}  // namespace linkconvert
