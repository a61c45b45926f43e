// What an entry that arrived in a watched folder is, judged by itself: a
// watched folder is a door anyone with a share mount can push entries
// through. Only a regular file is ever opened as an image; a symbolic link
// (which could make the watch read, and publish, a file its dropper could
// not read), a FIFO (which would block whoever opens it), a socket or a
// device is never opened, nor followed. A regular file is opened once,
// without following a link and without waiting, and its first bytes say
// whether it is a TIFF; its identity is taken from the open file, so that
// the file converted can be checked to be the file judged.
#pragma once

#include <string>

#include "FileIdentity.h"

namespace linkconvert {

enum class EntryVerdict {
    Gone,        // nothing at the name any more
    Tiff,        // a regular file that begins as a TIFF
    NotTiff,     // a regular file that does not
    TooShort,    // a regular file shorter than a TIFF's header (it may still be arriving)
    Unreadable,  // a regular file that cannot be opened (permissions, say); `reason` says why
    NotAFile,    // a symbolic link, FIFO, socket or device; `reason` says which
    Folder,
};

struct JudgedEntry {
    EntryVerdict verdict = EntryVerdict::Gone;
    programsupport::FileIdentity identity;  // of the regular file, as opened
    std::string reason;
};

JudgedEntry judgeEntry(const std::string& path);

}  // namespace linkconvert
