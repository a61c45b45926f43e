/*
 * Builds ICC device-link profiles in memory, byte by byte, so that tests know exactly which tables
 * a profile holds. A LutFields or AtoBFields describes one lookup table; buildLutTag and
 * buildAtoBTag turn it into tag bytes, and buildProfile wraps tags in a header and a tag table.
 * Tables left empty are filled from fixed seeds, so a test can ask withTables or atobClutValues
 * for the same numbers that end up in the tag. Sizes and offsets can be set wrong on purpose to
 * make malformed profiles. The rest adds tags to finished profiles and handles files and a
 * temporary folder.
 */
#include "ProfileBuilder.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace linktest {

void appendBigEndian16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

void appendBigEndian32(Bytes& out, std::uint32_t value) {
    appendBigEndian16(out, static_cast<std::uint16_t>(value >> 16));
    appendBigEndian16(out, static_cast<std::uint16_t>(value & 0xFFFF));
}

// Packs four characters with the first in the top byte, so "GRAY" gives 0x47524159. The array
// reference admits only literals of exactly four characters plus the terminator; shorter names
// need their trailing blank, as in "RGB ".
std::uint32_t signatureOf(const char (&text)[5]) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3]));
}

// Every grid node holds one value per output channel: 3 inputs, 4 outputs and 9 grid points give 4
// * 9 * 9 * 9 = 2916 values.
std::size_t LutFields::clutCount() const {
    std::size_t count = outputChannels;
    for (int i = 0; i < inputChannels; ++i) {
        count *= gridPoints;
    }
    return count;
}

// The ints are narrowed to the field widths without a check, so 256 grid points would become 0.
LutFields makeLutFields(bool lut16, int inputChannels, int outputChannels, int gridPoints, int inputEntries,
                        int outputEntries) {
    LutFields fields;
    fields.lut16 = lut16;
    fields.inputChannels = static_cast<std::uint8_t>(inputChannels);
    fields.outputChannels = static_cast<std::uint8_t>(outputChannels);
    fields.gridPoints = static_cast<std::uint8_t>(gridPoints);
    fields.inputEntries = static_cast<std::uint16_t>(inputEntries);
    fields.outputEntries = static_cast<std::uint16_t>(outputEntries);
    return fields;
}

linkcore::ProfileTagEntry tagEntryOf(const Bytes& data, std::uint32_t signature) {
    linkcore::ProfileTagEntry entry;
    entry.data = data;
    entry.signature = signature;
    entry.size = static_cast<std::uint32_t>(data.size());
    // The type signature is the first four bytes of the data; for shorter data it keeps its
    // default.
    if (data.size() >= 4) {
        entry.typeSignature = (std::uint32_t{data[0]} << 24) | (std::uint32_t{data[1]} << 16) |
                              (std::uint32_t{data[2]} << 8) | data[3];
    }
    return entry;
}

namespace {

// Leaves a table the caller has filled untouched, whatever its length, so a test can set one table
// and have the others generated. The sequence of mt19937 is fixed by the standard, and taking it
// modulo the range avoids the library's distributions, which may differ between implementations: a
// seed gives the same table everywhere.
void fillPattern(std::vector<std::uint16_t>& table, std::size_t length, bool lut16, std::uint32_t seed) {
    if (!table.empty()) {
        return;
    }
    std::mt19937 random(seed);
    const std::uint32_t maximum = lut16 ? 65535 : 255;
    table.resize(length);
    for (auto& value : table) {
        value = static_cast<std::uint16_t>(random() % (maximum + 1));
    }
}

void appendValues(Bytes& out, const std::vector<std::uint16_t>& values, bool lut16) {
    for (std::uint16_t value : values) {
        if (lut16) {
            appendBigEndian16(out, value);
        } else {
            // Only the low byte is kept, so values for an 8-bit table must lie in 0 to 255; 300
            // would be written as 44.
            out.push_back(static_cast<std::uint8_t>(value));
        }
    }
}

}  // namespace

