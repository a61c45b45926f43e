#include "HotFolders.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "BatchPlan.h"
#include "BatchReport.h"
#include "FileConversion.h"
#include "FileRead.h"
#include "FolderWatch.h"
#include "LoadedLink.h"
#include "MessageSink.h"
#include "RunSettings.h"
#include "SafeOutput.h"
#include "StopSignals.h"
#include "WatchJournal.h"

namespace linkconvert {

namespace fs = std::filesystem;

namespace {

constexpr int kUsage = 2;

std::string timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    return text;
}

// Status lines, each whole and stamped with the time, to standard error or
// appended to the log file; and the report's JSON lines.
class WatchLog {
public:
    WatchLog(const HotFolderSettings& settings) : reportPath_(settings.reportPath), quiet_(settings.quiet) {
        if (!settings.logPath.empty()) {
            log_.reset(linkcore::openFile(settings.logPath, "ab"));
        }
    }
    ~WatchLog() {
        if (log_ != nullptr) {
            std::fclose(log_.release());
        }
    }
    WatchLog(const WatchLog&) = delete;
    WatchLog& operator=(const WatchLog&) = delete;

    bool opened(const HotFolderSettings& settings) const { return settings.logPath.empty() || log_ != nullptr; }

    // A line shown unless quiet.
    void status(const std::string& line) {
        if (!quiet_) {
            write(line);
        }
    }
    // A line always shown.
    void failure(const std::string& line) { write(line); }

    // Appends one line of JSON to the report; false when it cannot.
    bool report(const nlohmann::ordered_json& entry) {
        if (reportPath_.empty()) {
            return true;
        }
        const std::string line = entry.dump() + "\n";
        const std::lock_guard<std::mutex> lock(mutex_);
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(linkcore::openFile(reportPath_, "ab"), std::fclose);
        return file && std::fwrite(line.data(), 1, line.size(), file.get()) == line.size();
    }

private:
    void write(const std::string& line) {
        const std::string text = timestamp() + " " + line + "\n";
        const std::lock_guard<std::mutex> lock(mutex_);
        std::FILE* out = log_ != nullptr ? log_.get() : stderr;
        std::fputs(text.c_str(), out);
        std::fflush(out);
    }

    std::mutex mutex_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> log_{nullptr, std::fclose};
    std::string reportPath_;
    bool quiet_ = false;
};

// The link's reasons while it loads, on the log.
class LinkReasons : public linkcore::MessageSink {
public:
    explicit LinkReasons(WatchLog& log) : log_(log) {}
    void text(const std::string&) override {}
    void reason(const std::string& file, const std::string& reason) override {
        given_ = true;
        log_.failure("linkconvert: " + file + ": " + reason);
    }
    bool given() const { return given_; }

private:
    WatchLog& log_;
    bool given_ = false;
};

// One watched folder, ready to convert.
struct Watch {
    const WatchedFolder* folder = nullptr;
    std::unique_ptr<LinkReasons> reasons;
    std::unique_ptr<linktiff::LoadedLink> link;
    linktiff::OutputPolicy policy;
    std::unique_ptr<FolderWatch> watch;
    std::unique_ptr<WatchJournal> journal;
};

struct Task {
    std::size_t watch = 0;
    std::string path;
};

// An input that could not be read, as it was when it failed: the same file
// failing again counts as another attempt, a changed one starts afresh.
struct Attempts {
    unsigned count = 0;
    FileState state;
};

bool isReadFailure(const std::string& identifier) {
    return identifier == "ERR_IMAGE_OPEN_READIMAGE" || identifier.rfind("ERR_IMAGE_READ_", 0) == 0;
}

class HotFolderRun {
public:
    HotFolderRun(const HotFolderSettings& settings, WatchLog& log) : settings_(settings), log_(log) {}
    int run();

private:
    bool prepare();
    void work();
    void finish(const Task& task, const FileOutcome& outcome, const std::string& output, const std::string& movedTo);
    void handle(const Task& task);
    void forgetLater(const Task& task) {
        const std::lock_guard<std::mutex> lock(mutex_);
        forget_.push_back(task);
    }
    // The file's place below its watched folder.
    fs::path relativeOf(const Watch& watch, const std::string& path) const {
        return linkcore::pathFromUtf8(path).lexically_relative(linkcore::pathFromUtf8(watch.folder->input));
    }

