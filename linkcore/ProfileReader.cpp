#include "ProfileReader.h"

#include <algorithm>
#include <new>
#include <utility>

#include "ByteOrder.h"
#include "IccSignatures.h"
#include "LutAtoBType.h"

namespace linkcore {

namespace {

constexpr std::size_t kTagCountOffset = 128;

constexpr std::uint64_t kTagRecordSize = 12;

}  // namespace

int ProfileHeader::read(const ProfileBytes& profile) {
    if (!profile.holds(0, kSize)) {
        return 0;
    }
    std::copy(profile.data(), profile.data() + kSize, bytes_.begin());
    return 1;
}

int ProfileHeader::read(const std::string& path) { return read(ProfileBytes::readFile(path)); }

int ProfileTagTable::read(const ProfileBytes& profile) {
    tagCount_ = 0;
    records_.clear();
    if (!profile.holds(kTagCountOffset, 4)) {
        return 0;
    }
    tagCount_ = readBigEndian32(profile.data() + kTagCountOffset);

    // The records must all lie in the profile; checking this first keeps a
    // hostile count from sizing anything.
    const std::uint64_t recordsStart = kTagCountOffset + 4;
    if (!profile.holds(recordsStart, tagCount_ * kTagRecordSize)) {
        return 0;
    }
    try {
        records_.reserve(tagCount_);
        for (std::size_t i = 0; i < tagCount_; ++i) {
            const std::uint8_t* record = profile.data() + recordsStart + i * kTagRecordSize;
            records_.push_back({readBigEndian32(record), readBigEndian32(record + 4), readBigEndian32(record + 8)});
        }
    } catch (const std::bad_alloc&) {
        // A table the profile holds but memory does not: unreadable, not a crash.
        records_ = {};
        return 0;
    }
    return 1;
}

int ProfileTagTable::read(const std::string& path) { return read(ProfileBytes::readFile(path)); }

int ProfileTagEntry::isReadable(const ProfileBytes& profile) const {
    return size > 4 && profile.holds(offset, size) ? 1 : 0;
}

int ProfileTagEntry::isReadable(const std::string& path) const { return isReadable(ProfileBytes::readFile(path)); }

int ProfileTagEntry::readData(const ProfileBytes& profile) {
    data.clear();
    typeSignature = 0;
    // Nothing is allocated for bytes the profile does not hold.
    if (!isReadable(profile)) {
        return 0;
    }
    try {
        data.assign(profile.data() + offset, profile.data() + offset + size);
    } catch (const std::bad_alloc&) {
        data = {};
        return 0;
    }
    typeSignature = readBigEndian32(data.data());
    return 1;
}

int ProfileTagEntry::readData(const std::string& path) { return readData(ProfileBytes::readFile(path)); }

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

LutType* LutSlot::readDeviceLinkLut(const ProfileBytes& profile, int reportFlag, MessageSink& sink) {
    lut_.reset();
    const std::string& name = profile.name();

    ProfileHeader header;
    if (!header.read(profile)) {
        sink.reason(name, profile.opened()
                              ? "the file is shorter than a profile header (128 bytes); it is not an ICC profile"
                              : profile.openFailure());
        sink.text("ERR_MAIN_READ_PROFILEHEADER\n");
        return nullptr;
    }
    ProfileTagTable table;
    if (!table.read(profile)) {
        sink.reason(name, "the profile's tag table is cut short or damaged");
        sink.text("ERR_MAIN_READ_PROFILETAGTABLE\n");
        return nullptr;
    }
    if (reportFlag == 1) {
        header.report(sink);
        table.reportCount(sink);
        table.report(sink);
    }

    // Every tag is checked in table order, the first one that the profile
    // does not hold ending the search. Only the bytes of the last A2B0 entry,
    // the one that is used, are copied: memory stays bounded by that one tag
    // however many records the table has or where they point.
    ProfileTagEntry found;
    bool haveFound = false;
    for (std::size_t i = 0; i < table.recordCount(); ++i) {
        ProfileTagEntry entry;
        entry.signature = table.signatureAt(i);
        entry.size = table.sizeAt(i);
        entry.offset = table.offsetAt(i);
        if (!entry.isReadable(profile)) {
            sink.reason(name,
                        "tag " + std::to_string(i + 1) + " of the tag table lies outside the file or is too short");
            sink.text("ERR_MAIN_READ_TAG\n");
            return nullptr;
        }
        if (entry.signature == kSignatureA2B0) {
            found = entry;
            haveFound = true;
        }
    }
    if (!haveFound) {
        sink.reason(name, "no A2B0 tag; this profile is not a device link");
        sink.text("ERR_MAIN_NOTEXIST_DEVICELINKDATA\n");
        return nullptr;
    }
    if (!found.readData(profile)) {
        sink.reason(name, "the A2B0 tag cannot be read");
        sink.text("ERR_MAIN_READ_TAG\n");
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
            sink.reason(name, atob->refusal());
        } else if (!lut_) {
            sink.reason(name, lutTypeRefusal(found.typeSignature));
        } else {
            sink.reason(name, "the A2B0 tag is damaged: its length does not fit its channel counts, grid and tables");
        }
        lut_.reset();
        sink.text("ERR_MAIN_NOTREAD_DEVICELINKDATA\n");
        return nullptr;
    }
    return lut_.get();
}

LutType* LutSlot::readDeviceLinkLut(const ProfileBytes& profile, int reportFlag) {
    return readDeviceLinkLut(profile, reportFlag, standardStreams());
}

LutType* LutSlot::readDeviceLinkLut(std::string path, int reportFlag, MessageSink& sink) {
    return readDeviceLinkLut(ProfileBytes::readFile(path), reportFlag, sink);
}

LutType* LutSlot::readDeviceLinkLut(std::string path, int reportFlag) {
    return readDeviceLinkLut(ProfileBytes::readFile(path), reportFlag, standardStreams());
}

}  // namespace linkcore
