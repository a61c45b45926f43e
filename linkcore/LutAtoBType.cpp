/*
 * Reads an ICC lutAtoB ('mAB ') tag into input tables, a CLUT and output tables on the 0 to 65535
 * scale, and writes these out again as a lut16 tag. parse first locates and checks all elements,
 * then refuses what a lut16 form here cannot carry, and only then maps curves and CLUT into the
 * members. Until that mapping the curves merely point into the tag's bytes, so it has to happen
 * while the entry is alive. lut16Tag works from the members parse has filled, so parse must come
 * first.
 */
#include "LutAtoBType.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "ByteOrder.h"
#include "IccSignatures.h"

namespace linkcore {

namespace {

constexpr std::size_t kHeaderSize = 32;
// Type signature, four reserved bytes, then the entry count of a 'curv' or the function type of a
// 'para'.
constexpr std::size_t kCurveHeaderSize = 12;
// One grid byte per possible dimension, the precision byte, and padding before the values.
constexpr std::size_t kClutHeaderSize = 20;
constexpr std::size_t kMatrixSize = 48;
constexpr std::uint32_t kFixedOne = 0x00010000;
constexpr std::uint16_t kGammaOne = 0x0100;  // u8Fixed8Number 1.0
// Indexed by the parametric function type, 0 to 4; the index has to be checked first.
constexpr unsigned kParameterCount[5] = {1, 3, 4, 5, 7};

// The cast to a signed type comes before the division, so that negative numbers survive:
// 0x00018000 is 1.5 and 0xFFFF8000 is -0.5.
double fixed15_16(std::uint32_t raw) { return static_cast<std::int32_t>(raw) / 65536.0; }

// One curve as stored. Tables stay in the tag's bytes until they are mapped.
struct Curve {
    enum class Kind { Identity, Table, Function };
    // Identity is the default, so a curve that is absent, has no entries or has a gamma of exactly
    // 1.0 needs no further handling.
    Kind kind = Kind::Identity;
    unsigned functionType = 0;  // of a Function; a 'curv' gamma is type 0
    double p[7] = {};           // g, a, b, c, d, e, f
    // Points into the tag's bytes and owns nothing, so a Curve must not outlive the tag data it
    // was read from.
    const std::uint8_t* table = nullptr;
    // Set for a Table only, and then at least 2, which evaluate relies on.
    std::uint32_t entries = 0;

    bool isIdentity() const { return kind == Kind::Identity; }

