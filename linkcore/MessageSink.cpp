#include "MessageSink.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace linkcore {

void StandardStreamsSink::text(const std::string& text) {
    // Written by length: a report prints a signature's zero bytes as they are.
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Shown at once: a progress line ends in a carriage return, which a
    // terminal's line buffering would hold back, and messages keep their
    // order against the reasons on standard error.
    std::fflush(stdout);
}

void StandardStreamsSink::reason(const std::string& file, const std::string& reason) {
    std::fprintf(stderr, "%s%s%s: %s\n", programName_.c_str(), programName_.empty() ? "" : ": ", file.c_str(),
                 reason.c_str());
    // A reason may be the last thing a failing run writes.
    std::fflush(stderr);
}

MessageSink& standardStreams() {
    static StandardStreamsSink sink;
    return sink;
}

namespace {

// How much a TextBuffer holds before it hands its lines over.
constexpr std::size_t kTextBufferSize = std::size_t{1} << 16;

}  // namespace

void TextBuffer::add(const std::string& text) {
    pending_ += text;
    if (pending_.size() >= kTextBufferSize && pending_.back() == '\n') {
        flush();
    }
}

void TextBuffer::flush() {
    if (!pending_.empty()) {
        sink_.text(pending_);
        pending_.clear();
    }
}

std::string formatted(const char* format, ...) {
    char small[128];
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(small, sizeof small, format, arguments);
    va_end(arguments);
    std::string result;
    if (length < 0) {
        va_end(again);
        return result;
    }
    if (static_cast<std::size_t>(length) < sizeof small) {
        result.assign(small, static_cast<std::size_t>(length));
    } else {
        std::vector<char> large(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(large.data(), large.size(), format, again);
        result.assign(large.data(), static_cast<std::size_t>(length));
    }
    va_end(again);
    return result;
}

}  // namespace linkcore
