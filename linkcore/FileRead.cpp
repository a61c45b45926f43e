#include "FileRead.h"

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

}  // namespace linkcore
