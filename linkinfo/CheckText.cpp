// The check as plain text: a few lines of figures, then the key colours and
// ramps as tables of numbers.
#include <string>
#include <vector>

#include "CheckWriters.h"
#include "DisplayText.h"
#include "MessageSink.h"

namespace linkinfo {

namespace {

using linkcore::formatted;

// Left-aligns the name in 20 columns so that the values line up. A longer name is not cut but
// pushes its value to the right; "Curves not monotonic" fills the 20 exactly.
std::string label(const std::string& name) { return formatted("%-20s: ", name.c_str()); }

// Each sample takes four columns, so 255 still has a space before it. columnsLine sets its 8-bit
// headings to the same width; change both together.
std::string samples(const std::vector<std::uint8_t>& values) {
    std::string text;
    for (std::uint8_t v : values) {
        text += formatted("%4u", static_cast<unsigned>(v));
    }
    return text;
}

// Gives a grid point twice: as raw indices and as a percentage along each input. On a 33-point
// grid index 16 shows as 50.0 %, being 16 * 100 / 32. The node holds one index per input, so
// inputNames must be at least as long.
std::string nodeText(const linkcore::LinkCheck& check, const std::vector<int>& node) {
    std::string indices;
    std::string positions;
    for (std::size_t a = 0; a < node.size(); ++a) {
        indices += (a == 0 ? "" : " ") + std::to_string(node[a]);
        positions += formatted("%s%s %.1f %%", a == 0 ? "" : ", ", check.inputNames[a].c_str(),
                               gridPosition(check, node[a]));
    }
    return "grid point [" + indices + "] (" + positions + ")";
}

// "input -> 8-bit | 16-bit | percent", each column aligned.
std::string colourLine(const linkcore::LinkCheck& check, const linkcore::CheckedColour& colour,
                       const std::string& name) {
    // The indent and the name field make 14 columns, which columnsLine leaves blank. A name over
    // 12 characters would shift the rest of its row.
    std::string line = formatted("  %-12s", name.c_str()) + samples(colour.input) + "  ->" + samples(colour.output8);
    // The row decides by the colour's own 16-bit values, while the heading decides by
    // check.sixteenBit; the columns line up only while the two agree.
    if (!colour.output16.empty()) {
        line += "  |";
        for (std::uint16_t v : colour.output16) {
            line += formatted("%6u", static_cast<unsigned>(v));
        }
    }
    // Percentages come from the 16-bit scale, so where the 16-bit path was prepared they are finer
    // than the 8-bit column beside them.
    if (inkOutputs(check)) {
        line += "  |";
        for (std::size_t c = 0; c < colour.output8.size(); ++c) {
            line += formatted("%6.1f", linkcore::percentOf16(wideOutput(colour, c)));
        }
    } else if (check.labOutputs()) {
        const linkcore::LabValue lab = linkcore::labOfColour(check, colour);
        line += formatted("  |%7.1f%7.1f%7.1f", linkcore::tenths(lab.L), linkcore::tenths(lab.a),
                          linkcore::tenths(lab.b));
    }
    return line + "\n";
}

// Builds the heading by the same widths as colourLine: 4 per 8-bit sample, 6 per 16-bit value, 6
// per percentage and 7 per Lab figure, with blanks in place of "->" and "|". The precision in
// formats such as %4.4s also cuts long channel names, so that they cannot push later columns
// aside.
std::string columnsLine(const linkcore::LinkCheck& check) {
    std::string line = "  " + std::string(12, ' ');
    for (const std::string& name : check.inputNames) {
        line += formatted("%4.4s", name.c_str());
    }
    line += "    ";
    for (const std::string& name : check.outputNames) {
        line += formatted("%4.4s", name.c_str());
    }
    if (check.sixteenBit) {
        line += "   ";
        for (const std::string& name : check.outputNames) {
            line += formatted("%6.6s", name.c_str());
        }
    }
    if (inkOutputs(check)) {
        line += "   ";
        for (const std::string& name : check.outputNames) {
            line += formatted("%5.5s%%", name.c_str());
        }
    } else if (check.labOutputs()) {
        line += "        L*     a*     b*";
    }
    return line + "\n";
}

// "  paper white       : no ink where the paper is white: good"
std::string verdictLine(const std::string& name, const linkcore::Verdict& verdict) {
    // The two-space indent is part of the padded label, which leaves 18 columns for the name
    // before the colon moves.
    return label("  " + name) + displayText(verdict.text) + ": " + linkcore::verdictWord(verdict.status) + "\n";
}

// The link against the profiles it was made from.
std::string accuracyText(const linkcore::LinkCheck& check, const linkprofiles::LinkAccuracy& accuracy) {
    std::string text = "\nAgainst the profiles (the link through the engine's 16-bit path against the profiles' "
                       "own transform in floating point, both made Lab through the destination; dE2000)\n";
    text += label("  Source") + displayText(accuracy.source) + "\n";
    text += label("  Destination") + displayText(accuracy.destination) + "\n";
    text += label("  Recipe") + linkprofiles::describe(accuracy.recipe) + "\n";
    // The empty first cell and the 8-column headings repeat the widths of the row format below.
    text += formatted("  %-30s%8s%8s%8s%8s\n", "", "colours", "mean", "p95", "max");
    for (const auto& named : accuracySets(accuracy)) {
        const linkprofiles::AccuracySet& set = *named.second;
        // The cast makes the argument match %lu whatever integer type the count has; a mismatch in
        // a printf-style call is undefined behaviour.
        text += formatted("  %-30s%8lu%8.2f%8.2f%8.2f\n", named.first.c_str(), static_cast<unsigned long>(set.colours),
                          set.mean, set.p95,
                          set.max);
    }
    text += "  Worst colours (input -> link | profiles)\n";
    for (const auto& worst : worstColours(accuracy)) {
        const linkprofiles::ComparedColour& colour = *worst.second;
        // Cuts the set's name before its bracket to fit 16 columns: "regular grid (20 levels)"
        // becomes "regular grid". "cell centres" has no bracket, so find gives npos and substr
        // keeps the whole name. The input and link colours are 16-bit values and need fractionsOf;
        // the reference is passed on as fractions already.
        text += formatted("    dE %5.2f  %-16s ", colour.deltaE, worst.first.substr(0, worst.first.find(" (")).c_str()) +
                deviceText(check.inputSpace, check.inputNames, fractionsOf(colour.input)) + " -> " +
                deviceText(check.outputSpace, check.outputNames, fractionsOf(colour.link)) + " | " +
                deviceText(check.outputSpace, check.outputNames, colour.reference) + "\n";
    }
    return text + verdictLine("verdict", linkprofiles::judgeAccuracy(accuracy));
}

}  // namespace

std::string checkText(const linkcore::LinkCheck& check, const linkcore::CheckLimits& limits,
                      const linkprofiles::LinkAccuracy* accuracy) {
    // Everything is judged once here and the verdicts are placed below beside their figures. The
    // comparison with the profiles is the exception: accuracyText judges it itself, without these
    // limits.
    const linkcore::LinkVerdicts verdicts = linkcore::judgeLink(check, limits);
    std::string text;
    text += label("Link") + displayText(check.name) + "\n";
    text += label("Colour spaces") + signatureName(check.inputSpace) + " -> " + signatureName(check.outputSpace) +
            formatted(", %d inputs, %d outputs\n", check.inputChannels, check.outputChannels);
    text += label("Tables") + tableTypeName(check.tableType) +
            formatted(", %d grid points, input curves of %u entries, output curves of %u entries\n",
                      check.gridPoints, check.inputEntries, check.outputEntries);
    // Byte offset 64 of an ICC header holds the rendering intent.
    text += label("Rendering intent") + intentName(check.header.wordAt(64)) + "\n";
    // Texts out of the profile go through displayText, so a line break inside one cannot split
    // this line-based layout.
    text += label("Description") + displayText(check.record.description) + "\n";
    text += label("Copyright") + displayText(check.record.copyright) + "\n";
    for (std::size_t i = 0; i < check.record.sequence.size(); ++i) {
        const linkcore::SequenceEntry& entry = check.record.sequence[i];
        // Whatever the entry records of the profile, most telling first.
        std::string line;
        // Emptiness is tested on the text as shown, and "; " is added only once something stands
        // before it, so absent parts leave no stray separators.
        for (const std::string* part : {&entry.description, &entry.manufacturerText, &entry.modelText}) {
            const std::string shown = displayText(*part);
            if (!shown.empty()) {
                line += (line.empty() ? "" : "; ") + shown;
            }
        }
        if (linkcore::isSet(entry.profileId)) {
            line += " ID " + linkcore::hexOf(entry.profileId);
        }
        // The first entry is tested first, so a sequence with a single entry is labelled "Source".
        // With three entries the labels are Source, Profile 2 and Destination.
        text += label(i == 0 ? "Source" : i + 1 == check.record.sequence.size() ? "Destination"
                                                                                 : "Profile " + std::to_string(i + 1)) +
                line + "\n";
    }

    // The heading opens a bracket that each branch of its last piece closes. Ink is tested before
    // Lab, in the same order as in colourLine and columnsLine, so that the heading names the
    // columns really printed.
    text += "\nKey colours (input -> 8-bit output";
    text += check.sixteenBit ? " | 16-bit output" : "";
    text += inkOutputs(check) ? " | percent)\n" : check.labOutputs() ? " | L*a*b*)\n" : ")\n";
    text += columnsLine(check);
    for (const linkcore::CheckedColour& colour : check.keyColours) {
        text += colourLine(check, colour, colour.name);
    }
    text += verdictLine("paper white", verdicts.paperWhite);
    text += verdictLine("darkest", verdicts.darkest);
    // Ramps and their verdicts are matched by index, so verdicts.ramps needs an entry for each of
    // check.ramps, in the same order.
    for (std::size_t r = 0; r < check.ramps.size(); ++r) {
        const linkcore::CheckedRamp& ramp = check.ramps[r];
        text += "\nRamp " + ramp.name + " (" + rampDirection(check) + ")\n";
        text += columnsLine(check);
        for (const linkcore::CheckedColour& step : ramp.steps) {
            text += colourLine(check, step, formatted("%3d %%", step.percent));
        }
        text += verdictLine("verdict", verdicts.ramps[r]);
    }

    text += "\n";
    const linkcore::CoverageCheck& coverage = check.coverage;
    if (coverage.applies) {
        text += label("Total area coverage") + formatted("%.2f %%\n", coverage.maximumPercent());
        std::string inks;
        // Lists the ink amounts at the grid point with the largest coverage, converted from the
        // 16-bit scale and named by output index.
        for (std::size_t c = 0; c < coverage.gridOutput.size(); ++c) {
            inks += formatted(" %s %.1f", check.outputNames[c].c_str(), linkcore::percentOf16(coverage.gridOutput[c]));
        }
        text += label("  on the grid") + formatted("%.2f %% at ", coverage.gridPercent()) +
                nodeText(check, coverage.gridNode) + ":" + inks + "\n";
        // A negative ramp index means there is no ramp figure to show. The test must come before
        // the casts, since a negative int would become a huge std::size_t index.
        if (coverage.ramp >= 0) {
            const linkcore::CheckedRamp& ramp = check.ramps[static_cast<std::size_t>(coverage.ramp)];
            const linkcore::CheckedColour& step = ramp.steps[static_cast<std::size_t>(coverage.step)];
            text += label("  on the ramps") +
                    formatted("%.2f %% at %s %d %% (input%s)\n", coverage.rampPercent(), ramp.name.c_str(),
                              step.percent, samples(step.input).c_str());
        }
        text += verdictLine("verdict", verdicts.coverage);
    } else {
        text += label("Total area coverage") + "not applicable (fewer than 4 ink outputs)\n";
        // Without a coverage figure the verdict is shown only when a limit was given. It still
        // matters then, because runCheck takes its exit code from the coverage verdict.
        if (limits.hasCoverageLimit) {
            text += verdictLine("verdict", verdicts.coverage);
        }
    }
    const linkcore::KPreservationCheck& k = check.kPreservation;
    if (k.applies) {
        text += label(k.fromGrey ? "Grey stays K only" : "K only stays K only") +
                (k.keepsKOnly() ? "yes" : "no") + formatted(" (largest C, M or Y %.2f %%", k.largestPercent());
        // A negative channel means no output is named, and the bracket then holds only the largest
        // percentage and the tolerance.
        if (k.channel >= 0) {
            const char* name = check.outputNames[static_cast<std::size_t>(k.channel)].c_str();
            // inputK counts as ink, so for a grey link the device value is its complement: inputK
            // 51 prints as grey 20.0 % (input 204). For a CMYK link the same 51 prints as K 51
            // (20.0 %).
            text += k.fromGrey ? formatted(": %s at grey %.1f %% (input %u)", name, k.inputK * 100.0 / 255.0,
                                           255U - k.inputK)
                               : formatted(": %s at K %u (%.1f %%)", name, static_cast<unsigned>(k.inputK),
                                           k.inputK * 100.0 / 255.0);
        }
        text += formatted("; tolerance %.1f %%)\n", linkcore::KPreservationCheck::kTolerancePercent);
        text += verdictLine("verdict", verdicts.kPreservation);
    } else {
        text += label("K only stays K only") + "not applicable (not a CMYK to CMYK or grey to CMYK link)\n";
    }
    text += "Largest grid steps (how far one output moves between neighbouring grid points, output curves "
            "applied; 100 % is from none to full)\n";
    for (const linkcore::GridStep& step : check.gridSteps) {
        const std::string name = check.outputNames[static_cast<std::size_t>(step.channel)];
        // A negative axis marks an output with no step to locate, so its node and axis are left
        // unread.
        if (step.axis < 0) {
            text += label("  " + name) + "0.00 %\n";
            continue;
        }
        text += label("  " + name) + formatted("%.2f %% from ", step.percent()) + nodeText(check, step.node) +
                " along " + check.inputNames[static_cast<std::size_t>(step.axis)] + "\n";
    }
    // The turning curves are gathered before their label is written, because the label's line
    // reads "none" when there are none and otherwise ends so that the list can start below it.
    std::string turning;
    for (const auto* curves : {&check.inputCurves, &check.outputCurves}) {
        for (const linkcore::CheckedCurve& curve : *curves) {
            // Only curves that change direction are listed, input curves first. The entry counts
            // from 0, so entry 128 of 256 lies at 128 * 100 / 255 = 50.2 %, and the last entry
            // would read 255 of 256.
            if (curve.turns > 0) {
                turning += label("  " + curveName(check, curve)) +
                           formatted("turns at entry %u of %u (%.1f %%), %d turn%s\n", static_cast<unsigned>(curve.turnEntry),
                                     static_cast<unsigned>(curve.values.size()), curvePosition(curve, curve.turnEntry), curve.turns,
                                     curve.turns == 1 ? "" : "s");
            }
        }
    }
    text += verdictLine("verdict", verdicts.gridSteps);
    text += label("Curves not monotonic") + (turning.empty() ? "none\n" : "\n" + turning);
    text += verdictLine("verdict", verdicts.curves);
    if (accuracy != nullptr) {
        text += accuracyText(check, *accuracy);
    }
    return text;
}

}  // namespace linkinfo
