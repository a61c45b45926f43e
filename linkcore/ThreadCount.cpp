#include "ThreadCount.h"

#include <algorithm>

namespace linkcore {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The count written in `text`, capped at kMaxThreads; 0 when the text is not
// a plain decimal number between blanks.
unsigned parsedCount(const char* text) {
    while (isBlank(*text)) {
        ++text;
    }
    unsigned count = 0;
    bool digits = false;
    for (; *text >= '0' && *text <= '9'; ++text) {
        digits = true;
        // Saturates instead of overflowing on any number of digits.
        count = std::min(count * 10 + static_cast<unsigned>(*text - '0'), kMaxThreads + 1);
    }
    while (isBlank(*text)) {
        ++text;
    }
    if (!digits || *text != '\0') {
        return 0;
    }
    return std::min(count, kMaxThreads);
}

}  // namespace

unsigned threadCountFor(const char* setting, unsigned processors) {
    const unsigned requested = setting != nullptr ? parsedCount(setting) : 0;
    if (requested != 0) {
        return requested;
    }
    return std::clamp(processors, 1U, kMaxThreads);
}

}  // namespace linkcore
