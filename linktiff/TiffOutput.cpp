/*
 * Writes TIFF files through libtiff while sending the file traffic to an OutputBytes object,
 * reached through the callbacks at the top. The free functions settle what can be asked before a
 * file exists: whether channels and compression can be written, how many rows a strip holds, and
 * whether 32-bit offsets suffice. A TiffOutput is then driven in order: create, writeTags, strips
 * or scanlines, nextPage before each further page, flush and close. While tags are set it notes
 * fields whose stored type must differ from libtiff's, and flush patches those in the finished
 * directories, matching them by page number.
 */
#include "TiffOutput.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "IccSignatures.h"
#include "RawDirectory.h"

namespace linktiff {

namespace {

// Bytes an uncompressed output gathers before writing them to its file.
constexpr tmsize_t kLineBufferBytes = 64 * 1024;

// libtiff's file procedures over an output's bytes, answering as its own do.
tmsize_t readFile(thandle_t file, void* data, tmsize_t size) {
    if (size < 0) {
        return -1;
    }
    return static_cast<tmsize_t>(static_cast<OutputBytes*>(file)->read(data, static_cast<std::size_t>(size)));
}

tmsize_t writeFile(thandle_t file, void* data, tmsize_t size) {
    if (size < 0) {
        return -1;
    }
    return static_cast<tmsize_t>(static_cast<OutputBytes*>(file)->write(data, static_cast<std::size_t>(size)));
}

toff_t seekFile(thandle_t file, toff_t offset, int whence) {
    // Offsets come unsigned from libtiff but go on signed; one above 2^63 - 1 would turn negative
    // in the cast, so it is answered as a failed seek.
    if (offset > static_cast<toff_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<toff_t>(-1);
    }
    const std::int64_t position = static_cast<OutputBytes*>(file)->seek(static_cast<std::int64_t>(offset), whence);
    return position < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(position);
}

toff_t sizeOfFile(thandle_t file) {
    const std::int64_t size = static_cast<OutputBytes*>(file)->size();
    return size < 0 ? 0 : static_cast<toff_t>(size);
}

int closeFile(thandle_t file) { return static_cast<OutputBytes*>(file)->close() ? 0 : -1; }

// Never mapped: the output is written, and read back only for its directories.
int mapFile(thandle_t, void**, toff_t*) { return 0; }

void unmapFile(thandle_t, void*, toff_t) {}

// Colour channels and extra samples are counted together, as contiguous rows interleave them: 100
// pixels of 4 channels and 1 extra at 16 bits take 100 * 5 * 16 / 8 = 1000 bytes. A negative
// channel count is taken as 0.
std::uint64_t rowBytesOf(const OutputShape& shape) {
    const std::uint64_t samples = static_cast<std::uint64_t>(std::max(shape.channels, 0)) + shape.extraSamples.size();
    return std::uint64_t{shape.width} * samples * shape.bitsPerSample / 8;
}

}  // namespace

// Lab is tested before the plain three-channel case, which would otherwise claim it as RGB. `inks`
// matters only for two channels; three stay RGB with it. The 0 for failure is also the value of
// PHOTOMETRIC_MINISWHITE, but no branch here returns that, so callers can test for 0.
std::uint16_t photometricFor(int channels, std::uint32_t colourSpace, bool inks) {
    if (channels == 3 && colourSpace == linkcore::kSpaceLab) {
        return PHOTOMETRIC_ICCLAB;
    }
    if (channels == 1) {
        return PHOTOMETRIC_MINISBLACK;
    }
    if (channels == 2 && inks) {
        return PHOTOMETRIC_SEPARATED;
    }
    if (channels == 3) {
        return PHOTOMETRIC_RGB;
    }
    if (channels >= 4 && channels <= 8) {
        return PHOTOMETRIC_SEPARATED;
    }
    return 0;
}

std::string unwritableChannelsReason(int channels, bool inks) {
    if (photometricFor(channels, 0, inks) != 0) {
        return "";
    }
    return "the link puts out " + std::to_string(channels) + " channels; a TIFF output takes " +
           (inks ? "1 to 8" : "1, 3 or 4 to 8");
}

std::string unwritableChoicesReason(const OutputTagChoices& choices) {
    const std::uint16_t compression = choices.compression;
    // The checks run from general to particular: a codec outside the output table, one in the
    // table that the linked libtiff lacks, then the level. Beyond the first, `codec` is not null.
    const OutputCodec* codec = outputCodec(compression);
    if (codec == nullptr) {
        std::vector<std::string> titles;
        for (const OutputCodec& known : outputCodecs()) {
            titles.emplace_back(known.title);
        }
        return "an output cannot be compressed with " + compressionName(compression) + " (" +
               listedInText(titles, "or") + ")";
    }
    if (TIFFIsCODECConfigured(compression) == 0) {
        return "this build cannot write " + compressionName(compression) + "-compressed output";
    }
    if (choices.compressionLevel) {
        const LevelRange& range = codec->levels;
        const int level = *choices.compressionLevel;
        if (!range.any()) {
            return compressionName(compression) + " compression takes no level";
        }
        if (level < range.lowest || level > range.highest) {
            return "the " + compressionName(compression) + " level must be " + std::to_string(range.lowest) +
                   " to " + std::to_string(range.highest) + ", not " + std::to_string(level);
        }
    }
    return "";
}

std::uint32_t outputRowsPerStrip(const OutputTagChoices& choices, const OutputShape& shape) {
    // A strip of 0 rows is not a valid tag value, so an empty image still
    // declares one row.
    if (choices.singleStripWhenUncompressed && choices.compression == COMPRESSION_NONE) {
        return std::max<std::uint32_t>(shape.height, 1U);
    }
    // As libtiff's TIFFDefaultStripSize chooses for these codecs.
    constexpr std::uint64_t kStripBytes = 8192;
    // The inner maximum keeps an empty row from dividing by zero, the outer one keeps a wide row
    // from giving 0 rows. Rows of 3000 bytes give 8192 / 3000 = 2 rows a strip; rows of 12000
    // bytes give 0, raised to 1.
    return static_cast<std::uint32_t>(
        std::max<std::uint64_t>(kStripBytes / std::max<std::uint64_t>(rowBytesOf(shape), 1), 1));
}

// Full strips and a shorter last one are bounded separately. With 5 rows at 2 a strip there are 2
// full strips and 1 row left, so 3 strips, and each directory is reckoned at 1024 + 8 * 3 = 1048
// bytes. An empty image does not divide by zero, since outputRowsPerStrip gives at least 1.
std::uint64_t classicOutputBound(const OutputTagChoices& choices, const OutputShape& shape) {
    const std::uint64_t rowBytes = rowBytesOf(shape);
    const std::uint32_t rowsPerStrip = outputRowsPerStrip(choices, shape);
    const std::uint32_t fullStrips = shape.height / rowsPerStrip;
    const std::uint32_t lastRows = shape.height % rowsPerStrip;
    const std::uint64_t strips = std::max<std::uint64_t>(std::uint64_t{fullStrips} + (lastRows != 0 ? 1 : 0), 1);
    const std::uint64_t data = fullStrips * codedStripBound(choices.compression, rowBytes, rowsPerStrip) +
                               codedStripBound(choices.compression, rowBytes, lastRows);
    // A directory of a few dozen entries and values, its strip offsets and
    // byte counts (4 bytes each), with room to spare.
    const std::uint64_t directory = 1024 + 8 * strips;
    return 8 + data + 2 * directory;
}

bool writesBigTiff(const OutputTagChoices& choices, std::uint64_t classicBound) {
    switch (choices.bigTiff) {
    case BigTiff::Yes:
        return true;
    case BigTiff::No:
        return false;
    case BigTiff::Auto:
        break;
    }
    // A bound of exactly 4294967295 still stays classic; one byte more makes it BigTIFF.
    return classicBound > std::numeric_limits<std::uint32_t>::max();
}

bool writesBigTiff(const OutputTagChoices& choices, const OutputShape& shape) {
    return writesBigTiff(choices, classicOutputBound(choices, shape));
}

bool writeOutputTags(TIFF* tiff, const OutputTagChoices& choices, const OutputShape& shape,
                     const OutputAdditions& additions) {
    // The EXIF and GPS directories go first: writing them takes over the
    // library's current directory.
    CustomDirectoryOffsets offsets;
    if (additions.metadata != nullptr && !writeCustomDirectories(tiff, *additions.metadata, offsets)) {
        return false;
    }
    // The fields that even a refused output receives: a failed run leaves the
    // file it created, and the library completes it with what was set.
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, shape.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, shape.height);
    const std::size_t extras = shape.extraSamples.size();
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL,
                 static_cast<std::uint16_t>((static_cast<std::size_t>(shape.channels) + extras) & 0xFFFF));
    // Setting the compression makes libtiff install the codec and its private fields, so this must
    // precede the predictor and the level, which are unknown tags until then.
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, choices.compression);
    const std::uint16_t interpretation = photometricFor(shape.channels, shape.colourSpace, choices.channelsAsInks);
    if (interpretation == 0 || (shape.bitsPerSample != 8 && shape.bitsPerSample != 16)) {
        return false;
    }
    if (extras != 0) {
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(extras), shape.extraSamples.data());
    }
    if (shape.channels > 4 && !choices.channelsAsInks) {
        // Two unassociated-alpha entries whatever the count above four.
        const std::uint16_t extra[2] = {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, std::uint16_t{2}, extra);
    }
    // Four inks are left out because a separated image without an InkSet tag is read as CMYK.
    if ((shape.channels == 2 || shape.channels > 4) && choices.channelsAsInks) {
        // Every channel an ink amount, as readers of separated images that
        // are not CMYK expect (a duotone's two inks among them).
        TIFFSetField(tiff, TIFFTAG_INKSET, std::uint16_t{INKSET_MULTIINK});
        TIFFSetField(tiff, TIFFTAG_NUMBEROFINKS, static_cast<std::uint16_t>(shape.channels));
        // Names are written only when there is one for each channel. Each is ended by a NUL, and
        // the count covers those too: "Cyan" and "Orange" make 5 + 7 = 12 bytes.
        if (shape.inkNames.size() == static_cast<std::size_t>(shape.channels)) {
            std::string names;
            for (const std::string& name : shape.inkNames) {
                names += name;
                names += '\0';
            }
            TIFFSetField(tiff, TIFFTAG_INKNAMES, static_cast<std::uint16_t>(names.size()), names.c_str());
        }
    }
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, shape.bitsPerSample);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, std::uint16_t{PLANARCONFIG_CONTIG});
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, interpretation);
    const OutputCodec* codec = outputCodec(choices.compression);
    if (choices.predictor && codec != nullptr && codec->predictor) {
        TIFFSetField(tiff, TIFFTAG_PREDICTOR, std::uint16_t{PREDICTOR_HORIZONTAL});
    }
    if (choices.compressionLevel) {
        // Held by the codec, not written to the file.
        const std::uint32_t levelTag = codec != nullptr ? codec->levelTag : 0;
        // Unlike the other fields, the level has its setting checked: a codec without a level tag,
        // or one that turns the value down, makes the function fail.
        if (levelTag == 0 || TIFFSetField(tiff, levelTag, *choices.compressionLevel) != 1) {
            return false;
        }
    }
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, outputRowsPerStrip(choices, shape));
    if (choices.subfileType) {
        TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, std::uint32_t{0});
    }
    if (choices.resolutionSource == OutputTagChoices::Resolution::Fixed) {
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, choices.resolution);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, choices.resolution);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, std::uint16_t{RESUNIT_INCH});
    } else {
        const ImageResolution& resolution = shape.resolution;
        if (resolution.hasX) {
            TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<double>(resolution.x));
        }
        if (resolution.hasY) {
            TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<double>(resolution.y));
        }
        if (resolution.hasUnit) {
            TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, resolution.unit);
        }
    }
    if (choices.orientationAlways || shape.orientation != ORIENTATION_TOPLEFT) {
        // The pixels keep their order, so the output must say how to show them.
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, shape.orientation);
    }
    if (!choices.software.empty()) {
        TIFFSetField(tiff, TIFFTAG_SOFTWARE, choices.software.c_str());
    }
    if (additions.metadata != nullptr) {
        writeImageMetadata(tiff, *additions.metadata, offsets);
    }
    if (additions.iccProfile != nullptr && !additions.iccProfile->empty()) {
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(additions.iccProfile->size()),
                     additions.iccProfile->data());
    }
    // An early directory holds only what has been set by now, so this comes after the last tag.
    if (choices.checkpointDirectory) {
        TIFFCheckpointDirectory(tiff);
    }
    if (choices.compression == COMPRESSION_NONE) {
        // The library would otherwise hold the whole single strip in memory
        // until the file is completed; it writes the same bytes either way.
        // Should this buffer not be had, it sets up its own as before.
        TIFFWriteBufferSetup(tiff, nullptr, kLineBufferBytes);
    }
    return true;
}

