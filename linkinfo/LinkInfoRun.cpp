#include "LinkInfoRun.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "FileRead.h"
#include "MessageSink.h"
#include "ProfileReader.h"

namespace linkinfo {

namespace {

// The reader prints the header and tag table reports with this flag.
constexpr int kReportProfile = 1;

// The usage text; exit code 0 when it was asked for, 1 after a wrong call.
int usage(int argc, char* argv[], int exitCode = 1) {
    const char* name = argc > 0 && argv[0] != nullptr ? argv[0] : "linkinfo";
    std::printf("Usage : %s devicelink.icc [--lut]\n", name);
    return exitCode;
}

}  // namespace

int runLinkInfo(int argc, char* argv[]) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        return usage(argc, argv, 0);
    }
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--lut") != 0)) {
        return usage(argc, argv);
    }
    const bool showLut = argc == 3;
    // Reasons on standard error start with the program's own name.
    linkcore::StandardStreamsSink sink(
        argv[0] != nullptr ? linkcore::pathFromUtf8(argv[0]).filename().u8string() : std::string("linkinfo"));

    linkcore::LutSlot slot;
    const linkcore::LutType* lut = slot.readDeviceLinkLut(argv[1], kReportProfile, sink);
    if (lut == nullptr) {
        return 1;  // the reader has printed why
    }
    if (showLut) {
        lut->report(sink);
    }
    return 0;
}

}  // namespace linkinfo
