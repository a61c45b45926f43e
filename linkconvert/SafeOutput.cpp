/*
 * Names temporary files beside their final path and later tells, from a name alone, whether the
 * process that made the file has ended. Each name carries host, process ID and a counter;
 * temporaryPathFor writes them and isLeftoverOfEndedRun reads them back, so the two must change
 * together.
 */
#include "SafeOutput.h"

#include <atomic>
#include <filesystem>
#include <limits>
#include <system_error>

#include "FileRead.h"
#include "Platform.h"

namespace linkconvert {

namespace fs = std::filesystem;

namespace {

const char* const kTemporaryMark = ".linkconvert-partial-";

// The host as a name may carry it: letters, digits, dots and dashes.
std::string hostInName() {
    // Used for writing and for comparing, so a shortened or altered host name still matches
    // itself: "my host" is "my_host" both times.
    std::string host = programsupport::hostName().substr(0, 64);
    for (char& c : host) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-';
        if (!plain) {
            c = '_';
        }
    }
    return host;
}

// Nineteen digits always fit the 64 bits that std::stoull returns, so it cannot throw for text
// that passes.
bool allDigits(const std::string& text) {
    return !text.empty() && text.size() <= 19 && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::string temporaryPathFor(const std::string& finalPath) {
    static std::atomic<unsigned long> counter{0};
    const fs::path path = linkcore::pathFromUtf8(finalPath);
    fs::path name = fs::u8path(".");
    name += path.filename();
    static const std::string host = hostInName();
    // For photo.tif this gives, say, ".photo.tif.linkconvert-partial-host-4321-0". The atomic
    // counter keeps names within one process apart.
    name += fs::u8path(kTemporaryMark + host + "-" + std::to_string(programsupport::processId()) + "-" +
                       std::to_string(counter.fetch_add(1)));
    return (path.parent_path() / name).u8string();
}

bool isTemporaryName(const std::string& fileName) { return fileName.find(kTemporaryMark) != std::string::npos; }

bool isLeftoverOfEndedRun(const std::string& fileName) {
    // The last mark counts, since the final name may contain the mark itself.
    const std::size_t mark = fileName.rfind(kTemporaryMark);
    if (mark == std::string::npos) {
        return false;
    }
    // HOST-PID-N, read from the end: a host name may hold dashes itself.
    const std::string owner = fileName.substr(mark + std::string(kTemporaryMark).size());
    const std::size_t counterDash = owner.rfind('-');
    if (counterDash == std::string::npos || !allDigits(owner.substr(counterDash + 1))) {
        return false;
    }
    // From "my-host-4321-7" the counter is 7, the process 4321 and the host "my-host".
    const std::string rest = owner.substr(0, counterDash);
    const std::size_t processDash = rest.rfind('-');
    const std::string process = processDash == std::string::npos ? rest : rest.substr(processDash + 1);
    const std::string host = processDash == std::string::npos ? std::string() : rest.substr(0, processDash);
    // Processes of another host cannot be looked up here, so its files are not reported as
    // leftovers. A name without a host is taken as local.
    if (!allDigits(process) || (!host.empty() && host != hostInName())) {
        return false;
    }
    const unsigned long long id = std::stoull(process);
    if (id > std::numeric_limits<unsigned long>::max()) {
        return true;  // no process has such an id
    }
    return id != programsupport::processId() && !programsupport::processRunning(static_cast<unsigned long>(id));
}

void removeQuietly(const std::string& path) {
    std::error_code error;
    fs::remove(linkcore::pathFromUtf8(path), error);
}

}  // namespace linkconvert
