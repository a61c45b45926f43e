/*
 * Turns the outcomes of a batch into its JSON report and puts that text in a file or on standard
 * output. The caller hands reportText the fields that describe the links; it adds an entry per
 * file through addOutcomeFields, then the counts that totalsOf makes of the same outcomes. The
 * destination is handled twice: reportDestinationUsable tries it out before the conversions, and
 * writeReport opens it again for the finished text. Nothing is shared between the calls, so a
 * destination that passed the trial can still fail at the end, and both calls tell why through
 * `reason`.
 */
#include "BatchReport.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "FileRead.h"
#include "Md5.h"
#include "NameText.h"

namespace linkconvert {

namespace {

// Failed leaves the switch for the last return, so a value outside the listed ones also reads as
// "failed". The words are part of the report's format, and whoever reads the reports depends on
// them.
const char* statusName(FileStatus status) {
    switch (status) {
    case FileStatus::Converted:
        return "converted";
    case FileStatus::Skipped:
        return "skipped";
    case FileStatus::Interrupted:
        return "interrupted";
    case FileStatus::NotStarted:
        return "not_started";
    case FileStatus::Failed:
        break;
    }
    return "failed";
}

}  // namespace

// Reads the first 100 bytes and spells out the last 16 of them, which gives the 32 digits. A file
// that cannot be opened, is shorter than 100 bytes or has only zeros there falls through to the
// MD5.
LinkIdentity linkIdentityOf(const std::string& linkPath) {
    std::array<unsigned char, 100> header{};
    {
        // The inner block closes the file before md5OfFile reads it by its path. A null handle is
        // no trouble, as unique_ptr does not call fclose on it.
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(linkcore::openFile(linkPath, "rb"), std::fclose);
        if (file && std::fread(header.data(), 1, header.size(), file.get()) == header.size()) {
            static const char kHex[] = "0123456789abcdef";
            std::string id;
            bool allZero = true;
            for (std::size_t i = 84; i < 100; ++i) {
                allZero = allZero && header[i] == 0;
                // High half first: byte 0xA7 gives 10 and 7, hence "a7".
                id += kHex[header[i] >> 4];
                id += kHex[header[i] & 15];
            }
            if (!allZero) {
                return {"profile_id", id};
            }
        }
    }
    return {"md5", linkcore::md5OfFile(linkPath)};
}

// The fields come out in the order they are set here, because ordered_json keeps insertion order.
void addOutcomeFields(nlohmann::ordered_json& entry, const std::string& input, const std::string& output,
                      const FileOutcome& outcome) {
    // Names as lines show them: every byte told, whatever the name holds.
    entry["input"] = shownName(input);
    // A file skipped as an output of the command has none of its own.
    entry["output"] = output.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(shownName(output));
    entry["status"] = statusName(outcome.status);
    // A failure has both fields even when they are empty, while a skip gets a reason only if there
    // is one.
    if (outcome.status == FileStatus::Failed) {
        entry["identifier"] = outcome.identifier;
        entry["reason"] = outcome.reason;
    } else if (outcome.status == FileStatus::Skipped && !outcome.reason.empty()) {
        entry["reason"] = outcome.reason;
    }
    // Only a run that chooses a link per file names them.
    if (!outcome.link.empty() || !outcome.sourceProfile.empty()) {
        // Both keys are written as soon as either is known, with null for the other, so a reader
        // can tell a missing link from a run that does not choose links.
        entry["source_profile"] = outcome.sourceProfile.empty() ? nlohmann::ordered_json(nullptr)
                                                                : nlohmann::ordered_json(outcome.sourceProfile);
        entry["link"] = outcome.link.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(outcome.link);
    }
    if (!outcome.warning.empty()) {
        entry["warning"] = outcome.warning;
    }
    if (!outcome.notices.empty()) {
        entry["notices"] = outcome.notices;
    }
    if (outcome.sizeKnown) {
        entry["width"] = outcome.width;
        entry["height"] = outcome.height;
    } else {
        entry["width"] = nullptr;
        entry["height"] = nullptr;
    }
    entry["seconds"] = outcome.seconds;
}

std::string reportText(const nlohmann::ordered_json& linkFields, const std::vector<std::string>& warnings,
                       const BatchPlan& plan, const std::vector<FileOutcome>& outcomes, double seconds) {
    nlohmann::ordered_json report = linkFields;
    if (!warnings.empty()) {
        report["warnings"] = warnings;
    }
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    // Stops at the shorter of the two lists, since entry i pairs file i of the plan with outcome
    // i. The totals below count every outcome given.
    for (std::size_t i = 0; i < plan.files.size() && i < outcomes.size(); ++i) {
        nlohmann::ordered_json entry;
        addOutcomeFields(entry, plan.files[i].input, plan.files[i].output, outcomes[i]);
        files.push_back(entry);
    }
    report["files"] = files;
    const BatchTotals totals = totalsOf(outcomes);
    report["totals"]["converted"] = totals.converted;
    report["totals"]["skipped"] = totals.skipped;
    report["totals"]["failed"] = totals.failed;
    // Only a stopped batch has these; a finished one's files all ended.
    if (totals.interrupted + totals.notStarted != 0) {
        report["totals"]["interrupted"] = totals.interrupted;
        report["totals"]["not_started"] = totals.notStarted;
    }
    report["totals"]["seconds"] = seconds;
    // Names that are not valid UTF-8 are kept readable rather than refused.
    return report.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

bool reportDestinationUsable(const std::string& destination, std::string& reason) {
    if (destination == "-") {
        return true;
    }
    const std::filesystem::path path = linkcore::pathFromUtf8(destination);
    std::error_code error;
    // Must be asked before the open: append mode creates a missing file, which would afterwards
    // look like a report that was there already.
    const bool existed = std::filesystem::exists(path, error) && !error;
    // Opened for appending, an existing report keeps its bytes until the
    // batch's own replaces them.
    std::FILE* file = linkcore::openFile(destination, "ab");
    if (file == nullptr) {
        reason = std::strerror(errno);
        return false;
    }
    std::fclose(file);
    if (!existed) {
        // Takes away the empty file the trial made, which would otherwise remain if the batch
        // ended without a report.
        std::filesystem::remove(path, error);
    }
    return true;
}

bool writeReport(const std::string& destination, const std::string& text, std::string& reason) {
    if (destination == "-") {
        const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
        // The flush stands first in the condition so that it runs even after a short write. Output
        // that was only buffered may show its failure here rather than in fwrite.
        if (std::fflush(stdout) != 0 || !written) {
            reason = "the report cannot be written to standard output";
            return false;
        }
        return true;
    }
    // Opening with "wb" empties an existing report at once, so a write that fails later does not
    // bring the old one back.
    std::FILE* file = linkcore::openFile(destination, "wb");
    if (file == nullptr) {
        reason = std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // The file is closed whether or not the write succeeded, and the result counts: the last
    // buffered bytes go out here, and a full disk may be noticed only now.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        reason = "the report cannot be written completely";
        return false;
    }
    return true;
}

}  // namespace linkconvert
