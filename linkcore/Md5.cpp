/*
 * Computes MD5 digests incrementally, over memory or over a whole file read in pieces. Input of
 * any length is cut into 64-byte blocks: whole blocks go straight from the caller's buffer into
 * the four-word state, and a remainder waits in the pending buffer for the next call. Finishing
 * feeds the padding and the length through that same path, which changes the state, so an object
 * yields one digest and is then spent.
 */
#include "Md5.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "FileRead.h"

namespace linkcore {

namespace {

constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr unsigned kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// The count must be 1 to 31, since 0 would shift right by 32, which is undefined; kShift holds 4
// to 23.
std::uint32_t rotateLeft(std::uint32_t value, unsigned count) {
    return (value << count) | (value >> (32 - count));
}

}  // namespace

Md5::Md5() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

void Md5::block(const std::uint8_t* bytes) {
    std::uint32_t words[16];
    for (std::size_t i = 0; i < 16; ++i) {
        // Assembled low byte first, whatever the host's byte order. The casts come before the
        // shifts because a promoted int could overflow at << 24.
        words[i] = static_cast<std::uint32_t>(bytes[4 * i]) | static_cast<std::uint32_t>(bytes[4 * i + 1]) << 8 |
                   static_cast<std::uint32_t>(bytes[4 * i + 2]) << 16 |
                   static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24;
    }
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (std::size_t i = 0; i < 64; ++i) {
        std::uint32_t f = 0;
        std::size_t g = 0;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // Each round visits all 16 words in its own order: here i = 16 gives 81 % 16 = 1, and
            // i = 17 gives 86 % 16 = 6.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // Computed before the registers move along, because it needs the old a and b.
        const std::uint32_t next = b + rotateLeft(a + f + kSine[i] + words[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

void Md5::add(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    totalBytes_ += size;
    while (size > 0) {
        // Only with nothing pending, or bytes would be hashed out of order. 100 bytes on a fresh
        // object: 64 are hashed here, 36 are kept.
        if (pendingSize_ == 0 && size >= 64) {
            block(bytes);
            bytes += 64;
            size -= 64;
            continue;
        }
        const std::size_t take = std::min<std::size_t>(64 - pendingSize_, size);
        std::copy(bytes, bytes + take, pending_.begin() + static_cast<std::ptrdiff_t>(pendingSize_));
        pendingSize_ += take;
        bytes += take;
        size -= take;
        if (pendingSize_ == 64) {
            block(pending_.data());
            pendingSize_ = 0;
        }
    }
}

std::array<std::uint8_t, 16> Md5::digest() {
    // Taken before padding, because add() counts the padding bytes too.
    const std::uint64_t bits = totalBytes_ * 8;
    const std::uint8_t one = 0x80;
    add(&one, 1);
    const std::uint8_t zero = 0;
    // Leaves 8 bytes for the length. A 3-byte message gets 52 zeros; a 56-byte one fills its block
    // with 7, then needs 56 more in another.
    while (pendingSize_ != 56) {
        add(&zero, 1);
    }
    std::uint8_t length[8];
    for (std::size_t i = 0; i < 8; ++i) {
        length[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    // Brings the pending bytes to 64, so the last block is hashed before state_ is read.
    add(length, 8);
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t w = 0; w < state_.size(); ++w) {
        for (unsigned i = 0; i < 4; ++i) {
            bytes[w * 4 + i] = static_cast<std::uint8_t>(state_[w] >> (8 * i));
        }
    }
    return bytes;
}

std::string Md5::hexDigest() {
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const std::uint8_t byte : digest()) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
    }
    return hex;
}

std::string md5OfFile(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(linkcore::openFile(path, "rb"), std::fclose);
    if (!file) {
        return "";
    }
    Md5 digest;
    std::vector<std::uint8_t> buffer(1 << 16);
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) {
        digest.add(buffer.data(), got);
    }
    // fread returns 0 at the end and on an error alike; without this test a partly read file would
    // get a digest.
    if (std::ferror(file.get()) != 0) {
        return "";
    }
    return digest.hexDigest();
}

}  // namespace linkcore
