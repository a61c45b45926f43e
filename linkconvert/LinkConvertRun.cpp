#include "LinkConvertRun.h"

#include <CLI/CLI.hpp>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BatchPlan.h"
#include "BatchReport.h"
#include "BatchRun.h"
#include "LinkConvertPolicy.h"
#include "LoadedLink.h"
#include "MessageSink.h"
#include "ProfileToEmbed.h"
#include "ProgressDisplay.h"
#include "RunSettings.h"
#include "StopSignals.h"
#include "Terminal.h"
#include "TiffOutput.h"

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

// libtiff's own messages are process-wide and would interleave between files
// running side by side; each failure is reported with the job's reason
// instead. The previous handlers come back at the end of the run.
class LibraryMessagesOff {
public:
    LibraryMessagesOff() : errors_(TIFFSetErrorHandler(nullptr)), warnings_(TIFFSetWarningHandler(nullptr)) {}
    ~LibraryMessagesOff() {
        TIFFSetErrorHandler(errors_);
        TIFFSetWarningHandler(warnings_);
    }
    LibraryMessagesOff(const LibraryMessagesOff&) = delete;
    LibraryMessagesOff& operator=(const LibraryMessagesOff&) = delete;

private:
    TIFFErrorHandler errors_;
    TIFFErrorHandler warnings_;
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

}  // namespace

