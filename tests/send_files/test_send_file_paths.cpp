// Send-list files and LINPlugin.xml at every kind of path, crafted files,
// long lists and unreadable names: (what sits at the path, what the user
// does) -> (what is on disk afterwards, what the user is told, done within a
// bounded time). Runs under the sanitizers too.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "FileReplace.h"
#include "LinOpInfo.h"
#include "LongNames.h"
#include "PathKinds.h"
#include "SendListFile.h"
#include "SendTestItems.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "Watchdog.h"

namespace fs = std::filesystem;

namespace {

const char kUnit[] = "<SendListUnit Data=\"3C08112233445566778800000100000014000000000000000000000000\" Name=\"41\" />";

// A list file of one unit named "A", with other content to keep.
std::string ListText()
{
    return std::string("<?xml version=\"1.0\" ?>\n<LINSendList>\n    <Note>keep</Note>\n    ") + kUnit +
           "\n</LINSendList>\n";
}

std::string PluginText()
{
    return std::string("<?xml version=\"1.0\" ?>\n<LINSend>\n    <MasterPID />\n    <SendData Name=\"4E\" />\n"
                       "    <SendList>\n        ") +
           kUnit + "\n    </SendList>\n</LINSend>\n";
}

class SendFilePaths : public TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        fs::create_directories(dir / "AppInfo");
        ini = LinSettingsFile(dir.string() + "/");
        xml = LinPluginFile(dir.string());
    }
    std::string ini, xml;
};

struct Outcome {
    fs::file_type type;
    ino_t inode = 0;
    std::string content;
};

Outcome Look(const fs::path& p)
{
    Outcome o;
    o.type = fs::symlink_status(p).type();
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0) o.inode = st.st_ino;
    if (o.type == fs::file_type::regular) o.content = ReadAll(p);
    return o;
}

void ExpectUnchanged(const Outcome& before, const fs::path& p)
{
    const Outcome after = Look(p);
    EXPECT_EQ(after.type, before.type);
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_EQ(after.content, before.content);
}

} // namespace

// Import: (kind at the path) -> status, what is told, the list and the path
// untouched on failure.
TEST_F(SendFilePaths, ImportFromEveryKindOfPath)
{
    struct Case {
        PathKind kind;
        SendFileStatus status;
        const char* told; // part of the message ("" = nothing told)
    } cases[] = {
        {PathKind::Regular, SendFileStatus::Ok, ""},
        {PathKind::Missing, SendFileStatus::NotFound, "文件不存在"},
        {PathKind::Fifo, SendFileStatus::ReadFailed, "不是普通文件"},
        {PathKind::Folder, SendFileStatus::ReadFailed, "不是普通文件"},
        {PathKind::LinkToDevice, SendFileStatus::ReadFailed, "不是普通文件"},
        {PathKind::ReadOnly, SendFileStatus::Ok, ""},
        {PathKind::TooLarge, SendFileStatus::ReadFailed, "文件大于"},
        {PathKind::Link, SendFileStatus::Ok, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(PathKindName(c.kind));
        const fs::path f = dir / "in.sl";
        MakePathKind(f, c.kind, ListText(), LIN_XML_MAX_FILE_SIZE + 1);
        const Outcome before = Look(f);
        std::vector<t_SendListItem> list = {Item(7, "kept"), Item(8, "kept too")};
        SendFileResult r;
        RunOnWatchdog(PathKindName(c.kind), [&] { r = ImportSendList(f.string(), list); });
        EXPECT_EQ(r.status, c.status);
        const std::string msg = SendFileMessage(r);
        if (*c.told) {
            EXPECT_NE(msg.find(f.string()), std::string::npos) << msg;
            EXPECT_NE(msg.find(c.told), std::string::npos) << msg;
            ASSERT_EQ(list.size(), 2u);
            EXPECT_EQ(list[1].strName, "kept too");
        } else {
            EXPECT_EQ(msg, "");
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list[0].strName, "A");
        }
        ExpectUnchanged(before, f);
        ::chmod(f.c_str(), 0644);
    }
}

