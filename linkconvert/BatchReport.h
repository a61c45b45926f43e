// The batch's report as JSON: the links it was converted with (named by
// their bytes), each file's outcome in plan order, and the totals.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "BatchPlan.h"
#include "BatchRun.h"

namespace linkconvert {

// The link's identity for the report: its profile ID (header bytes 84 to 99)
// when it has one, else the MD5 of its bytes. `key` is "profile_id" or
// "md5"; `value` 32 hex digits, empty when the file cannot be read.
struct LinkIdentity {
    std::string key;
    std::string value;
};
LinkIdentity linkIdentityOf(const std::string& linkPath);

// Adds one file's fields to `entry`: its input, output (null when empty) and
// status, the identifier and reason of a failure, the reason of a skip, its
// source profile and link when the run chooses links per file, its
// warning and notices, its size (null when unknown) and its seconds. The batch's report lists such
// entries; a watch appends them one per line.
void addOutcomeFields(nlohmann::ordered_json& entry, const std::string& input, const std::string& output,
                      const FileOutcome& outcome);

// The report's text: first `linkFields`, what the run's links are (see
// RunLinks::reportFields); then `warnings`, the run's own (what the link's
// record leaves unchecked, a profile to embed that is not its destination),
// listed when there are any; then the files, in plan order, and the totals.
std::string reportText(const nlohmann::ordered_json& linkFields, const std::vector<std::string>& warnings,
                       const BatchPlan& plan, const std::vector<FileOutcome>& outcomes, double seconds);

// Whether the report can be written to `destination` at the end, asked
// before the batch starts so that a bad path costs no conversions: its folder
// exists and takes the file, or the file there may be written. Nothing of an
// existing file changes. False, with `reason`, when it cannot.
bool reportDestinationUsable(const std::string& destination, std::string& reason);

// Writes the text to the file at `destination` (UTF-8), or to standard
// output for "-". False, with `reason`, when it cannot.
bool writeReport(const std::string& destination, const std::string& text, std::string& reason);

}  // namespace linkconvert
