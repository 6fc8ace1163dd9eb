// The window that shows the custom property-grid items, driven as a user
// drives it: clicks and key presses go through the X server (XInput.h) and
// the result is read back from the items. The file and colour dialogs are
// answered through the items' chooser seam, reached by a real click on the
// item's button. A modal message box would stop a test for good, so a
// watchdog closes any and the test fails; a test that hangs otherwise ends
// the program (needs an X server).
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/timer.h>
#include <wx/wx.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "PropItemsFrame.h"
#include "Watchdog.h"
#include "WxTestMain.h"
#include "WxWait.h"
#include "XInput.h"

namespace {

// Closes any dialog that opens while a test runs (wx's own and GTK's
// message boxes alike), and remembers what it said: the items never ask
// anything by themselves.
class DialogWatchdog : public wxTimer {
public:
    void Notify() override
    {
        GList* tops = gtk_window_list_toplevels();
        for (GList* l = tops; l; l = l->next) {
            auto* w = GTK_WINDOW(l->data);
            if (!GTK_IS_DIALOG(w) || !gtk_widget_get_visible(GTK_WIDGET(w)))
                continue;
            std::string said = gtk_window_get_title(w) ? gtk_window_get_title(w) : "";
            if (GTK_IS_MESSAGE_DIALOG(w)) {
                gchar* text = nullptr;
                g_object_get(w, "text", &text, nullptr);
                said += std::string(" \"") + (text ? text : "") + "\"";
                g_free(text);
            }
            said_.push_back(said);
            gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
        }
        g_list_free(tops);
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* dlg = dynamic_cast<wxDialog*>(w); dlg && dlg->IsModal()) {
                said_.push_back(dlg->GetTitle().ToStdString());
                dlg->EndModal(wxID_CANCEL);
            }
    }
    const std::vector<std::string>& Said() const { return said_; }

private:
    std::vector<std::string> said_;
};

class PropItemsTest : public testing::Test {
protected:
    void SetUp() override
    {
        frame = new CPropItemsFrame;
        frame->SetPosition(wxPoint(0, 0));
        frame->Show();
        ASSERT_TRUE(WaitFor([this] { return frame->IsShownOnScreen(); }));
        ASSERT_TRUE(XiActivate(frame));
        grid = frame->m_grid;
        grid->Bind(wxEVT_PG_CHANGED, [this](wxPropertyGridEvent& e) {
            changed.push_back(e.GetProperty()->GetName());
            e.Skip();
        });
        watchdog.Start(300);
    }
    void TearDown() override
    {
        watchdog.Stop();
        for (const std::string& said : watchdog.Said())
            ADD_FAILURE() << "a dialog opened: " << said;
        SetPropFileChooser(nullptr);
        SetPropColourChooser(nullptr);
        frame->Destroy();
        XiSettle();
    }

    // The row of an item in the grid's client area, as scrolled.
    wxRect Row(wxPGProperty* p) const
    {
        int y = 0;
        grid->CalcScrolledPosition(0, p->GetY(), nullptr, &y);
        return wxRect(0, y, grid->GetClientSize().x, grid->GetRowHeight());
    }
    // A point in the item's label and value cells (dx in from the cell's left).
    wxPoint Label(wxPGProperty* p, int dx = 40) const { return wxPoint(dx, Row(p).y + Row(p).height / 2); }
    wxPoint Value(wxPGProperty* p, int dx = 10) const
    {
        return wxPoint(grid->GetSplitterPosition() + dx, Row(p).y + Row(p).height / 2);
    }
    void ClickGrid(const wxPoint& at)
    {
        XiClickAt(grid, at);
    }
    // Selects an item as a user does: a click on its label.
    void ClickLabel(wxPGProperty* p)
    {
        ClickGrid(Label(p));
        ASSERT_EQ(grid->GetSelection(), p) << p->GetName();
    }
    // Clicks into the item's value cell and waits for its editor.
    wxWindow* ClickValue(wxPGProperty* p, int dx = 10)
    {
        ClickGrid(Value(p, dx));
        WaitFor([&] { return grid->GetSelection() == p; });
        return grid->GetEditorControl();
    }
    // The selected item's "..." or drop-down button, shown; null if none.
    wxButton* EditorButton() const
    {
        auto* button = dynamic_cast<wxButton*>(grid->GetEditorControlSecondary());
        EXPECT_TRUE(button && button->IsShownOnScreen());
        return button;
    }
    // Replaces the whole text of the focused edit by typing.
    void TypeOver(const std::string& text)
    {
        XiKey("ctrl+a");
        XiType(text);
    }
    long Number(wxPGProperty* p) const { return p->GetValue().GetLong(); }
    int Changes(const wxString& name) const { return int(std::count(changed.begin(), changed.end(), name)); }

