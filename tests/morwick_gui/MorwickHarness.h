// The demonstration dialog under test: built on the real interface library
// and the simulated adapter with its settings in a fresh folder, shown, and
// closed as the window's close box does; message boxes are recorded instead
// of shown. Packets the adapter received are read from the simulator's
// transfer log.
#ifndef TESTS_MORWICK_GUI_MORWICKHARNESS_H
#define TESTS_MORWICK_GUI_MORWICKHARNESS_H

#include <gtest/gtest.h>

#include <wx/wx.h>

#include <cstdint>
#include <string>
#include <vector>

#include "MorwickApp.h"
#include "MorwickDlg.h"
#include "TempFolder.h"
#include "WxWait.h"
#include "linsim.h"

inline wxString U8(const char* p)
{
    return wxString::FromUTF8(p);
}

// The last command packet with this code that reached the adapter (empty
// when none).
inline std::vector<uint8_t> LastWritten(uint8_t code)
{
    std::vector<uint8_t> out;
    linsim_transfer t;
    for (int i = 0; linsim_get_transfer(i, &t) == 0; ++i)
        if (t.endpoint == 0x01 && t.transferred > 0 && t.data[0] == code)
            out.assign(t.data, t.data + t.transferred);
    return out;
}

// How many command packets with this code reached the adapter.
inline int Written(uint8_t code)
{
    int n = 0;
    linsim_transfer t;
    for (int i = 0; linsim_get_transfer(i, &t) == 0; ++i)
        if (t.endpoint == 0x01 && t.transferred > 0 && t.data[0] == code)
            ++n;
    return n;
}

class MorwickDialogFixture : public TempFolderTest {
protected:
    void SetUp() override
    {
        linsim_reset();
        TempFolderTest::SetUp();
        folder = dir.string() + "/";
        dlg = Start();
        ASSERT_NE(dlg, nullptr);
    }
    void TearDown() override
    {
        linsim_set_traffic(0, nullptr, 0, 0);
        if (dlg)
            Finish();
        EXPECT_EQ(linsim_open_handles(), 0);
        TempFolderTest::TearDown();
    }

    CMorwickDlg* Start()
    {
        auto* d = new CMorwickDlg(nullptr, MorwickSettingsFile(folder));
        d->m_fnMessageBox = [this](const wxString& s) { messages.push_back(s); };
        d->Show();
        WaitFor([d] { return d->IsShownOnScreen(); });
        Pump(30);
        return d;
    }
    // Closes the dialog as the window's close box does.
    void Finish()
    {
        dlg->Close();
        Pump(30);
        dlg = nullptr;
    }

    std::string folder;
    CMorwickDlg* dlg = nullptr;
    std::vector<wxString> messages;
};

#endif
