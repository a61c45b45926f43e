// The check as one JSON document, for scripts: the same figures as the text,
// integers as the engine computed them and percentages beside them.
#include <nlohmann/json.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "CheckWriters.h"
#include "DisplayText.h"

namespace linkinfo {

namespace {

using Json = nlohmann::ordered_json;

// Percentages to three decimals: enough for any 16-bit value's difference.
double rounded(double percent) { return std::round(percent * 1000.0) / 1000.0; }

// Shared by the key colours and the ramp steps. The 8-bit and 16-bit outputs go in as integers,
// and the percentages are derived here, in the same channel order.
Json colourJson(const linkcore::LinkCheck& check, const linkcore::CheckedColour& colour) {
    Json json;
    json["name"] = colour.name;
    json["input"] = colour.input;
    json["output8"] = colour.output8;
    json["output16"] = colour.output16;
    Json percents = Json::array();
    for (std::size_t c = 0; c < colour.output8.size(); ++c) {
        percents.push_back(rounded(linkcore::percentOf16(wideOutput(colour, c))));
    }
    json["outputPercent"] = percents;
    // The key is left out, not set to null, when the link's outputs are not Lab, so a reader has
    // to test for its presence.
    if (check.labOutputs()) {
        const linkcore::LabValue lab = linkcore::labOfColour(check, colour);
        json["outputLab"] = {rounded(lab.L), rounded(lab.a), rounded(lab.b)};
    }
    return json;
}

// Gives each verdict the same two fields, a status word and its text, so that callers can add keys
// beside them.
Json verdictJson(const linkcore::Verdict& verdict) {
    Json json;
    json["status"] = linkcore::verdictWord(verdict.status);
    json["text"] = displayText(verdict.text);
    return json;
}

// Judges the link afresh from the check and the limits. The verdict on the profiles is not among
// these; checkJson adds it to the returned object.
Json verdictsJson(const linkcore::LinkCheck& check, const linkcore::CheckLimits& limits) {
    const linkcore::LinkVerdicts verdicts = linkcore::judgeLink(check, limits);
    Json json;
    json["paperWhite"] = verdictJson(verdicts.paperWhite);
    json["darkest"] = verdictJson(verdicts.darkest);
    Json ramps = Json::array();
    // Ramp verdicts are matched to ramps by index alone, so judgeLink must give them in the order
    // of check.ramps and no more of them than there are ramps.
    for (std::size_t r = 0; r < verdicts.ramps.size(); ++r) {
        Json item;
        item["ramp"] = check.ramps[r].name;
        // Merges status and text into the same object; as the JSON type keeps insertion order,
        // they follow the ramp's name.
        item.update(verdictJson(verdicts.ramps[r]));
        ramps.push_back(item);
    }
    json["ramps"] = ramps;
    json["coverage"] = verdictJson(verdicts.coverage);
    // Adds to the coverage object stored on the line before, so it must come after it. A default
    // Json is null, which tells "no limit set" from a limit of 0.
    json["coverage"]["limitPercent"] = limits.hasCoverageLimit ? Json(limits.coverageLimitPercent) : Json();
    json["kPreservation"] = verdictJson(verdicts.kPreservation);
    json["gridSteps"] = verdictJson(verdicts.gridSteps);
    json["curves"] = verdictJson(verdicts.curves);
    return json;
}

// Turns a node's grid index on each axis into its position along that axis, so that a reader need
// not know the number of grid points.
Json positionsJson(const linkcore::LinkCheck& check, const std::vector<int>& node) {
    Json positions = Json::array();
    for (int index : node) {
        positions.push_back(rounded(gridPosition(check, index)));
    }
    return positions;
}

Json recordJson(const linkcore::ProfileRecord& record) {
    Json json;
    json["description"] = displayText(record.description);
    json["copyright"] = displayText(record.copyright);
    // An ID that is not set becomes null instead of a string of hex digits; the sequence entries
    // below follow the same rule.
    json["profileId"] = linkcore::isSet(record.profileId) ? Json(linkcore::hexOf(record.profileId)) : Json();
    Json sequence = Json::array();
    for (const linkcore::SequenceEntry& entry : record.sequence) {
        Json item;
        item["description"] = displayText(entry.description);
        item["manufacturer"] = signatureName(entry.manufacturer);
        item["model"] = signatureName(entry.model);
        item["manufacturerText"] = displayText(entry.manufacturerText);
        item["modelText"] = displayText(entry.modelText);
        item["technology"] = signatureName(entry.technology);
        item["profileId"] = linkcore::isSet(entry.profileId) ? Json(linkcore::hexOf(entry.profileId)) : Json();
        sequence.push_back(item);
    }
    json["sequence"] = sequence;
    return json;
}

// Rounds at the last moment, so callers pass full-precision values and do their scaling first.
Json valuesJson(const std::vector<double>& values) {
    Json json = Json::array();
    for (const double value : values) {
        json.push_back(rounded(value));
    }
    return json;
}

// The braced list becomes a JSON array [L, a, b]. The library makes an object of such a list only
// when each element is a pair starting with a string, which numbers never are.
Json labJson(const linkcore::LabValue& lab) { return {rounded(lab.L), rounded(lab.a), rounded(lab.b)}; }

// A device colour in percent of each channel's scale.
Json percentJson(const std::vector<double>& fractions) {
    // Scaled before rounding, so the three decimals are those of the percentage: 0.123456 becomes
    // 12.3456 and is written as 12.346. Rounding the fraction first would leave 12.3.
    std::vector<double> percent;
    for (const double fraction : fractions) {
        percent.push_back(fraction * 100.0);
    }
    return valuesJson(percent);
}

// Writes the recipe the comparison was made with, then one object for each set of compared
// colours, with its statistics and its worst colours.
Json accuracyJson(const linkprofiles::LinkAccuracy& accuracy) {
    Json json;
    json["source"] = displayText(accuracy.source);
    json["destination"] = displayText(accuracy.destination);
    json["intent"] = linkprofiles::nameOf(accuracy.recipe.intent);
    json["blackPointCompensation"] = accuracy.recipe.blackPointCompensation;
    json["preserveBlack"] = linkprofiles::nameOf(accuracy.recipe.preserveBlack);
    json["regularLevels"] = accuracy.regularLevels;
    json["gridPoints"] = accuracy.gridPoints;
    json["gridTaken"] = accuracy.gridTaken;
    // These keys pair by index with what accuracySets returns, so a set added or moved there needs
    // the same change here; a fourth set would read past the end of this array.
    const char* const keys[] = {"regularGrid", "linkGrid", "cellCentres"};
    const auto sets = accuracySets(accuracy);
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const linkprofiles::AccuracySet& set = *sets[i].second;
        Json item;
        item["colours"] = set.colours;
        item["mean"] = rounded(set.mean);
        item["p95"] = rounded(set.p95);
        item["max"] = rounded(set.max);
        Json worst = Json::array();
        for (const linkprofiles::ComparedColour& colour : set.worst) {
            Json entry;
            entry["deltaE"] = rounded(colour.deltaE);
            entry["input16"] = colour.input;
            entry["inputPercent"] = percentJson(fractionsOf(colour.input));
            entry["link16"] = colour.link;
            entry["linkPercent"] = percentJson(fractionsOf(colour.link));
            // The reference is already held as fractions, so it goes straight to percent and has
            // no 16-bit integers beside it, unlike the input and the link's output.
            entry["referencePercent"] = percentJson(colour.reference);
            entry["linkLab"] = labJson(colour.linkLab);
            entry["referenceLab"] = labJson(colour.referenceLab);
            worst.push_back(entry);
        }
        item["worst"] = worst;
        json[keys[i]] = item;
    }
    return json;
}

}  // namespace

