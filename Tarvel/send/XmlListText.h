// The XML text of the send-list files and of LINPlugin.xml, read and written
// with tinyxml2. The parser owns the limits of what it parses (it refuses
// elements nested deeper than it can follow, and every text that is not
// XML, with the line); here only what it does not check:
// - no 0 byte (the parser would stop there and drop the rest);
// - text read as UTF-8 (a byte-order mark, or a first declaration naming
//   UTF-8, UTF8 or no encoding) is valid UTF-8; other text is taken byte by
//   byte, whatever its encoding (GBK, Latin-1, ...);
// - no tag holds more than maxAttributes quoted values: the parser compares
//   each attribute's name with those before it, so its time grows with the
//   square of one element's attributes. The values are counted from every
//   "<" to the next "<" or ">" outside quotes, whatever the "<" opens, so no
//   element the parser reads has more attributes than that;
// - the parser read the text to its end (it stops without a word at a
//   closing tag outside any element, and the rest would be lost on saving).
// Entities are left as they stand in the document, so whatever the program
// does not read is written back byte for byte; XmlValue reads a value the
// program uses as it always was read. No windows here.
#ifndef TARVEL_SEND_XMLLISTTEXT_H
#define TARVEL_SEND_XMLLISTTEXT_H

#include <string>

#include <tinyxml2.h>

// A document as these files are read: entities left as they stand,
// blanks kept.
class CXmlListDoc : public tinyxml2::XMLDocument {
public:
    CXmlListDoc() : tinyxml2::XMLDocument(false, tinyxml2::PRESERVE_WHITESPACE) {}
};

enum class XmlTextStatus {
    Ok,
    HasNul,            // a 0 byte: binary, not text
    BadUtf8,           // read as UTF-8 but not valid UTF-8
    TooManyAttributes, // a tag with more than maxAttributes quoted values
    NotXml,            // the parser's error (nError, nLine)
    NotWhole,          // the parser stopped before the end without an error
};

struct XmlTextResult {
    XmlTextStatus status = XmlTextStatus::Ok;
    int nLine = 0;  // line (from 1) where the fault lies; 0 when not known
    int nError = 0; // NotXml: the parser's tinyxml2::XMLError

    bool Ok() const { return status == XmlTextStatus::Ok; }
};

// Checks text as above and parses it into doc (cleared first). On any
// failure doc is left empty.
XmlTextResult ParseXmlText(const std::string& text, CXmlListDoc& doc, int maxAttributes);

// The most quoted values one tag could hold (see above), counting stops one
// past limit.
int MostQuotedValuesInATag(const std::string& text, int limit);

// A value as it stands in the document, with the references the program
// always read in it replaced: &amp; &lt; &gt; &quot; &apos; and &#N; &#xH;
// of an ASCII character; any other "&" stays (the values the program reads
// are hexadecimal digits).
std::string XmlValue(const char* raw);

// The document's text as the program writes it: a declaration and elements
// each on a line, indented by 4 spaces, "<e />" for an empty element, each
// value in double quotes unless it holds one. False when it would not read
// back whole.
bool XmlDocumentText(const CXmlListDoc& doc, std::string& out, int maxAttributes);

#endif
