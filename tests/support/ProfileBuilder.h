// Test-side builders of ICC profile bytes: lut8/lut16 tags from their fields,
// and whole profiles (header, tag table, tag data) written to real files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <random>
#include <vector>

#include "ProfileTagEntry.h"

namespace linktest {

using Bytes = std::vector<std::uint8_t>;

void appendBigEndian16(Bytes& out, std::uint16_t value);
void appendBigEndian32(Bytes& out, std::uint32_t value);
std::uint32_t signatureOf(const char (&text)[5]);

// Fields of a lut8 or lut16 tag. Table values are in the tag's own units
// (bytes for lut8, words for lut16); empty tables are filled with a
// deterministic pattern of the right length.
struct LutFields {
    bool lut16 = false;
    std::uint8_t inputChannels = 3;
    std::uint8_t outputChannels = 3;
    std::uint8_t gridPoints = 2;
    std::uint16_t inputEntries = 256;   // written only for lut16
    std::uint16_t outputEntries = 256;  // written only for lut16
    std::array<std::uint32_t, 9> matrix{65536, 0, 0, 0, 65536, 0, 0, 0, 65536};
    std::vector<std::uint16_t> inputTables;
    std::vector<std::uint16_t> clut;
    std::vector<std::uint16_t> outputTables;

    std::size_t clutCount() const;
    std::size_t inputEntryCount() const { return lut16 ? inputEntries : 256; }
    std::size_t outputEntryCount() const { return lut16 ? outputEntries : 256; }
};

// Fields with the given counts and tables left to the pattern of buildLutTag.
LutFields makeLutFields(bool lut16, int inputChannels, int outputChannels, int gridPoints,
                        int inputEntries = 256, int outputEntries = 256);

// The lut16 curve of two entries the tests give channel c, in turn: falling
// (65535, 0: the channel inverted), offset (3000, 61000) and the identity
// (0, 65535).
std::array<std::uint16_t, 2> twoEntryCurve(int channel);
// Appends those curves for `channels` channels to a table of curves.
void appendTwoEntryCurves(std::vector<std::uint16_t>& tables, int channels);

// Appends input curves of random values from `random` to the fields, except
// that they also hold their extremes at regular places: the top value puts a
// sample on the grid's last point (where the upper vertex is clamped), 0 and,
// for lut16, multiples of the grid step put it exactly on a grid point
// (fraction 0). lut16 curves of two entries are those of twoEntryCurve.
void appendInputCurvesWithEdges(LutFields& fields, std::mt19937& random);

// The fields with the tables they leave empty filled as buildLutTag fills them.
LutFields withTables(LutFields fields);

// The tag bytes, from the type signature on, with `extraBytes` zero bytes
// appended (negative: that many bytes cut off the end).
Bytes buildLutTag(LutFields fields, int extraBytes = 0);

// One curve of a lutAtoB tag: a 'curv' (no values: identity, one value: gamma
// as u8Fixed8Number, more: a table) or a 'para' of functionType 0 to 4 with
// its parameters in s15Fixed16Number units (65536 = 1.0).
struct CurveFields {
    bool parametric = false;
    std::vector<std::uint16_t> values;    // 'curv'
    std::uint16_t functionType = 0;       // 'para'
    std::vector<std::int32_t> parameters; // 'para'
};

CurveFields identityCurv();
CurveFields tableCurv(std::vector<std::uint16_t> values);
CurveFields gammaCurv(std::uint16_t u8Fixed8);
// Parameters as plain numbers, converted to s15Fixed16Number.
CurveFields paraCurve(std::uint16_t functionType, const std::vector<double>& parameters);

// Fields of a lutAtoB ('mAB ') tag. An empty curve set, no matrix or no CLUT
// leaves its offset 0. Elements are laid out after the 32-byte header in the
// order A curves, CLUT, M curves, matrix, B curves, each 4-byte aligned.
struct AtoBFields {
    std::uint8_t inputChannels = 3;
    std::uint8_t outputChannels = 3;
    std::vector<CurveFields> aCurves;
    std::vector<CurveFields> mCurves;
    std::vector<CurveFields> bCurves;
    bool hasMatrix = false;
    std::array<std::int32_t, 12> matrix{65536, 0, 0, 0, 65536, 0, 0, 0, 65536, 0, 0, 0};
    bool hasClut = true;
    std::array<std::uint8_t, 16> grid{};  // per dimension; unset dimensions take clutGridPoints
    std::uint8_t clutGridPoints = 2;
    std::uint8_t precision = 2;
    std::vector<std::uint16_t> clut;  // in the precision's units; empty: a deterministic pattern

