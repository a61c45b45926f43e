/*
 * Turns values of a link check into the words and lists that the writers share. Intents, ramp
 * directions and device colours become text, the last from fractions that fractionsOf can make out
 * of 16-bit values. accuracySets names the three sets of a profile comparison, and worstColours
 * merges their worst colours through it. Both return pointers into the LinkAccuracy they are
 * given, so that object must outlive the lists and stay unchanged while they are used.
 */
#include "CheckWriters.h"

#include <algorithm>

#include "MessageSink.h"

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
    // The second table starts at intent 10, so 13 takes element 3 and gives "perceptual preserving
    // the K plane (13)". Values 4 to 9 and those above 15 fall through to "unknown".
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

std::string deviceText(std::uint32_t space, const std::vector<std::string>& names,
                       const std::vector<double>& fractions) {
    const bool light = linkcore::channelRoleOf(space) == linkcore::ChannelRole::Light;
    std::string text;
    for (std::size_t c = 0; c < fractions.size(); ++c) {
        // A channel without a name is shown by its number, counted from 1.
        const std::string name = c < names.size() ? names[c] : std::to_string(c + 1);
        text += linkcore::formatted("%s%s %.1f", c == 0 ? "" : " ", name.c_str(),
                                    fractions[c] * (light ? 255.0 : 100.0));
    }
    // The percent sign stands once, after the last channel; light values on 0..255 carry no unit.
    return light ? text : text + " %";
}

std::vector<double> fractionsOf(const std::vector<std::uint16_t>& values) {
    std::vector<double> fractions;
    for (const std::uint16_t value : values) {
        fractions.push_back(value / 65535.0);
    }
    return fractions;
}

std::vector<std::pair<std::string, const linkprofiles::AccuracySet*>> accuracySets(
    const linkprofiles::LinkAccuracy& accuracy) {
    // The name says "of" only when part of the grid was taken, as in "grid points (17 of 33)".
    const std::string points =
        accuracy.gridTaken == accuracy.gridPoints
            ? linkcore::formatted("grid points (%d)", accuracy.gridPoints)
            : linkcore::formatted("grid points (%d of %d)", accuracy.gridTaken, accuracy.gridPoints);
    return {{linkcore::formatted("regular grid (%d levels)", accuracy.regularLevels), &accuracy.regular},
            {points, &accuracy.nodes},
            {"cell centres", &accuracy.centres}};
}

std::vector<std::pair<std::string, const linkprofiles::ComparedColour*>> worstColours(
    const linkprofiles::LinkAccuracy& accuracy) {
    std::vector<std::pair<std::string, const linkprofiles::ComparedColour*>> worst;
    for (const auto& named : accuracySets(accuracy)) {
        for (const linkprofiles::ComparedColour& colour : named.second->worst) {
            worst.emplace_back(named.first, &colour);
        }
    }
    // Stable sorting keeps equal differences in the order of their sets, which a plain sort would
    // not promise.
    std::stable_sort(worst.begin(), worst.end(),
                     [](const auto& a, const auto& b) { return a.second->deltaE > b.second->deltaE; });
    // The size is tested first because resize would also lengthen a short list, adding pairs with
    // null pointers that accuracyText would dereference.
    if (worst.size() > linkprofiles::LinkAccuracy::kWorstColours) {
        worst.resize(linkprofiles::LinkAccuracy::kWorstColours);
    }
    return worst;
}

}  // namespace linkinfo
