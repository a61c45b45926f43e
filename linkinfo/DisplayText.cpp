/*
 * Makes profile texts and signatures fit for a terminal or a page. displayText walks the bytes,
 * asks characterLength whether a well-formed character starts at each position, and copies, blanks
 * or replaces accordingly. Escaping for HTML is a separate step, as displayText leaves markup
 * characters alone.
 */
#include "DisplayText.h"

#include "IccSignatures.h"

namespace linkinfo {

namespace {

const char* const kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 character at text[i], 0 when there is none.
std::size_t characterLength(const std::string& text, std::size_t i) {
    // Plain char may be signed, and the comparisons with 0x80 and above need values from 0 to 255.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    std::uint32_t lowest = 0;
    if (lead < 0x80) {
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size()) {
        return 0;
    }
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. Each
    // following byte adds six bits, so E2 82 AC gives 0x2, 0x82, then 0x20AC.
    std::uint32_t code = lead & (0x7FU >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(i + k) & 0x3FU);
    }
    // Refuses characters written longer than needed, such as E0 80 80 (0, below 0x800), and also
    // surrogates and codes past Unicode's end.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    // C1 control characters, U+0080..U+009F.
    if (code >= 0x80 && code <= 0x9F) {
        return 0;
    }
    return length;
}

}  // namespace

std::string displayText(const std::string& text) {
    std::string shown;
    std::size_t i = 0;
    while (i < text.size()) {
        // Counts the bytes produced, where a replaced byte takes three. Testing between characters
        // means none is split.
        if (shown.size() >= kMaxShownBytes) {
            shown += "...";
            break;
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\t' || c == '\n' || c == '\r') {
            shown += ' ';
            ++i;
            continue;
        }
        const std::size_t length = characterLength(text, i);
        if (length == 0 || c < 0x20 || c == 0x7F) {
            shown += kReplacement;
            // Moves on by one byte only, so that a good character right after a bad byte is still
            // found.
            ++i;
            continue;
        }
        shown.append(text, i, length);
        i += length;
    }
    return shown;
}

std::string htmlEscaped(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    // A single pass over the input never meets the ampersands it has added, so nothing is escaped
    // twice.
    for (char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::string signatureName(std::uint32_t signature) {
    std::string name = linkcore::signatureText(signature);
    while (!name.empty() && name.back() == ' ') {
        name.pop_back();
    }
    return name;
}

std::string tableTypeName(std::uint32_t type) {
    switch (type) {
    case linkcore::kSignatureLut8:
        return "lut8";
    case linkcore::kSignatureLut16:
        return "lut16";
    case linkcore::kSignatureLutAtoB:
        return "lutAtoB";
    default:
        return signatureName(type);
    }
}

}  // namespace linkinfo
