// A message sink for tests: keeps every message in the order given, the text
// and the reasons ("file: reason" lines) apart.
#pragma once

#include <string>

#include "MessageSink.h"

namespace linktest {

class RecordingSink : public linkcore::MessageSink {
public:
    void text(const std::string& text) override { text_ += text; }
    void reason(const std::string& file, const std::string& reason) override {
        reasons_ += file + ": " + reason + "\n";
    }

    const std::string& text() const { return text_; }
    const std::string& reasons() const { return reasons_; }

private:
    std::string text_;
    std::string reasons_;
};

}  // namespace linktest
