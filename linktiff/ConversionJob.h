// One conversion of one TIFF through one device link into a new TIFF: the run
// every program hands its work to. A program reads its arguments, picks its
// output policy and gives the job a sink for its messages; the job opens,
// describes, loads, checks, creates, writes the tags, converts (and so on
// for each further page) and completes, and says what failed with the
// programs' fixed identifiers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "FileIdentity.h"
#include "MessageSink.h"
#include "OutputPolicy.h"
#include "ThreadStarter.h"
#include "TiffInput.h"

namespace linktiff {

class JobFiles;
class LinkChooser;
class LoadedLink;

// What a job does with an image whose embedded ICC profile plainly is not
// the profile the link records as its source.
enum class SourceProfileCheck {
    None,     // nothing: the documented programs
    Warn,     // converts, and gives the sink a warning naming both profiles
    Refuse,   // fails the file with ERR_MAIN_MISMATCH_PROFILE (not a colour
              // space's mismatch: the image may well fit the link)
};

struct ConversionJob {
    std::string inputPath;
    std::string outputPath;
    std::string profilePath;
    OutputPolicy policy;
    // Converting threads (1: all on the calling thread).
    unsigned threads = 1;
    // Starts them: the system's threads unless the caller says otherwise.
    // A thread it cannot start leaves the work to the others.
    linkcore::ThreadStarter threadStarter;
    // Which kernel converts: nullptr or "" for the fastest measured on the
    // loaded link, "scalar" or "avx2" to force one.
    std::string kernelRequest;
    // Asked while the image converts; once it says true (and it must keep
    // saying so), the conversion is abandoned at the next band of rows and
    // the job ends with JobResult::stopped. Optional.
    std::function<bool()> stopRequested;
    // Told how many pixels of the file (of all its pages converted so far)
    // have been written, every hundred rows, from one thread at a time.
    // Optional.
    std::function<void(std::uint64_t pixelsWritten)> pixelsWritten;
    // Whether each page's embedded profile is held against the link's
    // record of its source (see linkcore::sourceMismatch).
    SourceProfileCheck sourceProfileCheck = SourceProfileCheck::None;
    // The input's page sizes, when the caller has read them already
    // (readPageSizes, in TiffInput.h), for the BigTIFF decision of an output
    // of several pages; the job reads them itself when it needs them and is
    // given none, or sizes whose first page is not the input's. Optional;
    // must outlive the run.
    const PageSizes* pageSizes = nullptr;
    // Where the input and the link are read from and the output written to
    // (see JobFiles.h): the files the paths name when null. Optional; must
    // outlive the run.
    JobFiles* files = nullptr;
};

struct JobResult {
    bool converted = false;
    // The identifier given to the sink for a failure, with its newline;
    // nullptr after a complete conversion.
    const char* identifier = nullptr;
    // The conversion was abandoned because stopRequested said so: no
    // identifier, no reason, and the output is incomplete.
    bool stopped = false;
    // After a failure because a system call on the output failed (it could
    // not be created, written, flushed or closed: a full disk, a quota, a
    // read-only or missing folder, an I/O error), the system's error, in the
    // generic category. Empty otherwise, and for refusals of the output that
    // are no system's doing (a channel count, the policy's choices, a name
    // that is the input's).
    std::error_code outputError;
    // The file the job read, as the system knew it when the job opened it
    // (from the open descriptor, never looked up again by name): a caller
    // that judged a file by its name (complete, settled) compares it with
    // what it judged, to know that the file converted is that one. Set once
    // the input is open, whatever happens after.
    std::optional<programsupport::FileIdentity> inputIdentity;
    // The input's size (its first page's), once its header has been read.
    bool sizeKnown = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // With a link chosen per file: the image's source profile and the link,
    // as the choice named them (see LinkChooser).
    std::string sourceProfile;
    std::string linkName;
};

// Runs the job. Everything it says goes to `sink`: the engine's messages, the
// progress lines, the failure identifier (text) and every reason (naming the
// file at fault), and libtiff's own messages about the job's files as
// details, whatever the policy prints of them. The sink is called on the
// calling thread alone. An output created before a failure stays on disk, as
// the programs have always left it; an output that names the input or the
// link is never opened.
JobResult runConversionJob(const ConversionJob& job, linkcore::MessageSink& sink);

// The same through a link loaded beforehand (job.profilePath and
// job.kernelRequest are then not read; the profile path in reasons is the
// link's). Any number of such jobs may run at once on one link.
JobResult runConversionJob(const ConversionJob& job, const LoadedLink& link, linkcore::MessageSink& sink);

}  // namespace linktiff

namespace linktiff {

// The same through the link `chooser` picks for the file once its first page
// is described; a file it finds no link for fails with the chooser's
// identifier and reason. The chooser is asked from the calling thread.
JobResult runConversionJob(const ConversionJob& job, const LinkChooser& chooser, linkcore::MessageSink& sink);

}  // namespace linktiff
