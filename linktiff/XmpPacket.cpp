/*
 * Edits properties in an XMP packet by replacing spans of its text, so bytes outside those spans
 * come through unchanged. One forward pass tracks the open elements and the namespace declarations
 * in scope, and notes a change wherever an attribute or element matches an edit. Nothing is
 * altered until the pass has succeeded, when the changes are sorted and spliced in. Properties
 * that the packet lacks are not added. If the text cannot be followed as XML, the packet is
 * returned as it came.
 */
#include "XmpPacket.h"

#include <algorithm>
#include <cstddef>

namespace linktiff {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Both kinds of quote are escaped because an attribute's value may stand between either. Working
// character by character keeps an ampersand just added from being escaped again.
std::string escaped(const std::string& value) {
    std::string text;
    for (const char c : value) {
        switch (c) {
        case '&':
            text += "&amp;";
            break;
        case '<':
            text += "&lt;";
            break;
        case '>':
            text += "&gt;";
            break;
        case '"':
            text += "&quot;";
            break;
        case '\'':
            text += "&apos;";
            break;
        default:
            text += c;
        }
    }
    return text;
}

// A span of the packet and what replaces it.
struct Change {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string text;
};

// A namespace prefix in scope ("" for the default namespace of elements).
struct Binding {
    std::string prefix;
    std::string uri;
};

// An element whose end tag has not come yet.
struct OpenElement {
    std::string name;
    std::size_t begin = 0;
    std::size_t contentBegin = 0;
    std::size_t bindings = 0;  // those in scope before it
    const XmpEdit* edit = nullptr;
};

// One pass over the packet as XML: comments, processing instructions (the
// xpacket wrapper), CDATA and declarations are passed over; every start tag's
// namespace declarations are taken into scope, and each attribute and element
// named by an edit becomes a change.
class Editor {
public:
    Editor(const std::string& text, const std::vector<XmpEdit>& edits) : text_(text), edits_(edits) {}

    // False when the text is not well-formed enough to be edited.
    bool run() {
        std::size_t at = 0;
        while (at < text_.size()) {
            if (text_[at] != '<') {
                at = text_.find('<', at);
                if (at == std::string::npos) {
                    break;
                }
                continue;
            }
            if (!markup(at)) {
                return false;
            }
        }
        // An element still open here has no end tag, which counts as malformed.
        return open_.empty();
    }

    std::string result() {
        // At an equal start the longer span comes first, so an enclosing change is met before
        // those inside it. If 10 to 50 is removed and 20 to 30 rewritten, the first moves `copied`
        // to 50 and the second, starting below that, is dropped.
        std::sort(changes_.begin(), changes_.end(), [](const Change& a, const Change& b) {
            return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
        });
        std::string edited;
        std::size_t copied = 0;
        for (const Change& change : changes_) {
            if (change.begin < copied) {
                continue;  // inside a span already replaced
            }
            edited.append(text_, copied, change.begin - copied);
            edited += change.text;
            copied = change.end;
        }
        edited.append(text_, copied, std::string::npos);
        return edited;
    }

private:
    bool skipPast(std::size_t& at, const char* end) {
        const std::size_t found = text_.find(end, at);
        if (found == std::string::npos) {
            return false;
        }
        at = found + std::char_traits<char>::length(end);
        return true;
    }

    // Tried from the most specific opener down, since a comment and a CDATA section also begin as
    // a declaration does. On success `at` stands past the markup, which is what moves run()
    // forward.
    bool markup(std::size_t& at) {
        if (text_.compare(at, 4, "<!--") == 0) {
            return skipPast(at, "-->");
        }
        if (text_.compare(at, 9, "<![CDATA[") == 0) {
            return skipPast(at, "]]>");
        }
        if (text_.compare(at, 2, "<?") == 0) {
            return skipPast(at, "?>");
        }
        if (text_.compare(at, 2, "<!") == 0) {
            return skipPast(at, ">");
        }
        if (text_.compare(at, 2, "</") == 0) {
            return endTag(at);
        }
        return startTag(at);
    }

    std::string name(std::size_t& at) const {
        const std::size_t begin = at;
        while (at < text_.size() && !isSpace(text_[at]) && text_[at] != '/' && text_[at] != '>' && text_[at] != '=' &&
               text_[at] != '<' && text_[at] != '"' && text_[at] != '\'') {
            ++at;
        }
        return text_.substr(begin, at - begin);
    }

    void skipSpaces(std::size_t& at) const {
        while (at < text_.size() && isSpace(text_[at])) {
            ++at;
        }
    }

    // The edit naming `qualified`, resolved through the namespaces in scope.
    // Attributes without a prefix are in no namespace.
    const XmpEdit* editFor(const std::string& qualified, bool attribute) const {
        const std::size_t colon = qualified.find(':');
        if (colon == std::string::npos && attribute) {
            return nullptr;
        }
        const std::string prefix = colon == std::string::npos ? "" : qualified.substr(0, colon);
        const std::string local = colon == std::string::npos ? qualified : qualified.substr(colon + 1);
        // Searched from the innermost declaration outwards, and the first with this prefix decides
        // even if no edit matches. Where an inner element binds a prefix anew, the outer meaning
        // must not be used. A prefix that was not declared matches nothing.
        for (auto binding = bindings_.rbegin(); binding != bindings_.rend(); ++binding) {
            if (binding->prefix != prefix) {
                continue;
            }
            for (const XmpEdit& edit : edits_) {
                if (binding->uri == edit.namespaceUri && local == edit.name) {
                    return &edit;
                }
            }
            return nullptr;
        }
        return nullptr;
    }

    // Back over the whitespace before `at`, so that a removed element takes
    // its indentation with it.
    std::size_t withSpaceBefore(std::size_t at) const {
        while (at > 0 && isSpace(text_[at - 1])) {
            --at;
        }
        return at;
    }

