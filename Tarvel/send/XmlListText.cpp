#include "XmlListText.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

using namespace tinyxml2;

namespace {

int LineAt(const std::string& s, std::size_t pos)
{
    pos = std::min(pos, s.size());
    return 1 + static_cast<int>(std::count(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(pos), '\n'));
}

bool StartsWithNoCase(const char* p, const char* prefix)
{
    for (; *prefix; ++p, ++prefix)
        if (!*p || std::tolower(static_cast<unsigned char>(*p)) != std::tolower(static_cast<unsigned char>(*prefix)))
            return false;
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Where text is not strict UTF-8 (RFC 3629); npos when it is.
std::size_t FirstBadUtf8(const std::string& s)
{
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned char lo = 0x80, hi = 0xBF; // range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return i;
        }
        if (i + len > n) return i;
        for (std::size_t k = 1; k < len; ++k) {
            const unsigned char b = static_cast<unsigned char>(s[i + k]);
            if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return i;
        }
        i += len;
    }
    return std::string::npos;
}

// The encoding a declaration's text ("xml version=... encoding=...") names,
// read as the program always read it: blank-separated words, the value of
// the last one that begins with "encoding" (in any case), quoted or not.
std::string DeclaredEncoding(const char* p)
{
    std::string encoding;
    while (*p) {
        while (IsBlank(*p)) ++p;
        if (!StartsWithNoCase(p, "encoding")) {
            while (*p && !IsBlank(*p)) ++p;
            continue;
        }
        while (*p && !IsBlank(*p) && *p != '=') ++p;
        while (IsBlank(*p)) ++p;
        if (*p != '=') continue;
        ++p;
        while (IsBlank(*p)) ++p;
        if (*p == '"' || *p == '\'') {
            const char* end = std::strchr(p + 1, *p);
            if (!end) break;
            encoding.assign(p + 1, end);
            p = end + 1;
        } else {
            const char* start = p;
            while (*p && !IsBlank(*p)) ++p;
            encoding.assign(start, p);
        }
    }
    return encoding;
}

// Whether the text is read as UTF-8: a byte-order mark, or its first XML
// declaration names UTF-8 (or UTF8, by prefix, in any case) or no encoding.
// Declarations stand before everything else (the parser refuses them
// elsewhere), so only the text's leading "<?...?>" are looked at.
bool ReadAsUtf8(const std::string& text)
{
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) return true;
    std::size_t p = 0;
    for (;;) {
        while (p < text.size() && IsBlank(text[p])) ++p;
        if (text.compare(p, 2, "<?") != 0) return false;
        const std::size_t end = text.find("?>", p + 2);
        if (end == std::string::npos) return false;
        const std::string value = text.substr(p + 2, end - p - 2);
        if (StartsWithNoCase(value.c_str(), "xml")) {
            const std::string enc = DeclaredEncoding(value.c_str() + 3);
            return enc.empty() || StartsWithNoCase(enc.c_str(), "UTF-8") || StartsWithNoCase(enc.c_str(), "UTF8");
        }
        p = end + 2;
    }
}

// ---------------------------------------------------------------------------
// Following the text as the parser reads it

// The parser's name characters.
bool IsNameStart(unsigned char c)
{
    return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ':' || c == '_';
}

