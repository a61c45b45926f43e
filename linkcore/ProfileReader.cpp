#include "ProfileReader.h"

#include <climits>
#include <cstdio>
#include <new>

#include "ByteOrder.h"
#include "Diagnostics.h"
#include "FileIdentity.h"
#include "LutAtoBType.h"

namespace linkcore {

namespace {

constexpr long kTagCountOffset = 128;

constexpr std::uint64_t kTagRecordSize = 12;

// Whether the file can be opened at all: tells a missing or unreadable file
// from one too short to be a profile.
bool isReadableFile(const std::string& path) {
    std::FILE* file = openFile(path, "rb");
    if (file == nullptr) {
        return false;
    }
    std::fclose(file);
    return true;
}

// Owns one open profile for the length of a read step.
class ProfileFile {
public:
    explicit ProfileFile(const std::string& path) : file_(openFile(path, "rb")) {}
    ~ProfileFile() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }
    ProfileFile(const ProfileFile&) = delete;
    ProfileFile& operator=(const ProfileFile&) = delete;

    bool isOpen() const { return file_ != nullptr; }

    // Total length of the file, or false when it cannot be told.
    bool length(std::uint64_t& result) {
        if (std::fseek(file_, 0, SEEK_END) != 0) {
            return false;
        }
        const long end = std::ftell(file_);
        if (end < 0) {
            return false;
        }
        result = static_cast<std::uint64_t>(end);
        return true;
    }

    // Reads exactly `count` bytes at `position`.
    bool readAt(std::uint64_t position, void* target, std::size_t count) {
        if (position > static_cast<std::uint64_t>(LONG_MAX) ||
            std::fseek(file_, static_cast<long>(position), SEEK_SET) != 0) {
            return false;
        }
        return std::fread(target, 1, count, file_) == count;
    }

private:
    std::FILE* file_;
};

}  // namespace

int ProfileHeader::read(const std::string& path) {
    ProfileFile file(path);
    return file.isOpen() && file.readAt(0, bytes_.data(), bytes_.size()) ? 1 : 0;
}

int ProfileTagTable::read(const std::string& path) {
    tagCount_ = 0;
    records_.clear();
    ProfileFile file(path);
    std::uint64_t fileLength = 0;
    std::uint8_t countBytes[4];
    if (!file.isOpen() || !file.length(fileLength) || !file.readAt(kTagCountOffset, countBytes, 4)) {
        return 0;
    }
    tagCount_ = readBigEndian32(countBytes);

    // The records must all lie in the file; checking this first keeps a hostile
    // count from sizing anything.
    const std::uint64_t recordsStart = kTagCountOffset + 4;
    if (tagCount_ * kTagRecordSize > fileLength - recordsStart) {
        return 0;
    }
    try {
        std::vector<std::uint8_t> raw(static_cast<std::size_t>(tagCount_ * kTagRecordSize));
        if (!raw.empty() && !file.readAt(recordsStart, raw.data(), raw.size())) {
            return 0;
        }
        records_.reserve(tagCount_);
        for (std::size_t i = 0; i < tagCount_; ++i) {
            const std::uint8_t* record = &raw[i * kTagRecordSize];
            records_.push_back({readBigEndian32(record), readBigEndian32(record + 4), readBigEndian32(record + 8)});
        }
    } catch (const std::bad_alloc&) {
        // A table the file holds but memory does not: unreadable, not a crash.
        records_ = {};
        return 0;
    }
    return 1;
}

namespace {

// Whether a tag of `size` bytes at `offset` lies inside the open file. The sum
// is taken in 64 bits, so offset + size cannot wrap.
bool tagFits(ProfileFile& file, std::uint32_t offset, std::uint32_t size) {
    std::uint64_t fileLength = 0;
    return size > 4 && file.isOpen() && file.length(fileLength) &&
           std::uint64_t{offset} + size <= fileLength;
}

}  // namespace

int ProfileTagEntry::isReadable(const std::string& path) const {
    ProfileFile file(path);
    return tagFits(file, offset, size) ? 1 : 0;
}

