// One input converted into its final output, safely: checked against the
// names it must not overwrite, written under a temporary name, completed and
// put in place in one step. A batch and a watched folder convert each file
// so.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ConversionJob.h"
#include "OutputPolicy.h"

namespace linktiff {
class LoadedLink;
}

namespace linkconvert {

enum class FileStatus {
    Converted,
    Skipped,
    Failed,
    Interrupted,  // abandoned part-way when the batch was stopped
    NotStarted,   // the batch was stopped before its turn came
};

struct FileOutcome {
    FileStatus status = FileStatus::NotStarted;
    // For a failure: the identifier (without its newline) and the reason.
    std::string identifier;
    std::string reason;
    // What a user should know about a converted file (what was left out).
    std::vector<std::string> notices;
    // What may well make the conversion wrong (an embedded profile that is
    // not the link's source), joined when there are several.
    std::string warning;
    // libtiff's own messages about the file's input and output, as
    // "file: text" lines in the order it gave them, for a log; not shown.
    std::vector<std::string> libraryMessages;
    // The input's size, when its header could be read.
    bool sizeKnown = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double seconds = 0;
};

struct FileTask {
    std::string input;
    std::string output;  // the final name
    // Why the output must not be written (it names another input); the file
    // then fails with this reason. Empty when it may.
    std::string refusal;
    // An input whose output exists is skipped.
    bool noClobber = false;
    const linktiff::OutputPolicy* policy = nullptr;
    unsigned threads = 1;
    linktiff::SourceProfileCheck sourceProfileCheck = linktiff::SourceProfileCheck::Warn;
    // As ConversionJob's; optional.
    std::function<bool()> stopRequested;
    std::function<void(std::uint64_t)> pixelsWritten;
    // Told the complete temporary file just before it is put in place, so
    // that a caller can record what is about to happen; false fails the file
    // with `reason` and removes the temporary file. Optional.
    std::function<bool(const std::string& temporary, std::string& reason)> beforePlacing;
};

// Converts the task's input through `link`. Never throws for a bad input;
// its outcome says what happened (seconds are left to the caller).
FileOutcome convertFile(const FileTask& task, const linktiff::LoadedLink& link);

// The identifier under which an output that cannot be made or put in place
// fails, as the job names a refused output.
extern const char* const kOutputRefused;

}  // namespace linkconvert
