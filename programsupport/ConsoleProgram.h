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

namespace programsupport {

// A program's run, called with UTF-8 arguments; returns the exit code.
using ProgramRun = int (*)(int argc, char* argv[]);

#ifdef _WIN32
// Converts the UTF-16 arguments to UTF-8, sets the streams to binary mode and
// calls `run`.
int runConsoleProgram(int argc, wchar_t* argv[], ProgramRun run);
#endif

}  // namespace programsupport

// Defines the program's entry, main() or on Windows wmain(), calling `run`:
// one line at the end of a program's main.cpp.
#ifdef _WIN32
#define LINK_CONSOLE_PROGRAM(run) \
    int wmain(int argc, wchar_t* argv[]) { return programsupport::runConsoleProgram(argc, argv, run); }
#else
#define LINK_CONSOLE_PROGRAM(run) \
    int main(int argc, char* argv[]) { return run(argc, argv); }
#endif
