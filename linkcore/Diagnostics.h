// Reasons for standard error. Standard output carries the programs' fixed
// identifiers, which scripts match; a person reading the run needs to know
// which file was at fault and why, in one line: "program: file: reason".
#pragma once

#include <cstdint>
#include <string>

#include "IccSignatures.h"

namespace linkcore {

// The program name that starts every reason (nothing when empty, the
// default). Set once, before the run reads anything.
void setDiagnosticProgramName(const std::string& name);

// Prints "program: file: reason" and a newline on standard error, unless
// reasons are silenced.

void printReason(const std::string& file, const std::string& reason);

// Silences (or restores) printReason, for callers that run the programs'
// code many times over, such as fuzzers.
void silenceReasons(bool silent);

// signatureText() is declared in IccSignatures.h.

}  // namespace linkcore