    CPropItemsFrame* frame = nullptr;
    wxPropertyGrid* grid = nullptr;
    std::vector<wxString> changed;
    DialogWatchdog watchdog;
    // Anything else that would hang (a grab that never ends) ends the program.
    CWatchdog hang{testing::UnitTest::GetInstance()->current_test_info()->name(), 60000};
};

TEST_F(PropItemsTest, EveryItemIsShown)
{
    for (wxPGProperty* p : std::initializer_list<wxPGProperty*>{
             frame->m_pCheck, frame->m_pCheckReadOnly, frame->m_pButton, frame->m_pButtonFullRow, frame->m_pIcon,
             frame->m_pFile, frame->m_pColor, frame->m_pSpin, frame->m_pSpinReadOnly, frame->m_pSlider,
             frame->m_pSliderReadOnly, frame->m_pRect, frame->m_pUpper}) {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(grid->GetPropertyByName(p->GetName()), p) << p->GetName();
    }
    EXPECT_EQ(frame->m_pColor->GetValueAsString(), "0A0B0C");
    EXPECT_EQ(frame->m_pIcon->GetValueAsString(), "(Icon)");
    EXPECT_EQ(frame->m_pRect->GetValueAsString(), "1; 2; 3; 4");
    EXPECT_EQ(frame->m_pButtonFullRow->GetLabel(), ""); // the caption is on the button
    EXPECT_EQ(frame->m_pButtonFullRow->GetButtonText(), "Full-row button");
    EXPECT_TRUE(frame->m_pCheck->IsStateOff());
    EXPECT_FALSE(frame->m_pButton->IsStateOff());
    // The check box shows its state as the mark only.
    EXPECT_EQ(frame->m_pCheck->GetValueAsString(), "");
    EXPECT_EQ(frame->m_pCheckReadOnly->GetValueAsString(), "");
}

TEST_F(PropItemsTest, CheckBoxTogglesOnOneClickAndSpace)
{
    CCustomItemCheckBox* check = frame->m_pCheck;
    // The box at the left of the value cell, row not selected yet.
    ASSERT_NE(grid->GetSelection(), check);
    const wxPoint box = Value(check, 8);
    ClickGrid(box);
    EXPECT_TRUE(check->GetBool());
    EXPECT_EQ(Changes(check->GetName()), 1);
    ClickGrid(box);
    EXPECT_FALSE(check->GetBool());
    // Space with the row selected.
    XiKey("space");
    EXPECT_TRUE(check->GetBool());

    // Read-only: no box to click, no change.
    ClickGrid(Value(frame->m_pCheckReadOnly, 8));
    EXPECT_EQ(grid->GetSelection(), frame->m_pCheckReadOnly);
    EXPECT_EQ(grid->GetEditorControl(), nullptr);
    EXPECT_TRUE(frame->m_pCheckReadOnly->GetBool());
    XiKey("space");
    EXPECT_TRUE(frame->m_pCheckReadOnly->GetBool());
}

