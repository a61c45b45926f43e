#include "CheckWriters.h"

namespace linkinfo {

std::string intentName(std::uint32_t intent) {
    static const char* const kNames[] = {
        "perceptual",
        "relative colorimetric",
        "saturation",
        "absolute colorimetric",
    };
    // The black-preserving intents lcms2 writes into the links it makes:
    // 10..12 keep K-only inputs K only, 13..15 keep the whole K plane.
    static const char* const kBlackPreserving[] = {
        "perceptual preserving K-only black",
        "relative colorimetric preserving K-only black",
        "saturation preserving K-only black",
        "perceptual preserving the K plane",
        "relative colorimetric preserving the K plane",
        "saturation preserving the K plane",
    };
    if (intent < 4) {
        return kNames[intent];
    }
    if (intent >= 10 && intent <= 15) {
        return std::string(kBlackPreserving[intent - 10]) + " (" + std::to_string(intent) + ")";
    }
    return "unknown (" + std::to_string(intent) + ")";
}

std::string rampDirection(const linkcore::LinkCheck& check) {
    switch (linkcore::channelRoleOf(check.inputSpace)) {
    case linkcore::ChannelRole::Light:
        return "0 % = 255 (white) to 100 % = 0 (black)";
    case linkcore::ChannelRole::Lab:
        return "0 % = L* 255 (white) to 100 % = L* 0 (black)";
    default:
        return "ink coverage: 0 % = 0 (no ink) to 100 % = 255";
    }
}

}  // namespace linkinfo
