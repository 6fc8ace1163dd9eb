// The download dialog's logic with stand-ins for the window, the main frame
// and the device worker, against the local FTP server: signed, unsigned and
// tampered files, the installer start and the device update with its
// reconnection.
#include <gtest/gtest.h>

#include <sodium.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>

#include "FtpTestServer.h"
#include "NwSoftUpgLogic.h"
#include "TestSigning.h"

namespace fs = std::filesystem;

namespace {

struct FakeView : INwUpgView {
    std::vector<std::string> appStatus, devStatus, questions, messages;
    std::vector<bool> questionDefaultNo;
    int appPos = -1, devPos = -1;
    int openEnabled = -1;
    bool answer = true;
    bool keyAnswer = true;
    void SetAppStatus(const std::string& s) override { appStatus.push_back(s); }
    void SetDevStatus(const std::string& s) override { devStatus.push_back(s); }
    void SetAppProgress(int n) override { appPos = n; }
    void SetDevProgress(int n) override { devPos = n; }
    void EnableOpenDevice(bool b) override { openEnabled = b; }
    bool AskYesNo(const std::string& s, bool bDefaultNo) override
    {
        questions.push_back(s);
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

struct FakeUpdater : INwDevUpdater {
    std::vector<std::string> loaded;
    int starts = 0, stops = 0;
    bool busy = false;         // a transfer runs (set by Start, cleared by End)
    bool withoutAdapter = false;
    bool loadWorks = true;
    bool LoadFile(const std::string& p) override
    {
        if (busy)
            return false;
        loaded.push_back(p);
        return loadWorks;
    }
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
        logic.m_fnStartProgram = [this](const std::string& p) {
            started.push_back(p);
            return startWorks;
        };
    }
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
        ASSERT_TRUE(server.Start(remote.path));
        t_NwDownSettings s;
        s.server = {"127.0.0.1", server.Port(), CFtpTestServer::kUser, CFtpTestServer::kPassword, "GBK"};
        if (withKey)
            s.strPublicKey = keyText.empty() ? key.PublicHex() : keyText;
        logic.Init(&queue, s, local / "Download");
        logic.OnInitDialog();
    }
    // Hands queued messages to the logic until cond holds.
    bool RunUntil(const std::function<bool()>& cond, int timeoutMs = 60000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!cond()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::tuple<CNwSoftDown*, int, int, std::string> m;
            {
                std::lock_guard<std::mutex> lock(queue.cs);
                if (queue.q.empty()) {
                    m = {nullptr, 0, 0, ""};
                } else {
                    m = queue.q.front();
                    queue.q.pop_front();
                }
            }
            if (std::get<0>(m))
                logic.OnDownloadMessage(std::get<0>(m), std::get<1>(m), std::get<2>(m), std::get<3>(m));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    bool Idle(CNwSoftDown& d)
    {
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
    bool startWorks = true;
    CNwSoftUpgLogic logic{view, frame, updater};
};

TEST_F(UpgLogic, InitialState)
{
    Begin();
    EXPECT_EQ(view.appStatus, std::vector<std::string>{""});
    EXPECT_EQ(view.devStatus, std::vector<std::string>{""});
    EXPECT_EQ(view.openEnabled, 0);
    frame.open = false;
    logic.ButtonRule();
    EXPECT_EQ(view.openEnabled, 1);
    logic.OnOpenDevice();
    EXPECT_EQ(frame.calls, std::vector<std::string>{"open"});
    EXPECT_EQ(view.openEnabled, 0);
    logic.OnOpenDevice(); // already open: nothing
    EXPECT_EQ(frame.calls.size(), 1u);
}

TEST_F(UpgLogic, SignedInstallerRunsOnceAndClosesMainWindow)
{
    Put("Ostrel安装.exe", RandomBytes(3000), true);
    Begin();
    EXPECT_FALSE(fs::exists(local / "Download"));
    logic.OnCheckAppUpdate();
    logic.OnCheckAppUpdate(); // second click while running: nothing more
    EXPECT_TRUE(fs::is_directory(local / "Download"));
    ASSERT_TRUE(RunUntil([&] { return !view.questions.empty(); }));
    EXPECT_EQ(view.questions, std::vector<std::string>{"下载完成，是否安装？"});
    EXPECT_EQ(started, std::vector<std::string>{logic.m_strAppFile});
    EXPECT_EQ(logic.m_strAppFile, local / "Download/Ostrel安装.exe");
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
    Put("Ostrel安装.exe", RandomBytes(3000), false);
    Begin();
    std::vector<std::string> folderAtMessage;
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
        folderAtMessage = {"not looked at"};
        logic.OnCheckAppUpdate();
        ASSERT_TRUE(RunUntil([&] { return !view.messages.empty(); }));
        ASSERT_TRUE(Idle(logic.m_appDown));
        EXPECT_EQ(view.messages, std::vector<std::string>{c.message});
        // Deleted before the message, and the status and the bar say so.
        EXPECT_TRUE(folderAtMessage.empty()) << folderAtMessage[0];
        EXPECT_EQ(view.appStatus.back(), c.status);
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
        CNwSoftUpgLogic other{view, frame, updater};
        t_NwDownSettings s;
        s.server = {"127.0.0.1", server.Port(), CFtpTestServer::kUser, CFtpTestServer::kPassword, "GBK"};
        s.strPublicKey = c.key.empty() ? key.PublicHex() : c.key;
        other.Init(&queue, s, local / "Download");
        other.SetSettingsError(c.settingsError);
        view.messages.clear();
        other.OnCheckDevUpdate();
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
    EXPECT_EQ(view.messages, std::vector<std::string>{kNwStartFailedText});
    EXPECT_TRUE(frame.calls.empty());
    // Answering No leaves everything as it is.
    view.messages.clear();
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
    EXPECT_EQ(frame.calls, (std::vector<std::string>{"hold", "stoprecv", "stopmon"}));
    EXPECT_EQ(view.devStatus.back(), "升级中");
    EXPECT_EQ(view.devPos, 0);
    logic.OnDevUpdateProgress(55);
    EXPECT_EQ(view.devPos, 55);
    updater.End(false);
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
        CNwSoftUpgLogic l(v, f, u);
        u.LoadFile("image");
        l.StartDevUpdate();
        ASSERT_TRUE(u.busy);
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
            EXPECT_TRUE(l.OnCloseRequest());
            endMessage();
            break;
        case Order::EndWhileAsked:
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
            EXPECT_TRUE(l.OnCloseRequest());
            u.End(false);
            endMessage(); // posted by the worker before it stopped
            break;
        case Order::NoThenEnd:
            v.closeAnswer = false;
            EXPECT_FALSE(l.OnCloseRequest());
            EXPECT_TRUE(f.calls.empty());
            u.End(false);
            endMessage();
            EXPECT_TRUE(l.OnCloseRequest());
            break;
        }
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
    ASSERT_TRUE(Idle(logic.m_devDown));
    logic.OnCheckDevUpdate();
    ASSERT_TRUE(RunUntil([&] { return view.questions.size() == 2; }));
    ASSERT_TRUE(Idle(logic.m_devDown));
    EXPECT_EQ(updater.starts, 1);
    EXPECT_EQ(updater.loaded.size(), 1u);
    EXPECT_EQ(frame.calls, (std::vector<std::string>{"hold", "stoprecv", "stopmon"})) << "no release";
    updater.End(false);
    logic.OnDevUpdateFinished();
    EXPECT_EQ(frame.calls.back(), "release");
}

TEST_F(UpgLogic, UpdateThatCannotStartGivesTheFrameItsThreadsBack)
{
    Begin();
    logic.StartDevUpdate(); // nothing loaded: the worker refuses
    EXPECT_EQ(updater.starts, 0);
    EXPECT_EQ(frame.calls,
              (std::vector<std::string>{"hold", "stoprecv", "stopmon", "startrecv", "startmon", "release"}));
    EXPECT_TRUE(frame.open);
}

TEST_F(UpgLogic, RefusedImageIsToldAndNothingStarts)
{
    Put("Fennick.qxa", RandomBytes(4000), true);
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
    EXPECT_EQ(view.messages, std::vector<std::string>{kNwSignFailedText});
    EXPECT_TRUE(updater.loaded.empty());
    EXPECT_EQ(updater.starts, 0);
    EXPECT_TRUE(frame.calls.empty());
}

TEST_F(UpgLogic, ImageWithAdapterClosedLoadsButStartsNothing)
{
    Put("Fennick.qxa", RandomBytes(4000), true);
    frame.open = false;
    Begin();
    logic.OnCheckDevUpdate();
    ASSERT_TRUE(RunUntil([&] { return !updater.loaded.empty(); }));
    EXPECT_EQ(updater.starts, 0);
    EXPECT_TRUE(frame.calls.empty());
    logic.OnOpenDevice();
    EXPECT_EQ(updater.starts, 0);
}

TEST_F(UpgLogic, MessagesOfOtherDownloadersChangeNothing)
{
    Begin();
    CNwSoftDown other;
    const auto before = view.appStatus.size() + view.devStatus.size();
    logic.OnDownloadMessage(&other, WM_NWDOWN_PROGRESS, 50, "x");
    logic.OnDownloadMessage(&other, WM_NWDOWN_FINISHED, 0, "x");
    EXPECT_EQ(view.appStatus.size() + view.devStatus.size(), before);
    EXPECT_EQ(view.appPos, 0);
    EXPECT_TRUE(view.questions.empty());
}

TEST(NwStartProgram, RunsWithoutShellAndReportsFailure)
{
    CTempFolder dir;
    const std::string marker = dir / "ran";
    // A file name a shell would split or expand is run as it stands.
    const std::string prog = dir / "inst $(x) 安装.exe";
    WriteAll(prog, "#!/bin/sh\necho ran > '" + marker + "'\n");
    ASSERT_TRUE(NwStartProgram(prog));
    for (int i = 0; i < 1000 && !fs::exists(marker); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_FALSE(NwStartProgram(dir / "missing.exe"));
    WriteAll(dir / "junk.exe", std::string("\x7f" "ELFjunk", 8));
    EXPECT_FALSE(NwStartProgram(dir / "junk.exe"));
}

} // namespace
