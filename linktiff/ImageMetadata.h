// What an image's directory says about the image rather than its pixels:
// its resolution, descriptive texts, XMP, IPTC, Photoshop's image resources,
// and its EXIF and GPS directories. Read whole from the input before the
// conversion (so that the input's directory is not switched while its strips
// are read) and written into the output's directory.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace linktiff {

// One field as the library hands it over: its count, for fields that pass
// one, and its values' bytes in the library's in-memory form.
struct FieldValue {
    std::uint32_t tag = 0;
    std::uint32_t count = 0;
    std::vector<std::uint8_t> bytes;
    // The TIFF type the input stores the field with, where the output is to
    // store it so too although the library writes it as another (IPTC as
    // LONG, BYTE or UNDEFINED); 0 otherwise.
    std::uint16_t fileType = 0;
};

struct ImageResolution {
    bool hasX = false;
    bool hasY = false;
    bool hasUnit = false;
    float x = 0;
    float y = 0;
    std::uint16_t unit = RESUNIT_INCH;
};

struct ImageMetadata {
    ImageResolution resolution;
    // The descriptive texts, XMP, IPTC and Photoshop's image resources (less
    // those that describe the old pixels), in tag order.
    std::vector<FieldValue> fields;
    std::vector<FieldValue> exif;
    std::vector<FieldValue> gps;
    // The input held Photoshop layer data, which is not carried: its layers
    // no longer match the converted pixels.
    bool droppedLayerData = false;
    // The input's EXIF maker note was left out: its offsets count from its
    // place in the input file, which it cannot keep (see MakerNote.h).
    bool droppedMakerNote = false;
};

// The output's colours against the input's.
struct OutputColour {
    // The link's output colour space (its header's bytes 20..23) is not its
    // input's (16..19): what the input says of its colour encoding no longer
    // holds for the output.
    bool spaceChanged = false;
    // The output's PhotometricInterpretation and colour channels.
    std::uint16_t photometric = 0;
    int channels = 0;
};

// The tags carried as they are: ImageDescription, DocumentName, PageName,
// Make, Model, Artist, Copyright, HostComputer, DateTime, XMP, IPTC.
// Photoshop's image resources are carried less the ones below.
const std::vector<std::uint32_t>& carriedTags();

// Photoshop image resources that describe the old pixels and are dropped:
// the ICC profile copy (1039) and the thumbnails (1033, 1036); and, when the
// colour space changes, those that speak of the old colours: the flag that
// the image is left untagged on purpose (1041) and the copies of the EXIF
// data (1058, 1059), whose ColorSpace names the old encoding.
bool isDroppedPhotoshopResource(std::uint16_t id, bool spaceChanged = false);

// Photoshop's image resource blocks less the dropped ones. Blocks that do not
// parse end the copy there (what came before is kept).
std::vector<std::uint8_t> filteredPhotoshopResources(const std::uint8_t* data, std::size_t size,
                                                     bool spaceChanged = false);

// The metadata as the output is to carry it. For an output in the input's
// colour space, as it is. For one in another space, what describes the old
// colour encoding is rewritten or left out: EXIF ColorSpace becomes
// uncalibrated (0xFFFF; the tag itself is required), EXIF
// ComponentsConfiguration and Gamma go, the Photoshop resources above go, and
// in the XMP exif:ColorSpace becomes 65535, photoshop:ColorMode the output's
// mode, and photoshop:ICCProfile, exif:ComponentsConfiguration, exifEX:Gamma
// and the tiff: properties of the old samples (PhotometricInterpretation,
// SamplesPerPixel, BitsPerSample, the YCbCr ones, WhitePoint,
// PrimaryChromaticities, TransferFunction, ReferenceBlackWhite) go.
ImageMetadata metadataForOutput(const ImageMetadata& metadata, const OutputColour& colour);

// Reads the input's current directory: its resolution always, the rest when
// `carryMetadata`. A maker note that cannot be moved (MakerNote.h) is left
// out here, and droppedMakerNote says so. Leaves the input at the directory it was at (re-read),
// so call it before anything keeps pointers into that directory.
ImageMetadata readImageMetadata(TIFF* input, bool carryMetadata);

// Writes the EXIF and GPS directories the metadata holds, which must come
// before the image's own directory is set up (they take over the library's
// current directory), and then starts that directory afresh. Their offsets
// are for writeImageMetadata. False when the library cannot write them.
struct CustomDirectoryOffsets {
    std::uint64_t exif = 0;
    std::uint64_t gps = 0;
};
bool writeCustomDirectories(TIFF* output, const ImageMetadata& metadata, CustomDirectoryOffsets& offsets);

// Sets the carried fields and the pointers to the custom directories in the
// output's current directory.
void writeImageMetadata(TIFF* output, const ImageMetadata& metadata, const CustomDirectoryOffsets& offsets);

}  // namespace linktiff
