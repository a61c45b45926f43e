// What a profile says about itself and, for a device link, about the
// profiles it was made from: its description and copyright texts, its
// profile ID, and the profile sequence ('pseq' and 'psid') a link records
// of its source and destination. Read-only parsing of bytes in memory:
// nothing here fails loudly, a tag that is missing or does not hold
// together is simply absent.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ProfileBytes.h"

namespace linkcore {

// A profile ID (header bytes 84 to 99, or a 'psid' entry's); all zeros
// when it was never computed.
using ProfileId = std::array<std::uint8_t, 16>;
bool isSet(const ProfileId& id);
// 32 lower-case hex digits.
std::string hexOf(const ProfileId& id);

// One profile of the sequence a link was made from, first the source.
struct SequenceEntry {
    // From 'pseq': the device's maker and model signatures, attributes and
    // technology, and the maker's and model's descriptions (empty when not
    // recorded).
    std::uint32_t manufacturer = 0;
    std::uint32_t model = 0;
    std::uint64_t attributes = 0;
    std::uint32_t technology = 0;
    std::string manufacturerText;
    std::string modelText;
    // From 'psid': the profile's ID and description (unset and empty when
    // the link has no 'psid' or the entry is not there).
    ProfileId profileId{};
    std::string description;
};

struct ProfileRecord {
    std::string description;  // 'desc'
    std::string copyright;    // 'cprt'
    std::string deviceModel;  // 'dmdd'
    ProfileId profileId{};    // as stored in the header
    // pseq's and psid's entries, matched by position; the longer of the two
    // decides the count.
    std::vector<SequenceEntry> sequence;
};

// The record of the profile's bytes. Texts are UTF-8: a textType's ASCII,
// a textDescriptionType's ASCII part, or a multiLocalizedUnicodeType's
// English (else first) record; line breaks are kept as '\n', other control
// characters become spaces, and blanks at either end are cut.
ProfileRecord readProfileRecord(const ProfileBytes& profile);

// The profile's ID as the ICC defines it: the MD5 of its bytes with the
// header's flags (44..47), rendering intent (64..67) and ID (84..99) set
// to zero. All zeros for bytes shorter than a header.
ProfileId computedProfileId(const ProfileBytes& profile);

// A profile as messages name it, in quotes: the first line of its
// description that has a letter or digit, else that of its device model
// text, marked as such (a model text is often a paragraph); runs of spaces
// as one, cut to about 60 characters with "..." after. Empty when neither
// has such a line.
std::string profileName(const std::string& description, const std::string& model);
// The same for a profile's record, "(no description)" when it has no name.
std::string messageName(const ProfileRecord& record);
// A name without its quotes, as descriptions and reports hold it.
std::string unquoted(const std::string& quoted);

// The two ends of a link.
enum class LinkEnd { Source, Destination };

// The entry by which the link records the profile at `end` (the first and
// the last of a sequence of two or more), when it records something another
// profile can be held against: a profile ID, or a description or device
// model text with a letter or digit. Null otherwise: the link's maker left
// the texts empty, or wrote no sequence at all.
const SequenceEntry* recordedProfile(const ProfileRecord& link, LinkEnd end);

// Why `profile` plainly is not the profile the link records at `end`, as
// "SUBJECT "NAME" is not the link's source profile "NAME""; empty when it
// may well be, or when either side records too little to tell. IDs decide
// when both sides have one (the profile's computed when it stores none),
// except that two descriptions naming the same profile still match;
// otherwise the descriptions and device model texts are compared, each
// reduced to its letters and digits in lower case, one containing the other
// counting as the same.
std::string profileMismatch(const ProfileRecord& link, LinkEnd end, const ProfileBytes& profile,
                            const std::string& subject);

// The same for an image's embedded profile against the link's source, with
// the subject "its embedded profile".
std::string sourceMismatch(const ProfileRecord& link, const ProfileBytes& imageProfile);

}  // namespace linkcore
