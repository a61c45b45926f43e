#include "FileConversion.h"

#include <cerrno>

#include "FileIdentity.h"
#include "FileOperations.h"
#include "FileRead.h"
#include "LinkChooser.h"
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

// The identifier under which an output that cannot be made or put in place
// fails, as the job names a refused output.
const char* const kOutputRefused = "ERR_IMAGE_OPEN_WRITEIMAGE";

void fail(FileOutcome& outcome, FaultKind fault, const std::string& identifier, const std::string& reason,
          const std::error_code& error = {}) {
    outcome.status = FileStatus::Failed;
    outcome.error = error;
    outcome.fault = fault;
    outcome.identifier = identifier;
    outcome.reason = reason;
}

FileOperations& filesOf(const FileTask& task) {
    return task.files != nullptr ? *task.files : systemFileOperations();
}

// A job's failure: the input that cannot be read (yet), the output side's
// trouble, or the file's own fault.
FaultKind faultOf(const std::string& identifier, const std::error_code& outputError) {
    if (outputError && isOutputTrouble(outputError)) {
        return FaultKind::Output;
    }
    if (identifier == "ERR_IMAGE_OPEN_READIMAGE" || identifier == "ERR_IMAGE_READ_LINE" ||
        identifier == "ERR_IMAGE_READ_HEADER") {
        return FaultKind::Unreadable;
    }
    return FaultKind::Input;
}

}  // namespace

bool isOutputTrouble(const std::error_code& error) {
    if (!error) {
        return false;
    }
    static const std::errc kTrouble[] = {
        std::errc::no_space_on_device,   std::errc::read_only_file_system, std::errc::io_error,
        std::errc::permission_denied,    std::errc::operation_not_permitted, std::errc::no_such_file_or_directory,
        std::errc::not_a_directory,      std::errc::too_many_files_open,   std::errc::too_many_files_open_in_system,
        std::errc::no_such_device,       std::errc::no_such_device_or_address, std::errc::resource_unavailable_try_again,
        std::errc::device_or_resource_busy, std::errc::timed_out,
    };
    for (const std::errc trouble : kTrouble) {
        if (error == trouble) {
            return true;
        }
    }
#ifdef EDQUOT
    if (error == std::error_code(EDQUOT, std::generic_category())) {
        return true;
    }
#endif
#ifdef ESTALE
    if (error == std::error_code(ESTALE, std::generic_category())) {
        return true;
    }
#endif
    return false;
}

ConvertedFile convertToTemporary(const FileTask& file, const linktiff::LinkChooser& links) {
    ConvertedFile converted;
    FileOutcome& outcome = converted.outcome;
    if (!file.refusal.empty()) {
        fail(outcome, FaultKind::Input, kOutputRefused, file.refusal);
        return converted;
    }
    if (file.noClobber && filesOf(file).exists(file.output)) {
        outcome.status = FileStatus::Skipped;
        outcome.reason = "its output exists";
        return converted;
    }
    // The job checks the name it writes, which is the temporary one: the
    // final name is checked here, before anything is written.
    for (const std::string& profile : links.files()) {
        const std::string clash = programsupport::outputClash(file.output, file.input, profile);
        if (!clash.empty()) {
            fail(outcome, FaultKind::Input, kOutputRefused, clash);
            return converted;
        }
    }
    const std::error_code folderError = filesOf(file).makeFolders(folderOf(file.output));
    if (folderError) {
        fail(outcome, isOutputTrouble(folderError) ? FaultKind::Output : FaultKind::Input, kOutputRefused,
             "the output folder " + folderOf(file.output) + " cannot be made: " + folderError.message(), folderError);
        return converted;
    }

    linktiff::ConversionJob job;
    job.inputPath = file.input;
    job.outputPath = temporaryPathFor(file.output);
    job.policy = *file.policy;
    job.threads = file.threads;
    job.threadStarter = file.threadStarter;
    job.stopRequested = file.stopRequested;
    job.sourceProfileCheck = file.sourceProfileCheck;
    job.pixelsWritten = file.pixelsWritten;
    job.pageSizes = file.pageSizes;
    FileMessages messages;
    const linktiff::JobResult result = linktiff::runConversionJob(job, links, messages);
    outcome.sourceProfile = result.sourceProfile;
    outcome.link = result.linkName;
    outcome.libraryMessages = messages.details();
    // A warning given before a later failure still tells about the file.
    outcome.warning = messages.warning();
    if (result.inputIdentity) {
        outcome.inputIdentity = *result.inputIdentity;
    }
    outcome.sizeKnown = result.sizeKnown;
    outcome.width = result.width;
    outcome.height = result.height;
    if (result.stopped) {
        removeQuietly(job.outputPath);
        outcome.status = FileStatus::Interrupted;
        return converted;
    }
    if (!result.converted) {
        removeQuietly(job.outputPath);
        std::string identifier = result.identifier != nullptr ? result.identifier : "ERR_IMAGE_WRITE_LINE";
        while (!identifier.empty() && (identifier.back() == '\n' || identifier.back() == '\r')) {
            identifier.pop_back();
        }
        fail(outcome, faultOf(identifier, result.outputError), identifier, messages.reasons(), result.outputError);
        return converted;
    }
    outcome.status = FileStatus::Converted;
    outcome.notices = messages.notices();
    converted.temporary = job.outputPath;
    if (file.sync) {
        // Written while the next file converts; forced when it is placed.
        filesOf(file).startWriting(converted.temporary);
    }
    return converted;
}

