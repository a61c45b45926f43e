// The writers of a link's check (linkcore/LinkCheck.h): plain text for a
// terminal, JSON for scripts, and an HTML page for people. Each gives the
// whole document as a string; what is written where is the run's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "LinkAccuracy.h"
#include "LinkCheck.h"
#include "LinkVerdict.h"

namespace linkinfo {

// Each figure comes with its verdict (LinkVerdict.h), judged against `limits`.
// `accuracy`, when given, is the link against the profiles it was made from
// (linkprofiles/LinkAccuracy.h), with its own verdict.
std::string checkText(const linkcore::LinkCheck& check, const linkcore::CheckLimits& limits = {},
                      const linkprofiles::LinkAccuracy* accuracy = nullptr);
std::string checkJson(const linkcore::LinkCheck& check, const linkcore::CheckLimits& limits = {},
                      const linkprofiles::LinkAccuracy* accuracy = nullptr);
std::string reportHtml(const linkcore::LinkCheck& check, const linkcore::CheckLimits& limits = {},
                       const linkprofiles::LinkAccuracy* accuracy = nullptr);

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

// A device colour (fractions of each channel's scale) as a reader takes it:
// light (RGB, grey) on 0..255, "R 46.0 G 18.0 B 0.0"; anything else in
// percent, "C 16.5 M 70.2 Y 93.3 K 95.3 %".
std::string deviceText(std::uint32_t space, const std::vector<std::string>& names,
                       const std::vector<double>& fractions);
// 16-bit values as fractions of the scale.
std::vector<double> fractionsOf(const std::vector<std::uint16_t>& values);

// The sets of the comparison with the profiles, in order, each with its name
// ("regular grid (20 levels)", "grid points (33)", "cell centres").
std::vector<std::pair<std::string, const linkprofiles::AccuracySet*>> accuracySets(
    const linkprofiles::LinkAccuracy& accuracy);

// The worst colours of every set together, the largest difference first (the
// earlier set's first among equal ones), at most LinkAccuracy::kWorstColours,
// each with its set's name.
std::vector<std::pair<std::string, const linkprofiles::ComparedColour*>> worstColours(
    const linkprofiles::LinkAccuracy& accuracy);

}  // namespace linkinfo
