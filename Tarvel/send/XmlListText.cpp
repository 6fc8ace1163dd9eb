#include "XmlListText.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

using namespace tinyxml2;

namespace {

// An empty element put after the text: when the parser read the text to its
// end, it is the document's last node.
const char kEndMarkName[] = "LinListTextEnd.7F3A";
const char kEndMark[] = "<LinListTextEnd.7F3A/>";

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

// Writes documents as the program always wrote them: "<e />" for an empty
// element, and a value in single quotes when it holds a double quote (the
// values stand as they were read, entities and all).
class CListPrinter : public XMLPrinter {
public:
    CListPrinter() : XMLPrinter(nullptr, false) {}

    bool VisitEnter(const XMLElement& element, const XMLAttribute* attribute) override
    {
        const XMLElement* parent = element.Parent() ? element.Parent()->ToElement() : nullptr;
        OpenElement(element.Name(), parent ? CompactMode(*parent) : false);
        for (; attribute; attribute = attribute->Next()) {
            const char quote = std::strchr(attribute->Value(), '"') ? '\'' : '"';
            Putc(' ');
            Write(attribute->Name());
            Putc('=');
            Putc(quote);
            Write(attribute->Value());
            Putc(quote);
        }
        return true;
    }

    void CloseElement(bool compactMode) override
    {
        if (_elementJustOpened) Putc(' ');
        XMLPrinter::CloseElement(compactMode);
    }
};

} // namespace

int MostQuotedValuesInATag(const std::string& text, int limit)
{
    int most = 0;
    for (std::size_t lt = text.find('<'); lt != std::string::npos && most <= limit; lt = text.find('<', lt + 1)) {
        int values = 0;
        for (std::size_t p = lt + 1; p < text.size() && values <= limit; ++p) {
            const char c = text[p];
            if (c == '<' || c == '>') break;
            if (c == '"' || c == '\'') {
                const std::size_t end = text.find(c, p + 1);
                if (end == std::string::npos) break; // the parser stops there too
                ++values;
                p = end;
            }
        }
        most = std::max(most, values);
    }
    return most;
}

XmlTextResult ParseXmlText(const std::string& text, CXmlListDoc& doc, int maxAttributes)
{
    XmlTextResult r;
    doc.Clear();
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos) {
        r.status = XmlTextStatus::HasNul;
        r.nLine = LineAt(text, nul);
        return r;
    }
    if (MostQuotedValuesInATag(text, maxAttributes) > maxAttributes) {
        r.status = XmlTextStatus::TooManyAttributes;
        return r;
    }
    const std::size_t bad = FirstBadUtf8(text);
    if (bad != std::string::npos && ReadAsUtf8(text)) {
        r.status = XmlTextStatus::BadUtf8;
        r.nLine = LineAt(text, bad);
        return r;
    }

    const std::string marked = text + kEndMark;
    if (doc.Parse(marked.data(), marked.size()) != XML_SUCCESS) {
        r.status = XmlTextStatus::NotXml;
        r.nError = doc.ErrorID();
        r.nLine = std::min(doc.ErrorLineNum(), LineAt(text, text.size()));
        doc.Clear();
        return r;
    }
    XMLNode* last = doc.LastChild();
    const XMLElement* mark = last ? last->ToElement() : nullptr;
    if (!mark || std::strcmp(mark->Name(), kEndMarkName) != 0 || mark->FirstChild() || mark->FirstAttribute() ||
        text.find(kEndMarkName) != std::string::npos) {
        r.status = XmlTextStatus::NotWhole;
        r.nLine = last ? last->GetLineNum() : 1;
        doc.Clear();
        return r;
    }
    doc.DeleteChild(last);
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
    CListPrinter printer;
    doc.Print(&printer);
    out.assign(printer.CStr(), static_cast<std::size_t>(std::max(printer.CStrSize() - 1, 0)));
    CXmlListDoc check;
    return ParseXmlText(out, check, maxAttributes).Ok();
}
