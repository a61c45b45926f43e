// Shared by the fuzz targets: the libFuzzer entry points, quiet output, and
// the device links the program targets convert through (in memory, as their
// inputs and outputs are: see JobFuzzing.h).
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

// A valid device link whose A2B0 tag is a lut8 or lut16 of the given shape,
// with identity curves and a CLUT that mixes the inputs. Its header names
// the colour spaces by channel count: 'GRAY', 'RGB ', 'CMYK', else 'nCLR';
// `outputSpace` (an ICC signature), when given, names the output's.
Bytes buildDeviceLink(bool lut16, int inputChannels, int outputChannels, int gridPoints, int entries,
                      std::uint32_t outputSpace = 0);

// A device link by the name the program targets' jobs know it by.
struct RunLink {
    std::string name;
    Bytes bytes;
};

// The two device links the program targets convert through: a lut16 3-to-4
// link (RGB images reach the conversion) and a lut8 4-to-4 link (CMYK
// images do).
struct RunLinks {
    RunLink rgbToCmyk;
    RunLink cmykToCmyk;
};
const RunLinks& runLinks();

// Calls a program's entry point as its main would, with argv made of `words`
// (the program name first); the exit code, which must be 0 or 1.
int runEntry(int (*entry)(int, char*[]), std::vector<std::string> words);

// Ends the process through abort() with a message when a property of the code
// under test does not hold; the fuzzer reports that as a crash.
void check(bool holds, const char* what);

}  // namespace linkfuzz
