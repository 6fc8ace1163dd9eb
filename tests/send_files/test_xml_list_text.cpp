// Crafted send-list texts: each is refused with its reason and line, never
// crashes the parser (deep nesting, also after the constructs a reader may
// follow wrongly), and what the program writes reads back. Runs under the
// sanitizers too.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "SendListFile.h"
#include "SendTestItems.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "XmlListText.h"

using namespace tinyxml2;

namespace {

const char kDecl[] = "<?xml version=\"1.0\" ?>";
const char kUnit[] = "<SendListUnit Data=\"3C08112233445566778800000100000014000000000000000000000000\" Name=\"41\" />";

std::string Deep(int n) { return Repeat("<a>", n); }

} // namespace

TEST(XmlListText, CraftedTexts)
{
    struct Case {
        const char* what;
        std::string text;
        XmlTextStatus status;
        int error; // NotXml: the parser's error
        int line;  // 0: not looked at
    } cases[] = {
        // Deep nesting after what a reader might follow wrongly.
        {"closing tag with a blank, then 200000 levels",
         std::string(kDecl) + "<LINSendList><a></a >" + Deep(200000), XmlTextStatus::NotXml,
         XML_ELEMENT_DEPTH_EXCEEDED, 1},
        {"comment, then 200000 levels", "<LINSendList><!-- <b> -->" + Deep(200000), XmlTextStatus::NotXml,
         XML_ELEMENT_DEPTH_EXCEEDED, 1},
        {"CDATA, then 200000 levels", "<LINSendList><![CDATA[ </LINSendList> ]]>" + Deep(200000),
         XmlTextStatus::NotXml, XML_ELEMENT_DEPTH_EXCEEDED, 1},
        {"DOCTYPE, then 200000 levels", "<!DOCTYPE LINSendList>\n<LINSendList>" + Deep(200000),
         XmlTextStatus::NotXml, XML_ELEMENT_DEPTH_EXCEEDED, 2},
        {"entities that once swallowed end tags", "<LINSendList>" + Repeat("<a>&#x</a>x1;", 100000),
         XmlTextStatus::NotXml, XML_ERROR_PARSING, 1},
        {"entity in a value", "<LINSendList>" + Repeat("<a b=\"&#x\">x1;\">", 100000), XmlTextStatus::NotXml,
         XML_ELEMENT_DEPTH_EXCEEDED, 1},
        {"stray quote, then 200000 levels", "<LINSendList>< \" x>" + Deep(200000), XmlTextStatus::NotXml,
         XML_ERROR_PARSING, 1},
        {"plain 200000 levels", Deep(200000), XmlTextStatus::NotXml, XML_ELEMENT_DEPTH_EXCEEDED, 1},
        {"nesting on many lines", "<LINSendList>\n" + Repeat("<a>\n", 200), XmlTextStatus::NotXml,
         XML_ELEMENT_DEPTH_EXCEEDED, 0},
        {"64 levels", Deep(64) + Repeat("</a>", 64), XmlTextStatus::Ok, 0, 0},
        // Encodings.
        {"lead byte before a quote, then levels (read as UTF-8)",
         std::string(kDecl) + "<LINSendList b=\"\xE0\"y\">" + Deep(60000), XmlTextStatus::BadUtf8, 0, 1},
        {"ends inside a UTF-8 sequence", std::string(kDecl) + "\n<LINSendList a=\"\xF0", XmlTextStatus::BadUtf8, 0,
         2},
        {"byte-order mark, then bad UTF-8", "\xEF\xBB\xBF<LINSendList a=\"\xC3\"/>", XmlTextStatus::BadUtf8, 0, 1},
        {"encoding UTF-8 by prefix", "<?xml version=\"1.0\" encoding=\"utf-8x\"?><LINSendList a=\"\xE9\"/>",
         XmlTextStatus::BadUtf8, 0, 1},
        {"surrogate", std::string(kDecl) + "<LINSendList a=\"\xED\xA0\x80\"/>", XmlTextStatus::BadUtf8, 0, 1},
        {"GBK declared: byte by byte",
         "<?xml version=\"1.0\" encoding=\"GBK\"?><LINSendList n=\"\xB7\xA2\">" + std::string(kUnit) +
             "</LINSendList>",
         XmlTextStatus::Ok, 0, 0},
        {"no declaration: byte by byte", "<LINSendList note=\"\xE0\">" + std::string(kUnit) + "</LINSendList>",
         XmlTextStatus::Ok, 0, 0},
        {"a 0 byte", std::string("<LINSendList>\n\0<a>", 18), XmlTextStatus::HasNul, 0, 2},
        // Sizes the parser takes time for.
        {"180000 attributes on one element",
         [] {
             std::string s = "<LINSendList";
             for (int i = 0; i < 180000; ++i) s += " a" + std::to_string(i) + "=\"1\"";
             return s + "/>";
         }(),
         XmlTextStatus::TooManyAttributes, 0, 0},
        // Not XML, or not wholly: refused with where.
        {"DOCTYPE with an internal subset",
         "<!DOCTYPE LINSendList [ <!ENTITY e \"x\"> ]>\n<LINSendList>" + std::string(kUnit) + "</LINSendList>",
         XmlTextStatus::NotXml, XML_ERROR_PARSING_TEXT, 1},
        {"text after the root", std::string(kDecl) + "<LINSendList/>\ntrailing words", XmlTextStatus::NotXml,
         XML_ERROR_PARSING_TEXT, 2},
        {"a text file", "这不是 XML\n第二行\n", XmlTextStatus::NotXml, XML_ERROR_PARSING_TEXT, 1},
        {"closing tag outside any element, then more",
         std::string(kDecl) + "\n<LINSendList/>\n</a>\n<LINSendList>" + kUnit + "</LINSendList>",
         XmlTextStatus::NotWhole, 0, 3},
        {"unquoted value", "<LINSendList>\n\n<SendListUnit Data=3C08 />\n</LINSendList>", XmlTextStatus::NotXml,
         XML_ERROR_PARSING_ATTRIBUTE, 3},
        {"cut in a comment", "<LINSendList/><!-- cut", XmlTextStatus::NotXml, XML_ERROR_PARSING_COMMENT, 1},
        {"cut in a CDATA section", "<LINSendList><![CDATA[ cut", XmlTextStatus::NotXml, XML_ERROR_PARSING_CDATA, 1},
        {"cut in a quote", "<LINSendList a=\"cut", XmlTextStatus::NotXml, XML_ERROR_PARSING_ATTRIBUTE, 0},
        {"mismatched end tag", "<LINSendList>\n<a></b>\n</LINSendList>", XmlTextStatus::NotXml,
         XML_ERROR_MISMATCHED_ELEMENT, 2},
        {"declaration after an element", "<LINSendList/><?xml version=\"1.0\"?>", XmlTextStatus::NotXml,
         XML_ERROR_PARSING_DECLARATION, 1},
        {"empty", "", XmlTextStatus::NotXml, XML_ERROR_EMPTY_DOCUMENT, 0},
        {"blanks only", " \r\n\t", XmlTextStatus::NotXml, XML_ERROR_EMPTY_DOCUMENT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CXmlListDoc doc;
        const XmlTextResult r = ParseXmlText(c.text, doc, LIN_XML_MAX_ATTRIBUTES);
        EXPECT_EQ(static_cast<int>(r.status), static_cast<int>(c.status));
        if (c.status == XmlTextStatus::NotXml) {
            EXPECT_EQ(r.nError, c.error) << XMLDocument::ErrorIDToName(static_cast<XMLError>(r.nError));
        }
        if (c.line > 0) {
            EXPECT_EQ(r.nLine, c.line);
        }
        if (!r.Ok()) {
            EXPECT_EQ(doc.FirstChild(), nullptr);
        }
    }
}

// One element may have as many attributes as the limit; a tag with more
// quoted values is refused before the parser sees it, wherever the "<" is.
TEST(XmlListText, AttributesUpToTheLimit)
{
    for (int n : {LIN_XML_MAX_ATTRIBUTES, LIN_XML_MAX_ATTRIBUTES + 1}) {
        SCOPED_TRACE(n);
        std::string s = "<LINSendList";
        for (int i = 0; i < n; ++i) s += " a" + std::to_string(i) + "='1'";
        s += "/>";
        CXmlListDoc doc;
        EXPECT_EQ(ParseXmlText(s, doc, LIN_XML_MAX_ATTRIBUTES).Ok(), n <= LIN_XML_MAX_ATTRIBUTES);
        EXPECT_EQ(MostAttributesInATag(s, 1000), n);
        // Values holding "<" or ">" do not hide attributes from the count.
        std::string hidden = "<LINSendList";
        for (int i = 0; i < n; ++i) hidden += " a" + std::to_string(i) + "='<x>'";
        EXPECT_EQ(MostAttributesInATag(hidden + "/>", 1000), n);
    }
}

// What the program reads of a value: the references it always read.
TEST(XmlListText, Values)
{
    struct {
        const char* raw;
        const char* value;
    } cases[] = {{"3C08", "3C08"},
                 {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
                 {"&#x33;C&#56;", "3C8"},
                 {"&#x41;&#x7F;&#x80;&#xE9;", "A\x7F&#x80;&#xE9;"},
                 {"&foo; & &#x; &#12a; &#0; &#x110000;", "&foo; & &#x; &#12a; &#0; &#x110000;"},
                 {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(XmlValue(c.raw), c.value) << c.raw;
}

// What was read is written back byte for byte: entities as they stand
// (also those a reader would refuse), blanks, tabs and line ends in text,
// values and tags, and every kind of node.
TEST(XmlListText, WrittenBackAsRead)
{
    const char* texts[] = {
        "<?xml version=\"1.0\" ?><LINSendList />",
        "<a x='say \"hi\"' y=\"it's\">a &lt; b &amp; c</a>",
        "<a>&#;z &amp &#x41</a>",
        "<a v=\"&#; &amp &#x41 &bogus; &#x110000;\" w='&lt'>&#0;&#xD800;&</a>",
        "<a n=\"\xB7\xA2\"><!-- \xB7\xA2 --></a>",
        "\xEF\xBB\xBF<a n=\"\xE5\x8F\x91\"/>",
        " \r\n\xEF\xBB\xBF \t<a/>\r\n\r\n",
        "<a  x = ' 1\t\t2 '\n\ty=\"a\r\nb\n\rc\rd\"  >\t \r\n text \t\r\n<b\t/>\r\n\t</a >\r\n  ",
        "<a>\n\n\t\t<b>  two  blanks  </b>\n   \t\n<c>\r\n</c><d></d>\n</a>\n\n",
        "<?xml version='1.0' encoding='GBK'?>\r\n<?pi x \"?>\r\n<!DOCTYPE a>\r\n<a><![CDATA[ \" ' <b> ]]><!-- ' --><!x \"></a>\r\n",
        "< a ></a><!-- after -->",
        "<a>x &gt; y</a>",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        CXmlListDoc doc;
        ASSERT_TRUE(ParseXmlText(text, doc, LIN_XML_MAX_ATTRIBUTES).Ok());
        std::string out;
        ASSERT_TRUE(XmlDocumentText(doc, out, LIN_XML_MAX_ATTRIBUTES));
        EXPECT_EQ(out, text);
    }
}

// Short texts of the pieces markup is made of, in every order a fixed seed
// gives: each is read as the parser reads it (never refused for being
// followed otherwise), and each that reads is written back byte for byte and
// reads again.
TEST(XmlListText, PiecesOfMarkupFollowedAsParsed)
{
    const char* pieces[] = {"<", ">", "/", "a", "b", " ", "\n", "\r", "\t", "\"", "'", "=", "!", "?",
                            "-", "--", "[", "<![CDATA[", "]]>", "&", "x", "<a>", "</a>", "<b/>", "<!--",
                            "-->", "<?", "?>", "\xEF\xBB\xBF", ":", "_", ".", "1", "\xE5\x8F\x91",
                            "<a x='\"'>", "<a\ty = \"1\" z='2'>", "</a >", "<b x='1'/>", "< a>", "</a/>",
                            "<!-- ' -->", "<![CDATA[\"<]]>", "<?p \"?>", "<!D '>", "t", "&#;", "&amp;"};
    const std::size_t nPieces = sizeof pieces / sizeof pieces[0];
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) & 0xFFFF;
    };
    int read = 0;
    for (int i = 0; i < 300000; ++i) {
        std::string text;
        const unsigned n = 1 + next() % 24;
        for (unsigned k = 0; k < n; ++k) text += pieces[next() % nPieces];
        CXmlListDoc doc;
        const XmlTextResult r = ParseXmlText(text, doc, 4);
        ASSERT_FALSE(r.status == XmlTextStatus::NotXml && r.nError == XML_TEXT_NOT_FOLLOWED) << text;
        if (!r.Ok()) continue;
        ++read;
        std::string out;
        ASSERT_TRUE(XmlDocumentText(doc, out, 4)) << testing::PrintToString(text) << " -> " << testing::PrintToString(out);
        ASSERT_EQ(out, text);
    }
    EXPECT_GT(read, 3000);
}

// What the program makes is written as it always wrote it (each element on
// a line, 4 spaces a level, "<e />"), beside what it read as it stood.
TEST(XmlListText, MadeAsAlwaysWritten)
{
    using Edit = void (*)(XMLDocument&);
    const Edit none = [](XMLDocument&) {};
    const Edit addUnit = [](XMLDocument& d) { d.RootElement()->InsertNewChildElement("U")->SetAttribute("a", "1"); };
    const Edit removeU = [](XMLDocument& d) { d.RootElement()->DeleteChild(d.RootElement()->FirstChildElement("U")); };
    const Edit setName = [](XMLDocument& d) { d.RootElement()->FirstChildElement("S")->SetAttribute("Name", "41"); };
    struct {
        const char* in;
        bool read; // read by ParseXmlText (else a template parsed as such)
        Edit edit;
        const char* out;
    } cases[] = {
        {"<?xml version=\"1.0\" ?><LINSendList />", false, none, "<?xml version=\"1.0\" ?>\n<LINSendList />\n"},
        {"<LINSend><MasterPID /><S /><SendList /></LINSend>", false, setName,
         "<LINSend>\n    <MasterPID />\n    <S Name=\"41\" />\n    <SendList />\n</LINSend>\n"},
        {"<r>\n  <n>keep</n>\n</r>\n", true, addUnit, "<r>\n  <n>keep</n>\n    <U a=\"1\" />\n</r>\n"},
        {"<r x = '1'/>\n", true, addUnit, "<r x=\"1\">\n    <U a=\"1\" />\n</r>\n"},
        {"<r>text</r>", true, addUnit, "<r>text<U a=\"1\" /></r>"},
        {"<r><U/>\n<n/></r>", true, removeU, "<r>\n<n/></r>"},
        {"<r  a='1'>\n  <U/>\n</r>", true, removeU, "<r a=\"1\" />"},
        // Blanks that would join a text once what followed it is removed.
        {"<r>one<U/>\n  two</r>", true, removeU, "<r>one\n  two</r>"},
        {"<r>one<U/>\n</r>", true, removeU, "<r>one</r>"},
        {"<r>one<U/>\n  <n/></r>", true, removeU, "<r>one<n/></r>"},
        {"<r>\n\t<S  Name = 'x'\tb=\"2\"/>\n</r>", true, setName, "<r>\n\t<S Name=\"41\" b=\"2\" />\n</r>"},
        {"<r>\n\t<S Name=\"41\"/>\n</r>", true, setName, "<r>\n\t<S Name=\"41\"/>\n</r>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        CXmlListDoc doc;
        if (c.read) {
            ASSERT_TRUE(ParseXmlText(c.in, doc, LIN_XML_MAX_ATTRIBUTES).Ok());
        } else {
            ASSERT_EQ(doc.Parse(c.in), XML_SUCCESS);
        }
        c.edit(doc);
        std::string out;
        ASSERT_TRUE(XmlDocumentText(doc, out, LIN_XML_MAX_ATTRIBUTES));
        EXPECT_EQ(out, c.out);
    }
}

// The messages of refused files: in Chinese, with what is wrong and the
// line, and none of the parser's English words.
using XmlListTextFiles = TempFolderTest;

TEST_F(XmlListTextFiles, MessagesSayWhatAndWhereInChinese)
{
    struct {
        std::string text;
        const char* told;
    } cases[] = {
        {"这不是 XML\n第二行\n", "不是有效的 XML 文件：元素之外有文本（第 1 行）"},
        {"<LINSendList>\n" + Deep(200000), "不是有效的 XML 文件：元素嵌套层数过多（第 2 行）"},
        {"<LINSendList>\n<SendListUnit Data=3C />", "不是有效的 XML 文件：属性无法解析"},
        {"<LINSendList>\n<a>\n</b>", "结束标记与开始标记不符（第 2 行）"},
        {"<LINSendList>\n<a>\n", "元素没有结束或标记无法解析（第 2 行）"},
        {"", "不是有效的 XML 文件：文件中没有 XML 内容"},
        {"<LINSendList/>\n</a><b/>", "第 2 行有元素之外的结束标记，从这里起的内容无法读取"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        const std::string f = (dir / "a.sl").string();
        WriteAll(f, c.text);
        std::vector<t_SendListItem> list;
        const SendFileResult r = ImportSendList(f, list);
        ASSERT_FALSE(r.Ok());
        const std::string msg = SendFileMessage(r);
        EXPECT_NE(msg.find(c.told), std::string::npos) << msg;
        // No English beyond the names of the formats.
        std::string words = msg.substr(msg.find('\n', msg.find(f)));
        for (const char* name : {"XML", "CDATA", "UTF-8", "GBK"})
            for (std::size_t p = words.find(name); p != std::string::npos; p = words.find(name))
                words.erase(p, std::strlen(name));
        for (std::size_t i = 0; i + 1 < words.size(); ++i)
            EXPECT_FALSE(std::isalpha(static_cast<unsigned char>(words[i])) &&
                         std::isalpha(static_cast<unsigned char>(words[i + 1])))
                << msg;
    }
}
