// Which files in a watched folder are complete: written to the end and
// closed, or moved in whole. A file still being copied in is never handed
// out.
//
// On Linux the kernel's events say so (a file closed after writing, a file
// moved in). Elsewhere, and where events do not arrive (network shares),
// the folder is polled, and a file counts as complete once its size and
// modification time have not changed for the settle time. Files already in
// the folder when the watch starts, and files a caller hands back, go
// through the settle time in either mode.
//
// Every entry but a folder is handed out, whatever its name and whatever it
// is (the caller judges whether it is a file, and by its first bytes whether
// it is a TIFF), except names starting with a dot, the files operating
// systems leave in folders (Thumbs.db, desktop.ini, Icon\r) and the folder's
// own done/ and failed/ subfolders. Nothing is followed: a symbolic link is
// handed out as the entry it is, never walked into, even when it points to a
// folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FileIdentity.h"

namespace linkconvert {

// What tells that an entry changed: its identity (another file put at the
// name), size and modification time, of the entry itself.
using FileState = programsupport::FileIdentity;

// The state of the entry at `path` (UTF-8); false when it cannot be looked
// at (gone, or a folder).
bool readFileState(const std::string& path, FileState& state);

class FolderWatch {
public:
    struct Settings {
        std::string folder;         // UTF-8
        bool recursive = false;     // subfolders too (but never done/ and failed/)
        double settleSeconds = 2;   // unchanged this long counts as complete
        bool polling = false;       // no events even where they exist
    };

    explicit FolderWatch(Settings settings);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Sets up the events (where used) and takes in the files already there.
    // False, with `reason`, when the folder cannot be watched.
    bool start(std::string& reason);

    // Waits at most `wait` for something to happen, then returns the files
    // complete since the last call (each once), in the order they became so.
    std::vector<std::string> completeFiles(std::chrono::milliseconds wait);

    // A file handed out that is still in the folder and is to be looked at
    // again (a retry): it is handed out once more after the settle time,
    // longer if it keeps changing.
    void reconsider(const std::string& path);
    // A file handed out that is done with (moved away, or left where it is
    // until the next start).
    void forget(const std::string& path);

    // Whether the kernel's events are in use.
    bool usesEvents() const;

private:
    struct Candidate {
        FileState state;
        std::chrono::steady_clock::time_point unchangedSince;
    };
    using Clock = std::chrono::steady_clock;

    // Whether `path` (below the folder) is a file the watch hands out.
    bool wanted(const std::string& path) const;
    bool wantedFolder(const std::string& path) const;
    // Every wanted file below `folder` becomes a candidate (unless known).
    // At the start, a file last modified longer ago than the settle time
    // has been unchanged that long already and is complete at once (what a
    // stopped or killed run left).
    void scan(const std::string& folder, bool atStart = false);
    // Candidates unchanged for the settle time become complete.
    void settle();
    void markComplete(const std::string& path);

    Settings settings_;
    std::map<std::string, Candidate> candidates_;
    std::set<std::string> handedOut_;  // complete, given to the caller
    // Handed-out names that a new file took while the caller still had them
    // (a shop reusing "scan.tif"): complete once the caller forgets them.
    std::set<std::string> arrivedAgain_;
    std::vector<std::string> complete_;
    Clock::time_point lastScan_{};

    struct Events;
    std::unique_ptr<Events> events_;  // null when polling
};

// Whether a file name is one a watched folder hands out: not starting with
// a dot, and not one of the files operating systems leave in folders.
bool watchedName(const std::string& fileName);

}  // namespace linkconvert
