// libtiff's messages (damaged strips, unknown tags and the like) kept with the
// job whose file they are about. Every TIFF handle the project opens gets
// error and warning handlers of its own, so that jobs running side by side
// neither see each other's messages nor touch libtiff's process-wide
// handlers; what a message then becomes is the job's choice
// (LibraryMessages, in its policy).
#pragma once

#include <tiffio.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "MessageSink.h"
#include "OutputPolicy.h"

namespace linktiff {

// The messages of the handles of one job (or of one caller). libtiff reports
// on whichever thread works a handle, and rows are read and strips coded on
// the converting threads, so the messages are kept under a lock until the
// owner hands them to its sink, on its own thread.
class TiffMessages {
public:
    // Printed or not as `mode` says; with `kept`, also kept for deliver().
    explicit TiffMessages(LibraryMessages mode, bool kept = true);
    TiffMessages(const TiffMessages&) = delete;
    TiffMessages& operator=(const TiffMessages&) = delete;

    LibraryMessages mode() const { return mode_; }

    // Hands the messages kept since the last call to sink.detail, in the
    // order libtiff gave them, and forgets them.
    void deliver(linkcore::MessageSink& sink);

    // Takes one message about `file` (libtiff's text, as its default handler
    // prints it, without the line break). True when libtiff's process-wide
    // handlers are to print it as well.
    bool take(const std::string& file, bool error, std::string text);

    // libtiff's process-wide handlers print, nothing is kept: for handles
    // that belong to no job. Shared, and stateless.
    static TiffMessages& printed();
    // Nothing is printed or kept. Shared, and stateless.
    static TiffMessages& dropped();

    // Messages kept for one owner at most; the next one is replaced by a line
    // saying that the rest were left out, and the rest are dropped. A
    // damaged file can make libtiff complain about every strip and every
    // directory.
    static constexpr std::size_t kMostKept = 100;

private:
    const LibraryMessages mode_;
    const bool kept_;
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> pending_;  // file, text
    std::size_t taken_ = 0;
};

// Where the handlers of one handle send its messages: to `messages`, naming
// `file`. Must outlive the handle.
struct TiffMessageTarget {
    TiffMessages* messages = &TiffMessages::printed();
    std::string file;
};

struct TiffOpenOptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
using TiffOpenOptions = std::unique_ptr<TIFFOpenOptions, TiffOpenOptionsFree>;

// Options for TIFFOpenExt and its kin that give the handle the target's
// handlers; libtiff copies what it needs, so they may go once the handle is
// open. nullptr when memory is short (the handle then has libtiff's
// process-wide handlers alone).
TiffOpenOptions openOptionsFor(const TiffMessageTarget& target);

// An error in libtiff's own words about a file the project opens itself for
// libtiff (module and text as libtiff would give them), so that it reaches
// the target as libtiff's own message would.
void reportLibraryError(const TiffMessageTarget& target, const char* module, const std::string& text);

}  // namespace linktiff
