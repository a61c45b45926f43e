// The output's codecs and format through the conversion job, in-process:
// every codec gives back the pixels of the uncompressed output, with and
// without the predictor, at 8 and 16 bits, at its levels and as BigTIFF, the
// same bytes on any thread count; coded strips stay within the bound that the
// BigTIFF decision counts on; the decision around 4 GiB; and choices no
// output can follow are refused before a file is made.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "CmykLinkPolicy.h"
#include "Codecs.h"
#include "ConversionJob.h"
#include "LinkApplyPolicy.h"
#include "ProfileBuilder.h"
#include "RecordingSink.h"
#include "StripEncoder.h"
#include "TiffFixtures.h"
#include "TiffOutput.h"

using linktest::Bytes;
using linktest::TempDir;
using linktiff::BigTiff;

namespace {

// Every output codec: a codec added to the table is held to all that follows.
std::vector<std::uint16_t> allCodecs() {
    std::vector<std::uint16_t> codecs;
    for (const linktiff::OutputCodec& codec : linktiff::outputCodecs()) {
        codecs.push_back(codec.compression);
    }
    return codecs;
}
// Filled during static initialization, because the tests loop over it, so outputCodecs() has to be
// usable before main starts.
const std::vector<std::uint16_t> kCodecs = allCodecs();

// A converted row has four channels, so it takes 301 * 4 = 1204 bytes at 8 bits and 2408 at 16.
// The height is no multiple of the 6 or 3 rows in a strip: 97 = 16 * 6 + 1 = 32 * 3 + 1, so the
// last strip holds a single row and short strips are covered too.
constexpr std::uint32_t kWidth = 301;
constexpr std::uint32_t kHeight = 97;

// Members are initialized in the order they are declared, so `dir` must stay first: the path
// strings ask it for their names. It is also destroyed last.
struct Files {
    TempDir dir;
    std::string input8 = dir.file("in8.tif");
    std::string input16 = dir.file("in16.tif");
    std::string link = dir.file("link.icc");

    Files() {
        linktest::writeTiff8(input8, kWidth, kHeight, 3, linktest::photoLikePixels(kWidth, kHeight, 3));
        // Two bytes make one sample, so the pixel maker is asked for twice the width: 602 * 97 * 3
        // = 175182 bytes, the same as 301 * 97 pixels of three 16-bit samples. The layout's
        // channel count stays at its default, which must be three to match.
        linktest::TiffLayout sixteen;
        sixteen.width = kWidth;
        sixteen.height = kHeight;
        sixteen.bitsPerSample = 16;
        // Photo-like bytes read as 16-bit samples: every sample differs from
        // its 8-bit counterpart in its low byte.
        linktest::writeLaidOutTiff(input16, sixteen, linktest::photoLikePixels(2 * kWidth, kHeight, 3, 11));
        // The link takes three channels to four, which is why the pixel sizes expected below count
        // four samples a pixel.
        linktest::writeFile(link, linktest::buildDeviceLink(linktest::makeLutFields(true, 3, 4, 5, 64, 256)));
    }
};

struct Outcome {
    linktiff::JobResult result;
    std::string reasons;
};

Outcome convert(const std::string& input, const std::string& link, const std::string& output,
            const linktiff::OutputTagChoices& tags, unsigned threads) {
    linktiff::ConversionJob job;
    job.inputPath = input;
    job.outputPath = output;
    job.profilePath = link;
    // linkapply's policy is the base, but its tag choices are replaced as a whole: a field a test
    // doesn't set has the default of OutputTagChoices, not linkapply's value.
    job.policy = linkapply::linkApplyPolicy();
    job.policy.tags = tags;
    job.policy.progress = false;
    job.threads = threads;
    linktest::RecordingSink sink;
    // The sink collects messages while the job runs, so the reasons start empty and are read only
    // once runConversionJob has returned.
    Outcome run{linktiff::runConversionJob(job, sink), ""};
    run.reasons = sink.reasons();
    return run;
}

// The version number after the byte-order mark: 43 for BigTIFF, 42 for classic.
bool isBigTiff(const Bytes& file) {
    // The size is tested first, so a shorter file gives false instead of a read past its end. The
    // version is a 16-bit number in the file's own byte order: 43 is stored as 43, 0 after II and
    // as 0, 43 after MM.
    return file.size() >= 4 && ((file[0] == 'I' && file[2] == 43 && file[3] == 0) ||
                                (file[0] == 'M' && file[2] == 0 && file[3] == 43));
}

const char* codecName(std::uint16_t compression) {
    // A code that is not in the codec table gives a null pointer, which must not be followed. The
    // name serves only the trace messages, so "other" is enough there.
    const linktiff::OutputCodec* codec = linktiff::outputCodec(compression);
    return codec != nullptr ? codec->title : "other";
}

Bytes noise(std::size_t bytes, std::uint32_t seed) {
    // The standard fixes the sequence mt19937 gives for a seed, so a failure with these bytes can
    // be repeated on another machine. Each draw has 32 bits, of which the cast keeps the low 8.
    std::mt19937 random(seed);
    Bytes out(bytes);
    for (auto& byte : out) {
        byte = static_cast<std::uint8_t>(random());
    }
    return out;
}

}  // namespace

