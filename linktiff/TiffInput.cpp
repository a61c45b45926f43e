/*
 * Opens a TIFF through libtiff, judges whether its pixels can be converted, and hands the image
 * out as interleaved rows from the top down. A page has to be described and accepted before its
 * rows are read, because describing it also fixes the block geometry that the row reader uses.
 * Contiguous strips go straight through libtiff's scanline reader. Other layouts are decoded one
 * band of strips or tiles at a time into a single buffer, from which rows are gathered. Closing or
 * changing page drops that buffer, the description and the row position together. The free
 * functions word refusals and mismatches for the user.
 */
#include "TiffInput.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "Codecs.h"
#include "EngineLimits.h"
#include "FileRead.h"
#include "IccSignatures.h"
#include "InputImageLimits.h"
#include "RawDirectory.h"

namespace linktiff {

namespace {

constexpr std::uint64_t kInt32Max = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
constexpr std::uint16_t kInt16Max = static_cast<std::uint16_t>(std::numeric_limits<std::int16_t>::max());
// No link the engine loads puts out more channels than this, so this many
// samples per pixel bound every row a program sizes from an input width,
// whatever link it loads later: the input is judged before the profile is read.
constexpr std::uint64_t kMaxOutputChannels = linkcore::kMaxOutputChannels;

// Rounds up without forming a + b - 1, which could overflow: 1000 over 256 gives 3 + 1 = 4. `b`
// must not be 0.
std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// Whether `bytes` decoded bytes can come from a file of `fileBytes` bytes (see
// InputImageLimits.h), for sizes of any magnitude.
bool decodedBytesFitFile(std::uint64_t fileBytes, std::uint64_t bytes) {
    // Dividing avoids the overflow that multiplying the file size could cause. The quotient rounds
    // down, so the limit is lenient by less than one file byte's worth of decoded data.
    return bytes / programsupport::kMaxDecodedBytesPerFileByte <= fileBytes;
}

}  // namespace

// The description has to be the one filled in by the describe call that gave the refusal, since
// the depth and compression texts quote its fields. An empty string means there is nothing to
// refuse.
std::string refusalReason(InputRefusal refusal, const InputDescription& d) {
    switch (refusal) {
    case InputRefusal::Accepted:
        return "";
    case InputRefusal::NoImageSize:
        return "the image has no width or no height";
    case InputRefusal::SampleCount:
        return "the number of samples per pixel is 0 or too large";
    case InputRefusal::SampleDepth: {
        const std::string bits = std::to_string(d.bitsPerSample) + "-bit ";
        if (d.sampleFormat == SAMPLEFORMAT_IEEEFP) {
            return bits + "floating-point samples cannot be converted (8 or 16 bits per sample only)";
        }
        // A 16-bit image is refused for its sample format and not its depth, so the general text
        // below, which lists 16 bits as convertible, would mislead here.
        if (d.bitsPerSample == 16) {
            return bits + "signed or complex samples cannot be converted (unsigned 8 or 16 bits per sample only)";
        }
        return bits + "samples cannot be converted (8 or 16 bits per sample only)";
    }
    case InputRefusal::TooLarge:
        return "the image is too wide or too tall to be converted";
    case InputRefusal::LargerThanFile:
        return "the image claims more pixels than its file can hold";
    case InputRefusal::UnreadableLayout:
        return "the samples are laid out in a way that cannot be read (such as subsampled colour)";
    case InputRefusal::ItuLab:
        return "ITULab images cannot be converted (CIELab and ICCLab only)";
    case InputRefusal::CodecMissing:
        return "the image is compressed with " + compressionName(d.compression) + ", which this build cannot decode";
    }
    return "";
}

namespace {

// The image's colour as a user would name it.
std::string photometricName(const InputDescription& d) {
    // Tested before the tag, because `photometric` still says YCbCr when the JPEG codec delivers
    // RGB.
    if (d.decodedAsRgb) {
        return "RGB (decoded from JPEG YCbCr)";
    }
    switch (d.photometric) {
    case PHOTOMETRIC_MINISBLACK:
        return "grey";
    case PHOTOMETRIC_MINISWHITE:
        return "grey (WhiteIsZero)";
    case PHOTOMETRIC_RGB:
        // Counts what lies beyond three samples, whether or not the file declares it as extra: 4
        // samples read as "RGB with 1 extra sample(s)".
        return d.samplesPerPixel > 3 ? "RGB with " + std::to_string(d.samplesPerPixel - 3) + " extra sample(s)" : "RGB";
    case PHOTOMETRIC_SEPARATED:
        return "separated (CMYK or other inks)";
    case PHOTOMETRIC_YCBCR:
        return "YCbCr";
    case PHOTOMETRIC_CIELAB:
        return "CIELab";
    case PHOTOMETRIC_ICCLAB:
        return "ICCLab";
    case PHOTOMETRIC_ITULAB:
        return "ITULab";
    default:
        return "photometric " + std::to_string(d.photometric);
    }
}

}  // namespace

linkcore::ColourKind InputDescription::colourKind() const {
    using linkcore::ColourKind;
    if (!hasPhotometric) {
        return ColourKind::Unknown;
    }
    if (decodedAsRgb) {
        return ColourKind::Rgb;
    }
    switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
        // A grey photometric with further undeclared samples does not say what those samples are,
        // so it counts as Unknown and not as Grey.
        return isGrey() ? ColourKind::Grey : ColourKind::Unknown;
    case PHOTOMETRIC_RGB:
        return ColourKind::Rgb;
    case PHOTOMETRIC_SEPARATED:
        return ColourKind::Ink;
    case PHOTOMETRIC_YCBCR:
        return ColourKind::YCbCr;
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
        return ColourKind::Lab;
    default:
        return ColourKind::Unknown;
    }
}

