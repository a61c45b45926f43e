// Where the engine's messages go. The engine never prints by itself: every
// message passes through a sink its caller hands over, so that a program
// prints them on its streams, a library caller logs or shows them, and a
// fuzzer drops them. A sink is the caller's object; nothing in the engine
// keeps one beyond the objects it was handed to.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace linkcore {

class MessageSink {
public:
    virtual ~MessageSink() = default;

    // Text for the reader of standard output, as the documented programs
    // print it: fixed messages and identifiers with their newline, progress
    // lines, reports. Passed on exactly as given.
    virtual void text(const std::string& text) = 0;

    // Why something failed or was refused, naming the file at fault: one line
    // "program: file: reason" on standard error in the programs.
    virtual void reason(const std::string& file, const std::string& reason) = 0;

    // Something a user should know about a file that was converted all the
    // same (what was left out of it, say), naming the file. The programs
    // show it as a reason.
    virtual void notice(const std::string& file, const std::string& notice) { reason(file, notice); }

    // Something about a file that may well make its conversion wrong (an
    // image that was never in the link's source space, say), converted all
    // the same. The programs show it as a reason.
    virtual void warning(const std::string& file, const std::string& warning) { reason(file, warning); }

    // A library's own account of a problem with a file (libtiff's error or
    // warning text about a damaged or odd TIFF, say), naming the file: for a
    // log, not shown by the programs, which print such messages, if at all,
    // as the library does. Dropped unless a sink keeps it.
    virtual void detail(const std::string& /*file*/, const std::string& /*text*/) {}

protected:
    MessageSink() = default;
    MessageSink(const MessageSink&) = default;
    MessageSink& operator=(const MessageSink&) = default;
};

// Text to standard output, reasons to standard error as
// "program: file: reason" (without "program: " when the name is empty).
class StandardStreamsSink : public MessageSink {
public:
    explicit StandardStreamsSink(std::string programName = std::string()) : programName_(std::move(programName)) {}
    void text(const std::string& text) override;
    void reason(const std::string& file, const std::string& reason) override;

private:
    std::string programName_;
};

// Drops everything: for callers that run the engine many times over and
// have no reader for its messages, such as fuzzers.
class SilentSink : public MessageSink {
public:
    void text(const std::string&) override {}
    void reason(const std::string&, const std::string&) override {}
};

// Keeps the text and the reasons it is given and passes them on, in order,
// to another sink when asked: for work whose messages count only when it
// fails, such as a link loaded to be measured, whose successful load's
// "Number of Output channel" line is no part of a check.
class HeldMessages : public MessageSink {
public:
    void text(const std::string& text) override { messages_.push_back({false, std::string(), text}); }
    void reason(const std::string& file, const std::string& reason) override {
        messages_.push_back({true, file, reason});
    }
    void passOn(MessageSink& sink) const {
        for (const Message& message : messages_) {
            if (message.isReason) {
                sink.reason(message.file, message.text);
            } else {
                sink.text(message.text);
            }
        }
    }

private:
    struct Message {
        bool isReason;
        std::string file;
        std::string text;
    };
    std::vector<Message> messages_;
};

// The sink of the engine's documented entry points that take none: the
// standard streams without a program name, as the documented classes have
// always printed. Stateless, so one instance serves every thread.
MessageSink& standardStreams();

// Text for a sink, collected and handed over in pieces that end with a line
// break, so that a long report costs neither one call per value nor one
// string of its whole length. What is left is handed over by flush() or at
// the end of the buffer's life.
class TextBuffer {
public:
    explicit TextBuffer(MessageSink& sink) : sink_(sink) {}
    ~TextBuffer() { flush(); }
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    void add(const std::string& text);
    void flush();

private:
    MessageSink& sink_;
    std::string pending_;
};

// printf-style formatting into a string, for messages with numbers.
std::string formatted(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace linkcore
