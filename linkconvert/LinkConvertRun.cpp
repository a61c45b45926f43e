/*
 * Turns a command line into one of three runs: a batch, a folder watch or the writing of a single
 * device link. Options are parsed into one CommandLine, which is then handed to the chosen mode,
 * and the mode's return value is the exit code. A batch checks its usage, plans the files,
 * installs the stop handlers, starts the links, converts on several threads and ends with summary
 * and report. The links and output settings must be ready before the policy is made from them.
 * Files already marked as skipped are left out of the conversion, and their places in the whole
 * plan are restored for the display and the outcomes.
 */
#include "LinkConvertRun.h"

#include <CLI/CLI.hpp>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BatchPlan.h"
#include "BatchReport.h"
#include "BatchRun.h"
#include "ConversionOptions.h"
#include "HotFolders.h"
#include "LinkConvertPolicy.h"
#include "LoadedLink.h"
#include "MessageSink.h"
#include "RunLinks.h"
#include "SafeOutput.h"
#include "FileIdentity.h"
#include "FileOperations.h"
#include "FileRead.h"
#include "ProgressDisplay.h"
#include "RunSettings.h"
#include "StopSignals.h"
#include "Terminal.h"
#include "TiffOutput.h"
#include "WatchConfig.h"

#ifndef LINK_PROJECT_VERSION
// Stands in when the build defines no version. LinkConvertPolicy.cpp has the same fallback for the
// Software tag, so change both together, or --version and the written files will disagree.
#define LINK_PROJECT_VERSION "unknown"
#endif

namespace linkconvert {

namespace {

// An input failed, or a link or report could not be written, though the command itself was usable.
constexpr int kFailed = 1;
// Also returned when the links cannot be started, not just for a malformed command line.
constexpr int kUsage = 2;

// The line is put together first and written with one call, so that messages from jobs on
// different threads do not mix within a line.
void printError(const std::string& line) {
    std::fputs(("linkconvert: " + line + "\n").c_str(), stderr);
    std::fflush(stderr);
}

// Returns the exit code so that a caller can report and leave in one statement.
int usageError(const std::string& message) {
    printError(message);
    printError("run 'linkconvert --help' for the options");
    return kUsage;
}

// The loaded link's messages: its identifiers are the single-image programs'
// and mean nothing here; its reasons go to standard error. The link keeps
// this sink for its life, and jobs on several threads share the link.
class LinkReasons : public linkcore::MessageSink {
public:
    void text(const std::string&) override {}
    void reason(const std::string& file, const std::string& reason) override {
        // Held over the print as well as the flag, since jobs on different threads can give
        // reasons through this one sink at the same moment.
        const std::lock_guard<std::mutex> lock(mutex_);
        given_ = true;
        printError(file + ": " + reason);
    }
    bool given() const { return given_; }

private:
    std::mutex mutex_;
    bool given_ = false;
};

std::string libraryVersion() {
    std::string version = TIFFGetVersion();
    const std::size_t end = version.find('\n');
    return end == std::string::npos ? version : version.substr(0, end);
}

// How the processors are shared: one file alone gets them all; several files
// run up to `jobs` (by default one per processor) side by side, each on its
// share of the processors.
BatchSettings sharing(std::size_t files, unsigned jobs) {
    // At least one processor, whatever the environment yields, so the shares made from this number
    // are never of zero.
    const unsigned processors = std::max(1u, programsupport::threadsFromEnvironment());
    BatchSettings settings;
    // Zero means that no --jobs was given. With 8 processors, one file gives 1 job and three files
    // give 8, which the next step brings down to 3.
    if (jobs == 0) {
        jobs = files <= 1 ? 1 : processors;
    }
    // No more jobs than files, yet at least one even for an empty plan. With --jobs 4, ten files
    // run 4 at a time, two files run 2 at a time, and no files still give 1.
    settings.parallelFiles = static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(jobs, files)));
    settings.processors = processors;
    return settings;
}

// The plan's files to convert, without the outputs it skips, and each one's
// place in the whole plan.
struct FilesToConvert {
    BatchPlan plan;
    // Parallel to plan.files: entry i is the index in the whole plan of the file at i here.
    std::vector<std::size_t> placeInPlan;
};

