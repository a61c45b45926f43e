// What keeps a watched folder whole across a crash. Finishing a file takes
// two renames: its complete output from the temporary name to the final
// one, then its original into done/. Before the first, a commit record
// beside the temporary file names all four places; it is removed after the
// second. A process killed at any moment thus leaves each original either
// in the folder with no output of it placed (converted again on restart),
// or with a commit record that the restart carries out. Temporary files
// without a record are unfinished outputs, and the restart removes them.
//
// The record guards against the process being killed, not against the
// machine losing power: it is not flushed to disk (the output itself is,
// before it is named).
#pragma once

#include <string>
#include <vector>

namespace linkconvert {

struct CommitRecord {
    std::string temporary;  // the complete output, under its temporary name
    std::string output;     // its final name
    std::string original;   // the input in the watched folder
    std::string done;       // where the original goes
};

// The record's file for a temporary output.
std::string commitRecordPath(const std::string& temporary);

// Writes the record. False, with `reason`, when it cannot. A record cut
// short does not parse, and counts as none.
bool writeCommitRecord(const CommitRecord& record, std::string& reason);

// Removes the record once both renames are done.
void removeCommitRecord(const CommitRecord& record);

// Moves the original into place, making its folder; false with `reason`.
bool moveOriginal(const std::string& from, const std::string& to, std::string& reason);

// What the recovery of an output folder did.
struct Recovery {
    // Records whose file was finished now (output placed, original moved
    // to done/, or both), and the lines saying so.
    std::vector<CommitRecord> finished;
    std::vector<std::string> lines;
};

// Below `outputFolder`: carries out every commit record a killed run left
// (the output put in place if it is not yet, the original moved to done/
// if it is still in its folder), then removes every temporary output and
// unfinished record.
Recovery recoverOutputFolder(const std::string& outputFolder);

// A free name for `fileName` in `folder`: the name itself, else NAME-1.EXT,
// NAME-2.EXT, ..., none of whose names, nor the name with `.log` added, is
// taken.
std::string freeNameIn(const std::string& folder, const std::string& fileName);

}  // namespace linkconvert