TEST(OutputCodecs, EveryCodecGivesBackTheUncompressedPixels) {
    struct Case {
        std::uint16_t compression;
        bool predictor;
        std::optional<int> level;
        BigTiff bigTiff;
    };
    // Each codec gets three cases: without the predictor, with it, and with it as BigTIFF. The
    // level pairs are added to the same list, so they pass through the same pixel checks before
    // their sizes are compared.
    std::vector<Case> cases;
    for (const std::uint16_t compression : kCodecs) {
        for (const bool predictor : {false, true}) {
            cases.push_back({compression, predictor, std::nullopt, BigTiff::Auto});
        }
        cases.push_back({compression, true, std::nullopt, BigTiff::Yes});
    }
    // The lowest and a high level of each: the level must reach the codecs on
    // the converting threads, so the higher one makes the smaller file.
    const Case levels[][2] = {{{COMPRESSION_ADOBE_DEFLATE, true, 1, BigTiff::Auto},
                               {COMPRESSION_ADOBE_DEFLATE, true, 9, BigTiff::Auto}},
                              {{COMPRESSION_ZSTD, true, 1, BigTiff::Auto}, {COMPRESSION_ZSTD, true, 19, BigTiff::Auto}}};
    for (const auto& pair : levels) {
        cases.push_back(pair[0]);
        cases.push_back(pair[1]);
    }

    Files files;
    for (const std::string& input : {files.input8, files.input16}) {
        const std::uint16_t bits = input == files.input8 ? 8 : 16;
        // Declared inside the loop, so the 8-bit and 16-bit sizes never mix. The key is unique as
        // long as levels stay below 100: Deflate (code 8) at level 9 gives 809, ZSTD (code 50000)
        // at level 19 gives 5000019.
        std::map<int, std::size_t> sizeAtLevel;  // by compression * 100 + level
        linktiff::OutputTagChoices plain;
        plain.compression = COMPRESSION_NONE;
        const std::string referencePath = files.dir.file("reference.tif");
        ASSERT_TRUE(convert(input, files.link, referencePath, plain, 1).result.converted);
        const linktest::TiffInfo reference = linktest::readTiff(referencePath);
        ASSERT_EQ(reference.bitsPerSample, bits);
        // At 8 bits this is 301 * 97 * 4 = 116788 bytes, at 16 bits twice that. Without this check
        // an empty read could equal another empty read further down and the comparison would prove
        // nothing.
        ASSERT_EQ(reference.pixels.size(), std::size_t{kWidth} * kHeight * 4 * bits / 8);

        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(bits) + "-bit, " + codecName(c.compression) +
                         (c.predictor ? ", predictor" : "") +
                         (c.level ? ", level " + std::to_string(*c.level) : std::string()) +
                         (c.bigTiff == BigTiff::Yes ? ", BigTIFF" : ""));
            linktiff::OutputTagChoices tags;
            tags.compression = c.compression;
            tags.predictor = c.predictor;
            tags.compressionLevel = c.level;
            tags.bigTiff = c.bigTiff;
            // Strips of 6 (8-bit) or 3 rows (16-bit), several to a band.
            const std::string one = files.dir.file("one.tif");
            const std::string three = files.dir.file("three.tif");
            const Outcome run = convert(input, files.link, one, tags, 1);
            ASSERT_TRUE(run.result.converted) << run.reasons;
            // The single-threaded file is the measure for the three-threaded one. They are
            // compared byte for byte, so the order and place of the strips in the file must not
            // depend on which thread finishes first.
            ASSERT_TRUE(convert(input, files.link, three, tags, 3).result.converted);
            const Bytes bytes = linktest::readFile(one);
            EXPECT_TRUE(bytes == linktest::readFile(three)) << "1 and 3 threads wrote different files";
            // With Auto this small image must stay classic, so the check catches a BigTIFF nobody
            // asked for as well as a missing one.
            EXPECT_EQ(isBigTiff(bytes), c.bigTiff == BigTiff::Yes);

            const linktest::TiffInfo info = linktest::readTiff(one);
            EXPECT_EQ(info.compression, c.compression);
            // Asking for the predictor is not enough: a codec whose table entry has none must
            // leave the tag out, and the conversion must still succeed.
            EXPECT_EQ(info.hasPredictor, c.predictor && linktiff::outputCodec(c.compression)->predictor);
            EXPECT_EQ(info.bitsPerSample, bits);
            EXPECT_TRUE(info.pixels == reference.pixels) << "the decoded pixels differ";
            if (c.level) {
                sizeAtLevel[c.compression * 100 + *c.level] = bytes.size();
            }
        }
        for (const auto& pair : levels) {
            SCOPED_TRACE(std::to_string(bits) + "-bit, " + codecName(pair[0].compression));
            // The comparison is strict. If the level were dropped on its way to the encoder, both
            // runs would give files of equal size and this would fail. Each pair therefore has to
            // keep its lower level first.
            EXPECT_GT(sizeAtLevel[pair[0].compression * 100 + *pair[0].level],
                      sizeAtLevel[pair[1].compression * 100 + *pair[1].level]);
        }
    }
}