    // The curve at x in 0..1, unclamped (NaN possible for odd parameters).
    double evaluate(double x) const {
        switch (kind) {
        case Kind::Identity:
            return x;
        case Kind::Table: {
            // Linear interpolation between neighbours. With 5 entries, x = 0.6 gives position 2.4,
            // so entry 2 and a fraction of 0.4 towards entry 3.
            const double position = x * static_cast<double>(entries - 1);
            std::uint32_t i = position <= 0 ? 0 : static_cast<std::uint32_t>(position);
            // Keeps entry i + 1 inside the table at x = 1: with 5 entries the position is 4, i is
            // held at 3, and the fraction of 1 yields the last entry exactly. Fewer than 2 entries
            // would wrap the unsigned subtraction.
            i = std::min(i, entries - 2);
            const double fraction = position - i;
            const double low = readBigEndian16(table + 2 * std::size_t{i});
            const double high = readBigEndian16(table + 2 * (std::size_t{i} + 1));
            return (low + (high - low) * fraction) / 65535.0;
        }
        case Kind::Function:
            break;
        }
        const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5], f = p[6];
        // A negative base has no real power: the curve is 0 there.
        auto power = [g](double base) { return base > 0 ? std::pow(base, g) : (g == 0 ? 1.0 : 0.0); };
        switch (functionType) {
        case 0:
            return power(x);
        case 1:
            // Testing the base itself rather than x against -b/a avoids a division by a, which may
            // be zero.
            return a * x + b >= 0 ? power(a * x + b) : 0.0;
        case 2:
            return a * x + b >= 0 ? power(a * x + b) + c : c;
        case 3:
            // From type 3 on, d splits the curve: a power part from d upwards and a straight line
            // below it.
            return x >= d ? power(a * x + b) : c * x;
        default:
            return x >= d ? power(a * x + b) + e : c * x + f;
        }
    }
};

// round(65535 * v), clamped to 0..65535; NaN counts as 0.
double quantise(double v) {
    // NaN fails every comparison, so the negated test catches it along with zero and negative
    // values; `v <= 0` would let it through.
    if (!(v > 0)) {
        return 0.0;
    }
    if (v >= 1) {
        return 65535.0;
    }
    // Halves round away from zero: 0.5 gives 32767.5 and so 32768.
    return std::round(v * 65535.0);
}

// Entries of a curve mapped on its own: 2 for the identity, the stored count
// for a table of 3 to 4096 entries, otherwise the sampled count. A 2-entry
// table other than the identity is sampled, as it was when the engine took
// every 2-entry curve for the identity: its links keep their bytes.
std::uint32_t naturalEntries(const Curve& curve) {
    if (curve.isIdentity()) {
        return 2;
    }
    // A longer table is sampled down to the common maximum, which keeps the entry count within the
    // 16-bit field it ends up in.
    if (curve.kind == Curve::Kind::Table && curve.entries > 2 && curve.entries <= LutAtoBType::kSampledEntries) {
        return curve.entries;
    }
    return LutAtoBType::kSampledEntries;
}

// The curves of one set as one table of equal-length curves.
void mapCurves(const std::vector<Curve>& curves, std::vector<double>& table, std::uint16_t& entries) {
    // All curves of a set must have one length, because the result holds a single entry count for
    // them. If their natural lengths agree, that length is used; an empty set gets 2 entries and
    // an empty table.
    std::uint32_t common = curves.empty() ? 2 : naturalEntries(curves.front());
    const bool equal = std::all_of(curves.begin(), curves.end(),
                                   [common](const Curve& c) { return naturalEntries(c) == common; });
    // One odd curve makes the whole set sampled: a 256-entry table beside an identity turns both
    // into kSampledEntries values.
    if (!equal) {
        common = LutAtoBType::kSampledEntries;
    }
    entries = static_cast<std::uint16_t>(common);
    table.clear();
    table.reserve(curves.size() * common);
    for (const Curve& curve : curves) {
        if (equal && curve.isIdentity()) {
            table.push_back(0.0);
            table.push_back(65535.0);
        } else if (equal && curve.kind == Curve::Kind::Table && curve.entries == common) {
            // Stored values are copied as they are, so a table that already has the common length
            // suffers no rounding from interpolation.
            for (std::uint32_t i = 0; i < common; ++i) {
                table.push_back(readBigEndian16(curve.table + 2 * std::size_t{i}));
            }
        } else {
            for (std::uint32_t i = 0; i < common; ++i) {
                // Dividing by common - 1 makes the samples run from exactly 0 to exactly 1, both
                // ends included.
                table.push_back(quantise(curve.evaluate(i / static_cast<double>(common - 1))));
            }
        }
    }
}

// Bytes [start, end) of the tag taken by one element.
struct Extent {
    // Offsets are 64 bits wide so that a 32-bit offset plus an element's length cannot wrap. The
    // name is only used in messages.
    std::uint64_t start;
    std::uint64_t end;
    const char* name;
};

class TagReader {
public:
    // Keeps a reference, so the data must outlive the reader. `at` does no checking of its own;
    // each range has to go through `fits` first.
    explicit TagReader(const std::vector<std::uint8_t>& data) : data_(data) {}

    // Whether `length` bytes at `start` lie inside the tag; no sum can wrap.
    bool fits(std::uint64_t start, std::uint64_t length) const {
        // The subtraction runs only once start is known to be within the data, so it cannot go
        // below zero. In a tag of 100 bytes, 10 bytes at 90 fit and 11 do not.
        return start <= data_.size() && length <= data_.size() - start;
    }
    const std::uint8_t* at(std::uint64_t offset) const { return data_.data() + offset; }

