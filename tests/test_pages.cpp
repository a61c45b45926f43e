// Multi-page inputs through linkconvert: every page becomes a page of the
// output in order, each with its own size and tags, its pixels what linkapply
// makes of that page alone; a page that cannot be converted fails the whole
// file naming the page; --first-page converts the first and says so. The
// page sizes read once before the pages are converted, and the BigTIFF
// decision that takes them over.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ConversionJob.h"
#include "LinkApplyPolicy.h"
#include "Process.h"
#include "ProfileBuilder.h"
#include "RecordingSink.h"
#include "TiffFixtures.h"
#include "TiffInput.h"

#if defined(LINKCONVERT_PATH) && defined(LINKAPPLY_PATH)

namespace {

using linktest::Bytes;

struct Page {
    std::uint32_t width;
    std::uint32_t height;
    std::uint16_t samples;
    std::string name;
};

// Writes the pages one after the other, RGB (or CMYK for 4 samples), each
// with its PageName; their content told apart by seeds from `seed` on.
void writePages(const std::string& path, const std::vector<Page>& pages, std::uint32_t seed = 1) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    for (const Page& page : pages) {
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, page.width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, page.height);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, page.samples);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, page.samples == 4 ? PHOTOMETRIC_SEPARATED : PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, page.height);
        TIFFSetField(tiff, TIFFTAG_PAGENAME, page.name.c_str());
        Bytes pixels = linktest::photoLikePixels(page.width, page.height, page.samples, seed++);
        ASSERT_NE(TIFFWriteEncodedStrip(tiff, 0, pixels.data(), static_cast<tmsize_t>(pixels.size())), -1);
        ASSERT_EQ(TIFFWriteDirectory(tiff), 1);
    }
    TIFFClose(tiff);
}

const std::vector<Page> kPages = {{64, 40, 3, "front"}, {30, 90, 3, "inside"}, {120, 16, 3, "back"}};

class Pages : public ::testing::Test {
protected:
    linktest::TempDir dir;
    std::string link = dir.file("link.icc");
    std::string input = dir.file("brochure.tif");
    std::string output = dir.file("out.tif");

    void SetUp() override {
        linktest::writeFile(link, linktest::buildDeviceLink(linktest::makeLutFields(true, 3, 4, 9, 256, 4096)));
    }
    linktest::ProcessResult linkconvert(std::vector<std::string> options) const {
        for (const std::string& arg : {std::string("-l"), link, std::string("-o"), output, input}) {
            options.push_back(arg);
        }
        return linktest::runProgram(LINKCONVERT_PATH, options, "linkconvert");
    }
};

