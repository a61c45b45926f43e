// The bytes of one profile, as the readers parse them: read from a file once,
// or handed over from memory (a profile embedded in an image, a fuzzer's
// input). Carries the name that messages give the profile, and whether its
// file could be opened at all, which tells a missing file from a short one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace linkcore {

class ProfileBytes {
public:
    // The file at `path` (UTF-8), named by its path. At most kMaxProfileBytes
    // are read. A file whose length cannot be told (a pipe) yields no bytes,
    // and one whose length cannot be told after seeking to its end (a file
    // past what a long counts on Windows) only its header, as far as the file
    // can be read from its start: every reader needs the length beyond that.
    static ProfileBytes readFile(const std::string& path);

    // A copy of `size` bytes at `data` (of at most kMaxProfileBytes: nothing
    // past them is addressable), named `name` in messages.
    static ProfileBytes fromMemory(const std::uint8_t* data, std::size_t size, std::string name);

    // The name the readers' messages give the profile.
    const std::string& name() const { return name_; }
    // False only for a file that could not be opened.
    bool opened() const { return opened_; }
    // Why it could not be opened, where more can be said than that: "it is
    // a folder", "it is not a regular file", the system's word for a file
    // this user may not read. Empty otherwise (no such file, say).
    const std::string& problem() const { return problem_; }
    // "the profile cannot be opened", with the problem after a colon when
    // there is one: what every reader of a profile file says.
    std::string openFailure() const {
        return problem_.empty() ? "the profile cannot be opened" : "the profile cannot be opened: " + problem_;
    }

    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }

    // Whether `count` bytes at `offset` lie inside the bytes; the sum is
    // taken in 64 bits and cannot wrap.
    bool holds(std::uint64_t offset, std::uint64_t count) const {
        return offset <= bytes_.size() && count <= bytes_.size() - offset;
    }

private:
    ProfileBytes() = default;

    std::string name_;
    bool opened_ = false;
    std::string problem_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace linkcore
