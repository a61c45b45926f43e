// What both programs refuse, and what they tell about it, run as processes:
// inputs whose colours contradict the link, profiles that are not device
// links, sample depths that cannot be converted, and the reason on standard
// error that goes with every identifier; and what they carry over from an
// input they convert: its orientation, and a note on pages left out.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "ConversionPrograms.h"
#include "Process.h"
#include "ProfileBuilder.h"
#include "TiffFixtures.h"

#if defined(LINKAPPLY_PATH) && defined(CMYKLINK_PATH) && defined(LINKINFO_PATH)

namespace {

namespace fs = std::filesystem;
using linktest::Bytes;
using linktest::TiffLayout;

using linktest::Program;
const auto& kPrograms = linktest::kConversionPrograms;

constexpr std::uint32_t kWidth = 24;
constexpr std::uint32_t kHeight = 8;
const std::string kLoaded = "Number of Output channel is 4.\n";
const std::string kConverted = kLoaded + "Processing     0line/[    8]line.\r";
const std::string kMismatch = kLoaded + "ERR_MAIN_MISMATCH_LUTCOLOR\n";

// A link from `inputs` channels to CMYK; its header names the input space
// its channel count suggests (RGB for 3, CMYK for 4), or `deviceClass`.
std::string writeLink(const linktest::TempDir& dir, int inputs, const char* deviceClass = "link") {
    Bytes bytes = linktest::buildDeviceLink(linktest::makeLutFields(true, inputs, 4, 9, 64, 1024));
    for (int i = 0; i < 4; ++i) {
        bytes[static_cast<std::size_t>(12 + i)] = static_cast<std::uint8_t>(deviceClass[i]);
    }
    const std::string path = dir.file(std::string(deviceClass) + std::to_string(inputs) + ".icc");
    linktest::writeFile(path, bytes);
    return path;
}

TiffLayout layoutOf(std::uint16_t samples, int photometric) {
    TiffLayout layout;
    layout.width = kWidth;
    layout.height = kHeight;
    layout.samplesPerPixel = samples;
    layout.photometric = photometric;
    return layout;
}

// The reason line a program prints about `file`: "program: file: ...".
void expectReason(const linktest::ProcessResult& run, const Program& program, const std::string& file,
                  const std::string& words) {
    const std::string prefix = std::string(program.name) + ": " + file + ": ";
    const std::size_t at = run.err.find(prefix);
    ASSERT_NE(at, std::string::npos) << "no reason naming " << file << " in: " << run.err;
    const std::string line = run.err.substr(at, run.err.find('\n', at) - at);
    EXPECT_NE(line.find(words), std::string::npos) << line;
}

// Inputs and links the programs refuse before creating the output, or
// convert, decided by colour space, sample count, depth and device class.
TEST(InputChecks, RefusalsCarryTheirIdentifierAndAReason) {
    struct Case {
        const char* name;
        TiffLayout layout;
        int linkInputs;
        const char* deviceClass;
        int exitCode;
        std::string out;
        const char* reason;  // part of the reason about the input (or the profile for a class refusal)
    };
    auto depth = [](std::uint16_t bits, std::uint16_t format, std::uint16_t samples = 3) {
        TiffLayout layout = layoutOf(samples, -1);
        layout.bitsPerSample = bits;
        layout.sampleFormat = format;
        return layout;
    };
    const std::string header = "ERR_IMAGE_READ_HEADER\n";
    const Case cases[] = {
        {"CIELab through an RGB link", layoutOf(3, PHOTOMETRIC_CIELAB), 3, "link", 1, kMismatch,
         "pixels are CIELab but the link takes 'RGB '"},
        {"ICCLab through an RGB link", layoutOf(3, PHOTOMETRIC_ICCLAB), 3, "link", 1, kMismatch, "ICCLab"},
        {"separated CMY through an RGB link", layoutOf(3, PHOTOMETRIC_SEPARATED), 3, "link", 1, kMismatch,
         "separated"},
        {"RGB with alpha through a CMYK link", layoutOf(4, PHOTOMETRIC_RGB), 4, "link", 1, kMismatch,
         "RGB with 1 extra sample(s) but the link takes 'CMYK'"},
        {"RGB through a CMYK link", layoutOf(3, PHOTOMETRIC_RGB), 4, "link", 1, kMismatch,
         "RGB but the link takes 'CMYK'"},
        {"CIELab with a fourth sample through a CMYK link", layoutOf(4, PHOTOMETRIC_CIELAB), 4, "link", 1,
         kMismatch, "CIELab"},
        {"four grey-tagged samples through an RGB link, by count", layoutOf(4, PHOTOMETRIC_MINISBLACK), 3, "link",
         1, kMismatch, "4 samples per pixel but the link takes 3"},
        // Grey-tagged samples say nothing of their colour: the count decides.
        {"three MinIsBlack samples through an RGB link", layoutOf(3, PHOTOMETRIC_MINISBLACK), 3, "link", 0,
         kConverted, nullptr},
        {"CMYK through a CMYK link", layoutOf(4, PHOTOMETRIC_SEPARATED), 4, "link", 0, kConverted, nullptr},
        {"an output device profile", layoutOf(3, PHOTOMETRIC_RGB), 3, "prtr", 1,
         "ERR_MAIN_NOTEXIST_DEVICELINKDATA\nERR_PROFILE_READ\n", "class is 'prtr' (an output device profile)"},
        {"a display profile", layoutOf(3, PHOTOMETRIC_RGB), 3, "mntr", 1,
         "ERR_MAIN_NOTEXIST_DEVICELINKDATA\nERR_PROFILE_READ\n", "not 'link'; it holds no device-link transform"},
        {"1-bit samples", depth(1, 0, 1), 3, "link", 1, header,
         "1-bit samples cannot be converted (8 or 16 bits per sample only)"},
        {"2-bit samples", depth(2, 0), 3, "link", 1, header, "2-bit samples"},
        {"4-bit samples", depth(4, 0), 3, "link", 1, header, "4-bit samples"},
        {"12-bit samples", depth(12, 0), 3, "link", 1, header, "12-bit samples"},
        {"32-bit integer samples", depth(32, SAMPLEFORMAT_UINT), 3, "link", 1, header, "32-bit samples"},
        {"32-bit floating-point samples", depth(32, SAMPLEFORMAT_IEEEFP), 3, "link", 1, header,
         "32-bit floating-point samples cannot be converted (8 or 16 bits per sample only)"},
        {"16-bit floating-point samples", depth(16, SAMPLEFORMAT_IEEEFP), 3, "link", 1, header,
         "16-bit floating-point samples"},
        {"16-bit signed samples", depth(16, SAMPLEFORMAT_INT), 3, "link", 1, header, "16-bit signed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        linktest::TempDir dir;
        const std::string link = writeLink(dir, c.linkInputs, c.deviceClass);
        const std::string input = dir.file("in.tif");
        const TiffLayout& layout = c.layout;
        const std::size_t bytes =
            (std::size_t{layout.width} * layout.samplesPerPixel * layout.bitsPerSample + 7) / 8 * layout.height;
        linktest::writeTiff(input, layout, Bytes(bytes, 0x5A));
        const Bytes inputBefore = linktest::readFile(input);
        for (const Program& program : kPrograms) {
            SCOPED_TRACE(program.name);
            const std::string output = dir.file("out.tif");
            const auto run = linktest::runProgram(program.path, {input, output, link});
            EXPECT_EQ(run.exitCode, c.exitCode);
            EXPECT_EQ(run.out, c.out);
            EXPECT_EQ(linktest::fileExists(output), c.exitCode == 0);
            if (c.reason != nullptr) {
                const bool aboutProfile = std::string(c.deviceClass) != "link";
                expectReason(run, program, aboutProfile ? link : input, c.reason);
            } else {
                // libtiff may warn about the tags; the program has nothing to say.
                EXPECT_EQ(run.err.find(std::string(program.name) + ": "), std::string::npos) << run.err;
            }
            EXPECT_EQ(linktest::readFile(input), inputBefore);
            std::remove(output.c_str());
        }
        if (std::string(c.deviceClass) != "link") {
            // Reporting on a profile is not converting with it.
            EXPECT_EQ(linktest::runProgram(LINKINFO_PATH, {link}).exitCode, 0);
        }
    }
}

// An image whose codec this build's libtiff lacks is refused by name before
// the output is made, rather than failing on its first row as if damaged: a
// scheme no libtiff knows, and whichever of libtiff's own codecs this build
// was made without (Debian's has them all; the Windows build lacks some).
TEST(InputChecks, ACodecTheBuildLacksIsNamed) {
    struct Case {
        std::uint16_t compression;
        std::string name;
    };
    std::vector<Case> cases{{40000, "an unknown scheme (40000)"}};
    const std::uint16_t libraryCodecs[] = {COMPRESSION_JBIG, COMPRESSION_LZMA,          COMPRESSION_WEBP, COMPRESSION_LERC,
                                           COMPRESSION_ZSTD, COMPRESSION_ADOBE_DEFLATE, COMPRESSION_JPEG};
    for (const std::uint16_t compression : libraryCodecs) {
        if (TIFFIsCODECConfigured(compression) == 0) {
            cases.push_back({compression, TIFFFindCODEC(compression)->name});
        }
    }
    linktest::TempDir dir;
    const std::string link = writeLink(dir, 3);
    const std::string output = dir.file("out.tif");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = dir.file("in.tif");
        linktest::writeLaidOutTiff(input, layoutOf(3, PHOTOMETRIC_RGB), linktest::photoLikePixels(kWidth, kHeight, 3));
        Bytes file = linktest::readFile(input);
        ASSERT_TRUE(linktest::patchTiffEntry(file, TIFFTAG_COMPRESSION, c.compression));
        linktest::writeFile(input, file);
        const std::string reason = "the image is compressed with " + c.name + ", which this build cannot decode";
        for (const Program& program : kPrograms) {
            SCOPED_TRACE(program.name);
            const auto run = linktest::runProgram(program.path, {input, output, link});
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.out, "ERR_IMAGE_READ_HEADER\n");
            expectReason(run, program, input, reason);
            EXPECT_FALSE(linktest::fileExists(output));
        }
#ifdef LINKCONVERT_PATH
        const auto batch = linktest::runProgram(LINKCONVERT_PATH, {"-l", link, "-o", output, input}, "linkconvert");
        EXPECT_EQ(batch.exitCode, 1);
        EXPECT_NE(batch.err.find("ERR_IMAGE_READ_HEADER"), std::string::npos) << batch.err;
        EXPECT_NE(batch.err.find(reason), std::string::npos) << batch.err;
        EXPECT_FALSE(linktest::fileExists(output));
#endif
    }
}

