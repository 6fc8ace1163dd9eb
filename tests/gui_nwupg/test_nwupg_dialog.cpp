// The download-and-update dialog in the running program, end to end: the
// real main window and interface library against the simulated adapter, a
// local FTP server for the downloads (needs an X server). Buttons are
// clicked and questions answered through the X server.
#include <gtest/gtest.h>

#include <wx/wx.h>

#include <sys/stat.h>

#include <filesystem>

#include "FrameHarness.h"
#include "FtpTestServer.h"
#include "MainFrm.h"
#include "NwSoftUpgDlg.h"
#include "Resource.h"
#include "TestSigning.h"
#include "UpdateImage.h"
#include "UpdateQuestion.h"
#include "Watchdog.h"
#include "XInput.h"
#include "linsim.h"

namespace fs = std::filesystem;

namespace {

// Answers the next question box that shows with a real key press: once the
// box is on screen its window gets the keyboard focus and the key goes
// through the X server. The box's text is kept.
class CQuestionAnswerer {
public:
    void Arm(const char* pKey)
    {
        m_key = pKey;
        m_text.clear();
        m_source = g_timeout_add(50, &CQuestionAnswerer::Look, this);
    }
    ~CQuestionAnswerer()
    {
        if (m_source)
            g_source_remove(m_source);
    }
    const std::string& Text() const { return m_text; }

private:
    static gboolean Look(gpointer p)
    {
        auto* self = static_cast<CQuestionAnswerer*>(p);
        GList* all = gtk_window_list_toplevels();
        GtkWidget* box = nullptr;
        for (GList* i = all; i; i = i->next)
            if (GTK_IS_MESSAGE_DIALOG(i->data) && gtk_widget_get_mapped(GTK_WIDGET(i->data)))
                box = GTK_WIDGET(i->data);
        g_list_free(all);
        if (!box)
            return G_SOURCE_CONTINUE;
        gchar* text = nullptr;
        g_object_get(box, "text", &text, nullptr);
        self->m_text = text ? text : "";
        g_free(text);
        Display* d = XiDisplay();
        XSetInputFocus(d, GDK_WINDOW_XID(gtk_widget_get_window(box)), RevertToParent, CurrentTime);
        XSync(d, False);
        bool shift = false;
        const KeyCode kc = xinput_detail::Code(xinput_detail::Sym(self->m_key), &shift);
        XTestFakeKeyEvent(d, kc, True, CurrentTime);
        XTestFakeKeyEvent(d, kc, False, CurrentTime);
        XSync(d, False);
        self->m_source = 0;
        return G_SOURCE_REMOVE;
    }
    std::string m_key;
    std::string m_text;
    guint m_source = 0;
};

class NwUpgDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        frame = Frame();
        ASSERT_NE(frame, nullptr);
        linsim_reset();
        ASSERT_TRUE(server.Start(remote.path));
        t_NwDownSettings s;
        s.server = {"127.0.0.1", server.Port(), CFtpTestServer::kUser, CFtpTestServer::kPassword, "GBK"};
        s.strPublicKey = key.PublicHex();
        ASSERT_TRUE(SaveNwDownSettings(NwDownSettingsPath(AppFolder()), s));
        Messages().clear();
    }
    void TearDown() override
    {
        CUpdateQuestion::s_fnShown = nullptr;
        dlg.reset();
        Pump(20);
        if (frame->m_bDeviceOpen)
            frame->OnDeviceClose();
        std::error_code ec;
        fs::remove_all(NwDownloadFolder(AppFolder()), ec);
    }
    void Put(const std::string& name, const std::string& data, bool tamper)
    {
        WriteAll(remote / name, data);
        std::string sig = key.Sign(name, data);
        if (tamper)
            sig[5] ^= 0x10;
        WriteAll(remote / (name + ".sig"), sig);
    }
    // bRealQuestions: the question boxes are shown (and answered by a key).
    void OpenDialog(bool bRealQuestions = false)
    {
        dlg = std::make_unique<CNwSoftUpgDlg>(nullptr, frame);
        if (!bRealQuestions)
            dlg->m_fnAsk = [this](const std::string& text, bool) {
                questions.push_back(text);
                return true;
            };
        dlg->m_fnMessage = [this](const std::string& text) { messages.push_back(text); };
        ASSERT_TRUE(XiActivate(dlg.get()));
    }
    // A click on a button through the X server.
    void Click(int nID)
    {
        XiClickAt(dlg->FindWindow(nID));
    }

    CMainFrame* frame = nullptr;
    CTestKey key;
    CTempFolder remote;
    CFtpTestServer server;
    std::unique_ptr<CNwSoftUpgDlg> dlg;
    std::vector<std::string> questions, messages;
};