TEST_F(Pages, EveryPageBecomesAPageOfTheOutputInOrder) {
    writePages(input, kPages);
    const linktest::ProcessResult run = linkconvert({});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    TIFF* out = TIFFOpen(output.c_str(), "r");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(TIFFNumberOfDirectories(out), kPages.size());
    TIFFClose(out);
    for (std::size_t i = 0; i < kPages.size(); ++i) {
        SCOPED_TRACE(kPages[i].name);
        // The page alone, through linkapply.
        const std::string alone = dir.file("alone.tif");
        const std::string reference = dir.file("reference.tif");
        writePages(alone, {kPages[i]}, static_cast<std::uint32_t>(i + 1));
        ASSERT_EQ(linktest::runProgram(LINKAPPLY_PATH, {alone, reference, link}).exitCode, 0);

        // The output's page i as libtiff reads it.
        TIFF* tiff = TIFFOpen(output.c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        ASSERT_EQ(TIFFSetDirectory(tiff, static_cast<tdir_t>(i)), 1);
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        const char* name = nullptr;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        EXPECT_EQ(width, kPages[i].width);
        EXPECT_EQ(height, kPages[i].height);
        ASSERT_EQ(TIFFGetField(tiff, TIFFTAG_PAGENAME, &name), 1);
        EXPECT_EQ(std::string(name), kPages[i].name);
        Bytes pixels(static_cast<std::size_t>(TIFFScanlineSize(tiff)) * height);
        for (std::uint32_t row = 0; row < height; ++row) {
            ASSERT_NE(TIFFReadScanline(tiff, pixels.data() + row * static_cast<std::size_t>(TIFFScanlineSize(tiff)), row), -1);
        }
        TIFFClose(tiff);
        EXPECT_EQ(pixels, linktest::readTiff(reference).pixels);
    }
}

TEST_F(Pages, APageThatCannotBeConvertedFailsTheFileNamingIt) {
    std::vector<Page> pages = kPages;
    pages[1].samples = 4;  // CMYK in an RGB brochure
    writePages(input, pages);
    const linktest::ProcessResult run = linkconvert({});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("ERR_MAIN_MISMATCH_LUTCOLOR: page 2 of 3: the image's pixels are separated"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(Pages, FirstPageOnlyWhenAskedWithANotice) {
    writePages(input, kPages);
    const linktest::ProcessResult run = linkconvert({"--first-page"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("notice: " + input + ": converted the first page only; the other 2 page(s) were not converted"),
              std::string::npos)
        << run.err;
    const linktest::TiffInfo converted = linktest::readTiff(output);
    EXPECT_EQ(converted.width, kPages[0].width);
    TIFF* out = TIFFOpen(output.c_str(), "r");
    EXPECT_EQ(TIFFNumberOfDirectories(out), 1);
    TIFFClose(out);
}

TEST_F(Pages, PageSizesAreReadAsFarAsThePagesGo) {
    writePages(input, kPages);
    const linktiff::TiffMessageTarget quiet{&linktiff::TiffMessages::dropped(), input};
    struct Case {
        std::uint32_t mostPages;
        std::size_t pages;
    };
    for (const Case c : {Case{100, 3}, Case{3, 3}, Case{2, 2}, Case{1, 1}}) {
        SCOPED_TRACE("at most " + std::to_string(c.mostPages));
        const linktiff::PageSizes sizes = linktiff::readPageSizes(input, quiet, c.mostPages);
        ASSERT_EQ(sizes.size(), c.pages);
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            EXPECT_EQ(sizes[i].width, kPages[i].width);
            EXPECT_EQ(sizes[i].height, kPages[i].height);
        }
    }
    EXPECT_TRUE(linktiff::readPageSizes(dir.file("missing.tif"), quiet).empty());
    linktest::writeFile(output, Bytes(64, 'x'));
    EXPECT_TRUE(linktiff::readPageSizes(output, quiet).empty());
}

// The sizes a caller read before the batch decide an output of several pages
// as the job's own reading would; sizes of another file (the input replaced
// since) are not taken.
TEST_F(Pages, TheBigTiffDecisionTakesOverSizesReadBefore) {
    writePages(input, kPages);
    linktiff::ConversionJob job;
    job.inputPath = input;
    job.outputPath = output;
    job.profilePath = link;
    job.policy = linkapply::linkApplyPolicy();
    job.policy.allPages = true;
    job.policy.progress = false;
    job.policy.tags.bigTiff = linktiff::BigTiff::Auto;
    // The second page as a caller would have seen a far larger one: its
    // classic file could pass 4 GiB.
    const linktiff::PageSizes larger = {{64, 40}, {70000, 70000}, {120, 16}};
    const linktiff::PageSizes otherFile = {{65, 40}, {70000, 70000}, {120, 16}};
    struct Case {
        const char* name;
        const linktiff::PageSizes* given;
        bool bigTiff;
    };
    const Case cases[] = {
        {"none given", nullptr, false},
        {"given", &larger, true},
        {"given for another first page", &otherFile, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        job.pageSizes = c.given;
        linktest::RecordingSink sink;
        ASSERT_TRUE(linktiff::runConversionJob(job, sink).converted) << sink.reasons();
        const Bytes written = linktest::readFile(output);
        ASSERT_GE(written.size(), 4U);
        EXPECT_EQ(written[2] == 43 || written[3] == 43, c.bigTiff);
        TIFF* out = TIFFOpen(output.c_str(), "r");
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(TIFFNumberOfDirectories(out), kPages.size());
        TIFFClose(out);
    }
}

}  // namespace

#endif
