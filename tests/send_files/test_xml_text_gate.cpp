// What reaches TinyXML: crafted send-list texts are refused before the
// parser could crash or read past its buffer, and the walk that bounds the
// parser's recursion reaches exactly the depth the parser reaches, on any
// text. Runs under the sanitizers too.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "SendListFile.h"
#include "SendTestItems.h"
#include "XmlTextGate.h"

namespace {

const XmlTextLimits kLimits{LIN_XML_MAX_DEPTH, LIN_XML_MAX_ATTRIBUTES, LIN_XML_MAX_NODES};
const XmlTextLimits kNoLimits{1000000, 1000000, 100000000};

// Deepest nesting of elements in what the parser made.
int TreeDepth(const TiXmlNode* node)
{
    int deepest = 0;
    for (const TiXmlNode* c = node->FirstChild(); c; c = c->NextSibling())
        deepest = std::max(deepest, (c->ToElement() ? 1 : 0) + TreeDepth(c));
    return deepest;
}

const char kDecl[] = "<?xml version=\"1.0\" ?>";
const char kUnit[] = "<SendListUnit Data=\"3C08112233445566778800000100000014000000000000000000000000\" Name=\"41\" />";

} // namespace

// Each crafted text: what the gate says, and the parser never runs on the
// ones it refuses (no crash, no read past the buffer under ASan).
TEST(XmlTextGate, CraftedTexts)
{
    struct Case {
        const char* what;
        std::string text;
        XmlTextStatus status;
    } cases[] = {
        {"lead byte swallows a quote, then 60000 levels",
         std::string(kDecl) + "<LINSendList b=\"\xE0\"y\">" + Repeat("<a>", 60000), XmlTextStatus::BadUtf8},
        {"lead byte swallows a '<' in text", std::string(kDecl) + "<LINSendList>\xE0<a>" + Repeat("<a>", 60000),
         XmlTextStatus::BadUtf8},
        {"file ends inside a UTF-8 sequence", std::string(kDecl) + "<LINSendList a=\"\xF0", XmlTextStatus::BadUtf8},
        {"unquoted non-UTF-8 value", std::string(kDecl) + "<LINSendList note=caf\xE9>" + kUnit + "</LINSendList>",
         XmlTextStatus::BadUtf8},
        {"byte-order mark, then bad UTF-8", "\xEF\xBB\xBF<LINSendList a=\"\xC3\"/>", XmlTextStatus::BadUtf8},
        {"encoding UTF-8 by prefix", "<?xml version=\"1.0\" encoding=\"utf-8x\"?><LINSendList a=\"\xE9\"/>",
         XmlTextStatus::BadUtf8},
        {"U+FEFF inside the text", std::string(kDecl) + "<LINSendList \xEF\xBB\xBF/>", XmlTextStatus::BadUtf8},
        {"surrogate", std::string(kDecl) + "<LINSendList a=\"\xED\xA0\x80\"/>", XmlTextStatus::BadUtf8},
        {"a 0 byte", std::string("<LINSendList>\0<a>", 17), XmlTextStatus::HasNul},
        {"entities swallow end tags", "<LINSendList>" + Repeat("<a>&#x</a>x1;", 100000), XmlTextStatus::TooDeep},
        {"decimal entities swallow end tags", "<LINSendList>" + Repeat("<a>&#</a>#1;", 100000),
         XmlTextStatus::TooDeep},
        {"entity in a value swallows its quote", "<LINSendList>" + Repeat("<a b=\"&#x\">x1;\">", 100000),
         XmlTextStatus::TooDeep},
        {"plain deep nesting", Repeat("<a>", 200000), XmlTextStatus::TooDeep},
        {"deep nesting after a stray quote", "<LINSendList>< \" x>" + Repeat("<a>", 200000), XmlTextStatus::TooDeep},
        {"180000 attributes on one element",
         [] {
             std::string s = "<LINSendList";
             for (int i = 0; i < 180000; ++i) s += " a" + std::to_string(i) + "=\"1\"";
             return s + "/>";
         }(),
         XmlTextStatus::TooManyAttributes},
        {"a million tiny elements", "<LINSendList>" + Repeat("<a/>", 1000000) + "</LINSendList>",
         XmlTextStatus::TooManyNodes},
        {"DOCTYPE with an internal subset",
         "<!DOCTYPE LINSendList [ <!ENTITY e \"x\"> ]>\n<LINSendList>" + std::string(kUnit) + "</LINSendList>",
         XmlTextStatus::NotWhole},
        {"text after the root", std::string(kDecl) + "<LINSendList/>\ntrailing words", XmlTextStatus::NotWhole},
        {"cut in a comment", "<LINSendList/><!-- cut", XmlTextStatus::Ok},
        {"cut in a CDATA section", "<LINSendList><![CDATA[ cut", XmlTextStatus::NotXml},
        {"cut in a quote", "<LINSendList a=\"cut", XmlTextStatus::NotXml},
        {"declaration cut after a blank", "<?xml ", XmlTextStatus::Ok},
        {"empty", "", XmlTextStatus::NotXml},
        {"blanks only", " \r\n\t", XmlTextStatus::NotXml},
        {"legacy text is read byte by byte",
         "<?xml version=\"1.0\" encoding=\"GBK\"?><LINSendList note=caf\xE9 n=\"\xB7\xA2\">" + std::string(kUnit) +
             "</LINSendList>",
         XmlTextStatus::Ok},
        {"no declaration: byte by byte", "<LINSendList note=\"\xE0\">" + std::string(kUnit) + "</LINSendList>",
         XmlTextStatus::Ok},
        {"byte-order mark and valid UTF-8", "\xEF\xBB\xBF<LINSendList n=\"\xE5\x8F\x91\">" + std::string(kUnit) +
                                                "</LINSendList>",
         XmlTextStatus::Ok},
        {"64 levels", Repeat("<a>", 64) + Repeat("</a>", 64), XmlTextStatus::Ok},
        {"65 levels", Repeat("<a>", 65) + Repeat("</a>", 65), XmlTextStatus::TooDeep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TiXmlDocument doc;
        const XmlTextResult r = ParseXmlText(c.text, doc, kLimits);
        EXPECT_EQ(static_cast<int>(r.status), static_cast<int>(c.status)) << r.strWhat;
        if (!r.Ok() && r.status != XmlTextStatus::NotXml && r.status != XmlTextStatus::NotWhole) {
            EXPECT_EQ(doc.FirstChild(), nullptr) << "the parser ran on a refused text";
        }
    }
}

// The attribute limit keeps the parser's time linear: an element may have
// up to the limit, one more is refused before the parser sees it.
TEST(XmlTextGate, AttributesUpToTheLimit)
{
    for (int n : {LIN_XML_MAX_ATTRIBUTES, LIN_XML_MAX_ATTRIBUTES + 1}) {
        std::string s = "<LINSendList";
        for (int i = 0; i < n; ++i) s += " a" + std::to_string(i) + "='1'";
        s += "/>";
        TiXmlDocument doc;
        const XmlTextResult r = ParseXmlText(s, doc, kLimits);
        EXPECT_EQ(r.Ok(), n <= LIN_XML_MAX_ATTRIBUTES) << n;
        EXPECT_EQ(MeasureXmlText(s, kLimits).nAttributes, n);
    }
}

// The walk and the parser agree on the depth of every text: random texts
// built from the pieces that make them disagree most easily (quotes,
// entities that run to a far ";", comments, CDATA, declarations, lead
// bytes).
TEST(XmlTextGate, WalkReachesTheParsersDepthOnAnyText)
{
    const std::vector<std::string> pieces = {
        "<a>", "</a>", "<b x='1'>", "</b>", "<a/>", "<a ", ">", "/>", "/", "\"", "'", "=", " ", "\n", "\t",
        "&#x", "&#", "x1;", "1;", ";", "x", "#", "&amp;", "&", "<!--", "-->", "<![CDATA[", "]]>", "<?xml ",
        "?>", "<!", "<!DOCTYPE a [", "]>", "<", "c=1", "d=\"", "encoding=\"GBK\"", "encoding='UTF-8'",
        "version=\"1.0\"", "<_u>", "</_u>", "\xE9", "\xC3\xA9", "\xE0", "\xF0\x9F\x98\x80", "\xEF\xBB\xBF", "</"};
    std::mt19937 rng(17);
    int parsed = 0, deep = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        if (rng() % 4 == 0) text = "\xEF\xBB\xBF";
        const char* decls[] = {"", "<?xml version=\"1.0\"?>", "<?xml version=\"1.0\" encoding=\"GBK\"?>",
                               "<?xml version='1.0' encoding='UTF-8'?>"};
        text += decls[rng() % 4];
        const int n = 1 + static_cast<int>(rng() % 60);
        for (int k = 0; k < n; ++k)
            text += rng() % 5 < 3 ? pieces[rng() % 5] : pieces[rng() % pieces.size()]; // mostly tags
        TiXmlDocument doc;
        const XmlTextResult r = ParseXmlText(text, doc, kNoLimits);
        // Refused before the parser: nothing to compare.
        if (r.status == XmlTextStatus::HasNul || r.status == XmlTextStatus::BadUtf8) continue;
        ++parsed;
        const int depth = TreeDepth(&doc);
        if (depth > 2) ++deep;
        ASSERT_EQ(MeasureXmlText(text, kNoLimits).nDepth, depth) << '[' << text << ']';
    }
    EXPECT_GT(parsed, 5000);
    EXPECT_GT(deep, 1000);
}
