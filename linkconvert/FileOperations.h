// The file-system steps that finish a file (forcing its bytes and a folder's
// entries to the disk, renaming, making folders, removing), behind one
// interface: the system's by default, and in the tests one that fails the
// step a test names, so that every failure branch of finishing and of the
// recovery after a kill is run on purpose rather than hoped for by timing.
//
// Each step returns the system's error; an empty error_code is success.
#pragma once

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

// The folder a path lies in ("." for a bare name).
std::string folderOf(const std::string& path);

}  // namespace linkconvert
