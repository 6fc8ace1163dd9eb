// The window that shows the custom property-grid items: every item is there,
// edits go through the items' rules, the in-place windows appear on
// selection (not for read-only items), and the upper-case edit types upper
// case (needs an X server).
#include <gtest/gtest.h>

#include <wx/evtloop.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/tglbtn.h>
#include <wx/uiaction.h>
#include <wx/wx.h>

#include <cstdio>

#include "PropItemsFrame.h"
#include "WxWait.h"
#include "WxTestMain.h"

namespace {

class PropItemsTest : public testing::Test {
protected:
    void SetUp() override
    {
        frame = new CPropItemsFrame;
        frame->Show();
        ASSERT_TRUE(WaitFor([this] { return frame->IsShownOnScreen(); }));
        Pump(30);
        grid = frame->m_grid;
    }
    void TearDown() override
    {
        frame->Destroy();
        Pump(20);
    }
    wxWindow* Select(wxPGProperty* p)
    {
        grid->SelectProperty(p, false);
        Pump(10);
        return grid->GetEditorControl();
    }

    CPropItemsFrame* frame = nullptr;
    wxPropertyGrid* grid = nullptr;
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
}

TEST_F(PropItemsTest, RectangleChildren)
{
    CCustomItemChilds* rect = frame->m_pRect;
    ASSERT_EQ(rect->GetChildCount(), 5u);
    const char* names[] = {"All", "Left", "Top", "Right", "Bottom"};
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(rect->Item(i)->GetLabel(), names[i]);
    EXPECT_EQ(rect->Item(2)->GetValue().GetLong(), 2);

    // "Top" edited to 9: the rectangle follows, "All" becomes 0.
    ASSERT_TRUE(grid->ChangePropertyValue(rect->Item(2), 9L));
    EXPECT_EQ(rect->GetValueAsString(), "1; 9; 3; 4");
    EXPECT_EQ(rect->Item(0)->GetValue().GetLong(), 0);

    // "All" edited to 5: four sides.
    ASSERT_TRUE(grid->ChangePropertyValue(rect->Item(0), 5L));
    EXPECT_EQ(rect->GetValueAsString(), "5; 5; 5; 5");
    for (unsigned i = 1; i < 5; ++i)
        EXPECT_EQ(rect->Item(i)->GetValue().GetLong(), 5) << i;
    EXPECT_EQ(rect->GetRect().bottom, 5);
}

TEST_F(PropItemsTest, ColourText)
{
    CCustomItemColor* color = frame->m_pColor;
    ASSERT_TRUE(grid->ChangePropertyValue(color, wxVariant("ABC")));
    EXPECT_EQ(color->GetValueAsString(), "000ABC");
    EXPECT_EQ(color->GetColor(), (PropRGB{0, 0x0A, 0xBC}));
    // Typed into the in-place edit.
    wxVariant v = color->GetValue();
    ASSERT_TRUE(color->StringToValue(v, "FF0080"));
    EXPECT_EQ(v.GetString(), "FF0080");
    color->SetColor(PropRGB{1, 2, 3});
    EXPECT_EQ(color->GetValueAsString(), "010203");
}

TEST_F(PropItemsTest, InPlaceWindowsOnSelection)
{
    // Check box.
    EXPECT_NE(Select(frame->m_pCheck), nullptr);
    // Read-only items get none.
    EXPECT_EQ(Select(frame->m_pCheckReadOnly), nullptr);
    EXPECT_EQ(Select(frame->m_pSliderReadOnly), nullptr);
    EXPECT_EQ(Select(frame->m_pSpinReadOnly), nullptr);

    // Slider: moving it sets the number.
    auto* slider = wxDynamicCast(Select(frame->m_pSlider), wxSlider);
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->GetValue(), 40);
    EXPECT_EQ(slider->GetMax(), 100);
    slider->SetValue(73);
    wxCommandEvent moved(wxEVT_SLIDER, slider->GetId());
    moved.SetEventObject(slider);
    moved.SetInt(73);
    slider->GetEventHandler()->ProcessEvent(moved);
    Pump(10);
    EXPECT_EQ(frame->m_pSlider->GetValue().GetLong(), 73);