// A classic output is chosen only when even the worst case fits: no strip
// may ever take more than the bound says, whatever its pixels.
TEST(OutputCodecs, CodedStripsStayWithinTheirBound) {
    struct Content {
        const char* name;
        Bytes (*make)(std::size_t bytes);
    };
    const Content contents[] = {
        {"noise", [](std::size_t bytes) { return noise(bytes, 3); }},
        {"two alternating values", [](std::size_t bytes) {
             Bytes out(bytes);
             // The result is 17, 200, 17, 200 and so on: no two neighbours are equal, so a
             // run-length coder finds no run at all.
             for (std::size_t i = 0; i < bytes; ++i) {
                 out[i] = static_cast<std::uint8_t>(i % 2 == 0 ? 17 : 200);
             }
             return out;
         }},
        // Pairs of equal bytes between literals: PackBits' costliest pattern.
        {"pairs and literals", [](std::size_t bytes) {
             Bytes out = noise(bytes, 9);
             // Every third position starts a pair, giving a a b c c d. The test on i + 1 keeps the
             // write inside the buffer: a single byte is left as it is, and with 5 bytes the last
             // pair fills positions 3 and 4.
             for (std::size_t i = 0; i + 1 < bytes; i += 3) {
                 out[i + 1] = out[i];
             }
             return out;
         }},
        {"one value", [](std::size_t bytes) { return Bytes(bytes, 77); }},
    };
    struct Shape {
        std::uint32_t rowBytes;
        std::uint32_t rows;
    };
    // A PackBits packet covers at most 128 bytes, so a row of 128 literals just fits one packet
    // and takes 129 bytes, while the longer rows need many. The smallest strip is a single byte,
    // where the fixed cost of a codec weighs most.
    const Shape shapes[] = {{1, 1}, {5, 3}, {128, 64}, {12000, 1}, {70000, 2}};
    struct Codec {
        std::uint16_t compression;
        std::optional<int> level;
    };
    // Each codec at its default level and, where it has levels, its lowest.
    std::vector<Codec> codecs;
    for (const linktiff::OutputCodec& codec : linktiff::outputCodecs()) {
        codecs.push_back({codec.compression, std::nullopt});
        if (codec.levels.any()) {
            codecs.push_back({codec.compression, codec.levels.lowest});
        }
    }
    for (const Codec& codec : codecs) {
        for (const Shape& shape : shapes) {
            linktiff::StripFormat format;
            // One 8-bit sample per pixel makes the width equal to the bytes in a row, the unit
            // codedStripBound takes. With rowsPerStrip equal to the height, the whole image is one
            // strip.
            format.width = shape.rowBytes;
            format.height = shape.rows;
            format.rowsPerStrip = shape.rows;
            format.samplesPerPixel = 1;
            format.bitsPerSample = 8;
            format.compression = codec.compression;
            format.photometric = PHOTOMETRIC_MINISBLACK;
            format.level = codec.level;
            // One encoder codes all four contents in turn, so the bound is also checked for strips
            // that follow others, not just for an encoder's first.
            const auto encoder = linktiff::StripEncoder::create(format);
            ASSERT_NE(encoder, nullptr);
            for (const Content& content : contents) {
                SCOPED_TRACE(std::string(codecName(codec.compression)) +
                             (codec.level ? " level " + std::to_string(*codec.level) : std::string()) + ", " +
                             content.name + ", " + std::to_string(shape.rows) + " rows of " +
                             std::to_string(shape.rowBytes) + " bytes");
                Bytes rows = content.make(std::size_t{shape.rowBytes} * shape.rows);
                std::vector<std::uint8_t> coded;
                ASSERT_TRUE(encoder->encode(rows.data(), shape.rows, coded));
                // Reaching the bound exactly is allowed. The bound gets the codec but not the
                // level, so one figure has to cover the default and the lowest level alike.
                EXPECT_LE(coded.size(), linktiff::codedStripBound(codec.compression, shape.rowBytes, shape.rows));
            }
        }
    }
}

