// Facts about the files a program is given: whether two paths name the same
// file (so that a program never truncates one of its own inputs by being told
// to write over it), what an entry of a folder is by
// itself (never what a symbolic link points to), and a file's identity, so
// that a file judged and the file then opened, or the file converted and the
// file found there later, can be told to be one and the same.
//
// Paths are UTF-8 on every system. On Windows the programs receive their
// arguments as UTF-8 (see ConsoleProgram.h), and every file is reached
// through its UTF-16 name, so that any name the file system holds can be given.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>

namespace programsupport {

// True when both paths exist and name one file, also through a different
// spelling (on Windows: backslashes or slashes, a drive letter, another case
// on a case-insensitive file system), a hard link or a symbolic link. False
// when either does not exist.
bool sameFile(const std::string& first, const std::string& second);

// Why `output` must not be written: it names the input image or the profile
// (opening it for writing would truncate the user's file). Empty when it
// names neither.
std::string outputClash(const std::string& output, const std::string& input, const std::string& profile);

// A file as the system knows it: its device and inode (on Windows the
// volume's serial number and the file's index), its size and the time it
// was last written. Two equal identities are one file, unchanged between
// the two looks.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // in the system's own units (ns since 1970; Windows: 100 ns since 1601)

    bool known() const { return device != 0 || file != 0; }
    // The same file, changed or not.
    bool sameFile(const FileIdentity& other) const { return device == other.device && file == other.file; }
    bool operator==(const FileIdentity& other) const {
        return sameFile(other) && size == other.size && modified == other.modified;
    }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// Seconds since the file was last written, by the system's clock.
double secondsSinceWritten(const FileIdentity& identity);

enum class EntryKind { Missing, Regular, Folder, SymbolicLink, Fifo, Socket, Device, Other };

// A folder's entry, as it is itself.
struct Entry {
    EntryKind kind = EntryKind::Missing;
    FileIdentity identity;
    std::uint64_t names = 0;  // hard links to it
    std::error_code error;    // why it could not be looked at (Missing)
};

// The entry at `path` (UTF-8): a symbolic link (on Windows any reparse
// point) is reported as such, never followed.
Entry entryAt(const std::string& path);

// What an entry that is not a regular file is, in a reason's words: "a
// symbolic link", "a FIFO", "a folder", ...
std::string kindText(EntryKind kind);

// Opens a file that a program keeps for itself in a folder that others may
// write to (a lock, a journal): never through a symbolic link or a reparse
// point, and only when it is a regular file with one name, so that nobody
// can have the program write into another file by pointing its name there.
// `create` makes it when missing; `truncate` empties it. Null, with `reason`
// (why, in words, naming no path), when it cannot or must not be opened.
std::FILE* openOwnFile(const std::string& path, bool create, bool truncate, std::string& reason);

// Opens a file for reading as a program is given it in a folder that others
// write to: the entry itself, never through a final symbolic link, without
// waiting (a FIFO would block for ever), and only when it is a regular file;
// `identity` is the opened file's. Null, with `reason`, otherwise.
std::FILE* openRegularFile(const std::string& path, FileIdentity& identity, std::string& reason);

// Forces the file's bytes to the disk.
std::error_code syncOpenFile(std::FILE* file);

struct OpenFileFacts {
    EntryKind kind = EntryKind::Other;
    FileIdentity identity;
};

// What the system says of the file open as `descriptor` (a C runtime
// descriptor on Windows); nothing when it cannot say (errno is then set).
std::optional<OpenFileFacts> factsOfOpenFile(int descriptor);

// The identity of the file at `path` (through symbolic links); nothing when
// it cannot be told.
std::optional<FileIdentity> identityOf(const std::string& path);

}  // namespace programsupport
