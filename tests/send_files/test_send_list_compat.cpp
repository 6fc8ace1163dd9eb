// Files as this program and people have written them over time: each reads
// to the same entries and name as it always did (the expected lists below
// were taken from the program's earlier reader), and saving a list over each
// keeps what else it holds and reads back.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "LinOpInfo.h"
#include "SendListFile.h"
#include "SendTestItems.h"
#include "TempFolder.h"
#include "TestFiles.h"

namespace {

// Each record is 56 hex digits, the length Rec pads to and Summary prints; kUnits lists them in
// this order, and kTwo expects them in the same order.
const char kRec3C[] = "3C0811223344556677885D0001000000140000000000000000000000";
const char kRec10[] = "1002101112131415161711000A000000640000000100000000000000";

// A record's 56 digits: the first ones given, the rest 0.
std::string Rec(const std::string& digits) { return digits + std::string(56 - digits.size(), '0'); }

// The attributes go in as given, so a case can change their order, spacing, quoting or spelling,
// or leave them out.
std::string Unit(const std::string& attrs) { return "<SendListUnit " + attrs + " />"; }

// Two units split by a newline and a four-space indent, the form the written cases put between
// their root tags; an import of them must give kTwo.
const std::string kUnits = Unit(std::string("Data=\"") + kRec3C + "\" Name=\"54657374\"") + "\n    " +
                           Unit(std::string("Data=\"") + kRec10 + "\" Name=\"B7A2CBCD\"");

// The entries as text: each record's 56 digits and name.
std::string Summary(const std::vector<t_SendListItem>& list)
{
    // Each entry is converted back through TxDataToListRecord and ListRecordToHex, so the summary
    // shows what was read in the writer's own encoding, not the file's text. For example, a
    // lower-case Data="3c0811" must come out as Rec("3C0811"), which is "3C0811" followed by 50
    // zeros.
    std::string s;
    for (const t_SendListItem& it : list) {
        // Entries are joined by ";" and each is "record/name", so an empty list gives "", which
        // the empty-root cases expect.
        if (!s.empty()) s += ";";
        s += ListRecordToHex(TxDataToListRecord(it.info)) + "/" + it.strName;
    }
    return s;
}

// The expected summary of kUnits: both units, in file order, each with its decoded name.
const std::string kTwo = std::string(kRec3C) + "/Test;" + kRec10 + "/发送";

// One list-file case: the file's text, the summary its import must give, and a piece the save must
// keep.
struct ListCase {
    const char* what;
    std::string text;
    std::string entries; // what the import reads
    const char* kept;    // what saving over the file keeps ("" = nothing to look for)
};

// Builds the cases at run time, because the nesting and padding cases are made by loops and by
// Rec.
std::vector<ListCase> ListCases()
{
    // The unit, then 63 nested <a> opened and closed again. With the root this makes 64 levels,
    // and the case expects that depth to read.
    std::string deep64 = "<LINSendList>" + Unit(std::string("Data=\"") + kRec3C + "\" Name=\"41\"");
    for (int i = 1; i < 64; ++i) deep64 += "<a>";
    for (int i = 1; i < 64; ++i) deep64 += "</a>";
    deep64 += "</LINSendList>";
    // A thousand "<a>" inside a comment are not markup, so they must not count as nesting. The
    // unit after it has only Data="3C" and no Name.
    std::string deepComment = "<LINSendList><!--";
    for (int i = 0; i < 1000; ++i) deepComment += "<a>";
    deepComment += "-->" + Unit("Data=\"3C\"") + "</LINSendList>";
    // The same thousand "<a>" inside a quoted attribute value, which likewise must not count as
    // elements.
    std::string deepValue = "<LINSendList x=\"";
    for (int i = 0; i < 1000; ++i) deepValue += "<a>";
    deepValue += "\">" + Unit("Data=\"3C\"") + "</LINSendList>";
    // Rec("3C") is "3C" followed by 54 zeros. The deep-comment and deep-value units, which give
    // only "3C", are expected to read as this record with an empty name.
    const std::string zero3C = Rec("3C");
    // A case with kept "" checks only the entries; the others also check that the saved file still
    // holds that text, such as the byte-order mark, a <Note> element or a trailing comment.
    return {
        {"as the program writes it", "<?xml version=\"1.0\" ?>\n<LINSendList>\n    " + kUnits + "\n</LINSendList>\n",
         kTwo, ""},
        {"CR LF line ends", "<?xml version=\"1.0\" ?>\r\n<LINSendList>\r\n    " + kUnits + "\r\n</LINSendList>\r\n",
         kTwo, ""},
        {"byte-order mark", "\xEF\xBB\xBF<?xml version=\"1.0\" ?>\n<LINSendList>\n    " + kUnits + "\n</LINSendList>\n",
         kTwo, "\xEF\xBB\xBF"},
        {"UTF-8 declared, comment, other content",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<!-- 手写的列表 -->\n<LINSendList owner=\"台架 3\">\n"
         "  <Note>保留</Note>\n    " + kUnits + "\n</LINSendList>\n",
         kTwo, "<Note>保留</Note>"},
        {"GBK declared, GBK bytes in a comment, a value and a text",
         "<?xml version=\"1.0\" encoding=\"GBK\"?>\n<!-- \xB7\xA2\xCB\xCD -->\n<LINSendList note=\"\xB7\xA2\">\n"
         "  <Note>\xB7\xA2\xCB\xCD</Note>\n    " + kUnits + "\n</LINSendList>\n",
         kTwo, "<Note>\xB7\xA2\xCB\xCD</Note>"},
        {"gb2312 declared in single quotes",
         "<?xml version='1.0' encoding='gb2312' standalone='yes'?><LINSendList note='\xB7\xA2'>" + kUnits +
             "</LINSendList>",
         kTwo, "\xB7\xA2"},
        {"no declaration, GBK bytes", "<LINSendList note=\"\xB7\xA2\">" + kUnits + "</LINSendList>", kTwo,
         "\xB7\xA2"},
        {"Latin-1 declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><LINSendList note=\"caf\xE9\">" +
                                 kUnits + "</LINSendList>",
         kTwo, "caf\xE9"},
        {"empty root", "<?xml version=\"1.0\" ?><LINSendList />", "", ""},
        {"empty root written out", "<LINSendList></LINSendList>", "", ""},
        {"blanks in the tags and single quotes",
         "<LINSendList >\n\t<SendListUnit\tData = '" + std::string(kRec3C) + "'\n Name='54657374'/>\n</LINSendList >",
         std::string(kRec3C) + "/Test", ""},
        {"attributes by position", "<LINSendList>" + Unit(std::string("Name=\"") + kRec3C + "\" Data=\"54657374\"") +
                                       Unit(std::string("A=\"") + kRec10 + "\" B=\"41\"") + "<SendListUnit />" +
                                       Unit(std::string("Data=\"") + kRec3C + "\"") + "<Other Data=\"00\" />" +
                                       "</LINSendList>",
         std::string(kRec3C) + "/Test;" + kRec10 + "/A;" + kRec3C + "/", "<Other Data=\"00\" />"},
        {"lower case, short and long values",
         "<LINSendList>" + Unit("Data=\"3c0811\" Name=\"b7a2cbcd\"") +
             Unit("Data=\"" + std::string(kRec10) + "FFFF\" Name=\"4142434\"") + "</LINSendList>",
         Rec("3C0811") + "/发送;" + std::string(kRec10) + "/ABC\x04", ""},
        {"entities in other content and in values",
         "<LINSendList><Note a=\"x &amp; y\">a &lt; b &#x41; &amp; c</Note>" +
             Unit("Data=\"&#x33;C08\" Name=\"&#52;1\"") + "</LINSendList>",
         Rec("3C08") + "/A", "a &lt; b"},
        {"DOCTYPE without a subset, CDATA, comments everywhere",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE LINSendList>\n<!-- a -->\n<LINSendList><!-- b --><![CDATA[ <x> ]]>" +
             kUnits + "<!-- c --></LINSendList>\n<!-- d -->\n",
         kTwo, "<!-- d -->"},
        {"nesting 64 deep", deep64, std::string(kRec3C) + "/A", ""},
        {"deep text in a comment", deepComment, zero3C + "/", ""},
        {"deep text in a value", deepValue, zero3C + "/", ""},
    };
}

class SendListCompat : public TempFolderTest {};

} // namespace

