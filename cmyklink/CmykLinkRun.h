// The cmyklink run: converts an 8-bit TIFF image through the A2B0 transform of
// a device-link profile into an LZW-compressed four-channel CMYK TIFF.
#pragma once

namespace cmyklink {

// Runs one conversion from the command line
//   argv[0] infile.tif outfile.tif devicelink.icc [ignored...]
// and returns the exit code: 0 after a complete run, 1 after the usage text or
// an error identifier printed on standard output. Never ends the process.
int runCmykLink(int argc, char* argv[]);

}  // namespace cmyklink
