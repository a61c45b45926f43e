#include "FileIdentity.h"

#include <filesystem>
#include <limits>
#include <system_error>

namespace linkcore {

bool sameFile(const std::string& first, const std::string& second) {
    std::error_code error;
    const bool same = std::filesystem::equivalent(first, second, error);
    return !error && same;
}

std::uint64_t fileSizeOf(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(size);
}

}  // namespace linkcore
