/*
 * Mounts a small tmpfs through the system's mount program, fills it on request and unmounts it on
 * destruction. fill and release work on one filler file in the folder, so call them only while
 * mounted() is true: fill writes until the disk holding the folder refuses more.
 */
#include "SmallDisk.h"

#include <cstdio>
#include <filesystem>
#include <vector>

#include "Process.h"

namespace linktest {

namespace {
const char* const kFiller = ".filler";
}

SmallDisk::SmallDisk(const std::string& folder, std::size_t bytes) : folder_(folder) {
#if defined(__linux__)
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const ProcessResult run = runProgram(
        "/bin/mount", {"-t", "tmpfs", "-o", "size=" + std::to_string(bytes / 1024) + "k", "tmpfs", folder}, "mount");
    mounted_ = run.exitCode == 0;
    if (!mounted_) {
        reason_ = "a small tmpfs cannot be mounted here (it needs root with CAP_SYS_ADMIN): " + run.err;
    }
#else
    (void)bytes;
    reason_ = "a small tmpfs is mounted on Linux only";
#endif
}

SmallDisk::~SmallDisk() {
    if (mounted_) {
        // Lazily: a program the test started may still hold a file there.
        runProgram("/bin/umount", {"-l", folder_}, "umount");
    }
}

void SmallDisk::fill() {
    std::FILE* filler = std::fopen((folder_ + "/" + kFiller).c_str(), "ab");
    if (filler == nullptr) {
        return;
    }
    // Unbuffered, so that a failed write shows at once in fwrite's result.
    std::setvbuf(filler, nullptr, _IONBF, 0);
    const std::vector<char> block(64 * 1024, 'f');
    std::size_t size = block.size();
    while (size > 0) {
        // A short write counts as a failure too; the block halves from 64 KiB down to 1 byte, and
        // the loop ends at 0.
        if (std::fwrite(block.data(), 1, size, filler) != size) {
            size /= 2;  // down to the last bytes
        }
    }
    std::fclose(filler);
}

void SmallDisk::release() { std::filesystem::remove(folder_ + "/" + kFiller); }

}  // namespace linktest
