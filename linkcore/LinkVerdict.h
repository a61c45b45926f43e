// What a link's measured figures (LinkCheck.h) say to a user: for each
// figure one line of what it means here, and whether that is good, worth a
// look, or (against a limit the user gives) a pass or a fail. The rules and
// their thresholds are written down in docs/link-check.md; the writers only
// show the verdicts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "LinkCheck.h"

namespace linkcore {

enum class VerdictStatus {
    Good,   // as it should be
    Check,  // worth a look: often meant so, sometimes a fault
    Pass,   // within a limit the user gave
    Fail,   // past a limit the user gave
    Info,   // nothing to judge: the figure is told, not weighed
};

// "good", "check", "pass", "fail", "info".
const char* verdictWord(VerdictStatus status);

struct Verdict {
    VerdictStatus status = VerdictStatus::Info;
    std::string text;  // one line, without the status word
};

// Limits the user compares the figures with.
struct CheckLimits {
    bool hasCoverageLimit = false;
    double coverageLimitPercent = 0;  // the most total area coverage the press takes
};

struct LinkVerdicts {
    Verdict paperWhite;
    Verdict darkest;
    std::vector<Verdict> ramps;  // one per ramp of the check, in its order
    Verdict coverage;
    Verdict kPreservation;
    Verdict gridSteps;
    Verdict curves;
};

// The thresholds of the verdicts.
//
// No ink: at most 128 of 65535, which the 8-bit path gives as 0.
constexpr std::uint16_t kNoInk16 = 128;
// White and black of light outputs: within 128 of the scale's end, the 8-bit
// sample 255 or 0.
constexpr std::uint16_t kFullLightMargin16 = 128;
// A Lab white within this CIE76 colour difference of L* 100, a* = b* = 0.
constexpr double kWhiteDeltaE = 1.0;
// A ramp step lighter than the one before by more than this (percentage
// points of ink, of the mean light output, or L* units).
constexpr double kRampLighterTolerance = 1.0;
// A coverage at most this far past the limit still passes: a twentieth of a
// percent, the rounding of tables made with that limit.
constexpr double kCoverageTolerancePercent = 0.05;
// A grid step is steep above half the output's scale, and above twice the
// step of a straight ramp from none to full over the grid.
constexpr double kSteepStepPercent = 50.0;

// The largest grid step that still counts as smooth on a grid of `gridPoints`.
double steepStepThreshold(int gridPoints);

LinkVerdicts judgeLink(const LinkCheck& check, const CheckLimits& limits);

// A value rounded to one decimal, with -0.0 shown as 0.0.
double tenths(double value);

// "L* 100.0 a* 0.0 b* -0.4"
std::string labText(const LabValue& lab);

// The key colour's outputs as CIELab, for links whose outputs are Lab.
LabValue labOfColour(const LinkCheck& check, const CheckedColour& colour);

// "input curve 2 (G)", "output curve 4 (K)".
std::string curveName(const LinkCheck& check, const CheckedCurve& curve);

}  // namespace linkcore
