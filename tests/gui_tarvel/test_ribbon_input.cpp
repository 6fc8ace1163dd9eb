// The main window's ribbon driven as a user drives it: clicks and key presses
// go through the X server (XTest) into the running program, which talks to
// the simulated adapter through the real interface library. What a choice
// does is read where it ends up: the packet the adapter received, the trace
// rows, the saved settings record (on an X server of its own).
#include <gtest/gtest.h>

#include <wx/clipbrd.h>
#include <wx/ribbon/bar.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/tooltip.h>
#include <wx/wx.h>

#include <cstdint>
#include <functional>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BUSTraceListCtrl.h"
#include "FrameHarness.h"
#include "LinOpInfo.h"
#include "LinProtocol.h"
#include "LinRibbonRules.h"
#include "MainFrm.h"
#include "MainRibbonBar.h"
#include "ProfileIni.h"
#include "Resource.h"
#include "SaveWindow.h"
#include "SendDataDlg.h"
#include "XInput.h"
#include "XTPControlMaskEdit.h"
#include "linsim.h"

namespace {

// ---- what the adapter received ----

// The last command packet of this code written since the log was cleared
// (empty when none).
std::vector<uint8_t> LastCommand(uint8_t byCode)
{
    std::vector<uint8_t> packet;
    linsim_transfer t;
    for (int i = 0; linsim_get_transfer(i, &t) == 0; ++i)
        if (t.endpoint == LIN_EP_CMD_OUT && t.length > 0 && t.data[0] == byCode)
            packet.assign(t.data, t.data + std::min(t.length, 64));
    return packet;
}

uint32_t BaudAt(const std::vector<uint8_t>& p, size_t offset)
{
    if (p.size() < offset + 4)
        return 0;
    return uint32_t(p[offset]) | uint32_t(p[offset + 1]) << 8 | uint32_t(p[offset + 2]) << 16 |
           uint32_t(p[offset + 3]) << 24;
}

// ---- the drop-down list of a combo box ----

// Screen rectangles of the entries of the drop-down list that is shown now
// (GTK shows it as a pop-up menu of one item per entry), empty when none is.
std::vector<wxRect> ShownListEntries()
{
    std::vector<wxRect> rects;
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l; l = l->next) {
        GtkWidget* top = GTK_WIDGET(l->data);
        if (!gtk_widget_get_mapped(top) || gtk_window_get_window_type(GTK_WINDOW(top)) != GTK_WINDOW_POPUP)
            continue;
        GtkWidget* menu = gtk_bin_get_child(GTK_BIN(top));
        if (!menu || !GTK_IS_MENU(menu))
            continue;
        GdkWindow* gdk = gtk_widget_get_window(top);
        int ox = 0, oy = 0;
        gdk_window_get_origin(gdk, &ox, &oy);
        GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
        for (GList* k = items; k; k = k->next) {
            GtkWidget* item = GTK_WIDGET(k->data);
            int x = 0, y = 0;
            gtk_widget_translate_coordinates(item, top, 0, 0, &x, &y);
            GtkAllocation a;
            gtk_widget_get_allocation(item, &a);
            rects.emplace_back(ox + x, oy + y, a.width, a.height);
        }
        g_list_free(items);
    }
    g_list_free(tops);
    return rects;
}

enum class Pick {
    Mouse,        // the list's button, then a click on the entry
    KeyboardList, // Alt+Down drops the list, arrow keys, Return
    ArrowKeys,    // arrow keys in the box itself, list closed
};

const char* PickName(Pick how)
{
    switch (how) {
    case Pick::Mouse:
        return "mouse";
    case Pick::KeyboardList:
        return "keyboard list";
    case Pick::ArrowKeys:
        return "arrow keys";
    }
    return "";
}

// Puts the keyboard into the text part of a combo box as a click does.
void ClickIntoText(wxWindow* pBox)
{
    XiClickAt(pBox, wxPoint(12, pBox->GetClientSize().y / 2));
}

void PressArrows(int nFrom, int nTo)
{
    for (int i = nFrom; i < nTo; ++i)
        XiKey("Down");
    for (int i = nFrom; i > nTo; --i)
        XiKey("Up");
}

// Chooses entry nEntry of a combo box whose list shows nShown as its current
// entry. Returns false when the list could not be worked.
bool Choose(wxComboBox* pBox, int nShown, int nEntry, Pick how)
{
    switch (how) {
    case Pick::Mouse: {
        const wxSize s = pBox->GetClientSize();
        XiClickAt(pBox, wxPoint(s.x - 8, s.y / 2));
        std::vector<wxRect> entries;
        if (!WaitFor([&] { return (entries = ShownListEntries()).size() == pBox->GetCount(); }))
            return false;
        XiSettle(); // the menu takes the pointer only once it is up
        const wxPoint c = entries[static_cast<size_t>(nEntry)].GetPosition() +
                          wxPoint(entries[static_cast<size_t>(nEntry)].width / 2,
                                  entries[static_cast<size_t>(nEntry)].height / 2);
        XiMoveTo(c.x, c.y);
        XiClick();
        return WaitFor([] { return ShownListEntries().empty(); });
    }
    case Pick::KeyboardList:
        ClickIntoText(pBox);
        XiKey("alt+Down");
        if (!WaitFor([&] { return ShownListEntries().size() == pBox->GetCount(); }))
            return false;
        XiSettle();
        PressArrows(nShown, nEntry);
        XiKey("Return");
        return WaitFor([] { return ShownListEntries().empty(); });
    case Pick::ArrowKeys:
        ClickIntoText(pBox);
        PressArrows(nShown, nEntry);
        return true;
    }
    return false;
}

