// Texts a profile holds, made fit to show: a profile is hostile input, and
// its descriptions may hold anything, from control characters that move a
// terminal's cursor to bytes that are not UTF-8 at all.
#pragma once

#include <cstdint>
#include <string>

namespace linkinfo {

// The text as valid UTF-8 on one line: every byte that does not start or
// continue a well-formed character, and every control character, becomes
// U+FFFD, except that tabs and line breaks become spaces. At most
// kMaxShownBytes of it are kept, cut at a character's start, "..." after.
std::string displayText(const std::string& text);
constexpr std::size_t kMaxShownBytes = 2000;

// The text with &, <, >, " and ' written as HTML's character references.
std::string htmlEscaped(const std::string& text);

// A colour space or other signature as its characters, trailing spaces cut
// ("RGB ", "CMYK"; bytes outside printable ASCII show as '?').
std::string signatureName(std::uint32_t signature);

// The A2B0 tag's type in words: "lut8", "lut16", "lutAtoB", else its signature.
std::string tableTypeName(std::uint32_t type);

}  // namespace linkinfo
