// The failures both conversion programs share, run as processes against
// each program from one table: what they print on standard output, the
// file their reason names on standard error, whether an output is left on
// disk, and that no input file is harmed.
#include <gtest/gtest.h>
#include <tiffio.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ConversionPrograms.h"
#include "Process.h"
#include "ProfileBuilder.h"
#include "Sanitizer.h"
#include "TiffFixtures.h"

#if defined(LINKAPPLY_PATH) && defined(CMYKLINK_PATH)

namespace {

using linktest::Bytes;

using linktest::Program;
// A reference to the shared program list, not a copy, so each test here loops over the same
// programs and a failure has to look alike in all of them.
const auto& kPrograms = linktest::kConversionPrograms;

// Starts the expected text of the cases that fail after the link has loaded. The 4 is the output
// count of the link RunFiles builds, so changing that link changes this line too.
const std::string kLoaded = "Number of Output channel is 4.\n";

// The files of one run: an RGB image and an RGB-to-CMYK link, which both
// programs convert alike, unless a case changes them.
struct RunFiles {
    // Must stay the first member: members are initialised in declaration order, and the three
    // paths below call dir.file.
    linktest::TempDir dir;
    std::string input = dir.file("in.tif");
    std::string output = dir.file("out.tif");
    std::string profile = dir.file("link.icc");

    // Writes the input and the profile but no output, so a file found at out.tif after a run was
    // created by that run.
    RunFiles() {
        linktest::writeTiff8(input, 8, 4, 3, linktest::photoLikePixels(8, 4, 3));
        // Three inputs to match the three samples per pixel of the image, and four outputs, with a
        // grid of 5. A case that changes only one of the two files can break this match on
        // purpose.
        linktest::writeFile(profile, linktest::buildDeviceLink(linktest::makeLutFields(true, 3, 4, 5, 64, 1024)));
    }
};

// An LZW image of 250 rows whose strip holding rows 150 to 159 is garbage.
void writeImageBrokenAtRow150(const std::string& path) {
    linktest::TiffLayout image;
    image.width = 8;
    image.height = 250;
    image.samplesPerPixel = 3;
    // Compression is what makes the damage detectable: in an uncompressed strip the overwritten
    // bytes would simply be read as sample values.
    image.compression = COMPRESSION_LZW;
    image.rowsPerStrip = 10;
    linktest::writeTiff(path, image, linktest::photoLikePixels(8, 250, 3));
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    std::uint64_t* offsets = nullptr;
    std::uint64_t* counts = nullptr;
    // The library hands out pointers to arrays owned by the open handle, so the entries needed are
    // copied out before TIFFClose frees them.
    TIFFGetField(tiff, TIFFTAG_STRIPOFFSETS, &offsets);
    TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &counts);
    // With 10 rows to a strip, row 150 starts strip 150 / 10 = 15, counting from 0.
    const std::uint64_t offset = offsets[15];
    const std::uint64_t count = counts[15];
    TIFFClose(tiff);
    Bytes file = linktest::readFile(path);
    // Overwrites exactly the strip's bytes and keeps the file's length, so the directory and the
    // other strips stay valid. The image still opens, and reading fails only on reaching row 150.
    std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(offset), count, std::uint8_t{0xFF});
    linktest::writeFile(path, file);
}

// Which file the reason on standard error names.
enum class Named { Input, Output, Profile };

// One row of the table. The test builds fresh RunFiles, lets prepare change them, runs the program
// and then checks the remaining fields.
struct Case {
    const char* name;
    // May rewrite a file in place or point a path somewhere else. It runs before the test records
    // what the input files hold.
    std::function<void(RunFiles&)> prepare;
    // The whole of standard output, compared for equality, so the carriage returns and the padding
    // of progress lines count.
    std::string out;
    // Resolved to a path only after prepare has run, so the reason must name the path as it was
    // passed to the program.
    Named named;
    bool outputLeft;  // created before the failure, so left on disk
    // Further checks of what the run left.
    std::function<void(const Program&, const RunFiles&)> after = nullptr;
};

