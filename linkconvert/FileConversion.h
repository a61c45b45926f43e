// One input converted into its final output, safely: checked against the
// names it must not overwrite, written under a temporary name, completed,
// forced to the disk and put in place in one step. A batch and a watched
// folder convert each file so.
//
// The work comes in two steps, so that a caller can put one file in place
// (which waits for the disk) while the next converts: the conversion into
// the temporary file, then its placing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "ConversionJob.h"
#include "FileIdentity.h"
#include "OutputPolicy.h"

namespace linktiff {
class LinkChooser;
}

namespace linkconvert {

class FileOperations;

enum class FileStatus {
    Converted,
    Skipped,
    Failed,
    Interrupted,  // abandoned part-way when the batch was stopped
    NotStarted,   // the batch was stopped before its turn came
};

// Whose fault a failure is, which decides what becomes of the input.
enum class FaultKind {
    None,
    // The input cannot be read (yet): it may still be arriving.
    Unreadable,
    // The output side, not the file: no space, a quota, a read-only or
    // missing output folder, an I/O error of the output's device. The same
    // file converts once that is mended.
    Output,
    // The file's own: damaged, not an image the link fits, refused.
    Input,
};

struct FileOutcome {
    FileStatus status = FileStatus::NotStarted;
    // For a failure: the identifier (without its newline), the reason and
    // whose fault it is. For a skipped file: why it was skipped.
    std::string identifier;
    std::string reason;
    FaultKind fault = FaultKind::None;
    // The system's error behind a failure of the output side, when there
    // was one.
    std::error_code error;
    // Where a converted file's output was put (the task's output, or a free
    // name beside it when that is taken and the task keeps taken names).
    std::string output;
    // What a user should know about a converted file (what was left out).
    std::vector<std::string> notices;
    // What may well make the conversion wrong (an embedded profile that is
    // not the link's source), joined when there are several; kept when a
    // later step fails the file.
    std::string warning;
    // libtiff's own messages about the file's input and output, as
    // "file: text" lines in the order it gave them, for a log; not shown.
    std::vector<std::string> libraryMessages;
    // When the run chooses a link per file: the image's source profile (its
    // embedded one, or the one given for images without) and the link that
    // converted it, or would have, as reports name them.
    std::string sourceProfile;
    std::string link;
    // The input as the conversion opened it (unknown when it was not
    // opened), so that a caller can tell it from a file put at its name
    // meanwhile.
    programsupport::FileIdentity inputIdentity;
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
    const linktiff::PageSizes* pageSizes = nullptr;
    // Each output is forced to the disk before it is named, so that a power
    // cut cannot leave a final name on an empty or partial file. Off only
    // for outputs that can be made again (scratch folders, measurements).
    bool sync = true;
    // An output name that is taken is kept, and the output goes to the
    // first free name beside it (NAME-1.EXT, NAME-2.EXT, ...); otherwise
    // the output replaces what stands at its name.
    bool keepTakenNames = false;
    // Told the complete temporary file and the name it is about to get, just
    // before it is put in place (again, with another name, should that name
    // be taken by then), so that a caller can record what is about to
    // happen; false fails the file with `reason` as the output side's fault
    // and removes the temporary file. Optional.
    std::function<bool(const std::string& temporary, const std::string& output, std::string& reason)> beforePlacing;
    // Starts the threads the file's rows are converted on.
    linkcore::ThreadStarter threadStarter;
    // The steps that place the output; the system's when null.
    FileOperations* files = nullptr;
};

// A file converted into its temporary output, not yet in place: `outcome`
// is Converted when `temporary` is complete, else says why not (and the
// temporary file is gone).
struct ConvertedFile {
    FileOutcome outcome;
    std::string temporary;
};

// The first step: the input converted into a temporary file beside the
// output, through the link `links` chooses for it. Never throws for a bad
// input.
ConvertedFile convertToTemporary(const FileTask& task, const linktiff::LinkChooser& links);

// The second step, for a Converted file: forced to the disk, put in place,
// and its folder's entry forced to the disk. A failure fails the outcome as
// the output side's fault and removes the temporary file.
void placeOutput(const FileTask& task, ConvertedFile& file);

// Both steps. Its outcome says what happened (seconds are left to the
// caller).
FileOutcome convertFile(const FileTask& task, const linktiff::LinkChooser& links);

// Whether a system error of the output's side is one that goes away by
// itself or by an operator's hand (space, quota, permissions, a missing or
// read-only folder, an I/O error), rather than one the file causes.
bool isOutputTrouble(const std::error_code& error);

}  // namespace linkconvert