    const HotFolderSettings& settings_;
    WatchLog& log_;
    std::vector<Watch> watches_;
    unsigned processors_ = 1;
    unsigned workers_ = 1;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> queue_;
    // For the watches, which only the main thread touches: files to look at
    // again, and files done with.
    std::vector<Task> reconsider_;
    std::vector<Task> forget_;
    std::map<std::string, Attempts> attempts_;
    unsigned busy_ = 0;
    bool ending_ = false;
};

bool HotFolderRun::prepare() {
    for (const WatchedFolder& folder : settings_.folders) {
        Watch watch;
        watch.folder = &folder;
        watch.reasons = std::make_unique<LinkReasons>(log_);
        watch.link = std::make_unique<linktiff::LoadedLink>(*watch.reasons);
        if (!watch.link->load(folder.options.link, programsupport::kernelRequestFromEnvironment())) {
            if (!watch.reasons->given()) {
                log_.failure("linkconvert: " + folder.options.link + ": the device link cannot be used");
            }
            return false;
        }
        OutputSettings outputSettings;
        std::string reason;
        if (!outputSettingsOf(folder.options, watch.link->header().outputSpace, outputSettings, reason)) {
            log_.failure("linkconvert: " + reason);
            return false;
        }
        watch.policy = linkConvertPolicy(outputSettings);
        std::error_code error;
        if (!fs::is_directory(linkcore::pathFromUtf8(folder.input), error)) {
            log_.failure("linkconvert: " + folder.input + ": not a folder that can be watched");
            return false;
        }
        fs::create_directories(linkcore::pathFromUtf8(folder.output), error);
        if (!fs::is_directory(linkcore::pathFromUtf8(folder.output), error)) {
            log_.failure("linkconvert: " + folder.output + ": the output folder cannot be made");
            return false;
        }
        // What a killed run left is set right before anything new starts.
        watch.journal = std::make_unique<WatchJournal>(folder.input, folder.output);
        Recovery recovery;
        if (!watch.journal->recover(recovery, reason)) {
            log_.failure("linkconvert: " + reason);
            return false;
        }
        for (const std::string& line : recovery.lines) {
            log_.status(line);
        }
        for (const CommitRecord& record : recovery.finished) {
            nlohmann::ordered_json entry;
            entry["time"] = timestamp();
            entry["link"] = folder.options.link;
            entry["input"] = record.original;
            entry["output"] = record.output;
            entry["status"] = "converted";
            entry["moved_to"] = record.done;
            // Finished at this start: the run that converted it was killed.
            entry["recovered"] = true;
            log_.report(entry);
        }
        FolderWatch::Settings watchSettings;
        watchSettings.folder = folder.input;
        watchSettings.recursive = folder.options.recursive;
        watchSettings.settleSeconds = folder.settleSeconds;
        watchSettings.polling = folder.polling;
        watch.watch = std::make_unique<FolderWatch>(watchSettings);
        if (!watch.watch->start(reason)) {
            log_.failure("linkconvert: " + folder.input + ": " + reason);
            return false;
        }
        log_.status("watching: " + folder.input + " -> " + folder.output + " through " + folder.options.link + " (" +
                    (watch.watch->usesEvents() ? "file events" : "polling") + ", settle " +
                    std::to_string(folder.settleSeconds).substr(0, std::to_string(folder.settleSeconds).find('.') + 2) +
                    " s)");
        watches_.push_back(std::move(watch));
    }
    return true;
}

int HotFolderRun::run() {
    programsupport::installStopHandlers();
    if (!prepare()) {
        return kUsage;
    }
    processors_ = std::max(1u, programsupport::threadsFromEnvironment());
    workers_ = settings_.jobs != 0 ? settings_.jobs : processors_;
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < workers_; ++i) {
        threads.emplace_back([this] { work(); });
    }
    const auto wait = std::chrono::milliseconds(std::max<long long>(10, 100 / static_cast<long long>(watches_.size())));
    while (!programsupport::stopRequested()) {
        std::vector<Task> again;
        std::vector<Task> forget;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            again.swap(reconsider_);
            forget.swap(forget_);
        }
        for (const Task& task : forget) {
            watches_[task.watch].watch->forget(task.path);
        }
        for (const Task& task : again) {
            watches_[task.watch].watch->reconsider(task.path);
        }
        for (std::size_t i = 0; i < watches_.size(); ++i) {
            const std::vector<std::string> complete = watches_[i].watch->completeFiles(wait);
            if (complete.empty()) {
                continue;
            }
            const std::lock_guard<std::mutex> lock(mutex_);
            for (const std::string& path : complete) {
                queue_.push_back({i, path});
            }
            wake_.notify_all();
        }
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& thread : threads) {
        thread.join();
    }
    log_.status("stopped: files not finished stay in their folders and are converted at the next start");
    return programsupport::stopExitCode();
}

