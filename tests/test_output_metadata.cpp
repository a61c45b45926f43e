// What linkconvert's outputs say about the image besides its pixels, read
// back with libtiff: each tag and directory of the input carried, dropped or
// rewritten as the README's table says, with and without --strip; the
// resolution in inches, centimetres and none, and --resolution; a profile
// embedded with --embed read back byte for byte, and the profiles --embed
// refuses before anything is converted; outputs of five to eight channels
// written as inks, as libtiff's tiffinfo reads them; camera-style files made
// by exiftool, whose outputs exiftool's validator must pass as it passed
// their inputs, with the old colour encoding no longer claimed in another
// colour space and maker notes that cannot move left out; IPTC stored with
// its input's type.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Process.h"
#include "ProfileBuilder.h"
#include "TiffFixtures.h"

#if defined(LINKCONVERT_PATH)

namespace {

namespace fs = std::filesystem;
using linktest::Bytes;

// Small enough for one strip: the writers below set the rows per strip to the height, so strip 0
// holds the whole image, 32 * 16 * 3 = 1536 bytes.
constexpr std::uint32_t kWidth = 32;
constexpr std::uint32_t kHeight = 16;

// Runs the built program as a process of its own, so the tests see what a user would: the exit
// code, both output streams and the files.
linktest::ProcessResult linkconvert(const std::vector<std::string>& args) {
    return linktest::runProgram(LINKCONVERT_PATH, args, "linkconvert");
}

// A Photoshop image resource block: "8BIM", id, Pascal name padded to an
// even length, data length, data padded to an even length.
Bytes resourceBlock(std::uint16_t id, const std::string& name, const Bytes& data) {
    // The id goes high byte first, as Photoshop stores numbers: 1005 is 0x03ED and becomes 0x03,
    // 0xED.
    Bytes block{'8', 'B', 'I', 'M', static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id & 0xFF)};
    block.push_back(static_cast<std::uint8_t>(name.size()));
    block.insert(block.end(), name.begin(), name.end());
    // The length byte counts towards the even length. An empty name takes one byte and gets one of
    // padding, and "Path 1" takes seven and gets one too, while a name of five letters would get
    // none.
    if ((name.size() + 1) % 2 != 0) {
        block.push_back(0);
    }
    // The length stored is that of the data without its padding. The clipping path says 5 and is
    // followed by six bytes, so a reader has to round up to find the next block.
    linktest::appendBigEndian32(block, static_cast<std::uint32_t>(data.size()));
    block.insert(block.end(), data.begin(), data.end());
    if (data.size() % 2 != 0) {
        block.push_back(0);
    }
    return block;
}

// The blocks that must survive a conversion are constants of their own, so that the expected
// result can be put together from them. They have to stand before kPhotoshopResources, which is
// initialised from them.
const Bytes kResolutionInfo = resourceBlock(1005, "", Bytes(16, 7));
const Bytes kClippingPath = resourceBlock(2000, "Path 1", Bytes{1, 2, 3, 4, 5});
// The profile block stands between the two that are kept, and the thumbnail comes last, so
// dropping them means closing a gap and cutting the end. The blocks take 28, 52, 24 and 42 bytes,
// 146 in all, of which 28 + 24 = 52 remain.
const Bytes kPhotoshopResources = [] {
    Bytes all = kResolutionInfo;
    const Bytes icc = resourceBlock(1039, "", Bytes(40, 9));
    const Bytes thumbnail = resourceBlock(1036, "", Bytes(30, 3));
    all.insert(all.end(), icc.begin(), icc.end());
    all.insert(all.end(), kClippingPath.begin(), kClippingPath.end());
    all.insert(all.end(), thumbnail.begin(), thumbnail.end());
    return all;
}();
const std::string kXmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/></x:xmpmeta>";
// Sixteen bytes held as four longs. They are handed to the library and compared afterwards as they
// lie in memory.
const std::vector<std::uint32_t> kIptc = {0x1C020000, 0x02000400, 0x1C020500, 0x74657374};
// Degrees, minutes and seconds that a float holds exactly, so they can be compared for equality
// after the way through rationals and back.
const std::vector<double> kLatitude = {52.0, 31.0, 12.5};

// Sets a field of rationals, which the library takes as floats or doubles
// depending on the field.
void setRationals(TIFF* tiff, std::uint32_t tag, const std::vector<double>& values) {
    // The field is looked up among those of the current directory, so a GPS tag needs the GPS
    // directory to have been created first.
    const TIFFField* field = TIFFFieldWithTag(tiff, tag);
    // TIFFSetField takes variable arguments and the compiler cannot check the pointer's type.
    // Floats passed where doubles are expected would be misread, so the size the library reports
    // decides.
    if (TIFFFieldSetGetSize(field) == 8) {
        TIFFSetField(tiff, tag, values.data());
    } else {
        std::vector<float> singles(values.begin(), values.end());
        TIFFSetField(tiff, tag, singles.data());
    }
}

// For fields with a fixed number of values, where the library hands over a pointer and no count.
// The caller's count has to be the field's own, since nothing here can check it. A missing field
// gives an empty vector, which differs from any expected value.
std::vector<double> getRationals(TIFF* tiff, std::uint32_t tag, std::size_t count) {
    const TIFFField* field = TIFFFieldWithTag(tiff, tag);
    const void* data = nullptr;
    if (TIFFGetField(tiff, tag, &data) != 1 || data == nullptr) {
        return {};
    }
    std::vector<double> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        values[i] = TIFFFieldSetGetSize(field) == 8 ? static_cast<const double*>(data)[i]
                                                    : static_cast<double>(static_cast<const float*>(data)[i]);
    }
    return values;
}

// Serves both as what is written and as what is expected. With present false the three tags are
// left out, and the other members mean nothing; {false} alone is enough, as the rest keep their
// defaults.
struct Resolution {
    bool present = true;
    float x = 300, y = 300;
    std::uint16_t unit = RESUNIT_INCH;
};