// Keeps the plan's order. If file 1 of files 0 to 3 is skipped, placeInPlan becomes {0, 2, 3}, so
// index 1 in the work means file 2 of the whole plan.
FilesToConvert filesToConvert(const BatchPlan& plan) {
    FilesToConvert work;
    for (std::size_t i = 0; i < plan.files.size(); ++i) {
        if (plan.files[i].skipped.empty()) {
            work.plan.files.push_back(plan.files[i]);
            work.placeInPlan.push_back(i);
        }
    }
    return work;
}

// Tells an observer of the whole plan about the files to convert, by their
// places in it.
class InWholePlan : public BatchObserver {
public:
    // Both arguments are kept by reference, so the observer and the list of places must outlive
    // this object. In convertPlan they do, as the object is gone when that function returns.
    InWholePlan(BatchObserver& observer, const std::vector<std::size_t>& placeInPlan)
        : observer_(observer), placeInPlan_(placeInPlan) {}
    void started(std::size_t index) override { observer_.started(placeInPlan_[index]); }
    void pixelsWritten(std::size_t index, std::uint64_t pixels) override {
        observer_.pixelsWritten(placeInPlan_[index], pixels);
    }
    void finished(std::size_t index, const FileOutcome& outcome) override {
        observer_.finished(placeInPlan_[index], outcome);
    }

private:
    BatchObserver& observer_;
    const std::vector<std::size_t>& placeInPlan_;
};

// What the command line says.
struct CommandLine {
    // The options that a batch, a watch and --make-link have in common, bound by
    // addConversionOptions rather than one by one in addOptions.
    ConversionOptions options;
    std::string outputPath;
    std::string suffix;
    std::string reportPath;
    std::vector<std::string> inputs;
    bool noClobber = false;
    bool quiet = false;
    bool version = false;
    // Zero for not given; the option itself takes 1 to 1024, so a user cannot pass zero.
    unsigned jobs = 0;
    std::string watchFolder;
    std::string configPath;
    std::string logPath;
    // The defaults of settle and failAfter are repeated in WatchedFolder and in the help texts;
    // keep the three alike.
    double settle = 2;
    double failAfter = 30;
    bool poll = false;
    bool replace = false;
    bool noSync = false;
    std::string makeLinkPath;
};

// The watch mode: one folder from the command line, or those of a
// configuration file.
int watchFromCommandLine(const CLI::App& app, const CommandLine& command) {
    const ConversionOptions& options = command.options;
    // The names here must be ones that are registered with the app, because CLI11's count throws
    // for an unknown option. The long name also counts uses of the short one, so "-s x" is caught
    // as --suffix.
    for (const char* batchOnly : {"--suffix", "--no-clobber"}) {
        if (app.count(batchOnly) != 0) {
            return usageError(std::string(batchOnly) + " is not for watched folders");
        }
    }
    if (!command.inputs.empty()) {
        return usageError("a watched folder takes no INPUT: files arrive in it");
    }
    HotFolderSettings settings;
    if (app.count("--config") != 0) {
        // The file says everything about its folders; the command line only
        // where the output of the whole process goes.
        for (const char* folderOption :
             {"--watch", "--output", "--link", "--to", "--source", "--intent", "--bpc", "--preserve-black", "--no-embed",
              "--recursive", "--settle", "--fail-after", "--poll", "--replace", "--resolution", "--embed",
              "--depth", "--compress", "--predictor", "--level", "--bigtiff", "--first-page", "--strip", "--strict"}) {
            if (app.count(folderOption) != 0) {
                return usageError(std::string(folderOption) + " goes into the configuration file with --config");
            }
        }
        std::string reason;
        // Fills the settings from the file first, so that the process-wide choices further down
        // can be laid over them.
        if (!readWatchConfig(command.configPath, settings, reason)) {
            return usageError(command.configPath + ": " + reason);
        }
    } else {
        if (options.links.empty() && options.to.empty()) {
            return usageError("no device link: give one with -l, or a destination profile with --to");
        }
        if (command.outputPath.empty()) {
            return usageError("no output folder: give one with -o");
        }
        // The command line describes exactly one folder; the same structure is filled as for a
        // configuration file, so both routes share the checks and the run below.
        WatchedFolder folder;
        folder.input = command.watchFolder;
        folder.output = command.outputPath;
        folder.options = options;
        folder.settleSeconds = command.settle;
        folder.failAfterSeconds = command.failAfter;
        folder.polling = command.poll;
        folder.replace = command.replace;
        settings.folders.push_back(folder);
    }
    // Asked by count, so that a job number already in the settings is replaced just when the user
    // gave one.
    if (app.count("--jobs") != 0) {
        settings.jobs = command.jobs;
    }
    if (!command.logPath.empty()) {
        settings.logPath = command.logPath;
    }
    if (!command.reportPath.empty()) {
        settings.reportPath = command.reportPath;
    }
    // The flag can add quiet but not take it away: a configuration that asks for quiet stays quiet
    // without -q.
    settings.quiet = settings.quiet || command.quiet;
    // Decided by the command line alone, overwriting what the settings held before.
    settings.sync = !command.noSync;
    // Tested after the merge, so that a "-" is refused whether it came from the configuration file
    // or from --report.
    if (settings.reportPath == "-") {
        return usageError("a watch appends its report to a file, not to standard output");
    }
    // The last check before the watch, made on the finished settings, since it compares the
    // folders with one another.
    const std::string error = hotFolderSettingsError(settings);
    if (!error.empty()) {
        return usageError(error);
    }
    return runHotFolders(settings);
}

