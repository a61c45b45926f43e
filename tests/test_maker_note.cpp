// Which maker notes can be copied to another place of another file: those
// whose values lie in their entries or are addressed from the note itself (or
// from a TIFF header inside it), and notes without a directory; not those
// addressed from the start of their file, nor those whose values lie outside
// them, nor those whose directory would be read in another byte order.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "MakerNote.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kPlace = 5000;  // the note's offset in its file

void append(Bytes& bytes, std::uint32_t value, int size, bool bigEndian) {
    for (int i = 0; i < size; ++i) {
        const int shift = 8 * (bigEndian ? size - 1 - i : i);
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// The literal's bytes, NULs inside it included, less the one that ends it.
template <std::size_t N>
Bytes text(const char (&literal)[N]) {
    return Bytes(literal, literal + N - 1);
}

// `prefix`, then a directory of two entries: a SHORT held in its entry and,
// unless `inline`, a 12-byte text after the directory, whose offset is its
// position in the note plus `shift`.
Bytes note(const Bytes& prefix, bool bigEndian, std::int64_t shift, bool inlineOnly = false) {
    Bytes bytes = prefix;
    const std::uint32_t entries = inlineOnly ? 1 : 2;
    append(bytes, entries, 2, bigEndian);
    append(bytes, 1, 2, bigEndian);  // tag 1: SHORT 7, in the entry
    append(bytes, 3, 2, bigEndian);
    append(bytes, 1, 4, bigEndian);
    append(bytes, 7, 2, bigEndian);
    append(bytes, 0, 2, bigEndian);
    const std::size_t textAt = bytes.size() + (inlineOnly ? 0 : 12) + 4;
    if (!inlineOnly) {
        append(bytes, 2, 2, bigEndian);  // tag 2: ASCII[12], after the directory
        append(bytes, 2, 2, bigEndian);
        append(bytes, 12, 4, bigEndian);
        append(bytes, static_cast<std::uint32_t>(static_cast<std::int64_t>(textAt) + shift), 4, bigEndian);
    }
    append(bytes, 0, 4, bigEndian);  // no next directory
    if (!inlineOnly) {
        const Bytes value = text("Model Seven");
        bytes.insert(bytes.end(), value.begin(), value.end());
        bytes.push_back(0);
    }
    return bytes;
}

Bytes withTiffHeader(const Bytes& signature, bool bigEndian) {
    Bytes bytes = signature;
    const Bytes header = bigEndian ? Bytes{'M', 'M', 0, 42} : Bytes{'I', 'I', 42, 0};
    bytes.insert(bytes.end(), header.begin(), header.end());
    append(bytes, 8, 4, bigEndian);  // the directory right after the header
    return bytes;
}

TEST(MakerNote, MovableOnlyWhenItsOffsetsDoNotCountFromItsFile) {
    const Bytes signature = text("MAKER\0\0\0");
    const Bytes header = withTiffHeader(text("MAKER\0"), false);
    const Bytes bigHeader = withTiffHeader(text("MAKER\0"), true);
    const std::int64_t fromHeader = -6;  // the header's place in the note
    const struct {
        const char* name;
        Bytes note;
        bool outputBigEndian;
        bool movable;
    } cases[] = {
        {"a directory addressed from the file's start", note({}, false, kPlace), false, false},
        {"a directory addressed from the note's start", note({}, false, 0), false, true},
        {"the maker's signature, then a directory addressed from the note", note(signature, false, 0), false, true},
        {"a TIFF header of its own", note(header, false, fromHeader), false, true},
        {"a big-endian TIFF header of its own in a little-endian file", note(bigHeader, true, fromHeader), false, true},
        {"after a signature, addressed from the file's start", note(signature, false, kPlace), false, false},
        {"values in the entries only", note({}, false, 0, true), false, true},
        {"values outside the note however counted", note({}, false, 100000), false, false},
        {"a text, no directory", text("Maker text, version 2"), false, true},
        {"a directory in the file's byte order, into a file of the other", note({}, false, 0), true, false},
        {"a directory after a byte order mark of its own, into a file of the other", note(text("MAKER\0II"), false, 0),
         true, true},
        {"a TIFF header of its own, into a file of the other order", note(header, false, fromHeader), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        linktiff::MakerNotePlace place;
        place.offset = kPlace;
        place.outputBigEndian = c.outputBigEndian;
        EXPECT_EQ(linktiff::makerNoteIsMovable(c.note.data(), c.note.size(), place), c.movable);
    }
}

}  // namespace