// Grey means exactly one sample per pixel besides the declared extras. Grey with one declared
// alpha has 2 samples and passes (2 == 1 + 1); 4 samples with none declared fail (4 != 0 + 1).
bool InputDescription::isGrey() const {
    return hasPhotometric && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) &&
           samplesPerPixel == extraSamples.size() + 1;
}

bool InputDescription::whiteIsZero() const { return isGrey() && photometric == PHOTOMETRIC_MINISWHITE; }

// ITULab yields None although its colour kind is Lab; describe refuses such images before their
// encoding matters.
linkcore::LabEncoding InputDescription::labEncoding() const {
    if (hasPhotometric && photometric == PHOTOMETRIC_CIELAB) {
        return linkcore::LabEncoding::CieLab;
    }
    if (hasPhotometric && photometric == PHOTOMETRIC_ICCLAB) {
        return linkcore::LabEncoding::IccLab;
    }
    return linkcore::LabEncoding::None;
}

// Returns an empty string when image and link agree. Colour kinds are compared first, so a
// contradiction in colour is reported even when the sample counts happen to match.
std::string linkMismatchReason(const InputDescription& image, int linkInputs, std::uint32_t linkInputSpace,
                               bool carryExtraSamples) {
    if (linkcore::kindsContradict(image.colourKind(), linkcore::kindOfLinkInput(linkInputSpace, linkInputs))) {
        return "the image's pixels are " + photometricName(image) + " but the link takes '" +
               linkcore::signatureText(linkInputSpace) + "' pixels";
    }
    const std::size_t extras = carryExtraSamples ? image.extraSamples.size() : 0;
    // Only declared extras are set aside. Four samples with one declared extra suit a link of 3
    // inputs (4 == 1 + 3), while four samples with none declared do not (4 != 0 + 3).
    if (carryExtraSamples && image.samplesPerPixel != extras + static_cast<std::size_t>(linkInputs)) {
        return "the image has " + std::to_string(image.samplesPerPixel) + " samples per pixel, " +
               std::to_string(extras) + " of them declared extra samples, but the link takes " +
               std::to_string(linkInputs) + " colour samples";
    }
    // When extras are not carried, each sample has to feed a link input, so declared extras count
    // like colour samples.
    if (!carryExtraSamples && image.samplesPerPixel != linkInputs) {
        return "the image has " + std::to_string(image.samplesPerPixel) + " samples per pixel but the link takes " +
               std::to_string(linkInputs);
    }
    return "";
}

std::string embeddedProfileProblem(const InputDescription& d) {
    switch (d.profile) {
    case EmbeddedProfile::None:
    case EmbeddedProfile::Read:
        return "";
    case EmbeddedProfile::TooLarge:
        // The shift turns the limit from bytes into MiB. The claimed size may be a saturated
        // value, as describeProfile sets it when the true product does not fit in 64 bits.
        return "its embedded ICC profile claims " + std::to_string(d.profileClaimedBytes) +
               " bytes, more than the " + std::to_string(kMaxEmbeddedProfileBytes >> 20) +
               " MiB an embedded profile may have";
    case EmbeddedProfile::Unreadable:
        return "its embedded ICC profile (" + std::to_string(d.profileClaimedBytes) +
               " bytes) cannot be read: the file is damaged or cut short";
    }
    return "";
}

