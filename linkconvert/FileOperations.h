// The file-system steps that finish a file (forcing its bytes and a folder's
// entries to the disk, renaming, making folders, removing), behind one
// interface: the system's by default, and in the tests one that fails the
// step a test names, so that every failure branch of finishing and of the
// recovery after a kill is run on purpose rather than hoped for by timing.
//
// Each step returns the system's error; an empty error_code is success.
#pragma once

#include <functional>
#include <string>
#include <system_error>

namespace linkconvert {

class FileOperations {
public:
    virtual ~FileOperations() = default;

    // Whether something stands at `path` (a dangling link counts).
    virtual bool exists(const std::string& path);
    // Asks the system to start writing the file's bytes to the disk, without
    // waiting for them (on Linux; elsewhere nothing): the later syncFile
    // then finds them written. A hint: it cannot fail.
    virtual void startWriting(const std::string& path);
    // The file's bytes on the disk.
    virtual std::error_code syncFile(const std::string& path);
    // The folder's entries on the disk, so that a rename into it survives a
    // power cut; nothing to do on Windows, whose renames are written through.
    virtual std::error_code syncFolder(const std::string& folder);
    // Renames `from` to `to` in one step. With `replace` a file at `to` is
    // replaced; without, a taken `to` fails with errc::file_exists and is
    // left as it is.
    virtual std::error_code rename(const std::string& from, const std::string& to, bool replace);
    // Makes `folder` and its parents where missing.
    virtual std::error_code makeFolders(const std::string& folder);
    virtual std::error_code remove(const std::string& path);

protected:
    FileOperations() = default;
    FileOperations(const FileOperations&) = default;
    FileOperations& operator=(const FileOperations&) = default;
};

// The system's, for every caller that is not a test. Stateless.
FileOperations& systemFileOperations();

// NAME-n.EXT beside `path` (`path` itself for 0).
std::string numberedName(const std::string& path, unsigned number);

// The first free name for `path`, counting from `next` (0 is the name itself,
// then NAME-1.EXT, NAME-2.EXT, ...), and `next` moved past it. A name is
// taken when something stands at it, or at it with ".log" added (the reason
// beside a failed file keeps its name taken).
std::string freeName(FileOperations& files, const std::string& path, unsigned& next);

// Where renameToFreeName put a file: `path` empty when it did not, with the
// system's `error`, or the `refusal` of the caller's `before`.
struct FreeNameRename {
    std::string path;
    std::error_code error;
    std::string refusal;
};

// Renames `from` to the first free name for `path`, never over anything: a
// name taken between the look and the rename (by another writer) sends it on
// to the next. `before`, when given, is told each name just before its
// rename is tried, and may refuse (false, with a reason), which ends it.
FreeNameRename renameToFreeName(FileOperations& files, const std::string& from, const std::string& path,
                                const std::function<bool(const std::string& name, std::string& reason)>& before = {});

// Moves the file `from` into `folder` under `fileName`, or under the first
// free name beside it (see freeName), making the folder; never over a file
// there. Returns the path it was moved to; empty, with `reason`, when it
// cannot be moved.
std::string moveToFreeName(FileOperations& files, const std::string& from, const std::string& folder,
                           const std::string& fileName, std::string& reason);

// The folder a path lies in ("." for a bare name).
std::string folderOf(const std::string& path);

}  // namespace linkconvert
