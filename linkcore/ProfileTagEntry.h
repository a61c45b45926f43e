// One tag of a profile together with its bytes, as the profile reader fills it
// and the LUT classes parse it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace linkcore {

struct ProfileTagEntry {
    std::vector<std::uint8_t> data;  // the tag's bytes as stored, from the type signature on
    std::uint32_t typeSignature = 0; // first four bytes of data, big-endian; 0 until read
    std::uint32_t signature = 0;     // from the tag table
    std::uint32_t size = 0;          // from the tag table
    std::uint32_t offset = 0;        // from the tag table, counted from the start of the file

    // Reads `size` bytes at `offset` of the file at `path` into data. Returns 1
    // on success, 0 when the file cannot be opened, holds fewer than `size`
    // bytes at `offset`, or the tag is 4 bytes or shorter. The file is opened
    // and closed within the call, and nothing is allocated for bytes the file
    // does not hold.
    int readData(const std::string& path);
    // The same test as readData, without loading the bytes: 1 when the file
    // holds the tag, 0 otherwise.
    int isReadable(const std::string& path) const;
};

}  // namespace linkcore
