/*
 * Turns the measured figures of a checked link into short sentences with a status, so that writers
 * need no thresholds of their own. judgeLink is the way in: it passes the same read-only check to
 * one function per figure and gathers the results. The colour and ramp verdicts first ask
 * outputKind how the outputs are to be read, since more of an ink is darker while more light or a
 * higher L* is lighter. No state is kept between calls, so the verdicts do not depend on each
 * other or on their order.
 */
#include "LinkVerdict.h"

#include <algorithm>
#include <cmath>

#include "MessageSink.h"

namespace linkcore {

namespace {

// Takes the text by value and moves it on, so the temporary strings the callers build are not
// copied again.
Verdict verdict(VerdictStatus status, std::string text) {
    Verdict v;
    v.status = status;
    v.text = std::move(text);
    return v;
}

// Joins the 8-bit samples with single spaces: 255, 250, 0 becomes "255 250 0". std::to_string sees
// each byte as an integer, so it comes out as a number and not as a character.
std::string samplesText(const std::vector<std::uint8_t>& samples) {
    std::string text;
    for (std::uint8_t s : samples) {
        text += (text.empty() ? "" : " ") + std::to_string(s);
    }
    return text;
}

// %g drops trailing zeros, so a limit of 300 reads "300 %" and one of 320.5 reads "320.5 %".
std::string limitText(double percent) { return formatted("%g %%", percent); }

// Adds up every output channel in percent, so the result can pass 100: inks at 100, 50, 0 and 0 %
// give 150. output8 only supplies the channel count; the amounts come from the 16-bit values.
double inkSum(const CheckedColour& colour) {
    double sum = 0;
    for (std::size_t c = 0; c < colour.output8.size(); ++c) {
        sum += percentOf16(colour.sixteen(c));
    }
    return sum;
}

// How the outputs are judged: as inks, as light, as CIELab, or not at all.
enum class OutputKind { Ink, Light, Lab, Other };

// The order of the tests matters: ink and Lab outputs are taken out before the channel role is
// asked for. A check without output channels is Other whatever its colour space, so rampVerdict
// leaves before darkness would divide by a channel count.
OutputKind outputKind(const LinkCheck& check) {
    if (check.outputChannels == 0) {
        return OutputKind::Other;
    }
    if (check.inkOutputs()) {
        return OutputKind::Ink;
    }
    if (check.labOutputs()) {
        return OutputKind::Lab;
    }
    return channelRoleOf(check.outputSpace) == ChannelRole::Light ? OutputKind::Light : OutputKind::Other;
}

// Judges what the link makes of white, by output kind: no ink, full light, or a Lab colour close
// to L* 100. Other outputs have no known white, so their samples are only reported.
Verdict paperWhiteVerdict(const LinkCheck& check, const CheckedColour& white) {
    switch (outputKind(check)) {
    case OutputKind::Ink: {
        std::string inks;
        for (std::size_t c = 0; c < white.output8.size(); ++c) {
            // The limit itself still counts as no ink: a channel at 128 is left out, one at 129 is
            // listed. The same index reads outputNames unchecked, so there must be a name for
            // every output sample.
            if (white.sixteen(c) > kNoInk16) {
                inks += formatted("%s%s %.1f %%", inks.empty() ? "" : ", ", check.outputNames[c].c_str(),
                                  percentOf16(white.sixteen(c)));
            }
        }
        // The list doubles as the flag: it stays empty only if no channel passed the no-ink limit.
        return inks.empty() ? verdict(VerdictStatus::Good, "no ink where the paper is white")
                            : verdict(VerdictStatus::Check, "ink on white paper: " + inks);
    }
    case OutputKind::Light: {
        bool full = true;
        for (std::size_t c = 0; c < white.output8.size(); ++c) {
            // One channel short of the margin is enough to lose the good verdict. With a margin of
            // 128, 65407 still counts as full and 65406 does not.
            full = full && white.sixteen(c) >= 65535 - kFullLightMargin16;
        }
        return full ? verdict(VerdictStatus::Good, "white stays white")
                    : verdict(VerdictStatus::Check, "white comes out as " + samplesText(white.output8) +
                                                        ", not full white: a paper tint, or a fault");
    }
    case OutputKind::Lab: {
        const LabValue lab = labOfColour(check, white);
        // CIE76 is the plain distance in Lab, here from L* 100, a* 0, b* 0. L* 99.5, a* 0.6, b*
        // -0.6 gives about 0.98 and is good; L* 99, a* 0.5, b* 0 gives about 1.12 and is worth a
        // look.
        const double deltaE = std::sqrt((100.0 - lab.L) * (100.0 - lab.L) + lab.a * lab.a + lab.b * lab.b);
        if (deltaE <= kWhiteDeltaE) {
            return verdict(VerdictStatus::Good, "white comes out as " + labText(lab));
        }
        return verdict(VerdictStatus::Check, "white comes out as " + labText(lab) +
                                                 formatted(", %.1f from L* 100 (CIE76): a paper tint, or a fault",
                                                           deltaE));
    }
    case OutputKind::Other:
        break;
    }
    return verdict(VerdictStatus::Info, "white comes out as " + samplesText(white.output8));
}

// Only light outputs are weighed here, because their black has a fixed end of the scale. How much
// ink or what L* the deepest black should have depends on the printing condition, so those figures
// are told without judgement.
Verdict darkestVerdict(const LinkCheck& check, const CheckedColour& dark) {
    switch (outputKind(check)) {
    case OutputKind::Ink: {
        std::string text = formatted("the deepest black the link gives: %.1f %% ink in all", inkSum(dark));
        // K is the fourth channel of CMYK, index 3. Testing the channel count as well as the space
        // keeps that index within the outputs.
        if (check.outputSpace == kSpaceCmyk && check.outputChannels == 4) {
            text += formatted(", K %.1f %%", percentOf16(dark.sixteen(3)));
        }
        return verdict(VerdictStatus::Info, text);
    }
    case OutputKind::Light: {
        bool full = true;
        for (std::size_t c = 0; c < dark.output8.size(); ++c) {
            full = full && dark.sixteen(c) <= kFullLightMargin16;
        }
        return full ? verdict(VerdictStatus::Good, "black stays black")
                    : verdict(VerdictStatus::Check, "black comes out as " + samplesText(dark.output8) +
                                                        ", lighter than full black");
    }
    case OutputKind::Lab:
        return verdict(VerdictStatus::Info, "the deepest black comes out as " + labText(labOfColour(check, dark)));
    case OutputKind::Other:
        break;
    }
    return verdict(VerdictStatus::Info, "the darkest input comes out as " + samplesText(dark.output8));
}

// How dark a step's output is, on a scale that grows with darkness: the sum
// of the inks in percent, 100 less the mean light output in percent, or
// 100 less L*.
double darkness(const LinkCheck& check, OutputKind kind, const CheckedColour& step) {
    if (kind == OutputKind::Ink) {
        return inkSum(step);
    }
    if (kind == OutputKind::Lab) {
        return 100.0 - labOfColour(check, step).L;
    }
    double light = 0;
    for (std::size_t c = 0; c < step.output8.size(); ++c) {
        light += percentOf16(step.sixteen(c));
    }
    // Needs at least one output. Light outputs of 100, 50 and 0 % have a mean of 50 and so a
    // darkness of 50.
    return 100.0 - light / static_cast<double>(step.output8.size());
}

// Compares each step with its neighbour in stored order, which has to run from light to dark, and
// reports the first one that gets lighter by more than the tolerance. Later reversals are not
// mentioned, and a ramp of one step has nothing to compare and is good.
Verdict rampVerdict(const LinkCheck& check, const CheckedRamp& ramp) {
    const OutputKind kind = outputKind(check);
    if (kind == OutputKind::Other || ramp.steps.empty()) {
        return verdict(VerdictStatus::Info, "not judged: the outputs are neither inks, light nor CIELab");
    }
    for (std::size_t i = 1; i < ramp.steps.size(); ++i) {
        const CheckedColour& before = ramp.steps[i - 1];
        const CheckedColour& step = ramp.steps[i];
        const double was = darkness(check, kind, before);
        const double is = darkness(check, kind, step);
        // Darkness is on one scale for every kind, so one test serves inks, light and Lab. From
        // 60.0, a fall to 59.0 is tolerated and a fall to 58.5 is reported.
        if (is < was - kRampLighterTolerance) {
            std::string what;
            // Only the wording depends on the kind. For Lab and light the darkness is turned back
            // into the figure a user knows, so a darkness of 80 is shown as L* 20. The default
            // case is light, since Other has already returned.
            switch (kind) {
            case OutputKind::Ink:
                what = formatted("ink falls from %.1f %% to %.1f %%", was, is);
                break;
            case OutputKind::Lab:
                what = formatted("L* rises from %.1f to %.1f", 100.0 - was, 100.0 - is);
                break;
            default:
                what = formatted("the output lightens from %.1f %% to %.1f %% of full", 100.0 - was, 100.0 - is);
                break;
            }
            return verdict(VerdictStatus::Check,
                           formatted("lighter at %d %% than at %d %%: ", step.percent, before.percent) + what);
        }
    }
    return verdict(VerdictStatus::Good, "every step is at least as dark as the one before");
}

// The only verdict that gives Pass or Fail, because only here does the user supply a limit.
// Without a limit the maximum is merely reported.
Verdict coverageVerdict(const LinkCheck& check, const CheckLimits& limits) {
    const CoverageCheck& coverage = check.coverage;
    // A limit that cannot be tested yields Info and not Pass, and the text says so, lest the user
    // think the link was measured against it.
    if (!coverage.applies) {
        return verdict(VerdictStatus::Info,
                       limits.hasCoverageLimit
                           ? "no ink channels to add up (fewer than 4 ink outputs); the limit of " +
                                 limitText(limits.coverageLimitPercent) + " does not apply"
                           : std::string("not applicable (fewer than 4 ink outputs)"));
    }
    const double maximum = coverage.maximumPercent();
    if (!limits.hasCoverageLimit) {
        return verdict(VerdictStatus::Info,
                       formatted("the most ink any colour gets, every channel added up: %.2f %%; no limit given",
                                 maximum));
    }
    const std::string limit = limitText(limits.coverageLimitPercent);
    // The tolerance is added to the limit, not taken off the figure shown: with a limit of 300, a
    // maximum of 300.04 passes and is still printed as 300.04, while 300.06 fails.
    if (maximum < limits.coverageLimitPercent + kCoverageTolerancePercent) {
        return verdict(VerdictStatus::Pass, formatted("%.2f %% at most, within the limit of ", maximum) + limit);
    }
    return verdict(VerdictStatus::Fail, formatted("%.2f %% at most, above the limit of ", maximum) + limit);
}

// keepsKOnly decides the status for both kinds of link; fromGrey only changes the wording, as a
// grey input has no K of its own to speak of.
Verdict kVerdict(const LinkCheck& check) {
    const KPreservationCheck& k = check.kPreservation;
    if (!k.applies) {
        return verdict(VerdictStatus::Info, "not applicable (not a CMYK to CMYK or grey to CMYK link)");
    }
    if (k.fromGrey) {
        if (k.keepsKOnly()) {
            return verdict(VerdictStatus::Good,
                           formatted("greys stay K only: no C, M or Y above %.0f %% (largest %.2f %%)",
                                     KPreservationCheck::kTolerancePercent, k.largestPercent()));
        }
        // k.channel is used as an index only when K-only has failed, so it must then name a real
        // output. inputK is on a 0 to 255 scale: 51 is shown as 20.0 %.
        return verdict(VerdictStatus::Check,
                       formatted("greys also get C, M or Y: %s %.2f %% at grey %.1f %%; a rich black, or grey "
                                 "photos that print in several inks",
                                 check.outputNames[static_cast<std::size_t>(k.channel)].c_str(),
                                 k.largestPercent(), k.inputK * 100.0 / 255.0));
    }
    if (k.keepsKOnly()) {
        return verdict(VerdictStatus::Good,
                       formatted("K-only inputs stay K only: no C, M or Y above %.0f %% (largest %.2f %%)",
                                 KPreservationCheck::kTolerancePercent, k.largestPercent()));
    }
    return verdict(VerdictStatus::Check,
                   formatted("K-only inputs also get C, M or Y: %s %.2f %% at K %.1f %%; greys and text in K "
                             "alone print in several inks",
                             check.outputNames[static_cast<std::size_t>(k.channel)].c_str(), k.largestPercent(),
                             k.inputK * 100.0 / 255.0));
}

// Looks for the single largest step and judges that one, since if it is within the threshold so
// are the others. On a tie the first step found is kept.
Verdict gridStepVerdict(const LinkCheck& check) {
    const GridStep* largest = nullptr;
    for (const GridStep& step : check.gridSteps) {
        if (largest == nullptr || step.step > largest->step) {
            largest = &step;
        }
    }
    if (largest == nullptr) {
        return verdict(VerdictStatus::Info, "no outputs to step through");
    }
    const double threshold = steepStepThreshold(check.gridPoints);
    const std::string name = check.outputNames[static_cast<std::size_t>(largest->channel)];
    // A step exactly at the threshold is still good. The threshold depends on the grid, because on
    // a coarse grid even a straight ramp takes large steps.
    if (largest->percent() <= threshold) {
        return verdict(VerdictStatus::Good,
                       formatted("no output jumps by more than %.0f %% between neighbouring grid points "
                                 "(largest: %s %.2f %%; 100 %% would be from none to full)",
                                 threshold, name.c_str(), largest->percent()));
    }
    return verdict(VerdictStatus::Check,
                   formatted("%s jumps %.2f %% between neighbouring grid points (100 %% is from none to full): "
                             "usual at the gamut edge or where black generation sets in, but a hard edge in "
                             "smooth gradients",
                             name.c_str(), largest->percent()));
}

// Counts every curve that turns back but names only the first, going through the input curves
// before the output curves.
Verdict curvesVerdict(const LinkCheck& check) {
    int turning = 0;
    const CheckedCurve* first = nullptr;
    // Looping over pointers to the two lists avoids copying them, which also keeps `first` valid
    // after the loop.
    for (const auto* side : {&check.inputCurves, &check.outputCurves}) {
        for (const CheckedCurve& curve : *side) {
            if (curve.turns > 0) {
                ++turning;
                first = first == nullptr ? &curve : first;
            }
        }
    }
    if (first == nullptr) {
        return verdict(VerdictStatus::Good, "every curve only rises or only falls");
    }
    // The two plural endings are opposite: one gives "1 curve turns back", three give "3 curves
    // turn back".
    return verdict(VerdictStatus::Check,
                   formatted("%d curve%s turn%s back, first %s at entry %u: tones on either side of a turn swap "
                             "their order",
                             turning, turning == 1 ? "" : "s", turning == 1 ? "s" : "",
                             curveName(check, *first).c_str(), static_cast<unsigned>(first->turnEntry)));
}

}  // namespace

// The switch has no default, so compilers that warn of unhandled enumerators can point at a new
// status; the return after it covers Info and any stray value.
const char* verdictWord(VerdictStatus status) {
    switch (status) {
    case VerdictStatus::Good:
        return "good";
    case VerdictStatus::Check:
        return "check";
    case VerdictStatus::Pass:
        return "pass";
    case VerdictStatus::Fail:
        return "fail";
    case VerdictStatus::Info:
        break;
    }
    return "info";
}

double steepStepThreshold(int gridPoints) {
    // A grid of one point or none has no steps, so 100 stands in and the division by zero is
    // avoided. Three points give a straight step of 50 and a threshold of 100, four give about
    // 66.7, and from five points on the fixed 50 applies.
    const double straight = gridPoints > 1 ? 100.0 / (gridPoints - 1) : 100.0;
    return std::min(100.0, std::max(kSteepStepPercent, 2.0 * straight));
}

double tenths(double value) {
    const double rounded = std::round(value * 10.0) / 10.0;
    // -0.04 rounds to -0.0, which compares equal to 0.0 and is replaced by it; otherwise it would
    // print as "-0.0".
    return rounded == 0.0 ? 0.0 : rounded;
}

std::string labText(const LabValue& lab) {
    return formatted("L* %.1f a* %.1f b* %.1f", tenths(lab.L), tenths(lab.a), tenths(lab.b));
}

LabValue labOfColour(const LinkCheck& check, const CheckedColour& colour) {
    // Three samples are needed for L*, a* and b*. With fewer, a default LabValue is returned and
    // no missing channel is read.
    if (colour.output8.size() < 3) {
        return LabValue();
    }
    return labOfSixteen(check.labScale, colour.sixteen(0), colour.sixteen(1), colour.sixteen(2));
}

// Channels count from 0 in the check and from 1 in the text. The name in brackets is left out if
// there is none, or if it is only the number again: channel 4 named "5" gives plain "output curve
// 5".
std::string curveName(const LinkCheck& check, const CheckedCurve& curve) {
    const auto& names = curve.output ? check.outputNames : check.inputNames;
    const std::size_t channel = static_cast<std::size_t>(curve.channel);
    std::string name = std::string(curve.output ? "output" : "input") + " curve " + std::to_string(channel + 1);
    if (channel < names.size() && names[channel] != std::to_string(channel + 1)) {
        name += " (" + names[channel] + ")";
    }
    return name;
}

LinkVerdicts judgeLink(const LinkCheck& check, const CheckLimits& limits) {
    LinkVerdicts verdicts;
    // The key colours are told apart by position alone: white first, darkest second. With fewer
    // than two, both verdicts keep their defaults, Info with an empty text.
    if (check.keyColours.size() >= 2) {
        verdicts.paperWhite = paperWhiteVerdict(check, check.keyColours[0]);
        verdicts.darkest = darkestVerdict(check, check.keyColours[1]);
    }
    for (const CheckedRamp& ramp : check.ramps) {
        verdicts.ramps.push_back(rampVerdict(check, ramp));
    }
    verdicts.coverage = coverageVerdict(check, limits);
    verdicts.kPreservation = kVerdict(check);
    verdicts.gridSteps = gridStepVerdict(check);
    verdicts.curves = curvesVerdict(check);
    return verdicts;
}

}  // namespace linkcore