bool IsNameChar(unsigned char c)
{
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

std::size_t NameEnd(const std::string& s, std::size_t p)
{
    while (p < s.size() && IsNameChar(static_cast<unsigned char>(s[p]))) ++p;
    return p;
}

std::size_t SkipBlanks(const std::string& s, std::size_t p)
{
    while (p < s.size() && IsBlank(s[p])) ++p;
    return p;
}

struct AttrText {
    std::size_t nameBegin, nameEnd, valueBegin, valueEnd;
};

enum class TagForm { Open, Empty, Close, Bad };

// A tag from its "<" at lt, read as the parser reads it: "<", blanks, "/"
// for an end tag, the name, then attributes (name, blanks, "=", blanks, a
// quoted value) until ">" or "/>" ("/>" closes an end tag too: the parser
// takes "</e/>" for an empty element). onAttr is called for each attribute
// and stops the reading by returning false. Bad: the parser fails here.
template <typename F>
TagForm ReadTag(const std::string& s, std::size_t lt, std::size_t& end, std::size_t& nameBegin,
                std::size_t& nameEnd, F onAttr)
{
    const std::size_t n = s.size();
    std::size_t p = SkipBlanks(s, lt + 1);
    const bool closing = p < n && s[p] == '/';
    if (closing) ++p;
    if (p >= n || !IsNameStart(static_cast<unsigned char>(s[p]))) return TagForm::Bad;
    nameBegin = p;
    p = nameEnd = NameEnd(s, p + 1);
    for (;;) {
        p = SkipBlanks(s, p);
        if (p >= n) return TagForm::Bad;
        if (IsNameStart(static_cast<unsigned char>(s[p]))) {
            AttrText a;
            a.nameBegin = p;
            p = a.nameEnd = NameEnd(s, p + 1);
            p = SkipBlanks(s, p);
            if (p >= n || s[p] != '=') return TagForm::Bad;
            p = SkipBlanks(s, p + 1);
            if (p >= n || (s[p] != '"' && s[p] != '\'')) return TagForm::Bad;
            const std::size_t close = s.find(s[p], p + 1);
            if (close == std::string::npos) return TagForm::Bad;
            a.valueBegin = p + 1;
            a.valueEnd = close;
            p = close + 1;
            if (!onAttr(a)) return TagForm::Bad;
        } else if (s[p] == '>') {
            end = p + 1;
            return closing ? TagForm::Close : TagForm::Open;
        } else if (s[p] == '/' && p + 1 < n && s[p + 1] == '>') {
            end = p + 2;
            return TagForm::Empty;
        } else {
            return TagForm::Bad;
        }
    }
}

enum class NodeKind { Declaration, Comment, CData, Unknown, Text, Element };

struct Token {
    XmlNodeSpan span;
    NodeKind kind = NodeKind::Text;
    std::size_t nameBegin = 0, nameEnd = 0; // an element's name
};

struct Followed {
    std::vector<Token> tokens;                // one per node, in document order
    std::size_t start = 0;                    // past the blanks and byte-order mark before the first node
    std::size_t tailGap = 0;                  // where the blanks after the last node begin
    std::size_t stopAt = std::string::npos;   // an end tag outside any element: the parser stops there
    bool bFails = false;                      // the parser fails (at the latest) where following stopped
    bool bInElement = false;                  // ... inside an element
    int most = 0;                             // most attributes in one tag (up to limit + 1)
};

// Follows the text node by node as the parser reads it: blanks before
// markup are dropped, a text runs to the next "<", "<?" to "?>", "<!--" to
// "-->", "<![CDATA[" to "]]>", any other "<!" to ">", and tags as ReadTag
// reads them. Stops where the parser fails, at an end tag outside any
// element, and at a tag with more than limit attributes.
Followed Follow(const std::string& s, int limit)
{
    Followed f;
    const std::size_t n = s.size();
    std::size_t pos = SkipBlanks(s, 0);
    if (s.compare(pos, 3, "\xEF\xBB\xBF") == 0) pos += 3;
    f.start = pos;
    std::vector<std::size_t> open; // elements whose end tag is still to come
    for (;;) {
        const std::size_t q = SkipBlanks(s, pos);
        if (q >= n) {
            f.tailGap = pos;
            f.bFails = f.bInElement = !open.empty();
            return f;
        }
        Token t;
        t.span.gap = pos;
        t.span.begin = q;
        bool ok = true;
        auto until = [&](NodeKind kind, std::size_t skip, const char* close) {
            const std::size_t e = s.find(close, q + skip);
            t.kind = kind;
            t.span.end = e == std::string::npos ? e : e + std::strlen(close);
            return e != std::string::npos;
        };
        if (s[q] != '<') {
            t.span.begin = pos; // a text keeps its leading blanks
            ok = until(NodeKind::Text, 0, "<");
            if (ok) t.span.end -= 1;
        } else if (s.compare(q, 2, "<?") == 0) {
            ok = until(NodeKind::Declaration, 2, "?>");
        } else if (s.compare(q, 4, "<!--") == 0) {
            ok = until(NodeKind::Comment, 4, "-->");
        } else if (s.compare(q, 9, "<![CDATA[") == 0) {
            ok = until(NodeKind::CData, 9, "]]>");
        } else if (s.compare(q, 2, "<!") == 0) {
            ok = until(NodeKind::Unknown, 2, ">");
        } else {
            int values = 0;
            std::size_t end = 0;
            const TagForm form = ReadTag(s, q, end, t.nameBegin, t.nameEnd, [&](const AttrText&) {
                return ++values <= limit;
            });
            f.most = std::max(f.most, values);
            if (form == TagForm::Close) {
                if (open.empty()) {
                    f.stopAt = q;
                    f.tailGap = pos;
                    return f;
                }
                XmlNodeSpan& e = f.tokens[open.back()].span;
                open.pop_back();
                e.closeGap = pos;
                e.endTag = q;
                e.end = end;
                pos = end;
                continue;
            }
            ok = form != TagForm::Bad;
            t.kind = NodeKind::Element;
            t.span.tagEnd = t.span.closeGap = t.span.endTag = t.span.end = end;
            t.span.bEmptyTag = form == TagForm::Empty;
            if (!t.span.bEmptyTag) t.span.closeGap = t.span.endTag = t.span.end = std::string::npos; // still to come
        }
        if (!ok) {
            f.bFails = true;
            f.bInElement = !open.empty();
            return f;
        }
        if (t.kind != NodeKind::Element) t.span.tagEnd = t.span.closeGap = t.span.endTag = t.span.end;
        if (!open.empty()) ++f.tokens[open.back()].span.nChildren;
        pos = t.span.tagEnd;
        f.tokens.push_back(t);
        if (t.kind == NodeKind::Element && !t.span.bEmptyTag) open.push_back(f.tokens.size() - 1);
    }
}

NodeKind KindOf(const XMLNode* n)
{
    if (n->ToElement()) return NodeKind::Element;
    if (const XMLText* t = n->ToText()) return t->CData() ? NodeKind::CData : NodeKind::Text;
    if (n->ToComment()) return NodeKind::Comment;
    if (n->ToDeclaration()) return NodeKind::Declaration;
    return NodeKind::Unknown;
}

std::size_t ChildCount(const XMLNode* n)
{
    std::size_t count = 0;
    for (const XMLNode* c = n->FirstChild(); c; c = c->NextSibling()) ++count;
    return count;
}

// Gives each node of the parsed document its token (as user data: index +
// 1). False when the parser read the text otherwise than it was followed.
bool MapNodes(XMLNode* parent, const std::string& s, const std::vector<Token>& tokens, std::size_t& i)
{
    for (XMLNode* c = parent->FirstChild(); c; c = c->NextSibling()) {
        if (i >= tokens.size()) return false;
        const Token& t = tokens[i];
        if (KindOf(c) != t.kind) return false;
        c->SetUserData(reinterpret_cast<void*>(static_cast<std::uintptr_t>(i + 1)));
        ++i;
        if (t.kind != NodeKind::Element) continue;
        const std::size_t len = t.nameEnd - t.nameBegin;
        if (std::strlen(c->Value()) != len || s.compare(t.nameBegin, len, c->Value()) != 0 ||
            ChildCount(c) != t.span.nChildren || t.span.end == std::string::npos)
            return false;
        if (!MapNodes(c, s, tokens, i)) return false;
    }
    return true;
}

// Whether a value the parser gave equals the raw text it read it from (line
// ends made "\n" as the parser makes them: CR LF, LF CR and CR alone).
bool ValueAsRead(const char* v, const std::string& s, std::size_t b, std::size_t e)
{
    for (std::size_t p = b; p < e; ++v) {
        char c = s[p];
        if (c == '\r' || c == '\n') {
            const char pair = c == '\r' ? '\n' : '\r';
            p += p + 1 < e && s[p + 1] == pair ? 2 : 1;
            c = '\n';
        } else {
            ++p;
        }
        if (*v != c) return false;
    }
    return *v == 0;
}

// A run of texts from n on, as one text (two texts come together when what
// stood between them is removed); n is left on the last of them.
std::string TextRun(const XMLNode*& n)
{
    std::string text = n->Value();
    while (n->NextSibling() && KindOf(n->NextSibling()) == NodeKind::Text) {
        n = n->NextSibling();
        text += n->Value();
    }
    return text;
}

// Whether two documents' nodes are alike: kinds, names, values, attributes.
bool SameNodes(const XMLNode* a, const XMLNode* b)
{
    for (; a && b; a = a->NextSibling(), b = b->NextSibling()) {
        if (KindOf(a) != KindOf(b)) return false;
        if (KindOf(a) == NodeKind::Text) {
            if (TextRun(a) != TextRun(b)) return false;
            continue;
        }
        if (std::strcmp(a->Value(), b->Value()) != 0) return false;
        if (const XMLElement* ea = a->ToElement()) {
            const XMLAttribute* x = ea->FirstAttribute();
            const XMLAttribute* y = b->ToElement()->FirstAttribute();
            for (; x && y; x = x->Next(), y = y->Next())
                if (std::strcmp(x->Name(), y->Name()) != 0 || std::strcmp(x->Value(), y->Value()) != 0) return false;
            if (x || y) return false;
        }
        if (!SameNodes(a->FirstChild(), b->FirstChild())) return false;
    }
    return !a && !b;
}

} // namespace

