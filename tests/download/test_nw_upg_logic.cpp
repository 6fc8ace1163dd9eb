// The download dialog's logic with stand-ins for the window, the main frame
// and the device worker, against the local FTP server: signed, unsigned and
// tampered files, the installer start and the device update with its
// reconnection.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>

#include "FileReplace.h"
#include "FtpTestServer.h"
#include "NotChecked.h"
#include "NwSoftUpgLogic.h"
#include "TestFiles.h"
#include "TestSigning.h"

namespace fs = std::filesystem;

namespace {

// The whole content of a file open as fd.
std::string ReadFd(int fd)
{
    // Gathers the bytes into data, which is empty if the first read already returns nothing.
    std::string data;
    char buf[4096];
    // Reads with pread at an explicit offset, so the descriptor's own position is never moved. A
    // read error ends the loop the same way end of file does, and returns the bytes gathered up to
    // then.
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n <= 0)
            return data;
        data.append(buf, size_t(n));
        at += n;
    }
}

// Waits until the file holds a whole line (what a test program wrote);
// its content, or "" when none came.
std::string WaitMarker(const std::string& marker)
{
    // Polls every 10 ms for at most 60 seconds, so a test program that never runs costs one minute
    // and then yields "".
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        if (fs::exists(marker, ec)) {
            const std::string text = ReadAll(marker);
            // A file that exists but has no final newline may still be mid-write, so it is read
            // again on a later pass rather than returned.
            if (!text.empty() && text.back() == '\n')
                return text;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
}

// A file's bytes as the downloader hands them on.
CNwSealedFile SealedCopy(const std::string& path)
{
    // Opens read-only and copies the content into the sealed object. Failures are recorded with
    // EXPECT rather than ASSERT, so the object is still returned to the caller.
    CNwSealedFile sealed;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    EXPECT_TRUE(sealed.CopyFrom(fd, "test")) << path;
    ::close(fd);
    return sealed;
}

// Records every status, question and message in call order. Progress and the open-button state
// keep only their last value.
struct FakeView : INwUpgView {
    std::vector<std::string> appStatus, devStatus, questions, messages;
    std::vector<bool> questionDefaultNo;
    // -1 means the setter was never called. Initialisation is expected to reset both bars, which
    // later checks rely on.
    int appPos = -1, devPos = -1;
    // Stores the bool as 0 or 1, so -1 still shows that EnableOpenDevice was never called.
    int openEnabled = -1;
    // answer serves the ordinary questions. keyAnswer serves only the question whose text equals
    // kNwNoKeyQuestion.
    bool answer = true;
    bool keyAnswer = true;
    void SetAppStatus(const std::string& s) override { appStatus.push_back(s); }
    void SetDevStatus(const std::string& s) override { devStatus.push_back(s); }
    void SetAppProgress(int n) override { appPos = n; }
    void SetDevProgress(int n) override { devPos = n; }
    void EnableOpenDevice(bool b) override { openEnabled = b; }
    std::function<void()> onQuestion; // acts while the question is open
    // The question is recorded before onQuestion runs, and its default-No flag after. That lets a
    // test change files while the question is still open, before the logic sees the answer.
    bool AskYesNo(const std::string& s, bool bDefaultNo) override
    {
        questions.push_back(s);
        if (onQuestion)
            onQuestion();
        questionDefaultNo.push_back(bDefaultNo);
        return s == kNwNoKeyQuestion ? keyAnswer : answer;
    }
    std::function<void()> onMessage; // looks at the folder as the message shows
    void ShowMessage(const std::string& s) override
    {
        messages.push_back(s);
        if (onMessage)
            onMessage();
    }
    // The close question: what happens while it is open (its own message
    // loop), and whether an end withdrew it.
    std::function<void()> whileAsked;
    bool closeAnswer = true, withdrawn = false;
    int closeQuestions = 0;
    // withdrawn is cleared for each question, and whileAsked may call WithdrawCloseQuestion. In
    // that case the answer is false whatever closeAnswer says, as when a dialog takes a question
    // back.
    bool ConfirmClose(const std::string& s) override
    {
        EXPECT_EQ(s, UPG_TEXT_CONFIRM_CLOSE);
        ++closeQuestions;
        withdrawn = false;
        if (whileAsked)
            whileAsked();
        return withdrawn ? false : closeAnswer;
    }
    void WithdrawCloseQuestion() override { withdrawn = true; }
};

// Each call is logged under a short name so tests can compare the exact order. open follows the
// adapter: closing clears it, OnDeviceOpen sets it, and reopening sets it to reopenWorks.
struct FakeFrame : INwUpgFrame {
    bool open = true;
    bool reopenWorks = true;
    std::vector<std::string> calls;
    bool IsDeviceOpen() override { return open; }
    void OnDeviceOpen() override { calls.push_back("open"); open = true; }
    bool StopRecvThread() override { calls.push_back("stoprecv"); return true; }
    bool StopMonitorThread() override { calls.push_back("stopmon"); return true; }
    bool StartRecvThread() override { calls.push_back("startrecv"); return true; }
    bool StartMonitorThread() override { calls.push_back("startmon"); return true; }
    void CloseDeviceForUpdate() override { calls.push_back("close"); open = false; }
    void ReopenDevice() override { calls.push_back("reopen"); open = reopenWorks; }
    void CloseDeviceReconnect() override { calls.push_back("closereconnect"); open = false; }
    void CloseMainWindow() override { calls.push_back("closemain"); }
    void HoldSending() override { calls.push_back("hold"); }
    void ReleaseSending() override { calls.push_back("release"); }
};

// Stands in for the device worker, with busy as the only guard against overlapping loads and
// starts.
struct FakeUpdater : INwDevUpdater {
    std::vector<std::string> loaded;
    std::string loadedBytes; // of the last load
    int starts = 0, stops = 0;
    bool busy = false;         // a transfer runs (set by Start, cleared by End)
    bool withoutAdapter = false;
    bool loadWorks = true;
    // A load during a transfer is refused without being recorded. Otherwise the path is recorded
    // and the bytes behind fd are kept (empty for -1), even when loadWorks then reports failure.
    bool LoadFile(int fd, const std::string& p) override
    {
        if (busy)
            return false;
        loaded.push_back(p);
        loadedBytes = fd >= 0 ? ReadFd(fd) : std::string();
        return loadWorks;
    }
    // Yields 1 and becomes busy only if something was loaded, loading works and no transfer runs;
    // otherwise 0 with starts unchanged. Example: after LoadFile(-1, "image"), the first Start
    // gives 1 and a second gives 0 because busy is set.
    int Start() override { return !loaded.empty() && loadWorks && !busy ? (++starts, busy = true, 1) : 0; }
    void Stop() override { ++stops; }
    bool IsBusy() const override { return busy; }
    bool EndedWithoutAdapter() const override { return withoutAdapter; }
    std::string GetStatus() override { return "升级中"; }
    std::string GetLoadRefusal() override { return "无法打开更新文件"; }
    // The transfer ends (the worker's end report).
    void End(bool bWithoutAdapter)
    {
        busy = false;
        withoutAdapter = bWithoutAdapter;
    }
};

// The dialog's message queue: downloaders post from their threads, the
// test thread hands each message to the logic as the dialog would.
struct Queue : INwDownOwner {
    // Guards q, because downloader threads post while the test thread pops.
    std::mutex cs;
    std::deque<std::tuple<CNwSoftDown*, int, int, std::string>> q;
    void PostNwDownMessage(CNwSoftDown* p, int m, int l, const std::string& s) override
    {
        std::lock_guard<std::mutex> lock(cs);
        q.emplace_back(p, m, l, s);
    }
};

class UpgLogic : public testing::Test {
protected:
    void SetUp() override
    {
        // Replaces the real program start with a recorder. It reads the bytes behind the
        // descriptor it is handed, so tests can compare what would run with what was served. It
        // returns startWorks.
        logic.m_fnStartProgram = [this](int fd, const std::string& p) {
            started.push_back(p);
            startedBytes.push_back(ReadFd(fd));
            return startWorks;
        };
    }
    // Writes the file into the served folder and, if sign is set, writes name.sig beside it.
    // tamper flips the lowest bit of the signature's first byte, so the signature no longer
    // matches.
    void Put(const std::string& name, const std::string& data, bool sign, bool tamper = false)
    {
        WriteAll(remote / name, data);
        if (sign) {
            std::string sig = key.Sign(name, data);
            if (tamper)
                sig[0] ^= 1;
            WriteAll(remote / (name + ".sig"), sig);
        }
    }
    void Begin(bool withKey = true, const std::string& keyText = "")
    {
        // The FTP server serves the remote folder, and the settings point at it on the loopback
        // address with the test account.
        ASSERT_TRUE(server.Start(remote.path));
        t_NwDownSettings s;
        s.server = {"127.0.0.1", server.Port(), CFtpTestServer::kUser, CFtpTestServer::kPassword, "GBK"};
        // Without a key, strPublicKey keeps its default. A non-empty keyText replaces the test
        // key's public form.
        if (withKey)
            s.strPublicKey = keyText.empty() ? key.PublicHex() : keyText;
        // Init is given the download folder but does not create it, as
        // SignedInstallerRunsOnceAndClosesMainWindow checks; OnInitDialog then sets the first
        // state as the dialog would.
        logic.Init(&queue, s, local / "Download");
        logic.OnInitDialog();
    }
    // Hands queued messages to the logic until cond holds.
    bool RunUntil(const std::function<bool()>& cond, int timeoutMs = 60000)
    {
        // Returns false once the deadline passes with cond still false, which the callers turn
        // into ASSERT failures.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!cond()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::tuple<CNwSoftDown*, int, int, std::string> m;
            {
                std::lock_guard<std::mutex> lock(queue.cs);
                if (queue.q.empty()) {
                    // A null downloader marks "no message", which leads to a 2 ms sleep instead of
                    // a delivery.
                    m = {nullptr, 0, 0, ""};
                } else {
                    m = queue.q.front();
                    queue.q.pop_front();
                }
            }
            // Delivery happens after the lock is released, so handling that posts a new message
            // cannot block on the non-recursive mutex.
            if (std::get<0>(m))
                logic.OnDownloadMessage(std::get<0>(m), std::get<1>(m), std::get<2>(m), std::get<3>(m));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    bool Idle(CNwSoftDown& d)
    {
        // Both the downloader's state and the queue are read under the queue lock. That way, a
        // message posted as the downloader finishes is not missed between the two checks.
        return RunUntil([&] {
            std::lock_guard<std::mutex> lock(queue.cs);
            return !d.IsBusy() && queue.q.empty();
        });
    }

    CTestKey key;
    CTempFolder remote, local;
    CFtpTestServer server;
    Queue queue;
    FakeView view;
    FakeFrame frame;
    FakeUpdater updater;
    std::vector<std::string> started;
    std::vector<std::string> startedBytes; // what each start was given to run
    bool startWorks = true;
    // Declared last, so it is built after the view, frame, updater and queue it uses, and
    // destroyed before them.
    CNwSoftUpgLogic logic{view, frame, updater};
};

TEST_F(UpgLogic, InitialState)
{
    Begin();
    EXPECT_EQ(view.appStatus, std::vector<std::string>{""});
    EXPECT_EQ(view.devStatus, std::vector<std::string>{""});
    // 0 because the frame reports the adapter open.
    EXPECT_EQ(view.openEnabled, 0);
    frame.open = false;
    // ButtonRule re-reads the frame's state, so the closed adapter now enables opening.
    logic.ButtonRule();
    EXPECT_EQ(view.openEnabled, 1);
    logic.OnOpenDevice();
    EXPECT_EQ(frame.calls, std::vector<std::string>{"open"});
    EXPECT_EQ(view.openEnabled, 0);
    // The first call set frame.open, so a second open makes no further frame call.
    logic.OnOpenDevice(); // already open: nothing
    EXPECT_EQ(frame.calls.size(), 1u);
}

TEST_F(UpgLogic, SignedInstallerRunsOnceAndClosesMainWindow)
{
    const std::string installer = RandomBytes(3000);
    Put("Ostrel安装.exe", installer, true);
    Begin();
    EXPECT_FALSE(fs::exists(local / "Download"));
    logic.OnCheckAppUpdate();
    // A second click while the download runs must start no second download, as the single entry in
    // started shows.
    logic.OnCheckAppUpdate(); // second click while running: nothing more
    EXPECT_TRUE(fs::is_directory(local / "Download"));
    ASSERT_TRUE(RunUntil([&] { return !view.questions.empty(); }));
    EXPECT_EQ(view.questions, std::vector<std::string>{"下载完成，是否安装？"});
    EXPECT_EQ(started, std::vector<std::string>{logic.m_strAppFile});
    // The recorder read the descriptor it was given, so equality shows the start received the
    // downloaded bytes.
    EXPECT_TRUE(startedBytes == std::vector<std::string>{installer}) << "not the checked bytes";
    EXPECT_EQ(logic.m_strAppFile, local / "Download/Ostrel安装.exe");
    // A successful start closes the main window and touches nothing else on the frame.
    EXPECT_EQ(frame.calls, std::vector<std::string>{"closemain"});
    EXPECT_EQ(view.appStatus.back(), "软件下载结束");
    EXPECT_EQ(view.appPos, 100);
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(UpgLogic, RefusedFilesNeverRun)
{
    // The message and the status give one reason in the same words.
    struct Case {
        const char* what;
        bool sign, tamper;
        size_t nSigSize; // the signature file cut to this size (0: as made)
        const char* message;
        const char* status;
    } cases[] = {{"tampered", true, true, 0, "签名校验失败，已拒绝该文件。", "签名校验失败，文件已删除"},
                 {"unsigned", false, false, 0, "获取签名文件失败，已拒绝该文件。", "获取签名文件失败，文件已删除"},
                 {"signature file of a wrong size", true, false, 63, "签名文件无效，已拒绝该文件。",
                  "签名文件无效，文件已删除"}};
    // Put once before Begin so the server has a file to serve. Each case then removes the old .sig
    // and serves fresh bytes.
    Put("Ostrel安装.exe", RandomBytes(3000), false);
    Begin();
    std::vector<std::string> folderAtMessage;
    // Lists the folder at the moment the message shows, to prove the refused file was already
    // deleted by then.
    view.onMessage = [&] {
        folderAtMessage.clear();
        for (auto& e : fs::directory_iterator(local / "Download"))
            folderAtMessage.push_back(e.path().filename().string());
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(remote / "Ostrel安装.exe.sig");
        Put("Ostrel安装.exe", RandomBytes(3000), c.sign, c.tamper);
        if (c.nSigSize)
            fs::resize_file(remote / "Ostrel安装.exe.sig", c.nSigSize);
        view.messages.clear();
        // A sentinel that stays non-empty if no message ever looks at the folder, so the emptiness
        // check cannot pass by default.
        folderAtMessage = {"not looked at"};
        logic.OnCheckAppUpdate();
        ASSERT_TRUE(RunUntil([&] { return !view.messages.empty(); }));
        // Waits for the downloader to finish after the message, so the next case does not start
        // while this one still runs.
        ASSERT_TRUE(Idle(logic.m_appDown));
        EXPECT_EQ(view.messages, std::vector<std::string>{c.message});
        // Deleted before the message, and the status and the bar say so.
        EXPECT_TRUE(folderAtMessage.empty()) << folderAtMessage[0];
        EXPECT_EQ(view.appStatus.back(), c.status);
        // The bar goes back to 0 after a refusal.
        EXPECT_EQ(view.appPos, 0);
        EXPECT_TRUE(view.questions.empty());
        EXPECT_TRUE(started.empty());
        EXPECT_TRUE(frame.calls.empty());
        EXPECT_FALSE(fs::exists(logic.m_strAppFile));
    }
}

TEST_F(UpgLogic, NoKeyWarnsWithNoAsDefault)
{
    Put("Ostrel安装.exe", RandomBytes(2000), false);
    Begin(false);
    view.keyAnswer = false;
    // The warning is asked synchronously inside OnCheckAppUpdate, before anything is fetched.
    logic.OnCheckAppUpdate();
    // Asked before anything is fetched; No fetches nothing.
    EXPECT_EQ(view.questions, std::vector<std::string>{kNwNoKeyQuestion});
    EXPECT_EQ(view.questionDefaultNo, std::vector<bool>{true});
    EXPECT_FALSE(logic.m_appDown.IsBusy());
    EXPECT_FALSE(fs::exists(local / "Download/Ostrel安装.exe"));
    EXPECT_TRUE(started.empty());
    // Accepting the warning leads to the ordinary question.
    view.keyAnswer = true;
    view.questions.clear();
    logic.OnCheckAppUpdate();
    // Two questions: the accepted warning, then the install question once the unsigned file has
    // arrived.
    ASSERT_TRUE(RunUntil([&] { return view.questions.size() == 2; }));
    EXPECT_EQ(view.questions[1], "下载完成，是否安装？");
    EXPECT_EQ(started.size(), 1u);
}

TEST_F(UpgLogic, UnusableSettingsStartNoDownload)
{
    Put("Fennick.qxa", RandomBytes(2000), true);
    struct Case {
        const char* what;
        std::string key, settingsError, message;
    } cases[] = {
        {"key that is no key", "12zz", "", kNwBadKeyText},
        {"key one digit short", std::string(63, 'a'), "", kNwBadKeyText},
        {"settings file unreadable", "", "无法读取下载设置文件 X: 不是普通文件",
         "无法读取下载设置文件 X: 不是普通文件"},
    };
    Begin();
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh logic for each case, sharing the fakes and the queue with the fixture's logic.
        CNwSoftUpgLogic other{view, frame, updater};
        t_NwDownSettings s;
        s.server = {"127.0.0.1", server.Port(), CFtpTestServer::kUser, CFtpTestServer::kPassword, "GBK"};
        // An empty case key means the test's valid key, so only the settings error is wrong in
        // that case.
        s.strPublicKey = c.key.empty() ? key.PublicHex() : c.key;
        other.Init(&queue, s, local / "Download");
        other.SetSettingsError(c.settingsError);
        view.messages.clear();
        other.OnCheckDevUpdate();
        // The refusal shows synchronously from OnCheckDevUpdate, and no download starts.
        EXPECT_EQ(view.messages, std::vector<std::string>{c.message});
        EXPECT_FALSE(other.m_devDown.IsBusy());
        EXPECT_TRUE(view.questions.empty());
    }
    // The message names the setting, not the file.
    EXPECT_NE(std::string(kNwBadKeyText).find("PublicKey"), std::string::npos);
}

TEST_F(UpgLogic, InstallerThatDoesNotStartKeepsMainWindow)
{
    Put("Ostrel安装.exe", RandomBytes(100), true);
    Begin();
    startWorks = false;
    logic.OnCheckAppUpdate();
    ASSERT_TRUE(RunUntil([&] { return !view.messages.empty(); }));
    // The start failed, so closemain is never called and the main window stays.
    EXPECT_EQ(view.messages, std::vector<std::string>{kNwStartFailedText});
    EXPECT_TRUE(frame.calls.empty());
    // Answering No leaves everything as it is.
    view.messages.clear();
    // No to the install question runs nothing: started keeps its earlier single entry and the file
    // stays on disk.
    view.answer = false;
    logic.OnCheckAppUpdate();
    ASSERT_TRUE(RunUntil([&] { return view.questions.size() == 2; }));
    ASSERT_TRUE(Idle(logic.m_appDown));
    EXPECT_EQ(started.size(), 1u);
    EXPECT_TRUE(fs::exists(logic.m_strAppFile));
}

TEST_F(UpgLogic, SignedImageUpdatesDeviceAndReconnects)
{
    Put("Fennick.qxa", RandomBytes(4000), true);
    Begin();
    logic.OnCheckDevUpdate();
    ASSERT_TRUE(RunUntil([&] { return updater.starts > 0; }));
    EXPECT_EQ(view.questions, std::vector<std::string>{"下载完成，是否更新设备？"});
    EXPECT_EQ(updater.loaded, std::vector<std::string>{local / "Download/Fennick.qxa"});
    // Before the worker starts, sending is held and the frame's receive and monitor threads are
    // stopped, in that order.
    EXPECT_EQ(frame.calls, (std::vector<std::string>{"hold", "stoprecv", "stopmon"}));
    EXPECT_EQ(view.devStatus.back(), "升级中");
    // The device bar starts at 0, and later progress reports set it directly, as 55 shows.
    EXPECT_EQ(view.devPos, 0);
    logic.OnDevUpdateProgress(55);
    EXPECT_EQ(view.devPos, 55);
    updater.End(false);
    // A normal end stops the worker once, then closes, reopens and releases.
    logic.OnDevUpdateFinished();
    EXPECT_EQ(updater.stops, 1);
    EXPECT_EQ(frame.calls, (std::vector<std::string>{"hold", "stoprecv", "stopmon", "close", "reopen", "release"}));
    EXPECT_EQ(view.openEnabled, 0);
    // A second end message of the same transfer changes nothing.
    logic.OnDevUpdateResetFailed();
    EXPECT_EQ(frame.calls.size(), 6u);
}

// Whatever the order of the transfer's end and the user's close, the
// adapter is given back once, as the end calls for (left closed after a
// reset failure); a question whose transfer ends while it is open is
// withdrawn, and the dialog stays to show the outcome.
TEST_F(UpgLogic, AdapterIsGivenBackOnceWhateverTheOrderOfEndAndClose)
{
    enum class Order { EndThenClose, EndedThenClose, EndWhileAsked, YesWhileRunning, NoThenEnd };
    struct Case {
        const char* name;
        Order order;
        bool resetFailed;
        std::vector<std::string> giveBack;
        int questions;
    };
    // An ordinary end gives the adapter back by closing and reopening. After a reset failure it is
    // closed for reconnection and left closed. Sending is released in both cases.
    const std::vector<std::string> reconnect{"close", "reopen", "release"};
    const std::vector<std::string> leftClosed{"closereconnect", "release"};
    const Case cases[] = {
        {"end, then close", Order::EndThenClose, false, reconnect, 0},
        {"ended, close before its message", Order::EndedThenClose, false, reconnect, 0},
        {"end while asked", Order::EndWhileAsked, false, reconnect, 1},
        {"yes while running", Order::YesWhileRunning, false, reconnect, 1},
        {"no, then the end", Order::NoThenEnd, false, reconnect, 1},
        {"reset failed, then close", Order::EndThenClose, true, leftClosed, 0},
        {"reset failed, close before its message", Order::EndedThenClose, true, leftClosed, 0},
        {"reset failed while asked", Order::EndWhileAsked, true, leftClosed, 1},
    };
    Begin();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeView v;
        FakeFrame f;
        FakeUpdater u;
        // Fresh fakes and logic for each case, so the counts and call logs below belong to that
        // case alone.
        CNwSoftUpgLogic l(v, f, u);
        // Loads directly with no descriptor, so StartDevUpdate can start without any download.
        u.LoadFile(-1, "image");
        l.StartDevUpdate();
        ASSERT_TRUE(u.busy);
        // Clears hold and the thread stops, so only the give-back calls are compared.
        f.calls.clear();
        auto endMessage = [&] {
            if (c.resetFailed)
                l.OnDevUpdateResetFailed();
            else
                l.OnDevUpdateFinished();
        };
        switch (c.order) {
        case Order::EndThenClose:
            u.End(c.resetFailed);
            endMessage();
            EXPECT_TRUE(l.OnCloseRequest());
            break;
        case Order::EndedThenClose:
            u.End(c.resetFailed);
            // The worker has ended but its report is not yet handled. The close is allowed without
            // a question, and the later report adds no second give-back.
            EXPECT_TRUE(l.OnCloseRequest());
            endMessage();
            break;
        case Order::EndWhileAsked:
            // The end arrives while the close question is open. The logic withdraws the question
            // and refuses this close, so the dialog stays to show the outcome. The next close goes
            // through without asking.
            v.whileAsked = [&] {
                u.End(c.resetFailed);
                endMessage();
            };
            EXPECT_FALSE(l.OnCloseRequest());
            EXPECT_TRUE(v.withdrawn);
            v.whileAsked = nullptr;
            EXPECT_TRUE(l.OnCloseRequest());
            break;
        case Order::YesWhileRunning:
            // Yes while the transfer runs lets the dialog close. The give-back still happens once,
            // when the worker's last report arrives.
            EXPECT_TRUE(l.OnCloseRequest());
            u.End(false);
            endMessage(); // posted by the worker before it stopped
            break;
        case Order::NoThenEnd:
            // No leaves the transfer and the adapter alone. After the end, the close is accepted
            // without a second question.
            v.closeAnswer = false;
            EXPECT_FALSE(l.OnCloseRequest());
            EXPECT_TRUE(f.calls.empty());
            u.End(false);
            endMessage();
            EXPECT_TRUE(l.OnCloseRequest());
            break;
        }
        // A question is asked only when a close comes while the transfer runs. After the end, the
        // count stays 0.
        EXPECT_EQ(v.closeQuestions, c.questions);
        EXPECT_EQ(f.calls, c.giveBack);
    }
}

// A second device download during a transfer: its "是" neither loads nor
// starts, and the hold on sending stays with the running transfer.
TEST_F(UpgLogic, SecondImageDuringATransferKeepsTheHold)
{
    Put("Fennick.qxa", RandomBytes(4000), true);
    Begin();
    logic.OnCheckDevUpdate();
    ASSERT_TRUE(RunUntil([&] { return updater.starts > 0; }));
    // Lets the first download finish fully before the second check begins.
    ASSERT_TRUE(Idle(logic.m_devDown));
    logic.OnCheckDevUpdate();
    ASSERT_TRUE(RunUntil([&] { return view.questions.size() == 2; }));
    ASSERT_TRUE(Idle(logic.m_devDown));
    // The second "是" loads nothing and starts nothing, because a transfer already runs.
    EXPECT_EQ(updater.starts, 1);
    EXPECT_EQ(updater.loaded.size(), 1u);
    // The hold and the stopped threads still belong to the first transfer. Nothing has released
    // them yet.
    EXPECT_EQ(frame.calls, (std::vector<std::string>{"hold", "stoprecv", "stopmon"})) << "no release";
    updater.End(false);
    logic.OnDevUpdateFinished();
    // Only the running transfer's end releases sending.
    EXPECT_EQ(frame.calls.back(), "release");
}

TEST_F(UpgLogic, UpdateThatCannotStartGivesTheFrameItsThreadsBack)
{
    Begin();
    // Start yields 0 because nothing was loaded. The logic undoes its preparation by restarting
    // both threads, then releasing sending.
    logic.StartDevUpdate(); // nothing loaded: the worker refuses
    EXPECT_EQ(updater.starts, 0);
    EXPECT_EQ(frame.calls,
              (std::vector<std::string>{"hold", "stoprecv", "stopmon", "startrecv", "startmon", "release"}));
    // The adapter was never closed, so it stays open.
    EXPECT_TRUE(frame.open);
}

TEST_F(UpgLogic, RefusedImageIsToldAndNothingStarts)
{
    Put("Fennick.qxa", RandomBytes(4000), true);
    // The load is recorded but fails. The message comes from GetLoadRefusal, and the frame is
    // never touched because loading comes before the hold.
    updater.loadWorks = false;
    Begin();
    logic.OnCheckDevUpdate();
    ASSERT_TRUE(RunUntil([&] { return !view.messages.empty(); }));
    EXPECT_EQ(view.messages, std::vector<std::string>{"无法打开更新文件"});
    EXPECT_EQ(updater.starts, 0);
    EXPECT_TRUE(frame.calls.empty()) << "the frame's threads never stopped";
}

TEST_F(UpgLogic, TamperedImageIsNeitherLoadedNorFlashed)
{
    Put("Fennick.qxa", RandomBytes(4000), true, true);
    Begin();
    logic.OnCheckDevUpdate();
    ASSERT_TRUE(RunUntil([&] { return !view.messages.empty(); }));
    ASSERT_TRUE(Idle(logic.m_devDown));
    // A tampered signature is refused before LoadFile, so the updater never sees the image.
    EXPECT_EQ(view.messages, std::vector<std::string>{kNwSignFailedText});
    EXPECT_TRUE(updater.loaded.empty());
    EXPECT_EQ(updater.starts, 0);
    EXPECT_TRUE(frame.calls.empty());
}

TEST_F(UpgLogic, ImageWithAdapterClosedLoadsButStartsNothing)
{
    Put("Fennick.qxa", RandomBytes(4000), true);
    // With the adapter closed, the image is loaded but no transfer is prepared.
    frame.open = false;
    Begin();
    logic.OnCheckDevUpdate();
    ASSERT_TRUE(RunUntil([&] { return !updater.loaded.empty(); }));
    EXPECT_EQ(updater.starts, 0);
    EXPECT_TRUE(frame.calls.empty());
    // Opening the adapter afterwards does not start the loaded image.
    logic.OnOpenDevice();
    EXPECT_EQ(updater.starts, 0);
}

// What another program may do to a downloaded file while its question is
// open.
enum class Swap { RenameOver, InPlace, Link };

// The planted file is written first and made executable. RenameOver puts that new file over the
// name, InPlace writes into the existing file, and Link replaces the name with a symbolic link to
// the planted file.
void SwapFile(Swap how, const std::string& file, const std::string& planted, const std::string& content)
{
    WriteAll(planted, content);
    ::chmod(planted.c_str(), 0755);
    switch (how) {
    case Swap::RenameOver:
        fs::rename(planted, file);
        break;
    case Swap::InPlace:
        WriteAll(file, content); // the same file, its bytes changed
        break;
    case Swap::Link:
        fs::remove(file);
        fs::create_symlink(planted, file);
        break;
    }
}

// Whatever is done to the downloaded installer while "下载完成，是否安装？" is
// open, the bytes that were checked run, and nothing else: a script (read
// by its interpreter through the descriptor) as well as a program.
TEST_F(UpgLogic, OnlyTheCheckedInstallerRuns)
{
    const std::string marker = local / "ran";
    ::setenv("NW_MARKER", marker.c_str(), 1);
    const std::string script = "#!/bin/sh\necho checked > \"$NW_MARKER\"\n";
    const std::string other = "#!/bin/sh\necho swapped > \"$NW_MARKER\"\n";
    const std::string elf = ReadAll(NW_MARKER_PROG);
    ASSERT_FALSE(elf.empty());
    struct Case {
        const char* what;
        std::string installer;
        const char* mark;
        Swap swap;
    } cases[] = {
        {"script, another file renamed over it", script, "checked\n", Swap::RenameOver},
        {"script, changed in place", script, "checked\n", Swap::InPlace},
        {"script, a link in its place", script, "checked\n", Swap::Link},
        {"program, another file renamed over it", elf, "elf\n", Swap::RenameOver},
        {"program, changed in place", elf, "elf\n", Swap::InPlace},
        {"program, a link in its place", elf, "elf\n", Swap::Link},
    };
    // The real starter is used here, so what runs is decided by NwStartProgram itself rather than
    // the recorder.
    logic.m_fnStartProgram = NwStartProgram;
    Begin();
    const std::string file = local / "Download/Ostrel安装.exe";
    const std::string planted = local / "planted";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(marker);
        Put("Ostrel安装.exe", c.installer, true);
        // The swap happens while the install question is open: after the check and before the
        // start.
        view.onQuestion = [&] { SwapFile(c.swap, file, planted, other); };
        view.questions.clear();
        frame.calls.clear();
        logic.OnCheckAppUpdate();
        ASSERT_TRUE(RunUntil([&] { return !view.questions.empty(); }));
        ASSERT_TRUE(Idle(logic.m_appDown));
        EXPECT_TRUE(view.messages.empty());
        EXPECT_EQ(frame.calls, std::vector<std::string>{"closemain"});
        // A run of the swapped-in file would write "swapped" instead of the expected mark.
        EXPECT_EQ(WaitMarker(marker), c.mark);
        // Both files are removed so the next case downloads and plants afresh.
        fs::remove(file);
        fs::remove(planted);
    }
    ::unsetenv("NW_MARKER");
}

