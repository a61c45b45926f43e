// Raw lut8/lut16/lutAtoB tag bytes through parsing, the table writers (for
// lutAtoB: the lut16 tag of the mapped tables) and the report.
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "IccSignatures.h"
#include "LutAtoBType.h"
#include "LutType.h"
#include "MessageSink.h"

namespace {

linkcore::ProfileTagEntry entryOf(const std::uint8_t* data, std::size_t size) {
    linkcore::ProfileTagEntry entry;
    entry.data.assign(data, data + size);
    entry.signature = linkcore::kSignatureA2B0;
    entry.size = static_cast<std::uint32_t>(size);
    entry.offset = 144;
    if (size >= 4) {
        entry.typeSignature = (std::uint32_t{data[0]} << 24) | (std::uint32_t{data[1]} << 16) |
                              (std::uint32_t{data[2]} << 8) | data[3];
    }
    return entry;
}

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
    const std::uint32_t ownType = lut16 ? linkcore::kSignatureLut16 : linkcore::kSignatureLut8;
    const linkcore::ProfileTagEntry entry = entryOf(data, size);
    const std::unique_ptr<linkcore::LutType> lut = makeLut(lut16);
    const int parsed = lut->parse(entry);
    linkfuzz::check(parsed == 0 || entry.typeSignature == ownType, "only a tag of the kind's own type parses");
    if (parsed != 1) {
        return;
    }
    checkWriters(*lut, entry.data);
    // The reports' text is only produced, never read.
    linkcore::SilentSink silent;
    lut->report(silent);
    lut->tagSignature = linkcore::kSignatureB2A0;
    lut->report(silent);
}

bool isWord(double value) { return value >= 0 && value <= 65535 && value == static_cast<double>(static_cast<int>(value)); }

// A mapped lutAtoB tag holds lut16 tables exactly as its counts describe,
// which the lut16 tag it offers gives back unchanged; a refused one says why.
void parseAtoB(const std::uint8_t* data, std::size_t size) {
    const linkcore::ProfileTagEntry entry = entryOf(data, size);
    linkcore::LutAtoBType lut;
    const int parsed = lut.parse(entry);
    linkfuzz::check(parsed == 0 || entry.typeSignature == linkcore::kSignatureLutAtoB,
                    "only an 'mAB ' tag parses");
    linkfuzz::check((parsed == 1) == lut.refusal().empty(), "a refused tag, and only that, has a reason");
    if (parsed != 1) {
        linkfuzz::check(lut.clut.empty() && lut.inputTables.empty() && lut.outputTables.empty(),
                        "a refused tag holds no tables");
        return;
    }
    linkfuzz::check(lut.inputEntries >= 2 && lut.inputEntries <= 4096 && lut.outputEntries >= 2 &&
                        lut.outputEntries <= 4096,
                    "mapped curves have 2 to 4096 entries");
    linkfuzz::check(lut.inputTables.size() == std::size_t{lut.inputChannels} * lut.inputEntries &&
                        lut.outputTables.size() == std::size_t{lut.outputChannels} * lut.outputEntries &&
                        lut.clut.size() == lut.clutCount(),
                    "mapped tables hold what their counts describe");
    for (const std::vector<double>* table : {&lut.inputTables, &lut.clut, &lut.outputTables}) {
        for (double value : *table) {
            linkfuzz::check(isWord(value), "mapped values are whole numbers from 0 to 65535");
        }
    }
    std::vector<std::uint8_t> copy = entry.data;
    linkfuzz::check(lut.writeInputTables(copy) == 0 && lut.writeClut(copy) == 0 && lut.writeOutputTables(copy) == 0 &&
                        copy == entry.data,
                    "the lut16 writers leave a lutAtoB tag alone");

    const std::vector<std::uint8_t> lut16 = lut.lut16Tag();
    linkcore::Lut16Type twin;
    linkfuzz::check(!lut16.empty() && twin.parse(entryOf(lut16.data(), lut16.size())) == 1,
                    "the mapped tables make a lut16 tag");
    linkfuzz::check(twin.inputChannels == lut.inputChannels && twin.outputChannels == lut.outputChannels &&
                        twin.gridPoints == lut.gridPoints && twin.inputEntries == lut.inputEntries &&
                        twin.outputEntries == lut.outputEntries && twin.inputTables == lut.inputTables &&
                        twin.clut == lut.clut && twin.outputTables == lut.outputTables,
                    "the lut16 tag holds the mapped tables");
    linkcore::SilentSink silent;
    lut.report(silent);
    lut.tagSignature = linkcore::kSignatureB2A0;
    lut.report(silent);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Every kind sees every tag: those of another type must refuse it.
    parseAs(false, data, size);
    parseAs(true, data, size);
    parseAtoB(data, size);
    return 0;
}