// Three shapes in turn: channel 0 falls over the full range, channel 1 rises over part of it,
// channel 2 rises over all of it, and channel 3 starts again with the first.
std::array<std::uint16_t, 2> twoEntryCurve(int channel) {
    switch (channel % 3) {
    case 0:
        return {65535, 0};
    case 1:
        return {3000, 61000};
    default:
        return {0, 65535};
    }
}

void appendTwoEntryCurves(std::vector<std::uint16_t>& tables, int channels) {
    for (int c = 0; c < channels; ++c) {
        const std::array<std::uint16_t, 2> curve = twoEntryCurve(c);
        tables.insert(tables.end(), curve.begin(), curve.end());
    }
}

// Appends random input curves in which extreme values are certain to occur. The entries go after
// whatever inputTables already holds, so it should be empty at the call. Two-entry 16-bit curves
// come from twoEntryCurve instead and draw nothing from the generator.
void appendInputCurvesWithEdges(LutFields& fields, std::mt19937& random) {
    if (fields.lut16 && fields.inputEntries == 2) {
        appendTwoEntryCurves(fields.inputTables, fields.inputChannels);
        return;
    }
    const std::uint32_t top = fields.lut16 ? 65535 : 255;
    // Distance between neighbouring grid points on the 16-bit scale. It needs at least two grid
    // points, as one would divide by zero.
    const std::uint32_t step = 65535 / static_cast<std::uint32_t>(fields.gridPoints - 1);
    for (std::size_t i = 0; i < fields.inputEntryCount() * fields.inputChannels; ++i) {
        // Drawn even when a case below replaces it, so the generator advances once per entry.
        std::uint32_t value = static_cast<std::uint32_t>(random() % (top + 1));
        // The first match wins: entry 77 is a multiple of both 7 and 11 and gets the top value,
        // not 0.
        if (i % 7 == 0) {
            value = top;
        } else if (i % 11 == 0) {
            value = 0;
        } else if (i % 13 == 0 && fields.lut16) {
            // Rounds down to a multiple of the step, where interpolation has no fraction left.
            // With 16 grid points the step is 4369, and 10000 becomes 8738.
            value = value / step * step;
        }
        fields.inputTables.push_back(static_cast<std::uint16_t>(value));
    }
}

// Returns a copy with the empty tables filled, each from its own seed so that they differ. Filling
// a filled copy changes nothing, so a test can call this first, work out expected results from the
// copy and pass that to buildLutTag.
LutFields withTables(LutFields fields) {
    fillPattern(fields.inputTables, fields.inputChannels * fields.inputEntryCount(), fields.lut16, 1);
    fillPattern(fields.clut, fields.clutCount(), fields.lut16, 2);
    fillPattern(fields.outputTables, fields.outputChannels * fields.outputEntryCount(), fields.lut16, 3);
    return fields;
}

// Serialises a lut8 or lut16 tag. A positive extraBytes adds zeros at the end; a negative one cuts
// the tag short, so -4 drops the last four bytes. The cut must not exceed the size of the tag.
Bytes buildLutTag(LutFields fields, int extraBytes) {
    fields = withTables(std::move(fields));

    Bytes out;
    appendBigEndian32(out, signatureOf(fields.lut16 ? "mft2" : "mft1"));
    appendBigEndian32(out, 0);
    out.push_back(fields.inputChannels);
    out.push_back(fields.outputChannels);
    out.push_back(fields.gridPoints);
    out.push_back(0);
    for (std::uint32_t element : fields.matrix) {
        appendBigEndian32(out, element);
    }
    // Only lut16 stores its entry counts; in lut8 the tables follow the matrix directly.
    if (fields.lut16) {
        appendBigEndian16(out, fields.inputEntries);
        appendBigEndian16(out, fields.outputEntries);
    }
    appendValues(out, fields.inputTables, fields.lut16);
    appendValues(out, fields.clut, fields.lut16);
    appendValues(out, fields.outputTables, fields.lut16);
    if (extraBytes >= 0) {
        out.insert(out.end(), static_cast<std::size_t>(extraBytes), 0);
    } else {
        out.resize(out.size() - static_cast<std::size_t>(-extraBytes));
    }
    return out;
}

