#include "FileIdentity.h"

#include <limits>
#include <system_error>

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

bool sameFile(const std::string& first, const std::string& second) {
    // Compares the files themselves (device and inode; on Windows the volume
    // and the file index), not their names, so that every spelling of one
    // file is caught.
    std::error_code error;
    const bool same = std::filesystem::equivalent(pathFromUtf8(first), pathFromUtf8(second), error);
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
    const std::uintmax_t size = std::filesystem::file_size(pathFromUtf8(path), error);
    return error ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(size);
}

}  // namespace linkcore