// The device image loaded for the update is the checked one, whatever
// happened to the file meanwhile.
TEST_F(UpgLogic, OnlyTheCheckedImageIsLoaded)
{
    const std::string image = RandomBytes(4000, 7);
    Put("Fennick.qxa", image, true);
    Begin();
    const std::string file = local / "Download/Fennick.qxa";
    size_t loads = 0;
    for (const Swap swap : {Swap::RenameOver, Swap::InPlace, Swap::Link}) {
        // The swap method's number tells the three rounds apart in failure output.
        SCOPED_TRACE(int(swap));
        // Each round swaps the image while the update question is open, using bytes from another
        // RandomBytes call.
        view.onQuestion = [&] { SwapFile(swap, file, local / "planted", RandomBytes(4000, 8)); };
        logic.OnCheckDevUpdate();
        // starts counts every round so far, so each round waits for its own start.
        ASSERT_TRUE(RunUntil([&] { return updater.starts > int(loads); }));
        ASSERT_TRUE(Idle(logic.m_devDown));
        ++loads;
        EXPECT_EQ(updater.loaded.size(), loads);
        EXPECT_TRUE(updater.loadedBytes == image) << "the loaded image is not the checked one";
        // Ending the transfer clears busy, so the next round's load is not refused.
        updater.End(false);
        logic.OnDevUpdateFinished();
        fs::remove(file);
        fs::remove(local / "planted");
    }
}

