/*
 * Supplies a job's input, link and output behind one interface, from the named files or from
 * memory. The system variant only forwards to other code and keeps no state. The memory variant
 * works on buffers held by MemoryJobFiles or its caller, and its output is a MemoryOutput, a byte
 * vector with a file's read, write and seek behaviour. MemoryOutput reports failures by return
 * value, and error() gives the first one it recorded.
 */
#include "JobFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "FileIdentity.h"
#include "TiffInput.h"
#include "TiffOpen.h"

namespace linktiff {

namespace {

class SystemJobFiles final : public JobFiles {
public:
    bool openInput(const std::string& path, InputFile& file) override { return file.open(path); }
    linkcore::ProfileBytes readLink(const std::string& path) override {
        return linkcore::ProfileBytes::readFile(path);
    }
    std::string outputClash(const std::string& output, const std::string& input, const std::string& link) override {
        return programsupport::outputClash(output, input, link);
    }
    std::unique_ptr<OutputBytes> createOutput(const std::string& path, bool writeBackEarly) override {
        auto file = std::make_unique<OutputFile>();
        // A failed creation is not reported here: the object is returned all the same, and its
        // isOpen() and error() tell the caller.
        file->create(path, writeBackEarly);
        return file;
    }
};

// Where `offset` from `whence` lands in bytes of `size` read at `position`;
// -1 before the start or past what a position counts.
std::int64_t seekTarget(std::int64_t position, std::int64_t size, std::int64_t offset, int whence) {
    // An unknown whence gives base -1 and is refused. The overflow test stands before the sum in
    // the condition, so base + offset is computed only when it fits; position 10 and offset -20
    // give -10, which is refused too.
    const std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position : whence == SEEK_END ? size : -1;
    if (base < 0 || (offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) || base + offset < 0) {
        return -1;
    }
    return base + offset;
}

// An output into a vector the caller keeps.
class MemoryOutput final : public OutputBytes {
public:
    explicit MemoryOutput(std::vector<std::uint8_t>& bytes) : bytes_(bytes) { bytes_.clear(); }
    bool isOpen() const override { return open_; }
    std::int64_t read(void* data, std::size_t size) override {
        if (!open_) {
            return -1;
        }
        // A seek may have left the position past the end, where the subtraction would wrap.
        const std::size_t count = position_ >= bytes_.size() ? 0 : std::min(size, bytes_.size() - position_);
        if (count != 0) {
            std::memcpy(data, bytes_.data() + position_, count);
        }
        position_ += count;
        return static_cast<std::int64_t>(count);
    }
    std::int64_t write(const void* data, std::size_t size) override {
        if (!open_) {
            return -1;
        }
        if (size > bytes_.max_size() - position_) {
            fail(EFBIG);
            return -1;
        }
        try {
            // The vector only grows: 4 bytes written at 8 of 100 leave the size at 100, while 10
            // written at 120 make it 130, with zeros from 100 to 119.
            if (bytes_.size() < position_ + size) {
                bytes_.resize(position_ + size);
            }
        } catch (const std::bad_alloc&) {
            // Nothing may be thrown through libtiff.
            fail(ENOMEM);
            return -1;
        }
        if (size != 0) {
            std::memcpy(bytes_.data() + position_, data, size);
        }
        position_ += size;
        return static_cast<std::int64_t>(size);
    }
    std::int64_t seek(std::int64_t offset, int whence) override {
        const std::int64_t target =
            open_ ? seekTarget(static_cast<std::int64_t>(position_), static_cast<std::int64_t>(bytes_.size()), offset,
                               whence)
                  : -1;
        if (target < 0) {
            fail(EINVAL);
            return -1;
        }
        position_ = static_cast<std::size_t>(target);
        return target;
    }
    std::int64_t size() override { return open_ ? static_cast<std::int64_t>(bytes_.size()) : -1; }
    bool close() override {
        open_ = false;
        return true;
    }
    std::error_code error() const override { return error_; }

private:
    void fail(int error) {
        // The first error is kept, since later ones may merely follow from it.
        if (!error_) {
            error_ = std::error_code(error, std::generic_category());
        }
    }

    std::vector<std::uint8_t>& bytes_;
    std::size_t position_ = 0;
    bool open_ = true;
    std::error_code error_;
};

}  // namespace

JobFiles& systemJobFiles() {
    static SystemJobFiles files;
    return files;
}

bool MemoryJobFiles::openInput(const std::string&, InputFile& file) {
    file.openBytes(input_, inputSize_);
    return true;
}

linkcore::ProfileBytes MemoryJobFiles::readLink(const std::string& path) {
    const auto link = links_.find(path);
    if (link == links_.end()) {
        return linkcore::ProfileBytes::fromMemory(nullptr, 0, path);
    }
    return linkcore::ProfileBytes::fromMemory(link->second.data(), link->second.size(), path);
}

std::unique_ptr<OutputBytes> MemoryJobFiles::createOutput(const std::string&, bool) {
    // Building the MemoryOutput empties output_, so a new output discards the last one's bytes. It
    // writes through a reference and must not be used after this object is gone.
    return std::make_unique<MemoryOutput>(output_);
}

}  // namespace linktiff
