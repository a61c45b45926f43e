#include "WatchJournal.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

#include "FileRead.h"
#include "SafeOutput.h"

namespace linkconvert {

namespace fs = std::filesystem;

namespace {

// What every temporary output's name holds (see temporaryPathFor).
const char* const kTemporaryMark = ".linkconvert-partial-";
const char* const kJournalName = ".linkconvert-journal";
// Emptied when no commit is open and it has grown past this.
constexpr std::size_t kEmptyAfterBytes = 64 * 1024;
// A journal longer than this is not one this program wrote.
constexpr std::size_t kMaxJournalBytes = 256 * 1024 * 1024;

nlohmann::json jsonOf(const CommitRecord& record) {
    return {{"temporary", record.temporary},
            {"output", record.output},
            {"original", record.original},
            {"done", record.done}};
}

bool recordOf(const nlohmann::json& json, CommitRecord& record) {
    for (const auto& [key, field] : {std::pair<const char*, std::string*>{"temporary", &record.temporary},
                                     {"output", &record.output},
                                     {"original", &record.original},
                                     {"done", &record.done}}) {
        if (!json.contains(key) || !json[key].is_string()) {
            return false;
        }
        *field = json[key].get<std::string>();
    }
    return true;
}

// The commits of the journal at `path` that no finish line follows, in
// order. Lines that do not parse (cut short by a kill) count as unwritten.
std::vector<CommitRecord> openCommits(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(linkcore::openFile(path, "rb"), std::fclose);
    std::vector<CommitRecord> commits;
    if (!file) {
        return commits;
    }
    std::string text;
    char buffer[8192];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0 && text.size() < kMaxJournalBytes) {
        text.append(buffer, got);
    }
    std::map<std::string, std::size_t> byTemporary;
    std::vector<bool> finished;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            break;  // the last line was cut short
        }
        const nlohmann::json line = nlohmann::json::parse(text.begin() + static_cast<std::ptrdiff_t>(start),
                                                          text.begin() + static_cast<std::ptrdiff_t>(end), nullptr,
                                                          false);
        start = end + 1;
        CommitRecord record;
        if (line.is_object() && line.contains("commit") && recordOf(line["commit"], record)) {
            byTemporary[record.temporary] = commits.size();
            commits.push_back(record);
            finished.push_back(false);
        } else if (line.is_object() && line.contains("finished") && line["finished"].is_string()) {
            const auto found = byTemporary.find(line["finished"].get<std::string>());
            if (found != byTemporary.end()) {
                finished[found->second] = true;
            }
        }
    }
    std::vector<CommitRecord> open;
    for (std::size_t i = 0; i < commits.size(); ++i) {
        if (!finished[i]) {
            open.push_back(commits[i]);
        }
    }
    return open;
}

}  // namespace

WatchJournal::WatchJournal(std::string inputFolder, std::string outputFolder)
    : path_((linkcore::pathFromUtf8(inputFolder) / kJournalName).u8string()), outputFolder_(std::move(outputFolder)) {}

WatchJournal::~WatchJournal() = default;

bool WatchJournal::recover(Recovery& recovery, std::string& reason) {
    for (const CommitRecord& record : openCommits(path_)) {
        std::string why;
        bool finishedNow = false;
        if (pathExists(record.temporary)) {
            if (putInPlace(record.temporary, record.output, why)) {
                recovery.lines.push_back("completed: " + record.output + " (the run before was killed)");
                finishedNow = true;
            } else {
                recovery.lines.push_back("not completed: " + record.output + ": " + why);
            }
        }
        if (pathExists(record.original) && !pathExists(record.done)) {
            if (moveOriginal(record.original, record.done, why)) {
                recovery.lines.push_back("moved: " + record.original + " -> " + record.done +
                                         " (the run before was killed)");
                finishedNow = true;
            } else {
                recovery.lines.push_back("not moved: " + record.original + ": " + why);
            }
        }
        if (finishedNow) {
            recovery.finished.push_back(record);
        }
    }
    // What is still under a temporary name was never committed.
    std::error_code error;
    std::vector<fs::path> leftovers;
    fs::recursive_directory_iterator it(linkcore::pathFromUtf8(outputFolder_),
                                        fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->path().filename().u8string().find(kTemporaryMark) != std::string::npos &&
            it->is_regular_file(error)) {
            leftovers.push_back(it->path());
        }
    }
    for (const fs::path& leftover : leftovers) {
        if (fs::remove(leftover, error)) {
            recovery.lines.push_back("removed: " + leftover.u8string() + " (an unfinished output of a killed run)");
        }
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    file_.reset(linkcore::openFile(path_, "wb"));
    if (!file_) {
        reason = "the journal " + path_ + " cannot be written";
        return false;
    }
    return true;
}

bool WatchJournal::append(const std::string& line, bool now) {
    if (!file_) {
        return false;
    }
    const bool written = std::fwrite(line.data(), 1, line.size(), file_.get()) == line.size() &&
                         (!now || std::fflush(file_.get()) == 0);
    written_ += line.size();
    return written;
}

bool WatchJournal::commit(const CommitRecord& record, std::string& reason) {
    const std::string line = nlohmann::json{{"commit", jsonOf(record)}}.dump() + "\n";
    const std::lock_guard<std::mutex> lock(mutex_);
    // In the system's hands before the output is renamed, so that a kill
    // right after the rename still finds it.
    if (!append(line, true)) {
        reason = "the journal " + path_ + " cannot be written";
        return false;
    }
    ++open_;
    return true;
}

void WatchJournal::finished(const CommitRecord& record) {
    const std::string line = nlohmann::json{{"finished", record.temporary}}.dump() + "\n";
    const std::lock_guard<std::mutex> lock(mutex_);
    // Not pressed out at once: a restart that misses it finds both renames
    // done and has nothing to do. The next commit takes it along.
    append(line, false);
    open_ = open_ > 0 ? open_ - 1 : 0;
    // With no commit open, nothing in the journal is needed any more.
    if (open_ == 0 && written_ > kEmptyAfterBytes) {
        file_.reset(linkcore::openFile(path_, "wb"));
        written_ = 0;
    }
}

bool moveOriginal(const std::string& from, const std::string& to, std::string& reason) {
    if (!makeOutputFolder(to, reason)) {
        return false;
    }
    std::error_code error;
    fs::rename(linkcore::pathFromUtf8(from), linkcore::pathFromUtf8(to), error);
    if (error) {
        reason = "it cannot be moved to " + to + ": " + error.message();
        return false;
    }
    return true;
}

std::string freeNameIn(const std::string& folder, const std::string& fileName) {
    const fs::path name = linkcore::pathFromUtf8(fileName);
    const std::string stem = name.stem().u8string();
    const std::string extension = name.extension().u8string();
    for (unsigned number = 0;; ++number) {
        const std::string candidate = number == 0 ? fileName : stem + "-" + std::to_string(number) + extension;
        const std::string path = (linkcore::pathFromUtf8(folder) / linkcore::pathFromUtf8(candidate)).u8string();
        if (!pathExists(path) && !pathExists(path + ".log")) {
            return path;
        }
    }
}

}  // namespace linkconvert