void HotFolderRun::work() {
    for (;;) {
        Task task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return ending_ || !queue_.empty(); });
            if (ending_) {
                return;
            }
            task = queue_.front();
            queue_.pop_front();
            ++busy_;
        }
        try {
            handle(task);
        } catch (const std::exception& error) {
            // Out of memory, mostly: the file stays and is tried again.
            log_.failure("failed: " + task.path + ": " + error.what());
            const std::lock_guard<std::mutex> lock(mutex_);
            reconsider_.push_back(task);
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        --busy_;
    }
}

void HotFolderRun::handle(const Task& task) {
    const Watch& watch = watches_[task.watch];
    const fs::path relative = relativeOf(watch, task.path);
    const std::string output = (linkcore::pathFromUtf8(watch.folder->output) / relative).u8string();
    const fs::path inputFolder = linkcore::pathFromUtf8(watch.folder->input);

    FileTask file;
    file.input = task.path;
    file.output = output;
    file.policy = &watch.policy;
    file.sourceProfileCheck = sourceProfileCheckOf(watch.folder->options);
    file.stopRequested = programsupport::stopRequested;
    {
        // The processors are shared among the files converting and waiting.
        const std::lock_guard<std::mutex> lock(mutex_);
        const std::size_t sharing = std::min<std::size_t>(workers_, busy_ + queue_.size());
        file.threads = std::max(1u, static_cast<unsigned>(processors_ / std::max<std::size_t>(1, sharing)));
    }
    CommitRecord record;
    record.original = task.path;
    record.output = output;
    file.beforePlacing = [&](const std::string& temporary, std::string& reason) {
        record.temporary = temporary;
        record.done = freeNameIn((inputFolder / "done" / relative.parent_path()).u8string(),
                                 relative.filename().u8string());
        return watch.journal->commit(record, reason);
    };
    const auto start = std::chrono::steady_clock::now();
    FileOutcome outcome = convertFile(file, *watch.link);
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (outcome.status != FileStatus::Converted && !record.temporary.empty()) {
        // Committed, but the output could not be put in place: the commit
        // is closed, so that no restart moves the original.
        watch.journal->finished(record);
    }
    if (outcome.status == FileStatus::Interrupted) {
        return;  // the original stays; the next start converts it
    }
    if (!isReadFailure(outcome.identifier)) {
        // Its earlier attempts are of no further use.
        const std::lock_guard<std::mutex> lock(mutex_);
        attempts_.erase(task.path);
    }
    if (outcome.status == FileStatus::Converted) {
        std::string reason;
        if (!moveOriginal(record.original, record.done, reason)) {
            // Left in place it would be converted again and again.
            log_.failure("linkconvert: " + task.path + ": converted, but " + reason +
                         "; it is not looked at again until the next start");
            watch.journal->finished(record);
            finish(task, outcome, output, "");
            return;
        }
        watch.journal->finished(record);
        forgetLater(task);
        finish(task, outcome, output, record.done);
        return;
    }
    // A file that cannot be read may still be arriving: it is tried again
    // while it stays unchanged, and afresh whenever it changes.
    if (isReadFailure(outcome.identifier)) {
        FileState now;
        if (!readFileState(task.path, now)) {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                attempts_.erase(task.path);
            }
            forgetLater(task);
            return;  // gone while it was read
        }
        unsigned count = 0;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            Attempts& before = attempts_[task.path];
            before.count = before.state == now ? before.count + 1 : 1;
            before.state = now;
            count = before.count;
            if (count <= settings_.retries) {
                reconsider_.push_back(task);
            } else {
                attempts_.erase(task.path);
            }
        }
        if (count <= settings_.retries) {
            log_.status("retrying: " + task.path + " (" + std::to_string(count) + " of " +
                        std::to_string(settings_.retries) + "): " + outcome.identifier + ": " + outcome.reason);
            return;
        }
    }
    // Failed for good: the reason beside the original, in failed/.
    const std::string failed = freeNameIn((inputFolder / "failed" / relative.parent_path()).u8string(),
                                          relative.filename().u8string());
    std::string reason;
    if (makeOutputFolder(failed, reason)) {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> logFile(linkcore::openFile(failed + ".log", "wb"), std::fclose);
        if (logFile) {
            const std::string text = outcome.identifier + "\n" + outcome.reason + "\n";
            std::fwrite(text.data(), 1, text.size(), logFile.get());
        }
    }
    std::string movedTo = failed;
    if (!moveOriginal(task.path, failed, reason)) {
        log_.failure("linkconvert: " + task.path + ": " + reason + "; it is not looked at again until the next start");
        movedTo.clear();
    } else {
        forgetLater(task);
    }
    finish(task, outcome, output, movedTo);
}

