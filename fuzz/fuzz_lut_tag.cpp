// Raw lut8/lut16 tag bytes through parsing, the table writers and the report.
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "LutType.h"

namespace {

constexpr std::uint32_t kLut8 = 0x6D667431;   // 'mft1'
constexpr std::uint32_t kLut16 = 0x6D667432;  // 'mft2'
constexpr std::uint32_t kA2B0 = 0x41324230;
constexpr std::uint32_t kB2A0 = 0x42324130;

std::unique_ptr<linkcore::LutType> makeLut(bool lut16) {
    if (lut16) {
        return std::make_unique<linkcore::Lut16Type>();
    }
    return std::make_unique<linkcore::Lut8Type>();
}

// The tables written back into a copy of the tag give the same bytes: the
// values round-trip exactly and nothing outside the regions is touched. Into
// a target cut short, a writer either stores its whole region or nothing.
void checkWriters(const linkcore::LutType& lut, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> copy = data;
    linkfuzz::check(lut.writeInputTables(copy) == 1, "input tables written");
    linkfuzz::check(lut.writeClut(copy) == 1, "CLUT written");
    linkfuzz::check(lut.writeOutputTables(copy) == 1, "output tables written");
    linkfuzz::check(copy == data, "tables written back give the parsed bytes");

    std::vector<std::uint8_t> shortCopy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(data.size() / 2));
    const std::vector<std::uint8_t> shortOriginal = shortCopy;
    lut.writeInputTables(shortCopy);
    lut.writeClut(shortCopy);
    lut.writeOutputTables(shortCopy);
    linkfuzz::check(shortCopy == shortOriginal, "writers into a short target keep its bytes");
}

void parseAs(bool lut16, const std::uint8_t* data, std::size_t size) {
    const std::uint32_t ownType = lut16 ? kLut16 : kLut8;
    linkcore::ProfileTagEntry entry;
    entry.data.assign(data, data + size);
    entry.signature = kA2B0;
    entry.size = static_cast<std::uint32_t>(size);
    entry.offset = 144;
    if (size >= 4) {
        entry.typeSignature = (std::uint32_t{data[0]} << 24) | (std::uint32_t{data[1]} << 16) |
                              (std::uint32_t{data[2]} << 8) | data[3];
    }
    const std::unique_ptr<linkcore::LutType> lut = makeLut(lut16);
    const int parsed = lut->parse(entry);
    linkfuzz::check(parsed == 0 || entry.typeSignature == ownType, "only a tag of the kind's own type parses");
    if (parsed != 1) {
        return;
    }
    checkWriters(*lut, entry.data);
    lut->report();
    lut->tagSignature = kB2A0;
    lut->report();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    linkfuzz::silenceStdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Both kinds see every tag: the one of the other type must refuse it.
    parseAs(false, data, size);
    parseAs(true, data, size);
    return 0;
}
