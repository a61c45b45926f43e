// Text report of a LUT's curves and CLUT, for inspecting a transform by eye.
//
// Values are shown on two scales: percent (0 to 100, the scale of L*) and
// signed (-128 to 127, the scale of a* and b*). Which columns are Lab follows
// from the direction of the tag.
#include <cstdio>

#include "ByteOrder.h"
#include "LutType.h"

namespace linkcore {

namespace {

double percent(double value) { return value / 655.35; }

double signedScale(double value) { return value / 257.0 - 128.0; }

// Position of entry k in a curve of n entries as a percentage of the input
// range. A curve of a single entry has that entry at the start of the range.
double position(std::size_t k, std::size_t n) {
    return n > 1 ? static_cast<double>(k) / static_cast<double>(n - 1) * 100.0 : 0.0;
}

// How many values of a table the report prints: as many as the counts
// describe, but never more than the table holds (it is empty after a rejected
// tag while the counts are set).
std::size_t printable(const std::vector<double>& table, std::uint64_t described) {
    return described < table.size() ? static_cast<std::size_t>(described) : table.size();
}

// Curves channel after channel, each line the entry's position and its value
// in percent.
void printCurvesByPosition(const std::vector<double>& table, unsigned channels, unsigned entries) {
    const std::size_t count = printable(table, std::uint64_t{channels} * entries);
    for (std::size_t i = 0; i < count; ++i) {
        std::printf("%3.3lf\t%3.3lf\n", position(i % entries, entries), percent(table[i]));
    }
}

// Curves channel after channel, each line the entry's index and its value:
// channel 0 in percent (L*), the others signed (a*, b*, ...).
void printCurvesByIndex(const std::vector<double>& table, unsigned channels, unsigned entries) {
    const std::size_t count = printable(table, std::uint64_t{channels} * entries);
    for (std::size_t i = 0; i < count; ++i) {
        const bool firstChannel = i < entries;
        std::printf("%d\t%3.3lf\n", static_cast<int>(i % entries),
                    firstChannel ? percent(table[i]) : signedScale(table[i]));
    }
}

// One line per grid point, each beginning with the line break and ending with
// a tab. With labColumns the first value of a point is in percent and the
// others signed; otherwise every value is in percent.
void printClut(const std::vector<double>& clut, std::uint64_t clutCount, unsigned outputChannels,
               bool labColumns) {
    const std::size_t count = outputChannels == 0 ? 0 : printable(clut, clutCount);
    for (std::size_t j = 0; j < count; ++j) {
        const bool firstOfPoint = j % outputChannels == 0;
        if (firstOfPoint) {
            std::printf("\n");
        }
        std::printf("%3.3lf\t", firstOfPoint || !labColumns ? percent(clut[j]) : signedScale(clut[j]));
    }
}

}  // namespace

void LutType::report() const {
    switch (tagSignature) {
    case makeSignature("A2B0"):
    case makeSignature("A2B1"):
    case makeSignature("A2B2"):
        reportA2B();
        break;
    case makeSignature("B2A0"):
    case makeSignature("B2A1"):
    case makeSignature("B2A2"):
    case makeSignature("gamt"):
        reportB2A();
        break;
    default:
        break;
    }
}

void LutType::reportA2B() const {
    printCurvesByPosition(inputTables, inputChannels, inputEntries);
    printClut(clut, clutCount(), outputChannels, true);
    std::printf("\n");
    if (outputChannels != 3) {
        // No line break: the first output-curve line continues this one.
        std::printf("Number of Output channel is %d, expected is 3, So data format may be wrong.",
                    static_cast<int>(outputChannels));
    }
    printCurvesByIndex(outputTables, outputChannels, outputEntries);
}

void LutType::reportB2A() const {
    if (inputChannels != 3) {
        // No line break: the first input-curve line continues this one.
        std::printf("Number of Input channel is %d, expected is 3, So data format may be wrong.",
                    static_cast<int>(inputChannels));
    }
    printCurvesByIndex(inputTables, inputChannels, inputEntries);
    printClut(clut, clutCount(), outputChannels, false);
    std::printf("\n");
    printCurvesByPosition(outputTables, outputChannels, outputEntries);
}

}  // namespace linkcore