void invertSamplesAfterFourth(std::uint8_t* rows, std::size_t pixels, int channels, std::uint16_t bitsPerSample) {
    if (channels <= 4) {
        return;
    }
    // The offsets count samples, not bytes, hence the factor of 2 in the 16-bit branch. With 6
    // channels the samples 4 and 5 of each pixel change, 200 becoming 55 in 8 bits. Inverting
    // twice restores the row.
    const std::size_t stride = static_cast<std::size_t>(channels);
    const std::size_t end = pixels * stride;
    if (bitsPerSample == 16) {
        for (std::size_t pixel = 0; pixel < end; pixel += stride) {
            for (std::size_t sample = 4; sample < stride; ++sample) {
                std::uint16_t value = 0;
                // Copied through a local because `rows` is a byte pointer and need not be aligned
                // for 16-bit access.
                std::memcpy(&value, rows + 2 * (pixel + sample), 2);
                value = static_cast<std::uint16_t>(65535 - value);
                std::memcpy(rows + 2 * (pixel + sample), &value, 2);
            }
        }
        return;
    }
    for (std::size_t pixel = 0; pixel < end; pixel += stride) {
        for (std::size_t sample = 4; sample < stride; ++sample) {
            rows[pixel + sample] = static_cast<std::uint8_t>(255 - rows[pixel + sample]);
        }
    }
}