// --make-link: the link a run with --to builds for images of the --source
// profile, written whole or not at all.
int makeLink(const CLI::App& app, const ConversionOptions& options, const std::string& path,
             const std::vector<std::string>& inputs) {
    // The source profile is required too: a run with --to can go by its images, but here there is
    // no image to go by.
    if (options.to.empty() || options.source.empty()) {
        return usageError("--make-link needs --source and --to");
    }
    for (const char* runOnly : {"--output", "--suffix", "--watch", "--config", "--report", "--link"}) {
        if (app.count(runOnly) != 0) {
            return usageError(std::string(runOnly) + " is not for --make-link, which converts nothing");
        }
    }
    if (!inputs.empty()) {
        return usageError("--make-link converts nothing: give no INPUT");
    }
    const std::string optionsError = conversionOptionsError(options);
    if (!optionsError.empty()) {
        return usageError(optionsError);
    }
    for (const std::string* profile : {&options.to, &options.source}) {
        // Tested before anything is built, because the rename at the end would put the link in the
        // profile's place.
        if (programsupport::sameFile(path, *profile)) {
            return usageError(path + ": the link would overwrite the profile " + *profile);
        }
    }
    LinkReasons reasons;
    RunLinks links(reasons);
    OutputSettings settings;
    std::vector<std::string> refusals;
    std::vector<std::string> warnings;
    // A copy, as the caller's options are const. Embedding is turned off in it because no image is
    // written here that could carry a profile.
    ConversionOptions checked = options;
    checked.noEmbed = true;
    if (!links.start(checked, settings, refusals, warnings)) {
        for (const std::string& refusal : refusals) {
            printError(refusal);
        }
        return kUsage;
    }
    std::vector<std::uint8_t> bytes;
    std::string reason;
    // Works on the links started above, so it must come after start has succeeded. A failure
    // counts as an unusable profile and gives 2, not 1.
    if (!links.buildSourceLink(bytes, reason)) {
        printError(options.source + ": " + reason);
        return kUsage;
    }
    FileOperations& files = systemFileOperations();
    // The bytes go to a temporary file first, so that a failure halfway leaves whatever stands at
    // the path as it was.
    const std::string temporary = temporaryPathFor(path);
    std::FILE* file = linkcore::openFile(temporary, "wb");
    bool written = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The file is closed even after a short write, which is why fclose stands before `written`.
    // Its result counts as well: buffered bytes may reach the disk only at the close, and a full
    // disk can show up there.
    written = file != nullptr && std::fclose(file) == 0 && written;
    std::error_code error;
    // The order matters: the contents are forced to disk before the file gets its final name, so a
    // power cut does not leave that name on an empty file. Each step runs only if the one before
    // it succeeded. After a failed write `error` is still empty, and the message then carries no
    // system reason.
    if (!written || (error = files.syncFile(temporary)) || (error = files.rename(temporary, path, true))) {
        removeQuietly(temporary);
        printError(path + ": the link cannot be written" + (error ? ": " + error.message() : std::string()));
        return kFailed;
    }
    return 0;
}