// Whole files too: an output of noise in strips of one row each stays within
// what its classic TIFF is counted to take.
TEST(OutputCodecs, NoiseOutputsStayWithinTheClassicBound) {
    TempDir dir;
    const std::uint32_t width = 2500;  // 10000 bytes a converted row: one row per strip
    const std::uint32_t height = 9;
    const std::string input = dir.file("noise.tif");
    const std::string link = dir.file("link.icc");
    linktest::writeTiff8(input, width, height, 3, noise(std::size_t{width} * height * 3, 5));
    linktest::writeFile(link, linktest::buildDeviceLink(linktest::makeLutFields(true, 3, 4, 2, 256, 256)));
    for (const std::uint16_t compression : kCodecs) {
        SCOPED_TRACE(codecName(compression));
        linktiff::OutputTagChoices tags;
        tags.compression = compression;
        // With this left on, the uncompressed output could be one strip; off, it has nine strips
        // like the others, and the bound must count nine offsets and nine byte counts.
        tags.singleStripWhenUncompressed = false;
        const std::string output = dir.file("out.tif");
        ASSERT_TRUE(convert(input, link, output, tags, 2).result.converted);
        linktiff::OutputShape shape;
        shape.width = width;
        shape.height = height;
        shape.channels = 4;
        // The size is that of the whole file, so the bound must also cover the header, the
        // directory and the strip arrays, not only the coded pixels.
        EXPECT_LE(linktest::readFile(output).size(), linktiff::classicOutputBound(tags, shape));
    }
}

