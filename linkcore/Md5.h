// MD5 digests (RFC 1321): the ICC profile ID, and the name of the exact
// bytes a batch was converted with in its report. Not for anything that
// needs to resist forgery.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace linkcore {

class Md5 {
public:
    Md5();
    void add(const void* data, std::size_t size);
    // The digest of everything added, as 32 lower-case hex digits. Ends the
    // digest: nothing may be added afterwards.
    std::string hexDigest();
    // The same digest as its 16 bytes.
    std::array<std::uint8_t, 16> digest();

private:
    void block(const std::uint8_t* bytes);

    std::array<std::uint32_t, 4> state_;
    std::array<std::uint8_t, 64> pending_{};
    std::size_t pendingSize_ = 0;
    std::uint64_t totalBytes_ = 0;
};

// The digest of the file at `path` (UTF-8); empty when it cannot be read.
std::string md5OfFile(const std::string& path);

}  // namespace linkcore
