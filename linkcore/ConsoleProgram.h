// The start of every program. On Windows a program's main() is wmain(), which
// hands its arguments over as UTF-8 and puts standard output and standard
// error in binary mode before the run; elsewhere main() calls the run as it
// is.
//
// Binary mode: the programs end their lines with "\n" and draw their progress
// line with "\r". A text-mode stream would write "\r\n" for every "\n", so the
// bytes on standard output would differ from the other systems'. A console
// shows "\n" as a line break all the same.
#pragma once

namespace linkcore {

// A program's run, called with UTF-8 arguments; returns the exit code.
using ProgramRun = int (*)(int argc, char* argv[]);

#ifdef _WIN32
// Converts the UTF-16 arguments to UTF-8, sets the streams to binary mode and
// calls `run`.
int runConsoleProgram(int argc, wchar_t* argv[], ProgramRun run);
#endif

}  // namespace linkcore
