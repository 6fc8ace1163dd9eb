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

// Hand-made hostile files (malformed UTF-8, deep nesting, broken character
// references, a DOCTYPE, text after the root): an import refuses each and
// says why; a LINPlugin.xml made of one is kept aside and never crashes the
// show; saving a list over one gives a file that imports.
TEST_F(SendFilePaths, CraftedFilesAreRefusedAndTold)
{
    const std::string decl = "<?xml version=\"1.0\" ?>";
    const std::string cases[] = {
        decl + "<LINSendList b=\"\xE0\"y\">" + Repeat("<a>", 60000),
        decl + "<LINSendList a=\"\xF0",
        decl + "<LINSendList note=caf\xE9>" + kUnit + "</LINSendList>",
        "<LINSendList>" + Repeat("<a>&#x</a>x1;", 100000),
        "<!DOCTYPE LINSendList [ <!ENTITY e \"x\"> ]>\n<LINSendList>" + std::string(kUnit) + "</LINSendList>",
        decl + "<LINSendList>" + kUnit + "</LINSendList>\nafter the root",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 60));
        const fs::path f = dir / "crafted.sl";
        WriteAll(f, text);
        std::vector<t_SendListItem> list = {Item(7, "kept")};
        const SendFileResult r = ImportSendList(f.string(), list);
        EXPECT_FALSE(r.Ok());
        EXPECT_NE(SendFileMessage(r).find(f.string()), std::string::npos);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(ReadAll(f), text);

        // The user confirmed overwriting it: a whole new list file.
        ASSERT_TRUE(SaveSendList(f.string(), {Item(1, "new")}).Ok());
        std::vector<t_SendListItem> back;
        ASSERT_TRUE(ImportSendList(f.string(), back).Ok()) << ReadAll(f);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(ReadAll(f).find("DOCTYPE"), std::string::npos);

        WriteAll(xml, text);
        CSendSettings s(ini, xml);
        t_SendEditValues e;
        std::vector<t_SendListItem> kept = {Item(9, "typed")};
        const SendSettingsLoad load = s.LoadSettings(e, kept);
        EXPECT_FALSE(load.bListRead);
        EXPECT_EQ(kept.size(), 1u);
        EXPECT_EQ(ReadAll(load.result.strKeptAside), text);
        EXPECT_NE(SendFileMessage(load.result).find(load.result.strKeptAside), std::string::npos);
        fs::remove(load.result.strKeptAside);
    }
    // The same unquoted value in a file that declares GBK reads byte by byte,
    // and what is written back reads again.
    const fs::path f = dir / "gbk.sl";
    WriteAll(f, "<?xml version=\"1.0\" encoding=\"GBK\" ?><LINSendList note=caf\xE9>" + std::string(kUnit) +
                    "</LINSendList>");
    std::vector<t_SendListItem> list;
    ASSERT_TRUE(ImportSendList(f.string(), list).Ok());
    ASSERT_TRUE(SaveSendList(f.string(), list).Ok());
    ASSERT_TRUE(ImportSendList(f.string(), list).Ok());
    EXPECT_NE(ReadAll(f).find("note=\"caf\xE9\""), std::string::npos);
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
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users";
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