// A download folder that others could change is named and not used; one
// the program makes is the user's alone whatever the umask.
TEST_F(UpgLogic, DownloadFolderOthersMayChangeIsRefusedAndNamed)
{
    Put("Fennick.qxa", RandomBytes(1000), true);
    Begin();
    // No to every question keeps images unloaded, so only the folder check and the download are
    // exercised.
    view.answer = false;
    const std::string folder = local / "Download";
    const uid_t me = ::geteuid();
    const uid_t other = 65534;
    struct Case {
        const char* what;
        mode_t mode;
        uid_t owner;
        const char* reason; // null: used
    } cases[] = {
        {"group may write", 0775, me, kReasonFolderShared},
        {"others may write", 0757, me, kReasonFolderShared},
        {"another user's", 0755, other, kReasonFolderOwner},
        {"another user's, sticky and everybody's", 01777, other, kReasonFolderOwner},
        {"the user's, sticky and everybody's", 01777, me, nullptr},
        {"the user's", 0700, me, nullptr},
    };
    std::vector<std::string> uncovered;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(folder);
        // Giving a folder to another user needs privilege. Cases that cannot be set up are skipped
        // and reported through TellNotChecked.
        if (::chown(folder.c_str(), c.owner, gid_t(-1)) != 0) {
            uncovered.push_back(c.what); // giving a folder away takes root
            continue;
        }
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        view.messages.clear();
        view.questions.clear();
        logic.OnCheckDevUpdate();
        if (c.reason) {
            EXPECT_EQ(view.messages,
                      std::vector<std::string>{std::string(kNwUnsafeFolderText) + "\n" + folder + "：" + c.reason});
            EXPECT_FALSE(logic.m_devDown.IsBusy());
            EXPECT_TRUE(view.questions.empty());
        } else {
            ASSERT_TRUE(RunUntil([&] { return !view.questions.empty(); }));
            ASSERT_TRUE(Idle(logic.m_devDown));
            EXPECT_TRUE(view.messages.empty());
        }
        EXPECT_TRUE(updater.loaded.empty());
        // Removed after each checked case, so the next case sets up its own owner and mode.
        fs::remove_all(folder);
    }
    for (const std::string& what : uncovered)
        TellNotChecked("not root", std::string("the refusal of a download folder, ") + what + ",");
    // Made by the program.
    const mode_t old = ::umask(0);
    view.questions.clear();
    logic.OnCheckDevUpdate();
    ::umask(old);
    ASSERT_TRUE(RunUntil([&] { return !view.questions.empty(); }));
    ASSERT_TRUE(Idle(logic.m_devDown));
    struct stat st{};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

