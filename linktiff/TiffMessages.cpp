/*
 * Turns each libtiff error or warning into one line of text and decides whether it is kept for the
 * job, printed by the process-wide handlers, both or neither. openOptionsFor ties a handle to
 * onError and onWarning, which format the message and ask take() what becomes of it. take()
 * appends under the lock, and deliver() later empties the list into a sink. reportLibraryError
 * sends the project's own errors through take() too.
 */
#include "TiffMessages.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace linktiff {

namespace {

#if defined(__GNUC__)
__attribute__((format(printf, 1, 0)))
#endif
std::string formattedText(const char* format, va_list arguments) {
    va_list again;
    // vsnprintf uses up the list it is given, so the second pass needs a copy made before the
    // first.
    va_copy(again, arguments);
    char small[256];
    const int length = std::vsnprintf(small, sizeof small, format, arguments);
    std::string text;
    if (length >= 0 && static_cast<std::size_t>(length) < sizeof small) {
        text.assign(small, static_cast<std::size_t>(length));
    } else if (length >= 0) {
        // A message of 255 characters fits the small buffer with its terminating null; one of 256
        // is formatted again here, into 257 bytes. A negative length, a formatting failure, takes
        // neither branch and leaves the text empty.
        std::vector<char> large(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(large.data(), large.size(), format, again);
        text.assign(large.data(), static_cast<std::size_t>(length));
    }
    va_end(again);
    return text;
}

// As libtiff's default handlers word a message, without their line break.
#if defined(__GNUC__)
__attribute__((format(printf, 3, 0)))
#endif
std::string libraryText(const char* module, bool warning, const char* format, va_list arguments) {
    std::string text = module != nullptr ? std::string(module) + ": " : std::string();
    if (warning) {
        text += "Warning, ";
    }
    return text + formattedText(format, arguments) + ".";
}

// A handler's answer is whether libtiff stops there: 1 keeps the message from
// its process-wide handlers, 0 lets them print it too.
#if defined(__GNUC__)
__attribute__((format(printf, 4, 0)))
#endif
int onError(TIFF*, void* target, const char* module, const char* format, va_list arguments) {
    const auto& to = *static_cast<const TiffMessageTarget*>(target);
    return to.messages->take(to.file, true, libraryText(module, false, format, arguments)) ? 0 : 1;
}

#if defined(__GNUC__)
__attribute__((format(printf, 4, 0)))
#endif
int onWarning(TIFF*, void* target, const char* module, const char* format, va_list arguments) {
    const auto& to = *static_cast<const TiffMessageTarget*>(target);
    return to.messages->take(to.file, false, libraryText(module, true, format, arguments)) ? 0 : 1;
}

}  // namespace

TiffMessages::TiffMessages(LibraryMessages mode, bool kept) : mode_(mode), kept_(kept) {}

TiffMessages& TiffMessages::printed() {
    static TiffMessages messages(LibraryMessages::Printed, false);
    return messages;
}

TiffMessages& TiffMessages::dropped() {
    static TiffMessages messages(LibraryMessages::ToSink, false);
    return messages;
}

bool TiffMessages::take(const std::string& file, bool error, std::string text) {
    if (kept_) {
        const std::lock_guard<std::mutex> lock(mutex_);
        // taken_ climbs from 0 and stops at 101: at 0 to 99 the message is stored, at 100 the
        // notice, at 101 nothing. deliver() does not reset it, so the limit spans the object's
        // life.
        if (taken_ < kMostKept) {
            pending_.emplace_back(file, std::move(text));
        } else if (taken_ == kMostKept) {
            pending_.emplace_back(file, "libtiff's further messages about the file are left out");
        }
        if (taken_ <= kMostKept) {
            ++taken_;
        }
    }
    // Printing ignores the limit above: a message left out of the list can still be printed.
    switch (mode_) {
    case LibraryMessages::Printed:
        return true;
    case LibraryMessages::WarningsDropped:
        return error;
    case LibraryMessages::ToSink:
        break;
    }
    return false;
}

void TiffMessages::deliver(linkcore::MessageSink& sink) {
    std::vector<std::pair<std::string, std::string>> messages;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The sink is called after the lock is released, so converting threads need not wait for
        // it to report.
        messages.swap(pending_);
    }
    for (const auto& message : messages) {
        sink.detail(message.first, message.second);
    }
}

TiffOpenOptions openOptionsFor(const TiffMessageTarget& target) {
    TiffOpenOptions options(TIFFOpenOptionsAlloc());
    if (options) {
        // libtiff hands the pointer back as it was given; the handlers only read.
        void* data = const_cast<TiffMessageTarget*>(&target);
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), onError, data);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), onWarning, data);
    }
    return options;
}

void reportLibraryError(const TiffMessageTarget& target, const char* module, const std::string& text) {
    const std::string message = std::string(module) + ": " + text + ".";
    if (target.messages->take(target.file, true, message)) {
        // The null handle reaches the process-wide handlers alone, and "%s" keeps a percent sign
        // in the text from being read as a format.
        TIFFErrorExt(nullptr, module, "%s", text.c_str());
    }
}

}  // namespace linktiff
