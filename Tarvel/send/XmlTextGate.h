// What the send-list files hand to TinyXML. The system's TinyXML 2.6 parses
// elements by recursion, without a depth limit, and in UTF-8 mode (a file
// with a byte-order mark, or whose declaration names UTF-8 or no encoding)
// takes a lead byte and the bytes after it as one character, whatever they
// are. So text is given to it only when it reads it as intended:
// - no 0 byte (the parser would stop there and drop the rest);
// - text that will be read as UTF-8 is valid UTF-8 and holds no U+FEFF
//   after its start, U+FFFE or U+FFFF (which the parser takes for blanks);
//   other text is parsed byte by byte;
// - a walk that follows the parser's own steps byte by byte (the same
//   elements, quotes, entities, comments, and where it stops) finds the
//   nesting, the attributes of one element and the number of nodes within
//   the limits, so the parser's recursion and its time, which grows with
//   the square of the attributes of one element, stay bounded;
// - the buffer ends in several 0 bytes, so no step of the parser past an
//   end reads outside it.
// No windows here.
#ifndef TARVEL_SEND_XMLTEXTGATE_H
#define TARVEL_SEND_XMLTEXTGATE_H

#include <cstddef>
#include <string>

class TiXmlDocument;

struct XmlTextLimits {
    int nMaxDepth;            // elements nested inside each other
    int nMaxAttributes;       // attributes of one element
    std::size_t nMaxNodes;    // elements, attributes, texts, comments, ...
};

enum class XmlTextStatus {
    Ok,
    HasNul,            // a 0 byte: binary, not text
    BadUtf8,           // read as UTF-8 but not valid UTF-8
    TooDeep,           // nested deeper than nMaxDepth
    TooManyAttributes, // an element with more than nMaxAttributes attributes
    TooManyNodes,      // more than nMaxNodes nodes
    NotXml,            // the parser reports an error, or found no node at all
    NotWhole,          // the parser stops before the end: the rest would be lost
};

struct XmlTextResult {
    XmlTextStatus status = XmlTextStatus::Ok;
    int nLine = 0;       // line (from 1) where the fault lies; 0 when not known
    std::string strWhat; // the parser's own words for NotXml

    bool Ok() const { return status == XmlTextStatus::Ok; }
};

// Checks text as above and, when it passes, parses it into doc (a document
// that was just made or cleared). doc is left with whatever the parser made
// of the text when it was parsed and did not pass.
XmlTextResult ParseXmlText(const std::string& text, TiXmlDocument& doc, const XmlTextLimits& limits);

// What the walk finds in a text (no 0 byte), parsed byte by byte as the
// parser does outside UTF-8 mode. Each count stops growing one past its
// limit, where the walk stops too.
struct XmlTextShape {
    int nDepth = 0;         // deepest nesting of elements the parser reaches
    int nAttributes = 0;    // most attributes it reads on one element
    std::size_t nNodes = 0; // nodes it makes
    // The first declaration among the document's own nodes (the one whose
    // encoding the parser goes by): its offset and end, npos when none.
    std::size_t nDeclBegin = std::string::npos;
    std::size_t nDeclEnd = std::string::npos;
};
XmlTextShape MeasureXmlText(const std::string& text, const XmlTextLimits& limits);

#endif