// The rows before the broken strip of writeImageBrokenAtRow150 are in the
// completed output, as a run on the intact image writes them.
void rowsBeforeTheFailureKept(const Program& program, const RunFiles& files) {
    // Both files go in the run's own folder under names no case uses, so the output being examined
    // is not overwritten.
    const std::string intact = files.dir.file("intact.tif");
    const std::string reference = files.dir.file("reference.tif");
    // The same size and pixel call as in writeImageBrokenAtRow150. The comparison needs both
    // images to start from identical pixels.
    linktest::writeTiff8(intact, 8, 250, 3, linktest::photoLikePixels(8, 250, 3));
    ASSERT_EQ(linktest::runProgram(program.path, {intact, reference, files.profile}).exitCode, 0);
    const linktest::TiffInfo left = linktest::readTiff(files.output);
    const linktest::TiffInfo whole = linktest::readTiff(reference);
    ASSERT_TRUE(left.opened);
    // The output keeps the full height although conversion stopped at row 150.
    EXPECT_EQ(left.height, 250U);
    // 150 rows x 8 pixels x 4 output channels = 4800 bytes. What follows them is not compared.
    const std::size_t kept = std::size_t{150} * 8 * 4;
    // Both sizes are checked first because std::equal would otherwise read past the end of a
    // shorter buffer.
    ASSERT_GE(left.pixels.size(), kept);
    ASSERT_GE(whole.pixels.size(), kept);
    EXPECT_TRUE(std::equal(left.pixels.begin(), left.pixels.begin() + kept, whole.pixels.begin()));
}