TEST_F(PropItemsTest, ToggleButtonsToggleOnOneClickWhereverTheRowIs)
{
    CCustomItemButton* normal = frame->m_pButton;
    CCustomItemButton* full = frame->m_pButtonFullRow;
    ASSERT_TRUE(WaitFor([&] { return normal->GetButton() && full->GetButton(); }));

    // The normal button covers the value cell, the full-row one the whole
    // row from 14 px per indent level (depth 3: two levels, 28 px) on.
    const wxRect normalRow = Row(normal), fullRow = Row(full);
    EXPECT_EQ(normal->GetButton()->GetRect().y, normalRow.y);
    EXPECT_GE(normal->GetButton()->GetRect().x, grid->GetSplitterPosition());
    EXPECT_EQ(full->GetButton()->GetRect(),
              wxRect(28, fullRow.y, grid->GetClientSize().x - 28, fullRow.height - 1));
    EXPECT_TRUE(full->GetButton()->IsShownOnScreen());

    struct {
        const char* what;
        CCustomItemButton* item;
        wxPoint at; // in the grid's client area
    } cases[] = {
        {"toggle button, value cell", normal, Value(normal, 40)},
        {"full-row button, over the value column", full, Value(full, 40)},
        {"full-row button, over the label column", full, Label(full, 60)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(grid->GetSelection(), c.item);
        const bool before = c.item->GetBool();
        const int changes = Changes(c.item->GetName());
        ClickGrid(c.at);
        EXPECT_EQ(c.item->GetBool(), !before);
        EXPECT_EQ(c.item->IsStateOff(), before);
        EXPECT_EQ(c.item->GetButton()->GetValue(), !before); // shown checked as the state
        EXPECT_EQ(Changes(c.item->GetName()), changes + 1);
        ClickGrid(c.at);
        EXPECT_EQ(c.item->GetBool(), before);
        EXPECT_EQ(c.item->GetButton()->GetValue(), before);
        ClickLabel(frame->m_pCheck); // somewhere else
    }

    // Space on the button that has the focus.
    ClickGrid(Value(normal, 40));
    const bool before = normal->GetBool();
    XiKey("space");
    EXPECT_EQ(normal->GetBool(), !before);

    // Collapsing the group takes the full-row button away; expanding brings
    // it back at its row.
    wxPGProperty* group = grid->GetPropertyByName("Group");
    ASSERT_NE(group, nullptr);
    ClickGrid(wxPoint(8, Row(group).y + Row(group).height / 2));
    ASSERT_FALSE(group->IsExpanded());
    EXPECT_TRUE(WaitFor([&] { return full->GetButton() == nullptr; }));
    ClickGrid(wxPoint(8, Row(group).y + Row(group).height / 2));
    ASSERT_TRUE(group->IsExpanded());
    ASSERT_TRUE(WaitFor([&] { return full->GetButton() != nullptr; }));
    EXPECT_EQ(full->GetButton()->GetRect().y, Row(full).y);
    const bool fullBefore = full->GetBool();
    ClickGrid(Label(full, 60));
    EXPECT_EQ(full->GetBool(), !fullBefore);

    // Scrolled with the mouse wheel in a smaller window: the buttons move
    // with their rows.
    frame->SetClientSize(frame->GetClientSize().x, 8 * grid->GetRowHeight());
    ASSERT_TRUE(WaitFor([&] { return grid->GetClientSize().y <= 8 * grid->GetRowHeight(); }));
    const int yBefore = Row(full).y;
    XiMoveTo(grid, wxPoint(40, grid->GetClientSize().y / 2));
    XiClick(5);
    int top = 0;
    ASSERT_TRUE(WaitFor([&] { return grid->GetViewStart(nullptr, &top), top > 0; }));
    EXPECT_LT(Row(full).y, yBefore);
    ASSERT_GE(Row(full).y, 0);
    ASSERT_LE(Row(full).GetBottom(), grid->GetClientSize().y);
    ASSERT_TRUE(WaitFor([&] { return full->GetButton() && full->GetButton()->GetRect().y == Row(full).y; }));
    ClickGrid(Label(full, 60));
    EXPECT_EQ(full->GetBool(), fullBefore);
    ASSERT_TRUE(WaitFor([&] { return normal->GetButton() && normal->GetButton()->GetRect().y == Row(normal).y; }));
}

// A small icon file for the icon item.
std::string WriteIcon(const std::string& name, int size)
{
    if (!wxImage::FindHandler(wxBITMAP_TYPE_ICO))
        wxImage::AddHandler(new wxICOHandler);
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    wxImage img(size, size);
    img.SetRGB(wxRect(0, 0, size, size), 200, 30, 30);
    EXPECT_TRUE(img.SaveFile(path, wxBITMAP_TYPE_ICO));
    return path;
}

TEST_F(PropItemsTest, IconIsChosenThroughItsBrowseButtonOnly)
{
    CCustomItemIcon* icon = frame->m_pIcon;
    const std::string path = WriteIcon("propgrid_items_test.ico", 32);
    std::vector<PropFileQuery> asked;
    wxString answer;
    SetPropFileChooser([&](wxWindow*, const PropFileQuery& q, wxString& chosen) {
        asked.push_back(q);
        if (answer.empty())
            return false; // Cancel
        chosen = answer;
        return true;
    });

    // Browse only: no edit to type into, the "..." button.
    EXPECT_EQ(ClickValue(icon, 60), nullptr);
    wxButton* browse = EditorButton();
    ASSERT_NE(browse, nullptr);
    XiType("abc");
    XiKey("Return");
    EXPECT_EQ(icon->GetValueAsString(), "(Icon)");

    // Cancel keeps the icon.
    ASSERT_TRUE(icon->GetIcon().IsOk());
    XiClickAt(browse);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].defaultFile, "*.ico");
    EXPECT_EQ(asked[0].wildcard, "Icon files (*.ico)|*.ico|All Files (*.*)|*.*");
    EXPECT_TRUE(asked[0].style & wxFD_OPEN);
    EXPECT_TRUE(asked[0].style & wxFD_FILE_MUST_EXIST);
    EXPECT_EQ(icon->GetIcon().GetWidth(), 16);

    // OK with an icon file: it is the item's icon.
    answer = path;
    XiClickAt(browse);
    ASSERT_EQ(asked.size(), 2u);
    ASSERT_TRUE(icon->GetIcon().IsOk());
    EXPECT_EQ(icon->GetIcon().GetWidth(), 32);
    EXPECT_EQ(icon->GetValueAsString(), "(Icon)");
    EXPECT_EQ(Changes(icon->GetName()), 1); // the grid's owner is told

    // A file that is no icon: no icon.
    const std::string bad = (std::filesystem::temp_directory_path() / "propgrid_items_test_bad.ico").string();
    std::FILE* f = std::fopen(bad.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not an icon", f);
    std::fclose(f);
    answer = bad;
    XiClickAt(browse);
    EXPECT_FALSE(icon->GetIcon().IsOk());
    std::filesystem::remove(path);
    std::filesystem::remove(bad);
}

