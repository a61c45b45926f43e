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
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BatchPlan.h"
#include "BatchReport.h"
#include "FileConversion.h"
#include "FileIdentity.h"
#include "FileOperations.h"
#include "FileRead.h"
#include "FolderLock.h"
#include "FolderWatch.h"
#include "MessageSink.h"
#include "NameText.h"
#include "OutputGate.h"
#include "OutputPlacer.h"
#include "ProfileChecks.h"
#include "RunLinks.h"
#include "RunSettings.h"
#include "SafeOutput.h"
#include "StopSignals.h"
#include "WatchEntry.h"
#include "WatchJournal.h"
#include "WatchLog.h"
#include "WatchStart.h"

namespace linkconvert {

namespace fs = std::filesystem;

namespace {

constexpr int kUsage = 2;

const char* const kNotTiff = "not a TIFF image: this folder takes TIFF files";

using Clock = std::chrono::steady_clock;

using Task = WatchTask;


// An input that failed as damaged or unreadable, as it was then: it fails
// only once it has stayed so for the folder's fail-after time, since a file
// still being written (by a writer that pauses longer than the settle time)
// fails the same way.
struct Attempts {
    programsupport::FileIdentity state;
    Clock::time_point unchangedSince{};
};

class HotFolderRun {
public:
    HotFolderRun(const HotFolderSettings& settings, WatchLog& log) : settings_(settings), log_(log) {}
    int run();

private:
    bool prepare();
    // Converts queued files: until the run ends, or, with false, until the
    // queue is empty.
    void work(bool untilEnding = true);
    // The main thread's turn: hands the watches what the workers are done
    // with, and tries a waiting folder's output again when its pause is over.
    void tendWatches();
    void tryWaitingOutputs();

    // A file's way through, step by step.
    void handle(const Task& task);
    bool changedSinceJudged(const Task& task, const programsupport::FileIdentity& judged, ConvertedFile& converted);
    void failAfterException(const Task& task, const std::exception& error) noexcept;
    bool parkedWhileWaiting(const Task& task);
    FileTask fileTaskFor(const Task& task, const std::shared_ptr<CommitRecord>& record);
    void place(const Task& task, const FileTask& file, ConvertedFile converted,
               const std::shared_ptr<CommitRecord>& record);
    void settleFailure(const Task& task, const FileOutcome& outcome);
    bool retryLater(const Task& task, const FileOutcome& outcome);
    void waitForOutput(const Task& task, const FileOutcome& outcome);
    void outputWorks(const Task& task);
    void probeEnded(const Task& task);
    void moveToDone(const Task& task, const FileOutcome& outcome, CommitRecord& record);
    void moveToFailed(const Task& task, const FileOutcome& outcome);
    void report(const Task& task, const FileOutcome& outcome, const std::string& movedTo);

    void forgetLater(const Task& task) {
        const std::lock_guard<std::mutex> lock(mutex_);
        forget_.push_back(task);
    }
    void forgetAttempts(const Task& task) {
        const std::lock_guard<std::mutex> lock(mutex_);
        attempts_.erase(task.path);
    }
    // The file's place below its watched folder.
    fs::path relativeOf(const Watch& watch, const std::string& path) const {
        return linkcore::pathFromUtf8(path).lexically_relative(linkcore::pathFromUtf8(watch.folder->input));
    }
    // The folder below the watched one where a file of `relative` goes in
    // done/ or failed/.
    std::string sideFolder(const Watch& watch, const char* side, const fs::path& relative) const {
        return (linkcore::pathFromUtf8(watch.folder->input) / side / relative.parent_path()).u8string();
    }