// Meaningful only once embeddedProfileProblem has returned a text: None and Read would also fall
// into the second identifier. The newline is part of the returned string.
const char* embeddedProfileIdentifier(const InputDescription& d) {
    return d.profile == EmbeddedProfile::TooLarge ? "ERR_PROFILE_READ\n" : "ERR_IMAGE_READ_HEADER\n";
}

namespace {

// Takes over `tiff` and closes it on every path. It starts at the handle's current directory and
// stops at the first one without a size, at the end of the chain or after `mostPages`, so the
// result can be shorter than the file's page count.
PageSizes pageSizesOf(TIFF* tiff, std::uint32_t mostPages) {
    PageSizes pages;
    while (pages.size() < mostPages) {
        PageSize page;
        if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &page.width) != 1 ||
            TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &page.height) != 1) {
            break;
        }
        pages.push_back(page);
        // The count is tested first so that the directory after the last one wanted is not parsed.
        if (pages.size() == mostPages || TIFFReadDirectory(tiff) != 1) {
            break;
        }
    }
    TIFFClose(tiff);
    return pages;
}

}  // namespace

// An empty result stands equally for a file that cannot be opened, one that is not a TIFF, and a
// first page without a size.
PageSizes readPageSizes(const std::string& path, const TiffMessageTarget& messages, std::uint32_t mostPages,
                        JobFiles& files) {
    InputFile file;
    if (!files.openInput(path, file)) {
        return PageSizes();
    }
    InputCursor cursor{&file, 0};
    const TiffOpenOptions options = openOptionsFor(messages);
    // The handle reads through the local cursor and file, so it must be closed before they go out
    // of scope; pageSizesOf does that before it returns.
    TIFF* tiff = openTiffOver(cursor, path, "r", options.get());
    return tiff != nullptr ? pageSizesOf(tiff, mostPages) : PageSizes();
}

// Walks the pages with a second handle and cursor over the same open file, so the page selected in
// `tiff_`, its description and the row position stay as they are.
PageSizes TiffInput::pageSizes(std::uint32_t mostPages) const {
    if (!tiff_) {
        return PageSizes();
    }
    InputCursor cursor{&file_, 0};
    const TiffOpenOptions options = openOptionsFor(messages_);
    TIFF* tiff = openTiffOver(cursor, messages_.file, "r", options.get());
    return tiff != nullptr ? pageSizesOf(tiff, mostPages) : PageSizes();
}

// Must stay matched to the allocation in reserve, which uses calloc.
void TiffInput::Release::operator()(std::uint8_t* bytes) const { std::free(bytes); }

TiffInput::~TiffInput() { close(); }

// Keeps a pointer to `messages`, which therefore has to outlive the use of this input. The close
// at the start clears the previous failure text, so a reason found after this call is the one set
// below.
bool TiffInput::open(const char* path, TiffMessages& messages, JobFiles& files) {
    close();
    messages_.messages = &messages;
    messages_.file = path;
    if (!files.openInput(path, file_)) {
        openFailure_ = file_.failure();
        if (file_.openError() != 0) {
            // What libtiff said when it opened inputs itself.
            const char* text = std::strerror(file_.openError());
            reportLibraryError(messages_, "TIFFOpen", std::string(path) + ": " + (text != nullptr ? text : "Cannot open"));
        }
        return false;
    }
    const std::int64_t size = file_.size();
    // A negative size becomes the largest value, so decodedBytesFitFile then lets any claim pass
    // instead of refusing the image.
    fileBytes_ = size < 0 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(size);
    // Read, not mapped: pages of a mapped input stay resident as the rows go
    // by, so memory would grow with the image.
    cursor_.file = &file_;
    const TiffOpenOptions options = openOptionsFor(messages_);
    tiff_.reset(openTiffOver(cursor_, path, "rm", options.get()));
    if (!tiff_) {
        file_.close();
        openFailure_ = "not a TIFF image, or its header is damaged";
        return false;
    }
    return true;
}