void HotFolderRun::finish(const Task& task, const FileOutcome& outcome, const std::string& output,
                          const std::string& movedTo) {
    const Watch& watch = watches_[task.watch];
    if (outcome.status == FileStatus::Failed) {
        log_.failure("failed: " + task.path + ": " + outcome.identifier + ": " + outcome.reason);
    } else {
        log_.status("converted: " + task.path + " -> " + output);
        if (!outcome.warning.empty()) {
            log_.status("warning: " + task.path + ": " + outcome.warning);
        }
        for (const std::string& notice : outcome.notices) {
            log_.status("notice: " + task.path + ": " + notice);
        }
    }
    nlohmann::ordered_json entry;
    entry["time"] = timestamp();
    entry["link"] = watch.folder->options.link;
    addOutcomeFields(entry, task.path, output, outcome);
    entry["moved_to"] = movedTo.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(movedTo);
    if (!log_.report(entry)) {
        log_.failure("linkconvert: " + settings_.reportPath + ": the report line cannot be written");
    }
}

}  // namespace

std::string hotFolderSettingsError(const HotFolderSettings& settings) {
    if (settings.folders.empty()) {
        return "nothing to watch";
    }
    std::vector<std::pair<std::string, std::string>> keys;  // input, output
    for (const WatchedFolder& folder : settings.folders) {
        if (folder.options.link.empty()) {
            return "no device link for the watched folder " + folder.input;
        }
        if (folder.input.empty() || folder.output.empty()) {
            return "a watched folder needs an input and an output folder";
        }
        if (!(folder.settleSeconds >= 0 && folder.settleSeconds <= 3600)) {
            return "the settle time of " + folder.input + " is not between 0 and 3600 seconds";
        }
        const std::string error = conversionOptionsError(folder.options);
        if (!error.empty()) {
            return folder.input + ": " + error;
        }
        keys.emplace_back(comparisonKey(folder.input), comparisonKey(folder.output));
    }
    auto inside = [](const std::string& path, const std::string& folder) {
        return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                                  (path[folder.size()] == '/' || path[folder.size()] == '\\'));
    };
    for (std::size_t i = 0; i < keys.size(); ++i) {
        for (std::size_t j = 0; j < keys.size(); ++j) {
            // An output folder inside a watched one would feed its outputs back.
            const bool deep = settings.folders[j].options.recursive;
            if (keys[i].second == keys[j].first || (deep && inside(keys[i].second, keys[j].first))) {
                return "the output folder " + settings.folders[i].output + " is inside the watched folder " +
                       settings.folders[j].input;
            }
            if (i != j && keys[i].first == keys[j].first) {
                return "the folder " + settings.folders[i].input + " is watched twice";
            }
        }
    }
    return {};
}

int runHotFolders(const HotFolderSettings& settings) {
    WatchLog log(settings);
    if (!log.opened(settings)) {
        std::fputs(("linkconvert: " + settings.logPath + ": the log file cannot be opened\n").c_str(), stderr);
        return kUsage;
    }
    HotFolderRun run(settings, log);
    return run.run();
}

}  // namespace linkconvert