TiffOutput::~TiffOutput() = default;

// The file is opened first and libtiff is then set over it. After a failure `file_` is kept, so
// that error() can still give the system's reason.
bool TiffOutput::create(const std::string& path, bool bigTiff, TiffMessages& messages, bool writeBackEarly,
                        JobFiles& files) {
    // An earlier output must be completed while its own file and message target are still in
    // place; the next lines replace both.
    close();
    messages_.messages = &messages;
    messages_.file = path;
    file_ = files.createOutput(path, writeBackEarly);
    if (!file_->isOpen()) {
        // What libtiff said when it opened the file itself.
        const int error = file_->error().value();
#ifdef _WIN32
        static_cast<void>(error);
        reportLibraryError(messages_, "TIFFOpenW", path + ": Cannot open");
#else
        const char* text = error > 0 ? std::strerror(error) : nullptr;
        reportLibraryError(messages_, "TIFFOpen", path + ": " + (text != nullptr ? text : "Cannot open"));
#endif
        return false;
    }
    // The options are made from the member, not a local, because the target has to outlive the
    // handle.
    const TiffOpenOptions options = openOptionsFor(messages_);
    tiff_.reset(TIFFClientOpenExt(path.c_str(), bigTiff ? "w8" : "w", file_.get(), readFile, writeFile, seekFile,
                                  closeFile, sizeOfFile, mapFile, unmapFile, options.get()));
    if (!tiff_) {
        // libtiff leaves a file it could not take on to its opener.
        file_->close();
        return false;
    }
    return true;
}

