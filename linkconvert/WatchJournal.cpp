#include "WatchJournal.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <system_error>
#include <utility>

#include "FileRead.h"
#include "NameText.h"
#include "SafeOutput.h"

namespace linkconvert {

namespace fs = std::filesystem;

namespace {

const char* const kJournalName = ".linkconvert-journal";
// The new journal while it is written, before it is renamed over the old.
const char* const kNewJournalName = ".linkconvert-journal.new";
// Written afresh when it has grown past this.
constexpr std::size_t kRewriteAfterBytes = 64 * 1024;
// A journal longer than this is not one this program wrote.
constexpr std::size_t kMaxJournalBytes = 256 * 1024 * 1024;

const char* const kHex = "0123456789abcdef";

// A name in JSON whole: as text when it is UTF-8, else as its bytes in
// hexadecimal.
nlohmann::json storedName(const std::string& name) {
    if (isUtf8(name)) {
        return name;
    }
    std::string hex;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0x0F];
    }
    return nlohmann::json{{"bytes", hex}};
}

bool nameFromStored(const nlohmann::json& json, std::string& name) {
    if (json.is_string()) {
        name = json.get<std::string>();
        return true;
    }
    if (!json.is_object() || !json.contains("bytes") || !json["bytes"].is_string()) {
        return false;
    }
    const std::string& hex = json["bytes"].get_ref<const std::string&>();
    if (hex.size() % 2 != 0) {
        return false;
    }
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        return -1;
    };
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]);
        const int low = digit(hex[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes += static_cast<char>(high * 16 + low);
    }
    name = bytes;
    return true;
}

nlohmann::json jsonOf(const CommitRecord& record) {
    nlohmann::json json = {{"temporary", storedName(record.temporary)},
                           {"output", storedName(record.output)},
                           {"original", storedName(record.original)},
                           {"done", storedName(record.done)}};
    if (record.identity.known()) {
        json["identity"] = {record.identity.device, record.identity.file, record.identity.size,
                            record.identity.modified};
    }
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
        if (!json.contains(key) || !nameFromStored(json[key], *field)) {
            return false;
        }
    }
    if (json.contains("identity")) {
        const nlohmann::json& identity = json["identity"];
        if (!identity.is_array() || identity.size() != 4 || !identity[0].is_number_unsigned() ||
            !identity[1].is_number_unsigned() || !identity[2].is_number_unsigned() ||
            !identity[3].is_number_integer()) {
            return false;
        }
        record.identity.device = identity[0].get<std::uint64_t>();
        record.identity.file = identity[1].get<std::uint64_t>();
        record.identity.size = identity[2].get<std::uint64_t>();
        record.identity.modified = identity[3].get<std::int64_t>();
    }
    record.replace = json.contains("replace") && json["replace"].is_boolean() && json["replace"].get<bool>();
    return true;
}

std::string commitLine(const CommitRecord& record) {
    return nlohmann::json{{"commit", jsonOf(record)}}.dump() + "\n";
}

