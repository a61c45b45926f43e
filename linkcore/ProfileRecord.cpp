#include "ProfileRecord.h"

#include <algorithm>
#include <cctype>

#include "ByteOrder.h"
#include "IccSignatures.h"
#include "Md5.h"
#include "ProfileReader.h"

namespace linkcore {

namespace {

constexpr std::uint32_t kTagDescription = makeSignature("desc");
constexpr std::uint32_t kTagCopyright = makeSignature("cprt");
constexpr std::uint32_t kTagDeviceModel = makeSignature("dmdd");
constexpr std::uint32_t kTagSequence = makeSignature("pseq");
constexpr std::uint32_t kTagSequenceIds = makeSignature("psid");
constexpr std::uint32_t kTypeText = makeSignature("text");
constexpr std::uint32_t kTypeTextDescription = makeSignature("desc");
constexpr std::uint32_t kTypeMultiLocalized = makeSignature("mluc");

// A text longer than this is cut: profiles are hostile input, and no
// description a person reads runs longer.
constexpr std::size_t kMaxTextBytes = 1024;
// More sequence entries than this are not a link's sources.
constexpr std::uint32_t kMaxSequenceEntries = 64;

// A bounded view of bytes; every read checks that it stays inside.
struct Bytes {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    bool holds(std::size_t offset, std::size_t count) const { return offset <= size && count <= size - offset; }
    std::uint32_t word(std::size_t offset) const { return readBigEndian32(data + offset); }
    Bytes from(std::size_t offset) const { return {data + offset, size - offset}; }
};

void appendUtf8(std::string& text, std::uint32_t code) {
    if (code == '\n' || code == '\r') {
        text += '\n';  // kept: a name is a text's first line
    } else if (code < 0x20 || code == 0x7F) {
        text += ' ';  // control characters would break a line of output
    } else if (code < 0x80) {
        text += static_cast<char>(code);
    } else if (code < 0x800) {
        text += static_cast<char>(0xC0 | (code >> 6));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += static_cast<char>(0xE0 | (code >> 12));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (code >> 18));
        text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool isBlank(char c) { return c == ' ' || c == '\n'; }

std::string trimmed(std::string text) {
    while (!text.empty() && isBlank(text.back())) {
        text.pop_back();
    }
    std::size_t start = 0;
    while (start < text.size() && isBlank(text[start])) {
        ++start;
    }
    return text.substr(start);
}

// ASCII up to its first NUL; bytes above 127 (no encoding is declared)
// show as '?'.
std::string asciiText(Bytes bytes) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size && bytes.data[i] != 0 && text.size() < kMaxTextBytes; ++i) {
        const std::uint8_t c = bytes.data[i];
        appendUtf8(text, c < 0x80 ? c : static_cast<std::uint32_t>('?'));
    }
    return trimmed(text);
}

// UTF-16 big-endian up to its first NUL; unpaired surrogates become U+FFFD.
std::string utf16Text(Bytes bytes) {
    std::string text;
    for (std::size_t i = 0; i + 1 < bytes.size && text.size() < kMaxTextBytes; i += 2) {
        std::uint32_t code = readBigEndian16(bytes.data + i);
        if (code == 0) {
            break;
        }
        if (code >= 0xD800 && code < 0xDC00 && i + 3 < bytes.size) {
            const std::uint32_t low = readBigEndian16(bytes.data + i + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                code = 0xFFFD;
            }
        } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;
        }
        appendUtf8(text, code);
    }
    return trimmed(text);
}