std::uint32_t colourSpaceFor(int channels) {
    switch (channels) {
    case 1:
        return signatureOf("GRAY");
    case 3:
        return signatureOf("RGB ");
    case 4:
        return signatureOf("CMYK");
    // Adding to the top byte changes only the first character. Ten channels and up skip the 7
    // characters between '9' and 'A' in ASCII: 10 adds 17 to '0' and gives "ACLR", 15 gives
    // "FCLR".
    default:
        // 2CLR .. FCLR
        return signatureOf("0CLR") + (static_cast<std::uint32_t>(channels < 10 ? channels : channels + 7) << 24);
    }
}

// Lays out the 128-byte header, the tag count, 12 bytes of table per tag, then the tag data. The
// header words not set here stay zero.
Bytes buildProfile(const std::vector<TagRecord>& tags, std::uint32_t inputSpace, std::uint32_t outputSpace) {
    Bytes out(128, 0);
    auto putWord = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
        }
    };
    putWord(8, 0x02100000);             // version 2.1
    putWord(12, signatureOf("link"));
    putWord(16, inputSpace);
    putWord(20, outputSpace);
    putWord(36, signatureOf("acsp"));

    appendBigEndian32(out, static_cast<std::uint32_t>(tags.size()));
    // The count is already in `out`, so data starts at 132 + 12 * tags: at byte 144 for a single
    // tag.
    std::size_t dataOffset = out.size() + 12 * tags.size();
    Bytes data;
    for (const TagRecord& tag : tags) {
        const std::size_t offset = dataOffset + data.size();
        appendBigEndian32(out, tag.signature);
        // An override changes only what the table claims. The data still goes to its computed
        // place, so the other tags stay readable.
        appendBigEndian32(out, tag.overrideOffset ? tag.offset : static_cast<std::uint32_t>(offset));
        appendBigEndian32(out, tag.overrideSize ? tag.size : static_cast<std::uint32_t>(tag.data.size()));
        data.insert(data.end(), tag.data.begin(), tag.data.end());
        // Keeps the next tag on a multiple of four. The table holds the size without this padding:
        // after 10 bytes of data the next tag starts 12 bytes on.
        while (data.size() % 4 != 0) {
            data.push_back(0);
        }
    }
    out.insert(out.end(), data.begin(), data.end());
    // Written last, since the total size is known only once the data is in.
    putWord(0, static_cast<std::uint32_t>(out.size()));
    return out;
}

Bytes buildDeviceLink(const LutFields& fields) {
    TagRecord tag;
    tag.signature = signatureOf("A2B0");
    tag.data = buildLutTag(fields);
    return buildProfile({tag}, colourSpaceFor(fields.inputChannels), colourSpaceFor(fields.outputChannels));
}

// Puts the same tables in either tag type, so that results from the two can be compared. In the
// lutAtoB form the input tables become the A curves and the output tables the B curves.
Bytes buildDeviceLink(const LutFields& fields, LinkForm form) {
    TagRecord tag;
    tag.signature = signatureOf("A2B0");
    if (form.lutAtoB) {
        const LutFields tables = withTables(fields);
        AtoBFields atob = makeAtoBFields(tables.inputChannels, tables.outputChannels, tables.gridPoints);
        // Cuts one long table into a curve per channel. With 256 entries, channel 2 takes values
        // 512 to 767. `to` must already have one element per channel, which makeAtoBFields sees
        // to.
        auto curvesOf = [](const std::vector<std::uint16_t>& values, std::size_t entries, std::vector<CurveFields>& to) {
            for (std::size_t c = 0; c < to.size(); ++c) {
                const auto first = values.begin() + static_cast<std::ptrdiff_t>(c * entries);
                to[c] = tableCurv(std::vector<std::uint16_t>(first, first + static_cast<std::ptrdiff_t>(entries)));
            }
        };
        curvesOf(tables.inputTables, tables.inputEntryCount(), atob.aCurves);
        curvesOf(tables.outputTables, tables.outputEntryCount(), atob.bCurves);
        atob.clut = tables.clut;
        tag.data = buildAtoBTag(atob);
    } else {
        tag.data = buildLutTag(fields);
    }
    // Lab changes only the colour space named in the header; the tag's bytes stay the same.
    const std::uint32_t lab = signatureOf("Lab ");
    return buildProfile({tag}, form.labInput ? lab : colourSpaceFor(fields.inputChannels),
                        form.labOutput ? lab : colourSpaceFor(fields.outputChannels));
}

