/*
 * Copies descriptive metadata from an input TIFF to an output, leaving out or rewriting what would
 * no longer hold there. readImageMetadata collects the resolution, the carried tags, the filtered
 * Photoshop resources and the EXIF and GPS fields as byte copies, so nothing depends on libtiff's
 * own memory. metadataForOutput then adapts a copy of that collection when the colour space
 * changes. On the output, writeCustomDirectories has to run before the image's own tags are set,
 * because it ends with a fresh, empty image directory. The offsets it yields go to
 * writeImageMetadata, which sets the tags and links the EXIF and GPS directories. readField and
 * writeField are a pair: the second relies on the byte layout the first leaves.
 */
#include "ImageMetadata.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "ByteOrder.h"
#include "MakerNote.h"
#include "RawDirectory.h"
#include "XmpPacket.h"

namespace linktiff {

namespace {

// isDroppedPhotoshopResource sorts these ids into two groups: the profile and both thumbnails go
// in any case, the untagged mark and the two EXIF copies only when the colour space changes.
constexpr std::uint16_t kIccProfileResource = 1039;
constexpr std::uint16_t kOldThumbnailResource = 1033;
constexpr std::uint16_t kThumbnailResource = 1036;
constexpr std::uint16_t kUntaggedResource = 1041;
constexpr std::uint16_t kExifCopyResource = 1058;
constexpr std::uint16_t kExifThreeCopyResource = 1059;

constexpr std::uint32_t kExifGamma = 42240;
// EXIF's value for a colour space other than sRGB.
constexpr std::uint16_t kUncalibrated = 0xFFFF;

constexpr const char* kExifNamespace = "http://ns.adobe.com/exif/1.0/";
constexpr const char* kExifExNamespace = "http://cipa.jp/exif/1.0/";
constexpr const char* kTiffNamespace = "http://ns.adobe.com/tiff/1.0/";
constexpr const char* kPhotoshopNamespace = "http://ns.adobe.com/photoshop/1.0/";

// Rationals count as floating point here because libtiff exchanges them as float or double, not as
// a pair of integers.
bool isFloatType(TIFFDataType type) {
    return type == TIFF_RATIONAL || type == TIFF_SRATIONAL || type == TIFF_FLOAT || type == TIFF_DOUBLE;
}

// Offsets to other directories mean nothing once copied into another file.
bool isDirectoryPointer(const TIFFField* field) {
    const TIFFDataType type = TIFFFieldDataType(field);
    // Tags are tested as well as types, so a pointer field is refused even if the library declares
    // it with a plain integer type. writeImageMetadata sets the EXIF and GPS pointers anew from
    // the offsets in the output.
    return type == TIFF_IFD || type == TIFF_IFD8 || TIFFFieldTag(field) == TIFFTAG_EXIFIFD ||
           TIFFFieldTag(field) == TIFFTAG_GPSIFD || TIFFFieldTag(field) == 40965 /* interoperability */;
}

// Reads one field of the current directory, as the library hands it over.
bool readField(TIFF* tiff, std::uint32_t tag, FieldValue& value) {
    // Anonymous fields are those libtiff makes up for tags it has no definition of. After a false
    // return the value may already hold the tag, so callers use it only on true.
    const TIFFField* field = TIFFFieldWithTag(tiff, tag);
    if (field == nullptr || TIFFFieldIsAnonymous(field) || isDirectoryPointer(field)) {
        return false;
    }
    const int size = TIFFFieldSetGetSize(field);
    value.tag = tag;
    value.count = 0;
    value.bytes.clear();
    // Text comes without a count, so its length is found from the terminating NUL, which is kept:
    // "abc" gives 4 bytes. writeField needs that NUL, as it passes the bytes on as a C string. The
    // count stays 0.
    if (TIFFFieldDataType(field) == TIFF_ASCII && !TIFFFieldPassCount(field)) {
        const char* text = nullptr;
        if (TIFFGetField(tiff, tag, &text) != 1 || text == nullptr) {
            return false;
        }
        value.bytes.assign(text, text + std::strlen(text) + 1);
        return true;
    }
    if (size <= 0) {
        return false;
    }
    if (TIFFFieldPassCount(field)) {
        const void* data = nullptr;
        // libtiff writes the count through the pointer at the width the field declares, so the
        // variable must have exactly that width.
        if (TIFFFieldSetGetCountSize(field) == 2) {
            std::uint16_t count = 0;
            if (TIFFGetField(tiff, tag, &count, &data) != 1) {
                return false;
            }
            value.count = count;
        } else {
            std::uint32_t count = 0;
            if (TIFFGetField(tiff, tag, &count, &data) != 1) {
                return false;
            }
            value.count = count;
        }
        // A null pointer with a count of 0 is accepted as an empty field, which writeField later
        // skips.
        if (data == nullptr && value.count != 0) {
            return false;
        }
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        // The count is in elements and the size is that of one element in memory: 3 values of 2
        // bytes give 6 bytes. The copy is needed because the data belongs to libtiff and does not
        // outlast the current directory.
        value.bytes.assign(bytes, bytes + std::size_t{value.count} * static_cast<std::size_t>(size));
        return true;
    }
    const int readCount = TIFFFieldReadCount(field);
    if (readCount == 1) {
        // A single value is written straight into the caller's memory, so its size is checked
        // against the 8-byte buffer before the call. The bytes are kept in the machine's order.
        std::uint8_t scalar[8] = {};
        if (size > 8 || TIFFGetField(tiff, tag, scalar) != 1) {
            return false;
        }
        value.bytes.assign(scalar, scalar + size);
        return true;
    }
    // Fixed-length arrays come as a pointer without a count. The length is known from the field's
    // definition, so value.count stays 0 and the byte size alone records it.
    if (readCount > 1) {
        const void* data = nullptr;
        if (TIFFGetField(tiff, tag, &data) != 1 || data == nullptr) {
            return false;
        }
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        value.bytes.assign(bytes, bytes + static_cast<std::size_t>(readCount) * static_cast<std::size_t>(size));
        return true;
    }
    // Reached for a negative read count, libtiff's mark for a variable length, on a field that
    // passes no count: the length is unknown, so nothing is copied.
    return false;
}

// Sets one field read by readField, passing each kind of value the way the
// library takes it through its variable arguments.
void writeField(TIFF* tiff, const FieldValue& value) {
    // The definition is looked up in the output's current directory, so an EXIF or GPS field needs
    // its custom directory to have been created first.
    const TIFFField* field = TIFFFieldWithTag(tiff, value.tag);
    if (field == nullptr || value.bytes.empty()) {
        return;
    }
    const TIFFDataType type = TIFFFieldDataType(field);
    if (type == TIFF_ASCII && !TIFFFieldPassCount(field)) {
        TIFFSetField(tiff, value.tag, reinterpret_cast<const char*>(value.bytes.data()));
        return;
    }
    if (TIFFFieldPassCount(field)) {
        TIFFSetField(tiff, value.tag, value.count, value.bytes.data());
        return;
    }
    // Arrays of fixed length go by pointer alone; libtiff takes their length from the definition.
    if (TIFFFieldReadCount(field) != 1) {
        TIFFSetField(tiff, value.tag, value.bytes.data());
        return;
    }
    const std::size_t size = value.bytes.size();
    // A float passed through variable arguments becomes a double, and libtiff reads a double back.
    // The size tells which of the two readField stored: 4 bytes are widened, 8 are taken as they
    // are.
    if (isFloatType(type)) {
        double number = 0;
        if (size == 4) {
            float single = 0;
            std::memcpy(&single, value.bytes.data(), 4);
            number = static_cast<double>(single);
        } else if (size == 8) {
            std::memcpy(&number, value.bytes.data(), 8);
        }
        TIFFSetField(tiff, value.tag, number);
        return;
    }
    // Eight-byte integers must be passed at full width, since libtiff fetches 64 bits from the
    // argument list for them.
    if (size == 8) {
        std::uint64_t number = 0;
        std::memcpy(&number, value.bytes.data(), 8);
        TIFFSetField(tiff, value.tag, number);
        return;
    }
    // Smaller whole numbers travel as int (promoted) or 32 bits.
    std::uint32_t number = 0;
    if (size == 1) {
        number = value.bytes[0];
        // Signed values are widened through their own type to keep the sign: the byte 0xFE is
        // passed as -2, where the unsigned path would pass 254. The two-byte case below does the
        // same.
        if (type == TIFF_SBYTE) {
            TIFFSetField(tiff, value.tag, static_cast<int>(static_cast<std::int8_t>(value.bytes[0])));
            return;
        }
    } else if (size == 2) {
        std::uint16_t half = 0;
        std::memcpy(&half, value.bytes.data(), 2);
        if (type == TIFF_SSHORT) {
            TIFFSetField(tiff, value.tag, static_cast<int>(static_cast<std::int16_t>(half)));
            return;
        }
        number = half;
    } else if (size == 4) {
        std::memcpy(&number, value.bytes.data(), 4);
    }
    TIFFSetField(tiff, value.tag, number);
}

// Every field of the current (custom) directory that the library knows.
std::vector<FieldValue> readDirectoryFields(TIFF* tiff) {
    // Works on whichever directory is current, so the EXIF or GPS directory must have been read
    // just before. Fields that readField refuses are left out without an error.
    std::vector<FieldValue> fields;
    const int count = TIFFGetTagListCount(tiff);
    for (int i = 0; i < count; ++i) {
        FieldValue value;
        if (readField(tiff, TIFFGetTagListEntry(tiff, i), value)) {
            fields.push_back(std::move(value));
        }
    }
    return fields;
}

// Outputs are written in the machine's byte order, libtiff's for a new file.
bool outputIsBigEndian() {
    // The number 1 is stored as 01 00 on a little-endian machine and as 00 01 on a big-endian one,
    // so a first byte of 0 means big-endian.
    const std::uint16_t one = 1;
    std::uint8_t first = 0;
    std::memcpy(&first, &one, 1);
    return first == 0;
}

// IPTC keeps the type its input stores it with (readers expect LONG, and
// what came otherwise stays so). libtiff hands a LONG field of a file in the
// other byte order over with every four bytes swapped, although IPTC is a
// stream of bytes: they are put back in the file's order.
void keepIptcType(TIFF* input, const RawFile& file, FieldValue& iptc) {
    // The stored type is read from the raw directory entry. This uses the offset of the current
    // directory, so the image's directory must still be current. With no entry, or one of another
    // type, the field is left as it was read.
    const std::optional<RawEntry> entry =
        findEntry(readRawDirectory(file, TIFFCurrentDirOffset(input)), TIFFTAG_RICHTIFFIPTC);
    if (!entry ||
        (entry->type != TIFF_BYTE && entry->type != TIFF_UNDEFINED && entry->type != TIFF_LONG)) {
        return;
    }
    iptc.fileType = entry->type;
    if (entry->type == TIFF_LONG && TIFFIsByteSwapped(input) != 0) {
        // Reverses each whole group of four: 04 03 02 01 becomes 01 02 03 04. The bound leaves a
        // tail shorter than four bytes untouched.
        for (std::size_t at = 0; at + 4 <= iptc.bytes.size(); at += 4) {
            std::swap(iptc.bytes[at], iptc.bytes[at + 3]);
            std::swap(iptc.bytes[at + 1], iptc.bytes[at + 2]);
        }
    }
}

// Leaves out a maker note that would not read the same in the output.
bool dropsMakerNote(TIFF* input, const RawFile& file, toff_t exifOffset, std::vector<FieldValue>& exif) {
    // Returns true only when a note was present and has been erased from the fields;
    // readImageMetadata reports that as droppedMakerNote.
    const auto note = std::find_if(exif.begin(), exif.end(),
                                   [](const FieldValue& value) { return value.tag == EXIFTAG_MAKERNOTE; });
    if (note == exif.end()) {
        return false;
    }
    MakerNotePlace place;
    // Unknown, the note is taken to count from its own start and from the
    // file's at once, and so is judged immovable if it counts at all.
    const std::optional<RawEntry> entry = findEntry(readRawDirectory(file, exifOffset), EXIFTAG_MAKERNOTE);
    place.offset = entry ? entry->valueAt : 0;
    place.fileBigEndian = TIFFIsBigEndian(input) != 0;
    place.outputBigEndian = outputIsBigEndian();
    if (makerNoteIsMovable(note->bytes.data(), note->bytes.size(), place)) {
        return false;
    }
    exif.erase(note);
    return true;
}

// Photoshop's colour mode for the output (XMP photoshop:ColorMode); 0 when
// none fits.
int photoshopModeOf(const OutputColour& colour) {
    // A separated image with 4 channels gives 4, one with 3 or 6 gives 7. xmpForOtherColours turns
    // a result of 0 into an empty ColorMode text.
    switch (colour.photometric) {
    case PHOTOMETRIC_MINISBLACK:
        return 1;
    case PHOTOMETRIC_RGB:
        return 3;
    case PHOTOMETRIC_SEPARATED:
        return colour.channels == 4 ? 4 : 7;  // CMYK, or multichannel
    case PHOTOMETRIC_ICCLAB:
        return 9;
    default:
        return 0;
    }
}

// Gathers the edits for properties that described the input's colours and applies them in one
// call. ColorSpace gets "65535" and ColorMode the mode's number, "3" for RGB; the others are
// paired with an empty text.
std::vector<std::uint8_t> xmpForOtherColours(const std::vector<std::uint8_t>& packet, const OutputColour& colour) {
    const int mode = photoshopModeOf(colour);
    std::vector<XmpEdit> edits = {
        {kExifNamespace, "ColorSpace", std::to_string(kUncalibrated)},
        {kExifNamespace, "ComponentsConfiguration", ""},
        {kExifExNamespace, "Gamma", ""},
        {kPhotoshopNamespace, "ColorMode", mode != 0 ? std::to_string(mode) : ""},
        {kPhotoshopNamespace, "ICCProfile", ""},
    };
    // These TIFF properties repeat tags of the input's sample layout and colour encoding, which
    // the converted image need not share.
    for (const char* name : {"PhotometricInterpretation", "SamplesPerPixel", "BitsPerSample", "YCbCrCoefficients",
                             "YCbCrSubSampling", "YCbCrPositioning", "WhitePoint", "PrimaryChromaticities",
                             "TransferFunction", "ReferenceBlackWhite"}) {
        edits.push_back(XmpEdit{kTiffNamespace, name, ""});
    }
    const std::string edited = editXmp(std::string(packet.begin(), packet.end()), edits);
    return std::vector<std::uint8_t>(edited.begin(), edited.end());
}

}  // namespace

// Built on first use and shared afterwards. The order here is the order in which the fields are
// collected and later written. The Photoshop tag is not listed because readImageMetadata has to
// filter its contents first.
const std::vector<std::uint32_t>& carriedTags() {
    static const std::vector<std::uint32_t> tags = {
        TIFFTAG_DOCUMENTNAME, TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE,     TIFFTAG_MODEL,
        TIFFTAG_PAGENAME,     TIFFTAG_DATETIME,         TIFFTAG_ARTIST,   TIFFTAG_HOSTCOMPUTER,
        TIFFTAG_XMLPACKET,    TIFFTAG_COPYRIGHT,        TIFFTAG_RICHTIFFIPTC,
    };
    return tags;
}

bool isDroppedPhotoshopResource(std::uint16_t id, bool spaceChanged) {
    if (id == kIccProfileResource || id == kOldThumbnailResource || id == kThumbnailResource) {
        return true;
    }
    return spaceChanged && (id == kUntaggedResource || id == kExifCopyResource || id == kExifThreeCopyResource);
}

// Copies the blocks to keep whole, with header and padding. Parsing ends at the first block that
// lacks the signature or runs past the end; blocks kept before it stay in the result, and it and
// the rest are left out. The result may be empty, and callers then drop the field.
std::vector<std::uint8_t> filteredPhotoshopResources(const std::uint8_t* data, std::size_t size, bool spaceChanged) {
    std::vector<std::uint8_t> kept;
    std::size_t at = 0;
    // A block: "8BIM", its id (2 bytes), its name (a Pascal string padded to
    // an even length), its data's length (4 bytes) and its data (padded to
    // an even length), all big-endian.
    while (at + 12 <= size && std::memcmp(data + at, "8BIM", 4) == 0) {
        const std::size_t begin = at;
        const auto id = linkcore::readBigEndian16(data + at + 4);
        // The length byte counts towards the padding: a name of 0 characters takes 2 bytes, one of
        // 3 takes 4, and one of 4 takes 6.
        std::size_t name = 1 + std::size_t{data[at + 6]};
        name += name & 1;
        at += 6 + name;
        // A name can be up to 255 characters long and so reach past the end. This check also keeps
        // `size - at` below from wrapping, since `at` is at most `size` after the length is read.
        if (at + 4 > size) {
            break;
        }
        std::size_t length = linkcore::readBigEndian32(data + at);
        length += length & 1;
        at += 4;
        if (length > size - at) {
            break;
        }
        at += length;
        if (!isDroppedPhotoshopResource(id, spaceChanged)) {
            kept.insert(kept.end(), data + begin, data + at);
        }
    }
    return kept;
}

ImageMetadata readImageMetadata(TIFF* input, bool carryMetadata) {
    ImageMetadata metadata;
    ImageResolution& resolution = metadata.resolution;
    // The resolution is read even when no metadata is carried. TIFFGetField succeeds only for a
    // tag that is set, so the flags tell a missing value from a stored one.
    resolution.hasX = TIFFGetField(input, TIFFTAG_XRESOLUTION, &resolution.x) == 1;
    resolution.hasY = TIFFGetField(input, TIFFTAG_YRESOLUTION, &resolution.y) == 1;
    resolution.hasUnit = TIFFGetField(input, TIFFTAG_RESOLUTIONUNIT, &resolution.unit) == 1;
    if (!carryMetadata) {
        return metadata;
    }
    const RawFile file = rawFileOf(input);
    for (const std::uint32_t tag : carriedTags()) {
        FieldValue value;
        if (readField(input, tag, value)) {
            if (tag == TIFFTAG_RICHTIFFIPTC) {
                keepIptcType(input, file, value);
            }
            metadata.fields.push_back(std::move(value));
        }
    }
    FieldValue photoshop;
    if (readField(input, TIFFTAG_PHOTOSHOP, photoshop)) {
        photoshop.bytes = filteredPhotoshopResources(photoshop.bytes.data(), photoshop.bytes.size());
        // The count must follow the filtered size, because writeField passes it to libtiff
        // together with the bytes.
        photoshop.count = static_cast<std::uint32_t>(photoshop.bytes.size());
        if (!photoshop.bytes.empty()) {
            metadata.fields.push_back(std::move(photoshop));
        }
    }
    std::uint32_t layerBytes = 0;
    const void* layerData = nullptr;
    // Only the presence of the layer data is recorded; the data itself is not copied.
    metadata.droppedLayerData = TIFFGetField(input, TIFFTAG_IMAGESOURCEDATA, &layerBytes, &layerData) == 1;

    toff_t exifOffset = 0;
    toff_t gpsOffset = 0;
    // Both offsets are fetched before either directory is read, because reading one replaces the
    // current image directory, where these tags are found. An offset of 0 counts as no directory.
    const bool hasExif = TIFFGetField(input, TIFFTAG_EXIFIFD, &exifOffset) == 1 && exifOffset != 0;
    const bool hasGps = TIFFGetField(input, TIFFTAG_GPSIFD, &gpsOffset) == 1 && gpsOffset != 0;
    if (hasExif || hasGps) {
        const tdir_t directory = TIFFCurrentDirectory(input);
        if (hasExif && TIFFReadEXIFDirectory(input, exifOffset) == 1) {
            metadata.exif = readDirectoryFields(input);
            metadata.droppedMakerNote = dropsMakerNote(input, file, exifOffset, metadata.exif);
        }
        if (hasGps && TIFFReadGPSDirectory(input, gpsOffset) == 1) {
            metadata.gps = readDirectoryFields(input);
        }
        // Makes the image's directory current again, so that the caller can go on reading its tags
        // and rows.
        TIFFSetDirectory(input, directory);
    }
    return metadata;
}

ImageMetadata metadataForOutput(const ImageMetadata& metadata, const OutputColour& colour) {
    // Changes are made to a copy, so the metadata read from the input stays as it was. With an
    // unchanged colour space the copy is returned as it is.
    ImageMetadata carried = metadata;
    if (!colour.spaceChanged) {
        return carried;
    }
    for (FieldValue& value : carried.fields) {
        if (value.tag == TIFFTAG_XMLPACKET) {
            value.bytes = xmpForOtherColours(value.bytes, colour);
        } else if (value.tag == TIFFTAG_PHOTOSHOP) {
            // These bytes were already filtered when read; this second pass takes out the
            // resources that are wrong only once the colours have changed.
            value.bytes = filteredPhotoshopResources(value.bytes.data(), value.bytes.size(), true);
        } else {
            continue;
        }
        value.count = static_cast<std::uint32_t>(value.bytes.size());
    }
    std::vector<FieldValue>& fields = carried.fields;
    fields.erase(std::remove_if(fields.begin(), fields.end(), [](const FieldValue& value) { return value.bytes.empty(); }),
                 fields.end());
    std::vector<FieldValue>& exif = carried.exif;
    exif.erase(std::remove_if(exif.begin(), exif.end(),
                              [](const FieldValue& value) {
                                  return value.tag == EXIFTAG_COMPONENTSCONFIGURATION || value.tag == kExifGamma;
                              }),
               exif.end());
    for (FieldValue& value : exif) {
        // An existing two-byte value is overwritten in the machine's byte order, the form
        // writeField expects. A missing ColorSpace field is not added.
        if (value.tag == EXIFTAG_COLORSPACE && value.bytes.size() == sizeof kUncalibrated) {
            std::memcpy(value.bytes.data(), &kUncalibrated, sizeof kUncalibrated);
        }
    }
    return carried;
}

bool writeCustomDirectories(TIFF* output, const ImageMetadata& metadata, CustomDirectoryOffsets& offsets) {
    // Offsets of 0 mean that no directory was written. With neither EXIF nor GPS fields, the
    // output's current directory is left untouched.
    offsets = CustomDirectoryOffsets{};
    if (metadata.exif.empty() && metadata.gps.empty()) {
        return true;
    }
    if (!metadata.exif.empty()) {
        // The success values differ: the calls that create a directory return 0 on success, while
        // TIFFWriteCustomDirectory returns 1 and stores the offset of what it wrote. After a false
        // return the image directory has not been set up again.
        if (TIFFCreateEXIFDirectory(output) != 0) {
            return false;
        }
        for (const FieldValue& value : metadata.exif) {
            writeField(output, value);
        }
        if (TIFFWriteCustomDirectory(output, &offsets.exif) != 1) {
            return false;
        }
    }
    if (!metadata.gps.empty()) {
        // Creating a directory does not free the values of the one before.
        TIFFFreeDirectory(output);
        if (TIFFCreateGPSDirectory(output) != 0) {
            return false;
        }
        for (const FieldValue& value : metadata.gps) {
            writeField(output, value);
        }
        if (TIFFWriteCustomDirectory(output, &offsets.gps) != 1) {
            return false;
        }
    }
    // Back to an ordinary image directory, empty, for the image's own tags,
    // the custom directory's values freed first.
    TIFFFreeDirectory(output);
    return TIFFCreateDirectory(output) == 0;
}

void writeImageMetadata(TIFF* output, const ImageMetadata& metadata, const CustomDirectoryOffsets& offsets) {
    // Needs the image's directory to be current, as writeCustomDirectories leaves it on success.
    // Fields the output's library has no definition for are skipped by writeField.
    for (const FieldValue& value : metadata.fields) {
        writeField(output, value);
    }
    if (offsets.exif != 0) {
        TIFFSetField(output, TIFFTAG_EXIFIFD, offsets.exif);
    }
    if (offsets.gps != 0) {
        TIFFSetField(output, TIFFTAG_GPSIFD, offsets.gps);
    }
}

}  // namespace linktiff