bool TiffOutput::writeTags(const OutputTagChoices& choices, const OutputShape& shape,
                           const OutputAdditions& additions) {
    if (!tiff_ || !writeOutputTags(tiff_.get(), choices, shape, additions)) {
        return false;
    }
    if (additions.metadata != nullptr) {
        // Only the differences are remembered here; retypeFields applies them once the directories
        // are in the file. A fileType of 0 asks for nothing, and a type that already agrees with
        // libtiff's needs no patch.
        for (const FieldValue& value : additions.metadata->fields) {
            const TIFFField* field = TIFFFieldWithTag(tiff_.get(), value.tag);
            if (value.fileType != 0 && field != nullptr && value.fileType != TIFFFieldDataType(field)) {
                retypes_.push_back(Retype{page_, static_cast<std::uint16_t>(value.tag), value.fileType});
            }
        }
    }
    return true;
}

std::uint64_t TiffOutput::scanlineBytes() const {
    return tiff_ ? static_cast<std::uint64_t>(std::max<tmsize_t>(TIFFScanlineSize(tiff_.get()), 0)) : 0;
}

StripFormat TiffOutput::stripFormat() const { return tiff_ ? StripFormat::of(tiff_.get()) : StripFormat{}; }

bool TiffOutput::writeStrip(std::uint32_t strip, const std::uint8_t* data, std::size_t size) {
    return tiff_ && writeCodedStrip(tiff_.get(), strip, data, size);
}