// The libtiff handle goes before the file it reads through. The block geometry is left as it was,
// so it means nothing until describe sets it again.
void TiffInput::close() {
    band_.reset();
    tiff_.reset();
    file_.close();
    openFailure_.clear();
    description_ = InputDescription{};
    nextRow_ = 0;
    bandLoaded_ = false;
}

// The size a caller's buffer for readRow must have. Widening the first factor makes the whole
// product 64-bit.
std::uint64_t TiffInput::rowBytes() const {
    return std::uint64_t{description_.width} * description_.samplesPerPixel * description_.bytesPerSample();
}

// libtiff follows the chain of directories to count them, so the cost grows with the number of
// pages.
std::uint32_t TiffInput::pageCount() const {
    return tiff_ ? static_cast<std::uint32_t>(TIFFNumberOfDirectories(tiff_.get())) : 0;
}

// `index` counts from 0. The earlier page's state is dropped even if the selection then fails, and
// describe has to be called again before rows are read.
bool TiffInput::selectPage(std::uint32_t index) {
    band_.reset();
    bandLoaded_ = false;
    nextRow_ = 0;
    description_ = InputDescription{};
    // The range is checked before the cast, which could otherwise wrap a large index round to some
    // other page.
    return tiff_ && index <= std::numeric_limits<tdir_t>::max() &&
           TIFFSetDirectory(tiff_.get(), static_cast<tdir_t>(index)) == 1;
}

std::uint32_t TiffInput::otherPages() const {
    TIFF* tiff = tiff_.get();
    if (tiff == nullptr) {
        return 0;
    }
    const auto pages = TIFFNumberOfDirectories(tiff);
    // The test keeps a count of 0 from wrapping round in the subtraction.
    return pages > 1 ? static_cast<std::uint32_t>(pages - 1) : 0;
}

void TiffInput::describeProfile() {
    TIFF* tiff = tiff_.get();
    InputDescription& d = description_;
    std::uint32_t length = 0;
    const std::uint8_t* data = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &length, &data) == 1 && length > 0 && data != nullptr) {
        d.profileClaimedBytes = length;
        if (length > kMaxEmbeddedProfileBytes) {
            d.profile = EmbeddedProfile::TooLarge;
            return;
        }
        d.profile = EmbeddedProfile::Read;
        d.iccProfileLength = length;
        // Points into memory that libtiff owns for the current directory, so it must not be used
        // after selectPage or close.
        d.iccProfileData = data;
        return;
    }
    // libtiff drops an entry whose bytes it cannot read with no more than a
    // warning, which would make the image look untagged; the directory as
    // stored says whether there was one. libtiff reads such an entry's bytes
    // piece by piece up to the file's end, never taking the claimed size at
    // once, so a false count costs no more memory than the file's size.
    const std::vector<RawEntry> entries = readRawDirectory(rawFileOf(tiff), TIFFCurrentDirOffset(tiff));
    const std::optional<RawEntry> entry = findEntry(entries, TIFFTAG_ICCPROFILE);
    if (!entry || entry->count == 0) {
        return;
    }
    // An undefined type has width 0; counting it as 1 keeps the division below valid and still
    // gives a size to report.
    const std::uint32_t width = std::max<std::uint32_t>(typeWidth(entry->type), 1);
    // Saturates where the product would wrap. With a width of 4 and a count of 2^62, the quotient
    // is 2^62 - 1, so the claim becomes the maximum and is reported as too large instead of as 0
    // bytes.
    d.profileClaimedBytes = entry->count > std::numeric_limits<std::uint64_t>::max() / width
                                ? std::numeric_limits<std::uint64_t>::max()
                                : entry->count * width;
    d.profile = d.profileClaimedBytes > kMaxEmbeddedProfileBytes ? EmbeddedProfile::TooLarge
                                                                 : EmbeddedProfile::Unreadable;
}

