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
    TIFF* openInput(const std::string& path, const char* mode, const TiffMessageTarget& messages) override {
        return openTiff(path, mode, messages);
    }
    std::uint64_t inputSize(const std::string& path) override { return programsupport::fileSizeOf(path); }
    std::string openFailureReason(const std::string& path) override {
        return linktiff::openFailureReason(path.c_str());
    }
    linkcore::ProfileBytes readLink(const std::string& path) override {
        return linkcore::ProfileBytes::readFile(path);
    }
    std::string outputClash(const std::string& output, const std::string& input, const std::string& link) override {
        return programsupport::outputClash(output, input, link);
    }
    std::unique_ptr<OutputBytes> createOutput(const std::string& path, bool writeBackEarly) override {
        auto file = std::make_unique<OutputFile>();
        file->create(path, writeBackEarly);
        return file;
    }
};

// Where `offset` from `whence` lands in bytes of `size` read at `position`;
// -1 before the start or past what a position counts.
std::int64_t seekTarget(std::int64_t position, std::int64_t size, std::int64_t offset, int whence) {
    const std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position : whence == SEEK_END ? size : -1;
    if (base < 0 || (offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) || base + offset < 0) {
        return -1;
    }
    return base + offset;
}

// The input's bytes under libtiff's client procedures; libtiff closes it.
struct MemoryInput {
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
    std::uint64_t position = 0;
};

tmsize_t readInput(thandle_t handle, void* data, tmsize_t size) {
    auto* input = static_cast<MemoryInput*>(handle);
    if (size < 0) {
        return -1;
    }
    const std::uint64_t count =
        input->position >= input->size ? 0 : std::min<std::uint64_t>(input->size - input->position,
                                                                       static_cast<std::uint64_t>(size));
    if (count != 0) {
        std::memcpy(data, input->data + input->position, static_cast<std::size_t>(count));
    }
    input->position += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t writeInput(thandle_t, void*, tmsize_t) { return -1; }

toff_t seekInput(thandle_t handle, toff_t offset, int whence) {
    auto* input = static_cast<MemoryInput*>(handle);
    // libtiff passes negative offsets from SEEK_CUR and SEEK_END as large
    // unsigned numbers; as the system's calls, they count backwards.
    const std::int64_t target =
        seekTarget(static_cast<std::int64_t>(input->position), static_cast<std::int64_t>(input->size),
                   static_cast<std::int64_t>(offset), whence);
    if (target < 0) {
        return static_cast<toff_t>(-1);
    }
    input->position = static_cast<std::uint64_t>(target);
    return static_cast<toff_t>(target);
}

toff_t sizeOfInput(thandle_t handle) { return static_cast<MemoryInput*>(handle)->size; }

int closeInput(thandle_t handle) {
    delete static_cast<MemoryInput*>(handle);
    return 0;
}

// Never mapped, as the programs read their files.
int mapInput(thandle_t, void**, toff_t*) { return 0; }

void unmapInput(thandle_t, void*, toff_t) {}

// An output into a vector the caller keeps.
class MemoryOutput final : public OutputBytes {
public:
    explicit MemoryOutput(std::vector<std::uint8_t>& bytes) : bytes_(bytes) { bytes_.clear(); }
    bool isOpen() const override { return open_; }
    std::int64_t read(void* data, std::size_t size) override {
        if (!open_) {
            return -1;
        }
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

TIFF* MemoryJobFiles::openInput(const std::string& path, const char* mode, const TiffMessageTarget& messages) {
    auto* input = new MemoryInput{input_, inputSize_, 0};
    const TiffOpenOptions options = openOptionsFor(messages);
    TIFF* tiff = TIFFClientOpenExt(path.c_str(), mode, input, readInput, writeInput, seekInput, closeInput,
                                   sizeOfInput, mapInput, unmapInput, options.get());
    // libtiff closes what it opened through closeInput, and leaves what it
    // could not open to its opener.
    if (tiff == nullptr) {
        delete input;
    }
    return tiff;
}

std::string MemoryJobFiles::openFailureReason(const std::string&) {
    return "not a TIFF image, or its header is damaged";
}

linkcore::ProfileBytes MemoryJobFiles::readLink(const std::string& path) {
    const auto link = links_.find(path);
    if (link == links_.end()) {
        return linkcore::ProfileBytes::fromMemory(nullptr, 0, path);
    }
    return linkcore::ProfileBytes::fromMemory(link->second.data(), link->second.size(), path);
}

std::unique_ptr<OutputBytes> MemoryJobFiles::createOutput(const std::string&, bool) {
    return std::make_unique<MemoryOutput>(output_);
}

}  // namespace linktiff