// An RGB image carrying every kind of metadata: texts, XMP, IPTC, Photoshop
// resources (some of which describe the old pixels), layer data, an ICC
// profile of its own, and EXIF and GPS directories.
// With `pages`, as many such pages, each with its own EXIF and GPS directories.
void writeImageWithMetadata(const std::string& path, const Resolution& resolution = Resolution{}, int pages = 1) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    // ASSERT_ macros return from the function they stand in, which is why the writers here return
    // void and pass their results through files.
    ASSERT_NE(tiff, nullptr);
    for (int page = 0; page < pages; ++page) {
    // The EXIF and GPS directories are written before the image's own, because the image's
    // directory refers to them by their offsets in the file, which are known only once they have
    // been written.
    ASSERT_EQ(TIFFCreateEXIFDirectory(tiff), 0);
    TIFFSetField(tiff, EXIFTAG_DATETIMEORIGINAL, "2026:12:01 09:30:00");
    // This field takes a count and a pointer to its values, even for a single one.
    const std::uint16_t iso[] = {400};
    TIFFSetField(tiff, EXIFTAG_ISOSPEEDRATINGS, 1, iso);
    TIFFSetField(tiff, EXIFTAG_EXPOSURETIME, 0.008);
    std::uint64_t exif = 0;
    // Puts the directory into the file and its offset into exif, which is stored in the image's
    // directory further down.
    ASSERT_EQ(TIFFWriteCustomDirectory(tiff, &exif), 1);
    TIFFFreeDirectory(tiff);  // creating a directory does not free the one before
    ASSERT_EQ(TIFFCreateGPSDirectory(tiff), 0);
    TIFFSetField(tiff, GPSTAG_LATITUDEREF, "N");
    setRationals(tiff, GPSTAG_LATITUDE, kLatitude);
    std::uint64_t gps = 0;
    ASSERT_EQ(TIFFWriteCustomDirectory(tiff, &gps), 1);
    TIFFFreeDirectory(tiff);
    // Back to an ordinary image directory, whose fields are the ones set from here on.
    ASSERT_EQ(TIFFCreateDirectory(tiff), 0);

    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kHeight);
    // Without a resolution the unit is left out as well, so the input says nothing at all about
    // it.
    if (resolution.present) {
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<double>(resolution.x));
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<double>(resolution.y));
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, resolution.unit);
    }
    TIFFSetField(tiff, TIFFTAG_IMAGEDESCRIPTION, "Spring catalogue, page 12");
    TIFFSetField(tiff, TIFFTAG_DOCUMENTNAME, "catalogue.indd");
    TIFFSetField(tiff, TIFFTAG_PAGENAME, "12");
    TIFFSetField(tiff, TIFFTAG_MAKE, "Camera Maker");
    TIFFSetField(tiff, TIFFTAG_MODEL, "Model 7");
    TIFFSetField(tiff, TIFFTAG_ARTIST, "A. Photographer");
    TIFFSetField(tiff, TIFFTAG_COPYRIGHT, "(c) 2026 Studio");
    TIFFSetField(tiff, TIFFTAG_HOSTCOMPUTER, "studio-mac");
    TIFFSetField(tiff, TIFFTAG_DATETIME, "2026:12:02 10:00:00");
    TIFFSetField(tiff, TIFFTAG_SOFTWARE, "Photo Editor 5");
    TIFFSetField(tiff, TIFFTAG_XMLPACKET, static_cast<std::uint32_t>(kXmp.size()), kXmp.data());
    // Counted in the unit the library holds the field in (bytes or longs).
    const int iptcUnit = TIFFFieldSetGetSize(TIFFFieldWithTag(tiff, TIFFTAG_RICHTIFFIPTC));
    // The sixteen bytes give a count of 4 if the library counts in longs and of 16 if it counts in
    // bytes. The wrong unit would store a quarter of the data or read past its end.
    TIFFSetField(tiff, TIFFTAG_RICHTIFFIPTC, static_cast<std::uint32_t>(kIptc.size() * 4 / static_cast<std::size_t>(iptcUnit)),
                 kIptc.data());
    TIFFSetField(tiff, TIFFTAG_PHOTOSHOP, static_cast<std::uint32_t>(kPhotoshopResources.size()),
                 kPhotoshopResources.data());
    const Bytes layers(64, 5);
    TIFFSetField(tiff, TIFFTAG_IMAGESOURCEDATA, static_cast<std::uint32_t>(layers.size()), layers.data());
    // A profile for RGB, the colours of the input. The output must not have it.
    const Bytes ownProfile = linktest::buildProfile({}, linktest::signatureOf("RGB "), linktest::signatureOf("XYZ "));
    TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(ownProfile.size()), ownProfile.data());
    TIFFSetField(tiff, TIFFTAG_EXIFIFD, exif);
    TIFFSetField(tiff, TIFFTAG_GPSIFD, gps);
    // Not const, because the library takes the strip through a plain pointer and may change the
    // buffer while it encodes.
    Bytes pixels = linktest::photoLikePixels(kWidth, kHeight, 3);
    ASSERT_NE(TIFFWriteEncodedStrip(tiff, 0, pixels.data(), static_cast<tmsize_t>(pixels.size())), -1);
    // Finishes this page and leaves the library with a fresh directory for the next one.
    ASSERT_EQ(TIFFWriteDirectory(tiff), 1);
    }
    TIFFClose(tiff);
}

// Holds an output open for reading and closes it at the end. The methods read from whichever
// directory is current, so after TIFFReadEXIFDirectory, TIFFReadGPSDirectory or TIFFSetDirectory
// the same calls answer for that directory. If the file cannot be opened tiff is null, and that
// has to be checked before a method is called.
struct Output {
    explicit Output(const std::string& path) : tiff(TIFFOpen(path.c_str(), "r")) {}
    ~Output() {
        if (tiff != nullptr) {
            TIFFClose(tiff);
        }
    }
    // For text tags only. A missing tag gives "(none)", which lets a test expect absence in the
    // same comparison as a value.
    std::string text(std::uint32_t tag) const {
        const char* value = nullptr;
        return TIFFGetField(tiff, tag, &value) == 1 && value != nullptr ? value : "(none)";
    }
    // For tags that come with a 32-bit count and a pointer. The count is in the library's unit for
    // the field and is turned into bytes here: four longs give 16. A missing tag gives no bytes,
    // the same as an empty one. The data is copied, so it outlives the file.
    Bytes bytes(std::uint32_t tag) const {
        const std::size_t unit = static_cast<std::size_t>(TIFFFieldSetGetSize(TIFFFieldWithTag(tiff, tag)));
        std::uint32_t count = 0;
        const std::uint8_t* data = nullptr;
        if (TIFFGetField(tiff, tag, &count, &data) != 1 || data == nullptr) {
            return Bytes{};
        }
        return Bytes(data, data + std::size_t{count} * unit);
    }
    TIFF* tiff;
};

