// A real file system that runs full: a small tmpfs mounted for a test, which
// the test fills and empties again. Mounting needs root (CAP_SYS_ADMIN) on
// Linux; elsewhere, or without the right, the disk is not mounted and says
// why, and the test skips with that reason.
#pragma once

#include <cstddef>
#include <string>

namespace linktest {

class SmallDisk {
public:
    // Mounts a tmpfs of `bytes` at `folder` (made when missing).
    SmallDisk(const std::string& folder, std::size_t bytes);
    ~SmallDisk();  // unmounts
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    // Why it is not mounted.
    const std::string& reason() const { return reason_; }

    // Takes every free byte with a filler file, so that the next write fails
    // with "No space left on device".
    void fill();
    // Removes the filler: the space is back.
    void release();

private:
    std::string folder_;
    bool mounted_ = false;
    std::string reason_;
};

}  // namespace linktest
