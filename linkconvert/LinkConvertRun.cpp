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
#define LINK_PROJECT_VERSION "unknown"
#endif

namespace linkconvert {

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

void printError(const std::string& line) {
    std::fputs(("linkconvert: " + line + "\n").c_str(), stderr);
    std::fflush(stderr);
}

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
    const unsigned processors = std::max(1u, programsupport::threadsFromEnvironment());
    BatchSettings settings;
    if (jobs == 0) {
        jobs = files <= 1 ? 1 : processors;
    }
    settings.parallelFiles = static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(jobs, files)));
    settings.processors = processors;
    return settings;
}

// The plan's files to convert, without the outputs it skips, and each one's
// place in the whole plan.
struct FilesToConvert {
    BatchPlan plan;
    std::vector<std::size_t> placeInPlan;
};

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

// The watch mode: one folder from the command line, or those of a
// configuration file.
int watchFromCommandLine(const CLI::App& app, const ConversionOptions& options, const std::string& outputPath,
                         const std::string& watchFolder, const std::string& configPath, const std::string& logPath,
                         double settle, bool poll, bool replace, bool sync, const std::string& reportPath,
                         unsigned jobs, bool quiet, const std::vector<std::string>& inputs) {
    for (const char* batchOnly : {"--suffix", "--no-clobber"}) {
        if (app.count(batchOnly) != 0) {
            return usageError(std::string(batchOnly) + " is not for watched folders");
        }
    }
    if (!inputs.empty()) {
        return usageError("a watched folder takes no INPUT: files arrive in it");
    }
    HotFolderSettings settings;
    if (app.count("--config") != 0) {
        // The file says everything about its folders; the command line only
        // where the output of the whole process goes.
        for (const char* folderOption :
             {"--watch", "--output", "--link", "--to", "--source", "--intent", "--bpc", "--preserve-black", "--no-embed",
              "--recursive", "--settle", "--poll", "--replace", "--resolution", "--embed",
              "--depth", "--compress", "--predictor", "--level", "--bigtiff", "--first-page", "--strip", "--strict"}) {
            if (app.count(folderOption) != 0) {
                return usageError(std::string(folderOption) + " goes into the configuration file with --config");
            }
        }
        std::string reason;
        if (!readWatchConfig(configPath, settings, reason)) {
            return usageError(configPath + ": " + reason);
        }
    } else {
        if (options.links.empty() && options.to.empty()) {
            return usageError("no device link: give one with -l, or a destination profile with --to");
        }
        if (outputPath.empty()) {
            return usageError("no output folder: give one with -o");
        }
        WatchedFolder folder;
        folder.input = watchFolder;
        folder.output = outputPath;
        folder.options = options;
        folder.settleSeconds = settle;
        folder.polling = poll;
        folder.replace = replace;
        settings.folders.push_back(folder);
    }
    if (app.count("--jobs") != 0) {
        settings.jobs = jobs;
    }
    if (!logPath.empty()) {
        settings.logPath = logPath;
    }
    if (!reportPath.empty()) {
        settings.reportPath = reportPath;
    }
    settings.quiet = settings.quiet || quiet;
    settings.sync = sync;
    if (settings.reportPath == "-") {
        return usageError("a watch appends its report to a file, not to standard output");
    }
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
        if (programsupport::sameFile(path, *profile)) {
            return usageError(path + ": the link would overwrite the profile " + *profile);
        }
    }
    LinkReasons reasons;
    RunLinks links(reasons);
    OutputSettings settings;
    std::vector<std::string> refusals;
    std::vector<std::string> warnings;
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
    if (!links.buildSourceLink(bytes, reason)) {
        printError(options.source + ": " + reason);
        return kUsage;
    }
    FileOperations& files = systemFileOperations();
    const std::string temporary = temporaryPathFor(path);
    std::FILE* file = linkcore::openFile(temporary, "wb");
    bool written = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    written = file != nullptr && std::fclose(file) == 0 && written;
    std::error_code error;
    if (!written || (error = files.syncFile(temporary)) || (error = files.rename(temporary, path, true))) {
        removeQuietly(temporary);
        printError(path + ": the link cannot be written" + (error ? ": " + error.message() : std::string()));
        return kFailed;
    }
    return 0;
}

}  // namespace