int ProfileTagEntry::readData(const std::string& path) {
    data.clear();
    typeSignature = 0;
    ProfileFile file(path);
    // Nothing is allocated for bytes the file does not hold.
    if (!tagFits(file, offset, size)) {
        return 0;
    }
    try {
        data.resize(size);
    } catch (const std::bad_alloc&) {
        data.clear();
        return 0;
    }
    if (!file.readAt(offset, data.data(), data.size())) {
        data.clear();
        data.shrink_to_fit();
        return 0;
    }
    typeSignature = readBigEndian32(data.data());
    return 1;
}

namespace {

// Why no LUT object could be made for an A2B0 tag of this type.
std::string lutTypeRefusal(std::uint32_t typeSignature) {
    if (typeSignature == kSignatureLut8 || typeSignature == kSignatureLut16 || typeSignature == kSignatureLutAtoB) {
        return "not enough memory to read the A2B0 tag";
    }
    return "the A2B0 tag is of type '" + signatureText(typeSignature) +
           "'; only lut8, lut16 and lutAtoB transforms can be applied";
}

}  // namespace

LutType* LutSlot::readDeviceLinkLut(std::string path, int reportFlag) {
    lut_.reset();

    ProfileHeader header;
    if (!header.read(path)) {
        printReason(path, isReadableFile(path) ? "the file is shorter than a profile header (128 bytes); it is not an ICC profile"
                                                : "the profile cannot be opened");
        std::printf("ERR_MAIN_READ_PROFILEHEADER\n");
        return nullptr;
    }
    ProfileTagTable table;
    if (!table.read(path)) {
        printReason(path, "the profile's tag table is cut short or damaged");
        std::printf("ERR_MAIN_READ_PROFILETAGTABLE\n");
        return nullptr;
    }
    if (reportFlag == 1) {
        header.report();
        table.reportCount();
        table.report();
    }

    // Every tag is checked in table order, the first one that the file does not
    // hold ending the search. Only the bytes of the last A2B0 entry, the one
    // that is used, are loaded: memory stays bounded by that one tag however
    // many records the table has or where they point.
    ProfileTagEntry found;
    bool haveFound = false;
    for (std::size_t i = 0; i < table.recordCount(); ++i) {
        ProfileTagEntry entry;
        entry.signature = table.signatureAt(i);
        entry.size = table.sizeAt(i);
        entry.offset = table.offsetAt(i);
        if (!entry.isReadable(path)) {
            printReason(path, "tag " + std::to_string(i + 1) + " of the tag table lies outside the file or is too short");
            std::printf("ERR_MAIN_READ_TAG\n");
            return nullptr;
        }
        if (entry.signature == kSignatureA2B0) {
            found = entry;
            haveFound = true;
        }
    }
    if (!haveFound) {
        printReason(path, "no A2B0 tag; this profile is not a device link");
        std::printf("ERR_MAIN_NOTEXIST_DEVICELINKDATA\n");
        return nullptr;
    }
    if (!found.readData(path)) {
        printReason(path, "the A2B0 tag cannot be read");
        std::printf("ERR_MAIN_READ_TAG\n");
        return nullptr;
    }

    LutAtoBType* atob = nullptr;
    if (found.typeSignature == kSignatureLut8) {
        lut_.reset(new (std::nothrow) Lut8Type());
    } else if (found.typeSignature == kSignatureLut16) {
        lut_.reset(new (std::nothrow) Lut16Type());
    } else if (found.typeSignature == kSignatureLutAtoB) {
        atob = new (std::nothrow) LutAtoBType();
        lut_.reset(atob);
    }
    if (!lut_ || !lut_->parse(std::move(found))) {
        if (atob != nullptr && !atob->refusal().empty()) {
            // What the link holds that cannot be applied.
            printReason(path, atob->refusal());
        } else if (!lut_) {
            printReason(path, lutTypeRefusal(found.typeSignature));
        } else {
            printReason(path, "the A2B0 tag is damaged: its length does not fit its channel counts, grid and tables");
        }
        lut_.reset();
        std::printf("ERR_MAIN_NOTREAD_DEVICELINKDATA\n");
        return nullptr;
    }
    return lut_.get();
}

}  // namespace linkcore
