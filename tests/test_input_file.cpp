// The input opened once: the job reports the identity of the file it read,
// taken from the open file, so that a caller that judged a file by its name
// can tell it was that one; and a file replaced under its name once opened
// is not the file read.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdio>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "ConversionJob.h"
#include "FileIdentity.h"
#include "LinkApplyPolicy.h"
#include "ProfileBuilder.h"
#include "RecordingSink.h"
#include "TiffFixtures.h"
#include "TiffInput.h"

namespace {

using linktest::Bytes;

class InputFile : public ::testing::Test {
protected:
    void SetUp() override {
        linktest::writeFile(link, linktest::buildDeviceLink(linktest::makeLutFields(true, 3, 4, 9)));
        linktest::writeTiff8(input, 40, 30, 3, linktest::photoLikePixels(40, 30, 3, 1));
    }
    linktiff::JobResult convert(const std::string& from, const std::string& profile) {
        linktiff::ConversionJob job;
        job.inputPath = from;
        job.outputPath = dir.file("out.tif");
        job.profilePath = profile;
        job.policy = linkapply::linkApplyPolicy();
        job.policy.progress = false;
        linktest::RecordingSink sink;
        return linktiff::runConversionJob(job, sink);
    }
    linktest::TempDir dir;
    const std::string link = dir.file("link.icc");
    const std::string input = dir.file("in.tif");
};

TEST_F(InputFile, TheJobReportsTheIdentityOfTheFileItRead) {
    const std::optional<programsupport::FileIdentity> judged = programsupport::identityOf(input);
    ASSERT_TRUE(judged.has_value());
#ifndef _WIN32
    struct stat status {};
    ASSERT_EQ(::stat(input.c_str(), &status), 0);
    EXPECT_EQ(judged->device, static_cast<std::uint64_t>(status.st_dev));
    EXPECT_EQ(judged->file, static_cast<std::uint64_t>(status.st_ino));
    EXPECT_EQ(judged->size, static_cast<std::uint64_t>(status.st_size));
#endif
    const linktiff::JobResult converted = convert(input, link);
    ASSERT_TRUE(converted.converted);
    EXPECT_EQ(converted.inputIdentity, judged);
    // A failure after the input was opened still says which file it was.
    const std::string cmykLink = dir.file("cmyk-link.icc");
    linktest::writeFile(cmykLink, linktest::buildDeviceLink(linktest::makeLutFields(true, 4, 4, 5)));
    const linktiff::JobResult refused = convert(input, cmykLink);
    EXPECT_STREQ(refused.identifier, "ERR_MAIN_MISMATCH_LUTCOLOR\n");
    EXPECT_EQ(refused.inputIdentity, judged);
    EXPECT_FALSE(convert(dir.file("missing.tif"), link).inputIdentity.has_value());
    // Written since it was judged: another identity.
    linktest::writeTiff8(input, 40, 31, 3, linktest::photoLikePixels(40, 31, 3, 1));
    EXPECT_NE(convert(input, link).inputIdentity, judged);
}

#ifndef _WIN32
// Windows does not replace a file that is open.
TEST_F(InputFile, AFileReplacedUnderItsNameOnceOpenedIsNotTheOneRead) {
    const Bytes pixels = linktest::photoLikePixels(40, 30, 3, 1);
    const std::optional<programsupport::FileIdentity> opened = programsupport::identityOf(input);
    linktiff::TiffInput tiff;
    ASSERT_TRUE(tiff.open(input.c_str(), linktiff::TiffMessages::dropped()));
    const std::string other = dir.file("other.tif");
    linktest::writeTiff8(other, 20, 10, 3, linktest::photoLikePixels(20, 10, 3, 2));
    ASSERT_EQ(std::rename(other.c_str(), input.c_str()), 0);

    EXPECT_EQ(tiff.identity(), opened);
    EXPECT_NE(programsupport::identityOf(input), opened);
    ASSERT_EQ(tiff.describe(), linktiff::InputRefusal::Accepted);
    EXPECT_EQ(tiff.description().width, 40U);
    const linktiff::PageSizes pages = tiff.pageSizes(10);
    ASSERT_EQ(pages.size(), 1U);
    EXPECT_EQ(pages[0].height, 30U);
    Bytes row(static_cast<std::size_t>(tiff.rowBytes()));
    for (std::size_t y = 0; y < 30; ++y) {
        ASSERT_TRUE(tiff.readRow(row.data()));
        ASSERT_TRUE(std::equal(row.begin(), row.end(), pixels.begin() + static_cast<std::ptrdiff_t>(y * row.size())));
    }
}
#endif

}  // namespace