// The open commits of the journal at `path`; false, with `reason`, when
// something stands there that is not the watch's own journal.
bool openCommitsIn(const std::string& path, std::vector<CommitRecord>& commits, std::string& reason) {
    if (programsupport::entryAt(path).kind == programsupport::EntryKind::Missing) {
        return true;  // a folder never watched before
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(programsupport::openOwnFile(path, false, false, reason),
                                                         std::fclose);
    if (!file) {
        return false;
    }
    std::string text;
    char buffer[8192];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0 && text.size() < kMaxJournalBytes) {
        text.append(buffer, got);
    }
    commits = openCommits(text);
    return true;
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
        if (record.replace) {
            error = files.rename(record.temporary, name, true);
        } else {
            const FreeNameRename placed = renameToFreeName(files, record.temporary, record.output);
            error = placed.error;
            name = placed.path;
        }
        if (error) {
            recovery.lines.push_back("not completed: " + shownName(record.output) + ": it cannot be put in place: " +
                                     error.message() + "; " + shownName(record.original) +
                                     " is left alone until the next start");
            recovery.held.insert(record.original);
            return false;
        }
        record.output = name;
        recovery.lines.push_back("completed: " + shownName(name) + killed);
        const std::error_code synced = files.syncFolder(folderOf(name));
        if (synced) {
            recovery.lines.push_back("warning: " + shownName(folderOf(name)) +
                                     ": the folder's entries could not be forced to the disk: " + synced.message());
        }
        acted = true;
    } else if (!files.exists(record.output)) {
        // Neither the temporary file nor the output: the rename never
        // happened and the output is gone; the original, still in the
        // folder, is converted again.
        if (files.exists(record.original)) {
            recovery.lines.push_back("not completed: " + shownName(record.output) + ": its temporary file is gone; " +
                                     shownName(record.original) + " is converted again");
        }
        return true;
    }
    const programsupport::Entry original = programsupport::entryAt(record.original);
    if (original.kind != programsupport::EntryKind::Missing) {
        // Only the file that was converted goes to done/: whatever else
        // stands at its name now arrived while the run was down.
        if (!record.identity.known() || original.kind != programsupport::EntryKind::Regular ||
            original.identity != record.identity) {
            recovery.lines.push_back("kept: " + shownName(record.original) +
                                     ": not the file converted before the run was killed; it is converted as a "
                                     "new arrival");
        } else {
            std::string reason;
            const std::string done = moveToFreeName(files, record.original, folderOf(record.done),
                                                    fileNameOf(record.original), reason);
            if (done.empty()) {
                recovery.lines.push_back("not moved: " + shownName(record.original) + ": " + reason +
                                         "; it is left alone until the next start");
                recovery.held.insert(record.original);
                if (acted) {
                    recovery.finished.push_back(record);
                }
                return false;
            }
            record.done = done;
            recovery.lines.push_back("moved: " + shownName(record.original) + " -> " + shownName(done) + killed);
            acted = true;
        }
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
        } else if (std::string temporary; line.is_object() && line.contains("finished") &&
                                            nameFromStored(line["finished"], temporary)) {
            const auto found = byTemporary.find(temporary);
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
      folder_(std::move(inputFolder)),
      outputFolder_(std::move(outputFolder)),
      files_(files) {}

WatchJournal::~WatchJournal() = default;

bool WatchJournal::recover(Recovery& recovery, std::string& reason) {
    std::vector<CommitRecord> commits;
    std::string why;
    if (!openCommitsIn(path_, commits, why)) {
        reason = path_ + ": " + why;
        return false;
    }
    std::set<std::string> keep;  // temporary files of commits still open
    for (CommitRecord record : commits) {
        if (!carryOut(files_, record, recovery)) {
            open_[record.temporary] = record;
            keep.insert(fs::absolute(linkcore::pathFromUtf8(record.temporary)).lexically_normal().u8string());
        }
    }
    // What is still under a temporary name was never committed; but only
    // this machine's dead runs' leftovers are removed: a batch, or another
    // watch, may be writing into the same folder.
    std::error_code error;
    std::vector<fs::path> leftovers;
    fs::recursive_directory_iterator it(linkcore::pathFromUtf8(outputFolder_),
                                        fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().u8string();
        if (isTemporaryName(name) && isLeftoverOfEndedRun(name) &&
            it->symlink_status(error).type() == fs::file_type::regular &&
            keep.count(fs::absolute(it->path()).lexically_normal().u8string()) == 0) {
            leftovers.push_back(it->path());
        }
    }
    for (const fs::path& leftover : leftovers) {
        if (!files_.remove(leftover.u8string())) {
            recovery.lines.push_back("removed: " + shownName(leftover.u8string()) +
                                     " (an unfinished output of a killed run)");
        }
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!rewrite(why)) {
        reason = path_ + ": the journal cannot be written: " + why;
        return false;
    }
    return true;
}

bool WatchJournal::rewrite(std::string& reason) {
    const std::string fresh = (linkcore::pathFromUtf8(folder_) / kNewJournalName).u8string();
    // Whatever a killed rewrite left there (or anyone put there) goes; the
    // entry itself, never what it may point to.
    files_.remove(fresh);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(programsupport::openOwnFile(fresh, true, true, reason),
                                                         std::fclose);
    if (!file) {
        return false;
    }
    std::string text;
    for (const auto& [temporary, record] : open_) {
        text += commitLine(record);
    }
    if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size()) {
        reason = "it cannot be written";
        files_.remove(fresh);
        return false;
    }
    std::error_code error = programsupport::syncOpenFile(file.get());
    if (!error) {
        error = files_.rename(fresh, path_, true);
    }
    if (error) {
        reason = error.message();
        files_.remove(fresh);
        return false;
    }
    // The rename is the new journal's: a folder that cannot be forced
    // leaves it to the system's own time, as the outputs' renames are.
    files_.syncFolder(folderOf(path_));
    // The stream stays open on the file now named as the journal.
    file_ = std::move(file);
    written_ = 0;
    return true;
}

bool WatchJournal::append(const std::string& line) {
    if (!file_) {
        return false;
    }
    const bool written =
        std::fwrite(line.data(), 1, line.size(), file_.get()) == line.size() && std::fflush(file_.get()) == 0;
    written_ += line.size();
    return written;
}

bool WatchJournal::commit(const CommitRecord& record, std::string& reason) {
    const std::string line = commitLine(record);
    const std::lock_guard<std::mutex> lock(mutex_);
    // In the system's hands before the output is renamed, so that a kill
    // right after the rename still finds it.
    if (!append(line)) {
        reason = "the journal " + path_ + " cannot be written";
        return false;
    }
    open_[record.temporary] = record;
    return true;
}

void WatchJournal::finished(const CommitRecord& record) {
    const std::string line = nlohmann::json{{"finished", storedName(record.temporary)}}.dump() + "\n";
    const std::lock_guard<std::mutex> lock(mutex_);
    // In the system's hands before anything else happens to the file: a
    // restart must not take its commit for open once its original is gone
    // and a new file has taken the name.
    append(line);
    open_.erase(record.temporary);
    if (written_ > kRewriteAfterBytes) {
        std::string reason;
        rewrite(reason);  // the old journal stays, and is appended to, when it cannot
    }
}

}  // namespace linkconvert