// Failures about the files themselves name the file at fault.
TEST(InputChecks, FileProblemsNameTheFile) {
    linktest::TempDir dir;
    const std::string link = writeLink(dir, 3);
    const std::string input = dir.file("in.tif");
    linktest::writeLaidOutTiff(input, layoutOf(3, PHOTOMETRIC_RGB), linktest::photoLikePixels(kWidth, kHeight, 3));
    linktest::writeFile(dir.file("text.tif"), Bytes{'n', 'o', 't', ' ', 'a', ' ', 'T', 'I', 'F', 'F'});
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string named;
        std::string out;
        const char* reason;
    };
    const Case cases[] = {
        {"missing input", {dir.file("none.tif"), dir.file("out.tif"), link}, dir.file("none.tif"),
         "ERR_IMAGE_OPEN_READIMAGE\n", "cannot be opened (No such file or directory)"},
        {"not a TIFF", {dir.file("text.tif"), dir.file("out.tif"), link}, dir.file("text.tif"),
         "ERR_IMAGE_OPEN_READIMAGE\n", "not a TIFF image"},
        {"output names the input", {input, input, link}, input, kLoaded + "ERR_IMAGE_OPEN_WRITEIMAGE\n",
         "names the input image; choose another output path"},
        {"output names the link", {input, link, link}, link, kLoaded + "ERR_IMAGE_OPEN_WRITEIMAGE\n",
         "names the device link; choose another output path"},
        {"output folder missing", {input, dir.file("no/out.tif"), link}, dir.file("no/out.tif"),
         kLoaded + "ERR_IMAGE_OPEN_WRITEIMAGE\n", "the output cannot be created"},
        {"missing profile", {input, dir.file("out.tif"), dir.file("none.icc")}, dir.file("none.icc"),
         "ERR_MAIN_READ_PROFILEHEADER\nERR_PROFILE_READ\n", "the profile cannot be opened"},
        {"a file too short to be a profile", {input, dir.file("out.tif"), dir.file("text.tif")}, dir.file("text.tif"),
         "ERR_MAIN_READ_PROFILEHEADER\nERR_PROFILE_READ\n", "shorter than a profile header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Program& program : kPrograms) {
            SCOPED_TRACE(program.name);
            const auto run = linktest::runProgram(program.path, c.args);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.out, c.out);
            expectReason(run, program, c.named, c.reason);
            std::remove(dir.file("out.tif").c_str());
        }
    }
}

