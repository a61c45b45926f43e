// What a program needs to know about the terminal it may be talking to, to
// choose between a line that redraws itself and plain lines for a log.
#pragma once

namespace programsupport {

// Whether standard error is a terminal (a console window on Windows), rather
// than a file, a pipe or nothing.
bool standardErrorIsTerminal();

// The terminal's width in characters; 80 when it cannot be told.
unsigned terminalColumns();

}  // namespace programsupport
