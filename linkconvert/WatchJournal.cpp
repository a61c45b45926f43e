#include "WatchJournal.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "FileRead.h"
#include "SafeOutput.h"

namespace linkconvert {

namespace fs = std::filesystem;

namespace {

// What every temporary output's name holds (see temporaryPathFor).
const char* const kTemporaryMark = ".linkconvert-partial-";
const char* const kRecordEnd = ".commit";

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool writeText(const std::string& path, const std::string& text) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(linkcore::openFile(path, "wb"), std::fclose);
    if (!file) {
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    return std::fclose(file.release()) == 0 && written;
}

bool readRecord(const std::string& path, CommitRecord& record) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(linkcore::openFile(path, "rb"), std::fclose);
    if (!file) {
        return false;
    }
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0 && text.size() < 1024 * 1024) {
        text.append(buffer, got);
    }
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) {
        return false;
    }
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

}  // namespace

std::string commitRecordPath(const std::string& temporary) { return temporary + kRecordEnd; }

bool writeCommitRecord(const CommitRecord& record, std::string& reason) {
    nlohmann::json json;
    json["temporary"] = record.temporary;
    json["output"] = record.output;
    json["original"] = record.original;
    json["done"] = record.done;
    // Written in place: a record cut short by a kill does not parse, and
    // counts as no record, which is right, since the output it was to
    // commit is not in place yet.
    const std::string path = commitRecordPath(record.temporary);
    if (!writeText(path, json.dump() + "\n")) {
        removeQuietly(path);
        reason = "the commit record beside the output cannot be written";
        return false;
    }
    return true;
}

void removeCommitRecord(const CommitRecord& record) { removeQuietly(commitRecordPath(record.temporary)); }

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

Recovery recoverOutputFolder(const std::string& outputFolder) {
    Recovery recovery;
    std::vector<std::string>& done = recovery.lines;
    std::vector<fs::path> records;
    std::vector<fs::path> leftovers;
    std::error_code error;
    fs::recursive_directory_iterator it(linkcore::pathFromUtf8(outputFolder),
                                        fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().u8string();
        if (name.find(kTemporaryMark) == std::string::npos || it->is_directory(error)) {
            continue;
        }
        (endsWith(name, kRecordEnd) ? records : leftovers).push_back(it->path());
    }
    for (const fs::path& recordPath : records) {
        CommitRecord record;
        // A record that does not parse was cut short before its output was
        // put in place: the temporary output goes with the leftovers.
        if (readRecord(recordPath.u8string(), record)) {
            std::string reason;
            bool finished = false;
            if (pathExists(record.temporary)) {
                if (putInPlace(record.temporary, record.output, reason)) {
                    done.push_back("completed: " + record.output + " (the run before was killed)");
                    finished = true;
                } else {
                    done.push_back("not completed: " + record.output + ": " + reason);
                }
            }
            if (pathExists(record.original) && !pathExists(record.done)) {
                if (moveOriginal(record.original, record.done, reason)) {
                    done.push_back("moved: " + record.original + " -> " + record.done + " (the run before was killed)");
                    finished = true;
                } else {
                    done.push_back("not moved: " + record.original + ": " + reason);
                }
            }
            if (finished) {
                recovery.finished.push_back(record);
            }
        }
        fs::remove(recordPath, error);
    }
    for (const fs::path& leftover : leftovers) {
        if (!pathExists(leftover.u8string())) {
            continue;  // a temporary output a record has just put in place
        }
        if (fs::remove(leftover, error)) {
            done.push_back("removed: " + leftover.u8string() + " (an unfinished output of a killed run)");
        }
    }
    return recovery;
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