// Runs fn from whatever event loop runs once cond holds (checked every
// 20 ms, for at most 5 s): the way to act while a modal window or a menu
// runs its own loop.
class CWhenReady : public wxTimer {
public:
    CWhenReady(std::function<bool()> cond, std::function<void()> fn)
        : m_cond(std::move(cond)), m_fn(std::move(fn)), m_end(wxGetLocalTimeMillis() + 5000)
    {
        Start(20);
    }
    void Notify() override
    {
        if (m_cond()) {
            Stop();
            m_fn();
        } else if (wxGetLocalTimeMillis() > m_end) {
            Stop();
        }
    }

private:
    std::function<bool()> m_cond;
    std::function<void()> m_fn;
    wxLongLong m_end;
};

// A click at a screen point from inside another loop (no pumping here).
void RawClickAt(const wxPoint& p)
{
    Display* d = XiDisplay();
    XTestFakeMotionEvent(d, -1, p.x, p.y, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
}

// The modal dialog that runs now, or nullptr.
wxDialog* ModalDialog()
{
    for (wxWindow* pWnd : wxTopLevelWindows)
        if (auto* pDlg = dynamic_cast<wxDialog*>(pWnd))
            if (pDlg->IsModal())
                return pDlg;
    return nullptr;
}

// Ends the next modal dialog once it runs, noting its title.
class CModalCloser : public CWhenReady {
public:
    CModalCloser()
        : CWhenReady([] { return ModalDialog() != nullptr; },
                     [this] {
                         m_strTitle = ModalDialog()->GetTitle();
                         m_bShown = true;
                         ModalDialog()->EndModal(wxID_CANCEL);
                     })
    {
    }
    bool m_bShown = false;
    wxString m_strTitle;
};

// Clicks the button of a ribbon button bar.
void ClickRibbonButton(CMainFrame* f, int nID)
{
    wxRibbonButtonBar* pBar = f->GetButtonBarOf(nID);
    ASSERT_NE(pBar, nullptr) << nID;
    const wxRect r = pBar->GetItemRect(nID);
    XiClickAt(pBar, wxPoint(r.x + r.width / 2, r.y + r.height / 2));
}

t_LinOpInfo SavedRecord(CMainFrame* f)
{
    t_LinOpInfo info{};
    f->SaveSettings(); // what the window's close writes
    EXPECT_TRUE(GetPrivateProfileStruct(LIN_OPINFO_SECTION, LIN_OPINFO_KEY, &info, sizeof info,
                                        f->GetSettingsFile()));
    std::filesystem::remove(f->GetSettingsFile());
    return info;
}

class RibbonInputTest : public testing::Test {
protected:
    void SetUp() override
    {
        frame = Frame();
        ASSERT_NE(frame, nullptr);
        linsim_reset();
        Messages().clear();
        frame->m_pTraceView->ClearList();
        ASSERT_TRUE(XiActivate(frame));
        frame->GetRibbonBar()->SetActivePage(static_cast<size_t>(0));
        XiSettle();
    }

    void TearDown() override
    {
        linsim_set_traffic(0, nullptr, 0, 0);
        XiKey("Escape"); // a list left dropped down
        if (frame->m_bDeviceOpen)
            frame->CloseDeviceForUpdate();
        ResetFrameControls(frame);
        std::filesystem::remove(frame->GetSettingsFile());
        Pump();
    }

    // A key that connects or disconnects, and the adapter's state after it.
    void Key(const char* pKey, int nOpenAfter)
    {
        ASSERT_TRUE(XiKey(pKey));
        ASSERT_TRUE(WaitFor([&] { return frame->m_bDeviceOpen == nOpenAfter; })) << pKey;
    }

    CMainFrame* frame = nullptr;
};


// ---- the three lists ----

// Each entry of each list, chosen by mouse, from the dropped list by keys,
// and by arrow keys in the closed box, starting from another entry: the
// connect (F5) configures the adapter with it, the list's own command sends
// it to the open adapter, and the settings record keeps it.
TEST_F(RibbonInputTest, EveryListEntryChosenByMouseOrKeysReachesTheAdapterAndTheSettings)
{
    using Packet = std::vector<uint8_t>;
    struct ListCase {
        const char* pName;
        wxComboBox* CMainFrame::*pBox;
        int nCount;
        uint32_t (*fnValue)(int nEntry);           // what the adapter gets for an entry
        uint32_t (*fnInInit)(const Packet& p);     // ... read from the 0x41 packet
        const char* pSetKey;                       // the list's own command
        uint8_t bySetCode;
        uint32_t (*fnInSet)(const Packet& p);      // ... read from its packet
        int (*fnRecordEntry)(const t_LinOpInfo& r); // the entry in the settings record
    };
    const ListCase lists[] = {
        {"work mode", &CMainFrame::m_pComboWorkMode, 4, [](int n) { return uint32_t(n); },
         [](const Packet& p) { return p.size() > 2 ? uint32_t(p[2]) : 0xFFFFFFFFu; }, "ctrl+e", LIN_CMD_SET_PARAM,
         [](const Packet& p) { return p.size() > 2 ? uint32_t(p[2]) : 0xFFFFFFFFu; },
         [](const t_LinOpInfo& r) { return int(r.byWorkMode); }},
        {"baud", &CMainFrame::m_pComboBaud, 6, [](int n) { return uint32_t(g_LinBaudList[n]); },
         [](const Packet& p) { return BaudAt(p, 3); }, "ctrl+e", LIN_CMD_SET_PARAM,
         [](const Packet& p) { return BaudAt(p, 3); }, [](const t_LinOpInfo& r) { return int(r.dwBaudEntry); }},
        {"resistor", &CMainFrame::m_pComboRes, 6, [](int n) { return uint32_t(n); },
         [](const Packet& p) { return p.size() > 7 ? uint32_t(p[7]) : 0xFFFFFFFFu; }, "ctrl+r", LIN_CMD_SET_VRES,
         [](const Packet& p) { return p.size() > 2 ? uint32_t(p[2]) : 0xFFFFFFFFu; },
         [](const t_LinOpInfo& r) { return int(r.byResistor); }},
    };
    for (const ListCase& list : lists) {
        wxComboBox* pBox = frame->*list.pBox;
        for (Pick how : {Pick::Mouse, Pick::KeyboardList, Pick::ArrowKeys}) {
            for (int k = 0; k < list.nCount; ++k) {
                SCOPED_TRACE(testing::Message() << list.pName << " entry " << k << " by " << PickName(how));
                const int start = (k + 1) % list.nCount;
                pBox->SetSelection(start);
                ASSERT_TRUE(Choose(pBox, start, k, how));
                EXPECT_EQ(pBox->GetValue(), pBox->GetString(static_cast<unsigned>(k)));
                EXPECT_EQ(pBox->GetSelection(), k);

                // F5 configures the adapter with the chosen entry.
                linsim_clear_log();
                Key("F5", 1);
                EXPECT_EQ(list.fnInInit(LastCommand(LIN_CMD_SET_INIT_CONFIG)), list.fnValue(k));

                // Chosen again while connected: the list's command sends it.
                pBox->SetSelection(start);
                ASSERT_TRUE(Choose(pBox, start, k, how));
                linsim_clear_log();
                Messages().clear();
                ASSERT_TRUE(XiKey(list.pSetKey));
                ASSERT_TRUE(WaitFor([] { return !Messages().empty(); }));
                EXPECT_EQ(Messages().back(), U8("设置成功!"));
                EXPECT_EQ(list.fnInSet(LastCommand(list.bySetCode)), list.fnValue(k));

                // The settings record keeps the entry (and the baud box's text).
                const t_LinOpInfo record = SavedRecord(frame);
                EXPECT_EQ(list.fnRecordEntry(record), k);
                if (list.pBox == &CMainFrame::m_pComboBaud) {
                    EXPECT_EQ(record.nBaud, int32_t(g_LinBaudList[k]));
                }
                Key("F6", 0);
            }
        }
    }
}

// A rate typed into the baud box is what the adapter gets (clamped to
// 1200..100000); the selected entry stays as chosen, and a later choice from
// the list replaces the typed text.
TEST_F(RibbonInputTest, TypedBaudRateReachesTheAdapterAndKeepsTheChosenEntry)
{
    wxComboBox* pBaud = frame->m_pComboBaud;
    const struct {
        const char* pTyped; // empty: the text is deleted
        uint32_t dwSent;
        const char* pShown; // the box afterwards
        int32_t nStored;    // the rate in the settings record
    } cases[] = {
        {"10400", 10400, "10400", 10400}, {"150000", 100000, "150000", 150000}, {"300", 1200, "300", 300},
        {"19200x", 19200, "19200x", 19200}, {"1200", 1200, "1200", 1200},    {"100000", 100000, "100000", 100000},
        {"", 9600, "9600", 9600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("typed '") + c.pTyped + "'");
        pBaud->SetSelection(1); // "2400"
        ClickIntoText(pBaud);
        XiKey("ctrl+a");
        if (*c.pTyped)
            XiType(c.pTyped);
        else
            XiKey("Delete");
        EXPECT_EQ(pBaud->GetValue(), wxString(c.pTyped));
        linsim_clear_log();
        Key("F5", 1);
        EXPECT_EQ(BaudAt(LastCommand(LIN_CMD_SET_INIT_CONFIG), 3), c.dwSent);
        EXPECT_EQ(pBaud->GetValue(), wxString(c.pShown));
        EXPECT_EQ(pBaud->GetSelection(), 1);
        const t_LinOpInfo record = SavedRecord(frame);
        EXPECT_EQ(record.dwBaudEntry, 1u);
        EXPECT_EQ(record.nBaud, c.nStored);
        Key("F6", 0);
    }

    // Typed while connected: Ctrl+E sends the typed rate with the mode.
    pBaud->SetSelection(3);
    Key("F5", 1);
    ClickIntoText(pBaud);
    XiKey("ctrl+a");
    XiType("10400");
    linsim_clear_log();
    Messages().clear();
    XiKey("ctrl+e");
    ASSERT_TRUE(WaitFor([] { return !Messages().empty(); }));
    EXPECT_EQ(Messages().back(), U8("设置成功!"));
    EXPECT_EQ(BaudAt(LastCommand(LIN_CMD_SET_PARAM), 3), 10400u);
    EXPECT_EQ(pBaud->GetSelection(), 3);

    // A choice from the list after the typing: its rate and its entry.
    ASSERT_TRUE(Choose(pBaud, -1, 5, Pick::Mouse));
    EXPECT_EQ(pBaud->GetValue(), "38400");
    EXPECT_EQ(pBaud->GetSelection(), 5);
    linsim_clear_log();
    Messages().clear();
    XiKey("ctrl+e");
    ASSERT_TRUE(WaitFor([] { return !Messages().empty(); }));
    EXPECT_EQ(BaudAt(LastCommand(LIN_CMD_SET_PARAM), 3), 38400u);
    const t_LinOpInfo record = SavedRecord(frame);
    EXPECT_EQ(record.dwBaudEntry, 5u);
    EXPECT_EQ(record.nBaud, 38400);
    Key("F6", 0);
}

// ---- the filter boxes ----

// Keys typed into the two-digit hexadecimal boxes: a digit goes in at the
// caret and pushes the rest right, letters become upper case, a selection
// typed over takes the digit and "0"s, Delete's gap is filled with "0", a
// paste is typed digit by digit ("0x3C" as "3C"); Backspace, anything but a
// hexadecimal digit (a shifted symbol, a character an input method commits)
// and a paste the box cannot take as written change nothing, the selection
// and its caret end included.
TEST_F(RibbonInputTest, FilterBoxesTakeTypedAndPastedHexDigits)
{
    struct Case {
        bool bMask; // the mask box, else the identifier box
        const char* pStart;
        const char* pClipboard; // set before the keys (nullptr: left as it is)
        std::vector<std::string> keys;
        const char* pText;
        long nCaret;
        long nSelEnd = -1; // the end of the selection afterwards; -1: a caret only
    };
    const Case cases[] = {
        {true, "FF", nullptr, {"Home", "1"}, "1F", 1},
        {true, "FF", nullptr, {"Home", "1", "a"}, "1A", 2},
        {false, "1F", nullptr, {"End", "2"}, "1F", 2},
        {false, "AB", nullptr, {"ctrl+a", "3"}, "30", 1},
        {false, "AB", nullptr, {"ctrl+a", "d", "E"}, "DE", 2},
        {true, "AB", nullptr, {"Home", "shift+Right", "c"}, "CB", 1},
        {true, "AB", nullptr, {"Home", "Right", "7"}, "A7", 2},
        {true, "AB", nullptr, {"Home", "g"}, "AB", 0},
        {true, "AB", nullptr, {"Home", "space"}, "AB", 0},
        {true, "AB", nullptr, {"Home", "minus"}, "AB", 0},
        {false, "AB", nullptr, {"End", "BackSpace"}, "AB", 2},
        {false, "AB", nullptr, {"Home", "Delete"}, "B0", 0},
        {false, "AB", nullptr, {"ctrl+a", "Delete"}, "00", 0},
        {true, "AB", "3c", {"ctrl+a", "ctrl+v"}, "3C", 2},
        {false, "AB", "5", {"End", "shift+Left", "shift+Insert"}, "A5", 2},
        {true, "AB", "0x3C", {"ctrl+a", "ctrl+v"}, "3C", 2},
        {false, "AB", "0X3c\n", {"ctrl+a", "shift+Insert"}, "3C", 2},
        {true, "3C", nullptr, {"ctrl+a", "numbersign", "5"}, "50", 1},
        // refused over a selection: text and selection stay
        {true, "55", "zz", {"ctrl+a", "ctrl+v"}, "55", 0, 2},
        {true, "55", " -", {"ctrl+a", "shift+Insert"}, "55", 0, 2},
        {true, "55", nullptr, {"ctrl+a", "g"}, "55", 0, 2},
        {true, "55", nullptr, {"ctrl+a", "space", "minus", "G"}, "55", 0, 2},
        {true, "55", nullptr, {"ctrl+a", "BackSpace"}, "55", 0, 2},
        {false, "AB", nullptr, {"Home", "shift+Right", "z"}, "AB", 0, 1},
        {false, "AB", nullptr, {"End", "shift+Left", "space"}, "AB", 1, 2},
        {false, "AB", "xyz", {"End", "shift+Left", "ctrl+v"}, "AB", 1, 2},
        {false, "AB", "x-", {"Home", "ctrl+v"}, "AB", 0},
        {true, "AB", "x7", {"Home", "ctrl+v"}, "AB", 0},
        {true, "AB", "0x3C", {"Home", "Right", "ctrl+v"}, "AB", 1},
        {true, "AB", "ABC", {"ctrl+a", "ctrl+v"}, "AB", 0, 2},
        // the caret stays at its end of the selection
        {true, "AB", nullptr, {"Home", "shift+Right", "BackSpace", "shift+Right"}, "AB", 0, 2},
        {false, "AB", nullptr, {"End", "shift+Left", "BackSpace", "shift+Left"}, "AB", 0, 2},
        {true, "AB", nullptr, {"Home", "shift+Right", "g", "shift+Right"}, "AB", 0, 2},
        // shifted symbols, a dead key, GTK's Unicode entry, Escape during a
        // composition
        {true, "3C", nullptr, {"ctrl+a", "numbersign", "percent", "asterisk"}, "3C", 0, 2},
        {false, "AB", nullptr, {"Home", "shift+Right", "exclam", "shift+Right"}, "AB", 0, 2},
        {true, "55", nullptr, {"ctrl+a", "dead_acute", "a"}, "55", 0, 2},
        {true, "55", nullptr, {"ctrl+a", "ctrl+shift+u", "4", "e", "2", "d", "Return"}, "55", 0, 2},
        {false, "AB", nullptr, {"Home", "shift+Right", "ctrl+shift+u", "2", "3", "space"}, "AB", 0, 1},
        {false, "AB", nullptr, {"Home", "ctrl+shift+u", "3", "0", "Escape"}, "AB", 0},
        // GTK's overwrite mode (Insert) changes nothing of the rules.
        {true, "FF", nullptr, {"Insert", "Home", "1", "Insert"}, "1F", 1},
        {true, "AB", nullptr, {"Insert", "End", "shift+Left", "c", "Insert"}, "AC", 2},
    };
    for (const Case& c : cases) {
        std::string keys;
        for (const std::string& k : c.keys)
            keys += k + " ";
        SCOPED_TRACE(std::string(c.bMask ? "mask " : "id ") + c.pStart + ": " + keys);
        CXTPControlMaskEdit* pBox = c.bMask ? frame->m_pEditFilterMask : frame->m_pEditFilterID;
        pBox->SetEditText(c.pStart);
        if (c.pClipboard && wxTheClipboard->Open()) {
            wxTheClipboard->SetData(new wxTextDataObject(c.pClipboard));
            wxTheClipboard->Close();
        }
        XiClickAt(pBox);
        for (const std::string& k : c.keys) {
            if (k.rfind("dead_", 0) == 0) {
                ASSERT_TRUE(XiMapKey(k)) << k;
            }
            ASSERT_TRUE(XiKey(k));
        }
        EXPECT_FALSE(IsComposing(pBox));
        EXPECT_EQ(pBox->GetValue().ToStdString(), c.pText);
        long from = -1, to = -1;
        pBox->GetSelection(&from, &to);
        EXPECT_EQ(from, c.nCaret);
        EXPECT_EQ(to, c.nSelEnd < 0 ? c.nCaret : c.nSelEnd);
    }
}

void TypeInto(CXTPControlMaskEdit* pBox, const char* pDigits)
{
    XiClickAt(pBox);
    XiKey("ctrl+a");
    XiType(pDigits);
}

// The identifiers of the frames the trace shows from now on.
std::set<std::string> TracedIDs(CMainFrame* frame)
{
    // Frames read before the switch may still be on their way into the
    // trace. They come in order: once the newest row is a frame the adapter
    // sent after the switch (its first four data bytes count the frames),
    // the earlier ones are all in, and the clear takes them away.
    const uint32_t first = linsim_records_generated();
    EXPECT_TRUE(WaitFor([frame, first] {
        CBUSTraceItem last;
        const int n = frame->m_pTraceView->GetTraceCount();
        if (n == 0 || frame->m_pTraceView->GetItem(n - 1, last) < 0)
            return false;
        std::istringstream data(last.m_strData);
        uint32_t seq = 0;
        for (int i = 0; i < 4; ++i) {
            unsigned byte = 0;
            if (!(data >> std::hex >> byte))
                return false;
            seq |= uint32_t(byte) << (8 * i);
        }
        return seq >= first;
    }));
    frame->m_pTraceView->ClearList();
    WaitFor([frame] { return frame->m_pTraceView->GetTraceCount() >= 40; });
    std::set<std::string> seen;
    for (const CBUSTraceItem& r : TraceRows(frame))
        seen.insert(r.m_strPID);
    return seen;
}

// A key or a paste that brings no hexadecimal digit changes nothing in a
// filter box, and so the filter that the boxes give when it is switched is
// the one typed before.
TEST_F(RibbonInputTest, RefusedKeysAndPastesLeaveTheFilterAsTyped)
{
    const uint8_t ids[] = {0x01, 0x13, 0x23, 0x10, 0x3C};
    linsim_set_traffic(1000, ids, 5, 8);
    Key("F5", 1);
    TypeInto(frame->m_pEditFilterMask, "0f");
    TypeInto(frame->m_pEditFilterID, "03");
    if (wxTheClipboard->Open()) {
        wxTheClipboard->SetData(new wxTextDataObject("zz"));
        wxTheClipboard->Close();
    }
    XiClickAt(frame->m_pEditFilterMask);
    XiKey("ctrl+a");
    XiKey("ctrl+v");
    XiKey("g");
    XiClickAt(frame->m_pEditFilterID);
    XiKey("ctrl+a");
    XiKey("space");
    XiKey("shift+Insert");
    EXPECT_EQ(frame->m_pEditFilterMask->GetValue().ToStdString(), "0F");
    EXPECT_EQ(frame->m_pEditFilterID->GetValue().ToStdString(), "03");
    XiKey("ctrl+f");
    EXPECT_TRUE(frame->m_pCheckFilter->GetValue());
    EXPECT_EQ(TracedIDs(frame), (std::set<std::string>{"0x13", "0x23"}));
    const t_LinOpInfo record = SavedRecord(frame);
    EXPECT_EQ(record.byFilterMask, 0x0F);
    EXPECT_EQ(record.byFilterID, 0x03);
    Key("F6", 0);
}

// Mask and identifier typed into their boxes filter the trace once the
// filter is switched (Ctrl+F or its check box); typing while it is on
// changes nothing until it is switched again.
TEST_F(RibbonInputTest, TypedFilterValuesDecideWhatTheTraceShows)
{
    const uint8_t ids[] = {0x01, 0x13, 0x23, 0x10, 0x3C};
    linsim_set_traffic(1000, ids, 5, 8);
    Key("F5", 1);

    auto tracedIDs = [this] { return TracedIDs(frame); };
    wxCheckBox* pCheck = frame->m_pCheckFilter;

    TypeInto(frame->m_pEditFilterMask, "0f");
    TypeInto(frame->m_pEditFilterID, "03");
    ASSERT_EQ(frame->m_pEditFilterMask->GetValue(), "0F");
    ASSERT_EQ(frame->m_pEditFilterID->GetValue(), "03");
    XiKey("ctrl+f");
    EXPECT_TRUE(pCheck->GetValue());
    EXPECT_EQ(tracedIDs(), (std::set<std::string>{"0x13", "0x23"}));

    // Typed while on: the filter keeps 0F/03 until it is switched.
    TypeInto(frame->m_pEditFilterID, "10");
    EXPECT_EQ(tracedIDs(), (std::set<std::string>{"0x13", "0x23"}));
    XiClickAt(pCheck, wxPoint(8, pCheck->GetClientSize().y / 2));
    EXPECT_FALSE(pCheck->GetValue());
    EXPECT_EQ(frame->m_bFilterOn, 0);
    EXPECT_EQ(tracedIDs(), (std::set<std::string>{"0x01", "0x13", "0x23", "0x10", "0x3C"}));
    XiClickAt(pCheck, wxPoint(8, pCheck->GetClientSize().y / 2));
    EXPECT_TRUE(pCheck->GetValue());
    EXPECT_EQ(tracedIDs(), (std::set<std::string>{"0x10"}));

    // Identifier FF: frames with any bit of the mask set.
    TypeInto(frame->m_pEditFilterMask, "30");
    TypeInto(frame->m_pEditFilterID, "ff");
    XiKey("ctrl+f");
    XiKey("ctrl+f");
    EXPECT_EQ(tracedIDs(), (std::set<std::string>{"0x13", "0x23", "0x10", "0x3C"}));

    // The record keeps what the boxes show.
    const t_LinOpInfo record = SavedRecord(frame);
    EXPECT_EQ(record.byFilterMask, 0x30);
    EXPECT_EQ(record.byFilterID, 0xFF);
    EXPECT_EQ(record.nFilterOn, 1);
}


// ---- shortcuts ----

// Every shortcut pressed with the keyboard in each kind of place a user
// leaves it (the trace, a list box's text, a filter box, a check box), with
// the adapter closed and open: the device commands act only while open (F5
// only while closed), the display commands always.
TEST_F(RibbonInputTest, ShortcutsActFromEveryPlaceByTheAdapterState)
{
    int nSaveDialogs = 0;
    frame->GetSaveWindow()->m_fnSaveDialog = [&nSaveDialogs](std::string&) {
        ++nSaveDialogs;
        return false; // cancelled
    };
    wxWindow* pSendDlg = frame->m_pDlgSendData;
    wxWindow* places[] = {frame->m_pTraceView->GetListCtrl(), frame->m_pComboWorkMode, frame->m_pComboBaud,
                          frame->m_pEditFilterMask, frame->m_pCheckShowSend};
    const char* placeNames[] = {"trace", "work mode box", "baud box", "mask box", "check box"};

    for (int open = 0; open <= 1; ++open) {
        for (size_t p = 0; p < sizeof places / sizeof places[0]; ++p) {
            SCOPED_TRACE(testing::Message() << (open ? "open, " : "closed, ") << placeNames[p]);
            if (frame->m_bDeviceOpen != open) {
                ASSERT_TRUE(open ? frame->RunCommand(ID_DEVICE_OPEN) : frame->RunCommand(ID_DEVICE_CLOSE));
            }
            if (p == 0 || p == 4)
                XiClickAt(places[p], wxPoint(8, 8));
            else
                ClickIntoText(places[p]);

            // F1 empties the trace.
            for (int i = 0; i < 3; ++i) {
                CBUSTraceItem row;
                tLinMsg msg{};
                row.SetFrame(msg, false);
                frame->m_pTraceView->AddItem(row);
            }
            XiKey("F1");
            EXPECT_EQ(frame->m_pTraceView->GetTraceCount(), 0) << "F1";

            // F2, F3, F4, Ctrl+F flip their option and check box, twice.
            const struct {
                const char* pKey;
                int nOption;
                wxCheckBox* pBox;
            } toggles[] = {{"F2", ID_OPTION_AUTOSCROLL, frame->m_pCheckAutoScroll},
                           {"F3", ID_OPTION_PAUSE, frame->m_pCheckPause},
                           {"F4", ID_OPTION_SHOWSEND, frame->m_pCheckShowSend},
                           {"ctrl+f", ID_OPTION_FILTER, frame->m_pCheckFilter}};
            for (const auto& t : toggles) {
                const int before = frame->m_nOptionCheck[t.nOption];
                XiKey(t.pKey);
                EXPECT_EQ(frame->m_nOptionCheck[t.nOption], 1 - before) << t.pKey;
                EXPECT_EQ(t.pBox->GetValue(), before == 0) << t.pKey;
                XiKey(t.pKey);
                EXPECT_EQ(frame->m_nOptionCheck[t.nOption], before) << t.pKey;
                EXPECT_EQ(t.pBox->GetValue(), before == 1) << t.pKey;
            }

            // The commands that need an open adapter.
            Messages().clear();
            linsim_clear_log();
            XiKey("ctrl+e");
            XiKey("ctrl+r");
            XiKey("ctrl+b");
            if (open)
                WaitFor([&] { return Messages().size() >= 3u; });
            EXPECT_EQ(Messages().size(), open ? 3u : 0u);
            EXPECT_EQ(LastCommand(LIN_CMD_SET_PARAM).empty(), !open);
            EXPECT_EQ(LastCommand(LIN_CMD_SET_VRES).empty(), !open);
            // A detection answered: the rate lands in the baud box; put it back.
            if (open) {
                EXPECT_TRUE(WaitFor([&] { return frame->m_bDetectBaud == 0; }));
                Pump(20);
                frame->m_pComboBaud->SetSelection(3);
                frame->m_pComboBaud->SetValue("9600");
            }

            nSaveDialogs = 0;
            XiKey("ctrl+s");
            XiKey("ctrl+shift+s");
            EXPECT_EQ(nSaveDialogs, open ? 2 : 0);

            XiKey("F9");
            EXPECT_EQ(pSendDlg->IsShown(), open == 1) << "F9";
            pSendDlg->Hide();
            XiActivate(frame);

            // F5 connects only while closed, F6 disconnects only while open.
            Messages().clear();
            XiKey(open ? "F5" : "F6");
            EXPECT_TRUE(Messages().empty());
            EXPECT_EQ(frame->m_bDeviceOpen, open);
            EXPECT_EQ(linsim_open_handles(), open);
            XiKey(open ? "F6" : "F5");
            EXPECT_TRUE(WaitFor([&] { return frame->m_bDeviceOpen == 1 - open && !Messages().empty(); }));
            ASSERT_EQ(Messages().size(), 1u);
            EXPECT_EQ(Messages()[0], U8(open ? "成功关闭设备!" : "成功启动设备!"));
        }
    }
    frame->GetSaveWindow()->m_fnSaveDialog = nullptr;
}


// ---- buttons, check boxes, tabs ----

// Every button of the ribbon and of its tab row, the check boxes and the
// second tab, clicked with the mouse.
TEST_F(RibbonInputTest, RibbonButtonsCheckBoxesAndTabsWorkByMouse)
{
    int nSaveDialogs = 0;
    frame->GetSaveWindow()->m_fnSaveDialog = [&nSaveDialogs](std::string&) {
        ++nSaveDialogs;
        return false;
    };
    CRibbonBarButton* pOpen = frame->GetTabRowButton(ID_DEVICE_OPEN);
    CRibbonBarButton* pClose = frame->GetTabRowButton(ID_DEVICE_CLOSE);
    CRibbonBarButton* pSend = frame->GetTabRowButton(ID_SEND_DATA);

    // Closed: the device buttons do nothing.
    XiClickAt(pClose);
    XiClickAt(pSend);
    Messages().clear();
    linsim_clear_log();
    for (int id : {ID_QUICK_SET, ID_DETECT_BAUD, ID_SET_RESISTOR, ID_SAVE_TRACE})
        ClickRibbonButton(frame, id);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(linsim_transfer_count(), 0);
    EXPECT_EQ(nSaveDialogs, 0);
    EXPECT_FALSE(frame->m_pDlgSendData->IsShown());

    // The quick access button connects.
    XiClickAt(pOpen);
    ASSERT_TRUE(WaitFor([this] { return frame->m_bDeviceOpen == 1; }));
    EXPECT_EQ(Messages().back(), U8("成功启动设备!"));
    XiClickAt(pOpen); // disabled now
    EXPECT_EQ(Messages().size(), 1u);

    frame->m_pComboWorkMode->SetSelection(2);
    frame->m_pComboRes->SetSelection(5);
    const struct {
        int nID;
        uint8_t byCode;
        size_t nOffset;
        uint8_t byValue;
    } commands[] = {
        {ID_QUICK_SET, LIN_CMD_SET_PARAM, 2, LIN_MODE_SLAVE},
        {ID_SET_RESISTOR, LIN_CMD_SET_VRES, 2, LIN_VRES_30K},
        {ID_DETECT_BAUD, LIN_CMD_SET_PARAM, 2, LIN_MODE_DETECT_BAUD},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.nID);
        Messages().clear();
        linsim_clear_log();
        ClickRibbonButton(frame, c.nID);
        ASSERT_TRUE(WaitFor([] { return !Messages().empty(); }));
        EXPECT_EQ(Messages().back(), U8("设置成功!"));
        const std::vector<uint8_t> p = LastCommand(c.byCode);
        ASSERT_GT(p.size(), c.nOffset);
        EXPECT_EQ(p[c.nOffset], c.byValue);
    }
    // The detection's answer lands in the boxes.
    EXPECT_TRUE(WaitFor([this] { return frame->m_pComboBaud->GetValue() == "19200"; }));
    EXPECT_EQ(frame->m_pComboWorkMode->GetSelection(), 0);

    ClickRibbonButton(frame, ID_SAVE_TRACE);
    EXPECT_EQ(nSaveDialogs, 1);

    // "清除列表(F1)".
    CBUSTraceItem row;
    tLinMsg msg{};
    row.SetFrame(msg, false);
    frame->m_pTraceView->AddItem(row);
    ClickRibbonButton(frame, ID_CLEAR_TRACE);
    EXPECT_EQ(frame->m_pTraceView->GetTraceCount(), 0);

    // The send button beside the tabs.
    XiClickAt(pSend);
    EXPECT_TRUE(frame->m_pDlgSendData->IsShown());
    frame->m_pDlgSendData->Hide();
    XiActivate(frame);

    // Each check box flips its option with a click.
    const std::pair<wxCheckBox*, int> boxes[] = {{frame->m_pCheckAutoScroll, ID_OPTION_AUTOSCROLL},
                                                 {frame->m_pCheckPause, ID_OPTION_PAUSE},
                                                 {frame->m_pCheckShowSend, ID_OPTION_SHOWSEND},
                                                 {frame->m_pCheckFilter, ID_OPTION_FILTER}};
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.second);
        const int before = frame->m_nOptionCheck[b.second];
        XiClickAt(b.first, wxPoint(8, b.first->GetClientSize().y / 2));
        EXPECT_EQ(frame->m_nOptionCheck[b.second], 1 - before);
        EXPECT_EQ(b.first->GetValue(), before == 0);
        XiClickAt(b.first, wxPoint(8, b.first->GetClientSize().y / 2));
        EXPECT_EQ(frame->m_nOptionCheck[b.second], before);
    }

    // The disconnect button.
    Messages().clear();
    XiClickAt(pClose);
    ASSERT_TRUE(WaitFor([this] { return frame->m_bDeviceOpen == 0; }));
    EXPECT_EQ(Messages().back(), U8("成功关闭设备!"));

    // The second tab and its button, which opens the download dialog.
    wxRibbonBar* pRibbon = frame->GetRibbonBar();
    // Its tab lies right of the first one: the tab row is clicked from the
    // quick access buttons rightwards until the page changes.
    bool bSwitched = false;
    const int tabY = frame->GetRibbonBar()->GetTabRowHeight() / 2;
    const int right = frame->GetRibbonBar()->GetRightButtons().front()->GetPosition().x;
    for (int x = frame->GetRibbonBar()->GetLeftButtons().back()->GetRect().GetRight() + 8; x < right && !bSwitched;
         x += 16) {
        XiClickAt(pRibbon, wxPoint(x, tabY));
        bSwitched = pRibbon->GetActivePage() == 1;
    }
    ASSERT_TRUE(bSwitched);
    {
        CModalCloser closer;
        ClickRibbonButton(frame, ID_NW_SOFT_UPGRADE);
        EXPECT_TRUE(closer.m_bShown);
    }
    XiActivate(frame);

    // Its device update buttons open their dialogs only while connected.
    for (int open = 0; open <= 1; ++open) {
        if (open) {
            ASSERT_TRUE(frame->RunCommand(ID_DEVICE_OPEN));
        }
        for (int id : {ID_SOFT_UPGRADE, ID_FW_UPGRADE}) {
            SCOPED_TRACE(testing::Message() << id << (open ? " open" : " closed"));
            CModalCloser closer;
            ClickRibbonButton(frame, id);
            if (open)
                WaitFor([&closer] { return closer.m_bShown; });
            else
                Pump(100);
            EXPECT_EQ(closer.m_bShown, open == 1);
            XiActivate(frame);
        }
    }
    frame->RunCommand(ID_DEVICE_CLOSE);
    pRibbon->SetActivePage(static_cast<size_t>(0));

    // The save-state pane tells what it is when the pointer rests on it.
    wxStatusBar* pBar = frame->GetStatusBarWnd();
    wxRect pane;
    ASSERT_TRUE(pBar->GetFieldRect(frame->m_pSaveStatePane->GetField(), pane));
    XiMoveTo(pBar, wxPoint(pane.x + pane.width / 2, pane.y + pane.height / 2));
    XiMoveTo(pBar, wxPoint(pane.x + pane.width / 2 + 2, pane.y + pane.height / 2));
    ASSERT_TRUE(WaitFor([pBar] { return pBar->GetToolTip() != nullptr; }));
    EXPECT_EQ(pBar->GetToolTip()->GetTip(), U8("LIN保存状态"));

    frame->GetSaveWindow()->m_fnSaveDialog = nullptr;
}

// The application button drops its menu; its entry opens the About box.
TEST_F(RibbonInputTest, ApplicationButtonMenuOpensTheAboutBoxByMouse)
{
    bool bMenu = false;
    CModalCloser closer;
    CWhenReady menu([] { return ShownListEntries().size() == 1; },
              [&bMenu] {
                  bMenu = true;
                  const wxRect r = ShownListEntries()[0];
                  RawClickAt(wxPoint(r.x + r.width / 2, r.y + r.height / 2));
              });
    XiClickAt(frame->GetTabRowButton(ID_APP_BUTTON));
    WaitFor([&closer] { return closer.m_bShown; });
    EXPECT_TRUE(bMenu);
    EXPECT_EQ(closer.m_strTitle, U8("关于Ostrel"));
    XiActivate(frame);
}

} // namespace

int main(int argc, char** argv)
{
    // A failed wx assertion would show a box and wait for a user: here it
    // fails the test that caused it.
    wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                          const wxString& msg) {
        ADD_FAILURE() << "wx assertion " << cond << " in " << func << " (" << file << ":" << line << "): " << msg;
    });
    return RunFrameTests(argc, argv);
}
