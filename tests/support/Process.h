// Running a built program as a separate process and collecting what it shows.
#pragma once

#include <string>
#include <vector>

namespace linktest {

struct ProcessResult {
    int exitCode = -1;    // -1 when the process did not end normally
    int signal = 0;       // the signal that ended it, if any
    std::string out;      // standard output
    std::string err;      // standard error
};

// Runs `program` with `args`; argv[0] is `name` when given, else the program
// path. `addressSpaceLimit` (bytes, 0 for none) caps the child's memory.
ProcessResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& name = "", unsigned long long addressSpaceLimit = 0);

// Bounds for a run of a program that may misbehave.
struct RunLimits {
    unsigned long long addressSpaceLimit = 0;  // bytes, 0 for none
    double timeoutSeconds = 0;                 // wall clock, 0 for none
    unsigned long long fileSizeLimit = 0;      // largest file the child may write, bytes, 0 for none
};

struct LimitedProcessResult : ProcessResult {
    bool timedOut = false;  // the child was killed when its time was up
    long peakMemoryKb = 0;  // the child's largest resident set
};

// Runs `program` with `args` under `limits`; argv[0] is `name` when given,
// else the program path. A child still running when its time is up is killed
// with SIGKILL and reported with timedOut set, besides the signal.
LimitedProcessResult runProgramLimited(const std::string& program, const std::vector<std::string>& args,
                                       const RunLimits& limits, const std::string& name = "");

}  // namespace linktest
