// What a program makes of its output: the choices that differ between the
// programs, gathered in one description that the conversion job follows.
// A program picks its policy; the job and the output writer do the rest.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace linktiff {

// Whether the output is a BigTIFF (64-bit offsets) or a classic TIFF, whose
// offsets stop at 4 GiB.
enum class BigTiff {
    // BigTIFF only when the output could pass what a classic TIFF holds,
    // judged before writing from the image's size and the codec's worst case.
    Auto,
    Yes,
    // Classic whatever the size: an output that passes 4 GiB fails as it is
    // written.
    No,
};

// The output's directory as far as a program chooses it; the image's size,
// samples and depth come from the input and the link.
struct OutputTagChoices {
    // COMPRESSION_NONE, _LZW, _ADOBE_DEFLATE, _ZSTD or _PACKBITS; strips of
    // each are coded on the converting threads.
    std::uint16_t compression = COMPRESSION_LZW;
    // Each page keeps its input's compression when it is one of those above
    // (and then a level only where that compression takes one);
    // `compression` serves the others.
    bool keepInputCompression = false;
    // Horizontal differencing, where the compression takes a predictor (LZW,
    // Deflate, ZSTD).
    bool predictor = true;
    // The effort of Deflate (1 to 9) or ZSTD (1 to 22); none: the codec's
    // own default (Deflate 6, ZSTD 9). Other compressions take no level.
    std::optional<int> compressionLevel;
    BigTiff bigTiff = BigTiff::Auto;
    // An uncompressed output is one strip; otherwise strips of the library's
    // default size (about 8 KiB).
    bool singleStripWhenUncompressed = true;
    // The resolution written: `resolution` pixels per inch on both axes, or
    // the input's XResolution, YResolution and ResolutionUnit as they are
    // (none when it has none).
    enum class Resolution { Fixed, Input };
    Resolution resolutionSource = Resolution::Fixed;
    double resolution = 720.0;
    // The Software tag's text; none when empty.
    std::string software;
    // Orientation is written even when it is 1 (top-left), not only when the
    // input's differs.
    bool orientationAlways = false;
    // NewSubfileType 0 (a full-resolution image) is written.
    bool subfileType = true;
    // Outputs of 2 and of 5 to 8 channels are inks: separated, InkSet
    // multi-ink, NumberOfInks, the link's colorant names as InkNames when it
    // has them, no ExtraSamples. Otherwise 2 channels cannot be written, and
    // 5 to 8 declare two unassociated-alpha extra samples.
    bool channelsAsInks = false;
    // The directory is written before the first strip, as well as at the end.
    bool checkpointDirectory = true;
};

// What becomes of libtiff's messages about a job's files (damaged strips,
// unknown tags and the like). Whatever the choice, each message is also handed
// to the job's sink as a detail, naming the file.
enum class LibraryMessages {
    // Printed by libtiff's process-wide handlers, as they always were
    // (standard error, unless the caller installed others).
    Printed,
    // Warnings, about odd but readable files, are not printed; errors are,
    // as above.
    WarningsDropped,
    // Nothing is printed: the sink alone has them.
    ToSink,
};

struct OutputPolicy {
    // The link must put out exactly this many channels (0: any count a TIFF
    // output takes: 1, 3 or 4 to 8, and 2 as inks); refused before the output is created,
    // with requiredChannelsNote finishing the reason ("cmyklink writes CMYK (4)").
    int requiredChannels = 0;
    std::string requiredChannelsNote;
    // A 16-bit input gives a 16-bit output; otherwise 8-bit samples, rounded
    // as for an 8-bit input.
    bool sixteenBitOutputForSixteenBitInput = true;
    // An 8-bit input gives a 16-bit output: the 16-bit results of the output
    // curves for its samples taken as s x 257.
    bool sixteenBitOutputForEightBitInput = false;
    OutputTagChoices tags;
    // Samples after the fourth are stored inverted (255 - v, 65535 - v), as
    // the extra ink channels of separated TIFFs have long been stored.
    bool invertSamplesAfterFourth = true;
    // "Processing %5dline/[%5d]line.\r" before every hundredth row.
    bool progress = true;
    LibraryMessages libraryMessages = LibraryMessages::Printed;
    // The disk is told to start writing the output every few MiB as it is
    // written (where the system has a way to say so), so that a caller's
    // final flush to disk has little left to wait for. The job itself never
    // waits for the disk.
    bool writeBackEarly = false;
    // Every page of the input becomes a page of the output, in order;
    // otherwise the first page only, with a notice naming the others.
    bool allPages = false;
    // Samples the input's ExtraSamples tag declares (alpha, spot colours) are
    // not given to the link but carried through after the converted colour,
    // with the same declaration; otherwise they count against the link's
    // inputs.
    bool carryExtraSamples = false;
    // The input's descriptive texts, XMP, IPTC, EXIF and GPS directories and
    // Photoshop image resources are carried into the output (see
    // ImageMetadata.h for what is left out).
    bool carryMetadata = false;
    // An ICC profile written into the output (TIFF tag 34675), checked by the
    // program beforehand; none when empty. Shared by the jobs of a run.
    std::shared_ptr<const std::vector<std::uint8_t>> embeddedProfile;
};

}  // namespace linktiff