    std::size_t clutCount() const;
};

// Fields with identity 'para' curves for A and B (as lcms2's linkicc writes
// them), no M curves or matrix, and a CLUT of the given grid and precision.
AtoBFields makeAtoBFields(int inputChannels, int outputChannels, int gridPoints, int precision = 2);

// The tag bytes, from the type signature on (the CLUT pattern filled in).
Bytes buildAtoBTag(AtoBFields fields);
// The CLUT values buildAtoBTag writes for these fields.
std::vector<std::uint16_t> atobClutValues(const AtoBFields& fields);

// The offset field of an element in a lutAtoB tag: 0 B curves, 1 matrix,
// 2 M curves, 3 CLUT, 4 A curves.
std::uint32_t atobOffset(const Bytes& tag, int element);
void setAtoBOffset(Bytes& tag, int element, std::uint32_t offset);

// A device link whose A2B0 tag holds the given bytes, its header naming the
// colour spaces of the channel counts at bytes 8 and 9 of the tag.
Bytes buildDeviceLinkWithTag(const Bytes& a2b0);

// A tag entry as the profile reader hands it to LutType::parse.
linkcore::ProfileTagEntry tagEntryOf(const Bytes& data, std::uint32_t signature = signatureOf("A2B0"));

// One tag record and its data. By default the record's offset and size are
// those of the data as placed by buildProfile; set them to lie.
struct TagRecord {
    std::uint32_t signature = 0;
    Bytes data;
    bool overrideOffset = false;
    std::uint32_t offset = 0;
    bool overrideSize = false;
    std::uint32_t size = 0;
};

// The ICC colour space a link of that many channels names in its header:
// GRAY, RGB, CMYK, or nCLR.
std::uint32_t colourSpaceFor(int channels);

// Header (128 bytes: class 'link', file signature 'acsp', size field filled,
// the given colour spaces), tag count, tag records and the data of each tag,
// 4-byte aligned.
Bytes buildProfile(const std::vector<TagRecord>& tags, std::uint32_t inputSpace = signatureOf("RGB "),
                   std::uint32_t outputSpace = signatureOf("CMYK"));

// A device link whose A2B0 tag is the given LUT, its header naming the colour
// spaces its channel counts suggest (see colourSpaceFor).
Bytes buildDeviceLink(const LutFields& fields);

// A colorantTableType tag ('clrt', for a 'clot' record) naming `names`, with
// their PCS values left 0.
Bytes colorantTableTag(const std::vector<std::string>& names);

// How buildDeviceLink writes a LUT's fields: as their lut8 or lut16 tag, or
// (lutAtoB, lut16 fields only) as the lutAtoB tag of the same tables: curve
// tables and a 2-byte CLUT, which the engine takes as they stand when the
// curves have 3 to 4096 entries; and with 'Lab ' in the header instead of
// the space the channel counts suggest, on either side.
struct LinkForm {
    bool lutAtoB = false;
    bool labInput = false;
    bool labOutput = false;
};
Bytes buildDeviceLink(const LutFields& fields, LinkForm form);

// A temporary folder removed with its content at the end of the scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// `profile` (a real profile's bytes) with one more tag in its tag table, a
// private 'data' tag of `signature` holding `bytes` zero bytes: a profile of
// any size that still parses and converts as the original. Its profile ID is
// cleared, as it no longer holds.
Bytes withPrivateTag(const Bytes& profile, std::uint32_t signature, std::size_t bytes);

void writeFile(const std::string& path, const Bytes& bytes);
Bytes readFile(const std::string& path);
bool fileExists(const std::string& path);

}  // namespace linktest
