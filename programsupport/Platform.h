// What the programs ask of the system about themselves: this process's id,
// whether another process still runs, the machine's name and the local time,
// on POSIX and on Windows alike.
#pragma once

#include <string>

namespace programsupport {

// This process's id.
unsigned long processId();

// Whether a process of that id runs on this machine now. True when it
// cannot be told (a process of another user that may not be looked at), so
// that what might be a live process's is never taken for a dead one's.
bool processRunning(unsigned long id);

// The machine's name; "unknown host" when it cannot be had.
std::string hostName();

// The local time now, as the watch's lines and its lock file stamp it:
// 2026-12-17T08:00:00+0100.
std::string localTimeText();

}  // namespace programsupport
