// The file a TIFF output is written to, opened and written by the project
// itself rather than by libtiff's own file layer: a failed write, seek or
// close keeps its system error, so that a caller can tell a full disk, a
// quota or a missing folder from a fault of the image, and the disk can be
// told to start writing a large output while it is still being converted.
// The system's calls stay in OutputFile.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

namespace linktiff {

// What libtiff's client procedures write an output through, and read it
// back: a file (OutputFile) or memory (see JobFiles.h).
class OutputBytes {
public:
    virtual ~OutputBytes() = default;
    virtual bool isOpen() const = 0;
    // As the system's calls: the bytes read or written, -1 on failure. A
    // write writes all `size` bytes unless it fails.
    virtual std::int64_t read(void* data, std::size_t size) = 0;
    virtual std::int64_t write(const void* data, std::size_t size) = 0;
    // Moves to `offset` from SEEK_SET, SEEK_CUR or SEEK_END; the new
    // position, or -1.
    virtual std::int64_t seek(std::int64_t offset, int whence) = 0;
    // The size, or -1.
    virtual std::int64_t size() = 0;
    // False when closing failed (data may then be lost). True when nothing
    // is open.
    virtual bool close() = 0;
    // The system's error (generic category) of the first failed call since
    // the output was created; empty when every call succeeded.
    virtual std::error_code error() const = 0;
};

class OutputFile final : public OutputBytes {
public:
    OutputFile() = default;
    // Closes a file still open, whatever that gives.
    ~OutputFile() override;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the file named by UTF-8 `path`, or empties it, for reading and
    // writing in binary. With `writeBackEarly` the disk is told to start
    // writing each further kWriteBackStep bytes as soon as they are written
    // (on Linux; elsewhere it changes nothing); the file is never waited for.
    // False when it cannot be created (error() says why).
    bool create(const std::string& path, bool writeBackEarly = false);
    bool isOpen() const override { return handle_ >= 0; }

    std::int64_t read(void* data, std::size_t size) override;
    std::int64_t write(const void* data, std::size_t size) override;
    std::int64_t seek(std::int64_t offset, int whence) override;
    std::int64_t size() override;
    // Closes the file; false when the system says closing failed.
    bool close() override;

    // The system's error (generic category, from errno) of the first failed
    // create, read, write, seek or close since the last create; empty when
    // every call succeeded.
    std::error_code error() const override { return error_; }

    // How much more has to be written before the disk is told again.
    static constexpr std::int64_t kWriteBackStep = std::int64_t{8} << 20;

private:
    void fail(int error);
    // Past the bytes up to `end` having been written.
    void wrote(std::int64_t end);

    int handle_ = -1;
    bool writeBackEarly_ = false;
    std::int64_t position_ = 0;
    std::int64_t writtenEnd_ = 0;  // the furthest byte written, plus one
    std::int64_t handedOver_ = 0;  // what the disk was told to write, from 0
    std::error_code error_;
};

}  // namespace linktiff
