#include "ProfileBytes.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <new>
#include <utility>

#include "EngineLimits.h"
#include "FileRead.h"

namespace linkcore {

namespace {

// What any read may hold: the profile bound, within what memory can address.
constexpr std::uint64_t kReadLimit =
    std::min<std::uint64_t>(kMaxProfileBytes, std::numeric_limits<std::size_t>::max());

constexpr std::size_t kHeaderBytes = 128;

// The chunk a read asks for at a time. The bytes grow with what the file
// gives, never beyond what its length claims, and room is set aside for at
// most kFirstReservation of that claim: a directory or a special file may
// claim any length and hold nothing.
constexpr std::size_t kChunk = std::size_t{1} << 16;
constexpr std::uint64_t kFirstReservation = std::uint64_t{1} << 26;

class OpenFile {
public:
    OpenFile(const std::string& path, std::string& problem) : file_(openRegularFile(path, problem)) {}
    ~OpenFile() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    std::FILE* get() const { return file_; }

private:
    std::FILE* file_;
};

// The file's length as its end position, or false when it cannot be told.
bool lengthOf(std::FILE* file, std::uint64_t& length) {
    if (std::fseek(file, 0, SEEK_END) != 0) {
        return false;
    }
    const long end = std::ftell(file);
    if (end < 0) {
        return false;
    }
    length = static_cast<std::uint64_t>(end);
    return true;
}

// Up to `limit` bytes from the start of the file, as many as it gives.
void readFromStart(std::FILE* file, std::uint64_t limit, std::vector<std::uint8_t>& bytes) {
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        return;
    }
    try {
        while (bytes.size() < limit) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, limit - bytes.size()));
            const std::size_t before = bytes.size();
            bytes.resize(before + want);
            const std::size_t got = std::fread(bytes.data() + before, 1, want, file);
            bytes.resize(before + got);
            if (got < want) {
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        // A file larger than memory: the readers see the bytes that fitted,
        // and refuse what lies past them as lying outside the file.
    }
}

}  // namespace

ProfileBytes ProfileBytes::readFile(const std::string& path) {
    ProfileBytes result;
    result.name_ = path;
    OpenFile file(path, result.problem_);
    if (file.get() == nullptr) {
        return result;
    }
    result.opened_ = true;
    std::uint64_t length = 0;
    if (lengthOf(file.get(), length)) {
        const std::uint64_t limit = std::min(length, kReadLimit);
        try {
            result.bytes_.reserve(static_cast<std::size_t>(std::min(limit, kFirstReservation)));
        } catch (const std::bad_alloc&) {
            // Read in growing chunks instead.
        }
        readFromStart(file.get(), limit, result.bytes_);
        if (result.bytes_.capacity() / 2 > result.bytes_.size() + kChunk) {
            result.bytes_.shrink_to_fit();
        }
    } else {
        // Past the header every reader checks what it reads against the
        // file's length.
        readFromStart(file.get(), kHeaderBytes, result.bytes_);
    }
    return result;
}

ProfileBytes ProfileBytes::fromMemory(const std::uint8_t* data, std::size_t size, std::string name) {
    ProfileBytes result;
    result.name_ = std::move(name);
    result.opened_ = true;
    if (data != nullptr) {
        result.bytes_.assign(data, data + static_cast<std::size_t>(std::min<std::uint64_t>(size, kReadLimit)));
    }
    return result;
}

}  // namespace linkcore
