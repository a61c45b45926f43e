// The output's own file layer, and the system's error a job reports when its
// output cannot be created or written: the identifiers and reasons stay as
// they were, and outputError tells a full disk or a missing folder from a
// refusal that no system call made. Also the layer itself with early
// write-back, over more than one write-back step. And a job whose files are
// in memory (JobFiles), which must give what the same job gives on disk.
#include <gtest/gtest.h>
#include <tiffio.h>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <system_error>

#include "ConversionJob.h"
#include "JobFiles.h"
#include "LinkConvertPolicy.h"
#include "LinkApplyPolicy.h"
#include "OutputFile.h"
#include "ProfileBuilder.h"
#include "RecordingSink.h"
#include "TiffFixtures.h"

using linktest::Bytes;

namespace {

// Members are initialised in the order they are declared, so dir has to stay first: the paths
// below are made from it. The output is only named here, not written, which leaves it to the job
// to create.
struct Files {
    linktest::TempDir dir;
    std::string input = dir.file("in.tif");
    std::string output = dir.file("out.tif");
    std::string link = dir.file("link.icc");
    std::string twoChannelLink = dir.file("two.icc");

    // Both links take three channels, as the input has. The first puts out four, which a TIFF
    // output takes. The second puts out two, so it is a well-formed link whose channel count alone
    // gets the job refused.
    Files() {
        linktest::writeTiff8(input, 64, 300, 3, linktest::photoLikePixels(64, 300, 3));
        linktest::writeFile(link, linktest::buildDeviceLink(linktest::makeLutFields(true, 3, 4, 5, 64, 256)));
        linktest::writeFile(twoChannelLink, linktest::buildDeviceLink(linktest::makeLutFields(true, 3, 2, 5, 64, 256)));
    }
};

// What one run leaves behind: the job's own result, and the reasons as text, which outlive the
// sink they were gathered in.
struct Outcome {
    linktiff::JobResult result;
    std::string reasons;
};

// The job fills the sink while it runs, so the reasons are taken after runConversionJob has
// returned. The sink is local, and what it gathered would be lost with it if the text were not
// copied into the outcome.
Outcome convert(const linktiff::ConversionJob& job) {
    linktest::RecordingSink sink;
    Outcome outcome{linktiff::runConversionJob(job, sink), ""};
    outcome.reasons = sink.reasons();
    return outcome;
}

// A job that converts as it stands. Tests alter one thing in it, so that a failure can be put down
// to that one change.
linktiff::ConversionJob jobFor(const Files& files) {
    linktiff::ConversionJob job;
    job.inputPath = files.input;
    job.outputPath = files.output;
    job.profilePath = files.link;
    job.policy = linkapply::linkApplyPolicy();
    job.policy.progress = false;
    // Sends the library's own messages to the sink, where a test can compare them.
    job.policy.libraryMessages = linktiff::LibraryMessages::ToSink;
    job.threads = 2;
    return job;
}

#ifndef _WIN32
// Writes past `bytes` fail with EFBIG, as on a full disk, for one scope.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored first, because by default it ends the process at the first write past the
    // limit; ignored, that write fails with EFBIG instead. Only the soft limit is lowered and the
    // hard one is kept, which lets the destructor raise it again without privileges.
    explicit FileSizeLimit(rlim_t bytes) : previousSignal_(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undone in the reverse order: were the signal's old handling back while the limit still held,
    // a write past the limit could end the test program.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousSignal_);
    }
    // A copy would put the old limit and handler back a second time, at the end of its own scope.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previousSignal_)(int);
};
#endif

}  // namespace

