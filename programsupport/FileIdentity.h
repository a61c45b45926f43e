// Facts about the files a program is given: whether two paths name the same
// file (so that a program never truncates one of its own inputs by being told
// to write over it), how large a file is, what kind of file an open
// descriptor reaches, and which file it is (so that a caller that judged a
// file by its name can tell whether the file read is still that one).
//
// Paths are UTF-8 on every system. On Windows the programs receive their
// arguments as UTF-8 (see ConsoleProgram.h), and every file is reached
// through its UTF-16 name, so that any name the file system holds can be given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

// Size in bytes of the file at path; the largest value when it cannot be told,
// so that an unknown size bounds nothing.
std::uint64_t fileSizeOf(const std::string& path);

// Which file, and in which state: the same file unchanged has the same
// identity; a file replaced under its name (another inode or file index), or
// written since (another size or modification time), has another.
struct FileIdentity {
    std::uint64_t device = 0;    // st_dev; on Windows the volume's serial number
    std::uint64_t file = 0;      // st_ino; on Windows the file index
    std::uint64_t size = 0;      // bytes
    std::int64_t modified = 0;   // nanoseconds since 1970; on Windows 100 ns since 1601

    friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
        return a.device == b.device && a.file == b.file && a.size == b.size && a.modified == b.modified;
    }
    friend bool operator!=(const FileIdentity& a, const FileIdentity& b) { return !(a == b); }
};

enum class FileKind { Regular, Folder, Fifo, Device, Socket, Other };

struct OpenFileFacts {
    FileKind kind = FileKind::Other;
    FileIdentity identity;
};

// What the system says of the file open as `descriptor` (a C runtime
// descriptor on Windows); nothing when it cannot say (errno is then set).
std::optional<OpenFileFacts> factsOfOpenFile(int descriptor);

// The identity of the file at `path` (through symbolic links); nothing when
// it cannot be told.
std::optional<FileIdentity> identityOf(const std::string& path);

}  // namespace programsupport
