/*
 * Walks text one UTF-8 sequence at a time through a single decoder, so that the yes-or-no test and
 * the escaping agree on which bytes are valid. The test stops at the first bad byte, while the
 * escaping writes that byte as \xNN and resumes at the next one. No state is kept between calls.
 */
#include "NameText.h"

#include <cstdint>

namespace linkconvert {

namespace {

// The length of the UTF-8 sequence at `at`, or 0 when none starts there
// (overlong forms, surrogates and values past U+10FFFF are not UTF-8).
std::size_t sequenceAt(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    std::uint32_t value = 0;
    // C0 and C1 could only begin overlong forms of ASCII, so they are left out here and the
    // overlong test below needs only lengths 3 and 4.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0u) != 0x80u) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (byte(at + i) & 0x3Fu);
    }
    const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
    if (overlong || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
        return 0;
    }
    return length;
}

const char* const kHex = "0123456789abcdef";

}  // namespace

bool isUtf8(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequenceAt(text, at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

std::string shownName(const std::string& name) {
    std::string shown;
    shown.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = sequenceAt(name, at);
        const auto byte = static_cast<unsigned char>(name[at]);
        // Just one byte is consumed, so E2 82 cut off before an 'A' comes out as \xe2\x82A and the
        // 'A' survives.
        if (length == 0 || byte < 0x20 || byte == 0x7F) {
            shown += "\\x";
            shown += kHex[byte >> 4];
            shown += kHex[byte & 0x0F];
            ++at;
            continue;
        }
        shown.append(name, at, length);
        at += length;
    }
    return shown;
}

}  // namespace linkconvert
