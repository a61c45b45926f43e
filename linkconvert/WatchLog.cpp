/*
 * Turns lines into stamped, escaped text and writes them to the log file, or to standard error
 * when none is open. Status, failure and grouped lines all end in writeText, whose mutex and flush
 * keep them whole across threads. Report entries share that mutex but go to a file opened afresh
 * for each one.
 */
#include "WatchLog.h"

#include "FileRead.h"
#include "NameText.h"
#include "Platform.h"

namespace linkconvert {

std::string watchTimestamp() { return programsupport::localTimeText(); }

WatchLog::WatchLog(const std::string& logPath, std::string reportPath, bool quiet)
    : toFile_(!logPath.empty()), reportPath_(std::move(reportPath)), quiet_(quiet) {
    // toFile_ remembers that a log was asked for, so opened() can tell a failed open from no log
    // at all.
    if (toFile_) {
        log_.reset(linkcore::openFile(logPath, "ab"));
    }
}

void WatchLog::status(const std::string& line) {
    if (!quiet_) {
        write(line);
    }
}

void WatchLog::failure(const std::string& line) { write(line); }

void WatchLog::fileLines(const std::vector<std::pair<std::string, bool>>& lines) {
    std::string text;
    // One stamp serves the whole group, so its lines carry the same time.
    const std::string stamp = watchTimestamp();
    for (const auto& line : lines) {
        if (line.second || !quiet_) {
            text += stamp + " " + shownName(line.first) + "\n";
        }
    }
    if (!text.empty()) {
        writeText(text);
    }
}

void WatchLog::startFailure(const std::string& line) {
    write(line);
    if (log_ != nullptr) {
        // Taken only after write() has released it: the mutex is not recursive, so holding it
        // across that call would deadlock.
        const std::lock_guard<std::mutex> lock(mutex_);
        std::fputs((shownName(line) + "\n").c_str(), stderr);
        std::fflush(stderr);
    }
}

bool WatchLog::report(const nlohmann::ordered_json& entry) {
    if (reportPath_.empty()) {
        return true;
    }
    // Text that is not UTF-8 (a reason quoting a name) never stops a line.
    const std::string line = entry.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    const std::lock_guard<std::mutex> lock(mutex_);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(linkcore::openFile(reportPath_, "ab"), std::fclose);
    return file && std::fwrite(line.data(), 1, line.size(), file.get()) == line.size();
}

void WatchLog::write(const std::string& line) { writeText(watchTimestamp() + " " + shownName(line) + "\n"); }

void WatchLog::writeText(const std::string& text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::FILE* out = log_ != nullptr ? log_.get() : stderr;
    std::fputs(text.c_str(), out);
    std::fflush(out);
}

void LinkReasons::reason(const std::string& file, const std::string& reason) {
    given_ = true;
    // Passed on raw, since startFailure stamps and escapes the line.
    log_.startFailure("linkconvert: " + file + ": " + reason);
}

}  // namespace linkconvert