    const HotFolderSettings& settings_;
    WatchLog& log_;
    std::vector<Watch> watches_;
    unsigned processors_ = 1;
    unsigned workers_ = 1;
    // Threads the system refuses are said once, for the whole run.
    const linkcore::ThreadStarter starter_ = programsupport::threadStarter("linkconvert");
    std::unique_ptr<OutputPlacer> placer_;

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
    watches_.reserve(settings_.folders.size());
    for (const WatchedFolder& folder : settings_.folders) {
        Watch watch;
        if (!startWatch(folder, log_, watch)) {
            return false;
        }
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
    placer_ = std::make_unique<OutputPlacer>(kPlacingThreads, workers_ + kPlacingThreads, starter_);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < workers_; ++i) {
        std::thread started = starter_.start([this] { work(); });
        if (!started.joinable()) {
            break;  // the workers that started take every file
        }
        threads.push_back(std::move(started));
    }
    while (!programsupport::stopRequested()) {
        tendWatches();
        if (threads.empty()) {
            work(false);  // no worker could start: this thread converts between looks at the folders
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
    // Files converted before the stop are put in place: it takes moments.
    placer_.reset();
    log_.status("stopped: files not finished stay in their folders and are converted at the next start");
    return programsupport::stopExitCode();
}

void HotFolderRun::tendWatches() {
    const auto wait = std::chrono::milliseconds(std::max<long long>(10, 100 / static_cast<long long>(watches_.size())));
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
    tryWaitingOutputs();
    for (std::size_t i = 0; i < watches_.size(); ++i) {
        const std::vector<std::string> complete = watches_[i].watch->completeFiles(wait);
        if (complete.empty()) {
            continue;
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& path : complete) {
            queue_.push_back({i, path, false});
        }
        wake_.notify_all();
    }
}

void HotFolderRun::tryWaitingOutputs() {
    const Clock::time_point now = Clock::now();
    const std::lock_guard<std::mutex> lock(mutex_);
    for (Watch& watch : watches_) {
        if (const std::optional<Task> probe = watch.gate.dueProbe(now)) {
            queue_.push_front(*probe);
            wake_.notify_all();
        }
    }
}

void HotFolderRun::work(bool untilEnding) {
    for (;;) {
        Task task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (untilEnding) {
                wake_.wait(lock, [this] { return ending_ || !queue_.empty(); });
            }
            if (ending_ || queue_.empty()) {
                return;
            }
            task = queue_.front();
            queue_.pop_front();
            ++busy_;
        }
        try {
            handle(task);
        } catch (const std::exception& error) {
            failAfterException(task, error);
        } catch (...) {
            failAfterException(task, std::runtime_error("an unknown error"));
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        --busy_;
    }
}

void HotFolderRun::handle(const Task& task) {
    Watch& watch = watches_[task.watch];
    if (watch.held.count(task.path) != 0) {
        return;  // an earlier run's commit names it: left for the next start
    }
    if (parkedWhileWaiting(task)) {
        return;
    }
    const JudgedEntry judged = judgeEntry(task.path);
    if (judged.verdict != EntryVerdict::Tiff) {
        if (judged.verdict == EntryVerdict::Gone || judged.verdict == EntryVerdict::Folder) {
            forgetAttempts(task);
            forgetLater(task);
            return;
        }
        FileOutcome outcome;
        outcome.status = FileStatus::Failed;
        outcome.identifier = "ERR_IMAGE_OPEN_READIMAGE";
        outcome.reason = judged.verdict == EntryVerdict::NotTiff || judged.verdict == EntryVerdict::TooShort
                             ? std::string(kNotTiff)
                             : judged.reason;
        // A file shorter than a header may still be arriving, and one that
        // cannot be read yet may be made readable; links and special files
        // are moved aside at once, the entries themselves.
        outcome.fault = judged.verdict == EntryVerdict::TooShort || judged.verdict == EntryVerdict::Unreadable
                            ? FaultKind::Unreadable
                            : FaultKind::Input;
        settleFailure(task, outcome);
        return;
    }
    auto record = std::make_shared<CommitRecord>();
    record->identity = judged.identity;
    const FileTask file = fileTaskFor(task, record);
    const auto start = Clock::now();
    ConvertedFile converted = convertToTemporary(file, *watch.links);
    converted.outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (converted.outcome.status == FileStatus::Interrupted) {
        return;  // the original stays; the next start converts it
    }
    if (changedSinceJudged(task, judged.identity, converted)) {
        return;
    }
    if (converted.outcome.status != FileStatus::Converted) {
        settleFailure(task, converted.outcome);
        return;
    }
    // Placing waits for the disk: the next file converts meanwhile.
    placer_->hand([this, task, file, converted, record]() mutable {
        try {
            place(task, file, std::move(converted), record);
        } catch (const std::exception& error) {
            failAfterException(task, error);
        } catch (...) {
            failAfterException(task, std::runtime_error("an unknown error"));
        }
    });
}

// The file converted must be the file judged, unchanged: one replaced or
// still written to meanwhile is converted afresh once it has settled, and
// what was made of it is dropped.
bool HotFolderRun::changedSinceJudged(const Task& task, const programsupport::FileIdentity& judged,
                                      ConvertedFile& converted) {
    const programsupport::Entry now = programsupport::entryAt(task.path);
    const bool opened = !converted.outcome.inputIdentity.known() || converted.outcome.inputIdentity == judged;
    if (opened && now.kind == programsupport::EntryKind::Regular && now.identity == judged) {
        return false;
    }
    if (!converted.temporary.empty()) {
        removeQuietly(converted.temporary);
    }
    probeEnded(task);
    if (now.kind == programsupport::EntryKind::Missing) {
        forgetAttempts(task);
        forgetLater(task);
        return true;
    }
    log_.status("retrying: " + task.path + ": it was replaced or changed while it was converted");
    const std::lock_guard<std::mutex> lock(mutex_);
    reconsider_.push_back(task);
    return true;
}

// Whatever went wrong with one file fails that file, once: left in the
// folder it would be handed out and fail again for ever.
void HotFolderRun::failAfterException(const Task& task, const std::exception& error) noexcept {
    try {
        probeEnded(task);
        forgetAttempts(task);
        FileOutcome outcome;
        outcome.status = FileStatus::Failed;
        outcome.fault = FaultKind::Input;
        const bool memory = dynamic_cast<const std::bad_alloc*>(&error) != nullptr;
        outcome.identifier = memory ? "ERR_MEM_ALLOCATE_WRITEBUF" : "ERR_MAIN_CALCULATE_CONVERSION";
        outcome.reason = memory ? "there is not enough memory to convert it"
                                : std::string("it could not be converted: ") + error.what();
        moveToFailed(task, outcome);
    } catch (...) {
        // Not even that: the file stays where it is, handed out and so not
        // looked at again, until the next start.
    }
}

bool HotFolderRun::parkedWhileWaiting(const Task& task) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return watches_[task.watch].gate.park(task);
}

FileTask HotFolderRun::fileTaskFor(const Task& task, const std::shared_ptr<CommitRecord>& record) {
    const Watch& watch = watches_[task.watch];
    const fs::path relative = relativeOf(watch, task.path);
    FileTask file;
    file.input = task.path;
    file.output = (linkcore::pathFromUtf8(watch.folder->output) / relative).u8string();
    file.policy = &watch.policy;
    file.sourceProfileCheck = sourceProfileCheckOf(watch.folder->options);
    file.stopRequested = programsupport::stopRequested;
    file.sync = settings_.sync;
    file.threadStarter = starter_;
    file.keepTakenNames = !watch.folder->replace;
    {
        // The processors are shared among the files converting and waiting.
        const std::lock_guard<std::mutex> lock(mutex_);
        const std::size_t sharing = std::min<std::size_t>(workers_, busy_ + queue_.size());
        file.threads = std::max(1u, static_cast<unsigned>(processors_ / std::max<std::size_t>(1, sharing)));
    }
    WatchJournal* journal = watch.journal.get();
    const std::string doneFolder = sideFolder(watch, "done", relative);
    const std::string name = relative.filename().u8string();
    const bool replace = watch.folder->replace;
    file.beforePlacing = [journal, record, task, doneFolder, name, replace](
                             const std::string& temporary, const std::string& output, std::string& reason) {
        record->temporary = temporary;
        record->output = output;
        record->original = task.path;
        unsigned next = 0;
        const fs::path done = linkcore::pathFromUtf8(doneFolder) / linkcore::pathFromUtf8(name);
        record->done = freeName(systemFileOperations(), done.u8string(), next);
        record->replace = replace;
        return journal->commit(*record, reason);
    };
    return file;
}

void HotFolderRun::place(const Task& task, const FileTask& file, ConvertedFile converted,
                         const std::shared_ptr<CommitRecord>& record) {
    Watch& watch = watches_[task.watch];
    placeOutput(file, converted);
    FileOutcome& outcome = converted.outcome;
    if (outcome.status != FileStatus::Converted) {
        if (!record->temporary.empty()) {
            // Committed, but the output was not put in place (its temporary
            // file is gone): the commit is closed, so that no restart moves
            // the original.
            watch.journal->finished(*record);
        }
        settleFailure(task, outcome);
        return;
    }
    forgetAttempts(task);
    outputWorks(task);
    moveToDone(task, outcome, *record);
}

void HotFolderRun::moveToDone(const Task& task, const FileOutcome& outcome, CommitRecord& record) {
    Watch& watch = watches_[task.watch];
    const fs::path relative = relativeOf(watch, task.path);
    const programsupport::Entry now = programsupport::entryAt(task.path);
    if (now.kind != programsupport::EntryKind::Regular || now.identity != record.identity) {
        // Replaced in the moment since it was checked: its output stands,
        // and the file now at its name is a new arrival.
        watch.journal->finished(record);
        report(task, outcome, "");
        const std::lock_guard<std::mutex> lock(mutex_);
        reconsider_.push_back(task);
        return;
    }
    std::string reason;
    const std::string done = moveToFreeName(systemFileOperations(), task.path, sideFolder(watch, "done", relative),
                                            relative.filename().u8string(), reason);
    if (done.empty()) {
        // Left in place it would be converted again and again.
        log_.failure("linkconvert: " + task.path + ": converted, but " + reason +
                     "; it is not looked at again until the next start");
        watch.journal->finished(record);
        report(task, outcome, "");
        return;
    }
    record.done = done;
    watch.journal->finished(record);
    forgetLater(task);
    report(task, outcome, done);
}

void HotFolderRun::settleFailure(const Task& task, const FileOutcome& outcome) {
    if (outcome.fault == FaultKind::Output) {
        waitForOutput(task, outcome);
        return;
    }
    probeEnded(task);
    if (outcome.fault == FaultKind::Unreadable && retryLater(task, outcome)) {
        return;
    }
    forgetAttempts(task);
    moveToFailed(task, outcome);
}

// A file that cannot be read, or reads as damaged, may still be arriving:
// it is tried again after the settle time while it changes, and fails only
// once it has stayed unchanged for the fail-after time. True when it will
// be tried again.
bool HotFolderRun::retryLater(const Task& task, const FileOutcome& outcome) {
    const programsupport::Entry now = programsupport::entryAt(task.path);
    if (now.kind == programsupport::EntryKind::Missing) {
        forgetAttempts(task);
        forgetLater(task);
        return true;  // gone while it was read: nothing to fail
    }
    const auto failAfter = std::chrono::duration<double>(watches_[task.watch].folder->failAfterSeconds);
    bool first = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        auto known = attempts_.find(task.path);
        if (known == attempts_.end() || known->second.state != now.identity) {
            Attempts& attempts = attempts_[task.path];
            attempts.state = now.identity;
            attempts.unchangedSince = Clock::now();
            first = true;
        } else if (Clock::now() - known->second.unchangedSince >= failAfter) {
            return false;
        }
        reconsider_.push_back(task);
    }
    if (first) {
        std::string seconds = std::to_string(watches_[task.watch].folder->failAfterSeconds);
        seconds = seconds.substr(0, seconds.find('.') + 2);
        log_.status("retrying: " + task.path + ": " + outcome.identifier + ": " + outcome.reason +
                    " (it fails once it has stayed unchanged for " + seconds + " s)");
    }
    return true;
}

void HotFolderRun::waitForOutput(const Task& task, const FileOutcome& outcome) {
    Watch& watch = watches_[task.watch];
    bool began = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        began = watch.gate.shut(task, Clock::now());
    }
    if (began) {
        const std::string why = outcome.error ? outcome.error.message() : outcome.reason;
        log_.failure("waiting: " + watch.folder->output + ": " + why);
    }
}

void HotFolderRun::outputWorks(const Task& task) {
    Watch& watch = watches_[task.watch];
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!watch.gate.open([this](const Task& parked) { queue_.push_front(parked); })) {
            return;
        }
        wake_.notify_all();
    }
    log_.status("resumed: " + watch.folder->output);
}

