#include "SafeOutput.h"

#include <atomic>
#include <filesystem>
#include <system_error>

#include "FileRead.h"
#include "Platform.h"

namespace linkconvert {

namespace fs = std::filesystem;

namespace {

const char* const kTemporaryMark = ".linkconvert-partial-";

}  // namespace

std::string temporaryPathFor(const std::string& finalPath) {
    static std::atomic<unsigned long> counter{0};
    const fs::path path = linkcore::pathFromUtf8(finalPath);
    fs::path name = fs::u8path(".");
    name += path.filename();
    name += fs::u8path(kTemporaryMark + std::to_string(programsupport::processId()) + "-" +
                       std::to_string(counter.fetch_add(1)));
    return (path.parent_path() / name).u8string();
}

bool isTemporaryName(const std::string& fileName) { return fileName.find(kTemporaryMark) != std::string::npos; }

void removeQuietly(const std::string& path) {
    std::error_code error;
    fs::remove(linkcore::pathFromUtf8(path), error);
}

}  // namespace linkconvert
