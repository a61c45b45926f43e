#include "LinkInfoRun.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "CheckWriters.h"
#include "FileIdentity.h"
#include "FileRead.h"
#include "LinkAccuracy.h"
#include "LinkCheck.h"
#include "LinkRecipe.h"
#include "LinkVerdict.h"
#include "MessageSink.h"
#include "ProfileReader.h"

namespace linkinfo {

namespace {

// The reader prints the header and tag table reports with this flag.
constexpr int kReportProfile = 1;

// The usage text; exit code 0 when it was asked for, 1 (or the given code)
// after a wrong call.
int usage(int argc, char* argv[], int exitCode = 1) {
    const char* name = argc > 0 && argv[0] != nullptr ? argv[0] : "linkinfo";
    std::printf("Usage : %s devicelink.icc [--lut]\n", name);
    return exitCode;
}

std::string programName(int argc, char* argv[]) {
    return argc > 0 && argv[0] != nullptr ? linkcore::pathFromUtf8(argv[0]).filename().u8string()
                                          : std::string("linkinfo");
}

// The options of the check and the report; any of them on the command line
// takes the call away from the documented forms.
bool isCheckOption(const char* argument) {
    for (const char* flag : {"--check", "--json", "--bpc"}) {
        if (std::strcmp(argument, flag) == 0) {
            return true;
        }
    }
    // These take a value, also as --option=value.
    for (const char* option : {"--html", "--tac", "--profiles", "--intent", "--preserve-black"}) {
        const std::size_t length = std::strlen(option);
        if (std::strncmp(argument, option, length) == 0 && (argument[length] == '\0' || argument[length] == '=')) {
            return true;
        }
    }
    return false;
}

// The most total area coverage --tac takes: eight channels at 100 %.
constexpr double kMaximumCoverageLimit = 800.0;

// A percentage as --tac takes it: digits, and a decimal point with more
// digits after it, above 0 and at most 800. False for anything else.
bool parsePercent(const std::string& text, double& percent) {
    double value = 0;
    double scale = 1;
    bool point = false;
    std::size_t digits = 0;
    for (char c : text) {
        if (c == '.' && !point && digits > 0) {
            point = true;
        } else if (c >= '0' && c <= '9' && digits < 12) {
            ++digits;
            if (point) {
                scale /= 10;
                value += (c - '0') * scale;
            } else {
                value = value * 10 + (c - '0');
            }
        } else {
            return false;
        }
    }
    if (digits == 0 || text.back() == '.' || value <= 0 || value > kMaximumCoverageLimit) {
        return false;
    }
    percent = value;
    return true;
}

// A wrong --tac value (or none) exits with this, so that a script can tell
// it from a link that fails the limit (1).
constexpr int kCoverageUsageError = 2;

// The page, written whole; nothing of it is left behind when it cannot be.
bool writeReport(const std::string& path, const std::string& html, linkcore::MessageSink& sink) {
    std::FILE* file = linkcore::openFile(path, "wb");
    if (file == nullptr) {
        sink.reason(path, std::string("cannot be created: ") + std::strerror(errno));
        return false;
    }
    const bool written = std::fwrite(html.data(), 1, html.size(), file) == html.size();
    const int savedErrno = errno;
    const bool closed = std::fclose(file) == 0;
    if (written && closed) {
        return true;
    }
    sink.reason(path, std::string("cannot be written: ") + std::strerror(written ? errno : savedErrno));
    std::error_code ignored;
    std::filesystem::remove(linkcore::pathFromUtf8(path), ignored);
    return false;
}

// Another option where a file should be is a forgotten file name, not a
// file (./--name is such a file).
std::string notAnOption(const std::string& value) {
    return value.rfind("--", 0) == 0 ? "the file name is missing before " + value : std::string();
}

// linkinfo --check [--json] LINK, linkinfo --html OUT.html LINK, in any order;
// --profiles SRC DST with its recipe adds the comparison with the profiles.
int runCheck(int argc, char* argv[]) {
    const std::string name = programName(argc, argv);
    CLI::App app{"Measures what a device link does: key colours, neutral ramps, total area coverage, K "
                 "preservation and smoothness, and how closely it follows the profiles it was made from.",
                 name};
    // "/x" is no option here: a path given with forward slashes stays a path.
    app.allow_windows_style_options(false);
    bool check = false;
    bool json = false;
    std::string htmlPath;
    std::string linkPath;
    app.add_flag("--check", check, "Print the link's measured figures as text");
    app.add_flag("--json", json, "Print the figures as one JSON document instead (implies --check)");
    app.add_option("--html", htmlPath, "Write a report page for people to FILE")->type_name("FILE")->check(notAnOption);
    std::string coverageLimit;
    app.add_option("--tac", coverageLimit,
                   "Compare the total area coverage with PERCENT (without --html, implies --check); exit with 1 "
                   "when the link goes past it")
        ->type_name("PERCENT")
        ->check([](const std::string& value) {
            double percent = 0;
            return parsePercent(value, percent) ? std::string()
                                                : "'" + value + "' is not a percentage: give a number above 0 and "
                                                                "at most 800, such as 300";
        });
    std::vector<std::string> profilePaths;
    CLI::Option* profiles =
        app.add_option("--profiles", profilePaths,
                       "Compare the link with the transform of the source and destination profiles it was made "
                       "from (without --html, implies --check)")
            ->type_name("FILE")
            ->expected(2)
            ->check(notAnOption);
    std::string intentName = linkprofiles::nameOf(linkprofiles::Intent::Perceptual);
    app.add_option("--intent", intentName,
                   "The profiles' rendering intent: perceptual (the default), relative, saturation or absolute")
        ->type_name("INTENT")
        ->needs(profiles)
        ->check([](const std::string& value) {
            linkprofiles::Intent intent{};
            return linkprofiles::intentFromName(value, intent)
                       ? std::string()
                       : "'" + value + "' is no intent: give perceptual, relative, saturation or absolute";
        });
    bool blackPointCompensation = false;
    app.add_flag("--bpc", blackPointCompensation, "With black point compensation")->needs(profiles);
    std::string preserveName = linkprofiles::nameOf(linkprofiles::PreserveBlack::None);
    app.add_option("--preserve-black", preserveName,
                   "For CMYK to CMYK: keep K-only black (k-only) or the K plane (k-plane); none by default")
        ->type_name("MODE")
        ->needs(profiles)
        ->check([](const std::string& value) {
            linkprofiles::PreserveBlack preserve{};
            return linkprofiles::preserveBlackFromName(value, preserve)
                       ? std::string()
                       : "'" + value + "' is no black preservation: give none, k-only or k-plane";
        });
    app.add_option("link", linkPath, "The device link")->required()->type_name("LINK");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::ParseError& error) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), error.what());
        const bool aboutCoverageLimit = std::string(error.what()).rfind("--tac", 0) == 0;
        return usage(argc, argv, aboutCoverageLimit ? kCoverageUsageError : 1);
    }
    linkcore::CheckLimits limits;
    if (!coverageLimit.empty()) {
        limits.hasCoverageLimit = parsePercent(coverageLimit, limits.coverageLimitPercent);
    }
    linkprofiles::LinkRecipe recipe;
    linkprofiles::intentFromName(intentName, recipe.intent);
    linkprofiles::preserveBlackFromName(preserveName, recipe.preserveBlack);
    recipe.blackPointCompensation = blackPointCompensation;
    const std::string recipeProblem = linkprofiles::recipeError(recipe);
    if (!recipeProblem.empty()) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), recipeProblem.c_str());
        return usage(argc, argv);
    }
    const bool compare = !profilePaths.empty();
    // A limit or the profiles ask for the check's verdicts, which the page
    // shows when there is one.
    if (json || ((limits.hasCoverageLimit || compare) && htmlPath.empty())) {
        check = true;
    }

    linkcore::StandardStreamsSink sink(name);
    if (!htmlPath.empty()) {
        if (programsupport::sameFile(htmlPath, linkPath)) {
            sink.reason(htmlPath, "names the device link; choose another output path");
            return 1;
        }
    }
    const linkcore::ProfileBytes profile = linkcore::ProfileBytes::readFile(linkPath);
    linkcore::LinkCheck result;
    if (!linkcore::checkLink(profile, sink, result)) {
        return 1;  // the reader or the transform has said why
    }
    linkprofiles::LinkAccuracy accuracy;
    if (compare) {
        for (const std::string& path : profilePaths) {
            if (!htmlPath.empty() && programsupport::sameFile(htmlPath, path)) {
                sink.reason(htmlPath, "names a profile; choose another output path");
                return 1;
            }
        }
        if (!linkprofiles::measureAccuracy(profile, linkcore::ProfileBytes::readFile(profilePaths[0]),
                                           linkcore::ProfileBytes::readFile(profilePaths[1]), recipe, sink,
                                           accuracy)) {
            return 1;  // the reason names the file at fault
        }
    }
    const linkprofiles::LinkAccuracy* measured = compare ? &accuracy : nullptr;
    if (!htmlPath.empty() && !writeReport(htmlPath, reportHtml(result, limits, measured), sink)) {
        return 1;
    }
    if (check) {
        sink.text(json ? checkJson(result, limits, measured) : checkText(result, limits, measured));
    }
    return linkcore::judgeLink(result, limits).coverage.status == linkcore::VerdictStatus::Fail ? 1 : 0;
}

}  // namespace

int runLinkInfo(int argc, char* argv[]) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        return usage(argc, argv, 0);
    }
    for (int i = 1; i < argc; ++i) {
        if (argv[i] != nullptr && isCheckOption(argv[i])) {
            return runCheck(argc, argv);
        }
    }
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--lut") != 0)) {
        return usage(argc, argv);
    }
    const bool showLut = argc == 3;
    // Reasons on standard error start with the program's own name.
    linkcore::StandardStreamsSink sink(programName(argc, argv));

    linkcore::LutSlot slot;
    const linkcore::LutType* lut = slot.readDeviceLinkLut(argv[1], kReportProfile, sink);
    if (lut == nullptr) {
        return 1;  // the reader has printed why
    }
    if (showLut) {
        lut->report(sink);
    }
    return 0;
}

}  // namespace linkinfo