// A read-only file where the download would go stays as it is, root or not,
// and the user is told which and why.
TEST_F(UpgLogic, ReadOnlyFileInTheDownloadFolderIsKept)
{
    Put("Ostrel安装.exe", RandomBytes(1000), true);
    Begin();
    const std::string file = local / "Download/Ostrel安装.exe";
    fs::create_directories(local / "Download");
    WriteAll(file, "OLD");
    // Read-only for everyone, so the download would have to replace or override it.
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    struct stat before{}, after{};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    logic.OnCheckAppUpdate();
    // The refusal is shown synchronously, naming the file and the reason, and no download starts.
    EXPECT_EQ(view.messages,
              std::vector<std::string>{std::string(kNwNotReplacedText) + "\n" + file + "\n" + kReasonReadOnly});
    EXPECT_FALSE(logic.m_appDown.IsBusy());
    ASSERT_TRUE(Idle(logic.m_appDown));
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // Same inode and same content: the file was neither replaced nor rewritten.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(ReadAll(file), "OLD");
    EXPECT_TRUE(view.questions.empty());
    EXPECT_TRUE(started.empty());
}

TEST_F(UpgLogic, MessagesOfOtherDownloadersChangeNothing)
{
    Begin();
    CNwSoftDown other;
    const auto before = view.appStatus.size() + view.devStatus.size();
    // A downloader other than the logic's own two sends progress and an end report, and the logic
    // must ignore both.
    logic.OnDownloadMessage(&other, WM_NWDOWN_PROGRESS, 50, "x");
    logic.OnDownloadMessage(&other, WM_NWDOWN_FINISHED, 0, "x");
    EXPECT_EQ(view.appStatus.size() + view.devStatus.size(), before);
    // Still 0 as set at initialisation, so the 50 from the other downloader was ignored.
    EXPECT_EQ(view.appPos, 0);
    EXPECT_TRUE(view.questions.empty());
}

