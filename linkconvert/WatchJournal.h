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
// removed. Each line is handed to the system as it is written, in order, so
// that a kill right after a rename finds the line before it. When it has
// grown, it is written afresh with the commits still open: into a file
// beside it, forced to the disk and renamed over it, so that a kill at any
// moment leaves the old journal or the new one, never a part. A line cut
// short by a kill does not parse and counts as not written, which is right
// for a commit (its output is not in place yet) and harmless for a finish
// line (the restart finds both renames done). A later commit of the same
// temporary file (its output moved on to a free name) takes the place of the
// earlier one. The lines themselves guard against the process being killed,
// not against the machine losing power (the output itself is forced to the
// disk before it is named).
//
// A commit names the original by its identity as well (device and inode,
// size and time; the file ID on Windows), taken when the conversion opened
// it: a name can be reused while a run is down, and the file then standing
// at it is a new arrival, to be converted, not the one converted before.
//
// The journal, like the lock beside it, is only ever a regular file of the
// watch's own: a symbolic link or a file of several names put at its name
// stops the start, so that nobody can have the watch write over another
// file.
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

#include "FileIdentity.h"
#include "FileOperations.h"

namespace linkconvert {

struct CommitRecord {
    std::string temporary;  // the complete output, under its temporary name
    std::string output;     // its final name
    std::string original;   // the input in the watched folder
    // The original as the conversion opened it; unknown in the commits of
    // older journals, whose originals are then converted again rather than
    // moved on the strength of their name alone.
    programsupport::FileIdentity identity;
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
    // Appends the line and hands it to the system at once.
    bool append(const std::string& line);
    // Starts the journal afresh with the open commits; false, with
    // `reason`, when it cannot.
    bool rewrite(std::string& reason);

    std::string path_;
    std::string folder_;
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

}  // namespace linkconvert
