// Reading of ICC device-link profiles: header, tag table, tag bytes, and the
// LUT of the A2B0 tag.
//
// Every step parses the bytes of a profile already in memory (ProfileBytes).
// The forms that take a path read the file's bytes first, within the call;
// no file is held open across steps. Messages go to the sink the caller
// hands over; the forms without one use standardStreams().
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "LutType.h"
#include "MessageSink.h"
#include "ProfileBytes.h"
#include "ProfileTagEntry.h"

namespace linkcore {

// The 128 header bytes exactly as stored in the file.
class ProfileHeader {
public:
    static constexpr std::size_t kSize = 128;

    // 1 when the 128 header bytes were read, 0 otherwise.
    int read(const ProfileBytes& profile);
    int read(const std::string& path);

    const std::array<std::uint8_t, kSize>& bytes() const { return bytes_; }

    // The four bytes at `offset` as a big-endian number, or 0 when they do not
    // all lie inside the header.
    std::uint32_t wordAt(std::size_t offset) const;
    // The decoded header fields as text, one per line, followed by an empty
    // line.
    void report(MessageSink& sink) const;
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
    int read(const ProfileBytes& profile);
    int read(const std::string& path);

    int tagCount() const { return static_cast<int>(tagCount_); }
    std::uint32_t signatureAt(std::size_t i) const { return records_[i].signature; }
    std::uint32_t offsetAt(std::size_t i) const { return records_[i].offset; }
    std::uint32_t sizeAt(std::size_t i) const { return records_[i].size; }
    std::size_t recordCount() const { return records_.size(); }

    // The tag count and an empty line.
    void reportCount(MessageSink& sink) const;
    void reportCount() const;
    // One line per tag record (signature, offset, size) and an empty line.
    void report(MessageSink& sink) const;
    void report() const;

private:
    std::uint32_t tagCount_ = 0;  // as stored
    std::vector<Record> records_;
};

// Holder of the LUT that the reader creates; the owner of the slot owns the LUT.
class LutSlot {
public:
    // Parses the profile and fills the slot with a Lut8Type, Lut16Type or
    // LutAtoBType for its last A2B0 tag. Returns that object, or nullptr
    // after giving the sink the identifier as text and the reason, naming the
    // profile by its name (its path). With reportFlag exactly 1 the header and
    // tag table are reported as well.
    LutType* readDeviceLinkLut(const ProfileBytes& profile, int reportFlag, MessageSink& sink);
    LutType* readDeviceLinkLut(const ProfileBytes& profile, int reportFlag);
    LutType* readDeviceLinkLut(std::string path, int reportFlag, MessageSink& sink);
    LutType* readDeviceLinkLut(std::string path, int reportFlag);

    LutType* get() const { return lut_.get(); }
    void reset() { lut_.reset(); }

private:
    std::unique_ptr<LutType> lut_;
};

}  // namespace linkcore