    // Reads `count` curves from `offset`, each padded to 4 bytes. Returns an
    // empty string, or why the set cannot be read.
    std::string readCurves(std::uint32_t offset, unsigned count, const char* name, std::vector<Curve>& curves,
                           Extent& extent) const {
        curves.assign(count, Curve{});
        std::uint64_t position = offset;
        std::uint64_t end = offset;
        for (Curve& curve : curves) {
            // The fixed header is checked before the type and count are read from it; the full
            // length is checked again once the count is known.
            if (!fits(position, kCurveHeaderSize)) {
                return std::string("has ") + name + " curves that run past the end of the tag";
            }
            const std::uint32_t type = readBigEndian32(at(position));
            std::uint64_t length = 0;
            if (type == kSignatureCurve) {
                const std::uint32_t entries = readBigEndian32(at(position + 8));
                // Computed in 64 bits, as the count comes straight from the tag and twice a large
                // 32-bit count would wrap and slip past the check.
                length = kCurveHeaderSize + 2 * std::uint64_t{entries};
                if (!fits(position, length)) {
                    return std::string("has ") + name + " curves that run past the end of the tag";
                }
                const std::uint8_t* values = at(position + kCurveHeaderSize);
                // A single entry is not a table but a gamma with 8 fractional bits: 0x0233 is 563
                // / 256, about 2.2. Gamma 1.0 leaves the curve as the identity.
                if (entries == 1) {
                    const std::uint16_t gamma = readBigEndian16(values);
                    if (gamma != kGammaOne) {
                        curve.kind = Curve::Kind::Function;
                        curve.p[0] = gamma / 256.0;
                    }
                } else if (entries == 2 && readBigEndian16(values) == 0 && readBigEndian16(values + 2) == 65535) {
                    curve.kind = Curve::Kind::Identity;
                } else if (entries >= 2) {
                    curve.kind = Curve::Kind::Table;
                    curve.table = values;
                    curve.entries = entries;
                }
            } else if (type == kSignatureParametricCurve) {
                const std::uint16_t functionType = readBigEndian16(at(position + 8));
                // Must come before the lookup in kParameterCount, which has entries for types 0 to
                // 4 only.
                if (functionType > 4) {
                    return std::string("has a parametric ") + name + " curve of unknown type " +
                           std::to_string(functionType);
                }
                const unsigned parameters = kParameterCount[functionType];
                length = kCurveHeaderSize + 4 * std::uint64_t{parameters};
                if (!fits(position, length)) {
                    return std::string("has ") + name + " curves that run past the end of the tag";
                }
                const std::uint32_t first = readBigEndian32(at(position + kCurveHeaderSize));
                // Only type 0 with a g of exactly 1.0 is taken for the identity. Other types stay
                // functions even if their parameters amount to a straight line.
                if (functionType != 0 || first != kFixedOne) {
                    curve.kind = Curve::Kind::Function;
                    curve.functionType = functionType;
                    for (unsigned k = 0; k < parameters; ++k) {
                        curve.p[k] = fixed15_16(readBigEndian32(at(position + kCurveHeaderSize + 4 * k)));
                    }
                }
            } else {
                // Picks the article for the message: "a B curve", but "an A curve" and "an M
                // curve".
                return std::string(name[0] == 'B' ? "has a " : "has an ") + name + " curve of type '" + signatureText(type) +
                       "', neither 'curv' nor 'para'";
            }
            // The end leaves out the padding after the last curve, so a tag may stop right behind
            // its last value. The next curve starts at a multiple of 4 bytes from the offset: a
            // length of 14 moves the position on by 16.
            end = position + length;
            position += (length + 3) / 4 * 4;
        }
        extent = {offset, end, name};
        return {};
    }

private:
    const std::vector<std::uint8_t>& data_;
};

}  // namespace

// Records the reason, drops the tables so that no partly filled ones remain, and returns 0 so that
// parse can refuse and leave in one statement.
int LutAtoBType::refuse(const std::string& what) {
    refusal_ = "the " + signatureText(tagSignature) + " tag " + what;
    inputTables = {};
    clut = {};
    outputTables = {};
    return 0;
}