    struct Attribute {
        std::string name;
        std::size_t begin = 0;  // with the whitespace before it
        std::size_t valueBegin = 0;
        std::size_t valueEnd = 0;
    };

    // `at` is moved only on success. The attributes are gathered in a first loop and matched in a
    // second, because a namespace declaration may follow, in the same tag, the attributes that use
    // it.
    bool startTag(std::size_t& at) {
        const std::size_t begin = at;
        std::size_t p = at + 1;
        const std::string element = name(p);
        if (element.empty()) {
            return false;
        }
        const std::size_t bindingsBefore = bindings_.size();
        std::vector<Attribute> attributes;
        bool empty = false;
        for (;;) {
            const std::size_t spaceBegin = p;
            skipSpaces(p);
            if (p >= text_.size()) {
                return false;
            }
            if (text_[p] == '>') {
                ++p;
                break;
            }
            if (text_[p] == '/') {
                if (text_.compare(p, 2, "/>") != 0) {
                    return false;
                }
                p += 2;
                empty = true;
                break;
            }
            // No whitespace was skipped, so this attribute runs straight into what precedes it,
            // which XML does not allow.
            if (spaceBegin == p) {
                return false;
            }
            Attribute attribute;
            attribute.begin = spaceBegin;
            attribute.name = name(p);
            skipSpaces(p);
            if (attribute.name.empty() || p >= text_.size() || text_[p] != '=') {
                return false;
            }
            ++p;
            skipSpaces(p);
            if (p >= text_.size() || (text_[p] != '"' && text_[p] != '\'')) {
                return false;
            }
            const std::size_t close = text_.find(text_[p], p + 1);
            if (close == std::string::npos) {
                return false;
            }
            attribute.valueBegin = p + 1;
            attribute.valueEnd = close;
            p = close + 1;
            const std::string value = text_.substr(attribute.valueBegin, attribute.valueEnd - attribute.valueBegin);
            if (attribute.name == "xmlns") {
                bindings_.push_back(Binding{"", value});
            } else if (attribute.name.compare(0, 6, "xmlns:") == 0) {
                bindings_.push_back(Binding{attribute.name.substr(6), value});
            }
            attributes.push_back(attribute);
        }
        for (const Attribute& attribute : attributes) {
            const XmpEdit* edit = editFor(attribute.name, true);
            if (edit == nullptr) {
                continue;
            }
            // An empty value means removal: the span takes in the whitespace before the name and,
            // by the + 1, the closing quote. Otherwise only the text between the quotes changes.
            if (edit->value.empty()) {
                changes_.push_back(Change{attribute.begin, attribute.valueEnd + 1, ""});
            } else {
                changes_.push_back(Change{attribute.valueBegin, attribute.valueEnd, escaped(edit->value)});
            }
        }
        const XmpEdit* edit = editFor(element, false);
        if (empty) {
            // No text to rewrite: a property so written is removed.
            if (edit != nullptr) {
                changes_.push_back(Change{withSpaceBefore(begin), p, ""});
            }
            // An empty element has no end tag to end its scope, so its declarations are dropped
            // here.
            bindings_.resize(bindingsBefore);
        } else {
            // The edit is looked up now and carried to the end tag, where the replacement is
            // decided; `bindingsBefore` lets that tag restore the outer scope.
            open_.push_back(OpenElement{element, begin, p, bindingsBefore, edit});
        }
        at = p;
        return true;
    }

    bool endTag(std::size_t& at) {
        std::size_t p = at + 2;
        const std::string element = name(p);
        skipSpaces(p);
        // Elements must close in the reverse of the order they opened, under the same name as
        // written, prefix included.
        if (open_.empty() || element != open_.back().name || p >= text_.size() || text_[p] != '>') {
            return false;
        }
        ++p;
        const OpenElement closed = open_.back();
        open_.pop_back();
        bindings_.resize(closed.bindings);
        if (closed.edit != nullptr) {
            // The first '<' from the content's start is the end tag itself only if nothing but
            // text lies between. With content from 40 and the end tag at 52, a hit at 52 is plain
            // text; one at 45 is a child, comment or CDATA section, and the whole element is then
            // removed, even when the edit has a value.
            const bool plainText = text_.find('<', closed.contentBegin) >= at;
            if (closed.edit->value.empty() || !plainText) {
                changes_.push_back(Change{withSpaceBefore(closed.begin), p, ""});
            } else {
                changes_.push_back(Change{closed.contentBegin, at, escaped(closed.edit->value)});
            }
        }
        at = p;
        return true;
    }

    const std::string& text_;
    const std::vector<XmpEdit>& edits_;
    std::vector<Binding> bindings_;
    std::vector<OpenElement> open_;
    std::vector<Change> changes_;
};

}  // namespace

std::string editXmp(const std::string& packet, const std::vector<XmpEdit>& edits) {
    if (edits.empty()) {
        return packet;
    }
    // Some writers end the packet with NULs; anything else with a NUL in it
    // is UTF-16 or UTF-32, which this does not read.
    const std::size_t nul = packet.find('\0');
    if (nul != std::string::npos && packet.find_first_not_of('\0', nul) != std::string::npos) {
        return packet;
    }
    // The trailing NULs are set aside so that the editor sees only text, and put back at the end.
    // Without any, `nul` is npos and substr takes the whole packet. `text` must outlive `editor`,
    // which holds a reference to it.
    const std::string text = packet.substr(0, nul);
    Editor editor(text, edits);
    if (!editor.run()) {
        return packet;
    }
    return editor.result() + (nul == std::string::npos ? std::string() : packet.substr(nul));
}

}  // namespace linktiff