// For each case the import must succeed and give the expected summary. Saving over the file must
// keep the stated text and write something that imports to the same summary.
TEST_F(SendListCompat, ListFilesReadAsTheyAlwaysDid)
{
    for (const ListCase& c : ListCases()) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path f = dir / "list.sl";
        WriteAll(f, c.text);
        std::vector<t_SendListItem> list = {};
        const SendFileResult r = ImportSendList(f.string(), list);
        ASSERT_TRUE(r.Ok()) << SendFileMessage(r);
        EXPECT_EQ(Summary(list), c.entries);
        // Reading must leave the file exactly as written.
        EXPECT_EQ(ReadAll(f), c.text);

        // Saving over it keeps the rest, and what is written reads back.
        ASSERT_TRUE(SaveSendList(f.string(), list).Ok());
        const std::string saved = ReadAll(f);
        // An empty kept string means there is nothing to look for in the saved text.
        if (*c.kept) {
            EXPECT_NE(saved.find(c.kept), std::string::npos) << saved;
        }
        std::vector<t_SendListItem> back;
        ASSERT_TRUE(ImportSendList(f.string(), back).Ok()) << saved;
        EXPECT_EQ(Summary(back), c.entries);
    }
}

// For each settings file, loading must give the list and the SendData name, and saving then
// loading again must give both back unchanged.
TEST_F(SendListCompat, SettingsFilesReadAsTheyAlwaysDid)
{
    // name is the value e.strName must hold after loading. The template has no Name attribute on
    // SendData, and the case expects "None".
    struct Case {
        const char* what;
        std::string text;
        const char* name;
        std::string entries;
    } cases[] = {
        {"the template", "<?xml version=\"1.0\" ?>\n<LINSend>\n    <MasterPID />\n    <SendData />\n"
                         "    <SendList />\n</LINSend>\n",
         "None", ""},
        {"as the program writes it",
         "<?xml version=\"1.0\" ?>\n<LINSend>\n    <MasterPID />\n    <SendData Name=\"B7A2CBCD\" />\n    <SendList>\n"
         "        " + kUnits + "\n    </SendList>\n</LINSend>\n",
         "发送", kTwo},
        {"byte-order mark and CR LF",
         "\xEF\xBB\xBF<?xml version=\"1.0\" ?>\r\n<LINSend>\r\n<SendData Name=\"41\" />\r\n<SendList>" + kUnits +
             "</SendList>\r\n</LINSend>\r\n",
         "A", kTwo},
        {"GBK declared", "<?xml version=\"1.0\" encoding=\"GBK\"?><!-- \xB7\xA2 --><LINSend><MasterPID>\xB7\xA2"
                         "</MasterPID><SendData Other=\"54657374\" Name=\"41\" /><SendList>" + kUnits +
                             "</SendList></LINSend>",
         "Test", kTwo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string xml = LinPluginFile(dir.string());
        WriteAll(xml, c.text);
        // The first path is the settings ini under the same folder; the xml is the one just
        // written.
        CSendSettings s(LinSettingsFile(dir.string() + "/"), xml);
        t_SendEditValues e;
        std::vector<t_SendListItem> list;
        const SendSettingsLoad load = s.LoadSettings(e, list);
        ASSERT_TRUE(load.bListRead) << SendFileMessage(load.result);
        EXPECT_EQ(e.strName, c.name);
        EXPECT_EQ(Summary(list), c.entries);
        // Loading must not touch LINPlugin.xml.
        EXPECT_EQ(ReadAll(xml), c.text);
        // Saving the loaded values, then loading into a fresh list, must give the same entries and
        // name again.
        ASSERT_TRUE(s.SaveSettings(e, list).Ok());
        std::vector<t_SendListItem> back;
        ASSERT_TRUE(s.LoadSettings(e, back).bListRead) << ReadAll(xml);
        EXPECT_EQ(Summary(back), c.entries);
        EXPECT_EQ(e.strName, c.name);
    }
}

namespace {

// Where other content stands in a file beside the entries.
enum class Place { BeforeRoot, BeforeEntries, AfterEntries, AfterRoot };

// A piece of content the program does not make, and the places in a file where that piece is
// allowed to stand.
struct OtherContent {
    const char* what;
    const char* text; // Q: a lone quote, once each kind
    std::vector<Place> places;
};

// CDATA and bare text are listed only inside the root, and the processing instruction and DOCTYPE
// only before it, the only places each of these may stand.
std::vector<OtherContent> OtherContents()
{
    const std::vector<Place> all = {Place::BeforeRoot, Place::BeforeEntries, Place::AfterEntries, Place::AfterRoot};
    const std::vector<Place> inside = {Place::BeforeEntries, Place::AfterEntries};
    std::string deep;
    for (int i = 0; i < 90; ++i) deep += "<a>";
    for (int i = 0; i < 90; ++i) deep += "</a>";
    // Kept static so that the c_str() pointer stored in the returned entry stays valid after this
    // function returns. The 90 extra levels add depth to the unknown markup.
    static std::string nested = "<Rack><Slot n=\"1\"><Cable/><Cable/></Slot><Slot n=\"2\"/></Rack>" + deep;
    return {
        {"comment", "<!-- 12Q cable -->", all},
        {"CDATA", "<![CDATA[ 12Q cable ]]>", inside},
        {"processing instruction", "<?note 12Q cable?>", {Place::BeforeRoot}},
        {"DOCTYPE", "<!DOCTYPE LINSendList 12Q>", {Place::BeforeRoot}},
        {"other <! markup", "<!NOTE 12Q>", all},
        {"text", "<Note>12Q cable</Note>", inside},
        {"malformed references and blanks",
         "<Note v=\"&#; &amp\t\t&#x41  \r\n\t x\" w = '&#x;'\t>&#;z &amp &#x41 \t \r\n\r\n &bogus;</Note>", inside},
        {"nested elements the program does not know", nested.c_str(), inside},
        {"the text of the old end mark",
         "<Note v=\"<LinListTextEnd.7F3A/>\"><!-- <LinListTextEnd.7F3A/> --><![CDATA[<LinListTextEnd.7F3A/>]]></Note>",
         inside},
    };
}

// Every 'Q' becomes the chosen quote. For example, "<!-- 12Q cable -->" with '"' gives "<!-- 12\"
// cable -->".
std::string Substitute(std::string text, char quote)
{
    for (char& c : text)
        if (c == 'Q') c = quote;
    return text;
}

// A file as the program writes it, with `other` at `place`. Units at depth
// `depth`; `open`/`close` are what comes before and after them.
std::string WithOther(const std::string& head, const std::string& open, const std::string& units,
                      const std::string& close, const std::string& other, Place place, int depth)
{
    // Content inside the root gets a newline and the units' indent before it. Content outside the
    // root is followed by a newline. At depth 1, BeforeEntries gives "<LINSendList>\n    "
    // followed by the other content, then the units.
    const std::string indent = "\n" + std::string(4 * depth, ' ');
    std::string s = head;
    if (place == Place::BeforeRoot) s += other + "\n";
    s += open;
    if (place == Place::BeforeEntries) s += indent + other;
    s += units;
    if (place == Place::AfterEntries) s += indent + other;
    s += close;
    if (place == Place::AfterRoot) s += other + "\n";
    return s;
}

// Each unit goes on its own line at the given depth, with Data as the record's hex and Name from
// SendNameToHex. This matches the saved output closely enough that the test compares the two for
// exact equality.
std::string UnitsText(const std::vector<t_SendListItem>& list, int depth)
{
    std::string s;
    for (const t_SendListItem& it : list) {
        std::string name;
        SendNameToHex(it.strName, name);
        s += "\n" + std::string(4 * depth, ' ') + Unit("Data=\"" + ListRecordToHex(TxDataToListRecord(it.info)) +
                                                      "\" Name=\"" + name + "\"");
    }
    return s;
}

// Ids 0 to 39; odd ones are named "T" and even ones have empty names, so both named and unnamed
// entries are covered.
std::vector<t_SendListItem> FortyEntries()
{
    std::vector<t_SendListItem> list;
    for (int i = 0; i < 40; ++i) list.push_back(Item(static_cast<uint8_t>(i), i % 2 ? "T" : ""));
    return list;
}

} // namespace

// Quotes outside tags (a comment's 12" cable), markup the program does not
// know and texts that look like tags, before and after the entries, in a
// list file and in LINPlugin.xml: the file reads, saves and reads back, and
// what the program did not make is written back as it stood (byte for byte
// where it stands before the entries, which are written last).
TEST_F(SendListCompat, OtherContentReadsSavesAndReadsBack)
{
    const std::vector<t_SendListItem> list = FortyEntries();
    const std::string summary = Summary(list);
    for (const OtherContent& o : OtherContents())
        for (char quote : {'"', '\''}) {
            // The single-quote pass runs only for texts that contain Q; for the others it would
            // repeat the double-quote pass.
            if (quote == '\'' && !std::strchr(o.text, 'Q')) continue;
            const std::string other = Substitute(o.text, quote);
            for (Place place : o.places) {
                SCOPED_TRACE(std::string(o.what) + " " + quote + " at place " + std::to_string(int(place)));
                // Only content placed after the entries is searched for in the saved file rather
                // than compared as exact bytes.
                const bool byteForByte = place != Place::AfterEntries;

                const std::filesystem::path f = dir / "list.sl";
                const std::string text = WithOther("<?xml version=\"1.0\" ?>\n", "<LINSendList>", UnitsText(list, 1),
                                                   "\n</LINSendList>\n", other, place, 1);
                // First the list file: import, save over it, compare with the original, and import
                // again.
                WriteAll(f, text);
                std::vector<t_SendListItem> read;
                SendFileResult r = ImportSendList(f.string(), read);
                ASSERT_TRUE(r.Ok()) << SendFileMessage(r);
                EXPECT_EQ(Summary(read), summary);
                r = SaveSendList(f.string(), read);
                ASSERT_TRUE(r.Ok()) << SendFileMessage(r);
                const std::string saved = ReadAll(f);
                if (byteForByte) {
                    EXPECT_EQ(saved, text);
                } else {
                    EXPECT_NE(saved.find(other), std::string::npos) << saved;
                }
                std::vector<t_SendListItem> back;
                r = ImportSendList(f.string(), back);
                ASSERT_TRUE(r.Ok()) << SendFileMessage(r);
                EXPECT_EQ(Summary(back), summary);

                // Then the same content in LINPlugin.xml, one level deeper, inside SendList.
                const std::string xml = LinPluginFile(dir.string());
                const std::string settingsText =
                    WithOther("<?xml version=\"1.0\" ?>\n",
                              "<LINSend>\n    <MasterPID />\n    <SendData Name=\"54\" />\n    <SendList>",
                              UnitsText(list, 2), "\n    </SendList>\n</LINSend>\n", other, place, 2);
                WriteAll(xml, settingsText);
                CSendSettings s(LinSettingsFile(dir.string() + "/"), xml);
                t_SendEditValues e;
                std::vector<t_SendListItem> shown;
                SendSettingsLoad load = s.LoadSettings(e, shown);
                ASSERT_TRUE(load.bListRead) << SendFileMessage(load.result);
                EXPECT_EQ(Summary(shown), summary);
                // Comes from the SendData Name attribute in the head above, not from the entries.
                EXPECT_EQ(e.strName, "T");
                r = s.SaveSettings(e, shown);
                ASSERT_TRUE(r.Ok()) << SendFileMessage(r);
                if (byteForByte) {
                    EXPECT_EQ(ReadAll(xml), settingsText);
                }
                std::vector<t_SendListItem> again;
                load = s.LoadSettings(e, again);
                ASSERT_TRUE(load.bListRead) << SendFileMessage(load.result);
                EXPECT_EQ(Summary(again), summary);
                // After both loads and the save, AppInfo holds only these two files: nothing is
                // kept aside and no other file is left behind.
                EXPECT_EQ(NamesIn(dir / "AppInfo"), (std::set<std::string>{"LINPlugin.xml", "LINInfo.ini"}));
            }
        }
}

// A save that would make a file the reader refuses (larger than it reads)
// writes nothing: the old file stays and the reason is told.
TEST_F(SendListCompat, NothingIsWrittenThatWouldNotReadBack)
{
    const std::vector<t_SendListItem> list = FortyEntries();
    // A comment 200 bytes short of the size limit. The file holding only it is under the limit and
    // reads, but adding forty units pushes the text to be written past the limit.
    const std::string filler = "<!--" + std::string(LIN_XML_MAX_FILE_SIZE - 200, '-') + "-->";

    const std::filesystem::path f = dir / "list.sl";
    const std::string text = "<LINSendList>" + filler + "</LINSendList>";
    WriteAll(f, text);
    std::vector<t_SendListItem> read;
    ASSERT_TRUE(ImportSendList(f.string(), read).Ok());
    // Saving here must be refused as WriteFailed, with the limit's number in the message.
    SendFileResult r = SaveSendList(f.string(), list);
    EXPECT_EQ(r.status, SendFileStatus::WriteFailed);
    EXPECT_NE(SendFileMessage(r).find(std::to_string(LIN_XML_MAX_FILE_SIZE)), std::string::npos) << SendFileMessage(r);
    // The refused save leaves the old file as it was.
    EXPECT_EQ(ReadAll(f), text);

    const std::string xml = LinPluginFile(dir.string());
    // The same check for LINPlugin.xml, with the filler placed after an empty SendList.
    const std::string settingsText = "<LINSend><SendData Name=\"\"/><SendList/>" + filler + "</LINSend>";
    WriteAll(xml, settingsText);
    CSendSettings s(LinSettingsFile(dir.string() + "/"), xml);
    t_SendEditValues e;
    std::vector<t_SendListItem> shown;
    ASSERT_TRUE(s.LoadSettings(e, shown).bListRead);
    r = s.SaveSettings(e, list);
    EXPECT_EQ(r.status, SendFileStatus::WriteFailed);
    EXPECT_NE(SendFileMessage(r).find(std::to_string(LIN_XML_MAX_FILE_SIZE)), std::string::npos) << SendFileMessage(r);
    EXPECT_EQ(ReadAll(xml), settingsText);
    // The refused settings save leaves no extra file beside LINPlugin.xml.
    EXPECT_EQ(NamesIn(dir / "AppInfo"), (std::set<std::string>{"LINPlugin.xml", "LINInfo.ini"}));
}
