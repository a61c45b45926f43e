// Reading of ICC device-link profiles: header, tag table, tag bytes, and the
// LUT of the A2B0 tag.
//
// Every read step opens the profile by its path and closes it again before it
// returns; no file handle is held across steps.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Diagnostics.h"
#include "LutType.h"
#include "ProfileTagEntry.h"

namespace linkcore {

// The 128 header bytes exactly as stored in the file.
class ProfileHeader {
public:
    static constexpr std::size_t kSize = 128;

    // 1 when the 128 header bytes were read, 0 otherwise.
    int read(const std::string& path);

    const std::array<std::uint8_t, kSize>& bytes() const { return bytes_; }

    // The four bytes at `offset` as a big-endian number, or 0 when they do not
    // all lie inside the header.
    std::uint32_t wordAt(std::size_t offset) const;
    // Prints the decoded header fields on standard output, one per line,
    // followed by an empty line.
    void report() const;

private:
    std::array<std::uint8_t, kSize> bytes_{};
};

// The tag count and the tag records, in file order.
class ProfileTagTable {
public:
    struct Record {
        std::uint32_t signature;
        std::uint32_t offset;
        std::uint32_t size;
    };

    // 1 when the count and all its records were read, 0 otherwise.
    int read(const std::string& path);

    int tagCount() const { return static_cast<int>(tagCount_); }
    std::uint32_t signatureAt(std::size_t i) const { return records_[i].signature; }
    std::uint32_t offsetAt(std::size_t i) const { return records_[i].offset; }
    std::uint32_t sizeAt(std::size_t i) const { return records_[i].size; }
    std::size_t recordCount() const { return records_.size(); }

    // Prints the tag count and an empty line on standard output.
    void reportCount() const;
    // Prints one line per tag record (signature, offset, size) and an empty line.
    void report() const;

private:
    std::uint32_t tagCount_ = 0;  // as stored
    std::vector<Record> records_;
};

// Holder of the LUT that the reader creates; the owner of the slot owns the LUT.
class LutSlot {
public:
    // Reads the profile at `path` and fills the slot with a parsed Lut8Type,
    // Lut16Type or LutAtoBType for its last A2B0 tag. Returns that object, or
    // nullptr after printing the identifier on standard output and the reason
    // on standard error ("program: path: reason"). With reportFlag exactly 1
    // the header and tag table are reported as well.
    LutType* readDeviceLinkLut(std::string path, int reportFlag);

    LutType* get() const { return lut_.get(); }
    void reset() { lut_.reset(); }

private:
    std::unique_ptr<LutType> lut_;
};

}  // namespace linkcore
