// One tag of a profile together with its bytes, as the profile reader fills it
// and the LUT classes parse it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace linkcore {

class ProfileBytes;

struct ProfileTagEntry {
    std::vector<std::uint8_t> data;  // the tag's bytes as stored, from the type signature on
    std::uint32_t typeSignature = 0; // first four bytes of data, big-endian; 0 until read
    std::uint32_t signature = 0;     // from the tag table
    std::uint32_t size = 0;          // from the tag table
    std::uint32_t offset = 0;        // from the tag table, counted from the start of the file

    // Copies `size` bytes at `offset` of the profile into data. Returns 1 on
    // success, 0 when the file cannot be opened, the profile holds fewer than
    // `size` bytes at `offset`, or the tag is 4 bytes or shorter. Nothing is
    // allocated for bytes the profile does not hold. The path form reads the
    // file's bytes first.
    int readData(const ProfileBytes& profile);
    int readData(const std::string& path);
    // The same test as readData, without copying the bytes: 1 when the
    // profile holds the tag, 0 otherwise.
    int isReadable(const ProfileBytes& profile) const;
    int isReadable(const std::string& path) const;
};

}  // namespace linkcore