TEST_F(PropItemsTest, FilePathTypedOrChosen)
{
    CCustomItemFileBox* file = frame->m_pFile;
    std::vector<PropFileQuery> asked;
    SetPropFileChooser([&](wxWindow*, const PropFileQuery& q, wxString& chosen) {
        asked.push_back(q);
        chosen = "/srv/data/chosen.bin";
        return true;
    });

    auto* text = dynamic_cast<wxTextCtrl*>(ClickValue(file));
    ASSERT_NE(text, nullptr);
    wxButton* browse = EditorButton();
    ASSERT_NE(browse, nullptr);

    // Typed.
    XiFocus(text);
    TypeOver("/tmp/typed.txt");
    XiKey("Return");
    EXPECT_EQ(file->GetValueAsString(), "/tmp/typed.txt");
    EXPECT_EQ(Changes(file->GetName()), 1);

    // Chosen: the dialog starts at the current path.
    XiClickAt(browse);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].defaultDir, "/tmp");
    EXPECT_EQ(asked[0].defaultFile, "typed.txt");
    EXPECT_TRUE(asked[0].style & wxFD_OPEN);
    EXPECT_EQ(file->GetValueAsString(), "/srv/data/chosen.bin");
    EXPECT_EQ(text->GetValue(), "/srv/data/chosen.bin");
    EXPECT_EQ(Changes(file->GetName()), 2);
}

