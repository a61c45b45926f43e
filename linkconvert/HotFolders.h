// Hot folders: folders watched until the program is stopped, each bound to
// one link and one set of output options. A complete TIFF that appears in
// a watched folder is converted into its output folder, with the rules of
// a batch, and the original then moves to the folder's done/ (or failed/,
// next to a .log file saying why). Each folder has one watcher at a time;
// an output name already taken is kept and the new output numbered; trouble
// on the output's side (a full disk, say) makes the files wait in the
// folder until it clears, and only a file's own faults fail it.
#pragma once

#include <string>
#include <vector>

#include "ConversionOptions.h"

namespace linkconvert {

struct WatchedFolder {
    std::string input;   // the folder watched
    std::string output;  // where outputs go, in the input's structure
    ConversionOptions options;
    double settleSeconds = 2;
    bool polling = false;
    // Outputs replace a file at their name, instead of taking a free
    // numbered name beside it.
    bool replace = false;
    // A file that cannot be read, or reads as damaged, is tried again while
    // it changes, and fails once it has stayed unchanged this long: a writer
    // that pauses longer than the settle time is not yet done.
    double failAfterSeconds = 30;
};

struct HotFolderSettings {
    std::vector<WatchedFolder> folders;
    // Files converted at once over all folders; 0 for one per processor.
    unsigned jobs = 0;
    // Status lines go to this file (appended) instead of standard error.
    std::string logPath;
    // One JSON object per finished file is appended to this file.
    std::string reportPath;
    bool quiet = false;
    // Outputs forced to the disk before they are named.
    bool sync = true;
};

// Why the settings cannot be watched (a folder inside another's output, two
// watches of one folder); empty when they can. Checked before anything is
// loaded.
std::string hotFolderSettingsError(const HotFolderSettings& settings);

// Watches until a stop request (Ctrl-C, SIGTERM). Returns the exit code:
// 2 when a folder cannot be watched (another watcher holds it, say) or a
// link cannot be used at the start, otherwise the stop's (130, 143).
int runHotFolders(const HotFolderSettings& settings);

}  // namespace linkconvert