struct XmlListTextAccess {
    static std::string& Text(CXmlListDoc& d) { return d.m_strText; }
    static std::vector<XmlNodeSpan>& Spans(CXmlListDoc& d) { return d.m_spans; }
    static std::size_t& TailGap(CXmlListDoc& d) { return d.m_nTailGap; }
    static const std::string& Text(const CXmlListDoc& d) { return d.m_strText; }
    static std::size_t TailGap(const CXmlListDoc& d) { return d.m_nTailGap; }
    static std::size_t& Start(CXmlListDoc& d) { return d.m_nStart; }
    static std::size_t Start(const CXmlListDoc& d) { return d.m_nStart; }

    static void Clear(CXmlListDoc& d)
    {
        d.Clear();
        d.m_strText.clear();
        d.m_spans.clear();
        d.m_nTailGap = 0;
        d.m_nStart = 0;
    }
};

const XmlNodeSpan* CXmlListDoc::SpanOf(const tinyxml2::XMLNode* node) const
{
    const std::size_t i = reinterpret_cast<std::uintptr_t>(node->GetUserData());
    return i > 0 && i <= m_spans.size() ? &m_spans[i - 1] : nullptr;
}

namespace {

// Writes a document: nodes read as they stood, with the blanks around them;
// nodes made since as the program always wrote its own.
class CDocWriter {
public:
    CDocWriter(const CXmlListDoc& doc, std::string& out)
        : m_doc(doc), m_src(XmlListTextAccess::Text(doc)), m_out(out)
    {
    }