// Save: (kind at the path) -> written or refused with the reason; a link is
// written through, a read-only file is the same file afterwards.
TEST_F(SendFilePaths, SaveToEveryKindOfPath)
{
    struct Case {
        PathKind kind;
        bool written;
        const char* reason;
    } cases[] = {
        {PathKind::Regular, true, ""},
        {PathKind::Missing, true, ""},
        {PathKind::Fifo, false, "不是普通文件"},
        {PathKind::Folder, false, "不是普通文件"},
        {PathKind::LinkToDevice, false, "不是普通文件"},
        {PathKind::ReadOnly, false, "文件是只读的"},
        {PathKind::TooLarge, false, "文件大于"},
        {PathKind::Link, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(PathKindName(c.kind));
        const fs::path f = dir / "out.sl";
        MakePathKind(f, c.kind, ListText(), LIN_XML_MAX_FILE_SIZE + 1);
        const Outcome before = Look(f);
        SendFileResult r;
        RunOnWatchdog(PathKindName(c.kind), [&] { r = SaveSendList(f.string(), {Item(1, "x"), Item(2, "y")}); });
        EXPECT_EQ(r.Ok(), c.written);
        const std::string msg = SendFileMessage(r);
        if (c.written) {
            EXPECT_EQ(msg, "");
            const fs::path written = c.kind == PathKind::Link ? LinkTarget(f) : f;
            if (c.kind == PathKind::Link) {
                EXPECT_TRUE(fs::is_symlink(f));
            }
            std::vector<t_SendListItem> back;
            ASSERT_TRUE(ImportSendList(f.string(), back).Ok());
            ASSERT_EQ(back.size(), 2u);
            EXPECT_EQ(back[1].strName, "y");
            if (c.kind != PathKind::Missing) {
                EXPECT_NE(ReadAll(written).find("<Note>keep</Note>"), std::string::npos);
            }
        } else {
            EXPECT_NE(msg.find(f.string() + "\n"), std::string::npos) << msg;
            EXPECT_NE(msg.find(c.reason), std::string::npos) << msg;
            ExpectUnchanged(before, f);
        }
        ::chmod(f.c_str(), 0644);
    }
}

// LINPlugin.xml at every kind of path: showing the dialog never blocks and
// never replaces what it could not read; closing it writes or tells why.
TEST_F(SendFilePaths, PluginFileAtEveryKindOfPath)
{
    struct Case {
        PathKind kind;
        bool listRead; // the show reads the stored list
        bool saved;    // the close writes it
        const char* reason;
    } cases[] = {
        {PathKind::Regular, true, true, ""},
        {PathKind::Missing, false, true, ""},
        {PathKind::Fifo, false, false, "不是普通文件"},
        {PathKind::Folder, false, false, "不是普通文件"},
        {PathKind::LinkToDevice, false, false, "不是普通文件"},
        {PathKind::ReadOnly, true, false, "文件是只读的"},
        {PathKind::TooLarge, false, true, ""}, // kept aside and started again
        {PathKind::Link, true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(PathKindName(c.kind));
        MakePathKind(xml, c.kind, PluginText(), LIN_XML_MAX_FILE_SIZE + 1);
        CSendSettings s(ini, xml);
        t_SendEditValues e;
        std::vector<t_SendListItem> list = {Item(9, "typed")};
        SendSettingsLoad load;
        RunOnWatchdog(PathKindName(c.kind), [&] { load = s.LoadSettings(e, list); });
        EXPECT_EQ(load.bListRead, c.listRead);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].strName, c.listRead ? "A" : "typed");
        if (c.kind == PathKind::TooLarge) {
            EXPECT_GT(fs::file_size(load.result.strKeptAside), LIN_XML_MAX_FILE_SIZE);
            EXPECT_NE(SendFileMessage(load.result).find(load.result.strKeptAside), std::string::npos);
        } else {
            EXPECT_EQ(SendFileMessage(load.result), "");
        }

        const Outcome before = Look(xml);
        SendFileResult r;
        RunOnWatchdog(PathKindName(c.kind), [&] { r = s.SaveSettings(e, {Item(5, "closed")}); });
        EXPECT_EQ(r.Ok(), c.saved);
        const std::string msg = SendFileMessage(r);
        if (c.saved) {
            EXPECT_EQ(msg, "");
            if (c.kind == PathKind::Link) {
                EXPECT_TRUE(fs::is_symlink(xml));
                EXPECT_NE(ReadAll(LinkTarget(xml)).find("Name=\"636C6F736564\""), std::string::npos);
            }
        } else {
            EXPECT_NE(msg.find(xml + "\n"), std::string::npos) << msg;
            EXPECT_NE(msg.find(c.reason), std::string::npos) << msg;
            ExpectUnchanged(before, xml);
        }
        // The record beside it is written either way.
        EXPECT_FALSE(r.bRecordNotWritten);
        std::error_code ec;
        fs::permissions(xml, fs::perms::owner_read | fs::perms::owner_write, ec);
        for (const auto& entry : fs::directory_iterator(dir / "AppInfo"))
            if (entry.path().filename().string().find(".bad") != std::string::npos) fs::remove(entry.path());
    }
}