// A text element at the start of `bytes`: its text, and in `length` the bytes
// it takes (0 when it does not hold together).
std::string textElement(Bytes bytes, std::size_t& length) {
    length = 0;
    if (!bytes.holds(0, 12)) {
        return {};
    }
    const std::uint32_t type = bytes.word(0);
    if (type == kTypeText) {
        length = bytes.size;
        return asciiText(bytes.from(8));
    }
    if (type == kTypeTextDescription) {
        // ASCII count and text, then the Unicode and ScriptCode parts, whose
        // sizes are needed only to know where the element ends.
        const std::uint32_t asciiCount = bytes.word(8);
        if (!bytes.holds(12, asciiCount)) {
            return {};
        }
        std::string text = asciiText({bytes.data + 12, asciiCount});
        const std::size_t unicodeAt = 12 + std::size_t{asciiCount};
        if (bytes.holds(unicodeAt, 8)) {
            const std::uint64_t unicodeCount = bytes.word(unicodeAt + 4);
            const std::uint64_t end = unicodeAt + 8 + unicodeCount * 2 + 3 + 67;
            if (end <= bytes.size) {
                length = static_cast<std::size_t>(end);
                if (text.empty()) {
                    text = utf16Text({bytes.data + unicodeAt + 8, static_cast<std::size_t>(unicodeCount * 2)});
                }
                return text;
            }
        }
        length = unicodeAt;  // a short element still gives its ASCII text
        return text;
    }
    if (type == kTypeMultiLocalized) {
        const std::uint32_t count = bytes.word(8);
        const std::uint32_t recordSize = bytes.word(12);
        if (recordSize < 12 || count > 1024 || !bytes.holds(16, std::size_t{count} * recordSize)) {
            return {};
        }
        std::size_t end = 16 + std::size_t{count} * recordSize;
        // English as the United States writes it, else any English, else
        // the first record.
        std::size_t chosen = count;
        int chosenScore = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t at = 16 + std::size_t{i} * recordSize;
            const std::uint32_t recordLength = bytes.word(at + 4);
            const std::uint32_t recordOffset = bytes.word(at + 8);
            if (!bytes.holds(recordOffset, recordLength)) {
                return {};
            }
            end = std::max(end, std::size_t{recordOffset} + recordLength);
            const bool english = bytes.data[at] == 'e' && bytes.data[at + 1] == 'n';
            const int score = english ? (bytes.data[at + 2] == 'U' && bytes.data[at + 3] == 'S' ? 3 : 2) : 1;
            if (score > chosenScore) {
                chosen = i;
                chosenScore = score;
            }
        }
        length = end;
        if (chosen == count) {
            return {};
        }
        const std::size_t at = 16 + chosen * recordSize;
        return utf16Text({bytes.data + bytes.word(at + 8), bytes.word(at + 4)});
    }
    return {};
}

// The tag's bytes; empty when the profile has no such tag or it lies
// outside the profile.
Bytes tagBytes(const ProfileBytes& profile, const ProfileTagTable& table, std::uint32_t signature) {
    for (std::size_t i = 0; i < table.recordCount(); ++i) {
        if (table.signatureAt(i) == signature && profile.holds(table.offsetAt(i), table.sizeAt(i))) {
            return {profile.data() + table.offsetAt(i), table.sizeAt(i)};
        }
    }
    return {};
}

std::string tagText(const ProfileBytes& profile, const ProfileTagTable& table, std::uint32_t signature) {
    std::size_t length = 0;
    return textElement(tagBytes(profile, table, signature), length);
}

// Where the element after one that ends at `end` begins: writers pad the
// elements of a sequence to four bytes with zeros, but the padding is not
// everywhere, so it is skipped only where it is there.
std::size_t nextElement(Bytes tag, std::size_t end) {
    std::size_t next = end;
    while (next % 4 != 0 && next < tag.size && tag.data[next] == 0) {
        ++next;
    }
    return next % 4 == 0 ? next : end;
}

void readSequence(Bytes tag, std::vector<SequenceEntry>& sequence) {
    if (!tag.holds(0, 12) || tag.word(0) != kTagSequence) {
        return;
    }
    const std::uint32_t count = std::min(tag.word(8), kMaxSequenceEntries);
    std::size_t at = 12;
    for (std::uint32_t i = 0; i < count && tag.holds(at, 20); ++i) {
        SequenceEntry entry;
        entry.manufacturer = tag.word(at);
        entry.model = tag.word(at + 4);
        entry.attributes = (std::uint64_t{tag.word(at + 8)} << 32) | tag.word(at + 12);
        entry.technology = tag.word(at + 16);
        at += 20;
        std::size_t length = 0;
        entry.manufacturerText = textElement(tag.from(at), length);
        if (length == 0) {
            sequence.push_back(entry);
            return;
        }
        at = nextElement(tag, at + length);
        entry.modelText = textElement(tag.from(std::min(at, tag.size)), length);
        sequence.push_back(entry);
        if (length == 0) {
            return;
        }
        at = nextElement(tag, at + length);
    }
}