TEST(OutputFile, AnOutputThatCannotBeMadeCarriesTheSystemsErrorAndOnlyThen) {
    const struct {
        const char* name;
        // Called on a job that jobFor has already filled in, to spoil one thing in it.
        std::function<void(const Files&, linktiff::ConversionJob&)> prepare;
        const char* identifier;
        std::string reason;
        std::error_code error;
    } cases[] = {
        {"a missing folder",
         [](const Files& f, linktiff::ConversionJob& job) { job.outputPath = f.dir.file("absent/out.tif"); },
         "ERR_IMAGE_OPEN_WRITEIMAGE\n", "the output cannot be created (No such file or directory)",
         std::make_error_code(std::errc::no_such_file_or_directory)},
#ifdef __linux__
        {"a full device", [](const Files&, linktiff::ConversionJob& job) { job.outputPath = "/dev/full"; },
         "ERR_IMAGE_OPEN_WRITEIMAGE\n", "the output cannot be created (No space left on device)",
         std::make_error_code(std::errc::no_space_on_device)},
#endif
        {"the input's own name", [](const Files& f, linktiff::ConversionJob& job) { job.outputPath = f.input; },
         "ERR_IMAGE_OPEN_WRITEIMAGE\n", "names the input image", std::error_code()},
        {"a link of two channels", [](const Files& f, linktiff::ConversionJob& job) { job.profilePath = f.twoChannelLink; },
         "ERR_IMAGE_WRITE_HEADER\n", "a TIFF output takes 1, 3 or 4 to 8", std::error_code()},
        {"a compression no output takes",
         [](const Files&, linktiff::ConversionJob& job) { job.policy.tags.compression = COMPRESSION_JPEG; },
         "ERR_IMAGE_WRITE_HEADER\n", "an output cannot be compressed with", std::error_code()},
    };
    // Files is made anew for each case, in a folder of its own, so no case finds what another one
    // left behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Files files;
        linktiff::ConversionJob job = jobFor(files);
        c.prepare(files, job);
        const Outcome outcome = convert(job);
        EXPECT_FALSE(outcome.result.converted);
        EXPECT_STREQ(outcome.result.identifier, c.identifier);
        EXPECT_NE(outcome.reasons.find(c.reason), std::string::npos) << outcome.reasons;
        // Two error codes are equal only if their categories match as well as their values. The
        // system errors are therefore expected in the generic category, which make_error_code
        // gives, and a refusal is expected to leave the code as it is by default.
        EXPECT_EQ(outcome.result.outputError, c.error) << outcome.result.outputError.message();
    }
}

// A disk that fills up while the strips are written, or only when the file is
// completed: the failure the programs have always reported, with EFBIG.
TEST(OutputFile, AWriteThatFailsCarriesTheSystemsError) {
#ifdef _WIN32
    GTEST_SKIP() << "a full disk is simulated with a file-size limit (RLIMIT_FSIZE), which Windows lacks";
#else
    const Files files;
    linktiff::ConversionJob job = jobFor(files);
    // A run without a limit has to succeed first, since its size sets the limits below. The job is
    // the same in the limited runs, so they need the same room.
    ASSERT_TRUE(convert(job).result.converted);
    const std::size_t whole = linktest::readFile(files.output).size();
    // Half the size stops the output midway. A limit 64 bytes short of the whole lets nearly
    // everything through, so the failure comes at the very end. Both must be reported alike.
    for (const std::size_t limit : {whole / 2, whole - 64}) {
        SCOPED_TRACE("limit " + std::to_string(limit) + " of " + std::to_string(whole));
        Outcome outcome;
        {
            // The limit holds for the whole process, so it is lifted before the checks, whose own
            // messages may be going to a file too. The outcome is declared outside this scope to
            // survive it.
            const FileSizeLimit limited(limit);
            outcome = convert(job);
        }
        EXPECT_STREQ(outcome.result.identifier, "ERR_IMAGE_WRITE_LINE\n");
        // Compared as a whole, not searched: one reason and no second message after it.
        EXPECT_EQ(outcome.reasons, files.output + ": the output cannot be written (is the disk full?)\n");
        // Compared with a condition, not a code, so an error in the system's category matches as
        // well if it means the same.
        EXPECT_EQ(outcome.result.outputError, std::errc::file_too_large) << outcome.result.outputError.message();
    }
#endif
}

// Writes over three write-back steps in pieces, with a rewrite at the start as
// a TIFF's header gets, then reads it all back.
TEST(OutputFile, EarlyWriteBackKeepsEveryByte) {
    const linktest::TempDir dir;
    const std::string path = dir.file("big.bin");
    constexpr std::size_t kPiece = 1 << 20;
    // The division rounds down and one piece is added, so the total is more than three steps
    // whatever the step is. With a step of 8 MiB, for example, this gives 25 pieces of 1 MiB.
    constexpr std::size_t kPieces = 3 * static_cast<std::size_t>(linktiff::OutputFile::kWriteBackStep) / kPiece + 1;
    Bytes expected;
    {
        linktiff::OutputFile file;
        ASSERT_TRUE(file.create(path, true));
        for (std::size_t i = 0; i < kPieces; ++i) {
            // Pieces are filled with 1, 8, 15 and so on, modulo 256. As 7 and 256 share no factor,
            // a value comes back only after 256 pieces, and a piece lost or written in the wrong
            // place shows.
            const Bytes piece(kPiece, static_cast<std::uint8_t>(i * 7 + 1));
            ASSERT_EQ(file.write(piece.data(), piece.size()), static_cast<std::int64_t>(kPiece));
            expected.insert(expected.end(), piece.begin(), piece.end());
        }
        const Bytes header{'I', 'I', 42, 0, 8, 0, 0, 0};
        // Back to the start after the early pieces may already have gone to the disk: the rewrite
        // must replace eight bytes there and leave the size as it was.
        ASSERT_EQ(file.seek(0, SEEK_SET), 0);
        ASSERT_EQ(file.write(header.data(), header.size()), 8);
        std::copy(header.begin(), header.end(), expected.begin());
        EXPECT_EQ(file.size(), static_cast<std::int64_t>(expected.size()));
        // Asks for more than is left: the read stops at the end.
        Bytes back(32);
        // Seeking from the end returns the position from the start, here the size less 16.
        ASSERT_EQ(file.seek(-16, SEEK_END), static_cast<std::int64_t>(expected.size() - 16));
        ASSERT_EQ(file.read(back.data(), back.size()), 16);
        EXPECT_TRUE(std::equal(back.begin(), back.begin() + 16, expected.end() - 16));
        // Closed by hand rather than by the destructor, so that a failure at this point is seen.
        // The error is asked for afterwards and must still be empty.
        EXPECT_TRUE(file.close());
        EXPECT_FALSE(file.error());
    }
    // Read again by other means once the file object is gone, so the bytes are checked as they
    // stand on the disk.
    EXPECT_EQ(linktest::readFile(path), expected);
}