    void Document()
    {
        m_out.clear();
        const XMLNode* lastRead = nullptr;
        for (const XMLNode* c = m_doc.FirstChild(); c; c = c->NextSibling())
            if (m_doc.SpanOf(c)) lastRead = c;
        if (lastRead) Gap(0, XmlListTextAccess::Start(m_doc)); // blanks and a byte-order mark
        for (const XMLNode* c = m_doc.FirstChild(); c; c = c->NextSibling()) {
            if (const XmlNodeSpan* s = m_doc.SpanOf(c)) {
                Gap(s->gap, s->begin);
                Read(c, *s, 0);
                if (c == lastRead) Gap(XmlListTextAccess::TailGap(m_doc), m_src.size());
            } else {
                if (!m_out.empty() && m_out.back() != '\n') m_out += '\n';
                Made(c, 0);
                if (c->ToElement()) m_out += '\n';
            }
        }
    }

private:
    const CXmlListDoc& m_doc;
    const std::string& m_src;
    std::string& m_out;

    void Gap(std::size_t from, std::size_t to) { m_out.append(m_src, from, to - from); }
    void NewLine(int depth)
    {
        m_out += '\n';
        m_out.append(static_cast<std::size_t>(4 * depth), ' ');
    }

    // The children of an element at depth - 1; true when the last is a text.
    bool Children(const XMLNode* parent, int depth)
    {
        bool afterText = false;
        for (const XMLNode* c = parent->FirstChild(); c; c = c->NextSibling()) {
            if (const XmlNodeSpan* s = m_doc.SpanOf(c)) {
                // Blanks after a text would join it (they stand there when
                // what followed the text was removed).
                if (!afterText) Gap(s->gap, s->begin);
                Read(c, *s, depth);
            } else {
                if (!afterText) NewLine(depth);
                Made(c, depth);
            }
            afterText = KindOf(c) == NodeKind::Text;
        }
        return afterText;
    }