#ifndef _WIN32
// An input that is no file to read says what it is, from every program, and
// a FIFO no one writes to cannot hang a run. linkapply and cmyklink keep
// their identifier; linkconvert names the file with it.
TEST(InputChecks, InputsThatCannotBeReadSayWhatIsWrong) {
    linktest::TempDir dir;
    // The unreadable file is tried by an unprivileged user, who must reach it.
    fs::permissions(dir.path(), fs::perms::all);
    const std::string link = writeLink(dir, 3);
    const std::string locked = dir.file("locked.tif");
    linktest::writeLaidOutTiff(locked, layoutOf(3, PHOTOMETRIC_RGB), linktest::photoLikePixels(kWidth, kHeight, 3));
    fs::permissions(locked, fs::perms::none);
    const std::string folder = dir.file("folder.tif");
    fs::create_directory(folder);
    const std::string fifo = dir.file("fifo.tif");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    // Root reads a file whatever its mode: that row runs as nobody.
    const bool root = ::geteuid() == 0;
    const char* const setpriv = "/usr/bin/setpriv";
    const struct {
        const char* name;
        std::string input;
        std::string reason;
        bool batch;         // linkconvert takes a folder for the files in it
        bool unprivileged;  // run as nobody
    } cases[] = {
        {"missing", dir.file("none.tif"), "the file cannot be opened (No such file or directory)", true, false},
        {"unreadable", locked, "the file cannot be opened (Permission denied)", true, root},
        {"a folder", folder, "it is a folder, not an image file", false, false},
        {"a FIFO", fifo, "it is a FIFO (named pipe), not a regular file", true, false},
        {"a device", "/dev/null", "it is a device, not a regular file", true, false},
    };
    linktest::RunLimits limits;
    limits.timeoutSeconds = 30;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.unprivileged && !fs::exists(setpriv)) {
            std::printf("skipped '%s': running as root, and no %s to drop privileges with\n", c.name, setpriv);
            continue;
        }
        const auto run = [&](const char* path, std::vector<std::string> args) {
            if (!c.unprivileged) {
                return linktest::runProgramLimited(path, args, limits);
            }
            args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", path});
            return linktest::runProgramLimited(setpriv, args, limits);
        };
        for (const Program& program : kPrograms) {
            SCOPED_TRACE(program.name);
            const auto result = run(program.path, {c.input, dir.file("out.tif"), link});
            EXPECT_FALSE(result.timedOut);
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.out, "ERR_IMAGE_OPEN_READIMAGE\n");
            expectReason(result, program, c.input, c.reason);
        }
