// A directory's entries as the file stores them, read past libtiff: the type
// a field is stored with and where its value lies, which libtiff's reading
// hands over in its own form only. Classic TIFF and BigTIFF, either byte
// order; every count and offset is checked against what can be read.
#pragma once

#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace linktiff {

// Reads `size` bytes at `offset` of a file; false when they cannot all be read.
using ReadAt = std::function<bool(std::uint64_t offset, void* data, std::size_t size)>;

struct RawFile {
    ReadAt read;
    bool bigEndian = false;
    bool bigTiff = false;
};

// Over libtiff's own procedures for `tiff`'s file (its client data, seek and
// read), so for any file libtiff has open, on every platform.
RawFile rawFileOf(TIFF* tiff);

struct RawEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint64_t count = 0;
    // Where the entry itself lies, and where its value does: in the entry
    // when it fits there, else at the offset the entry holds.
    std::uint64_t entryAt = 0;
    std::uint64_t valueAt = 0;
};

// Bytes a value of `type` takes (0 for a type TIFF does not define).
std::uint32_t typeWidth(std::uint16_t type);

// The entries of the directory at `offset`, and the offset of the next
// directory; empty when the directory cannot be read whole.
std::vector<RawEntry> readRawDirectory(const RawFile& file, std::uint64_t offset, std::uint64_t* next = nullptr);

// The offset of the file's first directory, from its header; 0 when unreadable.
std::uint64_t firstDirectoryOffset(const RawFile& file);

// The entry for `tag` among `entries`, if there is one.
std::optional<RawEntry> findEntry(const std::vector<RawEntry>& entries, std::uint16_t tag);

}  // namespace linktiff
