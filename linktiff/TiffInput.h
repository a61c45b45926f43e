// The input side of both conversion programs: what a TIFF holds, whether it
// can be converted and why not, and its pixels as interleaved rows of 8-bit
// or native-order 16-bit samples from the top, whatever layout the file
// stores them in.
#pragma once

#include <tiffio.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ColourSpaces.h"
#include "FileIdentity.h"
#include "InputFile.h"
#include "JobFiles.h"
#include "SampleFormat.h"
#include "TiffMessages.h"

namespace linktiff {

// How the file lays out its samples. Rows come back interleaved in every case.
enum class InputLayout {
    ContiguousStrips,  // read scanline by scanline, as the file stores it
    SeparateStrips,    // one strip of each plane held at a time
    ContiguousTiles,   // one row of tiles held at a time
    SeparateTiles,     // one row of tiles of each plane held at a time
};

// Why an input cannot be converted; Accepted when it can.
enum class InputRefusal {
    Accepted,
    NoImageSize,      // width or length missing
    SampleCount,      // no samples, or more than a pixel can count
    SampleDepth,      // anything but 8 or 16 bits per sample, or 16-bit samples that are not unsigned integers
    TooLarge,         // sizes derived from it would not fit a signed 32-bit count
    LargerThanFile,   // claims more pixels than its file can hold
    UnreadableLayout, // subsampled colour or a layout the reader cannot interleave
    ItuLab,           // ITULab, whose scales no link's Lab encoding shares
    CodecMissing,     // compressed with a codec this build's libtiff cannot decode
};

// Largest embedded ICC profile read from an input, in bytes. Press profiles
// of several MiB are common and the largest real ones (16-bit tables on big
// grids for every intent, both ways) stay well under it; a profile beyond it
// is damage or a mistake, and each file converting side by side may hold its
// profile twice (libtiff's copy and Little CMS's).
constexpr std::uint64_t kMaxEmbeddedProfileBytes = std::uint64_t{64} << 20;

// Whether a page carries an ICC profile, and whether it can be used.
enum class EmbeddedProfile {
    None,        // no ICC profile entry
    Read,        // read whole: iccProfileData and iccProfileLength
    TooLarge,    // the entry claims more than kMaxEmbeddedProfileBytes
    Unreadable,  // the entry's bytes cannot be read (past the file's end, say)
};

// What the first image of a file holds, as read from its directory. Tags the
// file lacks read as their TIFF defaults.
struct InputDescription {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t samplesPerPixel = 1;
    std::uint16_t bitsPerSample = 1;
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    // As stored; JPEG-compressed YCbCr is decoded to RGB (see decodedAsRgb).
    std::uint16_t photometric = 0;
    bool hasPhotometric = false;
    // The kinds the ExtraSamples tag gives the samples after the colour
    // (EXTRASAMPLE_*), as the file declares them; empty without the tag.
    std::vector<std::uint16_t> extraSamples;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t planarConfig = PLANARCONFIG_CONTIG;
    InputLayout layout = InputLayout::ContiguousStrips;
    // As stored; top-left (1) when the file has no such tag.
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    // JPEG-compressed YCbCr read through the codec's RGB colour mode: its
    // pixels are RGB samples.
    bool decodedAsRgb = false;
    // The embedded ICC profile as the library holds it: valid while the file
    // is open; length 0 and no data unless `profile` is Read.
    std::uint32_t iccProfileLength = 0;
    const std::uint8_t* iccProfileData = nullptr;
    EmbeddedProfile profile = EmbeddedProfile::None;
    // The bytes the directory's entry claims for the profile (whether or not
    // they could be read); 0 without one.
    std::uint64_t profileClaimedBytes = 0;

    // The samples as rows hold them (16-bit ones in the machine's byte
    // order), Lab ones with their encoding; for an accepted input, one the
    // kernels convert.
    linkcore::SampleFormat rowFormat() const {
        const linkcore::SampleFormat* format = linkcore::unsignedFormatOfBits(bitsPerSample, labEncoding());
        return format != nullptr ? *format : linkcore::kUnsigned8;
    }
    // How Lab samples are encoded, from the photometric interpretation:
    // CIELab (8) stores a* and b* signed, ICCLab (9) in the ICC's offset
    // form. None for every other colour (and for ITULab, which is refused).
    linkcore::LabEncoding labEncoding() const;
    std::uint32_t bytesPerSample() const { return rowFormat().bytesPerSample; }
    // What kind of colour the pixels (as read) hold, from the photometric
    // interpretation; Unknown for palette, a missing tag and the like, and
    // for samples tagged grey that are not one grey sample (see isGrey).
    linkcore::ColourKind colourKind() const;
    // A grey image: BlackIsZero or WhiteIsZero, one sample of colour and
    // whatever the ExtraSamples tag declares after it. Samples tagged grey
    // beyond that say nothing of their colour, and the sample count alone
    // decides which links they fit.
    bool isGrey() const;
    // A grey image whose samples count from white (0) to black: each is read
    // as the grey it means, its maximum less the stored value, before the link.
    bool whiteIsZero() const;
};

// Why the page's embedded profile cannot be used (a sentence without the
// file's name or a full stop); empty when it was read or there is none. Only
// what uses the profile (choosing a link by it, building a link from it,
// holding it against a link's record) fails on it.
std::string embeddedProfileProblem(const InputDescription& description);
// The identifier a file fails with when its embedded profile is needed but
// has such a problem: ERR_PROFILE_READ for one too large (it will not be
// read, however long one waits), ERR_IMAGE_READ_HEADER for one that cannot be
// read (a file cut short, perhaps still being written). With its newline.
const char* embeddedProfileIdentifier(const InputDescription& description);

// A sentence (no program or file name, no full stop) saying why an input
// was refused; empty for Accepted.
std::string refusalReason(InputRefusal refusal, const InputDescription& description);

// Why an image cannot go through a link that takes `linkInputs` channels of
// colour space `linkInputSpace` (its ICC signature): their colours plainly
// contradict each other, or the sample count differs. With
// `carryExtraSamples`, the samples the image's ExtraSamples tag declares are
// not counted. Empty when it can.
std::string linkMismatchReason(const InputDescription& image, int linkInputs, std::uint32_t linkInputSpace,
                               bool carryExtraSamples = false);

// The size of one page of a file.
struct PageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
using PageSizes = std::vector<PageSize>;

// The size of each page of the file at `path`, from the first, as far as its
// pages can be read: at most `mostPages`, ending before the first page whose
// directory cannot be read or has no size. Empty when the file cannot be
// opened as a TIFF (or is no regular file). libtiff's messages about the file
// go to `messages`.
//
// The one reading of a file's page sizes before its pages are converted:
// whoever needs them up front (a display of a batch's progress, the BigTIFF
// decision of an output of several pages) reads them here once, and hands
// them on.
PageSizes readPageSizes(const std::string& path, const TiffMessageTarget& messages,
                        std::uint32_t mostPages = std::numeric_limits<std::uint32_t>::max(),
                        JobFiles& files = systemJobFiles());

class TiffInput {
public:
    TiffInput() = default;
    ~TiffInput();
    TiffInput(const TiffInput&) = delete;
    TiffInput& operator=(const TiffInput&) = delete;

