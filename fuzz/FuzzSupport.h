// Shared by the fuzz targets: the libFuzzer entry points, a scratch folder of
// the process for the files the runs read and write, quiet output, and the
// device links the program targets convert through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace linkfuzz {

using Bytes = std::vector<std::uint8_t>;

// Sends standard output to /dev/null (NUL on Windows): whatever the code
// under test prints there would drown the fuzzer's own log. The targets give
// the engine and the conversion job a silent message sink as well.
void silenceStdout();

// Drops libtiff's warnings and errors; the runs report failures themselves.
void silenceTiff();

// A folder private to this process, in /dev/shm when it exists (no disk
// traffic per input) or else the temporary folder. Created on first use and
// removed with its content when the process ends normally.
const std::string& scratchDir();

// The path of `name` inside scratchDir().
std::string scratchFile(const char* name);

// Replaces the file at `path` by the bytes. 1 on success, 0 otherwise.
int writeBytes(const std::string& path, const std::uint8_t* data, std::size_t size);

// A valid device link whose A2B0 tag is a lut8 or lut16 of the given shape,
// with identity curves and a CLUT that mixes the inputs.
Bytes buildDeviceLink(bool lut16, int inputChannels, int outputChannels, int gridPoints, int entries);

// Writes a device link of that shape into the scratch folder; its path.
std::string writeScratchLink(const char* name, bool lut16, int inputChannels, int outputChannels, int gridPoints,
                             int entries);

// The two device links the program targets convert through, written into the
// scratch folder on first use: a lut16 3-to-4 link (RGB images reach the
// conversion) and a lut8 4-to-4 link (CMYK images do).
struct RunLinks {
    std::string rgbToCmyk;
    std::string cmykToCmyk;
};
const RunLinks& runLinks();

// Writes the fuzzer's bytes as the input image of a program run; its path, or
// an empty string when it could not be written.
std::string writeInputImage(const std::uint8_t* data, std::size_t size);

// Calls a program's entry point as its main would, with argv made of `words`
// (the program name first); the exit code, which must be 0 or 1.
int runEntry(int (*entry)(int, char*[]), std::vector<std::string> words);

// Ends the process through abort() with a message when a property of the code
// under test does not hold; the fuzzer reports that as a crash.
void check(bool holds, const char* what);

}  // namespace linkfuzz
