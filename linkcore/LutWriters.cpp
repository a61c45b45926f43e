// Writing a LUT's tables back into the bytes of a lut8 or lut16 tag: the
// inverse of the table reads of parse.
#include <cmath>
#include <cstdint>
#include <limits>

#include "LutType.h"

namespace linkcore {

namespace {

// A table value on the 0 to 65535 scale as the 16-bit word it stands for:
// rounded half up to a 32-bit integer, of which the low 16 bits are kept.
// Values no 32-bit integer can hold saturate (NaN counts as 0), so a field
// set by hand to something odd cannot make the conversion undefined.
std::uint16_t toWord(double value) {
    const double rounded = value + 0.5;
    std::int32_t whole = 0;
    if (std::isnan(rounded)) {
        whole = 0;
    } else if (rounded >= 2147483648.0) {
        whole = std::numeric_limits<std::int32_t>::max();
    } else if (rounded <= -2147483649.0) {
        whole = std::numeric_limits<std::int32_t>::min();
    } else {
        whole = static_cast<std::int32_t>(rounded);
    }
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(whole) & 0xFFFFu);
}

}  // namespace

int LutType::writeRegion(std::vector<std::uint8_t>& target, Region region, std::size_t fixedSize) const {
    const std::uint64_t inputCount = std::uint64_t{inputChannels} * inputEntries;
    const std::uint64_t clutValues = clutCount();
    const std::uint64_t outputCount = std::uint64_t{outputChannels} * outputEntries;
    if (clutValues > kClutCountLimit) {
        return 0;  // no tag can hold such a table, so there is no region to write
    }

    const std::vector<double>* table = &inputTables;
    std::uint64_t first = 0;  // values before the region
    std::uint64_t count = inputCount;
    if (region == Region::Clut) {
        table = &clut;
        first = inputCount;
        count = clutValues;
    } else if (region == Region::OutputTables) {
        table = &outputTables;
        first = inputCount + clutValues;
        count = outputCount;
    }
    if (table->size() < count) {
        return 0;  // the counts describe more values than the table holds
    }
    if (count == 0) {
        return 1;
    }

    // All terms are bounded (counts below 2^32, width 1 or 2): no wrap.
    const std::uint64_t width = bytesPerEntry();
    const std::uint64_t start = fixedSize + width * first;
    if (start + width * count > target.size()) {
        return 0;
    }
    std::uint8_t* out = target.data() + static_cast<std::size_t>(start);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t word = toWord((*table)[i]);
        if (width == 1) {
            out[i] = static_cast<std::uint8_t>(word / 257);
        } else {
            out[2 * i] = static_cast<std::uint8_t>(word >> 8);
            out[2 * i + 1] = static_cast<std::uint8_t>(word & 0xFF);
        }
    }
    return 1;
}

}  // namespace linkcore