CurveFields identityCurv() { return CurveFields{}; }

CurveFields tableCurv(std::vector<std::uint16_t> values) {
    CurveFields curve;
    curve.values = std::move(values);
    return curve;
}

// In the ICC format a curv with a single value is a gamma in 8.8 fixed point, so 512 means 2.0.
CurveFields gammaCurv(std::uint16_t u8Fixed8) { return tableCurv({u8Fixed8}); }

// Parameters are stored as signed 16.16 fixed point: 2.4 becomes 157286. Their number is not
// checked against the function type.
CurveFields paraCurve(std::uint16_t functionType, const std::vector<double>& parameters) {
    CurveFields curve;
    curve.parametric = true;
    curve.functionType = functionType;
    for (double p : parameters) {
        curve.parameters.push_back(static_cast<std::int32_t>(std::lround(p * 65536.0)));
    }
    return curve;
}

// A zero in `grid` stands for the common clutGridPoints. With 3 outputs, clutGridPoints 5 and a
// grid of 9, 0, 0 the count is 3 * 9 * 5 * 5 = 675.
std::size_t AtoBFields::clutCount() const {
    std::size_t count = outputChannels;
    for (int i = 0; i < inputChannels; ++i) {
        count *= grid[static_cast<std::size_t>(i)] != 0 ? grid[static_cast<std::size_t>(i)] : clutGridPoints;
    }
    return count;
}

AtoBFields makeAtoBFields(int inputChannels, int outputChannels, int gridPoints, int precision) {
    AtoBFields fields;
    fields.inputChannels = static_cast<std::uint8_t>(inputChannels);
    fields.outputChannels = static_cast<std::uint8_t>(outputChannels);
    fields.clutGridPoints = static_cast<std::uint8_t>(gridPoints);
    fields.precision = static_cast<std::uint8_t>(precision);
    // Parametric type 0 with a gamma of 1.0 maps each value to itself, so the A and B curves have
    // no effect until a test replaces them.
    fields.aCurves.assign(static_cast<std::size_t>(inputChannels), paraCurve(0, {1.0}));
    fields.bCurves.assign(static_cast<std::size_t>(outputChannels), paraCurve(0, {1.0}));
    return fields;
}

// The values buildAtoBTag writes, for tests that compute expected results. The seed is the one
// withTables uses for its CLUT, so an empty CLUT of equal length and depth gets the same numbers
// in both tag types.
std::vector<std::uint16_t> atobClutValues(const AtoBFields& fields) {
    std::vector<std::uint16_t> values = fields.clut;
    fillPattern(values, fields.clutCount(), fields.precision == 2, 2);
    return values;
}