TEST_F(PropItemsTest, ColourFromTheDropDownTheDialogOrTyped)
{
    CCustomItemColor* color = frame->m_pColor;
    std::vector<wxColour> started;
    SetPropColourChooser([&](wxWindow*, const wxColour& current, wxColour& chosen) {
        started.push_back(current);
        chosen = wxColour(1, 2, 3);
        return true;
    });
    auto* text = dynamic_cast<wxTextCtrl*>(ClickValue(color));
    ASSERT_NE(text, nullptr);
    wxButton* drop = EditorButton();
    ASSERT_NE(drop, nullptr);

    // A cell of the drop-down.
    XiClickAt(drop);
    ASSERT_TRUE(WaitFor([&] { return color->GetPopup() && color->GetPopup()->IsShownOnScreen(); }));
    int red = -1;
    for (int i = 0; i < PROP_PALETTE_COUNT; ++i)
        if (PROP_COLOR_PALETTE[i] == PropRGB{255, 0, 0})
            red = i;
    ASSERT_GE(red, 0);
    XiClickAt(color->GetPopup(), color->GetPopup()->GetCellRect(red).GetPosition() + wxPoint(9, 9));
    EXPECT_TRUE(WaitFor([&] { return color->GetPopup() == nullptr; }));
    EXPECT_EQ(color->GetValueAsString(), "FF0000");
    EXPECT_EQ(color->GetColor(), (PropRGB{255, 0, 0}));
    EXPECT_EQ(text->GetValue(), "FF0000");
    EXPECT_EQ(Changes(color->GetName()), 1);

    // The current colour again: no change.
    XiClickAt(drop);
    ASSERT_TRUE(WaitFor([&] { return color->GetPopup() != nullptr; }));
    XiClickAt(color->GetPopup(), color->GetPopup()->GetCellRect(red).GetPosition() + wxPoint(9, 9));
    EXPECT_TRUE(WaitFor([&] { return color->GetPopup() == nullptr; }));
    EXPECT_EQ(Changes(color->GetName()), 1);

    // Escape closes it without a change.
    XiClickAt(drop);
    ASSERT_TRUE(WaitFor([&] { return color->GetPopup() != nullptr; }));
    XiKey("Escape");
    EXPECT_TRUE(WaitFor([&] { return color->GetPopup() == nullptr; }));
    EXPECT_EQ(color->GetValueAsString(), "FF0000");

    // "More Colors...": the colour dialog, starting at the current colour.
    XiClickAt(drop);
    ASSERT_TRUE(WaitFor([&] { return color->GetPopup() != nullptr; }));
    XiClickAt(color->GetPopup()->GetMoreButton());
    EXPECT_TRUE(WaitFor([&] { return color->GetValueAsString() == "010203"; }));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], wxColour(255, 0, 0));
    EXPECT_EQ(text->GetValue(), "010203");

    // Typed: read as hexadecimal, counted from the right.
    XiFocus(text);
    TypeOver("abc");
    XiKey("Return");
    EXPECT_EQ(color->GetValueAsString(), "000ABC");
    EXPECT_EQ(color->GetColor(), (PropRGB{0, 0x0A, 0xBC}));
}

