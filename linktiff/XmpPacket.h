// Edits of single properties of an XMP packet, leaving every other byte as
// it was. A property is named by its namespace URI and local name, whatever
// prefix the packet binds to that namespace, and is found in either of the
// forms RDF allows for it: an attribute of its rdf:Description
// (`exif:ColorSpace="1"`) or an element (`<exif:ColorSpace>1</exif:ColorSpace>`,
// or with structured content such as an rdf:Seq).
#pragma once

#include <string>
#include <vector>

namespace linktiff {

struct XmpEdit {
    const char* namespaceUri;
    const char* name;
    // Removed when empty; otherwise its value becomes this (a property whose
    // value is not plain text is removed instead).
    std::string value;
};

// The packet with the edits made. A packet that is not UTF-8 text or not
// well-formed XML is returned as it is: it cannot be edited safely.
std::string editXmp(const std::string& packet, const std::vector<XmpEdit>& edits);

}  // namespace linktiff
