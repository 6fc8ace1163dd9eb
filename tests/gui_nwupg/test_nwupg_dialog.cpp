// The download-and-update dialog in the running program, end to end: the
// real main window and interface library against the simulated adapter, a
// local FTP server for the downloads (needs an X server).
#include <gtest/gtest.h>

#include <sodium.h>

#include <wx/wx.h>

#include <filesystem>

#include "FrameHarness.h"
#include "FtpTestServer.h"
#include "MainFrm.h"
#include "NwSoftUpgDlg.h"
#include "Resource.h"
#include "UpdateImage.h"
#include "UpdateQuestion.h"
#include "XInput.h"
#include "linsim.h"

namespace fs = std::filesystem;

namespace {

class NwUpgDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        frame = Frame();
        ASSERT_NE(frame, nullptr);
        linsim_reset();
        ASSERT_GE(sodium_init(), 0);
        crypto_sign_keypair(pk, sk);
        ASSERT_TRUE(server.Start(remote.path));
        t_NwDownSettings s;
        s.server = {"127.0.0.1", server.Port(), CFtpTestServer::kUser, CFtpTestServer::kPassword, "GBK"};
        s.strPublicKey = NwToHex(pk, sizeof pk);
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
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk);
        if (tamper)
            sig[5] ^= 0x10;
        WriteAll(remote / (name + ".sig"), std::string(reinterpret_cast<char*>(sig), sizeof sig));
    }
    void OpenDialog()
    {
        dlg = std::make_unique<CNwSoftUpgDlg>(nullptr, frame);
        dlg->m_fnAsk = [this](const std::string& text, bool) {
            questions.push_back(text);
            return true;
        };
        dlg->m_fnMessage = [this](const std::string& text) { messages.push_back(text); };
        dlg->Show();
        Pump(20);
    }
    void Click(int nID)
    {
        wxCommandEvent click(wxEVT_BUTTON, nID);
        click.SetEventObject(dlg->FindWindow(nID));
        dlg->FindWindow(nID)->GetEventHandler()->ProcessEvent(click);
    }

    CMainFrame* frame = nullptr;
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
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
    dlg->Logic().m_fnStartProgram = [&](const std::string&) { return started = true; };
    dlg->m_fnAsk = [this](const std::string& text, bool) {
        questions.push_back(text);
        return false; // No: nothing is started, the file stays
    };
    Click(IDC_BTN_CHECK_APP);
    Click(IDC_BTN_CHECK_APP);
    ASSERT_TRUE(WaitFor([&] { return !questions.empty(); }, 60000));
    EXPECT_EQ(questions, std::vector<std::string>{"下载完成，是否安装？"});
    EXPECT_EQ(dlg->m_strAppStatus, U8("软件下载结束"));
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
                d->Logic().m_fnStartProgram = [&](const std::string& path) {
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