// Builds the table in the order of the stages a run reaches: opening the image, its header, the
// profile, the match between the two, the output, then the rows. Nothing touches the disk until a
// case's prepare is called.
std::vector<Case> sharedFailures() {
    linktest::TiffLayout oneBit;
    oneBit.width = 20;
    oneBit.height = 4;
    oneBit.samplesPerPixel = 1;
    oneBit.bitsPerSample = 1;
    // The data has one sample per pixel but the tag saying so is left out. Read as 1, it disagrees
    // with the link's three inputs.
    linktest::TiffLayout noSamplesTag;
    noSamplesTag.samplesPerPixel = 1;
    noSamplesTag.writeSamplesPerPixel = false;
    linktest::TiffLayout cmykImage;
    cmykImage.samplesPerPixel = 4;
    // Turns a layout into a prepare function. The inner lambda captures the layout by value
    // because it outlives this call.
    auto laidOut = [](linktest::TiffLayout layout) {
        return [layout](RunFiles& f) {
            // Counts at least one byte per sample: the 1-bit image gets 20 x 4 x 1 x 8 / 8 = 80
            // bytes, and a 16-bit layout would get two per sample.
            const std::size_t bytes = std::size_t{layout.width} * layout.height * layout.samplesPerPixel *
                                      std::max<std::uint16_t>(layout.bitsPerSample, 8) / 8;
            linktest::writeTiff(f.input, layout, Bytes(bytes, 100));
        };
    };
    // Progress appears every 100 rows, so a failure at row 150 comes after the lines for 0 and 100
    // and before one for 200.
    const std::string progress =
        "Processing     0line/[  250]line.\rProcessing   100line/[  250]line.\r";

    // The oversized images declare their dimensions in the directory and carry only 64 bytes of
    // data, so the files stay tiny. The limit is 2^31 - 1: a width of 2^28 times 8 channels is
    // 2^31, one too many, and 50000 x 60000 = 3,000,000,000 is also beyond it.
    std::vector<Case> cases = {
        {"missing input", [](RunFiles& f) { f.input = f.dir.file("absent.tif"); }, "ERR_IMAGE_OPEN_READIMAGE\n",
         Named::Input, false},
        {"input not a TIFF", [](RunFiles& f) { f.input = f.profile; }, "ERR_IMAGE_OPEN_READIMAGE\n", Named::Input,
         false},
        // The library opens no image without rows, so a height of 0 never reaches the run.
        {"no rows", [](RunFiles& f) { linktest::writeTiff8(f.input, 8, 0, 3, {}); },
         "ERR_IMAGE_OPEN_READIMAGE\n", Named::Input, false},
        {"1 bit per sample", laidOut(oneBit), "ERR_IMAGE_READ_HEADER\n", Named::Input, false},
        {"width x samples beyond 32 bits",
         [](RunFiles& f) { linktest::writeFile(f.input, linktest::leadingDirectoryTiff(0x40000000u, 1, 3, Bytes(64, 0))); },
         "ERR_IMAGE_READ_HEADER\n", Named::Input, false},
        // Beyond what width x 8 output channels (the most a link has) allows in 31 bits.
        {"width 2^28",
         [](RunFiles& f) { linktest::writeFile(f.input, linktest::leadingDirectoryTiff(0x10000000u, 1, 1, Bytes(64, 0))); },
         "ERR_IMAGE_READ_HEADER\n", Named::Input, false},
        {"width 2^32 - 1",
         [](RunFiles& f) { linktest::writeFile(f.input, linktest::leadingDirectoryTiff(0xFFFFFFFFu, 1, 3, Bytes(64, 0))); },
         "ERR_IMAGE_READ_HEADER\n", Named::Input, false},
        {"width x samples (50000 x 60000)",
         [](RunFiles& f) { linktest::writeFile(f.input, linktest::leadingDirectoryTiff(50000, 1, 60000, Bytes(64, 0))); },
         "ERR_IMAGE_READ_HEADER\n", Named::Input, false},
        {"width beyond 31 bits",
         [](RunFiles& f) { linktest::writeFile(f.input, linktest::leadingDirectoryTiff(0x80000000u, 1, 1, Bytes(64, 0))); },
         "ERR_IMAGE_READ_HEADER\n", Named::Input, false},
        {"missing profile", [](RunFiles& f) { f.profile = f.dir.file("absent.icc"); },
         "ERR_MAIN_READ_PROFILEHEADER\nERR_PROFILE_READ\n", Named::Profile, false},
        {"profile not a profile", [](RunFiles& f) { linktest::writeFile(f.profile, Bytes(40, 'x')); },
         "ERR_MAIN_READ_PROFILEHEADER\nERR_PROFILE_READ\n", Named::Profile, false},
        {"two-input link",
         [](RunFiles& f) {
             // A link built like the others apart from its shape, so it is refused for its two
             // inputs and not as an unreadable file.
             linktest::writeFile(f.profile, linktest::buildDeviceLink(linktest::makeLutFields(false, 2, 4, 3, 16, 16)));
         },
         "Number of Input channel must be more than 3.\nERR_PROFILE_READ\n", Named::Profile, false},
        {"samples differ from link inputs", laidOut(cmykImage), kLoaded + "ERR_MAIN_MISMATCH_LUTCOLOR\n",
         Named::Input, false},
        {"no SamplesPerPixel reads as 1", laidOut(noSamplesTag), kLoaded + "ERR_MAIN_MISMATCH_LUTCOLOR\n",
         Named::Input, false},
        {"output names the input", [](RunFiles& f) { f.output = f.input; }, kLoaded + "ERR_IMAGE_OPEN_WRITEIMAGE\n",
         Named::Output, false},
        {"output names the input by another spelling", [](RunFiles& f) { f.output = f.dir.path() + "/./in.tif"; },
         kLoaded + "ERR_IMAGE_OPEN_WRITEIMAGE\n", Named::Output, false},
        {"output names the profile", [](RunFiles& f) { f.output = f.profile; }, kLoaded + "ERR_IMAGE_OPEN_WRITEIMAGE\n",
         Named::Output, false},
        {"output names the input through a hard link",
         [](RunFiles& f) {
             // A hard link is a second name for the same file, so comparing path strings, even
             // normalised ones, cannot reveal the clash.
             f.output = f.dir.file("hard.tif");
             std::filesystem::create_hard_link(f.input, f.output);
         },
         kLoaded + "ERR_IMAGE_OPEN_WRITEIMAGE\n", Named::Output, false},
#ifdef _WIN32
        // Backslashes and the name's case: NTFS (and wine) find the same file
        // under each. Symbolic links need a privilege on Windows.
        {"output names the input with backslashes and in capitals",
         [](RunFiles& f) {
             f.output = f.input;
             for (char& c : f.output) {
                 // The cast to unsigned char is needed because toupper is undefined for negative
                 // values, which a plain char may hold.
                 c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             }
         },
         kLoaded + "ERR_IMAGE_OPEN_WRITEIMAGE\n", Named::Output, false},
#else
        {"output names the profile through a symbolic link",
         [](RunFiles& f) {
             // Here the output path is a different name that leads to the profile, so opening it
             // for writing would overwrite the profile.
             f.output = f.dir.file("soft.icc");
             ASSERT_EQ(symlink(f.profile.c_str(), f.output.c_str()), 0);
         },
         kLoaded + "ERR_IMAGE_OPEN_WRITEIMAGE\n", Named::Output, false},
#endif
        {"output folder missing", [](RunFiles& f) { f.output = f.dir.file("absent/out.tif"); },
         kLoaded + "ERR_IMAGE_OPEN_WRITEIMAGE\n", Named::Output, false},
        {"unreadable row", [](RunFiles& f) { writeImageBrokenAtRow150(f.input); },
         kLoaded + progress + "ERR_IMAGE_READ_LINE\n", Named::Input, true, rowsBeforeTheFailureKept},
        {"file cut short halfway",
         [](RunFiles& f) {
             Bytes pixels = linktest::photoLikePixels(16, 40, 3);
             // 16 x 40 x 3 = 1920 bytes are cut to 960, which is 20 of the 40 rows. The directory
             // comes before the pixels, so the header still reads and the failure comes in the
             // rows.
             pixels.resize(pixels.size() / 2);
             linktest::writeFile(f.input, linktest::leadingDirectoryTiff(16, 40, 3, pixels));
         },
         kLoaded + "Processing     0line/[   40]line.\rERR_IMAGE_READ_LINE\n", Named::Input, true},
    };
    return cases;
}

