// The TIFF a conversion writes. Its directory is set in one place for every
// program, from the program's tag choices and the shape of the image; its
// strips come coded from the conversion (or as scanlines when uncompressed).
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "Codecs.h"
#include "ImageMetadata.h"
#include "JobFiles.h"
#include "OutputFile.h"
#include "OutputPolicy.h"
#include "StripEncoder.h"
#include "TiffMessages.h"

namespace linktiff {

// What the image and the link dictate of the output's directory.
struct OutputShape {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Colour channels, and the extra samples after them (EXTRASAMPLE_*).
    int channels = 0;
    std::vector<std::uint16_t> extraSamples;
    std::uint16_t bitsPerSample = 8;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    // The colour space the link's header names for its output (bytes 20..23,
    // an ICC signature such as 'CMYK' or 'Lab '); 0 when unknown.
    std::uint32_t colourSpace = 0;
    // The input's resolution, written when the choices take it.
    ImageResolution resolution;
    // The names of the output's channels, for outputs of inks; empty when
    // the link gives none.
    std::vector<std::string> inkNames;
};

// What an output carries besides its pixels' description: the input's
// metadata and a profile to embed. Either may be absent.
struct OutputAdditions {
    const ImageMetadata* metadata = nullptr;
    const std::vector<std::uint8_t>* iccProfile = nullptr;
};

// The photometric interpretation of an output of `channels` samples in
// `colourSpace` (an ICC signature): ICCLab for three samples of 'Lab ', whose
// samples are the link's Lab values in the ICC's offset form; otherwise by
// the count (grey, RGB, separated; two samples only as `inks`, a separated
// image of two inks). 0 for a count a TIFF output cannot take.
std::uint16_t photometricFor(int channels, std::uint32_t colourSpace = 0, bool inks = false);

// Why an output of `channels` samples cannot be written, in words; empty when
// it can. `inks`: as OutputTagChoices::channelsAsInks.
std::string unwritableChannelsReason(int channels, bool inks = false);

// Why an output cannot be written with these choices, in words; empty when
// it can: a compression the output cannot be coded with or this build lacks,
// or a level the compression does not take.
std::string unwritableChoicesReason(const OutputTagChoices& choices);

// Rows of each of the output's strips: the whole image as one strip for an
// uncompressed output that asks for it, otherwise about 8 KiB of rows (the
// library's default strip size), at least one row.
std::uint32_t outputRowsPerStrip(const OutputTagChoices& choices, const OutputShape& shape);

// The most bytes the output could take as a classic TIFF, whatever its
// pixels: the header, every strip at its codec's worst case, and the
// directory with its strip tables, twice (a directory written before the
// strips is written again after them).
std::uint64_t classicOutputBound(const OutputTagChoices& choices, const OutputShape& shape);

// Whether the output is written as BigTIFF: as the choices force it, or, for
// BigTiff::Auto, when classicOutputBound passes what 32-bit offsets reach.
bool writesBigTiff(const OutputTagChoices& choices, const OutputShape& shape);
// The same for an output of several pages or with metadata, whose classic
// bound the caller adds up.
bool writesBigTiff(const OutputTagChoices& choices, std::uint64_t classicBound);

// Sets the output's directory (and with checkpointDirectory writes it). False,
// with the fields set so far left as they are, for a channel count or depth
// (8 or 16) that cannot be written.
bool writeOutputTags(TIFF* tiff, const OutputTagChoices& choices, const OutputShape& shape,
                     const OutputAdditions& additions = OutputAdditions{});

// Stores converted rows as the output keeps them, in place: with `invert`,
// samples after the fourth become 255 - v (65535 - v for 16-bit samples, in
// the machine's byte order). Reads nothing but its arguments.
void invertSamplesAfterFourth(std::uint8_t* rows, std::size_t pixels, int channels, std::uint16_t bitsPerSample);

class TiffOutput {
public:
    TiffOutput() = default;
    ~TiffOutput();
    TiffOutput(const TiffOutput&) = delete;
    TiffOutput& operator=(const TiffOutput&) = delete;

    // Creates (or truncates) the file, as a BigTIFF or a classic TIFF, with
    // libtiff's messages about it going to `messages` (which must outlive
    // the file's closing). The file is written through what `files` creates
    // for it (an OutputFile, which with `writeBackEarly` has the disk start
    // writing it as it grows). False when it cannot be created; error()
    // tells why when the system refused.
    bool create(const std::string& path, bool bigTiff = false, TiffMessages& messages = TiffMessages::printed(),
                bool writeBackEarly = false, JobFiles& files = systemJobFiles());
    bool writeTags(const OutputTagChoices& choices, const OutputShape& shape,
                   const OutputAdditions& additions = OutputAdditions{});
    // The bytes of one row as the directory now describes it.
    std::uint64_t scanlineBytes() const;
    StripFormat stripFormat() const;
    // The coded bytes of strip `strip`, after the strips written before it.
    bool writeStrip(std::uint32_t strip, const std::uint8_t* data, std::size_t size);
    // Row `row` in stored form, for an uncompressed output.
    bool writeScanline(std::uint8_t* row, std::uint32_t index);
    // Completes the page written so far and starts the next one, whose tags
    // writeTags sets. False when the page cannot be written.
    bool nextPage();
    // Writes what the library still holds (the last strip, the directory)
    // without closing, so that a failure there is seen, and then gives the
    // fields carried with a type of their input's (FieldValue::fileType)
    // that type in the written directories. True on success.
    bool flush();
    // Completes what is open and closes it. False when a system call on the
    // file failed, then or before.
    bool close();
    TIFF* handle() const { return tiff_.get(); }
    // The system's error of the first failed call on the file since it was
    // created (or of its creation); empty when there was none.
    std::error_code error() const { return file_ ? file_->error() : std::error_code(); }

private:
    struct Closer {
        void operator()(TIFF* tiff) const { TIFFClose(tiff); }
    };
    // A field the library writes with its own type, to be stored with
    // another: its page, tag and type.
    struct Retype {
        std::uint32_t page = 0;
        std::uint16_t tag = 0;
        std::uint16_t type = 0;
    };
    // Sets the type (and the count in its units) of each such field in the
    // directories as written. The values' bytes stay as they are.
    bool retypeFields();

    std::uint32_t page_ = 0;
    std::vector<Retype> retypes_;
    // In the order they are needed, so that they go in the reverse one.
    TiffMessageTarget messages_;
    std::unique_ptr<OutputBytes> file_;
    std::unique_ptr<TIFF, Closer> tiff_;
};

}  // namespace linktiff