// Judges the current page and fills the description as it goes, so fields already read remain
// available for the refusal's text. The order matters: later steps rely on the sample count, depth
// and size limits tested earlier.
InputRefusal TiffInput::describe() {
    TIFF* tiff = tiff_.get();
    InputDescription& d = description_;
    d = InputDescription{};
    if (tiff == nullptr || TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &d.width) != 1 ||
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &d.height) != 1) {
        return InputRefusal::NoImageSize;
    }
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &d.samplesPerPixel);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &d.bitsPerSample);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &d.sampleFormat);
    if (TIFFGetField(tiff, TIFFTAG_ORIENTATION, &d.orientation) != 1) {
        d.orientation = ORIENTATION_TOPLEFT;
    }
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &d.compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &d.planarConfig);
    // This tag has no default to fall back on, and a missing one is remembered apart from a value
    // of 0, which is WhiteIsZero.
    d.hasPhotometric = TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &d.photometric) == 1;
    // Only what the file declares: the library counts samples it cannot
    // place as extra samples of its own accord, which a file does not say.
    std::uint16_t extraCount = 0;
    const std::uint16_t* extraKinds = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds) == 1 && extraKinds != nullptr) {
        d.extraSamples.assign(extraKinds, extraKinds + extraCount);
    }
    // Done ahead of the refusals below, so an image they turn down still has its profile's state
    // recorded.
    describeProfile();
    // Otherwise the first row would fail to decode, as if the file were damaged.
    if (TIFFIsCODECConfigured(d.compression) == 0) {
        return InputRefusal::CodecMissing;
    }

    const std::uint64_t samples = d.samplesPerPixel;
    if (samples == 0 || samples > kInt16Max) {
        return InputRefusal::SampleCount;
    }
    // 8-bit samples convert whatever SampleFormat says, as they always
    // have; 16-bit ones must be unsigned integers (or untyped).
    const bool sixteen = d.bitsPerSample == 16 &&
                         (d.sampleFormat == SAMPLEFORMAT_UINT || d.sampleFormat == SAMPLEFORMAT_VOID);
    if (d.bitsPerSample != 8 && !sixteen) {
        return InputRefusal::SampleDepth;
    }
    // ITULab scales its samples by ranges of its own (the Decode tag of fax
    // images), which no link's Lab encoding shares.
    if (d.hasPhotometric && d.photometric == PHOTOMETRIC_ITULAB) {
        return InputRefusal::ItuLab;
    }
    const std::uint64_t sampleBytes = d.bytesPerSample();
    // Dividing the limit keeps the test free of overflow. If the larger channel count were 16,
    // with 2-byte samples, the widest image allowed would be 2147483647 / 16 / 2 = 67108863
    // pixels. It also holds rowBytes() within 31 bits for the check that follows.
    if (d.height > kInt32Max || d.width > kInt32Max / std::max(samples, kMaxOutputChannels) / sampleBytes) {
        return InputRefusal::TooLarge;
    }
    if (!programsupport::declaredImageFitsFile(fileBytes_, rowBytes(), d.height)) {
        return InputRefusal::LargerThanFile;
    }
    // With one sample per pixel, separate and contiguous storage are the same, so such images take
    // the contiguous path.
    const bool separate = samples > 1 && d.planarConfig == PLANARCONFIG_SEPARATE;
    if (d.hasPhotometric && d.photometric == PHOTOMETRIC_YCBCR && d.compression == COMPRESSION_JPEG && !separate &&
        d.bitsPerSample == 8) {
        // The codec upsamples and converts to RGB itself; the sizes the
        // library reports below then count RGB pixels.
        d.decodedAsRgb = TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) == 1;
    }
    if (separate && d.hasPhotometric && d.photometric == PHOTOMETRIC_YCBCR) {
        // Subsampled planes differ in size from the first.
        return InputRefusal::UnreadableLayout;
    }
    // A separate block holds one plane's samples, a contiguous one whole pixels: for 16-bit RGB, a
    // pixel takes 2 bytes of a block in the first case and 6 in the second.
    planes_ = separate ? d.samplesPerPixel : 1;
    const std::uint64_t blockSamples = separate ? 1 : samples;
    const std::uint64_t blockSampleBytes = blockSamples * sampleBytes;

    if (TIFFIsTiled(tiff) == 0) {
        d.layout = separate ? InputLayout::SeparateStrips : InputLayout::ContiguousStrips;
        // Covers what the tags above do not, such as subsampled colour.
        if (TIFFScanlineSize64(tiff) != std::uint64_t{d.width} * blockSampleBytes) {
            return InputRefusal::UnreadableLayout;
        }
        // Contiguous strips need no band, so the geometry fields are left unset; reserve and
        // readRow test this layout before touching them.
        if (!separate) {
            return InputRefusal::Accepted;
        }
        std::uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        // Without the tag libtiff reports a huge default, meaning one strip for the whole image;
        // it is cut to the height so that the band is no larger. The lower bound of 1 keeps the
        // divisions by bandRows_ in fillBand and readRow valid.
        bandRows_ = std::max<std::uint32_t>(std::min(rowsPerStrip, d.height), 1);
        tileWidth_ = d.width;
        tilesAcross_ = 1;
        blockRowBytes_ = std::uint64_t{d.width} * sampleBytes;
        blockBytes_ = blockRowBytes_ * bandRows_;
    } else {
        d.layout = separate ? InputLayout::SeparateTiles : InputLayout::ContiguousTiles;
        std::uint32_t tileLength = 0;
        TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth_);
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileLength);
        if (tileWidth_ == 0 || tileLength == 0) {
            return InputRefusal::UnreadableLayout;
        }
        bandRows_ = tileLength;
        // The last tile may reach past the image: a width of 1000 in tiles of 256 takes 4 tiles,
        // the last with 232 pixels and 24 of padding.
        tilesAcross_ = static_cast<std::uint32_t>(ceilDiv(d.width, tileWidth_));
        blockRowBytes_ = std::uint64_t{tileWidth_} * blockSampleBytes;
        // libtiff's own sizes must match this geometry, because the copy functions step through
        // the blocks by it. The overflow test has to stand before the product it guards.
        if (TIFFTileRowSize64(tiff) != blockRowBytes_ || blockRowBytes_ > std::numeric_limits<std::uint64_t>::max() / tileLength ||
            TIFFTileSize64(tiff) != blockRowBytes_ * tileLength) {
            return InputRefusal::UnreadableLayout;
        }
        blockBytes_ = blockRowBytes_ * tileLength;
    }
    // The band held in memory is decoded from the file too: padding included,
    // it cannot claim more than the file holds.
    const std::uint64_t blocks = std::uint64_t{tilesAcross_} * planes_;
    if (blocks > std::numeric_limits<std::uint64_t>::max() / blockBytes_ ||
        !decodedBytesFitFile(fileBytes_, blocks * blockBytes_)) {
        return InputRefusal::LargerThanFile;
    }
    return InputRefusal::Accepted;
}