TEST_F(NwUpgDialogTest, StartsEmptyAndOpenButtonFollowsTheAdapter)
{
    OpenDialog();
    EXPECT_EQ(dlg->GetTitle(), U8("软件更新"));
    EXPECT_EQ(dlg->m_strAppStatus, "");
    EXPECT_EQ(dlg->m_strDevStatus, "");
    EXPECT_EQ(dlg->m_progressApp->GetValue(), 0);
    EXPECT_TRUE(dlg->m_btnOpenDevice->IsEnabled());
    Click(IDC_BTN_OPEN_DEVICE);
    EXPECT_EQ(frame->m_bDeviceOpen, 1);
    EXPECT_FALSE(dlg->m_btnOpenDevice->IsEnabled());
    dlg.reset();
    OpenDialog();
    EXPECT_FALSE(dlg->m_btnOpenDevice->IsEnabled());
}

TEST_F(NwUpgDialogTest, ThroughTheDialogWithRealInput)
{
    // Open the adapter, fetch the device software, answer Return (Yes is
    // the default) to the question: the adapter is updated and reconnected.
    const std::string image = RandomBytes(56 * 20 + 7, 11);
    Put("Fennick.qxa", image, false);
    OpenDialog(true);
    CQuestionAnswerer answer;
    ASSERT_TRUE(dlg->m_btnOpenDevice->IsEnabled());
    Click(IDC_BTN_OPEN_DEVICE);
    ASSERT_TRUE(WaitFor([&] { return frame->m_bDeviceOpen == 1; }));
    EXPECT_FALSE(dlg->m_btnOpenDevice->IsEnabled());
    answer.Arm("Return");
    Click(IDC_BTN_CHECK_DEV);
    ASSERT_TRUE(WaitFor([&] { return dlg->m_strDevStatus == U8("软件更新结束"); }, 60000)) << dlg->m_strDevStatus;
    EXPECT_EQ(answer.Text(), "下载完成，是否更新设备？");
    EXPECT_EQ(linsim_update_blocks(0), 21u);
    EXPECT_TRUE(ReadAll(NwDownloadFolder(AppFolder()) + "/Fennick.qxa") == image) << "file content differs";
    ASSERT_TRUE(WaitFor([&] { return frame->m_bDeviceOpen == 1; }));
    EXPECT_FALSE(dlg->m_btnOpenDevice->IsEnabled());
    EXPECT_TRUE(messages.empty());

    // The installer signed for its own name, served as the device software:
    // refused and deleted before the message; the status says so.
    const std::string installer = RandomBytes(3000, 12);
    WriteAll(remote / "Fennick.qxa", installer);
    WriteAll(remote / "Fennick.qxa.sig", key.Sign("Ostrel安装.exe", installer));
    bool fileAtMessage = true;
    dlg->m_fnMessage = [&](const std::string& text) {
        messages.push_back(text);
        fileAtMessage = fs::exists(NwDownloadFolder(AppFolder()) + "/Fennick.qxa");
    };
    fs::remove(NwDownloadFolder(AppFolder()) + "/Fennick.qxa");
    Click(IDC_BTN_CHECK_DEV);
    ASSERT_TRUE(WaitFor([&] { return !messages.empty(); }, 60000));
    EXPECT_EQ(messages, std::vector<std::string>{kNwSignFailedText});
    EXPECT_FALSE(fileAtMessage);
    EXPECT_EQ(dlg->m_strDevStatus, U8("签名校验失败，文件已删除"));
    EXPECT_EQ(dlg->m_progressDev->GetValue(), 0);
    EXPECT_EQ(linsim_update_blocks(0), 21u);

    // Answering No (the key's default) to the missing key's question
    // fetches nothing.
    t_NwDownSettings s;
    s.server = {"127.0.0.1", server.Port(), CFtpTestServer::kUser, CFtpTestServer::kPassword, "GBK"};
    ASSERT_TRUE(SaveNwDownSettings(NwDownSettingsPath(AppFolder()), s));
    dlg.reset();
    OpenDialog(true);
    answer.Arm("Return");
    Click(IDC_BTN_CHECK_APP);
    ASSERT_TRUE(WaitFor([&] { return !answer.Text().empty(); }));
    EXPECT_EQ(answer.Text(), kNwNoKeyQuestion);
    Pump(200);
    EXPECT_EQ(dlg->m_strAppStatus, "");
    EXPECT_FALSE(fs::exists(NwDownloadFolder(AppFolder()) + "/Ostrel安装.exe"));

    // Escape closes the dialog, as its close box does.
    ASSERT_TRUE(XiActivate(dlg.get()));
    XiKey("Escape");
    EXPECT_TRUE(WaitFor([&] { return !dlg->IsShown(); }));
}