bool TiffOutput::writeScanline(std::uint8_t* row, std::uint32_t index) {
    return tiff_ && TIFFWriteScanline(tiff_.get(), row, index, 0) != -1;
}

bool TiffOutput::nextPage() {
    if (!tiff_ || TIFFWriteDirectory(tiff_.get()) != 1) {
        return false;
    }
    // Counted only once the directory is written, so that `page_` keeps matching the directory's
    // position in the file's chain, which retypeFields relies on.
    ++page_;
    return true;
}

// The order matters: retypeFields looks for the directories in the file itself, so libtiff must
// have written them first. It is skipped when the flush fails.
bool TiffOutput::flush() { return tiff_ && TIFFFlush(tiff_.get()) == 1 && retypeFields(); }

// Walks the directory chain from the first page to the current one and overwrites the type and
// count of each noted entry. Running it again over the same directories writes the same bytes,
// since type and count then already agree.
bool TiffOutput::retypeFields() {
    if (retypes_.empty()) {
        return true;
    }
    RawFile file;
    file.bigEndian = TIFFIsBigEndian(tiff_.get()) != 0;
    file.bigTiff = TIFFIsBigTIFF(tiff_.get()) != 0;
    file.read = [this](std::uint64_t offset, void* data, std::size_t size) {
        return offset <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
               file_->seek(static_cast<std::int64_t>(offset), SEEK_SET) >= 0 &&
               file_->read(data, size) == static_cast<std::int64_t>(size);
    };
    const std::size_t countWidth = file.bigTiff ? 8 : 4;
    std::uint64_t directory = firstDirectoryOffset(file);
    for (std::uint32_t page = 0; page <= page_ && directory != 0; ++page) {
        std::uint64_t next = 0;
        const std::vector<RawEntry> entries = readRawDirectory(file, directory, &next);
        for (const Retype& retype : retypes_) {
            const std::optional<RawEntry> entry =
                retype.page == page ? findEntry(entries, retype.tag) : std::optional<RawEntry>();
            // The byte length stays fixed and the count is worked out anew: 12 values of 1 byte
            // become 12 / 4 = 3 of type LONG. An entry that is missing, or whose bytes do not
            // divide evenly by the new width, is left as libtiff wrote it, without failing the
            // flush.
            const std::uint64_t bytes = entry ? entry->count * typeWidth(entry->type) : 0;
            const std::uint32_t width = typeWidth(retype.type);
            if (!entry || width == 0 || bytes % width != 0) {
                continue;
            }
            // The type and count as the file stores numbers: in its byte order.
            std::uint8_t field[10] = {};
            const std::uint64_t count = bytes / width;
            // Two bytes of type, then 4 of count, or 8 in a BigTIFF, which fills `field`. LONG (4)
            // with a count of 3 in a classic file is 04 00 03 00 00 00 little-endian and 00 04 00
            // 00 00 03 big-endian.
            for (std::size_t i = 0; i < 2; ++i) {
                field[file.bigEndian ? 1 - i : i] = static_cast<std::uint8_t>(retype.type >> (8 * i));
            }
            for (std::size_t i = 0; i < countWidth; ++i) {
                field[2 + (file.bigEndian ? countWidth - 1 - i : i)] = static_cast<std::uint8_t>(count >> (8 * i));
            }
            // The tag takes the first 2 bytes of an entry, so the patch starts after it.
            if (file_->seek(static_cast<std::int64_t>(entry->entryAt + 2), SEEK_SET) < 0 ||
                file_->write(field, 2 + countWidth) != static_cast<std::int64_t>(2 + countWidth)) {
                return false;
            }
        }
        directory = next;
    }
    return true;
}

bool TiffOutput::close() {
    // Closing the handle may still write through `file_`, so it goes first. `file_` itself is kept
    // afterwards for error().
    tiff_.reset();
    if (!file_) {
        return true;
    }
    file_->close();
    return !file_->error();
}

}  // namespace linktiff
