/*
 * Writes one-line reasons to standard error, shaped by two function-local statics, the program
 * name and the silent flag, which the setters change for later calls.
 */
#include "Diagnostics.h"

#include <cstdio>

namespace linkcore {

namespace {

std::string& programName() {
    static std::string name;
    return name;
}

bool& silenced() {
    static bool silent = false;
    return silent;
}

}  // namespace

void silenceReasons(bool silent) { silenced() = silent; }

void setDiagnosticProgramName(const std::string& name) { programName() = name; }

void printReason(const std::string& file, const std::string& reason) {
    if (silenced()) {
        return;
    }
    const std::string& program = programName();
    // An empty name drops its separator too, so the line then starts with the file.
    std::fprintf(stderr, "%s%s%s: %s\n", program.c_str(), program.empty() ? "" : ": ", file.c_str(), reason.c_str());
    std::fflush(stderr);
}

}  // namespace linkcore