    // "<name" and the attributes as the program writes them.
    void StartTag(const XMLElement& e)
    {
        m_out += '<';
        m_out += e.Name();
        for (const XMLAttribute* a = e.FirstAttribute(); a; a = a->Next()) {
            const char quote = std::strchr(a->Value(), '"') ? '\'' : '"';
            m_out += ' ';
            m_out += a->Name();
            m_out += '=';
            m_out += quote;
            m_out += a->Value();
            m_out += quote;
        }
    }

    void EndTag(const XMLElement& e, int depth, bool afterText)
    {
        if (!afterText) NewLine(depth);
        m_out += "</";
        m_out += e.Name();
        m_out += '>';
    }

    // The end tag read, with the blanks before it unless a text would take them.
    void EndAsRead(const XmlNodeSpan& s, bool afterText)
    {
        Gap(afterText ? s.endTag : s.closeGap, s.end);
    }

    // Whether the element's attributes are those its start tag held.
    bool AttributesAsRead(const XMLElement& e, const XmlNodeSpan& s) const
    {
        const XMLAttribute* a = e.FirstAttribute();
        std::size_t end, nameBegin, nameEnd;
        const TagForm form = ReadTag(m_src, s.begin, end, nameBegin, nameEnd, [&](const AttrText& t) {
            const std::size_t len = t.nameEnd - t.nameBegin;
            if (!a || std::strlen(a->Name()) != len || m_src.compare(t.nameBegin, len, a->Name()) != 0 ||
                !ValueAsRead(a->Value(), m_src, t.valueBegin, t.valueEnd))
                return false;
            a = a->Next();
            return true;
        });
        return form != TagForm::Bad && !a;
    }

    // A node read: as it stood, except for what changed in an element.
    void Read(const XMLNode* n, const XmlNodeSpan& s, int depth)
    {
        const XMLElement* e = n->ToElement();
        if (!e) {
            Gap(s.begin, s.end);
            return;
        }
        const bool hasChildren = e->FirstChild() != nullptr;
        // An element that lost all its children is written "<e />".
        const bool sameForm = s.bEmptyTag ? !hasChildren : (hasChildren || s.nChildren == 0);
        if (sameForm && AttributesAsRead(*e, s)) {
            Gap(s.begin, s.tagEnd);
            if (!s.bEmptyTag) EndAsRead(s, Children(e, depth + 1));
            return;
        }
        StartTag(*e);
        if (!hasChildren) {
            m_out += " />";
            return;
        }
        m_out += '>';
        const bool afterText = Children(e, depth + 1);
        if (s.bEmptyTag)
            EndTag(*e, depth, afterText);
        else
            EndAsRead(s, afterText);
    }

    // A node made since it was read (nothing below it was read).
    void Made(const XMLNode* n, int depth)
    {
        if (const XMLElement* e = n->ToElement()) {
            StartTag(*e);
            if (!e->FirstChild()) {
                m_out += " />";
                return;
            }
            m_out += '>';
            EndTag(*e, depth, Children(e, depth + 1));
            return;
        }
        switch (KindOf(n)) {
        case NodeKind::CData: m_out += std::string("<![CDATA[") + n->Value() + "]]>"; break;
        case NodeKind::Comment: m_out += std::string("<!--") + n->Value() + "-->"; break;
        case NodeKind::Declaration: m_out += std::string("<?") + n->Value() + "?>"; break;
        case NodeKind::Unknown: m_out += std::string("<!") + n->Value() + ">"; break;
        default: m_out += n->Value(); break;
        }
    }
};

} // namespace

int MostAttributesInATag(const std::string& text, int limit)
{
    return Follow(text, limit).most;
}

