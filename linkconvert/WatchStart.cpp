/*
 * Brings one watched folder from its settings to a running watch, filling the caller's Watch step
 * by step. The lock comes first, then the links, the output folder, the journal's recovery and
 * last the file watching, so that nothing new is picked up before old commits are settled. A step
 * that fails gives its reason through startFailure and ends the start with false, leaving in the
 * Watch what earlier steps put there.
 */
#include "WatchStart.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "FileRead.h"
#include "LinkConvertPolicy.h"
#include "NameText.h"

namespace linkconvert {

namespace fs = std::filesystem;

namespace {

// A dot name, which the watch ignores, so the lock is not taken for an input.
const char* const kLockName = ".linkconvert-lock";

}  // namespace

bool startWatch(const WatchedFolder& folder, WatchLog& log, Watch& watch) {
    // Only the address is kept, so the folder's settings must outlive the watch.
    watch.folder = &folder;
    std::error_code error;
    if (!fs::is_directory(linkcore::pathFromUtf8(folder.input), error)) {
        log.startFailure("linkconvert: " + folder.input + ": not a folder that can be watched");
        return false;
    }
    // Before anything else touches the folder: a second watcher would
    // convert every file twice and tangle the journal.
    std::string reason;
    const std::string lockPath = (linkcore::pathFromUtf8(folder.input) / kLockName).u8string();
    if (watch.lock.acquire(lockPath, reason) != programsupport::FolderLock::Result::Locked) {
        log.startFailure("linkconvert: " + folder.input + ": " + reason);
        return false;
    }
    // Made before the links, which are given a reference to it.
    watch.reasons = std::make_unique<LinkReasons>(log);
    watch.links = std::make_unique<RunLinks>(*watch.reasons);
    OutputSettings outputSettings;
    std::vector<std::string> refusals;
    std::vector<std::string> warnings;
    if (!watch.links->start(folder.options, outputSettings, refusals, warnings)) {
        for (const std::string& refusal : refusals) {
            log.startFailure("linkconvert: " + refusal);
        }
        return false;
    }
    for (const std::string& warning : warnings) {
        log.status("warning: " + warning);
    }
    watch.policy = linkConvertPolicy(outputSettings);
    // The error is not looked at here; the check that follows decides, so a folder that already
    // exists passes and a plain file at that name stops the start.
    fs::create_directories(linkcore::pathFromUtf8(folder.output), error);
    if (!fs::is_directory(linkcore::pathFromUtf8(folder.output), error)) {
        log.startFailure("linkconvert: " + folder.output + ": the output folder cannot be made");
        return false;
    }
    // What a killed run left is set right before anything new starts.
    watch.journal = std::make_unique<WatchJournal>(folder.input, folder.output);
    Recovery recovery;
    if (!watch.journal->recover(recovery, reason)) {
        log.startFailure("linkconvert: " + reason);
        return false;
    }
    for (const std::string& line : recovery.lines) {
        log.status(line);
    }
    watch.held = recovery.held;
    // Each recovered commit gets its report entry here, because its original has left the folder
    // and will not be converted again.
    for (const CommitRecord& record : recovery.finished) {
        nlohmann::ordered_json entry;
        entry["time"] = watchTimestamp();
        entry["link"] = watch.links->summary();
        entry["input"] = shownName(record.original);
        entry["output"] = shownName(record.output);
        entry["status"] = "converted";
        entry["moved_to"] = shownName(record.done);
        // Finished at this start: the run that converted it was killed.
        entry["recovered"] = true;
        log.report(entry);
    }
    FolderWatch::Settings watchSettings;
    watchSettings.folder = folder.input;
    watchSettings.recursive = folder.options.recursive;
    watchSettings.settleSeconds = folder.settleSeconds;
    watchSettings.polling = folder.polling;
    watch.watch = std::make_unique<FolderWatch>(watchSettings);
    if (!watch.watch->start(reason)) {
        log.startFailure("linkconvert: " + folder.input + ": " + reason);
        return false;
    }
    // to_string writes six decimals; the cut keeps one and does not round: 0.75 becomes
    // "0.750000", the point is at index 1, and the first three characters give "0.7".
    std::string settle = std::to_string(folder.settleSeconds);
    settle = settle.substr(0, settle.find('.') + 2);
    log.status("watching: " + folder.input + " -> " + folder.output + " through " + watch.links->summary() + " (" +
                (watch.watch->usesEvents() ? "file events" : "polling") + ", settle " + settle + " s)");
    return true;
}

}  // namespace linkconvert