// A settings file that is missing, or that is no file to read, is named
// with the full path where the program looks for it; nothing is asked and
// no connection is tried.
TEST_F(NwUpgDialogTest, SettingsFileThatIsNoFileIsNamedAndNothingDownloads)
{
    Put("Ostrel安装.exe", RandomBytes(2000, 13), false);
    const std::string settings = NwDownSettingsPath(AppFolder());
    const std::string saved = ReadAll(settings);
    const std::string unreadable = "无法读取下载设置文件 " + settings + ": ";
    struct {
        const char* what;
        std::function<void()> make;
        std::string said; // what the message begins with
    } cases[] = {
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0); }, unreadable},
        {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", settings); }, unreadable},
        {"too large", [&] { WriteAll(settings, saved + std::string(2 << 20, ';')); }, unreadable},
        {"missing", [] {}, "找不到下载设置文件 " + settings},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(settings);
        c.make();
        {
            CWatchdog dog(std::string("opening the dialog, settings file: ") + c.what);
            OpenDialog();
        }
        messages.clear();
        Click(IDC_BTN_CHECK_APP);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].rfind(c.said, 0), 0u) << messages[0];
        EXPECT_TRUE(questions.empty()) << "nothing is asked";
        Pump(100);
        EXPECT_EQ(dlg->m_strAppStatus, "") << "no connection is tried";
        EXPECT_FALSE(dlg->Logic().m_appDown.IsBusy());
        EXPECT_FALSE(fs::exists(NwDownloadFolder(AppFolder()) + "/Ostrel安装.exe"));
        dlg.reset();
    }
    fs::remove(settings);
    WriteAll(settings, saved);
}

TEST_F(NwUpgDialogTest, SignedImageUpdatesTheAdapterAndReconnects)
{
    const std::string image = RandomBytes(56 * 30 + 20, 9);
    Put("Fennick.qxa", image, false);
    frame->OnDeviceOpen();
    ASSERT_EQ(frame->m_bDeviceOpen, 1);
    OpenDialog();
    Click(IDC_BTN_CHECK_DEV);
    ASSERT_TRUE(WaitFor([&] { return !questions.empty(); }, 60000));
    EXPECT_EQ(questions, std::vector<std::string>{"下载完成，是否更新设备？"});
    EXPECT_TRUE(fs::exists(NwDownloadFolder(AppFolder()) + "/Fennick.qxa"));
    ASSERT_TRUE(WaitFor([&] { return dlg->m_strDevStatus == U8("软件更新结束"); }, 60000))
        << dlg->m_strDevStatus;
    EXPECT_EQ(linsim_update_blocks(0), 31u);
    // Closed for the update, opened again: the button is off again.
    ASSERT_TRUE(WaitFor([&] { return frame->m_bDeviceOpen == 1; }));
    EXPECT_FALSE(dlg->m_btnOpenDevice->IsEnabled());
    EXPECT_TRUE(messages.empty());
}

TEST_F(NwUpgDialogTest, ClosingDuringTheDeviceTransferStopsOnlyTheWorker)
{
    Put("Fennick.qxa", RandomBytes(56 * 200, 3), false);
    linsim_update_late(0, 0, 20); // every update reply 20 ms late: a slow transfer
    frame->OnDeviceOpen();
    OpenDialog();
    Click(IDC_BTN_CHECK_DEV);
    ASSERT_TRUE(WaitFor([&] { return linsim_update_blocks(0) >= 3; }, 60000));
    dlg.reset(); // returns once the worker has ended
    const uint32_t blocks = linsim_update_blocks(0);
    EXPECT_LT(blocks, 200u);
    Pump(200);
    EXPECT_EQ(linsim_update_blocks(0), blocks);
    // The adapter stays open; the frame's threads stay stopped.
    EXPECT_EQ(frame->m_bDeviceOpen, 1);
    EXPECT_EQ(frame->m_RecvThread.bRunning, 0);
    linsim_update_late(0, 0, -1);
}

