#include "MakerNote.h"

#include <limits>
#include <vector>

#include "RawDirectory.h"

namespace linktiff {

namespace {

// No note's directory has more entries; random bytes read as a count mostly do.
constexpr std::uint32_t kMostNoteEntries = 512;
// Where a note's own header, if any, ends: its directory or a TIFF header of
// its own starts within this many bytes.
constexpr std::size_t kHeaderReach = 32;

std::uint32_t read16(const std::uint8_t* p, bool bigEndian) {
    return bigEndian ? static_cast<std::uint32_t>((p[0] << 8) | p[1]) : static_cast<std::uint32_t>((p[1] << 8) | p[0]);
}

std::uint32_t read32(const std::uint8_t* p, bool bigEndian) {
    return bigEndian ? (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
                           (static_cast<std::uint32_t>(p[2]) << 8) | p[3]
                     : (static_cast<std::uint32_t>(p[3]) << 24) | (static_cast<std::uint32_t>(p[2]) << 16) |
                           (static_cast<std::uint32_t>(p[1]) << 8) | p[0];
}

// A place where the note's directory may start, the byte order it would be
// read in, and where its offsets would count from when they count from the
// note: its start, or a TIFF header inside it.
struct Candidate {
    std::size_t start = 0;
    bool bigEndian = false;
    bool orderOfItsOwn = false;
    std::size_t base = 0;
};

struct Value {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// Reads the directory at `at` if the bytes there are one: a count of entries
// that fit in the note, every entry of a type TIFF defines. Collects the
// values that lie outside the entries.
bool readDirectory(const std::uint8_t* note, std::size_t size, const Candidate& at, std::size_t& entriesEnd,
                   std::vector<Value>& values) {
    values.clear();
    if (at.start > size || size - at.start < 2) {
        return false;
    }
    const std::uint32_t count = read16(note + at.start, at.bigEndian);
    if (count == 0 || count > kMostNoteEntries || (size - at.start - 2) / 12 < count) {
        return false;
    }
    entriesEnd = at.start + 2 + std::size_t{count} * 12;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = note + at.start + 2 + std::size_t{i} * 12;
        const std::uint16_t type = static_cast<std::uint16_t>(read16(entry + 2, at.bigEndian));
        const std::uint32_t width = type >= TIFF_BYTE && type <= TIFF_IFD ? typeWidth(type) : 0;
        if (width == 0) {
            return false;
        }
        const std::uint64_t length = std::uint64_t{read32(entry + 4, at.bigEndian)} * width;
        if (length > 4) {
            values.push_back(Value{read32(entry + 8, at.bigEndian), length});
        }
    }
    return true;
}

// Whether every value, its offset moved by `shift`, lies in the note and
// clear of the directory's entries.
bool valuesInNote(const std::vector<Value>& values, std::int64_t shift, std::size_t size, const Candidate& at,
                  std::size_t entriesEnd) {
    for (const Value& value : values) {
        const std::int64_t begin = static_cast<std::int64_t>(value.offset) + shift;
        if (begin < 0 || value.length > size || static_cast<std::uint64_t>(begin) > size - value.length) {
            return false;
        }
        const std::uint64_t end = static_cast<std::uint64_t>(begin) + value.length;
        if (static_cast<std::uint64_t>(begin) < entriesEnd && end > at.start) {
            return false;
        }
    }
    return true;
}

bool isLetter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::vector<Candidate> candidates(const std::uint8_t* note, std::size_t size, bool fileBigEndian) {
    std::vector<Candidate> found;
    // A TIFF header of the note's own: its directory, byte order and offsets
    // are its own.
    for (std::size_t at = 0; at + 8 <= size && at <= kHeaderReach; ++at) {
        const bool little = note[at] == 'I' && note[at + 1] == 'I' && note[at + 2] == 42 && note[at + 3] == 0;
        const bool big = note[at] == 'M' && note[at + 1] == 'M' && note[at + 2] == 0 && note[at + 3] == 42;
        const std::uint32_t directory = little || big ? read32(note + at + 4, big) : 0;
        if (directory != 0 && directory <= size - at) {
            found.push_back(Candidate{at + directory, big, true, at});
        }
    }
    // A directory at the very start, in the file's byte order.
    found.push_back(Candidate{0, fileBigEndian, false, 0});
    // A directory after a header that names the maker (letters first),
    // perhaps ending in a byte order mark of its own.
    if (size >= 3 && isLetter(note[0]) && isLetter(note[1]) && isLetter(note[2])) {
        for (std::size_t at = 4; at <= kHeaderReach && at < size; at += 2) {
            const bool little = note[at - 2] == 'I' && note[at - 1] == 'I';
            const bool big = note[at - 2] == 'M' && note[at - 1] == 'M';
            found.push_back(Candidate{at, (little || big) ? big : fileBigEndian, little || big, 0});
        }
    }
    return found;
}

}  // namespace

bool makerNoteIsMovable(const std::uint8_t* note, std::size_t size, const MakerNotePlace& place) {
    std::vector<Value> values;
    for (const Candidate& at : candidates(note, size, place.fileBigEndian)) {
        std::size_t entriesEnd = 0;
        if (!readDirectory(note, size, at, entriesEnd, values)) {
            continue;
        }
        // The first directory found decides. Read in another order than its
        // own, its counts and offsets would be other numbers.
        if (!at.orderOfItsOwn && place.fileBigEndian != place.outputBigEndian) {
            return false;
        }
        if (values.empty()) {
            return true;
        }
        const bool fromFile = place.offset <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
                              valuesInNote(values, -static_cast<std::int64_t>(place.offset), size, at, entriesEnd);
        if (fromFile) {
            return false;
        }
        return valuesInNote(values, static_cast<std::int64_t>(at.base), size, at, entriesEnd);
    }
    return true;
}

}  // namespace linktiff