namespace {

// `out` holds the tag from its first byte, so aligning its size aligns offsets within the tag.
void alignTo4(Bytes& out) {
    while (out.size() % 4 != 0) {
        out.push_back(0);
    }
}

// Appends the curve set and returns its offset, or 0 for an empty set.
std::uint32_t appendCurves(Bytes& out, const std::vector<CurveFields>& curves) {
    if (curves.empty()) {
        return 0;
    }
    // Must come before the offset is taken, or the offset could point at padding instead of the
    // first curve.
    alignTo4(out);
    const auto offset = static_cast<std::uint32_t>(out.size());
    for (const CurveFields& curve : curves) {
        // Each curve starts on a multiple of four too: a curv with 3 values takes 18 bytes and is
        // padded to 20.
        alignTo4(out);
        appendBigEndian32(out, signatureOf(curve.parametric ? "para" : "curv"));
        appendBigEndian32(out, 0);
        if (curve.parametric) {
            appendBigEndian16(out, curve.functionType);
            appendBigEndian16(out, 0);
            for (std::int32_t p : curve.parameters) {
                appendBigEndian32(out, static_cast<std::uint32_t>(p));
            }
        } else {
            // A count of zero is the ICC identity curve, so an empty value list needs no case of
            // its own.
            appendBigEndian32(out, static_cast<std::uint32_t>(curve.values.size()));
            for (std::uint16_t v : curve.values) {
                appendBigEndian16(out, v);
            }
        }
    }
    alignTo4(out);
    return offset;
}

}  // namespace

// Serialises a lutAToB tag. The elements are written in the order they apply (A curves, CLUT, M
// curves, matrix, B curves), while the header lists their offsets from B to A; hence the indexes
// run from 4 down to 0. An element left out keeps offset 0, which marks it as absent.
Bytes buildAtoBTag(AtoBFields fields) {
    Bytes out;
    appendBigEndian32(out, signatureOf("mAB "));
    appendBigEndian32(out, 0);
    out.push_back(fields.inputChannels);
    out.push_back(fields.outputChannels);
    out.push_back(0);
    out.push_back(0);
    // Reserves the five offsets at bytes 12 to 31, which are filled in once the elements have
    // their places.
    out.resize(32, 0);

    std::uint32_t offsets[5] = {};
    offsets[4] = appendCurves(out, fields.aCurves);
    if (fields.hasClut) {
        alignTo4(out);
        offsets[3] = static_cast<std::uint32_t>(out.size());
        // The CLUT header has 16 grid sizes whatever the channel count, with zeros for the unused
        // ones, then the bytes per value and three bytes of padding.
        for (std::size_t i = 0; i < 16; ++i) {
            out.push_back(i < fields.inputChannels ? (fields.grid[i] != 0 ? fields.grid[i] : fields.clutGridPoints)
                                                   : 0);
        }
        out.push_back(fields.precision);
        out.insert(out.end(), 3, 0);
        for (std::uint16_t v : atobClutValues(fields)) {
            if (fields.precision == 2) {
                appendBigEndian16(out, v);
            } else {
                out.push_back(static_cast<std::uint8_t>(v));
            }
        }
    }
    offsets[2] = appendCurves(out, fields.mCurves);
    if (fields.hasMatrix) {
        alignTo4(out);
        offsets[1] = static_cast<std::uint32_t>(out.size());
        for (std::int32_t e : fields.matrix) {
            appendBigEndian32(out, static_cast<std::uint32_t>(e));
        }
    }
    offsets[0] = appendCurves(out, fields.bCurves);
    for (int element = 0; element < 5; ++element) {
        setAtoBOffset(out, element, offsets[element]);
    }
    return out;
}

// Element 0 is the B curves, 1 the matrix, 2 the M curves, 3 the CLUT and 4 the A curves. The
// CLUT's offset is thus at bytes 24 to 27. The tag must have its full 32-byte header, as the index
// is not checked.
std::uint32_t atobOffset(const Bytes& tag, int element) {
    const std::size_t at = 12 + 4 * static_cast<std::size_t>(element);
    return (std::uint32_t{tag[at]} << 24) | (std::uint32_t{tag[at + 1]} << 16) | (std::uint32_t{tag[at + 2]} << 8) |
           tag[at + 3];
}

// Overwrites the offset in place and moves no data, so a test can also point an element of a
// finished tag somewhere else.
void setAtoBOffset(Bytes& tag, int element, std::uint32_t offset) {
    const std::size_t at = 12 + 4 * static_cast<std::size_t>(element);
    for (std::size_t i = 0; i < 4; ++i) {
        tag[at + i] = static_cast<std::uint8_t>(offset >> (24 - 8 * i));
    }
}