TEST_F(NwUpgDialogTest, TamperedImageIsRefusedAndNothingIsFlashed)
{
    Put("Fennick.qxa", RandomBytes(2000, 4), true);
    frame->OnDeviceOpen();
    OpenDialog();
    Click(IDC_BTN_CHECK_DEV);
    ASSERT_TRUE(WaitFor([&] { return !messages.empty(); }, 60000));
    EXPECT_EQ(messages, std::vector<std::string>{kNwSignFailedText});
    EXPECT_TRUE(questions.empty());
    Pump(100);
    EXPECT_EQ(linsim_update_blocks(0), 0u);
    EXPECT_EQ(frame->m_bDeviceOpen, 1);
}

TEST_F(NwUpgDialogTest, InstallerDownloadShowsProgressAndAsks)
{
    Put("Ostrel安装.exe", RandomBytes(5000, 5), false);
    OpenDialog();
    bool started = false;
    dlg->Logic().m_fnStartProgram = [&](int, const std::string&) { return started = true; };
    dlg->m_fnAsk = [this](const std::string& text, bool) {
        questions.push_back(text);
        return false; // No: nothing is started, the file stays
    };
    XiClickAt(dlg->FindWindow(IDC_BTN_CHECK_APP), wxDefaultPosition, 1, 2); // twice, quickly
    ASSERT_TRUE(WaitFor([&] { return !questions.empty(); }, 60000));
    Pump(200);
    EXPECT_EQ(questions, std::vector<std::string>{"下载完成，是否安装？"});
    EXPECT_TRUE(WaitFor([&] { return dlg->m_strAppStatus == U8("软件下载结束"); })) << dlg->m_strAppStatus;
    EXPECT_EQ(dlg->m_progressApp->GetValue(), 100);
    EXPECT_FALSE(started);
    EXPECT_TRUE(fs::exists(NwDownloadFolder(AppFolder()) + "/Ostrel安装.exe"));
}

TEST_F(NwUpgDialogTest, CommandRunsTheDialogModally)
{
    bool seen = false;
    frame->CallAfter([&] {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<CNwSoftUpgDlg*>(w)) {
                seen = d->IsModal();
                d->EndModal(wxID_CANCEL);
            }
    });
    EXPECT_TRUE(frame->RunCommand(ID_NW_SOFT_UPGRADE));
    EXPECT_TRUE(seen);
}

TEST_F(NwUpgDialogTest, StartedInstallerEndsTheDialogThenClosesTheMainWindow)
{
    Put("Ostrel安装.exe", RandomBytes(3000, 6), false);
    // The close is recorded and refused here, so that the program stays.
    int closes = 0;
    auto veto = [&](wxCloseEvent& event) {
        ++closes;
        if (event.CanVeto())
            event.Veto();
        else
            event.Skip();
    };
    frame->Bind(wxEVT_CLOSE_WINDOW, veto);
    std::vector<std::string> run;
    frame->CallAfter([&] {
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<CNwSoftUpgDlg*>(w)) {
                d->m_fnAsk = [](const std::string&, bool) { return true; };
                d->Logic().m_fnStartProgram = [&](int, const std::string& path) {
                    run.push_back(path);
                    return true;
                };
                wxCommandEvent click(wxEVT_BUTTON, IDC_BTN_CHECK_APP);
                d->FindWindow(IDC_BTN_CHECK_APP)->GetEventHandler()->ProcessEvent(click);
            }
    });
    // Returns once the installer started and the dialog ended itself.
    EXPECT_TRUE(frame->RunCommand(ID_NW_SOFT_UPGRADE));
    EXPECT_EQ(run.size(), 1u);
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(WaitFor([&] { return closes == 1; }));
    frame->Unbind(wxEVT_CLOSE_WINDOW, veto);
    EXPECT_TRUE(frame->IsShown());
}

