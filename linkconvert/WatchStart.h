// A watched folder made ready, before any of its files is converted: its
// lock taken before anything else touches it (a second watcher would convert
// every file twice and tangle the journal), its links loaded or readied, its
// output folder made, what a killed run left set right by the journal, and
// its files being watched.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "FolderLock.h"
#include "FolderWatch.h"
#include "HotFolders.h"
#include "OutputGate.h"
#include "OutputPolicy.h"
#include "RunLinks.h"
#include "WatchJournal.h"
#include "WatchLog.h"

namespace linkconvert {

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

// Readies `folder` into `watch`, saying what it did and what the recovery
// did in `log`; false, with the reason given as one that stops the start,
// when the folder cannot be watched.
bool startWatch(const WatchedFolder& folder, WatchLog& log, Watch& watch);

}  // namespace linkconvert
