// A message sink for tests: keeps every message in the order given, the text,
// the reasons ("file: reason" lines) and the details ("file: text") apart.
#pragma once

#include <string>
#include <vector>

#include "MessageSink.h"

namespace linktest {

class RecordingSink : public linkcore::MessageSink {
public:
    void text(const std::string& text) override { text_ += text; }
    void reason(const std::string& file, const std::string& reason) override {
        reasons_ += file + ": " + reason + "\n";
    }

    void detail(const std::string& file, const std::string& text) override { details_.push_back(file + ": " + text); }

    const std::string& text() const { return text_; }
    const std::string& reasons() const { return reasons_; }
    const std::vector<std::string>& details() const { return details_; }

private:
    std::string text_;
    std::string reasons_;
    std::vector<std::string> details_;
};

}  // namespace linktest
