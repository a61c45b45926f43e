#include "FileConversion.h"

#include "FileIdentity.h"
#include "LoadedLink.h"
#include "MessageSink.h"
#include "SafeOutput.h"

namespace linkconvert {

namespace {

// Keeps one file's messages from its job, so that its failure is reported as
// one line, whole, however many files run at once.
class FileMessages : public linkcore::MessageSink {
public:
    void text(const std::string&) override {}
    void reason(const std::string&, const std::string& reason) override {
        if (!reasons_.empty()) {
            reasons_ += "; ";
        }
        reasons_ += reason;
    }
    void notice(const std::string&, const std::string& notice) override { notices_.push_back(notice); }
    void warning(const std::string&, const std::string& warning) override {
        warning_ += (warning_.empty() ? "" : "; ") + warning;
    }
    void detail(const std::string& file, const std::string& text) override { details_.push_back(file + ": " + text); }
    const std::string& reasons() const { return reasons_; }
    const std::vector<std::string>& notices() const { return notices_; }
    const std::string& warning() const { return warning_; }
    const std::vector<std::string>& details() const { return details_; }

private:
    std::string reasons_;
    std::vector<std::string> notices_;
    std::string warning_;
    std::vector<std::string> details_;
};

void fail(FileOutcome& outcome, const std::string& identifier, const std::string& reason) {
    outcome.status = FileStatus::Failed;
    outcome.identifier = identifier;
    outcome.reason = reason;
}

}  // namespace

const char* const kOutputRefused = "ERR_IMAGE_OPEN_WRITEIMAGE";

FileOutcome convertFile(const FileTask& file, const linktiff::LoadedLink& link) {
    FileOutcome outcome;
    if (!file.refusal.empty()) {
        fail(outcome, kOutputRefused, file.refusal);
        return outcome;
    }
    if (file.noClobber && pathExists(file.output)) {
        outcome.status = FileStatus::Skipped;
        return outcome;
    }
    // The job checks the name it writes, which is the temporary one: the
    // final name is checked here, before anything is written.
    const std::string clash = programsupport::outputClash(file.output, file.input, link.path());
    if (!clash.empty()) {
        fail(outcome, kOutputRefused, clash);
        return outcome;
    }
    std::string reason;
    if (!makeOutputFolder(file.output, reason)) {
        fail(outcome, kOutputRefused, reason);
        return outcome;
    }

    linktiff::ConversionJob job;
    job.inputPath = file.input;
    job.outputPath = temporaryPathFor(file.output);
    job.profilePath = link.path();
    job.policy = *file.policy;
    job.threads = file.threads;
    job.stopRequested = file.stopRequested;
    job.sourceProfileCheck = file.sourceProfileCheck;
    job.pixelsWritten = file.pixelsWritten;
    FileMessages messages;
    const linktiff::JobResult result = linktiff::runConversionJob(job, link, messages);
    outcome.libraryMessages = messages.details();
    outcome.sizeKnown = result.sizeKnown;
    outcome.width = result.width;
    outcome.height = result.height;
    if (result.stopped) {
        removeQuietly(job.outputPath);
        outcome.status = FileStatus::Interrupted;
        return outcome;
    }
    if (!result.converted) {
        removeQuietly(job.outputPath);
        std::string identifier = result.identifier != nullptr ? result.identifier : "ERR_IMAGE_WRITE_LINE";
        while (!identifier.empty() && (identifier.back() == '\n' || identifier.back() == '\r')) {
            identifier.pop_back();
        }
        fail(outcome, identifier, messages.reasons());
        return outcome;
    }
    if ((file.beforePlacing && !file.beforePlacing(job.outputPath, reason)) ||
        !putInPlace(job.outputPath, file.output, reason)) {
        removeQuietly(job.outputPath);
        fail(outcome, kOutputRefused, reason);
        return outcome;
    }
    outcome.status = FileStatus::Converted;
    outcome.notices = messages.notices();
    outcome.warning = messages.warning();
    return outcome;
}


}  // namespace linkconvert
