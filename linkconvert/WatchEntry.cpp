/*
 * Judges a path in steps, each run only if the one before allows it: the kind of entry is looked
 * up, a regular file is opened, and its first four bytes are read. The entry can change between
 * the look and the opening, so a failed opening leads to a second look before a verdict is given.
 */
#include "WatchEntry.h"

#include <cstdio>
#include <memory>

namespace linkconvert {

namespace {

// An entry that is no file, judged by what it is.
JudgedEntry notAFile(programsupport::EntryKind kind) {
    JudgedEntry judged;
    judged.verdict = kind == programsupport::EntryKind::Folder ? EntryVerdict::Folder : EntryVerdict::NotAFile;
    judged.reason = "it is " + programsupport::kindText(kind) + ", not a file: a watched folder converts only files "
                    "put into it";
    return judged;
}

}  // namespace

JudgedEntry judgeEntry(const std::string& path) {
    JudgedEntry judged;
    const programsupport::Entry entry = programsupport::entryAt(path);
    switch (entry.kind) {
    case programsupport::EntryKind::Missing:
        // The verdict is still its default, Gone.
        return judged;
    case programsupport::EntryKind::Regular:
        break;
    default:
        return notAFile(entry.kind);
    }
    std::string reason;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
        programsupport::openRegularFile(path, judged.identity, reason), std::fclose);
    if (!file) {
        // Replaced between the look and the opening: judged as it is now.
        const programsupport::Entry now = programsupport::entryAt(path);
        if (now.kind == programsupport::EntryKind::Missing) {
            return judged;
        }
        if (now.kind != programsupport::EntryKind::Regular) {
            return notAFile(now.kind);
        }
        // Still a regular file at the second look, so the opening itself failed and its reason is
        // passed on.
        judged.verdict = EntryVerdict::Unreadable;
        judged.reason = "it cannot be read: " + reason;
        return judged;
    }
    unsigned char head[4] = {};
    if (std::fread(head, 1, sizeof head, file.get()) != sizeof head) {
        judged.verdict = EntryVerdict::TooShort;
        return judged;
    }
    // Classic TIFF (42) and BigTIFF (43), in either byte order.
    const bool little = head[0] == 'I' && head[1] == 'I' && head[3] == 0 && (head[2] == 42 || head[2] == 43);
    // Big-endian order puts the high byte first: 'M' 'M' 0 42 matches, 'M' 'M' 42 0 does not.
    const bool big = head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
    judged.verdict = little || big ? EntryVerdict::Tiff : EntryVerdict::NotTiff;
    return judged;
}

}  // namespace linkconvert
