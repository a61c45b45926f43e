// What a watch tells: status lines, each whole and stamped with the time, to
// standard error or appended to the log file; and the report, one JSON
// object per finished file appended to its file. Every line is written as
// shownName writes a name (control characters and bytes that are not UTF-8
// as \xNN), so that no file name can forge a line or break the report.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "MessageSink.h"

namespace linkconvert {

// The time now as the lines stamp it.
std::string watchTimestamp();

class WatchLog {
public:
    // Lines go to `logPath` (appended), or to standard error when it is
    // empty; the report to `reportPath` when it is not empty.
    WatchLog(const std::string& logPath, std::string reportPath, bool quiet);
    WatchLog(const WatchLog&) = delete;
    WatchLog& operator=(const WatchLog&) = delete;

    // Whether the log file could be opened (always, without one).
    bool opened() const { return !toFile_ || log_ != nullptr; }

    // A line shown unless quiet.
    void status(const std::string& line);
    // A line always shown.
    void failure(const std::string& line);
    // One file's lines, those shown (`always`, or not quiet) written
    // together, so that another file's line never comes between them.
    void fileLines(const std::vector<std::pair<std::string, bool>>& lines);
    // A reason that stops the start: on standard error as well when the
    // lines go to a log file, for whoever started the watch and sees it end.
    void startFailure(const std::string& line);

    // Appends one line of JSON to the report; false when it cannot.
    bool report(const nlohmann::ordered_json& entry);

private:
    void write(const std::string& line);
    void writeText(const std::string& text);

    std::mutex mutex_;
    bool toFile_ = false;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> log_{nullptr, std::fclose};
    std::string reportPath_;
    bool quiet_ = false;
};

// The link's reasons while it loads, as reasons that stop the start.
class LinkReasons : public linkcore::MessageSink {
public:
    explicit LinkReasons(WatchLog& log) : log_(log) {}
    void text(const std::string&) override {}
    void reason(const std::string& file, const std::string& reason) override;
    bool given() const { return given_; }

private:
    WatchLog& log_;
    bool given_ = false;
};

}  // namespace linkconvert
