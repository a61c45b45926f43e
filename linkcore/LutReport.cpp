// Text report of a LUT's curves and CLUT, for inspecting a transform by eye.
//
// Values are shown on two scales: percent (0 to 100, the scale of L*) and
// signed (-128 to 127, the scale of a* and b*). Which columns are Lab follows
// from the direction of the tag.
#include "IccSignatures.h"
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
void printCurvesByPosition(TextBuffer& text, const std::vector<double>& table, unsigned channels, unsigned entries) {
    const std::size_t count = printable(table, std::uint64_t{channels} * entries);
    for (std::size_t i = 0; i < count; ++i) {
        text.add(formatted("%3.3lf\t%3.3lf\n", position(i % entries, entries), percent(table[i])));
    }
}

// Curves channel after channel, each line the entry's index and its value:
// channel 0 in percent (L*), the others signed (a*, b*, ...).
void printCurvesByIndex(TextBuffer& text, const std::vector<double>& table, unsigned channels, unsigned entries) {
    const std::size_t count = printable(table, std::uint64_t{channels} * entries);
    for (std::size_t i = 0; i < count; ++i) {
        const bool firstChannel = i < entries;
        text.add(formatted("%d\t%3.3lf\n", static_cast<int>(i % entries),
                           firstChannel ? percent(table[i]) : signedScale(table[i])));
    }
}

// One line per grid point, each beginning with the line break and ending with
// a tab. With labColumns the first value of a point is in percent and the
// others signed; otherwise every value is in percent.
void printClut(TextBuffer& text, const std::vector<double>& clut, std::uint64_t clutCount, unsigned outputChannels,
               bool labColumns) {
    const std::size_t count = outputChannels == 0 ? 0 : printable(clut, clutCount);
    for (std::size_t j = 0; j < count; ++j) {
        const bool firstOfPoint = j % outputChannels == 0;
        if (firstOfPoint) {
            text.add("\n");
        }
        text.add(formatted("%3.3lf\t", firstOfPoint || !labColumns ? percent(clut[j]) : signedScale(clut[j])));
    }
}

}  // namespace

void LutType::report(MessageSink& sink) const {
    switch (tagSignature) {
    case kSignatureA2B0:
    case kSignatureA2B1:
    case kSignatureA2B2:
        reportA2B(sink);
        break;
    case kSignatureB2A0:
    case kSignatureB2A1:
    case kSignatureB2A2:
    case kSignatureGamut:
        reportB2A(sink);
        break;
    default:
        break;
    }
}

void LutType::reportA2B(MessageSink& sink) const {
    TextBuffer text(sink);
    printCurvesByPosition(text, inputTables, inputChannels, inputEntries);
    printClut(text, clut, clutCount(), outputChannels, true);
    text.add("\n");
    if (outputChannels != 3) {
        // No line break: the first output-curve line continues this one.
        text.add(formatted("Number of Output channel is %d, expected is 3, So data format may be wrong.",
                           static_cast<int>(outputChannels)));
    }
    printCurvesByIndex(text, outputTables, outputChannels, outputEntries);
}

void LutType::reportB2A(MessageSink& sink) const {
    TextBuffer text(sink);
    if (inputChannels != 3) {
        // No line break: the first input-curve line continues this one.
        text.add(formatted("Number of Input channel is %d, expected is 3, So data format may be wrong.",
                           static_cast<int>(inputChannels)));
    }
    printCurvesByIndex(text, inputTables, inputChannels, inputEntries);
    printClut(text, clut, clutCount(), outputChannels, false);
    text.add("\n");
    printCurvesByPosition(text, outputTables, outputChannels, outputEntries);
}

void LutType::reportA2B() const { reportA2B(standardStreams()); }

void LutType::reportB2A() const { reportB2A(standardStreams()); }

}  // namespace linkcore