    // Opens the file for reading (closing what was open), once, through
    // `files` (the file its path names, or bytes in memory): everything
    // read of it until close() comes from the file opened here, whatever
    // happens to its name meanwhile. libtiff's messages about it go to
    // `messages`, which must outlive the file's closing. False when it cannot
    // be opened, is no regular file, or the library cannot read it as a TIFF;
    // openFailure() says which.
    bool open(const char* path, TiffMessages& messages = TiffMessages::printed(),
              JobFiles& files = systemJobFiles());
    // Why the last open() failed: a sentence without the file's name or a
    // full stop (the system's reason, a folder or other file that is not a
    // regular file, or not a TIFF); empty after a successful open.
    const std::string& openFailure() const { return openFailure_; }
    // The file opened, as the system knew it when it was opened (from the
    // open descriptor, not the name); all zero when none is open.
    const programsupport::FileIdentity& identity() const { return file_.identity(); }
    // Reads the description of the first image and judges it: one rule for
    // every program. Every size a conversion derives from an accepted input,
    // width x samples and width x the most output channels a link has, fits a signed
    // 32-bit count, and so does the height.
    InputRefusal describe();
    const InputDescription& description() const { return description_; }
    // Bytes of one interleaved row: width x samples per pixel x bytes per sample.
    std::uint64_t rowBytes() const;
    // Takes the memory the layout needs besides the caller's row: nothing for
    // contiguous strips, else one row of tiles or one strip of each plane.
    // Taken once, before the first row; false when it cannot be had.
    bool reserve();
    // Reads the next row, interleaved, into `row` (rowBytes() bytes). Rows
    // come in order from the top; false when the file cannot give it.
    bool readRow(std::uint8_t* row);
    std::uint32_t nextRow() const { return nextRow_; }
    // Images in the file after the first, which the programs do not convert.
    // Counts the directory chain (the library stops at a loop); only after
    // describe().
    std::uint32_t otherPages() const;
    // The images (pages) in the file, counting the directory chain (the
    // library stops at a loop); 0 when none is open.
    std::uint32_t pageCount() const;
    // Makes page `index` (from 0) the one described and read, from its first
    // row. False when its directory cannot be read.
    bool selectPage(std::uint32_t index);
    // The size of each page of the open file, as readPageSizes reads them,
    // through a handle of its own over the same open file: the page
    // described and read is left as it was.
    PageSizes pageSizes(std::uint32_t mostPages) const;
    // The open file, or nullptr.
    TIFF* handle() const { return tiff_.get(); }
    void close();

private:
    // The page's embedded profile into the description.
    void describeProfile();
    bool fillBand(std::uint32_t row);
    void copyFromTiles(std::uint32_t row, std::uint8_t* out) const;
    void copyFromStrips(std::uint32_t row, std::uint8_t* out) const;

    struct Closer {
        void operator()(TIFF* tiff) const { TIFFClose(tiff); }
    };
    struct Release {
        void operator()(std::uint8_t* bytes) const;
    };

    TiffMessageTarget messages_;  // the handle's, so before it
    InputFile file_;              // read through the handle, so before it
    InputCursor cursor_;
    std::string openFailure_;
    std::unique_ptr<TIFF, Closer> tiff_;
    std::uint64_t fileBytes_ = 0;
    InputDescription description_;
    std::uint32_t nextRow_ = 0;

    // A band: the rows the held strips or row of tiles cover.
    std::uint32_t bandRows_ = 0;        // rows per strip or tile length
    std::uint32_t tileWidth_ = 0;
    std::uint32_t tilesAcross_ = 0;
    std::uint64_t blockBytes_ = 0;      // bytes of one strip or tile of a plane, decoded
    std::uint64_t blockRowBytes_ = 0;   // bytes of one row of such a strip or tile
    std::uint16_t planes_ = 1;
    std::uint32_t bandFirstRow_ = 0;
    bool bandLoaded_ = false;
    std::unique_ptr<std::uint8_t, Release> band_;
};

}  // namespace linktiff