void HotFolderRun::probeEnded(const Task& task) {
    const std::lock_guard<std::mutex> lock(mutex_);
    watches_[task.watch].gate.probeEnded(task, Clock::now());
}

void HotFolderRun::moveToFailed(const Task& task, const FileOutcome& outcome) {
    const Watch& watch = watches_[task.watch];
    const fs::path relative = relativeOf(watch, task.path);
    const std::string folder = sideFolder(watch, "failed", relative);
    FileOperations& files = systemFileOperations();
    std::error_code error = files.makeFolders(folder);
    FreeNameRename moved;
    if (!error) {
        std::string text = outcome.identifier + "\n" + shownName(outcome.reason) + "\n";
        for (const std::string& message : outcome.libraryMessages) {
            text += shownName(message) + "\n";
        }
        std::string written;  // the reason beside the name tried last
        // The reason beside the original, written first so that the name
        // stays taken; moved on with the name when another writer takes it.
        moved = renameToFreeName(
            files, task.path, (linkcore::pathFromUtf8(folder) / relative.filename()).u8string(),
            [&](const std::string& name, std::string&) {
                if (!written.empty()) {
                    files.remove(written);
                }
                written = name + ".log";
                // Never through a link someone put at the name.
                std::string refused;
                std::unique_ptr<std::FILE, int (*)(std::FILE*)> log(
                    programsupport::openOwnFile(written, true, true, refused), std::fclose);
                if (log) {
                    std::fwrite(text.data(), 1, text.size(), log.get());
                }
                return true;
            });
        if (moved.path.empty() && !written.empty()) {
            files.remove(written);
        }
        error = moved.error;
    }
    if (moved.path.empty()) {
        log_.failure("linkconvert: " + task.path + ": it cannot be moved into " + folder + ": " + error.message() +
                     "; it is not looked at again until the next start");
    } else {
        forgetLater(task);
    }
    report(task, outcome, moved.path);
}