// The options, each bound to its field of `command`.
void addOptions(CLI::App& app, CommandLine& command) {
    // CLI11 keeps references to the fields and writes them during the parse, so `command` must
    // stay in place until the parse is done.
    addConversionOptions(app, command.options);
    app.add_option("--make-link", command.makeLinkPath,
                   "Write the device link --to builds for images of the --source profile to FILE, and convert "
                   "nothing")
        ->type_name("FILE");
    app.add_option("--watch", command.watchFolder,
                   "Watch FOLDER until stopped: convert each TIFF that appears into -o, then move it to FOLDER/done "
                   "(or FOLDER/failed)")
        ->type_name("FOLDER");
    app.add_option("--settle", command.settle, "With --watch: seconds a polled file must stay unchanged (default 2)")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.0, 3600.0).description(""));
    app.add_option("--fail-after", command.failAfter,
                   "With --watch: seconds a file that reads as damaged must stay unchanged before it fails "
                   "(default 30)")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.0, 86400.0).description(""));
    app.add_flag("--poll", command.poll,
                 "With --watch: poll the folder instead of using file events (network shares)");
    app.add_flag("--replace", command.replace,
                 "With --watch: an output replaces a file at its name (by default that file is kept and the output "
                 "numbered: NAME-1.tif)");
    app.add_flag("--no-sync", command.noSync,
                 "Do not force outputs to the disk before naming them (faster; a power cut may then leave an output "
                 "empty)");
    app.add_option("--config", command.configPath,
                   "Watch the folders a TOML file names, each with its link and options")
        ->type_name("FILE");
    app.add_option("--log", command.logPath, "With --watch or --config: status lines to FILE (appended)")
        ->type_name("FILE");
    app.add_option("-o,--output", command.outputPath, "The output file for one input file, else the output folder")
        ->type_name("PATH");
    app.add_option("-s,--suffix", command.suffix, "Write each output beside its input, TEXT before the extension")
        ->type_name("TEXT");
    app.add_flag("-n,--no-clobber", command.noClobber, "Skip inputs whose output exists");
    app.add_option("-j,--jobs", command.jobs, "Files converted at once (default: one per processor)")
        ->check(CLI::Range(1u, 1024u).description(""))
        ->type_name("N");
    app.add_flag("-q,--quiet", command.quiet, "Only failures on standard error");
    app.add_option("--report", command.reportPath, "Write a JSON report at the end ('-': standard output)")
        ->type_name("FILE");
    app.add_flag("--version", command.version, "Show the version and exit");
    // A name without dashes makes this a positional option, which collects the arguments that
    // belong to no other option.
    app.add_option("INPUT", command.inputs, "TIFF files and folders")->type_name("");
    app.footer("Exit codes: 0 every input converted or skipped, 1 an input failed, 2 a usage error or an unusable\n"
               "link, 130 stopped by Ctrl-C, 143 stopped by SIGTERM. See linkconvert(1).");
}

// Why a batch's command line cannot run; empty when it can.
std::string batchUsageError(const CLI::App& app, const CommandLine& command) {
    const ConversionOptions& options = command.options;
    if (options.links.empty() && options.to.empty()) {
        return "no device link: give one with -l, or a destination profile with --to";
    }
    // Goes by whether the options were given, not by their values. Exactly one of the two must be
    // there: -o and -s each settle where outputs go.
    const bool output = app.count("--output") != 0;
    const bool suffix = app.count("--suffix") != 0;
    if (!output && !suffix) {
        return "no output choice: give -o PATH or -s TEXT";
    }
    if (output && suffix) {
        return "-o and -s exclude each other";
    }
    if (command.inputs.empty()) {
        return "nothing to convert: give TIFF files or folders";
    }
    const std::string optionsError = conversionOptionsError(options);
    if (!optionsError.empty()) {
        return optionsError;
    }
    // A report that cannot be written is found now, not after the batch.
    std::string reason;
    if (!command.reportPath.empty() && !reportDestinationUsable(command.reportPath, reason)) {
        return command.reportPath + ": the report cannot be written there: " + reason;
    }
    return {};
}

