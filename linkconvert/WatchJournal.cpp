#include "WatchJournal.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <system_error>
#include <utility>

#include "FileRead.h"
#include "SafeOutput.h"

namespace linkconvert {

namespace fs = std::filesystem;

namespace {

const char* const kJournalName = ".linkconvert-journal";
// Written afresh when it has grown past this.
constexpr std::size_t kRewriteAfterBytes = 64 * 1024;
// A journal longer than this is not one this program wrote.
constexpr std::size_t kMaxJournalBytes = 256 * 1024 * 1024;

nlohmann::json jsonOf(const CommitRecord& record) {
    nlohmann::json json = {{"temporary", record.temporary},
                           {"output", record.output},
                           {"original", record.original},
                           {"done", record.done}};
    if (record.replace) {
        json["replace"] = true;
    }
    return json;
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
    record.replace = json.contains("replace") && json["replace"].is_boolean() && json["replace"].get<bool>();
    return true;
}

std::string commitLine(const CommitRecord& record) {
    return nlohmann::json{{"commit", jsonOf(record)}}.dump() + "\n";
}

std::vector<CommitRecord> openCommitsIn(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(linkcore::openFile(path, "rb"), std::fclose);
    if (!file) {
        return {};
    }
    std::string text;
    char buffer[8192];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0 && text.size() < kMaxJournalBytes) {
        text.append(buffer, got);
    }
    return openCommits(text);
}

std::string fileNameOf(const std::string& path) { return linkcore::pathFromUtf8(path).filename().u8string(); }

// Carries out one open commit. True when the file is finished with (whether
// or not anything was left to do); false when it stays open.
bool carryOut(FileOperations& files, CommitRecord& record, Recovery& recovery) {
    const char* const killed = " (the run before was killed)";
    bool acted = false;
    if (files.exists(record.temporary)) {
        std::string name = record.output;
        std::error_code error;
        for (unsigned number = 1; number < 100000; ++number) {
            if (!record.replace && files.exists(name)) {
                const fs::path final = linkcore::pathFromUtf8(record.output);
                name = (final.parent_path() / linkcore::pathFromUtf8(final.stem().u8string() + "-" +
                                                                      std::to_string(number) +
                                                                      final.extension().u8string()))
                           .u8string();
                continue;
            }
            error = files.rename(record.temporary, name, record.replace);
            if (error != std::errc::file_exists) {
                break;
            }
        }
        if (error) {
            recovery.lines.push_back("not completed: " + record.output + ": it cannot be put in place: " +
                                     error.message() + "; " + record.original +
                                     " is left alone until the next start");
            recovery.held.insert(record.original);
            return false;
        }
        record.output = name;
        recovery.lines.push_back("completed: " + name + killed);
        const std::error_code synced = files.syncFolder(folderOf(name));
        if (synced) {
            recovery.lines.push_back("warning: " + folderOf(name) +
                                     ": the folder's entries could not be forced to the disk: " + synced.message());
        }
        acted = true;
    } else if (!files.exists(record.output)) {
        // Neither the temporary file nor the output: the rename never
        // happened and the output is gone; the original, still in the
        // folder, is converted again.
        if (files.exists(record.original)) {
            recovery.lines.push_back("not completed: " + record.output + ": its temporary file is gone; " +
                                     record.original + " is converted again");
        }
        return true;
    }
    if (files.exists(record.original)) {
        std::string reason;
        const std::string done = moveToFreeName(files, record.original, folderOf(record.done),
                                                fileNameOf(record.original), reason);
        if (done.empty()) {
            recovery.lines.push_back("not moved: " + record.original + ": " + reason +
                                     "; it is left alone until the next start");
            recovery.held.insert(record.original);
            if (acted) {
                recovery.finished.push_back(record);
            }
            return false;
        }
        record.done = done;
        recovery.lines.push_back("moved: " + record.original + " -> " + done + killed);
        acted = true;
    }
    if (acted) {
        recovery.finished.push_back(record);
    }
    return true;
}

}  // namespace

