#include "FileIdentity.h"

#include <filesystem>
#include <limits>
#include <system_error>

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

}  // namespace programsupport