void placeOutput(const FileTask& task, ConvertedFile& file) {
    if (file.outcome.status != FileStatus::Converted) {
        return;
    }
    FileOperations& files = filesOf(task);
    auto failPlacing = [&](const std::string& reason, const std::error_code& error) {
        files.remove(file.temporary);
        // A refusal by the caller (its record cannot be written) is taken as
        // the output side's, as a write of the output would be.
        fail(file.outcome, !error || isOutputTrouble(error) ? FaultKind::Output : FaultKind::Input, kOutputRefused,
             reason, error);
    };
    if (task.sync) {
        const std::error_code error = files.syncFile(file.temporary);
        if (error) {
            failPlacing("the output cannot be written to the disk: " + error.message(), error);
            return;
        }
    }
    auto before = [&](const std::string& name, std::string& reason) {
        return !task.beforePlacing || task.beforePlacing(file.temporary, name, reason);
    };
    std::string name;
    if (task.keepTakenNames) {
        const FreeNameRename placed = renameToFreeName(files, file.temporary, task.output, before);
        if (placed.path.empty()) {
            if (placed.error) {
                failPlacing("the output cannot be put in place: " + placed.error.message(), placed.error);
            } else {
                failPlacing(placed.refusal, {});
            }
            return;
        }
        name = placed.path;
    } else {
        std::string reason;
        if (!before(task.output, reason)) {
            failPlacing(reason, {});
            return;
        }
        // Under noClobber an output that appeared since the conversion
        // started is left as it is, and the file counts as skipped.
        const std::error_code error = files.rename(file.temporary, task.output, !task.noClobber);
        if (task.noClobber && error == std::errc::file_exists) {
            files.remove(file.temporary);
            file.outcome = FileOutcome();
            file.outcome.status = FileStatus::Skipped;
            file.outcome.reason = "its output exists";
            return;
        }
        if (error) {
            failPlacing("the output cannot be put in place: " + error.message(), error);
            return;
        }
        name = task.output;
    }
    file.outcome.output = name;
    if (task.sync) {
        // In place already: a folder that cannot be forced to the disk only
        // leaves the rename to the system's own time, which the file's
        // outcome notes rather than undoes.
        const std::error_code error = files.syncFolder(folderOf(name));
        if (error) {
            file.outcome.notices.push_back("its folder's entry could not be forced to the disk: " + error.message());
        }
    }
}

FileOutcome convertFile(const FileTask& task, const linktiff::LinkChooser& links) {
    ConvertedFile file = convertToTemporary(task, links);
    placeOutput(task, file);
    return file.outcome;
}

}  // namespace linkconvert
