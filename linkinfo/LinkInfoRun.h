// The linkinfo run: shows what a device-link profile holds.
#pragma once

namespace linkinfo {

// linkinfo PROFILE [--lut]
// Prints the profile's header report, tag count and tag table and, with
// --lut, the report of its A2B0 LUT. Returns the exit code: 0 when the A2B0
// LUT was read, 1 after the usage text or the profile reader's message.
int runLinkInfo(int argc, char* argv[]);

}  // namespace linkinfo
