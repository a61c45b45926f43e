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
#include "FileOperations.h"
#include "FileRead.h"
#include "FolderLock.h"
#include "FolderWatch.h"
#include "RunLinks.h"
#include "MessageSink.h"
#include "OutputPlacer.h"
#include "ProfileChecks.h"
#include "RunSettings.h"
#include "SafeOutput.h"
#include "StopSignals.h"
#include "WatchJournal.h"

namespace linkconvert {

namespace fs = std::filesystem;

namespace {

constexpr int kUsage = 2;

std::string timestamp() { return programsupport::localTimeText(); }

// How long the watch waits before it tries the output again after trouble
// there: doubling from the first pause up to the last.
constexpr std::chrono::milliseconds kFirstPause{1000};
constexpr std::chrono::milliseconds kLongestPause{60000};

const char* const kNotTiff = "not a TIFF image: this folder takes TIFF files";
const char* const kLockName = ".linkconvert-lock";

// Status lines, each whole and stamped with the time, to standard error or
// appended to the log file; and the report's JSON lines.
class WatchLog {
public:
    WatchLog(const HotFolderSettings& settings) : reportPath_(settings.reportPath), quiet_(settings.quiet) {
        if (!settings.logPath.empty()) {
            log_.reset(linkcore::openFile(settings.logPath, "ab"));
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
    // One file's lines, those shown (`always`, or not quiet) written
    // together, so that another file's line never comes between them.
    void fileLines(const std::vector<std::pair<std::string, bool>>& lines) {
        std::string text;
        const std::string stamp = timestamp();
        for (const auto& line : lines) {
            if (line.second || !quiet_) {
                text += stamp + " " + line.first + "\n";
            }
        }
        if (!text.empty()) {
            writeText(text);
        }
    }
    // A reason that stops the start: on standard error as well when the
    // lines go to a log file, for whoever started the watch and sees it end.
    void startFailure(const std::string& line) {
        write(line);
        if (log_ != nullptr) {
            const std::lock_guard<std::mutex> lock(mutex_);
            std::fputs((line + "\n").c_str(), stderr);
            std::fflush(stderr);
        }
    }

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
    void write(const std::string& line) { writeText(timestamp() + " " + line + "\n"); }
    void writeText(const std::string& text) {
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

// The link's reasons while it loads, as reasons that stop the start.
class LinkReasons : public linkcore::MessageSink {
public:
    explicit LinkReasons(WatchLog& log) : log_(log) {}
    void text(const std::string&) override {}
    void reason(const std::string& file, const std::string& reason) override {
        given_ = true;
        log_.startFailure("linkconvert: " + file + ": " + reason);
    }
    bool given() const { return given_; }

private:
    WatchLog& log_;
    bool given_ = false;
};

using Clock = std::chrono::steady_clock;

struct Task {
    std::size_t watch = 0;
    std::string path;
    // Tried while the folder waits for its output side: it tells whether
    // the trouble has cleared.
    bool probe = false;
};

// Whether a folder's output side can be written to. While it cannot, its
// files wait in the folder (parked) and one of them is tried now and then,
// each pause longer than the one before.
struct OutputGate {
    bool waiting = false;
    bool probing = false;  // a parked file is being tried
    std::chrono::milliseconds pause{kFirstPause};
    Clock::time_point nextTry{};
    std::deque<Task> parked;
};

// One watched folder, ready to convert.
struct Watch {
    const WatchedFolder* folder = nullptr;
    programsupport::FolderLock lock;
    std::unique_ptr<LinkReasons> reasons;
    std::unique_ptr<RunLinks> links;
    linktiff::OutputPolicy policy;
    std::unique_ptr<FolderWatch> watch;
    std::unique_ptr<WatchJournal> journal;
    // Originals of commits an earlier run left that could not be carried
    // out: left alone until the next start.
    std::set<std::string> held;
    OutputGate gate;  // under the run's mutex
};

// An input that could not be read, as it was when it failed: the same file
// failing again counts as another attempt, a changed one starts afresh.
struct Attempts {
    unsigned count = 0;
    FileState state;
};

// What a file's first bytes say it is.
enum class Kind { Tiff, NotTiff, TooShort };

Kind kindOf(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(linkcore::openFile(path, "rb"), std::fclose);
    unsigned char head[4] = {};
    if (!file || std::fread(head, 1, sizeof head, file.get()) != sizeof head) {
        return Kind::TooShort;  // gone, or (still) shorter than a header
    }
    // Classic TIFF (42) and BigTIFF (43), in either byte order.
    const bool little = head[0] == 'I' && head[1] == 'I' && head[3] == 0 && (head[2] == 42 || head[2] == 43);
    const bool big = head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
    return little || big ? Kind::Tiff : Kind::NotTiff;
}

class HotFolderRun {
public:
    HotFolderRun(const HotFolderSettings& settings, WatchLog& log) : settings_(settings), log_(log) {}
    int run();

private:
    bool prepare();
    bool prepareFolder(const WatchedFolder& folder);
    // Converts queued files: until the run ends, or, with false, until the
    // queue is empty.
    void work(bool untilEnding = true);
    // The main thread's turn: hands the watches what the workers are done
    // with, and tries a waiting folder's output again when its pause is over.
    void tendWatches();
    void tryWaitingOutputs();

    // A file's way through, step by step.
    void handle(const Task& task);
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
        if (!prepareFolder(folder)) {
            return false;
        }
    }
    return true;
}

bool HotFolderRun::prepareFolder(const WatchedFolder& folder) {
    Watch watch;
    watch.folder = &folder;
    std::error_code error;
    if (!fs::is_directory(linkcore::pathFromUtf8(folder.input), error)) {
        log_.startFailure("linkconvert: " + folder.input + ": not a folder that can be watched");
        return false;
    }
    // Before anything else touches the folder: a second watcher would
    // convert every file twice and tangle the journal.
    std::string reason;
    const std::string lockPath = (linkcore::pathFromUtf8(folder.input) / kLockName).u8string();
    if (watch.lock.acquire(lockPath, reason) != programsupport::FolderLock::Result::Locked) {
        log_.startFailure("linkconvert: " + folder.input + ": " + reason);
        return false;
    }
    watch.reasons = std::make_unique<LinkReasons>(log_);
    watch.links = std::make_unique<RunLinks>(*watch.reasons);
    OutputSettings outputSettings;
    std::vector<std::string> refusals;
    std::vector<std::string> warnings;
    if (!watch.links->start(folder.options, outputSettings, refusals, warnings)) {
        for (const std::string& refusal : refusals) {
            log_.startFailure("linkconvert: " + refusal);
        }
        return false;
    }
    for (const std::string& warning : warnings) {
        log_.status("warning: " + warning);
    }
    watch.policy = linkConvertPolicy(outputSettings);
    fs::create_directories(linkcore::pathFromUtf8(folder.output), error);
    if (!fs::is_directory(linkcore::pathFromUtf8(folder.output), error)) {
        log_.startFailure("linkconvert: " + folder.output + ": the output folder cannot be made");
        return false;
    }
    // What a killed run left is set right before anything new starts.
    watch.journal = std::make_unique<WatchJournal>(folder.input, folder.output);
    Recovery recovery;
    if (!watch.journal->recover(recovery, reason)) {
        log_.startFailure("linkconvert: " + reason);
        return false;
    }
    for (const std::string& line : recovery.lines) {
        log_.status(line);
    }
    watch.held = recovery.held;
    for (const CommitRecord& record : recovery.finished) {
        nlohmann::ordered_json entry;
        entry["time"] = timestamp();
        entry["link"] = watch.links->summary();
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
        log_.startFailure("linkconvert: " + folder.input + ": " + reason);
        return false;
    }
    std::string settle = std::to_string(folder.settleSeconds);
    settle = settle.substr(0, settle.find('.') + 2);
    log_.status("watching: " + folder.input + " -> " + folder.output + " through " + watch.links->summary() + " (" +
                (watch.watch->usesEvents() ? "file events" : "polling") + ", settle " + settle + " s)");
    watches_.push_back(std::move(watch));
    return true;
}

int HotFolderRun::run() {
    programsupport::installStopHandlers();
    if (!prepare()) {
        return kUsage;
    }
    processors_ = std::max(1u, programsupport::threadsFromEnvironment());
    workers_ = settings_.jobs != 0 ? settings_.jobs : processors_;
    const linkcore::ThreadStarter starter = programsupport::threadStarter("linkconvert");
    placer_ = std::make_unique<OutputPlacer>(kPlacingThreads, workers_ + kPlacingThreads, starter);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < workers_; ++i) {
        std::thread started = starter.start([this] { work(); });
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
        OutputGate& gate = watch.gate;
        if (gate.waiting && !gate.probing && !gate.parked.empty() && now >= gate.nextTry) {
            Task probe = gate.parked.front();
            gate.parked.pop_front();
            probe.probe = true;
            gate.probing = true;
            queue_.push_front(probe);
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
            // Out of memory, mostly: the file stays and is tried again.
            log_.failure("failed: " + task.path + ": " + error.what());
            probeEnded(task);
            const std::lock_guard<std::mutex> lock(mutex_);
            reconsider_.push_back(task);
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
    const Kind kind = kindOf(task.path);
    if (kind != Kind::Tiff) {
        FileOutcome outcome;
        outcome.status = FileStatus::Failed;
        outcome.identifier = "ERR_IMAGE_OPEN_READIMAGE";
        outcome.reason = kNotTiff;
        // A file shorter than a header may still be arriving.
        outcome.fault = kind == Kind::TooShort ? FaultKind::Unreadable : FaultKind::Input;
        settleFailure(task, outcome);
        return;
    }
    auto record = std::make_shared<CommitRecord>();
    const FileTask file = fileTaskFor(task, record);
    const auto start = Clock::now();
    ConvertedFile converted = convertToTemporary(file, *watch.links);
    converted.outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (converted.outcome.status == FileStatus::Interrupted) {
        return;  // the original stays; the next start converts it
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
            log_.failure("failed: " + task.path + ": " + error.what());
            probeEnded(task);
            const std::lock_guard<std::mutex> lock(mutex_);
            reconsider_.push_back(task);
        }
    });
}

bool HotFolderRun::parkedWhileWaiting(const Task& task) {
    const std::lock_guard<std::mutex> lock(mutex_);
    OutputGate& gate = watches_[task.watch].gate;
    if (!gate.waiting || task.probe) {
        return false;
    }
    gate.parked.push_back(task);
    return true;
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
        record->done = freeNameIn(systemFileOperations(), doneFolder, name);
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

// A file that cannot be read may still be arriving: it is tried again while
// it stays unchanged, and afresh whenever it changes. True when it will be.
bool HotFolderRun::retryLater(const Task& task, const FileOutcome& outcome) {
    FileState now;
    if (!readFileState(task.path, now)) {
        forgetAttempts(task);
        forgetLater(task);
        return true;  // gone while it was read: nothing to fail
    }
    unsigned count = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        Attempts& before = attempts_[task.path];
        before.count = before.state == now ? before.count + 1 : 1;
        before.state = now;
        count = before.count;
        if (count > settings_.retries) {
            return false;
        }
        reconsider_.push_back(task);
    }
    log_.status("retrying: " + task.path + " (" + std::to_string(count) + " of " + std::to_string(settings_.retries) +
                "): " + outcome.identifier + ": " + outcome.reason);
    return true;
}

void HotFolderRun::waitForOutput(const Task& task, const FileOutcome& outcome) {
    Watch& watch = watches_[task.watch];
    bool began = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        OutputGate& gate = watch.gate;
        if (!gate.waiting) {
            gate.waiting = true;
            gate.pause = kFirstPause;
            began = true;
        } else if (task.probe) {
            gate.pause = std::min(gate.pause * 2, kLongestPause);
        }
        if (task.probe) {
            gate.probing = false;
        }
        gate.nextTry = Clock::now() + gate.pause;
        Task parked = task;
        parked.probe = false;
        // The file tried is tried first again.
        if (task.probe) {
            gate.parked.push_front(parked);
        } else {
            gate.parked.push_back(parked);
        }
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
        OutputGate& gate = watch.gate;
        if (!gate.waiting) {
            return;
        }
        gate.waiting = false;
        gate.probing = false;
        // The files that waited go first, in the order they came.
        while (!gate.parked.empty()) {
            queue_.push_front(gate.parked.back());
            gate.parked.pop_back();
        }
        wake_.notify_all();
    }
    log_.status("resumed: " + watch.folder->output);
}

// A tried file that ended for a reason of its own tells nothing of the
// output: the next waiting file is tried at once.
void HotFolderRun::probeEnded(const Task& task) {
    if (!task.probe) {
        return;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    OutputGate& gate = watches_[task.watch].gate;
    gate.probing = false;
    gate.nextTry = Clock::now();
}

void HotFolderRun::moveToFailed(const Task& task, const FileOutcome& outcome) {
    const Watch& watch = watches_[task.watch];
    const fs::path relative = relativeOf(watch, task.path);
    const std::string folder = sideFolder(watch, "failed", relative);
    FileOperations& files = systemFileOperations();
    std::string movedTo;
    std::error_code error = files.makeFolders(folder);
    for (int attempt = 0; !error && attempt < 100; ++attempt) {
        const std::string failed = freeNameIn(files, folder, relative.filename().u8string());
        // The reason beside the original, written first so that the name
        // stays taken.
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> logFile(linkcore::openFile(failed + ".log", "wb"),
                                                                 std::fclose);
        if (logFile) {
            std::string text = outcome.identifier + "\n" + outcome.reason + "\n";
            for (const std::string& message : outcome.libraryMessages) {
                text += message + "\n";
            }
            std::fwrite(text.data(), 1, text.size(), logFile.get());
        }
        logFile.reset();
        error = files.rename(task.path, failed, false);
        if (!error) {
            movedTo = failed;
            break;
        }
        files.remove(failed + ".log");
        if (error != std::errc::file_exists) {
            break;
        }
    }
    if (movedTo.empty()) {
        log_.failure("linkconvert: " + task.path + ": it cannot be moved into " + folder + ": " + error.message() +
                     "; it is not looked at again until the next start");
    } else {
        forgetLater(task);
    }
    report(task, outcome, movedTo);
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
    entry["time"] = timestamp();
    // A folder of one link names it on every line; one that chooses a link
    // per file names the file's own (addOutcomeFields).
    if (watch.folder->options.links.size() == 1) {
        entry["link"] = watch.folder->options.links.front();
    }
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
        if (folder.options.links.empty() && folder.options.to.empty()) {
            return "no device link (or destination profile) for the watched folder " + folder.input;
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
    std::string reason;
    if (!settings.reportPath.empty() && !reportDestinationUsable(settings.reportPath, reason)) {
        log.startFailure("linkconvert: " + settings.reportPath + ": the report cannot be written there: " + reason);
        return kUsage;
    }
    HotFolderRun run(settings, log);
    return run.run();
}

}  // namespace linkconvert