TEST(NwStartProgram, RunsTheBytesItIsGivenWithoutShell)
{
    CTempFolder dir;
    const std::string marker = dir / "ran";
    ::setenv("NW_MARKER", marker.c_str(), 1);
    struct Case {
        const char* what;
        std::string content;
        bool starts;
        const char* mark;
    } cases[] = {
        {"script", "#!/bin/sh\necho script > \"$NW_MARKER\"\n", true, "script\n"},
        {"ELF program", ReadAll(NW_MARKER_PROG), true, "elf\n"},
        {"damaged ELF", std::string("\x7f" "ELFjunk", 8), false, ""},
        {"text that is no program", "echo text > \"$NW_MARKER\"\n", false, ""},
    };
    // A file name a shell would split or expand is only the program's
    // argv[0]; the file itself need not be executable.
    const std::string prog = dir / "inst $(x) 安装.exe";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(marker);
        WriteAll(prog, c.content);
        ::chmod(prog.c_str(), 0644);
        const CNwSealedFile sealed = SealedCopy(prog);
        // NwStartProgram returns true exactly when a start happened. Refused content must leave no
        // marker.
        ASSERT_EQ(NwStartProgram(sealed.Fd(), prog), c.starts);
        if (c.starts)
            EXPECT_EQ(WaitMarker(marker), c.mark);
        else
            EXPECT_FALSE(fs::exists(marker));
    }
    // A missing descriptor is refused without starting anything.
    EXPECT_FALSE(NwStartProgram(-1, prog));
    ::unsetenv("NW_MARKER");
}

} // namespace