int runLinkConvert(int argc, char* argv[]) {
    CLI::App app{"Converts TIFF images through one ICC device link; folders give their .tif and .tiff files.",
                 "linkconvert"};
    // CLI11 takes "/x" for an option on Windows by default, which would
    // make a path given with forward slashes an unknown option.
    app.allow_windows_style_options(false);
    std::string linkPath;
    std::string outputPath;
    std::string suffix;
    std::string reportPath;
    std::vector<std::string> inputs;
    bool recursive = false;
    bool noClobber = false;
    bool quiet = false;
    bool version = false;
    bool strip = false;
    bool strict = false;
    bool firstPage = false;
    std::string depth = "keep";
    std::string compress = "keep";
    std::string predictor = "horizontal";
    std::string bigTiff = "auto";
    int level = 0;
    std::string embedPath;
    double resolution = 0;
    unsigned jobs = 0;
    app.add_option("-l,--link", linkPath, "The device link (required)")->type_name("FILE");
    CLI::Option* output =
        app.add_option("-o,--output", outputPath, "The output file for one input file, else the output folder")
            ->type_name("PATH");
    CLI::Option* suffixOption =
        app.add_option("-s,--suffix", suffix, "Write each output beside its input, TEXT before the extension")
            ->type_name("TEXT");
    app.add_flag("-r,--recursive", recursive, "Take the TIFF files of subfolders too");
    app.add_flag("-n,--no-clobber", noClobber, "Skip inputs whose output exists");
    CLI::Option* jobsOption = app.add_option("-j,--jobs", jobs, "Files converted at once (default: one per processor)")
                                  ->check(CLI::Range(1u, 1024u).description(""))
                                  ->type_name("N");
    app.add_flag("-q,--quiet", quiet, "Only failures on standard error");
    CLI::Option* resolutionOption =
        app.add_option("--resolution", resolution, "Pixels per inch written, instead of the input's resolution")
            ->type_name("PPI")
            ->check(CLI::Range(0.001, 1000000.0).description(""));
    app.add_option("--embed", embedPath, "Embed this ICC profile of the link's output space in every output")
        ->type_name("FILE");
    app.add_option("--depth", depth, "Bits per sample written: keep (the input's), 8 or 16")
        ->type_name("keep|8|16")
        ->check(CLI::IsMember({"keep", "8", "16"}).description(""));
    app.add_option("--compress", compress,
                   "Compression: keep (the input's when it is one of these, else LZW), none, lzw, deflate, zstd "
                   "or packbits")
        ->type_name("CODEC")
        ->check(CLI::IsMember({"keep", "none", "lzw", "deflate", "zstd", "packbits"}).description(""));
    app.add_option("--predictor", predictor, "Horizontal differencing for LZW, Deflate and ZSTD, or none")
        ->type_name("horizontal|none")
        ->check(CLI::IsMember({"horizontal", "none"}).description(""));
    CLI::Option* levelOption =
        app.add_option("--level", level, "Effort of Deflate (1 to 9) or ZSTD (1 to 22)")->type_name("N");
    app.add_option("--bigtiff", bigTiff, "BigTIFF: auto (when an output could pass 4 GiB), yes or no")
        ->type_name("auto|yes|no")
        ->check(CLI::IsMember({"auto", "yes", "no"}).description(""));
    app.add_flag("--first-page", firstPage, "Convert only the first page of each input");
    app.add_flag("--strip", strip, "Carry none of the inputs' metadata (texts, XMP, IPTC, EXIF, Photoshop)");
    app.add_flag("--strict", strict,
                 "Fail an input whose embedded profile is not the link's source profile, instead of warning");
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
    if (linkPath.empty()) {
        return usageError("no device link: give one with -l");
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
    if (levelOption->count() != 0) {
        if (compress != "deflate" && compress != "zstd") {
            return usageError("--level needs --compress deflate or --compress zstd");
        }
        linktiff::OutputTagChoices levelled;
        levelled.compression = compress == "deflate" ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_ZSTD;
        levelled.compressionLevel = level;
        const std::string reason = linktiff::unwritableChoicesReason(levelled);
        if (!reason.empty()) {
            return usageError(reason);
        }
    }

    const auto start = std::chrono::steady_clock::now();
    OutputChoice choice;
    choice.useSuffix = suffixOption->count() != 0;
    choice.outputPath = outputPath;
    choice.suffix = suffix;
    const BatchPlan plan = planBatch(inputs, recursive, choice);
    if (!plan.usageError.empty()) {
        return usageError(plan.usageError);
    }

    // From here on a stop request ends the run cleanly, with its report.
    programsupport::installStopHandlers();
    LibraryMessagesOff libraryMessagesOff;
    LinkReasons linkReasons;
    linktiff::LoadedLink link(linkReasons);
    if (!link.load(linkPath, programsupport::kernelRequestFromEnvironment())) {
        if (!linkReasons.given()) {
            printError(linkPath + ": the device link cannot be used");
        }
        return kUsage;
    }

    OutputSettings outputSettings;
    outputSettings.fixedResolution = resolutionOption->count() != 0;
    outputSettings.resolution = resolution;
    outputSettings.strip = strip;
    outputSettings.firstPage = firstPage;
    outputSettings.depth = depth == "8" ? 8 : depth == "16" ? 16 : 0;
    outputSettings.keepCompression = compress == "keep";
    outputSettings.compression = compress == "none"       ? COMPRESSION_NONE
                                 : compress == "deflate"  ? COMPRESSION_ADOBE_DEFLATE
                                 : compress == "zstd"     ? COMPRESSION_ZSTD
                                 : compress == "packbits" ? COMPRESSION_PACKBITS
                                                          : COMPRESSION_LZW;
    outputSettings.predictor = predictor == "horizontal";
    if (levelOption->count() != 0) {
        outputSettings.level = level;
    }
    outputSettings.bigTiff = bigTiff == "yes" ? linktiff::BigTiff::Yes
                             : bigTiff == "no" ? linktiff::BigTiff::No
                                               : linktiff::BigTiff::Auto;
    if (!embedPath.empty()) {
        std::string reason;
        outputSettings.embeddedProfile = profileToEmbed(embedPath, link.header().outputSpace, reason);
        if (!outputSettings.embeddedProfile) {
            return usageError(embedPath + ": " + reason);
        }
    }

    BatchSettings settings = sharing(plan.files.size(), jobsOption->count() != 0 ? jobs : 0);
    settings.policy = linkConvertPolicy(outputSettings);
    settings.noClobber = noClobber;
    settings.sourceProfileCheck = strict ? linktiff::SourceProfileCheck::Refuse : linktiff::SourceProfileCheck::Warn;
    settings.stopRequested = programsupport::stopRequested;
    const ProgressStyle style = quiet                                       ? ProgressStyle::FailuresOnly
                                : programsupport::standardErrorIsTerminal() ? ProgressStyle::Redrawn
                                                                            : ProgressStyle::FileLines;
    ProgressDisplay display(plan, style);
    FileDispenser dispenser(plan.files.size());
    const std::vector<FileOutcome> outcomes = runBatch(plan, link, settings, dispenser, display);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const BatchTotals totals = totalsOf(outcomes);
    const bool stopped = programsupport::stopRequested();
    display.summary(totals, seconds, stopped);
    int exitCode = stopped ? programsupport::stopExitCode() : totals.failed == 0 ? 0 : kFailed;
    if (!reportPath.empty()) {
        std::string reason;
        const std::string text = reportText(linkPath, linkIdentityOf(linkPath), plan, outcomes, seconds);
        if (!writeReport(reportPath, text, reason)) {
            printError(reportPath + ": " + reason);
            exitCode = stopped ? exitCode : kFailed;
        }
    }
    return exitCode;
}

}  // namespace linkconvert