// The downloaded image's header is deciphered with the key material of
// Update.ini, as in the hex-view dialogs: the adapter gets the plain header.
TEST_F(NwUpgDialogTest, DeviceUpdateDeciphersWithTheKeyOfUpdateIni)
{
    const t_ImageKeyMaterial kOther = {{0x13, 0x57, 0x9B, 0xDF, 0x24, 0x68}, {0xAC, 0xE0, 0x11, 0x33},
                                       {0x55, 0x77, 0x99, 0xBB}};
    const std::string settings = UpdateSettingsFile(AppFolder());
    ASSERT_TRUE(WriteImageKeyMaterial(kOther, settings));
    std::string plain = RandomBytes(56 * 3, 12);
    std::string file = plain;
    DecipherImageHeader(reinterpret_cast<const uint8_t*>(plain.data()), reinterpret_cast<uint8_t*>(&file[0]), kOther);
    ASSERT_NE(file.substr(0, 16), plain.substr(0, 16));
    Put("Fennick.qxa", file, false);
    frame->OnDeviceOpen();
    ASSERT_EQ(frame->m_bDeviceOpen, 1);
    OpenDialog();
    linsim_clear_log();
    Click(IDC_BTN_CHECK_DEV);
    ASSERT_TRUE(WaitFor([&] { return dlg->m_strDevStatus == U8("软件更新结束"); }, 60000)) << dlg->m_strDevStatus;
    std::string sent;
    for (int i = 0; i < linsim_transfer_count(); ++i) {
        linsim_transfer t;
        if (linsim_get_transfer(i, &t) == 0 && t.endpoint == 0x01 && t.length == 63 && t.data[0] == 0x80 &&
            t.data[1] == LIN_UPD_DATA)
            sent.append(reinterpret_cast<const char*>(t.data + 7), t.data[6]);
    }
    EXPECT_EQ(sent, plain) << "header deciphered with the configured key";
    EXPECT_EQ(linsim_update_verified(0), 1);
    std::remove(settings.c_str());
}

// Esc during the device transfer asks first; "是" clicked with the mouse
// stops the transfer and gives the adapter back once: one stop-bus and one
// configuration on the wire, the frame's threads running again.
TEST_F(NwUpgDialogTest, EscapeDuringTheDeviceTransferAsksAndReconnectsOnce)
{
    Put("Fennick.qxa", RandomBytes(56 * 200, 13), false);
    linsim_update_late(0, 0, 10); // a slow transfer
    frame->OnDeviceOpen();
    OpenDialog();
    Click(IDC_BTN_CHECK_DEV);
    ASSERT_TRUE(WaitFor([&] { return linsim_update_blocks(0) >= 3; }, 60000));
    linsim_clear_log();
    int nQuestions = 0;
    CUpdateQuestion::s_fnShown = [&](wxDialog* pQuestion) {
        ++nQuestions;
        ASSERT_TRUE(XiActivate(pQuestion));
        XiClickAt(pQuestion->FindWindow(wxID_YES));
    };
    ASSERT_TRUE(XiActivate(dlg.get()));
    XiKey("Escape");
    CUpdateQuestion::s_fnShown = nullptr;
    EXPECT_EQ(nQuestions, 1);
    EXPECT_FALSE(dlg->IsShown()) << "closed";
    const uint32_t blocks = linsim_update_blocks(0);
    EXPECT_LT(blocks, 200u);
    Pump(200);
    EXPECT_EQ(linsim_update_blocks(0), blocks) << "the transfer stopped";
    int stopBus = 0, config = 0;
    for (int i = 0; i < linsim_transfer_count(); ++i) {
        linsim_transfer t;
        if (linsim_get_transfer(i, &t) != 0 || t.endpoint != 0x01)
            continue;
        stopBus += t.length == 1 && t.data[0] == 0x45;
        config += t.length == 8 && t.data[0] == 0x41;
    }
    EXPECT_EQ(stopBus, 1);
    EXPECT_EQ(config, 1);
    EXPECT_EQ(frame->m_bDeviceOpen, 1);
    EXPECT_EQ(frame->m_RecvThread.bRunning, 1);
    EXPECT_EQ(frame->m_MonitorThread.bRunning, 1);
    linsim_update_late(0, 0, -1);
}

} // namespace

int main(int argc, char** argv)
{
    return RunFrameTests(argc, argv);
}