void HotFolderRun::report(const Task& task, const FileOutcome& outcome, const std::string& movedTo) {
    const Watch& watch = watches_[task.watch];
    const std::string output = outcome.status == FileStatus::Converted
                                   ? outcome.output
                                   : (linkcore::pathFromUtf8(watch.folder->output) / relativeOf(watch, task.path))
                                         .u8string();
    // Its warning before its status line, as a batch shows them.
    std::vector<std::pair<std::string, bool>> lines;
    if (!outcome.warning.empty()) {
        lines.emplace_back("warning: " + task.path + ": " + outcome.warning, false);
    }
    if (outcome.status == FileStatus::Failed) {
        lines.emplace_back("failed: " + task.path + ": " + outcome.identifier + ": " + outcome.reason, true);
    } else {
        lines.emplace_back("converted: " + task.path + " -> " + output, false);
        for (const std::string& notice : outcome.notices) {
            lines.emplace_back("notice: " + task.path + ": " + notice, false);
        }
    }
    log_.fileLines(lines);
    nlohmann::ordered_json entry;
    entry["time"] = watchTimestamp();
    // A folder of one link names it on every line; one that chooses a link
    // per file names the file's own (addOutcomeFields).
    if (watch.folder->options.links.size() == 1) {
        entry["link"] = watch.folder->options.links.front();
    }
    addOutcomeFields(entry, task.path, output, outcome);
    entry["moved_to"] = movedTo.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(shownName(movedTo));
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
        if (folder.options.links.empty() && folder.options.to.empty()) {
            return "no device link (or destination profile) for the watched folder " + folder.input;
        }
        if (folder.input.empty() || folder.output.empty()) {
            return "a watched folder needs an input and an output folder";
        }
        if (!(folder.settleSeconds >= 0 && folder.settleSeconds <= 3600)) {
            return "the settle time of " + folder.input + " is not between 0 and 3600 seconds";
        }
        if (!(folder.failAfterSeconds >= 0 && folder.failAfterSeconds <= 86400)) {
            return "the fail-after time of " + folder.input + " is not between 0 and 86400 seconds";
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
    WatchLog log(settings.logPath, settings.reportPath, settings.quiet);
    if (!log.opened()) {
        std::fputs(("linkconvert: " + settings.logPath + ": the log file cannot be opened\n").c_str(), stderr);
        return kUsage;
    }
    std::string reason;
    if (!settings.reportPath.empty() && !reportDestinationUsable(settings.reportPath, reason)) {
        log.startFailure("linkconvert: " + settings.reportPath + ": the report cannot be written there: " + reason);
        return kUsage;
    }
    HotFolderRun run(settings, log);
    return run.run();
}

}  // namespace linkconvert