std::vector<CommitRecord> openCommits(const std::string& text) {
    std::vector<CommitRecord> commits;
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
            const auto known = byTemporary.find(record.temporary);
            if (known != byTemporary.end()) {
                commits[known->second] = record;
                finished[known->second] = false;
            } else {
                byTemporary[record.temporary] = commits.size();
                commits.push_back(record);
                finished.push_back(false);
            }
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

WatchJournal::WatchJournal(std::string inputFolder, std::string outputFolder, FileOperations& files)
    : path_((linkcore::pathFromUtf8(inputFolder) / kJournalName).u8string()),
      outputFolder_(std::move(outputFolder)),
      files_(files) {}

WatchJournal::~WatchJournal() = default;

bool WatchJournal::recover(Recovery& recovery, std::string& reason) {
    std::set<std::string> keep;  // temporary files of commits still open
    for (CommitRecord record : openCommitsIn(path_)) {
        if (!carryOut(files_, record, recovery)) {
            open_[record.temporary] = record;
            keep.insert(fs::absolute(linkcore::pathFromUtf8(record.temporary)).lexically_normal().u8string());
        }
    }
    // What is still under a temporary name was never committed.
    std::error_code error;
    std::vector<fs::path> leftovers;
    fs::recursive_directory_iterator it(linkcore::pathFromUtf8(outputFolder_),
                                        fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (isTemporaryName(it->path().filename().u8string()) && it->is_regular_file(error) &&
            keep.count(fs::absolute(it->path()).lexically_normal().u8string()) == 0) {
            leftovers.push_back(it->path());
        }
    }
    for (const fs::path& leftover : leftovers) {
        if (!files_.remove(leftover.u8string())) {
            recovery.lines.push_back("removed: " + leftover.u8string() + " (an unfinished output of a killed run)");
        }
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!rewrite()) {
        reason = "the journal " + path_ + " cannot be written";
        return false;
    }
    return true;
}

bool WatchJournal::rewrite() {
    file_.reset(linkcore::openFile(path_, "wb"));
    written_ = 0;
    if (!file_) {
        return false;
    }
    bool written = true;
    for (const auto& [temporary, record] : open_) {
        written = append(commitLine(record), false) && written;
    }
    return std::fflush(file_.get()) == 0 && written;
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
    const std::string line = commitLine(record);
    const std::lock_guard<std::mutex> lock(mutex_);
    // In the system's hands before the output is renamed, so that a kill
    // right after the rename still finds it.
    if (!append(line, true)) {
        reason = "the journal " + path_ + " cannot be written";
        return false;
    }
    open_[record.temporary] = record;
    return true;
}

void WatchJournal::finished(const CommitRecord& record) {
    const std::string line = nlohmann::json{{"finished", record.temporary}}.dump() + "\n";
    const std::lock_guard<std::mutex> lock(mutex_);
    // Not pressed out at once: a restart that misses it finds both renames
    // done and has nothing to do. The next commit takes it along.
    append(line, false);
    open_.erase(record.temporary);
    if (written_ > kRewriteAfterBytes) {
        rewrite();
    }
}

std::string freeNameIn(FileOperations& files, const std::string& folder, const std::string& fileName) {
    const fs::path name = linkcore::pathFromUtf8(fileName);
    const std::string stem = name.stem().u8string();
    const std::string extension = name.extension().u8string();
    for (unsigned number = 0;; ++number) {
        const std::string candidate = number == 0 ? fileName : stem + "-" + std::to_string(number) + extension;
        const std::string path = (linkcore::pathFromUtf8(folder) / linkcore::pathFromUtf8(candidate)).u8string();
        if (!files.exists(path) && !files.exists(path + ".log")) {
            return path;
        }
    }
}

std::string moveToFreeName(FileOperations& files, const std::string& from, const std::string& folder,
                           const std::string& fileName, std::string& reason) {
    std::error_code error = files.makeFolders(folder);
    if (error) {
        reason = "the folder " + folder + " cannot be made: " + error.message();
        return {};
    }
    // A name taken between the look and the rename goes on to the next.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string to = freeNameIn(files, folder, fileName);
        error = files.rename(from, to, false);
        if (!error) {
            return to;
        }
        if (error != std::errc::file_exists) {
            break;
        }
    }
    reason = "it cannot be moved into " + folder + ": " + error.message();
    return {};
}

}  // namespace linkconvert