// Crafted files: an import refuses each and says why; a LINPlugin.xml made
// of one is kept aside and never crashes the show (F9) or the close, which
// saves over it; saving a list over one (the user confirmed overwriting it)
// gives a file that imports.
TEST_F(SendFilePaths, CraftedFilesAreRefusedAndTold)
{
    const std::string decl = "<?xml version=\"1.0\" ?>";
    const std::string deep = Repeat("<a>", 200000);
    const struct {
        const char* what;
        std::string text;
        const char* told;
    } cases[] = {
        {"closing tag with a blank, then 200000 levels", decl + "<LINSendList><a></a >" + deep, "元素嵌套层数过多"},
        {"comment, then 200000 levels", decl + "<LINSendList><!-- </LINSendList> -->" + deep, "元素嵌套层数过多"},
        {"CDATA, then 200000 levels", decl + "<LINSendList><![CDATA[ </a> ]]>" + deep, "元素嵌套层数过多"},
        {"DOCTYPE, then 200000 levels", "<!DOCTYPE LINSendList>" + decl.substr(0, 0) + "<LINSendList>" + deep,
         "元素嵌套层数过多"},
        {"entity, then 200000 levels", "<LINSendList><a b=\"&#x\">x1;\"></a>" + deep, "元素嵌套层数过多"},
        {"lead byte before a quote", decl + "<LINSendList b=\"\xE0\"y\">" + Repeat("<a>", 60000), "UTF-8"},
        {"cut UTF-8", decl + "<LINSendList a=\"\xF0", "UTF-8"},
        {"DOCTYPE with an internal subset",
         "<!DOCTYPE LINSendList [ <!ENTITY e \"x\"> ]>\n<LINSendList>" + std::string(kUnit) + "</LINSendList>",
         "元素之外有文本（第 1 行）"},
        {"text after the root", decl + "<LINSendList>" + kUnit + "</LINSendList>\nafter the root",
         "元素之外有文本（第 2 行）"},
        {"closing tag outside any element", decl + "<LINSendList/></a><LINSendList>" + kUnit + "</LINSendList>",
         "第 1 行有元素之外的结束标记，从这里起的内容无法读取"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path f = dir / "crafted.sl";
        WriteAll(f, c.text);
        std::vector<t_SendListItem> list = {Item(7, "kept")};
        const SendFileResult r = ImportSendList(f.string(), list);
        EXPECT_FALSE(r.Ok());
        EXPECT_NE(SendFileMessage(r).find(f.string()), std::string::npos);
        EXPECT_NE(SendFileMessage(r).find(c.told), std::string::npos) << SendFileMessage(r);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(ReadAll(f), c.text);

        ASSERT_TRUE(SaveSendList(f.string(), {Item(1, "new")}).Ok());
        std::vector<t_SendListItem> back;
        ASSERT_TRUE(ImportSendList(f.string(), back).Ok()) << ReadAll(f);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(ReadAll(f).find("DOCTYPE"), std::string::npos);

        // Shown (F9): kept aside, told, the list stays.
        WriteAll(xml, c.text);
        CSendSettings s(ini, xml);
        t_SendEditValues e;
        std::vector<t_SendListItem> kept = {Item(9, "typed")};
        const SendSettingsLoad load = s.LoadSettings(e, kept);
        EXPECT_FALSE(load.bListRead);
        EXPECT_EQ(kept.size(), 1u);
        EXPECT_EQ(ReadAll(load.result.strKeptAside), c.text);
        EXPECT_NE(SendFileMessage(load.result).find(load.result.strKeptAside), std::string::npos);
        EXPECT_NE(SendFileMessage(load.result).find(c.told), std::string::npos) << SendFileMessage(load.result);
        fs::remove(load.result.strKeptAside);

        // Closed (the dialog or the program): the save parses what stands
        // there, keeps it aside and writes the list.
        WriteAll(xml, c.text);
        const SendFileResult saved = s.SaveSettings(e, {Item(5, "closed")});
        ASSERT_TRUE(saved.Ok()) << SendFileMessage(saved);
        EXPECT_EQ(ReadAll(saved.strKeptAside), c.text);
        std::vector<t_SendListItem> again;
        ASSERT_TRUE(s.LoadSettings(e, again).bListRead);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0].strName, "closed");
        fs::remove(saved.strKeptAside);
    }
    // A value in GBK reads byte by byte and is written back as it stood; one
    // without quotes is not XML and is refused with its line.
    const fs::path f = dir / "gbk.sl";
    WriteAll(f, "<?xml version=\"1.0\" encoding=\"GBK\" ?><LINSendList note=\"caf\xE9\">" + std::string(kUnit) +
                    "</LINSendList>");
    std::vector<t_SendListItem> list;
    ASSERT_TRUE(ImportSendList(f.string(), list).Ok());
    ASSERT_TRUE(SaveSendList(f.string(), list).Ok());
    ASSERT_TRUE(ImportSendList(f.string(), list).Ok());
    EXPECT_NE(ReadAll(f).find("note=\"caf\xE9\""), std::string::npos);
    WriteAll(f, "<?xml version=\"1.0\" encoding=\"GBK\" ?>\n<LINSendList note=caf\xE9>" + std::string(kUnit) +
                    "</LINSendList>");
    const SendFileResult r = ImportSendList(f.string(), list);
    EXPECT_EQ(r.status, SendFileStatus::NotXml);
    EXPECT_NE(SendFileMessage(r).find("属性无法解析（属性值须加引号，名称不得重复）（第 2 行）"), std::string::npos)
        << SendFileMessage(r);
}