// Returns 1 when the tag was taken over, or 0 with the reason in refusal_. Results of an earlier
// call are cleared first, so the object can be used again.
int LutAtoBType::parse(ProfileTagEntry entry) {
    // Set before any check, because refuse puts the signature in its message.
    tagSignature = entry.signature;
    refusal_.clear();
    inputTables.clear();
    clut.clear();
    outputTables.clear();
    inputChannels = outputChannels = gridPoints = 0;
    inputEntries = outputEntries = 0;
    for (double& element : matrix) {
        element = 0;
    }

    const std::vector<std::uint8_t>& data = entry.data;
    if (entry.typeSignature != kSignatureLutAtoB) {
        return refuse("is not of type 'mAB '");
    }
    // The fixed positions read below go up to byte 31, so this check has to come first.
    if (data.size() < kHeaderSize) {
        return refuse("is a lutAtoB tag shorter than its 32-byte header");
    }
    const unsigned inputs = data[8];
    const unsigned outputs = data[9];
    // The offsets are stored in the order B, matrix, M, CLUT, A and count from the start of the
    // tag. Zero means that the element is absent.
    const std::uint32_t offsetB = readBigEndian32(&data[12]);
    const std::uint32_t offsetMatrix = readBigEndian32(&data[16]);
    const std::uint32_t offsetM = readBigEndian32(&data[20]);
    const std::uint32_t offsetClut = readBigEndian32(&data[24]);
    const std::uint32_t offsetA = readBigEndian32(&data[28]);
    // Also guards the grid array below, which has kMaxClutDimensions places and is indexed by
    // input channel.
    if (inputs > kMaxClutDimensions) {
        return refuse("has " + std::to_string(inputs) + " input channels, more than a lutAtoB table can address (" +
                      std::to_string(kMaxClutDimensions) + ")");
    }

    const TagReader reader(data);
    // The header is entered as an element too, so an offset that points into the first 32 bytes is
    // caught by the overlap check.
    std::vector<Extent> extents{{0, kHeaderSize, "header"}};
    // Missing A and B curves stay identities, one per channel, so they are still mapped later.
    // Missing M curves leave an empty list, which passes the identity test.
    std::vector<Curve> curvesA(inputs), curvesM, curvesB(outputs);
    std::string problem;
    Extent extent{};
    if (offsetA != 0) {
        if (!(problem = reader.readCurves(offsetA, inputs, "A", curvesA, extent)).empty()) {
            return refuse(problem);
        }
        extents.push_back(extent);
    }
    if (offsetM != 0) {
        if (!(problem = reader.readCurves(offsetM, outputs, "M", curvesM, extent)).empty()) {
            return refuse(problem);
        }
        extents.push_back(extent);
    }
    if (offsetB != 0) {
        if (!(problem = reader.readCurves(offsetB, outputs, "B", curvesB, extent)).empty()) {
            return refuse(problem);
        }
        extents.push_back(extent);
    }

    bool matrixIsIdentity = true;
    if (offsetMatrix != 0) {
        if (!reader.fits(offsetMatrix, kMatrixSize)) {
            return refuse("has a matrix that runs past the end of the tag");
        }
        // Nine coefficients row by row, then three offsets. The raw words are compared, so the
        // test is exact and any offset other than zero fails it.
        static constexpr std::uint32_t kIdentity[12] = {kFixedOne, 0, 0, 0, kFixedOne, 0, 0, 0, kFixedOne, 0, 0, 0};
        for (std::size_t k = 0; k < 12; ++k) {
            matrixIsIdentity = matrixIsIdentity && readBigEndian32(reader.at(offsetMatrix + 4 * k)) == kIdentity[k];
        }
        extents.push_back({offsetMatrix, offsetMatrix + std::uint64_t{kMatrixSize}, "matrix"});
    }

    std::uint8_t grid[kMaxClutDimensions] = {};
    unsigned precision = 0;
    std::uint64_t clutValues = 0;
    if (offsetClut != 0) {
        if (!reader.fits(offsetClut, kClutHeaderSize)) {
            return refuse("has a CLUT that runs past the end of the tag");
        }
        std::copy(reader.at(offsetClut), reader.at(offsetClut) + kMaxClutDimensions, grid);
        precision = *reader.at(offsetClut + kMaxClutDimensions);
        if (precision != 1 && precision != 2) {
            return refuse("has a CLUT of " + std::to_string(precision) + "-byte precision (1 or 2 expected)");
        }
        // Saturates above the limit, so the product cannot wrap.
        clutValues = outputs;
        // Three inputs with 17 points each and 4 outputs give 4 * 17 * 17 * 17 = 19652 values,
        // which take 39304 bytes at 2-byte precision.
        for (unsigned i = 0; i < inputs && clutValues <= kClutCountLimit; ++i) {
            clutValues *= grid[i];
        }
        if (clutValues > kClutCountLimit) {
            return refuse("has a CLUT too large to be held");
        }
        if (!reader.fits(offsetClut + std::uint64_t{kClutHeaderSize}, clutValues * precision)) {
            return refuse("has a CLUT that runs past the end of the tag");
        }
        extents.push_back({offsetClut, offsetClut + kClutHeaderSize + clutValues * precision, "CLUT"});
    }

    // Elements lie after the header and apart from each other; two curve
    // sets may share the same bytes.
    std::sort(extents.begin(), extents.end(),
              [](const Extent& x, const Extent& y) { return x.start < y.start || (x.start == y.start && x.end < y.end); });
    // After sorting, each element is compared with the one before it. Bytes 32 to 68 used by both
    // M and B are the same extent and pass; 32 to 68 followed by 60 to 96 is refused. An element
    // of no length overlaps nothing.
    for (std::size_t i = 1; i < extents.size(); ++i) {
        const Extent& before = extents[i - 1];
        const Extent& next = extents[i];
        const bool same = before.start == next.start && before.end == next.end;
        if (next.start < before.end && !same && next.end > next.start) {
            return refuse(std::string("has offsets that make its ") + before.name + " and " + next.name +
                          " overlap");
        }
    }

    // What the engine cannot apply exactly.
    if (!std::all_of(curvesM.begin(), curvesM.end(), [](const Curve& c) { return c.isIdentity(); })) {
        return refuse("has M curves that are not the identity; this converter cannot apply them");
    }
    if (!matrixIsIdentity) {
        return refuse("has a matrix that is not the identity; this converter cannot apply it");
    }
    // Comes after the layout checks, so a damaged tag is reported as damaged rather than as
    // unsupported.
    if (offsetClut == 0) {
        return refuse("has no colour lookup table (CLUT); this converter needs one");
    }
    // gridPoints holds one number for all dimensions, so a grid such as 17, 17, 9 has no place to
    // go. The message lists every dimension to show which one differs.
    for (unsigned i = 1; i < inputs; ++i) {
        if (grid[i] != grid[0]) {
            std::string points;
            for (unsigned k = 0; k < inputs; ++k) {
                points += (k == 0 ? "" : ", ") + std::to_string(grid[k]);
            }
            return refuse("has a CLUT whose grid points differ between dimensions (" + points +
                          "); this converter needs the same number in every dimension");
        }
    }

    inputChannels = static_cast<std::uint8_t>(inputs);
    outputChannels = static_cast<std::uint8_t>(outputs);
    gridPoints = inputs > 0 ? grid[0] : 0;
    // The other elements were zeroed at the start, so setting the diagonal completes the identity.
    matrix[0] = matrix[4] = matrix[8] = kFixedOne;
    try {
        mapCurves(curvesA, inputTables, inputEntries);
        mapCurves(curvesB, outputTables, outputEntries);
        clut.reserve(static_cast<std::size_t>(clutValues));
        const std::uint8_t* values = reader.at(offsetClut + kClutHeaderSize);
        for (std::size_t i = 0; i < clutValues; ++i) {
            // Multiplying by 257 spreads 8 bits exactly over 16: 0 stays 0, 128 becomes 32896 and
            // 255 becomes 65535.
            clut.push_back(precision == 1 ? values[i] * 257.0 : readBigEndian16(values + 2 * i));
        }
    } catch (const std::bad_alloc&) {
        return refuse("needs more memory for its tables than there is");
    }
    return 1;
}

