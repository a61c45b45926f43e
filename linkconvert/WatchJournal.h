// What keeps a watched folder whole across a crash. Finishing a file takes
// two renames: its complete output from the temporary name to the final
// one, then its original into done/. Before the first, a commit line in the
// folder's journal names all four places; after the second, a line says the
// file is finished. A process killed at any moment thus leaves each original
// either in the folder with no output of it placed (converted again at the
// next start), or with a commit line that the next start carries out.
// Temporary outputs without a commit are unfinished, and the next start
// removes them.
//
// The journal is one file appended to (`.linkconvert-journal` in the
// watched folder, which the watch ignores as it does every dot name), so
// that a file costs two short writes rather than a file created and
// removed; it is written afresh, with the commits still open, whenever it
// has grown. A line cut short by a kill does not parse and counts as not
// written, which is right for a commit (its output is not in place yet) and
// harmless for a finish line (the restart finds both renames done). A later
// commit of the same temporary file (its output moved on to a free name)
// takes the place of the earlier one. The journal guards against the
// process being killed, not against the machine losing power: it is not
// forced to the disk (the output itself is, before it is named).
//
// An original moves to done/ only once its output stands at its final
// name, and a temporary file that an open commit names is never removed: a
// commit the recovery cannot carry out stays open, its original is left
// alone, and the next start tries again.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "FileOperations.h"

namespace linkconvert {

struct CommitRecord {
    std::string temporary;  // the complete output, under its temporary name
    std::string output;     // its final name
    std::string original;   // the input in the watched folder
    std::string done;       // where the original goes
    // The output replaces a file at its name; otherwise a taken name is
    // kept and the output goes to a free name beside it.
    bool replace = false;
};

// What the recovery of a watched folder did.
struct Recovery {
    // Commits whose file was finished now (output placed, original moved
    // to done/, or both), as finished; and lines saying what was done.
    std::vector<CommitRecord> finished;
    std::vector<std::string> lines;
    // The originals of commits that could not be carried out: they stay
    // where they are, not converted again, until a later start finishes them.
    std::set<std::string> held;
};

class WatchJournal {
public:
    WatchJournal(std::string inputFolder, std::string outputFolder, FileOperations& files = systemFileOperations());
    ~WatchJournal();
    WatchJournal(const WatchJournal&) = delete;
    WatchJournal& operator=(const WatchJournal&) = delete;

    // At the start, before any conversion: carries out every commit a killed
    // run left open, removes every temporary output below the output folder
    // that no open commit names, and opens the journal afresh with the
    // commits still open. False, with `reason`, when the journal cannot be
    // written.
    bool recover(Recovery& recovery, std::string& reason);

    // Records the commit before the output is put in place; false, with
    // `reason`, when it cannot (the file then fails).
    bool commit(const CommitRecord& record, std::string& reason);
    // Records that the commit is done with: both renames made, or the
    // output abandoned before its rename (its temporary file is then
    // removed after this call, never before).
    void finished(const CommitRecord& record);

    // The journal's file.
    const std::string& path() const { return path_; }

private:
    // Appends the line; with `now`, hands it to the system at once.
    bool append(const std::string& line, bool now);
    // Starts the journal afresh with the open commits; false when it cannot.
    bool rewrite();

    std::string path_;
    std::string outputFolder_;
    FileOperations& files_;
    std::mutex mutex_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, std::fclose};
    std::map<std::string, CommitRecord> open_;  // by temporary file
    std::size_t written_ = 0;                   // bytes since the journal was last written afresh
};

// The commits of a journal's text that no finish line follows, in the order
// they were first made; a later commit of the same temporary file takes the
// place of the earlier. Lines that do not parse (cut short by a kill) count
// as unwritten.
std::vector<CommitRecord> openCommits(const std::string& text);

// Moves the file `from` into `folder` under `fileName`, or under the first
// free name beside it (see freeNameIn), making the folder; never over a file
// there. Returns the path it was moved to; empty, with `reason`, when it
// cannot be moved.
std::string moveToFreeName(FileOperations& files, const std::string& from, const std::string& folder,
                           const std::string& fileName, std::string& reason);

// A free name for `fileName` in `folder`: the name itself, else NAME-1.EXT,
// NAME-2.EXT, ..., none of whose names, nor the name with `.log` added, is
// taken.
std::string freeNameIn(FileOperations& files, const std::string& folder, const std::string& fileName);

}  // namespace linkconvert
