#include "FileRead.h"

#include <cerrno>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace linkcore {

std::filesystem::path pathFromUtf8(const std::string& path) {
    // The narrow constructor would read the text in the ANSI code page on
    // Windows; u8path reads UTF-8 everywhere (and is the identity on POSIX).
    return std::filesystem::u8path(path);
}

std::FILE* openFile(const std::string& path, const char* mode) {
#ifdef _WIN32
    // fopen takes the name in the ANSI code page, which cannot spell most
    // names: open through the UTF-16 name instead. The mode is ASCII.
    const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(pathFromUtf8(path).c_str(), wideMode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

namespace {

constexpr const char* kFolder = "it is a folder";
constexpr const char* kNotRegular = "it is not a regular file";

}  // namespace

std::FILE* openRegularFile(const std::string& path, std::string& problem) {
    problem.clear();
#ifdef _WIN32
    // Windows opens neither a folder nor a pipe's name without waiting, so
    // the kind is judged by the name first.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(pathFromUtf8(path), error);
    if (!error && std::filesystem::is_directory(status)) {
        problem = kFolder;
        return nullptr;
    }
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        problem = kNotRegular;
        return nullptr;
    }
    std::FILE* file = openFile(path, "rb");
    if (file == nullptr && errno == EACCES) {
        problem = std::generic_category().message(EACCES);
    }
    return file;
#else
    // Without O_NONBLOCK, opening a FIFO waits for a writer; the kind is then
    // judged by the open file itself, so nothing can change it in between.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EACCES || errno == EPERM) {
            problem = std::generic_category().message(errno);
        }
        return nullptr;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        problem = S_ISDIR(status.st_mode) ? kFolder : kNotRegular;
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        ::close(fd);
    }
    return file;
#endif
}

}  // namespace linkcore