int LutAtoBType::writeClut(std::vector<std::uint8_t>&) const { return 0; }

int LutAtoBType::writeInputTables(std::vector<std::uint8_t>&) const { return 0; }

int LutAtoBType::writeOutputTables(std::vector<std::uint8_t>&) const { return 0; }

// Builds the whole tag in memory, big-endian throughout. An empty vector means that it could not
// be made; no partly written tag is returned.
std::vector<std::uint8_t> LutAtoBType::lut16Tag() const {
    // The entry counts are zero until parse has mapped the curves, so an object that was never
    // filled ends here.
    if (inputEntries == 0 || outputEntries == 0 || clutCount() > kClutCountLimit) {
        return {};
    }
    std::vector<std::uint8_t> tag;
    try {
        // Filling with zeros also settles the reserved bytes, which are not written below. The
        // size must cover the fixed part and all three regions, since putWord does not check its
        // position.
        tag.assign(static_cast<std::size_t>(expectedTagSize()), 0);
    } catch (const std::bad_alloc&) {
        return {};
    }
    // Writes the highest byte first: 0x00010000 becomes 00 01 00 00.
    auto putWord = [&tag](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            tag[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
        }
    };
    putWord(0, kSignatureLut16);
    tag[8] = inputChannels;
    tag[9] = outputChannels;
    tag[10] = gridPoints;
    // Nine words from byte 12 to byte 47, right before the entry counts.
    for (std::size_t k = 0; k < 9; ++k) {
        putWord(12 + 4 * k, static_cast<std::uint32_t>(matrix[k]));
    }
    // The counts are 16-bit numbers, high byte first: 4096 is stored as 0x10, 0x00.
    tag[48] = static_cast<std::uint8_t>(inputEntries >> 8);
    tag[49] = static_cast<std::uint8_t>(inputEntries & 0xFF);
    tag[50] = static_cast<std::uint8_t>(outputEntries >> 8);
    tag[51] = static_cast<std::uint8_t>(outputEntries & 0xFF);
    // The regions follow the fixed part. The first one that fails stops the rest, and the tag is
    // given up.
    if (!writeRegion(tag, Region::InputTables, kLut16FixedSize) || !writeRegion(tag, Region::Clut, kLut16FixedSize) ||
        !writeRegion(tag, Region::OutputTables, kLut16FixedSize)) {
        return {};
    }
    return tag;
}

}  // namespace linkcore