    // Toggle button: a click inverts the state.
    auto* button = wxDynamicCast(Select(frame->m_pButton), wxToggleButton);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->GetValue());
    button->SetValue(false);
    wxCommandEvent click(wxEVT_TOGGLEBUTTON, button->GetId());
    click.SetEventObject(button);
    click.SetInt(0);
    button->GetEventHandler()->ProcessEvent(click);
    Pump(10);
    EXPECT_FALSE(frame->m_pButton->GetBool());
    EXPECT_TRUE(frame->m_pButton->IsStateOff());

    // Full-row button at indent level 2: 28 px in from the row's left.
    auto* full = wxDynamicCast(Select(frame->m_pButtonFullRow), wxToggleButton);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(frame->m_pButtonFullRow->GetDepth(), 3u);
    EXPECT_EQ(full->GetPosition().x, 28);

    // Up-down: steps stay within 0..100.
    wxWindow* edit = Select(frame->m_pSpin);
    ASSERT_NE(edit, nullptr);
    auto* text = wxDynamicCast(edit, wxTextCtrl);
    ASSERT_NE(text, nullptr);
    const wxPGEditor* editor = frame->m_pSpin->GetEditorClass();
    text->ChangeValue("100");
    wxSpinEvent up(wxEVT_SPIN_UP);
    EXPECT_TRUE(editor->OnEvent(grid, frame->m_pSpin, grid->GetEditorControlSecondary(), up));
    EXPECT_EQ(text->GetValue(), "100");
    text->ChangeValue("0");
    wxSpinEvent down(wxEVT_SPIN_DOWN);
    editor->OnEvent(grid, frame->m_pSpin, grid->GetEditorControlSecondary(), down);
    EXPECT_EQ(text->GetValue(), "0");
    text->ChangeValue("41");
    editor->OnEvent(grid, frame->m_pSpin, grid->GetEditorControlSecondary(), up);
    EXPECT_EQ(text->GetValue(), "42");
    grid->EditorsValueWasModified();
    grid->CommitChangesFromEditor();
    EXPECT_EQ(frame->m_pSpin->GetValue().GetLong(), 42);

    // A real click on the upper arrow: one step.
    wxWindow* arrows = grid->GetEditorControlSecondary();
    ASSERT_NE(arrows, nullptr);
    frame->Raise();
    Pump(50);
    const wxPoint up_at = arrows->ClientToScreen(wxPoint(arrows->GetSize().x / 2, arrows->GetSize().y / 4));
    wxUIActionSimulator sim;
    sim.MouseMove(up_at);
    Pump(20);
    sim.MouseClick();
    EXPECT_TRUE(WaitFor([text] { return text->GetValue() == "43"; }, 3000)) << text->GetValue();
    Pump(100);
    EXPECT_EQ(text->GetValue(), "43");
    grid->ClearSelection();
}

TEST_F(PropItemsTest, UpperCaseEdit)
{
    auto* text = wxDynamicCast(Select(frame->m_pUpper), wxTextCtrl);
    ASSERT_NE(text, nullptr);
    text->SetSelection(-1, -1);
    for (wxChar ch : {wxChar('x'), wxChar('y'), wxChar('1')}) {
        wxKeyEvent key(wxEVT_CHAR);
        key.m_keyCode = ch;
        key.m_uniChar = ch;
        key.SetEventObject(text);
        text->GetEventHandler()->ProcessEvent(key);
    }
    // Characters passed on (digits) go to the edit's own handling, which
    // only real key presses reach; the upper-case ones are written here.
    EXPECT_TRUE(text->GetValue().StartsWith("XY")) << text->GetValue();
    grid->ClearSelection();
}

} // namespace

int main(int argc, char** argv)
{
    return RunWxTests(argc, argv);
}