TEST_F(PropItemsTest, UpDownTakesAnyTypedNumberAndStepsWithinItsRange)
{
    CCustomItemSpin* spin = frame->m_pSpin;
    auto* text = dynamic_cast<wxTextCtrl*>(ClickValue(spin));
    ASSERT_NE(text, nullptr);
    wxWindow* arrows = grid->GetEditorControlSecondary();
    ASSERT_NE(arrows, nullptr);
    EXPECT_TRUE(arrows->IsShownOnScreen());
    // The up-down control's halves: down on the left, up on the right (GTK
    // lays them side by side).
    const wxSize as = arrows->GetClientSize();
    const wxPoint up(as.x * 3 / 4, as.y / 2), down(as.x / 4, as.y / 2);

    struct Step {
        const char* what;
        std::string typed;  // replaces the edit's text first, when not empty
        const char* action; // "Return", "up", "down", "Up", "Down", "clear" (all deleted, Return)
        long expect;
    } steps[] = {
        {"typed beyond the range", "250", "Return", 250},
        {"up from beyond the range", "", "up", 100},
        {"typed below the range", "-7", "Return", -7},
        {"down from below the range", "", "down", 0},
        {"typed, then up at once", "41", "up", 42},
        {"Up key in the edit", "", "Up", 43},
        {"Down key in the edit", "", "Down", 42},
        {"up at the top", "100", "up", 100},
        {"text read as a number", "12ab", "Return", 12},
        {"letters are not typed", "7xyz", "Return", 7},
        {"emptied", "", "clear", 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (!s.typed.empty()) {
            XiFocus(text);
            TypeOver(s.typed);
        }
        const std::string a = s.action;
        if (a == "up" || a == "down") {
            XiClickAt(arrows, a == "up" ? up : down);
        } else if (a == "clear") {
            XiFocus(text);
            XiKey("ctrl+a");
            XiKey("BackSpace");
            XiKey("Return");
        } else {
            XiFocus(text);
            XiKey(a);
        }
        EXPECT_EQ(Number(spin), s.expect);
        EXPECT_EQ(text->GetValue(), wxString::Format("%ld", s.expect));
    }
    // Read-only: no edit, no control.
    EXPECT_EQ(ClickValue(frame->m_pSpinReadOnly), nullptr);
    EXPECT_EQ(grid->GetEditorControlSecondary(), nullptr);
}

TEST_F(PropItemsTest, SliderIsShownAndFollowsMouseAndKeys)
{
    CCustomItemSlider* item = frame->m_pSlider;
    ASSERT_EQ(Number(item), 40);
    // A click on the track of the row not yet selected: the thumb goes there.
    const wxRect row = Row(item);
    const int split = grid->GetSplitterPosition();
    const int right = grid->GetClientSize().x - 1;
    ClickGrid(wxPoint(right - 4, row.y + row.height / 2));
    ASSERT_EQ(grid->GetSelection(), item);
    auto* slider = dynamic_cast<CInplaceSlider*>(grid->GetEditorControl());
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(Number(item), 100);
    EXPECT_EQ(slider->GetValue(), 100);

    // The slider stands over the value cell at the row's height.
    EXPECT_TRUE(slider->IsShownOnScreen());
    const wxRect r = slider->GetRect();
    EXPECT_GE(r.x, split);
    EXPECT_LE(r.GetRight(), right);
    EXPECT_GE(r.y, row.y - 1);
    EXPECT_GE(r.height, row.height - 2);
    PropBox box;
    ASSERT_TRUE(slider->GetSliderBox(box));
    EXPECT_GT(box.w, 40);

    // Clicks and a drag along the track.
    struct {
        int pos; // where on the track (0..100)
    } clicks[] = {{0}, {25}, {50}, {75}};
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.pos);
        XiClickAt(slider, wxPoint(PropSliderThumbX(box, c.pos), r.height / 2));
        EXPECT_EQ(Number(item), c.pos);
    }
    XiMoveTo(slider, wxPoint(PropSliderThumbX(box, 10), r.height / 2));
    XTestFakeButtonEvent(XiDisplay(), 1, True, CurrentTime);
    XiSettle();
    XiMoveTo(slider, wxPoint(PropSliderThumbX(box, 30), r.height / 2));
    XiMoveTo(slider, wxPoint(PropSliderThumbX(box, 60), r.height / 2));
    XTestFakeButtonEvent(XiDisplay(), 1, False, CurrentTime);
    XiSettle();
    EXPECT_EQ(Number(item), 60);

    // Keys, as on a track bar.
    struct {
        const char* key;
        long expect;
    } keys[] = {{"Right", 61}, {"Down", 62}, {"Left", 61}, {"Up", 60}, {"Next", 80},
                {"Prior", 60}, {"End", 100}, {"Right", 100}, {"Home", 0}, {"Left", 0}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.key);
        XiKey(k.key);
        EXPECT_EQ(Number(item), k.expect);
        EXPECT_EQ(slider->GetValue(), k.expect);
    }
    EXPECT_GT(Changes(item->GetName()), 10);

    // Read-only: no slider.
    ClickGrid(wxPoint(right - 4, Row(frame->m_pSliderReadOnly).y + row.height / 2));
    EXPECT_EQ(grid->GetSelection(), frame->m_pSliderReadOnly);
    EXPECT_EQ(grid->GetEditorControl(), nullptr);
    EXPECT_EQ(Number(frame->m_pSliderReadOnly), 0);
}

