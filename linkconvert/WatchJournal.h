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
// removed; it is emptied whenever no commit is open. A line cut short by a
// kill does not parse and counts as not written, which is right for a
// commit (its output is not in place yet) and harmless for a finish line
// (the restart finds both renames done). It guards against the process
// being killed, not against the machine losing power: it is not flushed to
// disk (the output itself is, before it is named).
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace linkconvert {

struct CommitRecord {
    std::string temporary;  // the complete output, under its temporary name
    std::string output;     // its final name
    std::string original;   // the input in the watched folder
    std::string done;       // where the original goes
};

// What the recovery of a watched folder did.
struct Recovery {
    // Commits whose file was finished now (output placed, original moved
    // to done/, or both), and lines saying what was done.
    std::vector<CommitRecord> finished;
    std::vector<std::string> lines;
};

class WatchJournal {
public:
    WatchJournal(std::string inputFolder, std::string outputFolder);
    ~WatchJournal();
    WatchJournal(const WatchJournal&) = delete;
    WatchJournal& operator=(const WatchJournal&) = delete;

    // At the start, before any conversion: carries out every commit a killed
    // run left open, removes every temporary output below the output folder,
    // and opens the journal afresh. False, with `reason`, when the journal
    // cannot be written.
    bool recover(Recovery& recovery, std::string& reason);

    // Records the commit before the output is put in place; false, with
    // `reason`, when it cannot (the file then fails).
    bool commit(const CommitRecord& record, std::string& reason);
    // Records that both renames of the commit are done.
    void finished(const CommitRecord& record);

    // The journal's file.
    const std::string& path() const { return path_; }

private:
    // Appends the line; with `now`, hands it to the system at once.
    bool append(const std::string& line, bool now);

    std::string path_;
    std::string outputFolder_;
    std::mutex mutex_;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, std::fclose};
    std::size_t open_ = 0;      // commits not yet finished
    std::size_t written_ = 0;   // bytes since the journal was last emptied
};

// Moves the original into place, making its folder; false with `reason`.
bool moveOriginal(const std::string& from, const std::string& to, std::string& reason);

// A free name for `fileName` in `folder`: the name itself, else NAME-1.EXT,
// NAME-2.EXT, ..., none of whose names, nor the name with `.log` added, is
// taken.
std::string freeNameIn(const std::string& folder, const std::string& fileName);

}  // namespace linkconvert
