// One file's conversion as linkconvert does it: its output policy made from
// options as its command line takes them, a link loaded once for every input
// format and chosen per file, the input's metadata, extra samples and pages
// carried, the source profile check. The first bytes choose the options and
// the link, the rest is the TIFF, read from memory and written to memory.
// A converted output must read back: every page, every strip decoded.
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Codecs.h"
#include "ConversionOptions.h"
#include "EngineLimits.h"
#include "JobFuzzing.h"
#include "LinkChooser.h"
#include "LinkConvertPolicy.h"
#include "LoadedLink.h"

namespace {

constexpr std::size_t kOptionBytes = 5;

// Links of the shapes linkconvert takes and the other programs refuse or
// write otherwise: grey and two-ink inputs, ink and Lab outputs.
struct LinkShape {
    bool lut16;
    int inputs;
    int outputs;
    int gridPoints;
    std::uint32_t outputSpace;
};
constexpr std::array<LinkShape, 8> kLinkShapes = {{
    {true, 3, 4, 5, 0},
    {false, 4, 4, 3, 0},
    {true, 1, 4, 9, 0},
    {false, 4, 6, 3, 0},
    {true, 3, 3, 5, 0x4C616220},  // 'Lab '
    {false, 2, 3, 5, 0},
    {true, 3, 1, 5, 0},
    {false, 3, 2, 3, 0},
}};

struct Links {
    linkcore::SilentSink sink;
    std::vector<std::unique_ptr<linktiff::LoadedLink>> loaded;
    std::vector<std::unique_ptr<linktiff::OneLink>> choosers;
    std::shared_ptr<const std::vector<std::uint8_t>> profileToEmbed;
};

// Loaded as linkconvert loads a given link: once, ready for every input
// format, from one input up.
const Links& links() {
    static const std::unique_ptr<Links> all = [] {
        auto made = std::make_unique<Links>();
        for (const LinkShape& shape : kLinkShapes) {
            const linkfuzz::Bytes bytes = linkfuzz::buildDeviceLink(shape.lut16, shape.inputs, shape.outputs,
                                                                    shape.gridPoints, 16, shape.outputSpace);
            const std::string name = "link-" + std::to_string(made->loaded.size()) + ".icc";
            made->loaded.push_back(linkfuzz::loadLink(name, bytes, linkcore::kMinInputChannels, made->sink));
            made->choosers.push_back(std::make_unique<linktiff::OneLink>(*made->loaded.back()));
        }
        made->profileToEmbed =
            std::make_shared<const std::vector<std::uint8_t>>(linkfuzz::buildDeviceLink(false, 4, 4, 2, 16));
        return made;
    }();
    return *all;
}

struct Drawn {
    linkconvert::ConversionOptions options;
    bool embed = false;
    unsigned threads = 1;
    std::size_t link = 0;
};

// b0: the codec (or the input's), the predictor, whether a level is given;
// b1: the level; b2: depth, BigTIFF, first page, strip, embed, strict;
// b3: the link, the threads; b4: a resolution.
Drawn draw(const std::uint8_t* b) {
    Drawn drawn;
    linkconvert::ConversionOptions& options = drawn.options;
    const std::vector<linktiff::OutputCodec>& codecs = linktiff::outputCodecs();
    const std::size_t codec = b[0] % (codecs.size() + 1);
    options.compress = codec < codecs.size() ? codecs[codec].option : "keep";
    options.predictor = (b[0] & 0x80) != 0 ? "none" : "horizontal";
    if (codec < codecs.size() && codecs[codec].levels.any() && (b[0] & 0x40) != 0) {
        const linktiff::LevelRange range = codecs[codec].levels;
        options.hasLevel = true;
        options.level = range.lowest + b[1] % (range.highest - range.lowest + 1);
    }
    static const char* const depths[] = {"keep", "8", "16", "keep"};
    static const char* const bigTiffs[] = {"auto", "yes", "no", "auto"};
    options.depth = depths[b[2] & 3];
    options.bigTiff = bigTiffs[(b[2] >> 2) & 3];
    options.firstPage = (b[2] & 0x10) != 0;
    options.strip = (b[2] & 0x20) != 0;
    drawn.embed = (b[2] & 0x40) != 0;
    options.strict = (b[2] & 0x80) != 0;
    drawn.link = b[3] % kLinkShapes.size();
    drawn.threads = (b[3] & 0x80) != 0 ? 2 : 1;
    static const double resolutions[] = {0.001, 1, 72, 96.5, 300, 1200, 2540, 1000000};
    options.hasResolution = (b[4] & 0x80) != 0;
    options.resolution = resolutions[b[4] & 7];
    return drawn;
}

// The bytes of a converted output read back through the input's reading:
// `pages` pages, each with every strip decoded.
// A libtiff handle over bytes in memory, read as the input layer reads.
struct MemoryTiff {
    linktiff::InputFile file;
    linktiff::InputCursor cursor{};
    linktiff::TiffMessageTarget messages{};  // outlives the handle
    TIFF* open(const std::uint8_t* data, std::size_t size, const char* name) {
        file.openBytes(data, size);
        cursor.file = &file;
        const linktiff::TiffOpenOptions options = linktiff::openOptionsFor(messages);
        return linktiff::openTiffOver(cursor, name, "r", options.get());
    }
};

void checkReadsBack(const std::vector<std::uint8_t>& output, std::uint32_t pages) {
    MemoryTiff back;
    TIFF* tiff = back.open(output.data(), output.size(), linkfuzz::kOutputName);
    linkfuzz::check(tiff != nullptr, "a converted output opens");
    linkfuzz::check(TIFFNumberOfDirectories(tiff) == pages, "a converted output has the pages converted");
    std::vector<std::uint8_t> strip;
    for (tdir_t page = 0; page < pages; ++page) {
        linkfuzz::check(TIFFSetDirectory(tiff, page) == 1, "each page of a converted output reads");
        strip.resize(static_cast<std::size_t>(TIFFStripSize(tiff)));
        for (std::uint32_t s = 0; s < TIFFNumberOfStrips(tiff); ++s) {
            linkfuzz::check(TIFFReadEncodedStrip(tiff, s, strip.data(), static_cast<tmsize_t>(strip.size())) != -1,
                            "each strip of a converted output decodes");
        }
    }
    TIFFClose(tiff);
}

std::uint32_t pagesOf(const std::uint8_t* data, std::size_t size) {
    MemoryTiff input;
    TIFF* tiff = input.open(data, size, linkfuzz::kInputName);
    if (tiff == nullptr) {
        return 0;
    }
    const auto pages = static_cast<std::uint32_t>(TIFFNumberOfDirectories(tiff));
    TIFFClose(tiff);
    return pages;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    linkfuzz::silenceStdout();
    linkfuzz::silenceTiff();
    links();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kOptionBytes) {
        return 0;
    }
    const Drawn drawn = draw(data);
    if (!linkconvert::conversionOptionsError(drawn.options).empty()) {
        // Refused before any file, as the command line is.
        return 0;
    }
    const Links& all = links();
    const linktiff::LoadedLink& link = *all.loaded[drawn.link];
    linkconvert::OutputSettings settings;
    std::string reason;
    linkfuzz::check(linkconvert::outputSettingsOf(drawn.options, link.header().outputSpace, settings, reason),
                    "options without a profile to read give settings");
    if (drawn.embed) {
        settings.embeddedProfile = all.profileToEmbed;
    }
    linktiff::MemoryJobFiles& files = linkfuzz::jobFiles(data + kOptionBytes, size - kOptionBytes);
    if (linkfuzz::tooWide(files)) {
        return 0;
    }
    linktiff::ConversionJob job = linkfuzz::memoryJob(files);
    job.policy = linkconvert::linkConvertPolicy(settings);
    job.threads = drawn.threads;
    job.sourceProfileCheck = linkconvert::sourceProfileCheckOf(drawn.options);
    linkcore::SilentSink sink;
    const linktiff::JobResult result = linktiff::runConversionJob(job, *all.choosers[drawn.link], sink);
    linkfuzz::checkResult(result);
    if (result.converted) {
        // A file whose directory chain the library cannot count still has the
        // page the job described.
        checkReadsBack(files.output(), drawn.options.firstPage ? 1 : std::max<std::uint32_t>(pagesOf(data + kOptionBytes, size - kOptionBytes), 1));
    }
    return 0;
}