TEST(OutputCodecs, BigTiffWhenTheWorstCaseCouldPassTheClassicLimit) {
    // 2^32 is 4294967296 bytes, the reach of the 32-bit offsets in a classic TIFF.
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 32;
    struct Case {
        const char* name;
        linktiff::OutputTagChoices tags;
        std::uint32_t width;
        std::uint32_t height;
        int channels;
        std::uint16_t bits;
        bool bigTiff;
    };
    auto with = [](std::uint16_t compression, BigTiff choice = BigTiff::Auto) {
        linktiff::OutputTagChoices tags;
        tags.compression = compression;
        tags.bigTiff = choice;
        return tags;
    };
    linktiff::OutputTagChoices oneRowStrips = with(COMPRESSION_NONE);
    // Rows of 2048 * 4 = 8192 bytes in 524160 strips need a 4-byte offset and a 4-byte count each:
    // 4193280 bytes, about 4 MiB, where the pixels leave only 1 MiB free. In one strip the same
    // pixels fit.
    oneRowStrips.singleStripWhenUncompressed = false;
    // Rows of 40000 bytes, as many as make about `bytes` bytes of pixels.
    auto rowsFor = [](double bytes) { return static_cast<std::uint32_t>(bytes / 40000); };
    // LZW is counted at 1.5 times the pixels: 2.8 GB gives 4.2 billion bytes, under the limit, and
    // 2.9 GB gives 4.35 billion, over it. The PackBits pair comes out as listed only if a 4-byte
    // row counts as about six bytes: 4.2 billion for 700 million rows, 4.32 billion for 720
    // million.
    const Case cases[] = {
        {"uncompressed, 4 GiB of pixels", with(COMPRESSION_NONE), 65536, 16384, 4, 8, true},
        {"uncompressed, 256 KiB less", with(COMPRESSION_NONE), 65536, 16383, 4, 8, false},
        {"uncompressed 16-bit, 4 GiB of pixels", with(COMPRESSION_NONE), 32768, 16384, 4, 16, true},
        {"uncompressed, 1 MiB less in one strip", with(COMPRESSION_NONE), 2048, 524160, 4, 8, false},
        // Half a million strips: their offsets and byte counts no longer fit.
        {"uncompressed, 1 MiB less in one-row strips", oneRowStrips, 2048, 524160, 4, 8, true},
        {"LZW, 2.8 GB of pixels (1.5 times that at worst)", with(COMPRESSION_LZW), 10000, rowsFor(2.8e9), 4, 8,
         false},
        {"LZW, 2.9 GB of pixels", with(COMPRESSION_LZW), 10000, rowsFor(2.9e9), 4, 8, true},
        {"Deflate, 4.25 GB of pixels", with(COMPRESSION_ADOBE_DEFLATE), 10000, rowsFor(4.25e9), 4, 8, false},
        {"Deflate, 4.29 GB of pixels", with(COMPRESSION_ADOBE_DEFLATE), 10000, rowsFor(4.29e9), 4, 8, true},
        {"ZSTD, 4.2 GB of pixels", with(COMPRESSION_ZSTD), 10000, rowsFor(4.2e9), 4, 8, false},
        {"ZSTD, 4.28 GB of pixels", with(COMPRESSION_ZSTD), 10000, rowsFor(4.28e9), 4, 8, true},
        // PackBits codes each row apart: in a one-pixel column its header
        // bytes count more than the pixels do.
        {"PackBits, 700 million rows of 4 bytes", with(COMPRESSION_PACKBITS), 1, 700000000, 4, 8, false},
        {"PackBits, 720 million rows of 4 bytes", with(COMPRESSION_PACKBITS), 1, 720000000, 4, 8, true},
        {"forced, a small image", with(COMPRESSION_LZW, BigTiff::Yes), 300, 200, 4, 8, true},
        {"refused, 5 GiB of pixels", with(COMPRESSION_NONE, BigTiff::No), 65536, 20480, 4, 8, false},
        {"linkapply's policy, LZW that could pass 4 GiB", linkapply::linkApplyPolicy().tags, 10000,
         rowsFor(3.5e9), 4, 8, false},
        {"cmyklink's policy, LZW that could pass 4 GiB", cmyklink::cmykLinkPolicy().tags, 10000, rowsFor(3.5e9), 4,
         8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The shape holds only sizes, so outputs of several gigabytes are judged without making an
        // image.
        linktiff::OutputShape shape;
        shape.width = c.width;
        shape.height = c.height;
        shape.channels = c.channels;
        shape.bitsPerSample = c.bits;
        EXPECT_EQ(linktiff::writesBigTiff(c.tags, shape), c.bigTiff);
        // Every case sits near the limit, not far on either side.
        if (c.tags.bigTiff == BigTiff::Auto) {
            // The window runs from 4 percent below the limit to 10 percent above, about 4.12 to
            // 4.72 billion bytes. A bound that became far too loose or too tight fails here even
            // if the decision happens to stay right. Cases with a fixed choice skip this, as their
            // size doesn't decide.
            const std::uint64_t bound = linktiff::classicOutputBound(c.tags, shape);
            EXPECT_GT(bound, kLimit - kLimit / 25);
            EXPECT_LT(bound, kLimit + kLimit / 10);
        }
    }
}

TEST(OutputCodecs, ChoicesNoOutputCanFollowAreRefusedBeforeAFileIsMade) {
    struct Case {
        const char* name;
        std::uint16_t compression;
        std::optional<int> level;
        const char* reason;
    };
    // The levels sit just outside the ranges: 0 and 10 around 1 to 9, and 23 above 22. A level of
    // 0 is a given level, not a missing one, so it must be refused instead of being taken as the
    // default.
    const Case cases[] = {
        {"JPEG", COMPRESSION_JPEG, std::nullopt, "cannot be compressed with JPEG"},
        {"Deflate level 0", COMPRESSION_ADOBE_DEFLATE, 0, "level must be 1 to 9, not 0"},
        {"Deflate level 10", COMPRESSION_ADOBE_DEFLATE, 10, "level must be 1 to 9, not 10"},
        {"ZSTD level 23", COMPRESSION_ZSTD, 23, "level must be 1 to 22, not 23"},
        {"LZW with a level", COMPRESSION_LZW, 5, "LZW compression takes no level"},
        {"PackBits with a level", COMPRESSION_PACKBITS, 1, "PackBits compression takes no level"},
    };
    Files files;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        linktiff::OutputTagChoices tags;
        tags.compression = c.compression;
        tags.compressionLevel = c.level;
        const std::string output = files.dir.file("out.tif");
        const Outcome run = convert(files.input8, files.link, output, tags, 2);
        EXPECT_FALSE(run.result.converted);
        // An assertion, since EXPECT_STREQ on a null identifier would say little and the rest of
        // the case depends on a reported failure. The compared text includes the newline at its
        // end.
        ASSERT_NE(run.result.identifier, nullptr);
        EXPECT_STREQ(run.result.identifier, "ERR_IMAGE_WRITE_HEADER\n");
        EXPECT_NE(run.reasons.find(output + ": "), std::string::npos) << run.reasons;
        EXPECT_NE(run.reasons.find(c.reason), std::string::npos) << run.reasons;
        // All cases share one output path, so a file left behind by one of them would make the
        // later ones fail here too.
        EXPECT_FALSE(linktest::fileExists(output));
    }
}