XmlTextResult ParseXmlText(const std::string& text, CXmlListDoc& doc, int maxAttributes)
{
    XmlTextResult r;
    XmlListTextAccess::Clear(doc);
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos) {
        r.status = XmlTextStatus::HasNul;
        r.nLine = LineAt(text, nul);
        return r;
    }
    Followed f = Follow(text, maxAttributes);
    if (f.most > maxAttributes) {
        r.status = XmlTextStatus::TooManyAttributes;
        return r;
    }
    const std::size_t bad = FirstBadUtf8(text);
    if (bad != std::string::npos && ReadAsUtf8(text)) {
        r.status = XmlTextStatus::BadUtf8;
        r.nLine = LineAt(text, bad);
        return r;
    }

    if (doc.Parse(text.data(), text.size()) != XML_SUCCESS) {
        r.status = XmlTextStatus::NotXml;
        r.nError = doc.ErrorID();
        r.nLine = doc.ErrorLineNum();
        // A text that runs to the end inside an element: the element has no end.
        if (r.nError == XML_ERROR_PARSING_TEXT && f.bFails && f.bInElement) r.nError = XML_ERROR_PARSING;
        doc.Clear();
        return r;
    }
    std::size_t mapped = 0;
    if (f.bFails || !MapNodes(&doc, text, f.tokens, mapped) || mapped != f.tokens.size()) {
        r.status = XmlTextStatus::NotXml;
        r.nError = XML_TEXT_NOT_FOLLOWED;
        r.nLine = mapped < f.tokens.size() ? LineAt(text, f.tokens[mapped].span.begin) : 0;
        doc.Clear();
        return r;
    }
    if (f.stopAt != std::string::npos) {
        r.status = XmlTextStatus::NotWhole;
        r.nLine = LineAt(text, f.stopAt);
        doc.Clear();
        return r;
    }
    if (!doc.FirstChild()) {
        r.status = XmlTextStatus::NotXml; // blanks at most
        r.nError = XML_ERROR_EMPTY_DOCUMENT;
        return r;
    }
    // Text beside the root element is not XML (the parser lets it pass when
    // a tag follows it).
    for (const XMLNode* n = doc.FirstChild(); n; n = n->NextSibling()) {
        const XMLText* t = n->ToText();
        if (t && !t->CData()) {
            r.status = XmlTextStatus::NotXml;
            r.nError = XML_ERROR_PARSING_TEXT;
            r.nLine = t->GetLineNum();
            doc.Clear();
            return r;
        }
    }
    XmlListTextAccess::Text(doc) = text;
    std::vector<XmlNodeSpan>& spans = XmlListTextAccess::Spans(doc);
    spans.reserve(f.tokens.size());
    for (const Token& t : f.tokens) spans.push_back(t.span);
    XmlListTextAccess::TailGap(doc) = f.tailGap;
    XmlListTextAccess::Start(doc) = f.start;
    return r;
}
std::string XmlValue(const char* raw)
{
    static const struct {
        const char* name;
        char c;
    } kNamed[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (const char* p = raw; *p;) {
        if (*p != '&') {
            out += *p++;
            continue;
        }
        bool done = false;
        for (const auto& e : kNamed) {
            const std::size_t len = std::strlen(e.name);
            if (std::strncmp(p, e.name, len) == 0) {
                out += e.c;
                p += len;
                done = true;
                break;
            }
        }
        if (!done && p[1] == '#') {
            const bool hex = p[2] == 'x';
            const char* q = p + (hex ? 3 : 2);
            uint32_t code = 0;
            int digits = 0;
            for (; std::isxdigit(static_cast<unsigned char>(*q)) && (hex || std::isdigit(static_cast<unsigned char>(*q)));
                 ++q, ++digits) {
                const int d = std::isdigit(static_cast<unsigned char>(*q)) ? *q - '0'
                                                                           : std::tolower(*q) - 'a' + 10;
                code = code * (hex ? 16 : 10) + static_cast<uint32_t>(d);
                if (code >= 0x80) break;
            }
            if (*q == ';' && digits > 0 && code > 0 && code < 0x80) {
                out += static_cast<char>(code);
                p = q + 1;
                done = true;
            }
        }
        if (!done) out += *p++;
    }
    return out;
}

bool XmlDocumentText(const CXmlListDoc& doc, std::string& out, int maxAttributes)
{
    CDocWriter(doc, out).Document();
    CXmlListDoc check;
    return ParseXmlText(out, check, maxAttributes).Ok() && SameNodes(doc.FirstChild(), check.FirstChild());
}
