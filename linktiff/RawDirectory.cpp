/*
 * Reads TIFF directories as raw entries, through the seek and read procedures of an already open
 * TIFF. rawFileOf supplies the reader, the byte order and the layout; firstDirectoryOffset tells
 * where to begin, and readRawDirectory returns one directory and the offset of the next, so a
 * caller can walk the chain until it gets 0. Values are not fetched: an entry says only where its
 * value lies. A failed read shows as an empty list or a zero offset.
 */
#include "RawDirectory.h"

#include <cstdio>
#include <limits>

namespace linktiff {

namespace {

// More entries than any real directory has; a count past it is damage, and
// reading it would only waste memory.
constexpr std::uint64_t kMostEntries = 65535;

std::uint64_t readNumber(const std::uint8_t* bytes, std::size_t width, bool bigEndian) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        // Visits the most significant byte first in either order: the bytes 01 02 give 258 when
        // big-endian and 513 when little-endian.
        const std::size_t at = bigEndian ? i : width - 1 - i;
        value = (value << 8) | bytes[at];
    }
    return value;
}

}  // namespace

RawFile rawFileOf(TIFF* tiff) {
    RawFile file;
    file.bigEndian = TIFFIsBigEndian(tiff) != 0;
    file.bigTiff = TIFFIsBigTIFF(tiff) != 0;
    const thandle_t handle = TIFFClientdata(tiff);
    const TIFFSeekProc seek = TIFFGetSeekProc(tiff);
    const TIFFReadWriteProc read = TIFFGetReadProc(tiff);
    // Holds the TIFF's client handle, so it must not be called once the TIFF is closed. Each call
    // moves the position of that handle and does not put it back. A short read counts as a
    // failure.
    file.read = [handle, seek, read](std::uint64_t offset, void* data, std::size_t size) {
        if (size > static_cast<std::size_t>(std::numeric_limits<tmsize_t>::max()) ||
            seek(handle, offset, SEEK_SET) != offset) {
            return false;
        }
        return read(handle, data, static_cast<tmsize_t>(size)) == static_cast<tmsize_t>(size);
    };
    return file;
}

std::uint32_t typeWidth(std::uint16_t type) {
    switch (type) {
    case TIFF_BYTE:
    case TIFF_ASCII:
    case TIFF_SBYTE:
    case TIFF_UNDEFINED:
        return 1;
    case TIFF_SHORT:
    case TIFF_SSHORT:
        return 2;
    case TIFF_LONG:
    case TIFF_SLONG:
    case TIFF_FLOAT:
    case TIFF_IFD:
        return 4;
    case TIFF_RATIONAL:
    case TIFF_SRATIONAL:
    case TIFF_DOUBLE:
    case TIFF_LONG8:
    case TIFF_SLONG8:
    case TIFF_IFD8:
        return 8;
    default:
        // Callers take 0 as a type they do not know and must test for it before dividing by the
        // width.
        return 0;
    }
}

std::vector<RawEntry> readRawDirectory(const RawFile& file, std::uint64_t offset, std::uint64_t* next) {
    const std::size_t countWidth = file.bigTiff ? 8 : 2;
    const std::size_t entryWidth = file.bigTiff ? 20 : 12;
    const std::size_t valueWidth = file.bigTiff ? 8 : 4;
    std::uint8_t number[8] = {};
    if (next != nullptr) {
        *next = 0;
    }
    if (offset == 0 || !file.read(offset, number, countWidth)) {
        return {};
    }
    const std::uint64_t count = readNumber(number, countWidth, file.bigEndian);
    // A classic count has two bytes and cannot pass the limit; only a BigTIFF's eight-byte count
    // can. Checked before the allocation, it holds the buffer to 65535 x 20 + 8 bytes.
    if (count == 0 || count > kMostEntries) {
        return {};
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * entryWidth + valueWidth);
    const std::uint64_t entriesAt = offset + countWidth;
    // The pointer to the next directory may be missing at the end of a file.
    const bool hasNext = file.read(entriesAt, bytes.data(), bytes.size());
    // Tries again without the trailing pointer; next then stays 0, which reads as the end of the
    // chain.
    if (!hasNext && !file.read(entriesAt, bytes.data(), bytes.size() - valueWidth)) {
        return {};
    }
    std::vector<RawEntry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = bytes.data() + i * entryWidth;
        RawEntry raw;
        raw.tag = static_cast<std::uint16_t>(readNumber(entry, 2, file.bigEndian));
        raw.type = static_cast<std::uint16_t>(readNumber(entry + 2, 2, file.bigEndian));
        // The count of values takes 4 bytes in a classic entry, unlike the 2-byte count of entries
        // that countWidth describes.
        raw.count = readNumber(entry + 4, countWidth == 8 ? 8 : 4, file.bigEndian);
        raw.entryAt = entriesAt + i * entryWidth;
        const std::uint64_t width = typeWidth(raw.type);
        // Dividing avoids the overflow that a huge count times the width could cause. In a classic
        // file 4 / 2 lets two SHORTs sit in the entry, while three lie elsewhere. An unknown type
        // is taken to hold an offset.
        const bool inEntry = width != 0 && raw.count <= valueWidth / width;
        // Past the tag (2 bytes), the type (2) and the count (4, or 8 in a BigTIFF).
        const std::size_t valueField = file.bigTiff ? 12 : 8;
        raw.valueAt = inEntry ? raw.entryAt + valueField : readNumber(entry + valueField, valueWidth, file.bigEndian);
        entries.push_back(raw);
    }
    if (next != nullptr && hasNext) {
        *next = readNumber(bytes.data() + count * entryWidth, valueWidth, file.bigEndian);
    }
    return entries;
}

std::uint64_t firstDirectoryOffset(const RawFile& file) {
    std::uint8_t header[16] = {};
    const std::size_t size = file.bigTiff ? 16 : 8;
    if (!file.read(0, header, size)) {
        return 0;
    }
    return file.bigTiff ? readNumber(header + 8, 8, file.bigEndian) : readNumber(header + 4, 4, file.bigEndian);
}

std::optional<RawEntry> findEntry(const std::vector<RawEntry>& entries, std::uint16_t tag) {
    for (const RawEntry& entry : entries) {
        if (entry.tag == tag) {
            // The first of several entries with the same tag wins, and it is returned as a copy
            // that does not depend on the list.
            return entry;
        }
    }
    return std::nullopt;
}

}  // namespace linktiff