TEST_F(PropItemsTest, RectangleChildrenEditedByTyping)
{
    CCustomItemChilds* rect = frame->m_pRect;
    ASSERT_EQ(rect->GetChildCount(), 5u);
    const char* names[] = {"All", "Left", "Top", "Right", "Bottom"};
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(rect->Item(i)->GetLabel(), names[i]);
    // The rectangle's own text is not an edit.
    EXPECT_EQ(ClickValue(rect), nullptr);
    // Open it with its expander.
    ClickGrid(wxPoint(8, Row(rect).y + Row(rect).height / 2));
    ASSERT_TRUE(WaitFor([&] { return rect->IsExpanded(); }));

    struct {
        unsigned child;
        const char* typed;
        const char* rectText;
        long all;
    } edits[] = {
        {PROP_CHILD_TOP, "9", "1; 9; 3; 4", 0},
        {PROP_CHILD_ALL, "5", "5; 5; 5; 5", 5},
        {PROP_CHILD_BOTTOM, "-300", "5; 5; 5; -300", 0},
        {PROP_CHILD_LEFT, "12345", "12345; 5; 5; -300", 0},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.typed);
        auto* text = dynamic_cast<wxTextCtrl*>(ClickValue(rect->Item(e.child)));
        ASSERT_NE(text, nullptr);
        XiFocus(text);
        TypeOver(e.typed);
        XiKey("Return");
        EXPECT_EQ(rect->GetValueAsString(), e.rectText);
        EXPECT_EQ(Number(rect->Item(PROP_CHILD_ALL)), e.all);
        for (int side = PROP_CHILD_LEFT; side <= PROP_CHILD_BOTTOM; ++side)
            EXPECT_EQ(Number(rect->Item(side)), PropRectSide(rect->GetRect(), side)) << side;
    }
}

TEST_F(PropItemsTest, UpperCaseEditTypesUpperCase)
{
    auto* text = dynamic_cast<wxTextCtrl*>(ClickValue(frame->m_pUpper));
    ASSERT_NE(text, nullptr);
    XiFocus(text);
    TypeOver("xy1-z");
    EXPECT_EQ(text->GetValue(), "XY1-Z");
    XiKey("BackSpace");
    XiType("q");
    EXPECT_EQ(text->GetValue(), "XY1-Q");
    XiKey("Return");
    EXPECT_EQ(frame->m_pUpper->GetValueAsString(), "XY1-Q");
}

} // namespace

int main(int argc, char** argv)
{
    return RunWxTests(argc, argv);
}