void readSequenceIds(Bytes tag, std::vector<SequenceEntry>& sequence) {
    if (!tag.holds(0, 12) || tag.word(0) != kTagSequenceIds) {
        return;
    }
    const std::uint32_t count = std::min(tag.word(8), kMaxSequenceEntries);
    for (std::uint32_t i = 0; i < count && tag.holds(12 + std::size_t{i} * 8, 8); ++i) {
        const std::uint32_t offset = tag.word(12 + std::size_t{i} * 8);
        const std::uint32_t size = tag.word(16 + std::size_t{i} * 8);
        if (size < 16 || !tag.holds(offset, size)) {
            return;
        }
        if (sequence.size() <= i) {
            sequence.resize(i + 1);
        }
        std::copy(tag.data + offset, tag.data + offset + 16, sequence[i].profileId.begin());
        std::size_t length = 0;
        sequence[i].description = textElement({tag.data + offset + 16, size - 16}, length);
    }
}

// Letters and digits in lower case: "sRGB IEC61966-2.1" and "sRGB
// IEC61966-2-1" are one name.
std::string comparable(const std::string& text) {
    std::string reduced;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || std::isalnum(byte) != 0) {
            reduced += static_cast<char>(byte < 0x80 ? std::tolower(byte) : byte);
        }
    }
    return reduced;
}

// The first line of a text that has a letter or digit in it, with runs of
// spaces as one, cut to about kMaxNameCharacters characters (at a space
// where one is near) and "..." after: a device model text is often a
// paragraph, and a description may run over several lines.
constexpr std::size_t kMaxNameCharacters = 60;

std::string firstLine(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        if (!comparable(line).empty()) {
            std::string joined;
            for (const char c : line) {
                if (c != ' ' || (!joined.empty() && joined.back() != ' ')) {
                    joined += c;
                }
            }
            return trimmed(joined);
        }
        start = end + 1;
    }
    return {};
}

std::string shortened(const std::string& line) {
    // Where each character starts, counted in characters rather than bytes.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) {
            starts.push_back(i);
        }
    }
    if (starts.size() <= kMaxNameCharacters) {
        return line;
    }
    std::size_t cut = starts[kMaxNameCharacters];
    // A word is not cut in two when the cut can go back to a space by a
    // few characters.
    const std::size_t space = line.rfind(' ', cut);
    if (line[cut] != ' ' && space != std::string::npos && space >= starts[kMaxNameCharacters - 15]) {
        cut = space;
    }
    return trimmed(line.substr(0, cut)) + "...";
}

bool sameName(const std::string& a, const std::string& b) {
    const std::string x = comparable(a);
    const std::string y = comparable(b);
    return x.find(y) != std::string::npos || y.find(x) != std::string::npos;
}

}  // namespace

bool isSet(const ProfileId& id) {
    return std::any_of(id.begin(), id.end(), [](std::uint8_t b) { return b != 0; });
}

std::string hexOf(const ProfileId& id) {
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const std::uint8_t byte : id) {
        hex += kHex[byte >> 4];
        hex += kHex[byte & 15];
    }
    return hex;
}

ProfileRecord readProfileRecord(const ProfileBytes& profile) {
    ProfileRecord record;
    if (profile.size() >= ProfileHeader::kSize) {
        std::copy(profile.data() + 84, profile.data() + 100, record.profileId.begin());
    }
    ProfileTagTable table;
    if (table.read(profile) != 1) {
        return record;
    }
    record.description = tagText(profile, table, kTagDescription);
    record.copyright = tagText(profile, table, kTagCopyright);
    record.deviceModel = tagText(profile, table, kTagDeviceModel);
    readSequence(tagBytes(profile, table, kTagSequence), record.sequence);
    readSequenceIds(tagBytes(profile, table, kTagSequenceIds), record.sequence);
    return record;
}