#ifdef LINKCONVERT_PATH
        if (c.batch) {
            const auto result = run(LINKCONVERT_PATH, {"-l", link, "-o", dir.file("out.tif"), c.input});
            EXPECT_FALSE(result.timedOut);
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_NE(result.err.find(c.input + ": ERR_IMAGE_OPEN_READIMAGE: " + c.reason), std::string::npos)
                << result.err;
        }
#endif
        EXPECT_FALSE(linktest::fileExists(dir.file("out.tif")));
    }
}
#endif

// The pixels keep their stored order; the output says how to show them.
TEST(InputChecks, OrientationIsCarriedToTheOutput) {
    linktest::TempDir dir;
    const std::string link = writeLink(dir, 3);
    const Bytes pixels = linktest::photoLikePixels(kWidth, kHeight, 3);
    TiffLayout plain = layoutOf(3, PHOTOMETRIC_RGB);
    linktest::writeLaidOutTiff(dir.file("plain.tif"), plain, pixels);
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.name);
        ASSERT_EQ(linktest::runProgram(program.path, {dir.file("plain.tif"), dir.file("plain-out.tif"), link}).exitCode,
                  0);
        const linktest::TiffInfo expected = linktest::readTiff(dir.file("plain-out.tif"));
        for (const std::uint16_t orientation : std::vector<std::uint16_t>{1, 3, 8}) {
            SCOPED_TRACE(orientation);
            TiffLayout layout = plain;
            layout.orientation = orientation;
            linktest::writeLaidOutTiff(dir.file("turned.tif"), layout, pixels);
            const auto run = linktest::runProgram(program.path, {dir.file("turned.tif"), dir.file("out.tif"), link});
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(run.out, kConverted);
            const linktest::TiffInfo got = linktest::readTiff(dir.file("out.tif"));
            EXPECT_TRUE(got.pixels == expected.pixels);
            // Top-left leaves the tags exactly as for an input without the tag.
            EXPECT_EQ(got.hasOrientation, orientation != 1 || expected.hasOrientation);
            EXPECT_EQ(got.orientation, orientation != 1 ? orientation : expected.orientation);
            if (orientation == 1) {
                EXPECT_EQ(linktest::readFile(dir.file("out.tif")), linktest::readFile(dir.file("plain-out.tif")));
            }
        }
    }
}