// Each test gets a fixture of its own, and with it a fresh folder. The paths are made from dir,
// which has to stay the first member. The link written for them turns three channels into four.
class OutputMetadata : public ::testing::Test {
protected:
    linktest::TempDir dir;
    std::string link = dir.file("link.icc");
    std::string input = dir.file("photo.tif");
    std::string output = dir.file("out.tif");

    void SetUp() override {
        linktest::writeFile(link, linktest::buildDeviceLink(linktest::makeLutFields(true, 3, 4, 5, 64, 1024)));
    }
};

TEST_F(OutputMetadata, EachTagIsCarriedDroppedOrRewrittenAndStripCarriesNone) {
    // Two pages, each with its own metadata and directories.
    writeImageWithMetadata(input, Resolution{}, 2);
    // The longs seen as bytes in memory order, which is how the tag is read back below.
    const Bytes iptcBytes(reinterpret_cast<const std::uint8_t*>(kIptc.data()),
                          reinterpret_cast<const std::uint8_t*>(kIptc.data()) + kIptc.size() * 4);
    // The two blocks that describe something other than the old pixels, in the order the input has
    // them.
    Bytes keptResources = kResolutionInfo;
    keptResources.insert(keptResources.end(), kClippingPath.begin(), kClippingPath.end());

    for (const bool strip : {false, true}) {
        SCOPED_TRACE(strip ? "--strip" : "carried");
        // Removed before each run, so that what is read afterwards cannot be left over from the
        // run before.
        fs::remove(output);
        // The "-" after --report sends the report to the standard output, where run.out is
        // searched for it below.
        std::vector<std::string> args = {"-l", link, "-o", output, "--report", "-", input};
        if (strip) {
            args.insert(args.begin(), "--strip");
        }
        const linktest::ProcessResult run = linkconvert(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        Output out(output);
        ASSERT_NE(out.tiff, nullptr);

        const struct {
            std::uint32_t tag;
            const char* carried;
        } texts[] = {
            {TIFFTAG_IMAGEDESCRIPTION, "Spring catalogue, page 12"},
            {TIFFTAG_DOCUMENTNAME, "catalogue.indd"},
            {TIFFTAG_PAGENAME, "12"},
            {TIFFTAG_MAKE, "Camera Maker"},
            {TIFFTAG_MODEL, "Model 7"},
            {TIFFTAG_ARTIST, "A. Photographer"},
            {TIFFTAG_COPYRIGHT, "(c) 2026 Studio"},
            {TIFFTAG_HOSTCOMPUTER, "studio-mac"},
            {TIFFTAG_DATETIME, "2026:12:02 10:00:00"},
        };
        for (const auto& t : texts) {
            EXPECT_EQ(out.text(t.tag), strip ? "(none)" : t.carried) << "tag " << t.tag;
        }
        // Rewritten whatever is carried: the output was made here.
        EXPECT_EQ(out.text(TIFFTAG_SOFTWARE), "linkconvert 1.0.0");
        EXPECT_EQ(out.bytes(TIFFTAG_XMLPACKET), strip ? Bytes{} : Bytes(kXmp.begin(), kXmp.end()));
        EXPECT_EQ(out.bytes(TIFFTAG_RICHTIFFIPTC), strip ? Bytes{} : iptcBytes);
        // The resources that describe the old pixels (the profile copy, the
        // thumbnail) are gone; the others stay, in their order.
        EXPECT_EQ(out.bytes(TIFFTAG_PHOTOSHOP), strip ? Bytes{} : keptResources);
        // Always dropped: the layers no longer match, and the input's profile
        // describes colours the output no longer has.
        EXPECT_EQ(out.bytes(TIFFTAG_IMAGESOURCEDATA), Bytes{});
        EXPECT_EQ(out.bytes(TIFFTAG_ICCPROFILE), Bytes{});
        const bool noticed = run.err.find("notice: " + input + ": its Photoshop layers were left out") != std::string::npos;
        // The notice tells of something lost against what was asked for. With --strip nothing was
        // to be carried, so neither the notice nor the report mentions the layers.
        EXPECT_EQ(noticed, !strip) << run.err;
        EXPECT_EQ(run.out.find("Photoshop layers") != std::string::npos, !strip) << run.out;

        toff_t exif = 0;
        toff_t gps = 0;
        // These have to stop the test if they fail: the offsets are used to read the directories
        // below.
        ASSERT_EQ(TIFFGetField(out.tiff, TIFFTAG_EXIFIFD, &exif) == 1, !strip);
        ASSERT_EQ(TIFFGetField(out.tiff, TIFFTAG_GPSIFD, &gps) == 1, !strip);
        if (strip) {
            continue;
        }
        // From here on out reads from the EXIF directory, so the checks on the page's own tags
        // have to come before this.
        ASSERT_EQ(TIFFReadEXIFDirectory(out.tiff, exif), 1);
        EXPECT_EQ(out.text(EXIFTAG_DATETIMEORIGINAL), "2026:12:01 09:30:00");
        std::uint16_t isoCount = 0;
        const std::uint16_t* iso = nullptr;
        ASSERT_EQ(TIFFGetField(out.tiff, EXIFTAG_ISOSPEEDRATINGS, &isoCount, &iso), 1);
        EXPECT_EQ(isoCount, 1);
        EXPECT_EQ(iso[0], 400);
        const TIFFField* exposureField = TIFFFieldWithTag(out.tiff, EXIFTAG_EXPOSURETIME);
        double exposure = 0;
        // TIFFGetField writes through the pointer it is given without knowing its type, so the
        // variable must have the size in which the library holds the field.
        if (TIFFFieldSetGetSize(exposureField) == 8) {
            TIFFGetField(out.tiff, EXIFTAG_EXPOSURETIME, &exposure);
        } else {
            float single = 0;
            TIFFGetField(out.tiff, EXIFTAG_EXPOSURETIME, &single);
            exposure = static_cast<double>(single);
        }
        // 0.008 has no exact binary form and has been through a rational, perhaps through a float
        // as well, so it is compared with a tolerance.
        EXPECT_NEAR(exposure, 0.008, 1e-7);
        ASSERT_EQ(TIFFReadGPSDirectory(out.tiff, gps), 1);
        EXPECT_EQ(out.text(GPSTAG_LATITUDEREF), "N");
        // Compared for equality, which the values of kLatitude allow.
        EXPECT_EQ(getRationals(out.tiff, GPSTAG_LATITUDE, 3), kLatitude);

        // The second page has its own.
        ASSERT_EQ(TIFFSetDirectory(out.tiff, 1), 1);
        // Setting the directory has also taken the library back from the GPS fields to those of an
        // image, so the page's tags can be read again.
        EXPECT_EQ(out.text(TIFFTAG_MODEL), "Model 7");
        ASSERT_EQ(TIFFGetField(out.tiff, TIFFTAG_EXIFIFD, &exif), 1);
        ASSERT_EQ(TIFFReadEXIFDirectory(out.tiff, exif), 1);
        EXPECT_EQ(out.text(EXIFTAG_DATETIMEORIGINAL), "2026:12:01 09:30:00");
    }
}

// The input's numbers and unit are taken over as they are, with no conversion to inches: 118 by 59
// per centimetre stays so, and unequal values show if x and y were swapped. An option replaces the
// numbers and the unit together, so 118 per centimetre becomes 150 per inch.
TEST_F(OutputMetadata, ResolutionIsTheInputsOrTheOneAskedFor) {
    const struct {
        const char* name;
        Resolution input;
        std::vector<std::string> options;
        Resolution expected;
    } cases[] = {
        {"inches", {true, 300, 300, RESUNIT_INCH}, {}, {true, 300, 300, RESUNIT_INCH}},
        {"centimetres", {true, 118.0f, 59.0f, RESUNIT_CENTIMETER}, {}, {true, 118.0f, 59.0f, RESUNIT_CENTIMETER}},
        {"none", {false}, {}, {false}},
        {"asked for", {true, 118.0f, 118.0f, RESUNIT_CENTIMETER}, {"--resolution", "150"}, {true, 150, 150, RESUNIT_INCH}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeImageWithMetadata(input, c.input);
        fs::remove(output);
        // The options come first and the files after them, as a user would type them.
        std::vector<std::string> args = c.options;
        for (const std::string& arg : {std::string("-l"), link, std::string("-o"), output, input}) {
            args.push_back(arg);
        }
        const linktest::ProcessResult run = linkconvert(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        Output out(output);
        float x = 0;
        float y = 0;
        std::uint16_t unit = 0;
        // TIFFGetField, unlike TIFFGetFieldDefaulted, reports just what the file has. An absent
        // unit therefore counts as absent, although the TIFF standard gives it a default of
        // inches.
        EXPECT_EQ(TIFFGetField(out.tiff, TIFFTAG_XRESOLUTION, &x) == 1, c.expected.present);
        EXPECT_EQ(TIFFGetField(out.tiff, TIFFTAG_YRESOLUTION, &y) == 1, c.expected.present);
        EXPECT_EQ(TIFFGetField(out.tiff, TIFFTAG_RESOLUTIONUNIT, &unit) == 1, c.expected.present);
        if (c.expected.present) {
            // Whole numbers of this size are exact as floats, so equality is fair.
            EXPECT_EQ(x, c.expected.x);
            EXPECT_EQ(y, c.expected.y);
            EXPECT_EQ(unit, c.expected.unit);
        }
    }
}

// The link puts out CMYK, so a CMYK profile is embedded and one for RGB is refused. The refusals
// have to come before the output is created, which is why the test looks for the file and not only
// at the exit code.
TEST_F(OutputMetadata, EmbeddedProfileReadsBackAndAWrongOneIsRefusedBeforeAnything) {
    linktest::writeTiff8(input, kWidth, kHeight, 3, linktest::photoLikePixels(kWidth, kHeight, 3));
    const std::string cmyk = dir.file("press.icc");
    Bytes press = linktest::buildProfile({}, linktest::signatureOf("CMYK"), linktest::signatureOf("Lab "));
    press.resize(press.size() + 40, 0x5A);  // the tag data a real profile has
    // An ICC profile begins with its own size, four bytes with the highest first. The profile has
    // just grown by 40 bytes, so the size is written again to match: 172, for example, would
    // become 0, 0, 0, 172.
    press[0] = static_cast<std::uint8_t>(press.size() >> 24);
    press[1] = static_cast<std::uint8_t>(press.size() >> 16);
    press[2] = static_cast<std::uint8_t>(press.size() >> 8);
    press[3] = static_cast<std::uint8_t>(press.size());
    linktest::writeFile(cmyk, press);

    const linktest::ProcessResult run = linkconvert({"-l", link, "--embed", cmyk, "-o", output, input});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The output is a temporary that closes at the end of the statement; bytes has copied the
    // profile by then.
    EXPECT_EQ(Output(output).bytes(TIFFTAG_ICCPROFILE), press);

    const std::string rgb = dir.file("screen.icc");
    linktest::writeFile(rgb, linktest::buildProfile({}, linktest::signatureOf("RGB "), linktest::signatureOf("XYZ ")));
    const std::string text = dir.file("notes.icc");
    // Longer than the 128 bytes of an ICC header, so it is the content that gives it away and not
    // a short length.
    linktest::writeFile(text, Bytes(200, 'x'));
    const struct {
        std::string profile;
        const char* reason;
    } refused[] = {
        {rgb, "the profile describes 'RGB ' colours but the link puts out 'CMYK'"},
        {text, "not an ICC profile"},
        {dir.file("missing.icc"), "cannot be opened"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.profile);
        // The successful run, or a case before this one, may have left an output. It has to go, or
        // its presence below would say nothing about this run.
        fs::remove(output);
        const linktest::ProcessResult refusal = linkconvert({"-l", link, "--embed", r.profile, "-o", output, input});
        EXPECT_EQ(refusal.exitCode, 2);
        EXPECT_NE(refusal.err.find(r.reason), std::string::npos) << refusal.err;
        EXPECT_FALSE(fs::exists(output));
    }
}

// exiftool, the validator carried metadata is held to; empty when there is none.
std::string exiftool() {
#ifndef _WIN32
    // The first path that exists is used. On Windows neither is tried and the answer is empty, on
    // which the tests that need the program skip themselves.
    for (const char* path : {"/usr/bin/exiftool", "/usr/local/bin/exiftool"}) {
        if (fs::exists(path)) {
            return path;
        }
    }
#endif
    return "";
}

const char* const kNoExiftool =
    "exiftool validates the carried metadata: apt-get install libimage-exiftool-perl (scripts/test-all.sh does); "
    "a Windows test cannot run the Linux one";

// What `exiftool -validate` says of a file, a warning a line.
std::vector<std::string> validationWarnings(const std::string& path) {
    // With -s3 exiftool prints values without tag names, so a line is the text of one warning, and
    // -a keeps it from hiding the further ones that share the tag's name.
    const linktest::ProcessResult run = linktest::runProgram(exiftool(), {"-api", "validate", "-a", "-s3", "-warning", path});
    std::vector<std::string> warnings;
    std::size_t begin = 0;
    // Splits the output into lines and leaves out empty ones: "a\n\nb" gives "a" and "b". A last
    // line without a line end is taken too, as its end is then the end of the text.
    while (begin < run.out.size()) {
        std::size_t end = run.out.find('\n', begin);
        end = end == std::string::npos ? run.out.size() : end;
        if (end > begin) {
            warnings.push_back(run.out.substr(begin, end - begin));
        }
        // Past the line end. After a last line without one this lies beyond the size, which ends
        // the loop.
        begin = end + 1;
    }
    return warnings;
}

// The output gives no warning its input did not, apart from the one every
// separated (CMYK) TIFF gets.
void expectNoNewWarnings(const std::vector<std::string>& inputWarnings, const std::string& output) {
    // Warnings are compared by their text, without regard to their order. The input's own warnings
    // are allowed, since a conversion is not asked to mend them.
    for (const std::string& warning : validationWarnings(output)) {
        if (warning == "Invalid value for IFD0 tag 0x0106 PhotometricInterpretation") {
            continue;
        }
        EXPECT_NE(std::find(inputWarnings.begin(), inputWarnings.end(), warning), inputWarnings.end())
            << "a new warning: " << warning;
    }
}

// Returns what exiftool prints, with its line end, so callers compare with "CMYK\n". A tag the
// file lacks gives an empty text.
std::string exiftoolValue(const std::string& path, const std::string& tag) {
    const linktest::ProcessResult run = linktest::runProgram(exiftool(), {"-s3", "-" + tag, path});
    return run.out;
}

// Appends the lowest size bytes of the value, at most four: 0x0102 with a size of 2 gives 0x02,
// 0x01.
void appendLittleEndian(Bytes& bytes, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// Where a maker note's offsets count from, which decides whether it can be moved. Offsets from the
// start of the file go wrong as soon as the note lies elsewhere in it. Offsets from a header
// inside the note move along with it.
enum class NoteLayout { FromFileStart, OwnHeader };

// A maker note: a directory of three texts, their values after it, in a
// little-endian file. FromFileStart: a bare directory, of a make whose notes
// exiftool reads as addressed from the start of the file, as written by
// exiftool's second pass (-F) over a note addressed from its own start.
// OwnHeader: a signature and a TIFF header of the note's own, which its
// offsets count from.
Bytes makerNote(NoteLayout layout) {
    const bool own = layout == NoteLayout::OwnHeader;
    // Six bytes of signature, then a little-endian TIFF header whose first directory is at 8.
    // Counted from that header this is byte 14 of the note, just where the directory is appended.
    const Bytes header = own ? Bytes{'M', 'A', 'K', 'E', 'R', 0, 'I', 'I', 42, 0, 8, 0, 0, 0} : Bytes{};
    // The length of the signature, which offsets leave out because they count from the TIFF header
    // behind it.
    const std::size_t base = own ? 6 : 0;
    const std::vector<std::pair<std::uint16_t, std::string>> texts = {
        {0x0006, "Model Seven Body"}, {0x0007, "Firmware 1.0.2"}, {0x0009, "A. Photographer"}};
    Bytes note = header;
    Bytes values;
    // Where the values begin within the note: after the header, a count of two bytes, three
    // entries of twelve and the four bytes of the next directory's offset. That is 42 for the bare
    // note and 14 + 42 = 56 for the other.
    const std::size_t valuesAt = header.size() + 2 + 12 * texts.size() + 4;
    appendLittleEndian(note, static_cast<std::uint32_t>(texts.size()), 2);
    for (const auto& text : texts) {
        appendLittleEndian(note, text.first, 2);
        appendLittleEndian(note, 2, 2);  // ASCII
        appendLittleEndian(note, static_cast<std::uint32_t>(text.second.size() + 1), 4);
        // With a header of its own the first text is at 56 - 6 = 50 and the second, 18 bytes on,
        // at 68. In the bare note they are at 42 and 60. The texts are longer than four bytes, so
        // an entry holds an offset and not the value itself.
        appendLittleEndian(note, static_cast<std::uint32_t>(valuesAt + values.size() - base), 4);
        values.insert(values.end(), text.second.begin(), text.second.end());
        // Adds the ending zero, and a second one if needed to keep the next text at an even
        // offset. Sixteen letters grow to 18 bytes, fourteen more bring it to 32 and then 34, and
        // the last fifteen make 49 and then 50. The count in the entry leaves the extra zero out.
        values.resize(values.size() + (values.size() % 2 == 0 ? 2 : 1), 0);
    }
    // A next directory offset of zero ends the chain. It belongs between the entries and the
    // values, and valuesAt has counted it.
    appendLittleEndian(note, 0, 4);
    note.insert(note.end(), values.begin(), values.end());
    return note;
}

// A photo as a camera and an editor leave it, made by exiftool on a TIFF of
// the test's: make and model, a maker note, EXIF ColorSpace sRGB with an
// interoperability index that says sRGB too, IPTC, and XMP that describes
// the colours (photoshop:ColorMode, photoshop:ICCProfile, exif:ColorSpace,
// tiff:PhotometricInterpretation and BitsPerSample) besides a title.
void writeCameraFile(const std::string& path, const std::string& notePath, NoteLayout layout) {
    linktest::writeTiff8(path, kWidth, kHeight, 3, linktest::photoLikePixels(kWidth, kHeight, 3));
    // exiftool reads the note's raw bytes from this file, through the "<=" in its option below.
    linktest::writeFile(notePath, makerNote(layout));
    // The make and the tag the note is stored under have to agree, because exiftool goes by the
    // make to decide how a note without a header is read.
    const bool fromFile = layout == NoteLayout::FromFileStart;
    const linktest::ProcessResult made = linktest::runProgram(
        exiftool(), {"-q", "-overwrite_original", fromFile ? "-Make=Canon" : "-Make=Camera Maker", "-Model=Model 7",
                     (fromFile ? "-MakerNoteCanon<=" : "-MakerNoteUnknown<=") + notePath, "-ExifIFD:ColorSpace=sRGB",
                     "-InteropIndex=R98", "-IPTC:Keywords=harbour", "-XMP-dc:Title=Harbour at dawn",
                     "-XMP-photoshop:ColorMode=RGB", "-XMP-photoshop:ICCProfileName=sRGB IEC61966-2.1",
                     "-XMP-exif:ColorSpace=sRGB", "-XMP-tiff:PhotometricInterpretation=RGB",
                     "-XMP-tiff:BitsPerSample=8 8 8", path});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    if (fromFile) {
        // The second pass adds a description, so that there is something to write and exiftool
        // rewrites the file, and -F corrects the note's offsets as it does so. A note with its own
        // header needs no such pass.
        const linktest::ProcessResult fixed = linktest::runProgram(
            exiftool(), {"-q", "-q", "-F", "-overwrite_original", "-XMP-dc:Description=Harbour", path});
        ASSERT_EQ(fixed.exitCode, 0) << fixed.err;
    }
}

// The EXIF directory of a file's first page, as libtiff reads it.
struct Exif {
    // The page's tag gives the offset, and reading there makes the EXIF directory the current one.
    // read is true only if all of this worked, and the methods below ask it first. The page's own
    // tags can no longer be read through this object afterwards.
    explicit Exif(const std::string& path) : file(path) {
        toff_t offset = 0;
        read = file.tiff != nullptr && TIFFGetField(file.tiff, TIFFTAG_EXIFIFD, &offset) == 1 &&
               TIFFReadEXIFDirectory(file.tiff, offset) == 1;
    }
    // Tells only whether the tag is there. How many arguments the library fills depends on the
    // field, so two are passed and their contents ignored.
    bool has(std::uint32_t tag) const {
        // Room for whatever the field hands over: a value, a count, a pointer.
        std::uint64_t first = 0;
        void* second = nullptr;
        return read && TIFFGetField(file.tiff, tag, &first, &second) == 1;
    }
    // Zero stands for a missing tag. The tests expect 1 or 0xFFFF, so it cannot be mistaken for
    // either.
    std::uint16_t colourSpace() const {
        std::uint16_t value = 0;
        return read && TIFFGetField(file.tiff, EXIFTAG_COLORSPACE, &value) == 1 ? value : 0;
    }
    Bytes makerNote() const {
        const void* data = nullptr;
        const TIFFField* field = TIFFFieldWithTag(file.tiff, EXIFTAG_MAKERNOTE);
        std::uint32_t count = 0;
        // The library hands over the count in two bytes or in four, depending on how it defines
        // the field. The variable has to match: two bytes written into a larger one would fill
        // just a part of it.
        if (TIFFFieldSetGetCountSize(field) == 2) {
            std::uint16_t shortCount = 0;
            if (!read || TIFFGetField(file.tiff, EXIFTAG_MAKERNOTE, &shortCount, &data) != 1) {
                return Bytes{};
            }
            count = shortCount;
        } else if (!read || TIFFGetField(file.tiff, EXIFTAG_MAKERNOTE, &count, &data) != 1) {
            return Bytes{};
        }
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        // Copied, because the data belongs to the open file and goes when that is closed.
        return Bytes(bytes, bytes + count);
    }
    Output file;
    bool read = false;
};

// Whether a maker note is kept depends on its layout and not on the colours: the second case keeps
// the colour space and still loses its note. What describes the colours depends on the link
// instead. The inputs are checked as well as the outputs, so that a fixture without the metadata
// cannot make a case pass.
TEST_F(OutputMetadata, CameraFilesComeOutAsValidAsTheyWentInInTheirNewColours) {
    if (exiftool().empty()) {
        GTEST_SKIP() << kNoExiftool;
    }
    const std::string rgbToRgb = dir.file("rgb-to-rgb.icc");
    // Three channels in and three out, so the output's colours are still RGB and nothing said
    // about them becomes untrue.
    linktest::writeFile(rgbToRgb, linktest::buildDeviceLink(linktest::makeLutFields(true, 3, 3, 5, 64, 1024)));
    const struct {
        const char* name;
        std::string link;
        NoteLayout note;
        bool spaceChanged;
        bool noteKept;
    } cases[] = {
        {"RGB to CMYK, a note addressed from the file's start", link, NoteLayout::FromFileStart, true, false},
        {"RGB to RGB, a note addressed from the file's start", rgbToRgb, NoteLayout::FromFileStart, false, false},
        {"RGB to CMYK, a note with a TIFF header of its own", link, NoteLayout::OwnHeader, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeCameraFile(input, dir.file("note.bin"), c.note);
        const std::vector<std::string> inputWarnings = validationWarnings(input);
        // The fixture is what it claims: exiftool reads its maker note as it is.
        for (const std::string& warning : inputWarnings) {
            // "aker" without its first letter finds both "Maker" and "maker".
            ASSERT_EQ(warning.find("aker"), std::string::npos) << warning;
        }
        fs::remove(output);
        const linktest::ProcessResult run = linkconvert({"-l", c.link, "-o", output, input});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        expectNoNewWarnings(inputWarnings, output);
        // True if the notice is absent, which is expected exactly when the note is kept.
        EXPECT_EQ(run.err.find("notice: " + input + ": its EXIF maker note was left out") == std::string::npos,
                  c.noteKept)
            << run.err;

        const Exif in(input);
        const Exif out(output);
        ASSERT_TRUE(in.read && out.read);
        // Without this, two empty notes would count as a note that was carried.
        ASSERT_FALSE(in.makerNote().empty());
        EXPECT_EQ(out.makerNote(), c.noteKept ? in.makerNote() : Bytes{});
        EXPECT_EQ(in.colourSpace(), 1);
        // In EXIF 1 means sRGB and 0xFFFF uncalibrated, which is what remains to be said once the
        // colours are CMYK.
        EXPECT_EQ(out.colourSpace(), c.spaceChanged ? 0xFFFF : 1);
        // writeCameraFile does not ask for this tag by name, so the input is shown to have it
        // before the output is judged by it. It describes the components of the old colours and
        // goes when they change.
        EXPECT_TRUE(in.has(EXIFTAG_COMPONENTSCONFIGURATION));
        EXPECT_EQ(out.has(EXIFTAG_COMPONENTSCONFIGURATION), !c.spaceChanged);

        // Opened anew, because in and out now stand in their EXIF directories, where the page's
        // XMP cannot be read.
        const Bytes inXmp = Output(input).bytes(TIFFTAG_XMLPACKET);
        const Bytes outXmp = Output(output).bytes(TIFFTAG_XMLPACKET);
        const std::string xmp(outXmp.begin(), outXmp.end());
        EXPECT_NE(xmp.find("Harbour at dawn"), std::string::npos);
        if (!c.spaceChanged) {
            // With the colour space unchanged there is nothing to correct, and the packet must
            // come through byte for byte.
            EXPECT_EQ(outXmp, inXmp);
            continue;
        }
        // 65535 is the 0xFFFF of the EXIF tag: the two places have to say the same.
        EXPECT_NE(xmp.find("<exif:ColorSpace>65535</exif:ColorSpace>"), std::string::npos) << xmp;
        EXPECT_NE(xmp.find("<photoshop:ColorMode>4</photoshop:ColorMode>"), std::string::npos) << xmp;
        // Searched by the name of the property, so a leftover is found whatever its value.
        for (const char* gone : {"photoshop:ICCProfile", "tiff:PhotometricInterpretation", "tiff:BitsPerSample"}) {
            EXPECT_EQ(xmp.find(gone), std::string::npos) << gone;
        }
        // Read by exiftool as well, which shows that the packet can still be parsed after the edit
        // and that the 4 means CMYK.
        EXPECT_EQ(exiftoolValue(output, "XMP-photoshop:ColorMode"), "CMYK\n");
    }
}

// Writes an RGB image in the given byte order, with `iptc` stored as libtiff
// stores it (UNDEFINED) unless empty.
void writeRgb(const std::string& path, bool bigEndian, const Bytes& iptc) {
    // In libtiff's modes the letter after the w sets the byte order of the file: b for big-endian,
    // l for little-endian, whatever the machine's own is.
    TIFF* tiff = TIFFOpen(path.c_str(), bigEndian ? "wb" : "wl");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kHeight);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 300.0);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 300.0);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (!iptc.empty()) {
        // The test's twenty bytes count as 20, or as 5 if the library holds the field in longs.
        // The three zeros at their end are there to make the length a multiple of four.
        const int unit = TIFFFieldSetGetSize(TIFFFieldWithTag(tiff, TIFFTAG_RICHTIFFIPTC));
        TIFFSetField(tiff, TIFFTAG_RICHTIFFIPTC, static_cast<std::uint32_t>(iptc.size() / static_cast<std::size_t>(unit)),
                     iptc.data());
    }
    Bytes pixels = linktest::photoLikePixels(kWidth, kHeight, 3);
    ASSERT_NE(TIFFWriteEncodedStrip(tiff, 0, pixels.data(), static_cast<tmsize_t>(pixels.size())), -1);
    // Closing also writes the directory, which is still pending, as no call above has written it.
    TIFFClose(tiff);
}

// The same IPTC data may be stored under several types, and readers differ in what they accept, so
// the output is held to the type its input had. The entries are looked up in the raw bytes of the
// files, because the library's own reading does not show the type stored.
TEST_F(OutputMetadata, IptcKeepsTheTypeItsInputStoresItWith) {
    if (exiftool().empty()) {
        GTEST_SKIP() << kNoExiftool;
    }
    // A record version and one keyword, as IPTC's writers store them.
    const Bytes iptc = {0x1C, 2, 0, 0, 2, 0, 4, 0x1C, 2, 25, 0, 5, 'q', 'u', 'a', 'y', 's', 0, 0, 0};
    const struct {
        const char* name;
        bool bigEndian;
        std::uint16_t type;
    } cases[] = {
        {"LONG, as exiftool writes it", false, TIFF_LONG},
        {"LONG, in a big-endian file", true, TIFF_LONG},
        {"UNDEFINED, as libtiff writes it", false, TIFF_UNDEFINED},
        {"BYTE", false, TIFF_BYTE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // LONG entries are made by exiftool itself. For the others libtiff writes the data and the
        // type in the file's entry is then changed, which leaves the bytes of the value alone.
        if (c.type == TIFF_LONG) {
            writeRgb(input, c.bigEndian, Bytes{});
            const linktest::ProcessResult made =
                linktest::runProgram(exiftool(), {"-q", "-overwrite_original", "-IPTC:Keywords=quays", input});
            ASSERT_EQ(made.exitCode, 0) << made.err;
        } else {
            writeRgb(input, c.bigEndian, iptc);
            Bytes file = linktest::readFile(input);
            // Both types made this way take one byte a value, so the count is the length in bytes,
            // 20.
            ASSERT_TRUE(linktest::retypeTiffEntry(file, TIFFTAG_RICHTIFFIPTC, c.type, static_cast<std::uint32_t>(iptc.size())));
            linktest::writeFile(input, file);
        }
        const linktest::TiffEntry in = linktest::tiffEntry(linktest::readFile(input), TIFFTAG_RICHTIFFIPTC);
        ASSERT_TRUE(in.found);
        // Makes sure that the input is stored as the case says before the output is compared with
        // it.
        ASSERT_EQ(in.type, c.type);

        fs::remove(output);
        const linktest::ProcessResult run = linkconvert({"-l", link, "-o", output, input});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const linktest::TiffEntry out = linktest::tiffEntry(linktest::readFile(output), TIFFTAG_RICHTIFFIPTC);
        // Type and count belong together: twenty bytes are 5 longs but 20 of the other types, so a
        // change in one alone would change the length.
        EXPECT_EQ(out.type, in.type);
        EXPECT_EQ(out.count, in.count);
        // A stream of bytes, the same whatever the byte order of either file.
        EXPECT_EQ(out.value, in.value);
        expectNoNewWarnings(validationWarnings(input), output);
        // The keyword has to be readable too, which a copy with its bytes swapped within each long
        // would not be.
        EXPECT_EQ(exiftoolValue(output, "IPTC:Keywords"), "quays\n");
    }
}

// The two links hold the same table and differ in whether a colorant table names their channels.
// The pixels and the ink tags must therefore be the same for both, and the ink names appear for
// the first alone. The output of linkapply for the same link serves as the reference for the
// pixels.
TEST_F(OutputMetadata, FiveToEightChannelsAreWrittenAsInksNamedByTheLink) {
    const std::vector<std::string> names = {"Cyan", "Magenta", "Yellow", "Black", "Orange", "Green"};
    const linktest::LutFields fields = linktest::makeLutFields(true, 3, 6, 5, 64, 1024);
    const std::string named = dir.file("six-named.icc");
    linktest::writeFile(named, linktest::buildProfile({{linktest::signatureOf("A2B0"), linktest::buildLutTag(fields)},
                                                       {linktest::signatureOf("clot"), linktest::colorantTableTag(names)}},
                                                      linktest::signatureOf("RGB "), linktest::signatureOf("6CLR")));
    const std::string unnamed = dir.file("six.icc");
    linktest::writeFile(unnamed, linktest::buildDeviceLink(fields));
    linktest::writeTiff8(input, kWidth, kHeight, 3, linktest::photoLikePixels(kWidth, kHeight, 3));

    for (const std::string& sixInks : {named, unnamed}) {
        SCOPED_TRACE(sixInks);
        fs::remove(output);
        const linktest::ProcessResult run = linkconvert({"-l", sixInks, "-o", output, input});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string reference = dir.file("linkapply.tif");
        // linkapply takes its files by position: input, output, link.
        ASSERT_EQ(linktest::runProgram(LINKAPPLY_PATH, {input, reference, sixInks}).exitCode, 0);

        const linktest::TiffInfo inks = linktest::readTiff(output);
        const linktest::TiffInfo alpha = linktest::readTiff(reference);
        EXPECT_EQ(inks.photometric, PHOTOMETRIC_SEPARATED);
        EXPECT_EQ(inks.samplesPerPixel, 6);
        EXPECT_FALSE(inks.hasExtraSamples);
        // Ink amounts, where linkapply stores the channels after the fourth
        // inverted.
        ASSERT_EQ(inks.pixels.size(), alpha.pixels.size());
        // The samples of a pixel lie side by side, so i % 6 is the channel. Channels 0 to 3 must
        // be equal; 4 and 5 are turned round, so a 55 in the reference must be a 200 here.
        for (std::size_t i = 0; i < inks.pixels.size(); ++i) {
            const std::uint8_t expected = i % 6 < 4 ? alpha.pixels[i] : static_cast<std::uint8_t>(255 - alpha.pixels[i]);
            ASSERT_EQ(inks.pixels[i], expected) << "sample " << i;
        }
        Output out(output);
        std::uint16_t inkSet = 0;
        std::uint16_t inkCount = 0;
        EXPECT_EQ(TIFFGetField(out.tiff, TIFFTAG_INKSET, &inkSet), 1);
        EXPECT_EQ(inkSet, INKSET_MULTIINK);
        EXPECT_EQ(TIFFGetField(out.tiff, TIFFTAG_NUMBEROFINKS, &inkCount), 1);
        EXPECT_EQ(inkCount, 6);
        const char* inkNames = nullptr;
        const bool hasNames = TIFFGetField(out.tiff, TIFFTAG_INKNAMES, &inkNames) == 1;
        // A link that names no colorants leaves the names out, and none are made up for it.
        EXPECT_EQ(hasNames, sixInks == named);
        if (hasNames) {
            // The names follow one another, each ended by a zero: 5 + 8 + 7 + 6 + 7 + 6 = 39
            // bytes. The length has to be given, since a string made from the literal alone would
            // stop after "Cyan".
            const std::string expected("Cyan\0Magenta\0Yellow\0Black\0Orange\0Green\0", 39);
            // Taken by length for the same reason, which compares the zeros between the names as
            // well.
            EXPECT_EQ(std::string(inkNames, expected.size()), expected);
        }

#ifndef _WIN32
        // libtiff's tiffinfo sees six inks and no extra samples.
        const linktest::ProcessResult info = linktest::runProgram("/usr/bin/tiffinfo", {output});
        // 2 is the value of INKSET_MULTIINK, the ink set for inks other than plain CMYK.
        EXPECT_NE(info.out.find("InkSet: 2"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("NumberOfInks: 6"), std::string::npos) << info.out;
        EXPECT_EQ(info.out.find("Extra Samples"), std::string::npos) << info.out;
#endif
    }
}

}  // namespace

#endif
