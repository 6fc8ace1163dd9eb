// The FTP downloader against a local FTP server: message order, progress,
// failures, the temporary file, the signature check before a file takes its
// name, stalled transfers, leftovers of killed downloads, destruction
// mid-transfer, two at once, and the plain-socket client.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <thread>

#include "DownRecorder.h"
#include "FtpTestServer.h"
#include "KilledSave.h"
#include "LongNames.h"
#include "NotChecked.h"
#include "NwSignature.h"
#include "NwSoftDown.h"
#include "NwSoftUpgLogic.h"
#include "TestSigning.h"

namespace fs = std::filesystem;

namespace {

// Builds the server info for the local test server with its login. A password argument lets one
// failure case log in wrongly.
t_NwServerInfo ServerAt(int port, const std::string& password = CFtpTestServer::kPassword)
{
    t_NwServerInfo s;
    s.strServer = "127.0.0.1";
    s.nPort = port;
    s.strUser = CFtpTestServer::kUser;
    s.strPassword = password;
    s.strNameEncoding = "GBK";
    return s;
}

// Files left in a folder besides the given ones (temporary files must not stay).
std::vector<std::string> Leftovers(const std::string& folder)
{
    // Lists every entry, not only regular files, so a leftover directory, FIFO or link shows up
    // too. The order is the directory's own, so callers sort the list or compare a single entry.
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    return names;
}

// Collects the percentages of progress messages in posting order.
std::vector<int> Progress(const std::vector<t_DownMsg>& msgs)
{
    std::vector<int> p;
    for (auto& m : msgs)
        if (m.nMsg == WM_NWDOWN_PROGRESS)
            p.push_back(m.lParam);
    return p;
}

class DownloadTest : public testing::Test {
protected:
    // An empty path means mkdtemp failed when the fixture's folders were made.
    void SetUp() override
    {
        ASSERT_FALSE(remote.path.empty());
        ASSERT_FALSE(local.path.empty());
    }
    // Extra arguments are passed to the server script as options such as --slow or --lie.
    void Serve(const std::vector<std::string>& extra = {})
    {
        ASSERT_TRUE(server.Start(remote.path, extra)) << "local FTP server did not start";
    }
    CTempFolder remote;
    CTempFolder local;
    CFtpTestServer server;
    CDownRecorder owner;
};

struct SizeCase {
    const char* name;
    size_t size;
    // Otherwise, the progress list holds one percentage per block received.
    std::vector<int> progress; // empty: the download fails
};

class DownloadSizes : public DownloadTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(DownloadSizes, MessagesProgressAndFile)
{
    const SizeCase& c = GetParam();
    // Seeding with the size gives each row different bytes.
    const std::string data = RandomBytes(c.size, unsigned(c.size));
    WriteAll(remote / c.name, data);
    Serve();
    CNwSoftDown down;
    down.Init(&owner, "QXAppDown", ServerAt(server.Port()));
    const std::string target = local / "target.bin";
    // A return of 1 means the request was taken and the worker started.
    ASSERT_EQ(down.StartDownload(std::string("/") + c.name, target), 1);
    ASSERT_TRUE(owner.WaitEnd(&down));
    const auto msgs = owner.Messages();
    // The minimum is the first STARTED, three connect statuses and one end message.
    ASSERT_GE(msgs.size(), 5u);
    // Request accepted, then the three connect steps.
    EXPECT_EQ(msgs[0].nMsg, WM_NWDOWN_STARTED);
    EXPECT_EQ(msgs[0].strStatus, "准备下载软件");
    const char* steps[] = {"连接网络", "连接服务器", "获取文件"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(msgs[1 + i].nMsg, WM_NWDOWN_STATUS);
        EXPECT_EQ(msgs[1 + i].strStatus, steps[i]);
    }
    for (auto& m : msgs)
        EXPECT_EQ(m.pSender, &down);
    // An empty remote file counts as a failed download. Message 4 is the failure status and
    // message 5 is FAILED, six messages in all. The second STARTED, which begins the data, never
    // comes.
    if (c.progress.empty()) {
        ASSERT_EQ(msgs.size(), 6u);
        EXPECT_EQ(msgs[4].nMsg, WM_NWDOWN_STATUS);
        EXPECT_EQ(msgs[4].strStatus, "下载文件失败");
        EXPECT_EQ(msgs[5].nMsg, WM_NWDOWN_FAILED);
        EXPECT_FALSE(fs::exists(target));
        EXPECT_EQ(owner.Count(WM_NWDOWN_STARTED), 1u);
    } else {
        // A second STARTED at index 4 marks the start of the data transfer.
        EXPECT_EQ(msgs[4].nMsg, WM_NWDOWN_STARTED);
        EXPECT_EQ(msgs[4].strStatus, "软件下载开始");
        EXPECT_EQ(Progress(msgs), c.progress);
        EXPECT_EQ(msgs.back().nMsg, WM_NWDOWN_FINISHED);
        EXPECT_EQ(msgs.back().strStatus, "软件下载结束");
        // The count is five leading messages, then one per block, then FINISHED. For example, 2500
        // bytes is 3 blocks and gives 9 messages.
        EXPECT_EQ(msgs.size(), 5 + c.progress.size() + 1);
        // Up to the last block the text is the block's; the last keeps it.
        const auto& last = msgs[msgs.size() - 2];
        EXPECT_EQ(last.strStatus, c.progress.size() == 1 ? "软件下载开始" : "下载数据");
        EXPECT_TRUE(ReadAll(target) == data) << "file content differs";
    }
    EXPECT_FALSE(down.IsBusy());
    // On success only the target remains. On failure nothing remains, so the temporary file has
    // been removed.
    EXPECT_EQ(Leftovers(local.path).size(), c.progress.empty() ? 0u : 1u);
}

// Percentages are truncated per 1024-byte block. For 2500 bytes: 1024/2500 gives 40, 2048/2500
// gives 81, and the end gives 100. For 3000 bytes: 34, 68, 100.
INSTANTIATE_TEST_SUITE_P(
    Table, DownloadSizes,
    testing::Values(SizeCase{"empty.bin", 0, {}}, SizeCase{"one.bin", 1, {100}},
                    SizeCase{"block.bin", 1024, {100}}, SizeCase{"f2500.bin", 2500, {40, 81, 100}},
                    SizeCase{"Ostrel安装.exe", 3000, {34, 68, 100}}));

TEST_F(DownloadTest, LargeFileProgressRisesToHundred)
{
    WriteAll(remote / "big.bin", RandomBytes(3 * 1024 * 1024 + 7));
    Serve();
    CNwSoftDown down;
    down.Init(&owner, "QXAppDown", ServerAt(server.Port()));
    ASSERT_EQ(down.StartDownload("/big.bin", local / "big.bin"), 1);
    ASSERT_TRUE(owner.WaitEnd(&down));
    const auto p = Progress(owner.Messages());
    // The file is 3145735 bytes. Blocks 3072 of 1024 bytes end at 3145728, which is 99.9998
    // percent and is truncated to 99, so only the last 7 bytes reach 100.
    ASSERT_EQ(p.size(), 3u * 1024 + 1); // whole blocks of 1024 bytes, then the last 7
    // Each percentage is at least the one before it.
    for (size_t i = 1; i < p.size(); ++i)
        ASSERT_LE(p[i - 1], p[i]);
    EXPECT_EQ(p.back(), 100);
    EXPECT_EQ(p[p.size() - 2], 99);
    EXPECT_EQ(owner.Messages().back().nMsg, WM_NWDOWN_FINISHED);
}

TEST_F(DownloadTest, SecondRequestWhileBusyIsRefusedSilently)
{
    WriteAll(remote / "slow.bin", RandomBytes(40 * 1024));
    // The slow option keeps the first download running while the second request is made.
    Serve({"--slow", "slow.bin"});
    CNwSoftDown down;
    down.Init(&owner, "QXAppDown", ServerAt(server.Port()));
    ASSERT_EQ(down.StartDownload("/slow.bin", local / "a.bin"), 1);
    // The first progress message shows the worker is in the middle of the transfer.
    ASSERT_TRUE(owner.WaitFor(WM_NWDOWN_PROGRESS));
    const size_t started = owner.Count(WM_NWDOWN_STARTED);
    // The refusal returns 0 and posts no STARTED message.
    EXPECT_EQ(down.StartDownload("/slow.bin", local / "b.bin"), 0);
    EXPECT_EQ(owner.Count(WM_NWDOWN_STARTED), started);
    ASSERT_TRUE(owner.WaitEnd(&down));
    EXPECT_EQ(owner.Messages().back().nMsg, WM_NWDOWN_FINISHED);
    EXPECT_TRUE(fs::exists(local / "a.bin"));
    EXPECT_FALSE(fs::exists(local / "b.bin"));
    // Once done, the same downloader takes the next request (one worker).
    owner.Clear();
    ASSERT_EQ(down.StartDownload("/slow.bin", local / "b.bin"), 1);
    ASSERT_TRUE(owner.WaitEnd(&down));
    EXPECT_TRUE(ReadAll(local / "b.bin") == ReadAll(remote / "slow.bin")) << "file content differs";
}

TEST_F(DownloadTest, WithoutOwnerDownloadsAndPostsNothing)
{
    WriteAll(remote / "f.bin", RandomBytes(5000));
    Serve();
    CNwSoftDown down;
    down.Init(nullptr, "QXAppDown", ServerAt(server.Port()));
    ASSERT_EQ(down.StartDownload("/f.bin", local / "f.bin"), 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // With no owner there are no messages to wait on, so the test polls IsBusy until the deadline.
    while (down.IsBusy() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(down.IsBusy());
    // The final status is still kept in the downloader for GetStatus.
    EXPECT_EQ(down.GetStatus(), "软件下载结束");
    EXPECT_TRUE(ReadAll(local / "f.bin") == ReadAll(remote / "f.bin")) << "file content differs";
}

struct FailCase {
    const char* what;
    const char* status;
};

TEST_F(DownloadTest, FailuresEndWithTheirTextAndLeaveNoFile)
{
    WriteAll(remote / "f.bin", RandomBytes(5000));
    WriteAll(remote / "small.bin", RandomBytes(5000));
    WriteAll(remote / "large.bin", RandomBytes(5000));
    // The server reports a size of 3000 for a 5000-byte file and 8000 for another. A size in
    // either direction that does not match the data received must fail the download.
    Serve({"--lie", "small.bin=3000", "--lie", "large.bin=8000"});
    struct Case {
        const char* what;
        t_NwServerInfo server;
        const char* remote;
        const char* status;
    } cases[] = {
        {"wrong password", ServerAt(server.Port(), "wrong"), "/f.bin", "连接服务器失败"},
        {"closed port", ServerAt(ClosedPort()), "/f.bin", "连接服务器失败"},
        {"no address", ServerAt(server.Port()), "/f.bin", "连接服务器失败"},
        {"missing file", ServerAt(server.Port()), "/none.bin", "获取文件失败"},
        {"TLS required, server without it", ServerAt(server.Port()), "/f.bin", "连接服务器失败"},
        {"size smaller than the data", ServerAt(server.Port()), "/small.bin", "下载文件失败"},
        {"size larger than the data", ServerAt(server.Port()), "/large.bin", "下载文件失败"},
    };
    // Rows 2 and 4 are changed after the list because ServerAt sets neither an empty address nor
    // TLS.
    cases[2].server.strServer.clear();
    cases[4].server.bRequireTLS = true;
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh recorder for each row keeps message indices and counts to that row.
        CDownRecorder rec;
        CNwSoftDown down;
        down.Init(&rec, "QXDevSoftDown", c.server);
        ASSERT_EQ(down.StartDownload(c.remote, local / "out.bin"), 1);
        ASSERT_TRUE(rec.WaitEnd(&down));
        const auto msgs = rec.Messages();
        ASSERT_GE(msgs.size(), 2u);
        EXPECT_EQ(msgs.back().nMsg, WM_NWDOWN_FAILED);
        EXPECT_EQ(msgs[msgs.size() - 2].nMsg, WM_NWDOWN_STATUS);
        EXPECT_EQ(msgs[msgs.size() - 2].strStatus, c.status);
        EXPECT_EQ(rec.Count(WM_NWDOWN_FINISHED), 0u);
        EXPECT_TRUE(Leftovers(local.path).empty());
        EXPECT_FALSE(down.IsBusy());
        // A new request is taken at once.
        EXPECT_EQ(down.StartDownload("/f.bin", local / "next.bin"), 1);
        ASSERT_TRUE(rec.WaitEnd(&down, 2));
        // Removing next.bin leaves the folder empty for the next row's Leftovers check.
        fs::remove(local / "next.bin");
    }
}

TEST_F(DownloadTest, UnwritableFolderFailsWithoutFinished)
{
    WriteAll(remote / "f.bin", RandomBytes(5000));
    Serve();
    const std::string folder = local / "Download";
    fs::create_directory(folder);
    // With read and exec only, the folder can be listed but no file can be created in it.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    std::string target = folder + "/f.bin";
    if (::access(folder.c_str(), W_OK) == 0) // root writes anyway: a folder nobody can write in
        target = "/proc/f.bin";
    CNwSoftDown down;
    down.Init(&owner, "QXAppDown", ServerAt(server.Port()));
    ASSERT_EQ(down.StartDownload("/f.bin", target), 1);
    ASSERT_TRUE(owner.WaitEnd(&down));
    const auto msgs = owner.Messages();
    EXPECT_EQ(msgs.back().nMsg, WM_NWDOWN_FAILED);
    // The second-to-last message holds the text of the failed step.
    EXPECT_EQ(msgs[msgs.size() - 2].strStatus, "保存文件失败");
    EXPECT_EQ(owner.Count(WM_NWDOWN_FINISHED), 0u);
    EXPECT_FALSE(fs::exists(target));
}

// A file without any write permission where the download goes is never
// replaced, not even by root: not when it is there before, nor when it is
// made read-only while the transfer runs.
TEST_F(DownloadTest, ReadOnlyTargetIsKept)
{
    WriteAll(remote / "slow.bin", RandomBytes(40 * 1024));
    Serve({"--slow", "slow.bin"});
    // Covers both orders: read-only before the request, and read-only once data is flowing.
    for (const bool during : {false, true}) {
        SCOPED_TRACE(during ? "made read-only during the transfer" : "read-only before");
        CTempFolder dir;
        const std::string target = dir / "slow.bin";
        auto makeReadOnly = [&] {
            WriteAll(target, "OLD");
            ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
        };
        if (!during)
            makeReadOnly();
        CDownRecorder rec;
        CNwSoftDown down;
        down.Init(&rec, "QXAppDown", ServerAt(server.Port()));
        ASSERT_EQ(down.StartDownload("/slow.bin", target), 1);
        if (during) {
            ASSERT_TRUE(rec.WaitFor(WM_NWDOWN_PROGRESS));
            makeReadOnly();
        }
        // The inode is captured before the end, so a replacement by rename would show as a new
        // inode even with equal contents.
        struct stat before{};
        ASSERT_EQ(::stat(target.c_str(), &before), 0);
        ASSERT_TRUE(rec.WaitEnd(&down));
        const auto msgs = rec.Messages();
        EXPECT_EQ(msgs.back().nMsg, WM_NWDOWN_FAILED);
        EXPECT_EQ(msgs.back().strStatus, "保存文件失败");
        struct stat after{};
        ASSERT_EQ(::stat(target.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(ReadAll(target), "OLD");
        // The temporary file beside the target is removed and only the old file stays.
        EXPECT_EQ(Leftovers(dir.path), std::vector<std::string>{"slow.bin"});
        // A failed download hands on no checked file.
        EXPECT_FALSE(down.TakeCheckedFile().IsOpen());
    }
}

TEST_F(DownloadTest, DestroyMidTransferStopsAndPostsNothingMore)
{
    WriteAll(remote / "slow.bin", RandomBytes(200 * 1024));
    Serve({"--slow", "slow.bin"});
    auto down = std::make_unique<CNwSoftDown>();
    down->Init(&owner, "QXAppDown", ServerAt(server.Port()));
    ASSERT_EQ(down->StartDownload("/slow.bin", local / "slow.bin"), 1);
    ASSERT_TRUE(owner.WaitFor(WM_NWDOWN_PROGRESS));
    down.reset(); // returns once the worker has ended
    const size_t count = owner.Messages().size();
    // A short pause catches any message a worker might post late.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(owner.Messages().size(), count);
    // Neither FINISHED nor FAILED arrives: destroying the downloader ends it without an end
    // message.
    EXPECT_EQ(owner.Count(WM_NWDOWN_FINISHED) + owner.Count(WM_NWDOWN_FAILED), 0u);
    EXPECT_TRUE(Leftovers(local.path).empty());
}

TEST_F(DownloadTest, DestroyIdleAndNeverStarted)
{
    { CNwSoftDown unused; }
    WriteAll(remote / "f.bin", RandomBytes(100));
    Serve();
    CNwSoftDown down;
    down.Init(&owner, "QXAppDown", ServerAt(server.Port()));
    ASSERT_EQ(down.StartDownload("/f.bin", local / "f.bin"), 1);
    ASSERT_TRUE(owner.WaitEnd(&down));
}

TEST_F(DownloadTest, TwoDownloadersAtOnce)
{
    WriteAll(remote / "a.bin", RandomBytes(300 * 1024, 7));
    WriteAll(remote / "b.bin", RandomBytes(200 * 1024, 8));
    Serve();
    CNwSoftDown a, b;
    a.Init(&owner, "QXAppDown", ServerAt(server.Port()));
    b.Init(&owner, "QXDevSoftDown", ServerAt(server.Port()));
    ASSERT_EQ(a.StartDownload("/a.bin", local / "a.bin"), 1);
    ASSERT_EQ(b.StartDownload("/b.bin", local / "b.bin"), 1);
    ASSERT_TRUE(owner.WaitEnd(&a));
    ASSERT_TRUE(owner.WaitEnd(&b));
    EXPECT_EQ(owner.Messages(&a).back().nMsg, WM_NWDOWN_FINISHED);
    EXPECT_EQ(owner.Messages(&b).back().nMsg, WM_NWDOWN_FINISHED);
    // 300 KiB and 200 KiB in 1024-byte blocks give 300 and 200 progress messages. Filtering by
    // sender separates the two downloaders in the shared recorder.
    EXPECT_EQ(Progress(owner.Messages(&a)).size(), 300u);
    EXPECT_EQ(Progress(owner.Messages(&b)).size(), 200u);
    EXPECT_TRUE(ReadAll(local / "a.bin") == ReadAll(remote / "a.bin")) << "file content differs";
    EXPECT_TRUE(ReadAll(local / "b.bin") == ReadAll(remote / "b.bin")) << "file content differs";
}

TEST_F(DownloadTest, WorkerThatCannotBeCreatedLeavesNotBusy)
{
    CNwSoftDown down;
    down.Init(&owner, "QXAppDown", ServerAt(ClosedPort()));
    // The launcher is replaced by one that reports the worker thread could not be created.
    down.m_fnLaunch = [](std::thread&, std::function<void()>) { return false; };
    EXPECT_EQ(down.StartDownload("/f.bin", local / "f.bin"), 0);
    EXPECT_FALSE(down.IsBusy());
    EXPECT_EQ(down.GetStatus(), "创建下载线程失败");
    const auto msgs = owner.Messages();
    // The three messages are STARTED, the status naming the thread failure, and FAILED.
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_EQ(msgs[0].nMsg, WM_NWDOWN_STARTED);
    EXPECT_EQ(msgs[1].nMsg, WM_NWDOWN_STATUS);
    EXPECT_EQ(msgs[2].nMsg, WM_NWDOWN_FAILED);
}

// ---- signatures ----

bool HasStatus(const std::vector<t_DownMsg>& msgs, const std::string& text)
{
    // Looks for a status message with exactly this text among the messages so far.
    for (auto& m : msgs)
        if (m.nMsg == WM_NWDOWN_STATUS && m.strStatus == text)
            return true;
    return false;
}

TEST_F(DownloadTest, OnlyTheRightSignatureLetsAFileTakeItsName)
{
    const CTestKey key;
    const std::string image = RandomBytes(5000, 21);
    const std::string installer = RandomBytes(3000, 22);
    std::string tampered = image;
    tampered[4321] ^= 0x40;
    const std::string right = key.Sign("Fennick.qxa", image);
    const std::string rightHex = NwToHex(reinterpret_cast<const unsigned char*>(right.data()), right.size());
    // A failure value of -1 marks rows expected to succeed. Other rows hold the failure code
    // expected in FAILED's parameter.
    const int kAccepted = -1;
    // An oversized signature file is refused even when the server reports a size of 128. The row
    // without a signature file leaves the .sig absent, and the stall row serves no signature
    // bytes.
    struct Case {
        const char* what;
        std::string content;            // served as /Fennick.qxa
        std::string sig;                // served as /Fennick.qxa.sig ("" : none)
        std::vector<std::string> extra; // server options
        int failure;
        const char* status;
    } cases[] = {
        {"right pair, raw", image, right, {}, kAccepted, "软件下载结束"},
        {"right pair, hex and line end", image, rightHex + "\r\n", {}, kAccepted, "软件下载结束"},
        {"another file's signature", image, key.Sign("Ostrel安装.exe", installer), {}, NWDOWN_FAIL_SIGNATURE,
         "签名校验失败，文件已删除"},
        {"signed installer served as the image", installer, key.Sign("Ostrel安装.exe", installer), {},
         NWDOWN_FAIL_SIGNATURE, "签名校验失败，文件已删除"},
        {"changed file", tampered, right, {}, NWDOWN_FAIL_SIGNATURE, "签名校验失败，文件已删除"},
        {"truncated signature", image, rightHex.substr(0, 100), {}, NWDOWN_FAIL_BAD_SIGNATURE_FILE,
         "签名文件无效，文件已删除"},
        {"oversized signature file", image, rightHex + std::string(1 << 20, '0'), {}, NWDOWN_FAIL_BAD_SIGNATURE_FILE,
         "签名文件无效，文件已删除"},
        {"oversized signature file, small size reported", image, rightHex + std::string(1 << 20, '0'),
         {"--lie", "Fennick.qxa.sig=128"}, NWDOWN_FAIL_BAD_SIGNATURE_FILE, "签名文件无效，文件已删除"},
        {"missing signature file", image, "", {}, NWDOWN_FAIL_NO_SIGNATURE, "获取签名文件失败，文件已删除"},
        {"stalled signature file", image, right, {"--stall", "Fennick.qxa.sig=0"}, NWDOWN_FAIL_NO_SIGNATURE,
         "获取签名文件失败，文件已删除"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        CTempFolder remoteDir, localDir;
        WriteAll(remoteDir / "Fennick.qxa", c.content);
        if (!c.sig.empty())
            WriteAll(remoteDir / "Fennick.qxa.sig", c.sig);
        CFtpTestServer ftp;
        ASSERT_TRUE(ftp.Start(remoteDir.path, c.extra));
        CDownRecorder rec;
        CNwSoftDown down;
        // A stall time of 2 seconds makes the stalled signature row end quickly.
        down.m_nStallSeconds = 2;
        down.Init(&rec, "QXDevSoftDown", ServerAt(ftp.Port()));
        const std::string target = localDir / "Fennick.qxa";
        ASSERT_EQ(down.StartDownload("/Fennick.qxa", target, key.PublicHex()), 1);
        // Until the signature has been checked, nothing is under the
        // file's own name; a refused file never is.
        bool early = false, stallSeen = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Waits in 5 ms steps so the target folder is inspected while the download runs.
        while (!rec.WaitEnd(&down, 1, 5) && std::chrono::steady_clock::now() < deadline) {
            const auto msgs = rec.Messages();
            const bool checking = HasStatus(msgs, "校验签名");
            // The target may appear only after the signature-check status, and only in rows that
            // are accepted.
            if (fs::exists(target) && (!checking || c.failure != kAccepted))
                early = true;
            // In the stall row, checks the folder once the signature fetch has begun, after a
            // pause that lets the file data settle.
            if (!stallSeen && c.extra.size() == 2 && c.extra[0] == "--stall" && HasStatus(msgs, "获取签名文件")) {
                // The signature is stalled: the whole file is a temporary
                // file only (without any name where the file system allows
                // it, else a name of its own).
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                const auto names = Leftovers(localDir.path);
                ASSERT_LE(names.size(), 1u);
                for (const std::string& name : names)
                    EXPECT_EQ(name.rfind(".lin-", 0), 0u) << name;
                EXPECT_FALSE(fs::exists(target));
                stallSeen = true;
            }
        }
        // The loop can also stop at its deadline, so the end is asserted here.
        ASSERT_TRUE(rec.WaitEnd(&down, 1, 1));
        EXPECT_FALSE(early);
        const auto msgs = rec.Messages();
        EXPECT_EQ(msgs.back().strStatus, c.status);
        // The checked bytes are handed on as a copy nobody can change.
        CNwSealedFile checked = down.TakeCheckedFile();
        if (c.failure == kAccepted) {
            EXPECT_EQ(msgs.back().nMsg, WM_NWDOWN_FINISHED);
            EXPECT_TRUE(ReadAll(target) == c.content) << "file content differs";
            EXPECT_EQ(Leftovers(localDir.path).size(), 1u);
            ASSERT_TRUE(checked.IsOpen());
            // Reads the sealed copy through its descriptor in /proc/self/fd.
            EXPECT_TRUE(ReadAll("/proc/self/fd/" + std::to_string(checked.Fd())) == c.content);
            // Writing and truncating must both fail on the handed-on copy.
            EXPECT_EQ(::pwrite(checked.Fd(), "x", 1, 0), -1);
            EXPECT_EQ(::ftruncate(checked.Fd(), 1), -1);
            // The checked file is handed on only once.
            EXPECT_FALSE(down.TakeCheckedFile().IsOpen()) << "taken once";
        } else {
            EXPECT_FALSE(checked.IsOpen());
            EXPECT_EQ(msgs.back().nMsg, WM_NWDOWN_FAILED);
            EXPECT_EQ(msgs.back().lParam, c.failure);
            EXPECT_EQ(msgs[msgs.size() - 2].nMsg, WM_NWDOWN_STATUS);
            EXPECT_TRUE(Leftovers(localDir.path).empty());
            // The dialog's message gives the status's reason, in its words.
            const std::string said = NwRefusalText(c.failure), status = c.status;
            // Compares the dialog text and the status up to their first full-width comma.
            EXPECT_EQ(said.substr(0, said.find("，")), status.substr(0, status.find("，"))) << said;
        }
        if (c.extra.size() == 2 && c.extra[0] == "--stall") {
            EXPECT_TRUE(stallSeen);
        }
        EXPECT_FALSE(down.IsBusy());
    }
}

// A server that falls silent ends the download once nothing has come for
// the stall time, with the text of the step it stood in: logging in
// (after the greeting) is connecting to the server, asking for the file is
// getting the file, and the data is the download itself.
TEST_F(DownloadTest, SilentServerFailsAtTheStepItStandsIn)
{
    WriteAll(remote / "big.bin", RandomBytes(100 * 1024));
    const struct {
        const char* what;
        std::vector<std::string> extra;
        const char* status;
        std::vector<int> progress; // posted before the silence
    } cases[] = {
        {"silent after the greeting", {"--silent-from", "USER"}, "连接服务器失败", {}},
        {"silent after the login", {"--silent-from", "SIZE"}, "获取文件失败", {}},
        {"silent data connection", {"--stall", "big.bin=4096"}, "下载文件失败", {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CFtpTestServer ftp;
        ASSERT_TRUE(ftp.Start(remote.path, c.extra));
        CDownRecorder rec;
        CNwSoftDown down;
        down.m_nStallSeconds = 1; // nothing received for a second ends it
        down.Init(&rec, "QXAppDown", ServerAt(ftp.Port()));
        ASSERT_EQ(down.StartDownload("/big.bin", local / "big.bin"), 1);
        ASSERT_TRUE(rec.WaitEnd(&down, 1, 60000)) << "the silent server's download never ended";
        const auto msgs = rec.Messages();
        EXPECT_EQ(msgs.back().nMsg, WM_NWDOWN_FAILED);
        EXPECT_EQ(msgs[msgs.size() - 2].strStatus, c.status);
        EXPECT_EQ(Progress(msgs), c.progress);
        EXPECT_TRUE(Leftovers(local.path).empty());
        EXPECT_FALSE(down.IsBusy());
    }
}

// What killed downloads to a file left is removed by the next download to
// it: only temporaries of that file, regular files of the running user that
// no running download holds.
TEST_F(DownloadTest, LeftoversOfEarlierDownloadsAreRemoved)
{
    WriteAll(remote / "f.bin", RandomBytes(3000));
    const std::string target = local / "f.bin";
    // Two leftovers named for the same target share every character but the last six.
    const std::string left1 = LeaveKilledReplacement(target);
    const std::string left2 = LeaveKilledReplacement(target);
    const std::string another = LeaveKilledReplacement(local / "g.bin");
    ASSERT_EQ(left1.size(), left2.size());
    ASSERT_FALSE(left1.empty());
    ASSERT_FALSE(another.empty());
    const std::string ours = left1.substr(0, left1.size() - 6); // the name without its six random characters
    ASSERT_EQ(left2.rfind(ours, 0), 0u);
    // A leftover for another target has a different prefix and must be kept.
    ASSERT_NE(another.rfind(ours, 0), 0u);

    CTempFolder outside;
    WriteAll(outside / "private", "keep");
    // Each entry from here on only resembles a leftover: a wrong suffix length, a file held by a
    // lock, a link, a directory, a FIFO or another user's file. Every one must stay.
    WriteAll(local / (ours + "12345"), "not our name: five characters");
    WriteAll(local / (ours + "1234567"), "not our name: seven characters");
    WriteAll(local / (ours + "LOCKED"), "a download running now");
    fs::create_symlink(outside / "private", local / (ours + "LINK00"));
    fs::create_directory(local / (ours + "DIR000"));
    ASSERT_EQ(::mkfifo((local / (ours + "FIFO00")).c_str(), 0600), 0);
    std::vector<std::string> kept = {"f.bin",          another,          ours + "12345", ours + "1234567",
                                     ours + "DIR000", ours + "FIFO00", ours + "LINK00", ours + "LOCKED"};
    if (::geteuid() == 0) {
        WriteAll(local / (ours + "OTHERU"), "another user's");
        ASSERT_EQ(::chown((local / (ours + "OTHERU")).c_str(), 12345, 12345), 0);
        kept.push_back(ours + "OTHERU");
    } else {
        TellNotChecked("not root", "that a file named as a leftover but of another user is kept");
    }
    // An exclusive flock stands for a running download that holds the file.
    const int held = ::open((local / (ours + "LOCKED")).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    Serve();
    CNwSoftDown down;
    down.Init(&owner, "QXAppDown", ServerAt(server.Port()));
    ASSERT_EQ(down.StartDownload("/f.bin", target), 1);
    ASSERT_TRUE(owner.WaitEnd(&down));
    ::close(held);
    EXPECT_EQ(owner.Messages().back().nMsg, WM_NWDOWN_FINISHED);
    auto names = Leftovers(local.path);
    std::sort(names.begin(), names.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names, kept);
    // The link's target outside the folder is untouched.
    EXPECT_EQ(ReadAll(outside / "private"), "keep");
}

// ---- plain-socket client ----

// Logs in, asks the size and fetches name over the plain-socket client.
bool SockFetch(CNwSoftDown& down, const std::string& name, const std::string& target)
{
    uint64_t size = 0;
    // Stops at the first step that fails. The size from SIZE is the length SockReceiveFile
    // expects.
    return down.SockLogin() && down.SockSendCommand("TYPE I\r\n") && down.SockFileSize(name, size) &&
           down.SockPassive() && down.SockSendCommand("RETR " + name + "\r\n") &&
           down.SockReceiveFile(target, size);
}

// Greetings that contain a 227 line must not be taken for the passive reply. A file cut short, a
// stalled file or a file trickling past the deadline must leave no file.
TEST_F(DownloadTest, PlainSocketClientKeepsOnlyWholeFiles)
{
    const std::string data = RandomBytes(5000, 4);
    WriteAll(remote / "f.bin", data);
    struct Case {
        const char* what;
        std::vector<std::string> extra;
        bool kept;
    } cases[] = {
        {"whole file", {}, true},
        {"greeting holding 227", {"--banner", "ready 227 Entering Passive Mode (127,0,0,1,0,1)"}, true},
        {"multi-line greeting with a 227 line",
         {"--banner", "welcome to the download server of the adapter's software, for tests only"
                      "\\n227 Entering Passive Mode (127,0,0,1,0,1)\\n"},
         true},
        {"server disconnects mid-transfer, says complete", {"--cut", "f.bin=2000"}, false},
        {"server stalls", {"--stall", "f.bin=1000"}, false},
        {"server trickles past the deadline", {"--trickle", "f.bin"}, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        CTempFolder out;
        CFtpTestServer ftp;
        ASSERT_TRUE(ftp.Start(remote.path, c.extra));
        CNwSoftDown down;
        down.Init(nullptr, "QXAppDown", ServerAt(ftp.Port()));
        // The deadline of 2000 ms bounds the stall and trickle rows.
        down.m_nSockDeadlineMs = 2000;
        EXPECT_EQ(SockFetch(down, "f.bin", out / "f.bin"), c.kept);
        if (c.kept) {
            EXPECT_TRUE(ReadAll(out / "f.bin") == data) << "file content differs";
        }
        // A refused transfer leaves nothing in the output folder.
        EXPECT_EQ(Leftovers(out.path).size(), c.kept ? 1u : 0u);
        down.SockClose();
    }
}

TEST_F(DownloadTest, PlainSocketClientFetchesBinaryFile)
{
    std::string data = RandomBytes(3000, 3);
    data[10] = '\0'; // binary data with zero bytes comes through whole
    WriteAll(remote / "f.bin", data);
    Serve();
    CNwSoftDown down;
    down.Init(nullptr, "QXAppDown", ServerAt(server.Port()));
    down.m_server.nPort = server.Port();
    ASSERT_TRUE(down.SockLogin());
    ASSERT_TRUE(down.SockSendCommand("TYPE I\r\n"));
    ASSERT_TRUE(down.SockPassive());
    // LIST uses a passive connection of its own, so another PASV comes before RETR.
    ASSERT_TRUE(down.SockSendCommand("LIST\r\n"));
    int lines = 0;
    ASSERT_TRUE(down.SockReadList(lines));
    EXPECT_GE(lines, 0);
    uint64_t size = 0;
    ASSERT_TRUE(down.SockFileSize("f.bin", size));
    EXPECT_EQ(size, data.size());
    ASSERT_TRUE(down.SockPassive());
    ASSERT_TRUE(down.SockSendCommand("RETR f.bin\r\n"));
    ASSERT_TRUE(down.SockReceiveFile(local / "f.bin", size));
    EXPECT_TRUE(ReadAll(local / "f.bin") == data) << "file content differs";
    std::string reply;
    // Reads the reply the server sends once the data transfer is over.
    EXPECT_TRUE(down.SockReadReply(reply));
    down.SockClose();
    // Nothing listening: the login fails rather than hangs.
    CNwSoftDown closed;
    closed.Init(nullptr, "QXAppDown", ServerAt(ClosedPort()));
    // With nothing listening, both the login and passive mode return false.
    EXPECT_FALSE(closed.SockLogin());
    EXPECT_FALSE(closed.SockPassive());
}

// Targets of the longest names a folder holds take the file, through both
// clients, and nothing else stays beside them.
TEST_F(DownloadTest, TheLongestNamesTakeTheFile)
{
    const std::string data = RandomBytes(5000, 7);
    WriteAll(remote / "f.bin", data);
    Serve();
    for (const std::string& name : LongNames(".qxa"))
        for (bool bSocket : {false, true}) {
            SCOPED_TRACE(std::to_string(name.size()) + " bytes" + (bSocket ? ", plain socket" : ""));
            CTempFolder out;
            CDownRecorder rec;
            CNwSoftDown down;
            down.Init(&rec, "QXDevSoftDown", ServerAt(server.Port()));
            if (bSocket) {
                EXPECT_TRUE(SockFetch(down, "f.bin", out / name));
                down.SockClose();
            } else {
                ASSERT_EQ(down.StartDownload("/f.bin", out / name), 1);
                ASSERT_TRUE(rec.WaitEnd(&down));
                EXPECT_EQ(rec.Messages().back().nMsg, WM_NWDOWN_FINISHED);
            }
            EXPECT_TRUE(ReadAll(out / name) == data);
            // Only the target's own name remains beside it, so no temporary file stays even at the
            // longest names.
            EXPECT_EQ(Leftovers(out.path), std::vector<std::string>{name});
        }
}

} // namespace
