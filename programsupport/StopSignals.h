// Ctrl-C and termination requests turned into a flag that a long run asks
// between pieces of work, so that it can stop cleanly: finish or abandon what
// it is doing, remove what it leaves half-made, write its report and exit.
//
// The first request sets the flag and puts the system's default handling
// back, so that a second Ctrl-C ends a run that does not stop on its own.
// On Windows the console's control handler takes Ctrl-C, Ctrl-Break and the
// closing of the console window.
#pragma once

namespace programsupport {

// Installs the handlers for this process. Call once, early in a program that
// asks stopRequested(); programs that do not install them end on a signal as
// they always have.
void installStopHandlers();

// Whether a stop has been requested. Cheap; safe to ask from any thread.
bool stopRequested();

// The exit code a run that stopped on request ends with: 128 plus the
// signal's number (130 for Ctrl-C, 143 for SIGTERM); 0 when no stop was
// requested.
int stopExitCode();

// Requests a stop as Ctrl-C does (for tests and for callers that stop a run
// on their own account).
void requestStop();

}  // namespace programsupport