// The run's links, loaded or built as the options say; false, with the
// refusals printed, when the run cannot start. The run's warnings are said
// once, before the first file, whatever the files bring.
bool startLinks(RunLinks& links, const CommandLine& command, OutputSettings& outputSettings,
                std::vector<std::string>& warnings) {
    std::vector<std::string> refusals;
    // Also fills outputSettings and the warnings, so convertPlan and the report depend on this
    // call having come first.
    if (!links.start(command.options, outputSettings, refusals, warnings)) {
        for (const std::string& refusal : refusals) {
            printError(refusal);
        }
        return false;
    }
    for (const std::string& warning : warnings) {
        // Quiet holds back the printing only; the warnings stay in the list and still go into the
        // report.
        if (!command.quiet) {
            std::fputs(("warning: " + warning + "\n").c_str(), stderr);
        }
    }
    std::fflush(stderr);
    return true;
}

// Converts the plan's files (those it does not skip), showing the progress;
// the outcome of every file of the plan.
std::vector<FileOutcome> convertPlan(const BatchPlan& plan, const RunLinks& links, const CommandLine& command,
                                     const OutputSettings& outputSettings, bool jobsGiven,
                                     const linkcore::ThreadStarter& starter, ProgressDisplay& display) {
    // Only the files to convert share the processors; the skipped outputs are
    // done with before the first starts.
    const FilesToConvert work = filesToConvert(plan);
    // The count is that of the files left to convert: of ten files with nine skipped, the
    // remaining one gets all processors to itself.
    BatchSettings settings = sharing(work.plan.files.size(), jobsGiven ? command.jobs : 0);
    settings.policy = linkConvertPolicy(outputSettings);
    settings.noClobber = command.noClobber;
    settings.sync = !command.noSync;
    settings.sourceProfileCheck = sourceProfileCheckOf(command.options);
    // The function itself is handed over, not its present answer, so a stop that comes during the
    // batch can be noticed.
    settings.stopRequested = programsupport::stopRequested;
    settings.threadStarter = starter;
    // One entry for each file of the whole plan, in its order, so that outcomes[i] belongs to
    // plan.files[i]. The summary and the report rely on this.
    std::vector<FileOutcome> outcomes(plan.files.size());
    for (std::size_t i = 0; i < plan.files.size(); ++i) {
        if (!plan.files[i].skipped.empty()) {
            outcomes[i].status = FileStatus::Skipped;
            outcomes[i].reason = plan.files[i].skipped;
            // Reported straight to the display with the whole plan's index, without going through
            // InWholePlan, whose indexes are those of the shorter work plan.
            display.finished(i, outcomes[i]);
        }
    }
    InWholePlan inWholePlan(display, work.placeInPlan);
    // Sized by the work plan, as the indexes it deals out are used on that plan.
    FileDispenser dispenser(work.plan.files.size());
    const std::vector<FileOutcome> converted = runBatch(work.plan, links, settings, dispenser, inWholePlan);
    for (std::size_t i = 0; i < converted.size(); ++i) {
        // Puts each result back in its place. With places {0, 2, 3}, converted[1] becomes
        // outcomes[2], and outcomes[1] keeps the skip recorded above.
        outcomes[work.placeInPlan[i]] = converted[i];
    }
    return outcomes;
}

// The batch's end: its summary, the report, and the exit code.
int finishBatch(const CommandLine& command, const RunLinks& links, const std::vector<std::string>& warnings,
                const BatchPlan& plan, const std::vector<FileOutcome>& outcomes, double seconds,
                ProgressDisplay& display) {
    const BatchTotals totals = totalsOf(outcomes);
    // Read once, so that the summary, the message and the exit code agree even if a stop request
    // arrives while they are being made.
    const bool stopped = programsupport::stopRequested();
    display.summary(totals, seconds, stopped);
    // After a stop request unstarted files are to be expected, so this advice is left out then.
    if (!stopped && totals.notStarted != 0) {
        // Only trouble on the output side stops a batch by itself.
        printError(std::to_string(totals.notStarted) +
                   " file(s) not started: the outputs cannot be written; run the same command again with -n once "
                   "that is mended");
    }
    // A stop takes precedence over failures: two failed files followed by Ctrl-C give 130, not 1.
    int exitCode = stopped ? programsupport::stopExitCode() : totals.failed == 0 ? 0 : kFailed;
    if (!command.reportPath.empty()) {
        std::string reason;
        const std::string text = reportText(links.reportFields(), warnings, plan, outcomes, seconds);
        if (!writeReport(command.reportPath, text, reason)) {
            printError(command.reportPath + ": " + reason);
            // A report that cannot be written turns a success into 1, but does not hide that the
            // run was stopped.
            exitCode = stopped ? exitCode : kFailed;
        }
    }
    return exitCode;
}

