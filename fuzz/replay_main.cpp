// Runs a fuzz target over stored inputs without libFuzzer: every file named
// on the command line, and every file inside each folder named there, in
// name order. Exit code 0 when all ran, 1 when a path cannot be read or no
// input was found; a failing input ends the process the way it would end the
// fuzzer (sanitizer report or abort).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "FuzzSupport.h"

// Optional in a target; libFuzzer looks it up the same way.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

int collect(const fs::path& path, std::vector<fs::path>& files) {
    std::error_code error;
    if (fs::is_regular_file(path, error)) {
        files.push_back(path);
        return 1;
    }
    if (!fs::is_directory(path, error)) {
        std::fprintf(stderr, "replay: no such file or folder: %s\n", path.string().c_str());
        return 0;
    }
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path, error)) {
        if (entry.is_regular_file(error)) {
            found.push_back(entry.path());
        }
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
    return error ? 0 : 1;
}

int replay(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "replay: cannot read %s\n", path.string().c_str());
        return 0;
    }
    // A buffer of exactly the input's size, as the fuzzer passes it, so that
    // the sanitizers see any read past its end.
    const std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[bytes.size() + (bytes.empty() ? 1 : 0)]);
    std::copy(bytes.begin(), bytes.end(), data.get());
    LLVMFuzzerTestOneInput(data.get(), bytes.size());
    return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (LLVMFuzzerInitialize != nullptr) {
        LLVMFuzzerInitialize(&argc, &argv);
    }
    std::vector<fs::path> files;
    int ok = 1;
    for (int i = 1; i < argc; ++i) {
        ok &= collect(argv[i], files);
    }
    for (const fs::path& file : files) {
        std::fprintf(stderr, "replay: %s\n", file.string().c_str());
        ok &= replay(file);
    }
    std::fprintf(stderr, "replay: %zu inputs\n", files.size());
    return ok == 1 && !files.empty() ? 0 : 1;
}
