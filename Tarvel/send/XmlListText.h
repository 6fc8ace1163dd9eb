// The XML text of the send-list files and of LINPlugin.xml, read and written
// with tinyxml2. The parser owns the limits of what it parses (it refuses
// elements nested deeper than it can follow, and every text that is not
// XML, with the line); here only what it does not check:
// - no 0 byte (the parser would stop there and drop the rest);
// - text read as UTF-8 (a byte-order mark, or a first declaration naming
//   UTF-8, UTF8 or no encoding) is valid UTF-8; other text is taken byte by
//   byte, whatever its encoding (GBK, Latin-1, ...);
// - no tag holds more than maxAttributes attributes: the parser compares
//   each attribute's name with those before it, so its time grows with the
//   square of one tag's attributes. The text is followed here as the parser
//   reads it (comments, CDATA sections, declarations and "<!...>" passed over
//   as it passes over them), and the attributes of every tag it would read
//   are counted before it reads any (end tags have attributes to it too);
// - the parser read the text to its end: it stops without a word at an end
//   tag outside any element, and the rest would be lost on saving. Where it
//   stops is known from following the text.
// Entities are left as they stand in the document and blanks are kept, so
// XmlValue reads a value the program uses as it always was read.
//
// Writing: what the program did not make or change is written back as it
// stood, byte for byte (the text of every node read is kept with the
// document). Elements the program makes are written as it always wrote
// them: each on a line, indented by 4 spaces per level, "<e />" for an
// empty element, each value in double quotes unless it holds one. The
// written text is read again and must give the same document. No windows
// here.
#ifndef TARVEL_SEND_XMLLISTTEXT_H
#define TARVEL_SEND_XMLLISTTEXT_H

#include <cstddef>
#include <string>
#include <vector>

#include <tinyxml2.h>

// Where a node read from a text stood in it.
struct XmlNodeSpan {
    std::size_t gap = 0;      // start of the blanks before it (the parser drops them)
    std::size_t begin = 0;    // its first byte
    std::size_t tagEnd = 0;   // an element: past its start tag; otherwise `end`
    std::size_t closeGap = 0; // an element with an end tag: start of the blanks before it
    std::size_t endTag = 0;   // ... where its end tag begins; otherwise `end`
    std::size_t end = 0;      // past it
    std::size_t nChildren = 0;
    bool bEmptyTag = false;   // an element written "<e/>"
};

// A document as these files are read: entities left as they stand,
// blanks kept, and where each node stood in the text it was read from.
class CXmlListDoc : public tinyxml2::XMLDocument {
public:
    CXmlListDoc() : tinyxml2::XMLDocument(false, tinyxml2::PRESERVE_WHITESPACE) {}

    // The span of a node read by ParseXmlText; nullptr for a node made
    // since (or a document parsed otherwise).
    const XmlNodeSpan* SpanOf(const tinyxml2::XMLNode* node) const;

private:
    friend struct XmlListTextAccess;
    std::string m_strText;            // the text read
    std::vector<XmlNodeSpan> m_spans; // one per node read, in document order
    std::size_t m_nStart = 0;         // past the blanks and byte-order mark before the first node
    std::size_t m_nTailGap = 0;       // where the blanks after the last node begin
};

enum class XmlTextStatus {
    Ok,
    HasNul,            // a 0 byte: binary, not text
    BadUtf8,           // read as UTF-8 but not valid UTF-8
    TooManyAttributes, // a tag with more than maxAttributes attributes
    NotXml,            // the parser's error (nError, nLine)
    NotWhole,          // the parser stopped before the end (at nLine) without an error
};

// NotXml: the parser read the text otherwise than it is followed here (it
// never does; refused rather than written back wrongly).
constexpr int XML_TEXT_NOT_FOLLOWED = -1;

struct XmlTextResult {
    XmlTextStatus status = XmlTextStatus::Ok;
    int nLine = 0;  // line (from 1) where the fault lies; 0 when not known
    int nError = 0; // NotXml: the parser's tinyxml2::XMLError, or XML_TEXT_NOT_FOLLOWED

    bool Ok() const { return status == XmlTextStatus::Ok; }
};

// Checks text as above and parses it into doc (cleared first). On any
// failure doc is left empty.
XmlTextResult ParseXmlText(const std::string& text, CXmlListDoc& doc, int maxAttributes);

// The most attributes one tag the parser reads holds; counting stops one
// past limit.
int MostAttributesInATag(const std::string& text, int limit);

// A value as it stands in the document, with the references the program
// always read in it replaced: &amp; &lt; &gt; &quot; &apos; and &#N; &#xH;
// of an ASCII character; any other "&" stays (the values the program reads
// are hexadecimal digits).
std::string XmlValue(const char* raw);

// The document's text as above. False when it would not read back as the
// same document.
bool XmlDocumentText(const CXmlListDoc& doc, std::string& out, int maxAttributes);

#endif
