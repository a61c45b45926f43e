#include "LutType.h"

#include <new>

#include "ByteOrder.h"
#include "IccSignatures.h"

namespace linkcore {

namespace {

constexpr std::size_t kMatrixOffset = 12;
constexpr std::uint64_t kSaturated = LutType::kClutCountLimit + 1;

// a * b, or kSaturated when the product would pass the limit. Operands are
// never above kSaturated, so the product fits in 64 bits.
std::uint64_t saturatingMultiply(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t product = a * b;
    return product > LutType::kClutCountLimit ? kSaturated : product;
}

}  // namespace

std::uint64_t LutType::clutCount() const {
    std::uint64_t count = 1;  // pow(g, 0) == 1, also for g == 0
    for (unsigned i = 0; i < inputChannels; ++i) {
        count = saturatingMultiply(count, gridPoints);
    }
    return saturatingMultiply(count, outputChannels);
}

std::uint64_t LutType::expectedTagSize() const {
    // Each term is at most 2^31 or 255 * 65535, so the sum cannot wrap.
    const std::uint64_t values = std::uint64_t{inputChannels} * inputEntries + clutCount() +
                                 std::uint64_t{outputChannels} * outputEntries;
    const std::uint64_t fixed = bytesPerEntry() == 1 ? kLut8FixedSize : kLut16FixedSize;
    return fixed + bytesPerEntry() * values;
}

int LutType::parseTag(const ProfileTagEntry& entry, std::uint32_t ownType, std::size_t fixedSize) {
    if (entry.typeSignature != ownType) {
        return 0;
    }
    tagSignature = entry.signature;
    inputTables.clear();
    clut.clear();
    outputTables.clear();

    const std::vector<std::uint8_t>& data = entry.data;
    if (data.size() < fixedSize) {
        return 0;
    }
    inputChannels = data[8];
    outputChannels = data[9];
    gridPoints = data[10];
    for (std::size_t k = 0; k < 9; ++k) {
        matrix[k] = readBigEndian32(&data[kMatrixOffset + 4 * k]);
    }
    const std::size_t width = bytesPerEntry();
    if (width == 2) {
        inputEntries = readBigEndian16(&data[48]);
        outputEntries = readBigEndian16(&data[50]);
    }

    const std::uint64_t count = clutCount();
    const std::uint64_t expected = expectedTagSize();
    if (count > kClutCountLimit || data.size() < expected ||
        data.size() > expected + kMaxTrailingBytes) {
        return 0;
    }

    // The size test above guarantees every read below lies inside data.
    const std::uint8_t* cursor = data.data() + fixedSize;
    auto readTable = [&](std::vector<double>& table, std::size_t values) {
        table.reserve(values);
        for (std::size_t i = 0; i < values; ++i, cursor += width) {
            table.push_back(width == 1 ? cursor[0] * 257.0 : static_cast<double>(readBigEndian16(cursor)));
        }
    };
    // A tag the file really holds may still need more memory as doubles than
    // the process has: that is a rejected tag, not a crash.
    try {
        readTable(inputTables, std::size_t{inputChannels} * inputEntries);
        readTable(clut, static_cast<std::size_t>(count));
        readTable(outputTables, std::size_t{outputChannels} * outputEntries);
    } catch (const std::bad_alloc&) {
        inputTables = {};
        clut = {};
        outputTables = {};
        return 0;
    }
    return 1;
}

Lut8Type::Lut8Type() {
    // lut8 tables always have 256 entries; the tag does not store the counts.
    inputEntries = 256;
    outputEntries = 256;
}

int Lut8Type::parse(ProfileTagEntry entry) { return parseTag(entry, kSignatureLut8, kLut8FixedSize); }

int Lut16Type::parse(ProfileTagEntry entry) { return parseTag(entry, kSignatureLut16, kLut16FixedSize); }

int Lut8Type::writeInputTables(std::vector<std::uint8_t>& target) const {
    return writeRegion(target, Region::InputTables, kLut8FixedSize);
}

int Lut8Type::writeClut(std::vector<std::uint8_t>& target) const {
    return writeRegion(target, Region::Clut, kLut8FixedSize);
}

int Lut8Type::writeOutputTables(std::vector<std::uint8_t>& target) const {
    return writeRegion(target, Region::OutputTables, kLut8FixedSize);
}

int Lut16Type::writeInputTables(std::vector<std::uint8_t>& target) const {
    return writeRegion(target, Region::InputTables, kLut16FixedSize);
}

int Lut16Type::writeClut(std::vector<std::uint8_t>& target) const {
    return writeRegion(target, Region::Clut, kLut16FixedSize);
}

int Lut16Type::writeOutputTables(std::vector<std::uint8_t>& target) const {
    return writeRegion(target, Region::OutputTables, kLut16FixedSize);
}

}  // namespace linkcore
