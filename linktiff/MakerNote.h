// Whether an EXIF maker note can be copied to another place in another file.
//
// A maker note is a block of bytes in the maker's own layout; most are a
// TIFF-style directory whose entries point at their values by offsets. Some
// count those offsets from the note itself (or from a TIFF header inside
// it), and such a note reads the same wherever it lies. Others count them
// from the start of the file the note was written into: once the note is
// copied to another position, every offset points at other bytes. The
// output's EXIF directory is laid out afresh, so such a note cannot keep its
// offsets, and it is left out rather than written broken.
#pragma once

#include <cstddef>
#include <cstdint>

namespace linktiff {

struct MakerNotePlace {
    // The note's position in its file, from the TIFF header (the offset its
    // EXIF entry holds).
    std::uint64_t offset = 0;
    // The byte order of the file it was read from, and of the file it is to
    // be written into: a directory in the file's order, with no order of its
    // own, would be read in the new file's.
    bool fileBigEndian = false;
    bool outputBigEndian = false;
};

// True when the note reads the same at another position of the output:
// a directory whose values lie in the entries or are addressed from the
// note itself or from a TIFF header inside it; or a note in which no
// directory is found at all (a text, or a block of the maker's own, whose
// bytes hold nothing recognisable as an offset). False for a directory
// addressed from the start of its file, or whose values lie outside the note
// however they are counted.
bool makerNoteIsMovable(const std::uint8_t* note, std::size_t size, const MakerNotePlace& place);

}  // namespace linktiff
