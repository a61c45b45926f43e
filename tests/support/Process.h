// Running a built program as a separate process and collecting what it shows.
#pragma once

#include <functional>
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
    // Asked every few milliseconds while the child runs; the first time it
    // says true, the child is interrupted, once, with `interruptSignal`
    // (SIGINT or SIGTERM). On Windows the child then gets a Ctrl-Break, as
    // a console's Ctrl-C handler sees it, whatever the signal.
    std::function<bool()> interruptWhen;
    int interruptSignal = 2;
};

struct LimitedProcessResult : ProcessResult {
    bool timedOut = false;  // the child was killed when its time was up
    long peakMemoryKb = 0;  // the child's largest resident set
    bool interrupted = false;  // interruptWhen said so and the child was interrupted
};

// Runs `program` with `args` under `limits`; argv[0] is `name` when given,
// else the program path. A child still running when its time is up is killed
// with SIGKILL and reported with timedOut set, besides the signal.
//
// On Windows the child gets its arguments as one command line, quoted so that
// it splits them back as given; paths and arguments are UTF-8. A child still
// running when its time is up is terminated (timedOut set, no signal); one
// that ends through an exception (an access violation, say) reports its
// exception code as `signal`. The address-space limit becomes a job object's
// cap on the child's committed memory, which Windows enforces but wine does
// not, so no test can rely on it there; Windows has no limit on the size of
// the files a process writes at all. Tests that need either skip on Windows.
LimitedProcessResult runProgramLimited(const std::string& program, const std::vector<std::string>& args,
                                       const RunLimits& limits, const std::string& name = "");

#ifdef _WIN32
constexpr bool kAddressSpaceLimitWorks = false;
constexpr bool kFileSizeLimitWorks = false;
#else
constexpr bool kAddressSpaceLimitWorks = true;
constexpr bool kFileSizeLimitWorks = true;
#endif

// Whether RunLimits::interruptWhen can reach a child. On Windows a Ctrl-Break
// goes only to processes that share the runner's console, so a runner
// without one (a service, a test runner whose output is piped under wine)
// cannot interrupt its children.
bool canInterruptChildren();

// Sets or removes a variable of this process's environment, which the
// programs it starts inherit.
void setEnvironment(const char* name, const char* value);
void unsetEnvironment(const char* name);

}  // namespace linktest