// Builds the whole document in the order its keys are to appear, since the JSON type keeps
// insertion order. A null accuracy means no comparison with the profiles was made: both "profiles"
// keys are still written, as null.
std::string checkJson(const linkcore::LinkCheck& check, const linkcore::CheckLimits& limits,
                      const linkprofiles::LinkAccuracy* accuracy) {
    Json json;
    json["link"] = displayText(check.name);
    json["inputSpace"] = signatureName(check.inputSpace);
    json["outputSpace"] = signatureName(check.outputSpace);
    json["table"] = tableTypeName(check.tableType);
    // Byte 64 of an ICC header is where the rendering intent is stored; the number is written as
    // well as its name.
    json["renderingIntent"] = check.header.wordAt(64);
    json["renderingIntentName"] = intentName(check.header.wordAt(64));
    json["inputChannels"] = check.inputChannels;
    json["outputChannels"] = check.outputChannels;
    json["gridPoints"] = check.gridPoints;
    json["inputEntries"] = check.inputEntries;
    json["outputEntries"] = check.outputEntries;
    json["inputNames"] = check.inputNames;
    // Kept as a JSON array because the grey curves and grid steps below take their channel names
    // from it by index, which makes their names match this list exactly.
    Json outputNames = Json::array();
    for (const std::string& name : check.outputNames) {
        outputNames.push_back(displayText(name));
    }
    json["outputNames"] = outputNames;
    json["sixteenBit"] = check.sixteenBit;

    Json colours = Json::array();
    for (const linkcore::CheckedColour& colour : check.keyColours) {
        colours.push_back(colourJson(check, colour));
    }
    json["keyColours"] = colours;
    Json ramps = Json::array();
    for (const linkcore::CheckedRamp& ramp : check.ramps) {
        Json item;
        item["name"] = ramp.name;
        Json steps = Json::array();
        for (const linkcore::CheckedColour& step : ramp.steps) {
            Json stepJson = colourJson(check, step);
            // A step is identified by its percentage within the ramp, so the name colourJson wrote
            // is dropped.
            stepJson.erase("name");
            // New keys go at the end of an ordered object, so percent is put into a fresh one
            // first and the colour's fields are merged in after it.
            Json withPercent;
            withPercent["percent"] = step.percent;
            withPercent.update(stepJson);
            steps.push_back(withPercent);
        }
        item["steps"] = steps;
        ramps.push_back(item);
    }
    json["ramps"] = ramps;

    const linkcore::CoverageCheck& coverage = check.coverage;
    if (coverage.applies) {
        Json item;
        item["maximumPercent"] = rounded(coverage.maximumPercent());
        Json grid;
        grid["percent"] = rounded(coverage.gridPercent());
        grid["sum16"] = coverage.gridSum;
        grid["node"] = coverage.gridNode;
        grid["position"] = positionsJson(check, coverage.gridNode);
        grid["output16"] = coverage.gridOutput;
        item["grid"] = grid;
        // A negative ramp index means there is no ramp colour to report, and the "ramps" key is
        // then absent. The test also guards the casts below, which would turn -1 into a huge
        // index.
        if (coverage.ramp >= 0) {
            const linkcore::CheckedRamp& ramp = check.ramps[static_cast<std::size_t>(coverage.ramp)];
            const linkcore::CheckedColour& step = ramp.steps[static_cast<std::size_t>(coverage.step)];
            Json onRamps;
            onRamps["percent"] = rounded(coverage.rampPercent());
            onRamps["sum16"] = coverage.rampSum;
            onRamps["ramp"] = ramp.name;
            onRamps["step"] = step.percent;
            onRamps["input"] = step.input;
            item["ramps"] = onRamps;
        }
        json["coverage"] = item;
    } else {
        json["coverage"] = nullptr;
    }

    // As with coverage, the key is present even when the check does not apply, holding null then,
    // so scripts can look it up unconditionally.
    const linkcore::KPreservationCheck& k = check.kPreservation;
    if (k.applies) {
        Json item;
        item["inputs"] = k.fromGrey ? "grey" : "K only";
        item["keepsKOnly"] = k.keepsKOnly();
        item["tolerancePercent"] = linkcore::KPreservationCheck::kTolerancePercent;
        item["largestPercent"] = rounded(k.largestPercent());
        item["largest16"] = k.largest;
        // A negative channel means that none is named, and gives null.
        item["channel"] = k.channel >= 0 ? Json(check.outputNames[static_cast<std::size_t>(k.channel)]) : Json();
        item["inputK"] = k.inputK;
        json["kPreservation"] = item;
    } else {
        json["kPreservation"] = nullptr;
    }

    if (check.greyCurves.applies) {
        // Each output channel at every 8-bit amount of the one input, 0 for
        // no colour (white for grey) to 255.
        Json outputs = Json::array();
        // Curve c belongs to output channel c, so there must be no more curves than output names.
        for (std::size_t c = 0; c < check.greyCurves.outputs.size(); ++c) {
            Json item;
            item["channel"] = outputNames[c];
            item["output16"] = check.greyCurves.outputs[c];
            outputs.push_back(item);
        }
        json["greyCurves"] = outputs;
    } else {
        json["greyCurves"] = nullptr;
    }

    Json steps = Json::array();
    for (const linkcore::GridStep& step : check.gridSteps) {
        Json item;
        item["channel"] = outputNames[static_cast<std::size_t>(step.channel)];
        item["percent"] = rounded(step.percent());
        item["step16"] = step.step;
        item["node"] = step.node;
        // A negative axis gives null instead of an input name; the test has to precede the cast to
        // an unsigned index.
        item["axis"] = step.axis >= 0 ? Json(check.inputNames[static_cast<std::size_t>(step.axis)]) : Json();
        steps.push_back(item);
    }
    json["gridSteps"] = steps;

    Json curves = Json::array();
    // Loops over pointers to the two lists, input curves first, so that neither list is copied.
    for (const auto* side : {&check.inputCurves, &check.outputCurves}) {
        for (const linkcore::CheckedCurve& curve : *side) {
            Json item;
            item["side"] = curve.output ? "output" : "input";
            item["channel"] = curve.channel;
            item["name"] = displayText(curveName(check, curve));
            item["entries"] = curve.values.size();
            item["monotonic"] = curve.turns == 0;
            // The turn fields appear only for a curve that turns, so a script should test
            // "monotonic" before reading them.
            if (curve.turns > 0) {
                item["turnEntry"] = curve.turnEntry;
                item["turnPercent"] = rounded(curvePosition(curve, curve.turnEntry));
                item["turns"] = curve.turns;
            }
            curves.push_back(item);
        }
    }
    json["curves"] = curves;
    json["record"] = recordJson(check.record);
    json["profiles"] = accuracy != nullptr ? accuracyJson(*accuracy) : Json();
    json["verdicts"] = verdictsJson(check, limits);
    // Has to follow the assignment above, which replaces the whole "verdicts" object and would
    // discard a key added earlier.
    json["verdicts"]["profiles"] = accuracy != nullptr ? verdictJson(linkprofiles::judgeAccuracy(*accuracy)) : Json();
    // Indents by two spaces and leaves non-ASCII characters unescaped. The replace handler writes
    // U+FFFD for bytes that are not valid UTF-8; the library's default would throw, and one bad
    // name would cost the whole document.
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace linkinfo