// Looks for "program: file: " anywhere on standard error and leaves the wording of the reason
// open. The limited runs pass their result here too.
void expectReasonNames(const linktest::ProcessResult& run, const Program& program, const std::string& file) {
    const std::string prefix = std::string(program.name) + ": " + file + ": ";
    EXPECT_NE(run.err.find(prefix), std::string::npos) << "no reason naming " << file << " in: " << run.err;
}

}  // namespace

TEST(ProgramFailures, SharedFailuresPrintTheSameAndHarmNoInput) {
    for (const Program& program : kPrograms) {
        for (const Case& c : sharedFailures()) {
            SCOPED_TRACE(std::string(program.name) + ": " + c.name);
            // A new folder for each case and program, so nothing left by one run can affect the
            // next.
            RunFiles files;
            c.prepare(files);
            const std::string createdOutput = files.output;
            // Recorded after prepare, since some cases point a path at a file that does not exist
            // and there is then nothing to read or compare.
            const bool inputExists = linktest::fileExists(files.input);
            const Bytes inputBefore = inputExists ? linktest::readFile(files.input) : Bytes{};
            const bool profileExists = linktest::fileExists(files.profile);
            const Bytes profileBefore = profileExists ? linktest::readFile(files.profile) : Bytes{};

            const linktest::ProcessResult run =
                linktest::runProgram(program.path, {files.input, files.output, files.profile});
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.out, c.out);
            switch (c.named) {
            case Named::Input:
                expectReasonNames(run, program, files.input);
                break;
            case Named::Output:
                expectReasonNames(run, program, files.output);
                break;
            case Named::Profile:
                expectReasonNames(run, program, files.profile);
                break;
            }
            if (c.outputLeft) {
                EXPECT_TRUE(linktest::fileExists(files.output));
                if (c.after) {
                    c.after(program, files);
                }
            } else {
                // Checks the fixed names and not files.output: in the cases where the output names
                // an input file, that path exists before the run and must still exist after it.
                EXPECT_FALSE(linktest::fileExists(files.dir.file("out.tif")));
                EXPECT_FALSE(linktest::fileExists(files.dir.file("absent/out.tif")));
            }
            if (inputExists) {
                // Compares the contents byte for byte. When the output is another name for this
                // file, this catches a program that truncates it before refusing.
                EXPECT_EQ(linktest::readFile(files.input), inputBefore);
            }
            if (profileExists) {
                EXPECT_EQ(linktest::readFile(files.profile), profileBefore);
            }
        }
    }
}

