// Single properties of an XMP packet rewritten or removed, by namespace and
// name, in each form RDF allows them, with every other byte left as it was;
// what only looks like a property (in a comment, in text, under a prefix
// bound to another namespace) untouched; packets that cannot be read safely
// returned as they came.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "XmpPacket.h"

namespace {

// Written as attributes, so a case can put the binding on whichever element it needs; the prefix
// then holds for that element and its content only.
const std::string kExif = "xmlns:exif='http://ns.adobe.com/exif/1.0/'";
const std::string kPhotoshop = "xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/'";

// Puts the namespaces inside the start tag of the Description, so their prefixes are bound for the
// body but not for the elements around it. The body follows the tag with nothing added, which lets
// a case state its line breaks and indentation exactly.
std::string description(const std::string& namespaces, const std::string& body) {
    return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
           "<rdf:Description rdf:about='' " +
           namespaces + ">" + body + "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

TEST(XmpPacket, PropertiesAreRewrittenOrRemovedInEveryFormAndNothingElse) {
    // Both edits go to every case. The first turns a plain 1 into 65535, but takes the property
    // out where its value is nested elements; the second takes its property out wherever a case
    // holds it.
    const std::vector<linktiff::XmpEdit> edits = {
        {"http://ns.adobe.com/exif/1.0/", "ColorSpace", "65535"},
        {"http://ns.adobe.com/photoshop/1.0/", "ICCProfile", ""},
    };
    const std::string wrapper = "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n";
    // The same ending is expected after the edit: the white space before the trailer is not used
    // to keep the packet's length. In the first case the new value adds 4 bytes and the removed
    // element takes 52 with its line break and indentation, so the packet ends 48 bytes shorter.
    const std::string end = "\n   \n<?xpacket end='w'?>";
    const struct {
        const char* name;
        // A std::string, because some packets hold NUL bytes: those are built with an explicit
        // length, as a plain literal would end at the first NUL. Some fragments use prefixes they
        // never declare, such as a:b, and are still expected to be edited.
        std::string packet;
        // Equal to the packet where nothing may change. A removed attribute or element takes the
        // white space before it along, so what follows keeps its own spacing.
        std::string edited;
    } cases[] = {
        {"elements, the removed one with its indentation",
         wrapper + description(kExif + " " + kPhotoshop,
                               "\n  <exif:ColorSpace>1</exif:ColorSpace>\n  <photoshop:ICCProfile>sRGB</photoshop:ICCProfile>\n") +
             end,
         wrapper + description(kExif + " " + kPhotoshop, "\n  <exif:ColorSpace>65535</exif:ColorSpace>\n") + end},
        {"attributes of the description",
         "<rdf:Description " + kExif + " exif:ColorSpace=\"1\" " + kPhotoshop + "\n photoshop:ICCProfile='sRGB' a:b='c'/>",
         "<rdf:Description " + kExif + " exif:ColorSpace=\"65535\" " + kPhotoshop + " a:b='c'/>"},
        {"another prefix bound to the namespace",
         "<d xmlns:e='http://ns.adobe.com/exif/1.0/'><e:ColorSpace>1</e:ColorSpace></d>",
         "<d xmlns:e='http://ns.adobe.com/exif/1.0/'><e:ColorSpace>65535</e:ColorSpace></d>"},
        {"the namespace as the default one of elements",
         "<ColorSpace xmlns='http://ns.adobe.com/exif/1.0/'>1</ColorSpace>",
         "<ColorSpace xmlns='http://ns.adobe.com/exif/1.0/'>65535</ColorSpace>"},
        {"the usual prefix bound to another namespace",
         "<d xmlns:exif='http://example.com/mine/'><exif:ColorSpace>1</exif:ColorSpace></d>",
         "<d xmlns:exif='http://example.com/mine/'><exif:ColorSpace>1</exif:ColorSpace></d>"},
        {"a prefix out of the scope of its binding",
         "<r><d " + kExif + "/><exif:ColorSpace>1</exif:ColorSpace></r>",
         "<r><d " + kExif + "/><exif:ColorSpace>1</exif:ColorSpace></r>"},
        {"a value that is not plain text is removed",
         "<d " + kExif + ">\n <exif:ColorSpace rdf:parseType='Resource'><rdf:value>1</rdf:value></exif:ColorSpace>\n</d>",
         "<d " + kExif + ">\n</d>"},
        {"an empty element is removed", "<d " + kPhotoshop + "><photoshop:ICCProfile/></d>", "<d " + kPhotoshop + "></d>"},
        {"look-alikes in comments, text and CDATA",
         "<d " + kExif + "><!-- <exif:ColorSpace>1</exif:ColorSpace> --><t>exif:ColorSpace='1'</t>"
                         "<![CDATA[<exif:ColorSpace>1</exif:ColorSpace>]]></d>",
         "<d " + kExif + "><!-- <exif:ColorSpace>1</exif:ColorSpace> --><t>exif:ColorSpace='1'</t>"
                         "<![CDATA[<exif:ColorSpace>1</exif:ColorSpace>]]></d>"},
        {"trailing NULs kept", "<d " + kExif + "><exif:ColorSpace>1</exif:ColorSpace></d>" + std::string(2, '\0'),
         "<d " + kExif + "><exif:ColorSpace>65535</exif:ColorSpace></d>" + std::string(2, '\0')},
        {"not well-formed: returned as it came", "<d " + kExif + "><exif:ColorSpace>1</exif:ColorSpace>",
         "<d " + kExif + "><exif:ColorSpace>1</exif:ColorSpace>"},
        {"end tags crossed: returned as it came", "<d " + kExif + "><exif:ColorSpace>1</d></exif:ColorSpace>",
         "<d " + kExif + "><exif:ColorSpace>1</d></exif:ColorSpace>"},
        {"UTF-16: returned as it came", std::string("<\0d\0>\0", 6), std::string("<\0d\0>\0", 6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares whole strings, length and NULs included, so a stray change anywhere in the
        // packet fails the case.
        EXPECT_EQ(linktiff::editXmp(c.packet, edits), c.edited);
    }
}

}  // namespace