// A read-only LINPlugin.xml that cannot be read as settings (too large, or
// not XML) stays as it is when the dialog is shown: not renamed, no new file
// beside it, and the user is told which file and why.
TEST_F(SendFilePaths, ReadOnlyPluginFileThatDoesNotReadIsLeftAsItIs)
{
    const struct {
        const char* what;
        std::string text;
        const char* why;
    } cases[] = {
        {"larger than the limit", std::string(LIN_XML_MAX_FILE_SIZE + 1, ' '), "文件大于"},
        {"not XML", "这不是 XML\n", "元素之外有文本（第 1 行）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(xml, c.text);
        fs::permissions(xml, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        const Outcome before = Look(xml);
        CSendSettings s(ini, xml);
        t_SendEditValues e;
        std::vector<t_SendListItem> list = {Item(9, "typed")};
        const SendSettingsLoad load = s.LoadSettings(e, list);
        EXPECT_FALSE(load.bListRead);
        EXPECT_EQ(list.size(), 1u);
        ExpectUnchanged(before, xml);
        EXPECT_EQ(fs::status(xml).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(dir / "AppInfo")) files.push_back(entry.path().filename());
        EXPECT_EQ(files, std::vector<std::string>{"LINPlugin.xml"});
        EXPECT_TRUE(load.result.strKeptAside.empty());
        const std::string msg = SendFileMessage(load.result);
        EXPECT_EQ(msg.find("无法读取发送设置文件：\n" + xml + "\n"), 0u) << msg;
        EXPECT_NE(msg.find(c.why), std::string::npos) << msg;
        EXPECT_NE(msg.find("文件保持原样"), std::string::npos) << msg;
        EXPECT_EQ(msg.find("无法保存"), std::string::npos) << msg;
        fs::permissions(xml, fs::perms::owner_read | fs::perms::owner_write);
        fs::remove(xml);
    }
}

// Names that are not GBK: read with "?" for the bad bytes, the rows told,
// and the list saves.
TEST_F(SendFilePaths, UnreadableNamesAreToldAndTheListSaves)
{
    const fs::path f = dir / "names.sl";
    WriteAll(f, "<LINSendList><SendListUnit Data=\"01\" Name=\"41\" /><SendListUnit Data=\"02\" Name=\"41FF42\" />"
                "<SendListUnit Data=\"03\" Name=\"B7A2CBCD\" /><SendListUnit Data=\"04\" Name=\"FF\" /></LINSendList>");
    std::vector<t_SendListItem> list;
    const SendFileResult r = ImportSendList(f.string(), list);
    ASSERT_TRUE(r.Ok());
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[1].strName, "A?B");
    EXPECT_EQ(list[2].strName, "发送");
    EXPECT_EQ(r.unreadNames, (std::vector<int>{1, 3}));
    const std::string msg = SendFileMessage(r);
    EXPECT_NE(msg.find("序号 1、序号 3"), std::string::npos) << msg;
    EXPECT_TRUE(SaveSendList((dir / "again.sl").string(), list).Ok());
}

// A LINPlugin.xml holding more than the list's limit: the first entries
// are read, the rest told, and what is saved stays within the limit.
TEST_F(SendFilePaths, LongPluginListIsCutAndTold)
{
    std::string text = "<LINSend><SendData Name=\"\" /><SendList>";
    for (std::size_t i = 0; i < LIN_SEND_LIST_MAX_ENTRIES + 10; ++i) text += kUnit;
    text += "</SendList></LINSend>";
    WriteAll(xml, text);
    CSendSettings s(ini, xml);
    t_SendEditValues e;
    std::vector<t_SendListItem> list;
    const SendSettingsLoad load = s.LoadSettings(e, list);
    ASSERT_TRUE(load.bListRead);
    EXPECT_EQ(list.size(), LIN_SEND_LIST_MAX_ENTRIES);
    EXPECT_EQ(load.result.nCutEntries, 10u);
    EXPECT_NE(SendFileMessage(load.result).find("10"), std::string::npos);
}

// List files of the longest names a folder holds save, save again over
// themselves and import, leaving nothing beside them.
TEST_F(SendFilePaths, TheLongestListNamesSave)
{
    const fs::path folder = dir / "lists";
    fs::create_directory(folder);
    for (const std::string& name : LongNames(".sl")) {
        SCOPED_TRACE(name.size());
        const std::string f = (folder / name).string();
        for (const char* entry : {"first", "second"}) {
            const SendFileResult r = SaveSendList(f, {Item(1, entry)});
            EXPECT_TRUE(r.Ok()) << SendFileMessage(r);
        }
        std::vector<t_SendListItem> back;
        ASSERT_TRUE(ImportSendList(f, back).Ok());
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].strName, "second");
        EXPECT_EQ(NamesIn(folder), std::set<std::string>{name});
        fs::remove(f);
    }
}

// A list file that another user planted as a link in a shared sticky folder
// is not written through: the message names the file and tells why.
TEST_F(SendFilePaths, APlantedLinkIsNotWrittenThrough)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "not root, so no files of other users can be made: that a list file planted as another "
                        "user's link in a shared folder is refused, and the message why, is not checked";
    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const fs::path victim = dir / "victim.sl";
    WriteAll(victim, ListText());
    ASSERT_EQ(::chown(victim.c_str(), 12345, 12345), 0);
    const fs::path link = shared / "list.sl";
    fs::create_symlink(victim, link);
    ASSERT_EQ(::lchown(link.c_str(), 34567, 34567), 0);
    const SendFileResult r = SaveSendList(link.string(), {Item(1, "x")});
    EXPECT_FALSE(r.Ok());
    const std::string msg = SendFileMessage(r);
    EXPECT_NE(msg.find(link.string() + "\n"), std::string::npos) << msg;
    EXPECT_NE(msg.find(kReasonForeignLink), std::string::npos) << msg;
    EXPECT_EQ(ReadAll(victim), ListText());
    EXPECT_TRUE(fs::is_symlink(link));
}