Bytes buildDeviceLinkWithTag(const Bytes& a2b0) {
    TagRecord tag;
    tag.signature = signatureOf("A2B0");
    tag.data = a2b0;
    // Channel counts at bytes 8 and 9, as lut8, lut16 and lutAtoB keep them.
    if (a2b0.size() < 10) {
        return buildProfile({tag});
    }
    return buildProfile({tag}, colourSpaceFor(a2b0[8]), colourSpaceFor(a2b0[9]));
}

TempDir::TempDir() {
    static std::random_device seed;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("linktest-" + std::to_string(seed()));
        // Returns false when the folder already exists, so another name is tried and a folder is
        // never shared. Other failures throw at once.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate.string();
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

// Returns a copy of the profile with one more tag, of type data, holding `bytes` zeros. The reads
// go through at(), so a profile too short for its tag table throws std::out_of_range.
Bytes withPrivateTag(const Bytes& profile, std::uint32_t signature, std::size_t bytes) {
    const auto read32 = [&profile](std::size_t at) {
        return std::uint32_t{profile.at(at)} << 24 | std::uint32_t{profile.at(at + 1)} << 16 |
               std::uint32_t{profile.at(at + 2)} << 8 | profile.at(at + 3);
    };
    const std::uint32_t count = read32(128);
    const std::size_t tableEnd = 132 + std::size_t{count} * 12;
    // The table grows by one entry, so every tag's data moves on by 12 bytes.
    Bytes out(profile.begin(), profile.begin() + 128);
    // Clears the profile ID, a checksum that would no longer match the changed bytes; zero means
    // that none was computed.
    std::fill(out.begin() + 84, out.begin() + 100, std::uint8_t{0});
    appendBigEndian32(out, count + 1);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = 132 + std::size_t{i} * 12;
        appendBigEndian32(out, read32(entry));
        appendBigEndian32(out, read32(entry + 4) + 12);
        appendBigEndian32(out, read32(entry + 8));
    }
    // The new data goes after the old data, itself moved by 12 bytes, rounded up to a multiple of
    // four: a profile of 1001 bytes puts it at 1016.
    std::size_t dataAt = profile.size() + 12;
    dataAt += (4 - dataAt % 4) % 4;
    appendBigEndian32(out, signature);
    appendBigEndian32(out, static_cast<std::uint32_t>(dataAt));
    // The 12 bytes are the type signature, the reserved word and the flag written below.
    appendBigEndian32(out, static_cast<std::uint32_t>(12 + bytes));
    out.insert(out.end(), profile.begin() + static_cast<std::ptrdiff_t>(tableEnd), profile.end());
    out.resize(dataAt, 0);
    appendBigEndian32(out, signatureOf("data"));
    appendBigEndian32(out, 0);
    appendBigEndian32(out, 1);  // binary
    out.resize(out.size() + bytes, 0);
    // The header still has the old size, so its first word is rewritten.
    const auto size = static_cast<std::uint32_t>(out.size());
    for (int i = 0; i < 4; ++i) {
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
    }
    return out;
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state, so this check also reports a path that
    // could not be opened.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

// A file that cannot be opened gives an empty result, just as an empty file does; fileExists tells
// a missing one apart.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

Bytes colorantTableTag(const std::vector<std::string>& names) {
    Bytes tag{'c', 'l', 'r', 't', 0, 0, 0, 0};
    appendBigEndian32(tag, static_cast<std::uint32_t>(names.size()));
    for (const std::string& name : names) {
        // Each entry is a 32-byte name and three 16-bit colour values, which stay zero. Names are
        // cut to 31 characters so that a terminating zero remains. Two names make a tag of 12 + 2
        // * 38 = 88 bytes.
        Bytes field(38, 0);
        std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(name.size(), 31)),
                  field.begin());
        tag.insert(tag.end(), field.begin(), field.end());
    }
    return tag;
}

}  // namespace linktest