// The first page converts as a file of that page alone would; the rest are
// named on standard error.
TEST(InputChecks, OtherPagesAreReportedNotConverted) {
    linktest::TempDir dir;
    const std::string link = writeLink(dir, 3);
    const Bytes pixels = linktest::photoLikePixels(kWidth, kHeight, 3);
    TiffLayout layout = layoutOf(3, PHOTOMETRIC_RGB);
    linktest::writeLaidOutTiff(dir.file("one.tif"), layout, pixels);
    layout.pages = 3;
    linktest::writeLaidOutTiff(dir.file("three.tif"), layout, pixels);
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.name);
        const auto one = linktest::runProgram(program.path, {dir.file("one.tif"), dir.file("one-out.tif"), link});
        const auto three =
            linktest::runProgram(program.path, {dir.file("three.tif"), dir.file("three-out.tif"), link});
        EXPECT_EQ(one.exitCode, 0);
        EXPECT_EQ(one.err, "");
        EXPECT_EQ(three.exitCode, 0);
        EXPECT_EQ(three.out, one.out);
        expectReason(three, program, dir.file("three.tif"), "the other 2 page(s) were not converted");
        EXPECT_EQ(linktest::readFile(dir.file("three-out.tif")), linktest::readFile(dir.file("one-out.tif")));
    }
}

}  // namespace

#endif
