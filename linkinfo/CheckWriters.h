// The writers of a link's check (linkcore/LinkCheck.h): plain text for a
// terminal, JSON for scripts, and an HTML page for people. Each gives the
// whole document as a string; what is written where is the run's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "LinkCheck.h"

namespace linkinfo {

std::string checkText(const linkcore::LinkCheck& check);
std::string checkJson(const linkcore::LinkCheck& check);
std::string reportHtml(const linkcore::LinkCheck& check);

// What the writers share.

// Output `channel` of a colour on the 16-bit scale: the 16-bit path's value,
// or the 8-bit sample x 257 where the 16-bit path was not prepared.
inline std::uint16_t wideOutput(const linkcore::CheckedColour& colour, std::size_t channel) {
    return colour.output16.empty() ? static_cast<std::uint16_t>(colour.output8[channel] * 257U)
                                   : colour.output16[channel];
}

// Whether outputs are ink amounts, shown in percent.
inline bool inkOutputs(const linkcore::LinkCheck& check) {
    return linkcore::channelRoleOf(check.outputSpace) == linkcore::ChannelRole::Ink || check.coverage.applies;
}

// A grid index as its position in percent of the grid.
inline double gridPosition(const linkcore::LinkCheck& check, int index) {
    return check.gridPoints > 1 ? index * 100.0 / (check.gridPoints - 1) : 0.0;
}

// A curve entry as its position in percent of the curve.
inline double curvePosition(const linkcore::CheckedCurve& curve, std::size_t entry) {
    return curve.values.size() > 1 ? static_cast<double>(entry) * 100.0 / static_cast<double>(curve.values.size() - 1)
                                   : 0.0;
}

// "input curve 2 (G)", "output curve 4 (K)".
std::string curveName(const linkcore::LinkCheck& check, const linkcore::CheckedCurve& curve);

// The role of 0 % in the link's ramps, for a reader: "0 % = 255 (white), 100 % = 0".
std::string rampDirection(const linkcore::LinkCheck& check);

}  // namespace linkinfo
