// libtiff's warning and error handlers switched off for a run, and put back
// at its end.
#pragma once

#include <tiffio.h>

namespace linkconvert {

// libtiff's own messages are process-wide and would interleave between files
// running side by side; each failure is reported with the job's reason
// instead. The previous handlers come back at the end of the run.
class LibraryMessagesOff {
public:
    LibraryMessagesOff() : errors_(TIFFSetErrorHandler(nullptr)), warnings_(TIFFSetWarningHandler(nullptr)) {}
    ~LibraryMessagesOff() {
        TIFFSetErrorHandler(errors_);
        TIFFSetWarningHandler(warnings_);
    }
    LibraryMessagesOff(const LibraryMessagesOff&) = delete;
    LibraryMessagesOff& operator=(const LibraryMessagesOff&) = delete;

private:
    TIFFErrorHandler errors_;
    TIFFErrorHandler warnings_;
};

}  // namespace linkconvert