// Call it after describe has accepted the page, to learn early whether memory suffices; readRow
// otherwise calls it on demand. An existing band is kept, and selectPage or close releases it.
bool TiffInput::reserve() {
    if (description_.layout == InputLayout::ContiguousStrips || band_) {
        return true;
    }
    const std::uint64_t bytes = blockBytes_ * tilesAcross_ * planes_;
    // describe has already bounded this product in 64 bits; the second test matters where size_t
    // is narrower.
    if (bytes == 0 || bytes > static_cast<std::uint64_t>(std::numeric_limits<std::size_t>::max())) {
        return false;
    }
    // Zeroed: a block the codec decodes only in part leaves no stale bytes.
    band_.reset(static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(bytes), 1)));
    return band_ != nullptr;
}

// Delivers the next row, starting at row 0 after open or selectPage. False means either the end of
// the image or a failure, so callers should count rows by the height. The position advances only
// on success.
bool TiffInput::readRow(std::uint8_t* row) {
    TIFF* tiff = tiff_.get();
    if (tiff == nullptr || nextRow_ >= description_.height) {
        return false;
    }
    if (description_.layout == InputLayout::ContiguousStrips) {
        if (TIFFReadScanline(tiff, row, nextRow_, 0) == -1) {
            return false;
        }
        ++nextRow_;
        return true;
    }
    if (!band_ && !reserve()) {
        return false;
    }
    if (!bandLoaded_ || nextRow_ >= bandFirstRow_ + bandRows_) {
        // Rounds down to the band's first row: with bands of 256 rows, row 700 gives 700 - 188 =
        // 512, and that band serves until row 768.
        if (!fillBand(nextRow_ - nextRow_ % bandRows_)) {
            return false;
        }
    }
    // The choice follows the planes, not strips against tiles: copyFromStrips also serves separate
    // tiles.
    if (description_.layout == InputLayout::SeparateStrips || description_.layout == InputLayout::SeparateTiles) {
        copyFromStrips(nextRow_, row);
    } else {
        copyFromTiles(nextRow_, row);
    }
    ++nextRow_;
    return true;
}

