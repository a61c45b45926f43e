// The writers of a link's check (linkcore/LinkCheck.h): plain text for a
// terminal, JSON for scripts, and an HTML page for people. Each gives the
// whole document as a string; what is written where is the run's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "LinkCheck.h"
#include "LinkVerdict.h"

namespace linkinfo {

// Each figure comes with its verdict (LinkVerdict.h), judged against `limits`.
std::string checkText(const linkcore::LinkCheck& check, const linkcore::CheckLimits& limits = {});
std::string checkJson(const linkcore::LinkCheck& check, const linkcore::CheckLimits& limits = {});
std::string reportHtml(const linkcore::LinkCheck& check, const linkcore::CheckLimits& limits = {});

// What the writers share.

// Output `channel` of a colour on the 16-bit scale: the 16-bit path's value,
// or the 8-bit sample x 257 where the 16-bit path was not prepared.
inline std::uint16_t wideOutput(const linkcore::CheckedColour& colour, std::size_t channel) {
    return colour.sixteen(channel);
}

// Whether outputs are ink amounts, shown in percent.
inline bool inkOutputs(const linkcore::LinkCheck& check) { return check.inkOutputs(); }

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
using linkcore::curveName;

// The header's rendering intent in words: the four of the ICC, and the
// black-preserving ones of links lcms2 makes (10..15) with their number.
std::string intentName(std::uint32_t intent);

// The role of 0 % in the link's ramps, for a reader: "0 % = 255 (white), 100 % = 0".
std::string rampDirection(const linkcore::LinkCheck& check);

}  // namespace linkinfo