TEST(OutputFile, AJobInMemoryGivesTheBytesAndMessagesItGivesOnDisk) {
    Files files;
    const std::string pages = files.dir.file("pages.tif");
    linktest::TiffLayout layout;
    layout.width = 23;
    layout.height = 17;
    layout.samplesPerPixel = 3;
    layout.compression = COMPRESSION_LZW;
    layout.pages = 3;
    linktest::writeLaidOutTiff(pages, layout, linktest::photoLikePixels(23, 17, 3));
    const Bytes image = linktest::readFile(files.input);
    // The first half of a good TIFF: its start is intact, but what lies in the second half is
    // missing.
    const Bytes cut(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(image.size() / 2));
    const std::string cutPath = files.dir.file("cut.tif");
    linktest::writeFile(cutPath, cut);
    const std::string garbagePath = files.dir.file("garbage.tif");
    // 0x4D is 'M', so the file begins with the big-endian mark 'MM' but goes on with 0x4D4D where
    // a TIFF has 42.
    linktest::writeFile(garbagePath, Bytes(300, 0x4D));

    // keepCompression is off so that the compression given here is used and not the input's.
    auto linkconvertPolicy = [](linktiff::BigTiff bigTiff, std::uint16_t compression) {
        linkconvert::OutputSettings settings;
        settings.keepCompression = false;
        settings.compression = compression;
        settings.bigTiff = bigTiff;
        return linkconvert::linkConvertPolicy(settings);
    };
    struct Case {
        const char* name;
        std::string input;
        linktiff::OutputPolicy policy;
        bool converts;
    };
    const linktiff::OutputPolicy linkapply = jobFor(files).policy;
    const std::vector<Case> cases = {
        {"linkapply's LZW", files.input, linkapply, true},
        {"linkconvert's pages", pages, linkconvertPolicy(linktiff::BigTiff::Auto, COMPRESSION_ADOBE_DEFLATE), true},
        {"BigTIFF", pages, linkconvertPolicy(linktiff::BigTiff::Yes, COMPRESSION_NONE), true},
        {"an input cut short", cutPath, linkapply, false},
        {"no TIFF", garbagePath, linkapply, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        linktiff::ConversionJob job = jobFor(files);
        job.inputPath = c.input;
        job.policy = c.policy;
        linktest::RecordingSink onDisk;
        const linktiff::JobResult fromFiles = linktiff::runConversionJob(job, onDisk);
        // Checked against the table and not just against the other run, since two runs that failed
        // alike would otherwise pass.
        ASSERT_EQ(fromFiles.converted, c.converts) << onDisk.reasons();

        // The bytes have to be taken now, because the file is removed before the run in memory.
        const Bytes written = fromFiles.converted ? linktest::readFile(files.output) : Bytes{};
        const Bytes input = linktest::readFile(c.input);
        linktiff::MemoryJobFiles memory;
        memory.setInput(input.data(), input.size());
        // Added under the same name that jobFor puts in profilePath, by which the job asks for it.
        memory.addLink(files.link, linktest::readFile(files.link));
        // The job holds a plain pointer, so memory has to outlive the run below.
        job.files = &memory;
        // Nothing on disk is read or written: the names only name.
        std::remove(files.output.c_str());
        linktest::RecordingSink inMemory;
        const linktiff::JobResult fromMemory = linktiff::runConversionJob(job, inMemory);

        EXPECT_EQ(fromMemory.converted, fromFiles.converted);
        EXPECT_STREQ(fromMemory.identifier, fromFiles.identifier);
        EXPECT_EQ(inMemory.text(), onDisk.text());
        EXPECT_EQ(inMemory.reasons(), onDisk.reasons());
        EXPECT_EQ(inMemory.details(), onDisk.details());
        // With the output removed beforehand, a file found here could only have been made by the
        // run in memory.
        EXPECT_FALSE(linktest::fileExists(files.output));
        if (fromFiles.converted) {
            EXPECT_EQ(memory.output(), written);
        }
    }
}