int runLinkConvert(int argc, char* argv[]) {
    CLI::App app{"Converts TIFF images through ICC device links, given or built from profiles; folders give their .tif and .tiff files.",
                 "linkconvert"};
    // CLI11 takes "/x" for an option on Windows by default, which would
    // make a path given with forward slashes an unknown option.
    app.allow_windows_style_options(false);
    ConversionOptions options;
    std::string outputPath;
    std::string suffix;
    std::string reportPath;
    std::vector<std::string> inputs;
    bool noClobber = false;
    bool quiet = false;
    bool version = false;
    unsigned jobs = 0;
    std::string watchFolder;
    std::string configPath;
    std::string logPath;
    double settle = 2;
    bool poll = false;
    bool replace = false;
    bool noSync = false;
    std::string makeLinkPath;
    addConversionOptions(app, options);
    app.add_option("--make-link", makeLinkPath,
                   "Write the device link --to builds for images of the --source profile to FILE, and convert "
                   "nothing")
        ->type_name("FILE");
    app.add_option("--watch", watchFolder,
                   "Watch FOLDER until stopped: convert each TIFF that appears into -o, then move it to FOLDER/done "
                   "(or FOLDER/failed)")
        ->type_name("FOLDER");
    app.add_option("--settle", settle, "With --watch: seconds a polled file must stay unchanged (default 2)")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.0, 3600.0).description(""));
    app.add_flag("--poll", poll, "With --watch: poll the folder instead of using file events (network shares)");
    app.add_flag("--replace", replace,
                 "With --watch: an output replaces a file at its name (by default that file is kept and the output "
                 "numbered: NAME-1.tif)");
    app.add_flag("--no-sync", noSync,
                 "Do not force outputs to the disk before naming them (faster; a power cut may then leave an output "
                 "empty)");
    app.add_option("--config", configPath, "Watch the folders a TOML file names, each with its link and options")
        ->type_name("FILE");
    app.add_option("--log", logPath, "With --watch or --config: status lines to FILE (appended)")->type_name("FILE");
    CLI::Option* output =
        app.add_option("-o,--output", outputPath, "The output file for one input file, else the output folder")
            ->type_name("PATH");
    CLI::Option* suffixOption =
        app.add_option("-s,--suffix", suffix, "Write each output beside its input, TEXT before the extension")
            ->type_name("TEXT");
    app.add_flag("-n,--no-clobber", noClobber, "Skip inputs whose output exists");
    CLI::Option* jobsOption = app.add_option("-j,--jobs", jobs, "Files converted at once (default: one per processor)")
                                  ->check(CLI::Range(1u, 1024u).description(""))
                                  ->type_name("N");
    app.add_flag("-q,--quiet", quiet, "Only failures on standard error");
    app.add_option("--report", reportPath, "Write a JSON report at the end ('-': standard output)")
        ->type_name("FILE");
    app.add_flag("--version", version, "Show the version and exit");
    app.add_option("INPUT", inputs, "TIFF files and folders")->type_name("");
    app.footer("Exit codes: 0 every input converted or skipped, 1 an input failed, 2 a usage error or an unusable\n"
               "link, 130 stopped by Ctrl-C, 143 stopped by SIGTERM. See linkconvert(1).");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::ParseError& error) {
        return usageError(error.what());
    }
    if (version) {
        std::printf("linkconvert %s\n%s\n", LINK_PROJECT_VERSION, libraryVersion().c_str());
        return 0;
    }
    noteGivenOptions(app, options);
    if (app.count("--watch") != 0 || app.count("--config") != 0) {
        return watchFromCommandLine(app, options, outputPath, watchFolder, configPath, logPath, settle, poll, replace,
                                    !noSync, reportPath, jobs, quiet, inputs);
    }
    for (const char* watchOnly : {"--settle", "--poll", "--log", "--replace"}) {
        if (app.count(watchOnly) != 0) {
            return usageError(std::string(watchOnly) + " needs --watch or --config");
        }
    }
    if (!makeLinkPath.empty()) {
        return makeLink(app, options, makeLinkPath, inputs);
    }
    if (options.links.empty() && options.to.empty()) {
        return usageError("no device link: give one with -l, or a destination profile with --to");
    }
    if (output->count() == 0 && suffixOption->count() == 0) {
        return usageError("no output choice: give -o PATH or -s TEXT");
    }
    if (output->count() != 0 && suffixOption->count() != 0) {
        return usageError("-o and -s exclude each other");
    }
    if (inputs.empty()) {
        return usageError("nothing to convert: give TIFF files or folders");
    }
    const std::string optionsError = conversionOptionsError(options);
    if (!optionsError.empty()) {
        return usageError(optionsError);
    }

    // A report that cannot be written is found now, not after the batch.
    std::string reportReason;
    if (!reportPath.empty() && !reportDestinationUsable(reportPath, reportReason)) {
        return usageError(reportPath + ": the report cannot be written there: " + reportReason);
    }

    const auto start = std::chrono::steady_clock::now();
    OutputChoice choice;
    choice.useSuffix = suffixOption->count() != 0;
    choice.outputPath = outputPath;
    choice.suffix = suffix;
    BatchPlan plan = planBatch(inputs, options.recursive, choice);
    if (!plan.usageError.empty()) {
        return usageError(plan.usageError);
    }

    // From here on a stop request ends the run cleanly, with its report.
    programsupport::installStopHandlers();
    LinkReasons linkReasons;
    RunLinks links(linkReasons);
    OutputSettings outputSettings;
    std::vector<std::string> refusals;
    std::vector<std::string> runWarnings;
    if (!links.start(options, outputSettings, refusals, runWarnings)) {
        for (const std::string& refusal : refusals) {
            printError(refusal);
        }
        return kUsage;
    }
    // Said once, before the first file, whatever the files bring.
    for (const std::string& warning : runWarnings) {
        if (!quiet) {
            std::fputs(("warning: " + warning + "\n").c_str(), stderr);
        }
    }
    std::fflush(stderr);

    const ProgressStyle style = quiet                                       ? ProgressStyle::FailuresOnly
                                : programsupport::standardErrorIsTerminal() ? ProgressStyle::Redrawn
                                                                            : ProgressStyle::FileLines;
    // The redrawn display counts in pixels from the start; the jobs take the
    // sizes over rather than read them again.
    if (style == ProgressStyle::Redrawn) {
        readPageSizes(plan);
    }
    // Only the files to convert share the processors; the skipped outputs are
    // done with before the first starts.
    const FilesToConvert work = filesToConvert(plan);
    BatchSettings settings = sharing(work.plan.files.size(), jobsOption->count() != 0 ? jobs : 0);
    settings.policy = linkConvertPolicy(outputSettings);
    settings.noClobber = noClobber;
    settings.sync = !noSync;
    settings.sourceProfileCheck = sourceProfileCheckOf(options);
    settings.stopRequested = programsupport::stopRequested;
    settings.threadStarter = programsupport::threadStarter("linkconvert");
    ProgressDisplay display(plan, style, settings.threadStarter);
    std::vector<FileOutcome> outcomes(plan.files.size());
    for (std::size_t i = 0; i < plan.files.size(); ++i) {
        if (!plan.files[i].skipped.empty()) {
            outcomes[i].status = FileStatus::Skipped;
            outcomes[i].reason = plan.files[i].skipped;
            display.finished(i, outcomes[i]);
        }
    }
    InWholePlan inWholePlan(display, work.placeInPlan);
    FileDispenser dispenser(work.plan.files.size());
    const std::vector<FileOutcome> converted = runBatch(work.plan, links, settings, dispenser, inWholePlan);
    for (std::size_t i = 0; i < converted.size(); ++i) {
        outcomes[work.placeInPlan[i]] = converted[i];
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const BatchTotals totals = totalsOf(outcomes);
    const bool stopped = programsupport::stopRequested();
    display.summary(totals, seconds, stopped);
    if (!stopped && totals.notStarted != 0) {
        // Only trouble on the output side stops a batch by itself.
        printError(std::to_string(totals.notStarted) +
                   " file(s) not started: the outputs cannot be written; run the same command again with -n once "
                   "that is mended");
    }
    int exitCode = stopped ? programsupport::stopExitCode() : totals.failed == 0 ? 0 : kFailed;
    if (!reportPath.empty()) {
        std::string reason;
        const std::string text = reportText(links.reportFields(), runWarnings, plan, outcomes, seconds);
        if (!writeReport(reportPath, text, reason)) {
            printError(reportPath + ": " + reason);
            exitCode = stopped ? exitCode : kFailed;
        }
    }
    return exitCode;
}

}  // namespace linkconvert