// A batch: files and folders given, converted, reported.
int runBatchCommand(const CLI::App& app, const CommandLine& command) {
    const std::string error = batchUsageError(app, command);
    if (!error.empty()) {
        return usageError(error);
    }
    // Started before the planning, so the reported seconds include finding the files and loading
    // or building the links, not just the conversion.
    const auto start = std::chrono::steady_clock::now();
    OutputChoice choice;
    choice.useSuffix = app.count("--suffix") != 0;
    choice.outputPath = command.outputPath;
    choice.suffix = command.suffix;
    BatchPlan plan = planBatch(command.inputs, command.options.recursive, choice);
    if (!plan.usageError.empty()) {
        return usageError(plan.usageError);
    }
    // From here on a stop request ends the run cleanly, with its report.
    programsupport::installStopHandlers();
    // Declared before the links, and so destroyed after them, because the links keep this sink for
    // their whole life.
    LinkReasons linkReasons;
    RunLinks links(linkReasons);
    OutputSettings outputSettings;
    std::vector<std::string> warnings;
    if (!startLinks(links, command, outputSettings, warnings)) {
        return kUsage;
    }
    // Quiet comes first, so -q shows failures only even on a terminal. Otherwise a terminal gets
    // the redrawn display, and a pipe or file gets plain lines.
    const ProgressStyle style = command.quiet                               ? ProgressStyle::FailuresOnly
                                : programsupport::standardErrorIsTerminal() ? ProgressStyle::Redrawn
                                                                            : ProgressStyle::FileLines;
    // The redrawn display counts in pixels from the start; the jobs take the
    // sizes over rather than read them again.
    if (style == ProgressStyle::Redrawn) {
        // Changes the plan, so it must run before the display and the conversion are given it.
        readPageSizes(plan);
    }
    // Threads the system refuses are said once, for the whole run.
    const linkcore::ThreadStarter starter = programsupport::threadStarter("linkconvert");
    ProgressDisplay display(plan, style, starter);
    const std::vector<FileOutcome> outcomes =
        convertPlan(plan, links, command, outputSettings, app.count("--jobs") != 0, starter, display);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return finishBatch(command, links, warnings, plan, outcomes, seconds, display);
}

}  // namespace

int runLinkConvert(int argc, char* argv[]) {
    CLI::App app{"Converts TIFF images through ICC device links, given or built from profiles; folders give their .tif and .tiff files.",
                 "linkconvert"};
    // CLI11 takes "/x" for an option on Windows by default, which would
    // make a path given with forward slashes an unknown option.
    app.allow_windows_style_options(false);
    CommandLine command;
    addOptions(app, command);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::ParseError& error) {
        return usageError(error.what());
    }
    // Answered before the modes check their own needs, so --version works without a link or an
    // input.
    if (command.version) {
        std::printf("linkconvert %s\n%s\n", LINK_PROJECT_VERSION, libraryVersion().c_str());
        return 0;
    }
    // Needs the parsed app and comes before the choice of mode, so that the three modes get the
    // options in the same state.
    noteGivenOptions(app, command.options);
    if (app.count("--watch") != 0 || app.count("--config") != 0) {
        return watchFromCommandLine(app, command);
    }
    // A batch or --make-link would silently ignore these, so they are refused here, where it is
    // known that no folder is watched.
    for (const char* watchOnly : {"--settle", "--fail-after", "--poll", "--log", "--replace"}) {
        if (app.count(watchOnly) != 0) {
            return usageError(std::string(watchOnly) + " needs --watch or --config");
        }
    }
    if (!command.makeLinkPath.empty()) {
        return makeLink(app, command.options, command.makeLinkPath, command.inputs);
    }
    return runBatchCommand(app, command);
}

}  // namespace linkconvert