// Decodes every block (strip or tile, of every plane) that covers the rows
// from `firstRow` on.
bool TiffInput::fillBand(std::uint32_t firstRow) {
    TIFF* tiff = tiff_.get();
    // Cleared first, so that a failure part-way leaves the half-filled band marked unusable and
    // the next readRow decodes it again.
    bandLoaded_ = false;
    const bool tiled = description_.layout == InputLayout::ContiguousTiles ||
                       description_.layout == InputLayout::SeparateTiles;
    const std::uint32_t stripsPerPlane = static_cast<std::uint32_t>(ceilDiv(description_.height, bandRows_));
    for (std::uint16_t plane = 0; plane < planes_; ++plane) {
        for (std::uint32_t across = 0; across < tilesAcross_; ++across) {
            // Blocks lie plane by plane, then left to right: with 4 tiles across, plane 2, tile 1
            // is block 2 * 4 + 1 = 9. copyFromStrips repeats this formula, so the two must change
            // together.
            std::uint8_t* block = band_.get() + (std::uint64_t{plane} * tilesAcross_ + across) * blockBytes_;
            const tmsize_t size = static_cast<tmsize_t>(blockBytes_);
            tmsize_t read = -1;
            if (tiled) {
                const std::uint32_t tile = TIFFComputeTile(tiff, across * tileWidth_, firstRow, 0, plane);
                read = TIFFReadEncodedTile(tiff, tile, block, size);
            } else {
                // Strips are numbered through one whole plane before the next. With 1000 rows in
                // strips of 300 there are 4 per plane, so row 600 of plane 1 is in strip 4 + 2 =
                // 6.
                const std::uint32_t strip = plane * stripsPerPlane + firstRow / bandRows_;
                read = TIFFReadEncodedStrip(tiff, strip, block, size);
            }
            // Fewer bytes than asked for is no failure: the last strip may hold fewer rows than
            // the band, and readRow stops at the height before reaching the rest.
            if (read < 0) {
                return false;
            }
        }
    }
    bandFirstRow_ = firstRow;
    bandLoaded_ = true;
    return true;
}

// Contiguous tiles: each tile's part of the row is already interleaved.
void TiffInput::copyFromTiles(std::uint32_t row, std::uint8_t* out) const {
    const std::uint64_t pixelBytes = std::uint64_t{description_.samplesPerPixel} * description_.bytesPerSample();
    const std::uint64_t offset = std::uint64_t{row - bandFirstRow_} * blockRowBytes_;
    for (std::uint32_t across = 0; across < tilesAcross_; ++across) {
        const std::uint64_t firstPixel = std::uint64_t{across} * tileWidth_;
        // Leaves out the padding of the last tile, which would otherwise be written past the end
        // of the caller's row.
        const std::uint64_t pixels = std::min<std::uint64_t>(tileWidth_, description_.width - firstPixel);
        std::memcpy(out + firstPixel * pixelBytes, band_.get() + across * blockBytes_ + offset,
                    static_cast<std::size_t>(pixels * pixelBytes));
    }
}

// Separate planes, in strips or tiles: each plane's sample goes to its place
// in every pixel.
void TiffInput::copyFromStrips(std::uint32_t row, std::uint8_t* out) const {
    const std::size_t sampleBytes = description_.bytesPerSample();
    const std::size_t pixelBytes = description_.samplesPerPixel * sampleBytes;
    const std::uint64_t offset = std::uint64_t{row - bandFirstRow_} * blockRowBytes_;
    for (std::uint16_t plane = 0; plane < planes_; ++plane) {
        for (std::uint32_t across = 0; across < tilesAcross_; ++across) {
            const std::uint64_t firstPixel = std::uint64_t{across} * tileWidth_;
            const std::size_t pixels =
                static_cast<std::size_t>(std::min<std::uint64_t>(tileWidth_, description_.width - firstPixel));
            const std::uint8_t* from =
                band_.get() + (std::uint64_t{plane} * tilesAcross_ + across) * blockBytes_ + offset;
            // Starts at this plane's place in the first pixel of the block. For 16-bit RGB, plane
            // 2 begins 4 bytes in and moves on 6 bytes a pixel, while the source moves on 2.
            std::uint8_t* to = out + firstPixel * pixelBytes + plane * sampleBytes;
            if (sampleBytes == 1) {
                for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
                    to[pixel * pixelBytes] = from[pixel];
                }
            } else {
                for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
                    // Copying bytewise puts no alignment demand on the caller's row and keeps the
                    // sample's byte order as libtiff delivered it.
                    std::memcpy(to + pixel * pixelBytes, from + pixel * sampleBytes, sampleBytes);
                }
            }
        }
    }
}

}  // namespace linktiff
