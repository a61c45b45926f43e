#include "CheckWriters.h"

namespace linkinfo {

std::string curveName(const linkcore::LinkCheck& check, const linkcore::CheckedCurve& curve) {
    const auto& names = curve.output ? check.outputNames : check.inputNames;
    const std::size_t channel = static_cast<std::size_t>(curve.channel);
    std::string name = std::string(curve.output ? "output" : "input") + " curve " + std::to_string(channel + 1);
    if (channel < names.size() && names[channel] != std::to_string(channel + 1)) {
        name += " (" + names[channel] + ")";
    }
    return name;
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
