#include "XmlTextGate.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

#include <tinyxml.h>

namespace {

// 0 bytes after the text: the parser steps at most a few bytes past the
// first one (a cut comment, quote or CDATA section), and stops at the next.
constexpr std::size_t kPadding = 16;

bool IsBlank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) || c == '\n' || c == '\r';
}

// The parser's letters: ASCII letters, and every byte from 127 on.
bool IsNameStart(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return (u < 127 ? std::isalpha(u) != 0 : true) || c == '_';
}

bool IsNameChar(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return (u < 127 ? std::isalnum(u) != 0 : true) || c == '_' || c == '-' || c == '.' || c == ':';
}

bool StartsWith(const char* p, const char* tag, bool ignoreCase = false)
{
    if (!p || !*p) return false;
    for (; *tag; ++p, ++tag) {
        if (!*p) return false;
        const int a = ignoreCase ? std::tolower(*p) : *p;
        const int b = ignoreCase ? std::tolower(*tag) : *tag;
        if (a != b) return false;
    }
    return true;
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The parser's steps, byte by byte, on a text followed by kPadding 0 bytes.
// Each function takes and gives back the position as the parser's function
// of the same job does; nullptr where the parser gives up (an error, or the
// end of its work), and also where a count passes its limit.
class Walk {
public:
    Walk(const XmlTextLimits& limits) : m_limits(limits) {}

    XmlTextShape m_shape;

    void Document(const char* p0)
    {
        const char* p = p0;
        if (!*p) return;
        if (std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3; // read as a blank in UTF-8 mode
        const char* const begin = p0;
        for (p = SkipBlanks(p); p && *p; p = SkipBlanks(p)) {
            if (*p != '<') return; // the parser stops without a word
            const char* start = p;
            const bool decl = StartsWith(p, "<?xml", true);
            p = Node(p);
            if (decl && m_shape.nDeclBegin == std::string::npos) {
                m_shape.nDeclBegin = static_cast<std::size_t>(start - begin);
                m_shape.nDeclEnd = static_cast<std::size_t>((p ? p : start + std::strlen(start)) - begin);
            }
        }
    }

private:
    const XmlTextLimits& m_limits;
    int m_depth = 0;

    bool CountNode()
    {
        if (m_shape.nNodes > m_limits.nMaxNodes) return false;
        return ++m_shape.nNodes <= m_limits.nMaxNodes;
    }

    static const char* SkipBlanks(const char* p)
    {
        if (!p || !*p) return nullptr;
        while (*p && IsBlank(*p)) ++p;
        return p;
    }

    static const char* ReadName(const char* p)
    {
        if (!p || !*p || !IsNameStart(*p)) return nullptr;
        while (*p && IsNameChar(*p)) ++p;
        return p;
    }

    // "&..." as the parser reads it: numeric references run to the next
    // ";" (which may lie far on) and are checked only back to the last "x"
    // or "#" before it; unknown ones are one byte.
    static const char* Entity(const char* p)
    {
        if (p[1] == '#' && p[2]) {
            const bool hex = p[2] == 'x';
            if (hex && !p[3]) return nullptr;
            const char* end = std::strchr(hex ? p + 3 : p + 2, ';');
            if (!end) return nullptr;
            for (const char* q = end - 1; *q != (hex ? 'x' : '#'); --q)
                if (hex ? !IsHexDigit(*q) : !(*q >= '0' && *q <= '9')) return nullptr;
            return end + 1;
        }
        for (const char* e : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
            if (std::strncmp(e, p, std::strlen(e)) == 0) return p + std::strlen(e);
        return p + 1;
    }

    static const char* Char(const char* p) { return *p == '&' ? Entity(p) : p + 1; }

    static const char* ReadText(const char* p, bool trimBlanks, const char* endTag)
    {
        if (!trimBlanks || !TiXmlBase::IsWhiteSpaceCondensed()) {
            while (p && *p && !StartsWith(p, endTag)) p = Char(p);
        } else {
            p = SkipBlanks(p);
            while (p && *p && !StartsWith(p, endTag)) p = IsBlank(*p) ? p + 1 : Char(p);
        }
        return p ? p + std::strlen(endTag) : nullptr;
    }

    static const char* Attribute(const char* p, std::string_view* name)
    {
        p = SkipBlanks(p);
        if (!p || !*p) return nullptr;
        const char* start = p;
        p = ReadName(p);
        if (!p || !*p) return nullptr;
        if (name) *name = std::string_view(start, static_cast<std::size_t>(p - start));
        p = SkipBlanks(p);
        if (!p || !*p || *p != '=') return nullptr;
        p = SkipBlanks(p + 1);
        if (!p || !*p) return nullptr;
        if (*p == '\'' || *p == '"') return ReadText(p + 1, false, *p == '"' ? "\"" : "'");
        for (; *p && !IsBlank(*p) && *p != '/' && *p != '>'; ++p)
            if (*p == '\'' || *p == '"') return nullptr;
        return p;
    }

    // p is at "<": what the parser's identification makes of it.
    const char* Node(const char* p)
    {
        if (StartsWith(p, "<?xml", true)) return Declaration(p);
        if (StartsWith(p, "<!--")) return Comment(p);
        if (StartsWith(p, "<![CDATA[")) return CData(p);
        if (StartsWith(p, "<!")) return Unknown(p);
        if (IsNameStart(p[1])) return Element(p);
        return Unknown(p);
    }

    const char* Declaration(const char* p)
    {
        if (!CountNode()) return nullptr;
        for (p += 5; p && *p;) {
            if (*p == '>') return p + 1;
            p = SkipBlanks(p);
            if (!p || !*p) return nullptr;
            if (StartsWith(p, "version", true) || StartsWith(p, "encoding", true) ||
                StartsWith(p, "standalone", true)) {
                p = Attribute(p, nullptr);
            } else {
                while (*p && *p != '>' && !IsBlank(*p)) ++p;
            }
        }
        return nullptr;
    }

    const char* Comment(const char* p)
    {
        if (!CountNode()) return nullptr;
        for (p += 4; *p && !StartsWith(p, "-->"); ++p) {
        }
        return p + 3;
    }

    const char* CData(const char* p)
    {
        if (!CountNode()) return nullptr;
        for (p += 9; *p && !StartsWith(p, "]]>"); ++p) {
        }
        return p + 3;
    }

    const char* Unknown(const char* p)
    {
        if (!CountNode()) return nullptr;
        for (++p; *p && *p != '>'; ++p) {
        }
        return *p == '>' ? p + 1 : p;
    }

    const char* Text(const char* p)
    {
        if (!CountNode()) return nullptr;
        p = ReadText(p, true, "<");
        return p ? p - 1 : nullptr;
    }

    const char* Element(const char* p)
    {
        // The element exists (and counts for the depth) once identified,
        // even when its name cannot be read.
        if (!CountNode()) return nullptr;
        m_shape.nDepth = std::max(m_shape.nDepth, ++m_depth);
        if (m_depth > m_limits.nMaxDepth) return nullptr;
        p = SkipBlanks(p + 1);
        const char* start = p;
        p = ReadName(p);
        if (!p || !*p) return nullptr;
        const std::string_view name(start, static_cast<std::size_t>(p - start));
        std::vector<std::string_view> attributes;
        while (p && *p) {
            p = SkipBlanks(p);
            if (!p || !*p) return nullptr;
            if (*p == '/') {
                if (p[1] != '>') return nullptr;
                --m_depth;
                return p + 2;
            }
            if (*p == '>') {
                p = Content(p + 1);
                if (!p || !*p) return nullptr;
                if (std::strncmp(p, "</", 2) != 0 || std::strncmp(p + 2, name.data(), name.size()) != 0 ||
                    p[2 + name.size()] != '>')
                    return nullptr;
                --m_depth;
                return p + name.size() + 3;
            }
            std::string_view attr;
            p = Attribute(p, &attr);
            if (!p || !*p) return nullptr;
            // A repeated name ends the parse; the list stays short.
            if (std::find(attributes.begin(), attributes.end(), attr) != attributes.end()) return nullptr;
            attributes.push_back(attr);
            m_shape.nAttributes = std::max(m_shape.nAttributes, static_cast<int>(attributes.size()));
            if (static_cast<int>(attributes.size()) > m_limits.nMaxAttributes || !CountNode()) return nullptr;
        }
        return p;
    }

    // The text and nodes of an element, up to its end tag.
    const char* Content(const char* p)
    {
        for (p = SkipBlanks(p); p && *p; p = SkipBlanks(p)) {
            if (*p != '<')
                p = Text(p);
            else if (StartsWith(p, "</"))
                return p;
            else
                p = Node(p);
        }
        return p;
    }
};

// Where text is not strict UTF-8 (RFC 3629), or holds a character the
// parser's UTF-8 mode takes for a blank: U+FEFF after the start, U+FFFE,
// U+FFFF. npos when it is fine.
std::size_t FirstBadUtf8(const std::string& s)
{
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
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
        for (int k = 1; k < len; ++k) {
            const unsigned char b = static_cast<unsigned char>(s[i + k]);
            if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return i;
        }
        if (c == 0xEF && ((s[i + 1] == '\xBB' && s[i + 2] == '\xBF' && i > 0) ||
                          (s[i + 1] == '\xBF' && (s[i + 2] == '\xBE' || s[i + 2] == '\xBF'))))
            return i;
        i += static_cast<std::size_t>(len);
    }
    return std::string::npos;
}

int LineAt(const std::string& s, std::size_t pos)
{
    return 1 + static_cast<int>(std::count(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(std::min(pos, s.size())),
                                           '\n'));
}

// Whether the parser, left to choose, would read the document as UTF-8: its
// first declaration names UTF-8 (or "UTF8", compared as the parser
// compares: by prefix, in any case) or no encoding at all. The declaration
// alone is parsed for it, as the parser reads it before it knows the
// encoding: byte by byte.
bool DeclaresUtf8(const std::string& text, const XmlTextShape& shape)
{
    if (shape.nDeclBegin == std::string::npos) return false;
    std::string decl = text.substr(shape.nDeclBegin, shape.nDeclEnd - shape.nDeclBegin);
    decl.append(kPadding, '\0');
    TiXmlDocument doc;
    doc.Parse(decl.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    const TiXmlDeclaration* d = doc.FirstChild() ? doc.FirstChild()->ToDeclaration() : nullptr;
    if (!d) return false;
    const char* enc = d->Encoding();
    return !*enc || StartsWith(enc, "UTF-8", true) || StartsWith(enc, "UTF8", true);
}

} // namespace

XmlTextShape MeasureXmlText(const std::string& text, const XmlTextLimits& limits)
{
    std::string padded = text;
    padded.append(kPadding, '\0');
    Walk walk(limits);
    walk.Document(padded.c_str());
    return walk.m_shape;
}

XmlTextResult ParseXmlText(const std::string& text, TiXmlDocument& doc, const XmlTextLimits& limits)
{
    XmlTextResult r;
    doc.Clear();
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos) {
        r.status = XmlTextStatus::HasNul;
        r.nLine = LineAt(text, nul);
        return r;
    }
    // Valid UTF-8 reads alike in either of the parser's modes; other text is
    // parsed byte by byte, and refused below when it would have been read
    // as UTF-8.
    const std::size_t bad = FirstBadUtf8(text);
    const bool bom = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
    if (bad != std::string::npos && bom) {
        r.status = XmlTextStatus::BadUtf8;
        r.nLine = LineAt(text, bad);
        return r;
    }

    const XmlTextShape shape = MeasureXmlText(text, limits);
    if (bad != std::string::npos && DeclaresUtf8(text, shape)) {
        r.status = XmlTextStatus::BadUtf8;
        r.nLine = LineAt(text, bad);
        return r;
    }
    if (shape.nDepth > limits.nMaxDepth)
        r.status = XmlTextStatus::TooDeep;
    else if (shape.nAttributes > limits.nMaxAttributes)
        r.status = XmlTextStatus::TooManyAttributes;
    else if (shape.nNodes > limits.nMaxNodes)
        r.status = XmlTextStatus::TooManyNodes;
    if (!r.Ok()) return r;

    std::string padded = text;
    padded.append(kPadding, '\0');
    const TiXmlEncoding encoding = bad == std::string::npos ? TIXML_DEFAULT_ENCODING : TIXML_ENCODING_LEGACY;
    const char* end = doc.Parse(padded.c_str(), nullptr, encoding);
    if (doc.Error()) {
        r.status = XmlTextStatus::NotXml;
        r.nLine = doc.ErrorRow();
        r.strWhat = doc.ErrorDesc();
        return r;
    }
    if (end && end < padded.c_str() + text.size() && *end) {
        r.status = XmlTextStatus::NotWhole;
        r.nLine = LineAt(text, static_cast<std::size_t>(end - padded.c_str()));
    }
    return r;
}