ProfileId computedProfileId(const ProfileBytes& profile) {
    ProfileId id{};
    if (profile.size() < ProfileHeader::kSize) {
        return id;
    }
    std::array<std::uint8_t, ProfileHeader::kSize> header{};
    std::copy(profile.data(), profile.data() + header.size(), header.begin());
    std::fill(header.begin() + 44, header.begin() + 48, std::uint8_t{0});
    std::fill(header.begin() + 64, header.begin() + 68, std::uint8_t{0});
    std::fill(header.begin() + 84, header.begin() + 100, std::uint8_t{0});
    Md5 md5;
    md5.add(header.data(), header.size());
    md5.add(profile.data() + header.size(), profile.size() - header.size());
    return md5.digest();
}

std::string profileName(const std::string& description, const std::string& model) {
    const std::string named = firstLine(description);
    if (!named.empty()) {
        return "\"" + shortened(named) + "\"";
    }
    const std::string modelLine = firstLine(model);
    if (!modelLine.empty()) {
        return "(device model \"" + shortened(modelLine) + "\")";
    }
    return {};
}

bool identifiesProfile(const SequenceEntry& entry) {
    return isSet(entry.profileId) || !comparable(entry.description).empty() || !comparable(entry.modelText).empty();
}

const SequenceEntry* recordedProfile(const ProfileRecord& link, LinkEnd end) {
    // A sequence of one profile is no link's record of both its ends.
    if (link.sequence.empty() || (end == LinkEnd::Destination && link.sequence.size() < 2)) {
        return nullptr;
    }
    const SequenceEntry& entry = end == LinkEnd::Source ? link.sequence.front() : link.sequence.back();
    return identifiesProfile(entry) ? &entry : nullptr;
}

std::string messageName(const ProfileRecord& record) {
    const std::string name = profileName(record.description, record.deviceModel);
    return name.empty() ? "(no description)" : name;
}

std::string unquoted(const std::string& quoted) {
    if (quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"') {
        return quoted.substr(1, quoted.size() - 2);
    }
    return quoted;
}

std::string profileMismatch(const ProfileRecord& link, LinkEnd end, const ProfileBytes& profile,
                            const std::string& subject) {
    const SequenceEntry* recorded = recordedProfile(link, end);
    if (recorded == nullptr) {
        return {};
    }
    const ProfileRecord given = readProfileRecord(profile);
    const std::string givenName = messageName(given);
    const std::string role = end == LinkEnd::Source ? "source" : "destination";
    auto differs = [&](const std::string& linkName) {
        return subject + " " + givenName + " is not the link's " + role + " profile " + linkName;
    };

    if (isSet(recorded->profileId)) {
        const ProfileId givenId = isSet(given.profileId) ? given.profileId : computedProfileId(profile);
        if (givenId == recorded->profileId) {
            return {};
        }
        // Two makings of one colour space (sRGB from two vendors, say) have
        // different IDs but the same name: only a different name is plain.
        if (!recorded->description.empty() && !given.description.empty() &&
            sameName(recorded->description, given.description)) {
            return {};
        }
        const std::string linkName = profileName(recorded->description, recorded->modelText);
        return differs(linkName.empty() ? "(profile ID " + hexOf(recorded->profileId) + ")" : linkName);
    }
    // Without IDs, the names the link recorded: psid's description, else
    // pseq's device model text, against the given profile's description and
    // device model.
    std::vector<std::string> linkNames;
    for (const std::string* name : {&recorded->description, &recorded->modelText}) {
        if (!comparable(*name).empty()) {
            linkNames.push_back(*name);
        }
    }
    std::vector<std::string> givenNames;
    for (const std::string* name : {&given.description, &given.deviceModel}) {
        if (!comparable(*name).empty()) {
            givenNames.push_back(*name);
        }
    }
    if (givenNames.empty()) {
        return {};
    }
    for (const std::string& linkName : linkNames) {
        for (const std::string& givenNameCandidate : givenNames) {
            if (sameName(linkName, givenNameCandidate)) {
                return {};
            }
        }
    }
    return differs(profileName(recorded->description, recorded->modelText));
}

std::string sourceMismatch(const ProfileRecord& link, const ProfileBytes& imageProfile) {
    return profileMismatch(link, LinkEnd::Source, imageProfile, "its embedded profile");
}

}  // namespace linkcore