// The last strip and the directory are written only when the output is
// completed; a disk that fills up then must not end as a success.
TEST(ProgramFailures, AFailedFinalWriteIsReported) {
    if (!linktest::kFileSizeLimitWorks) {
        GTEST_SKIP() << "a full disk is simulated with a file-size limit (RLIMIT_FSIZE), which Windows lacks";
    }
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.name);
        RunFiles files;
        linktest::writeTiff8(files.input, 64, 64, 3, linktest::photoLikePixels(64, 64, 3));
        // The run without a limit shows that these files convert, and leaves an output whose size
        // sets the limit below.
        ASSERT_EQ(linktest::runProgram(program.path, {files.input, files.output, files.profile}).exitCode, 0);
        linktest::RunLimits limits;
        // 64 bytes short of the complete file, so nearly everything fits and the failure falls at
        // the end of the writing.
        limits.fileSizeLimit = linktest::readFile(files.output).size() - 64;
        const linktest::LimitedProcessResult run =
            linktest::runProgramLimited(program.path, {files.input, files.output, files.profile}, limits);
        EXPECT_EQ(run.exitCode, 1);
        // The image has 64 rows, fewer than the 100 between progress lines, so only the line for
        // row 0 comes before the error.
        EXPECT_EQ(run.out, kLoaded + "Processing     0line/[   64]line.\rERR_IMAGE_WRITE_LINE\n");
        expectReasonNames(run, program, files.output);
    }
}

TEST(ProgramFailures, AReadBufferThatCannotBeHadIsReported) {
    if (linktest::kUnderAddressSanitizer) {
        GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit";
    }
    if (!linktest::kAddressSpaceLimitWorks) {
        GTEST_SKIP() << "needs an address-space cap (RLIMIT_AS), which Windows under wine does not enforce";
    }
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.name);
        RunFiles files;
        // 300 MB for one scanline in a process limited to 200 MB; the file is
        // large enough for a compressed image of that size to be believable.
        linktest::writeFile(files.input, linktest::leadingDirectoryTiff(100000000u, 1, 3, Bytes(8192, 0)));
        const linktest::ProcessResult run =
            linktest::runProgram(program.path, {files.input, files.output, files.profile}, "", 200ull << 20);
        EXPECT_EQ(run.exitCode, 1);
        // No line about the link's channels comes first: the expected text has the buffer fail
        // before the link is reported as loaded.
        EXPECT_EQ(run.out, "ERR_MEM_ALLOCATE_READBUF\n");
        expectReasonNames(run, program, files.input);
        // The failure comes before the output is created, unlike the row failures, which leave a
        // file behind.
        EXPECT_FALSE(linktest::fileExists(files.output));
    }
}

#endif  // LINKAPPLY_PATH && CMYKLINK_PATH
