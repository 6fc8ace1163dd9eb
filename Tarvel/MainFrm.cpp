/*
 * The main window. It builds the view, the status bar and a ribbon laid out from a table. Every
 * way of issuing a command ends in RunCommand, which checks the command's enable rule against
 * whether the device is open. The option flags and filter bytes live in atomics that the receive
 * and send threads read, and the check-box states are kept apart in m_nOptionCheck. Device
 * operations are forwarded to m_Device and trace saving to m_pSaveWnd. Settings are loaded at the
 * end of creation, and teardown runs once, in a fixed order, whether it starts from Destroy or
 * from the destructor.
 */
#include "MainFrm.h"

#include <chrono>
#include <thread>

#include <wx/artprov.h>
#include <wx/log.h>
#include <wx/ribbon/art.h>
#include <wx/ribbon/page.h>
#include <wx/ribbon/panel.h>
#include <wx/sizer.h>

#include "BUSTraceListCtrl.h"
#include "DeviceConnection.h"
#include "LinRibbonRules.h"
#include "MainFrameUpgradeLink.h"
#include "MainRibbonBar.h"
#include "NwSoftUpgDlg.h"
#include "Resource.h"
#include "SaveWindow.h"
#include "SendDataDlg.h"
#include "TarvelApp.h"
#include "TarvelIcons.h"
#include "TarvelShell.h"
#include "TarvelView.h"
#include "XTPControlMaskEdit.h"

namespace {

// The UI texts are UTF-8 literals, so every one passes through here on its way into a wxString.
wxString U8(const char* p)
{
    return wxString::FromUTF8(p);
}

// Face of the command bars' font: the CJK face installed with the program's
// dependencies, 12 pixels high.
const char* const kRibbonFace = "WenQuanYi Micro Hei";
// Used as wxSize(0, 12): a pixel height, with the width left for the face to choose.
const int kRibbonFontHeight = 12;

// Width of the save-state pane and its inner padding.
const int kSaveStatePaneWidth = 110;
// The save-state field is the width plus padding on both sides: 110 + 2 × 8 = 126 pixels.
const int kSaveStatePanePadding = 8;

// The table's F1 to F12 codes are mapped by offset onto wx's (KEY_F3 gives WXK_F1 + 2); any other
// code passes unchanged.
int WxKeyOf(int nKey)
{
    if (nKey >= KEY_F1 && nKey <= KEY_F12)
        return WXK_F1 + (nKey - KEY_F1);
    return nKey;
}

// Only the Ctrl and Shift bits are mapped; any other modifier bit in the table is dropped.
int WxModsOf(int nMods)
{
    int n = wxACCEL_NORMAL;
    if (nMods & KEYMOD_CTRL)
        n |= wxACCEL_CTRL;
    if (nMods & KEYMOD_SHIFT)
        n |= wxACCEL_SHIFT;
    return n;
}

// The frame's shortcut table.
wxAcceleratorTable BuildAccelTable()
{
    // One accelerator per table row; an empty table gives an empty accelerator table.
    size_t n = 0;
    const AccelEntry* pTable = GetAccelTable(&n);
    std::vector<wxAcceleratorEntry> entries;
    for (size_t i = 0; i < n; ++i)
        entries.emplace_back(WxModsOf(pTable[i].key.nMods), WxKeyOf(pTable[i].key.nKey), pTable[i].nCmd);
    return wxAcceleratorTable(static_cast<int>(entries.size()), entries.data());
}

} // namespace

// ---------------------------------------------------------------------------
// CStatusBarPane

CStatusBarPane::CStatusBarPane(int nID, const wxString& strCaption)
    : m_nID(nID)
    , m_strCaption(strCaption)
{
}

// Until a pane is attached, SetText does nothing and GetText returns an empty string.
void CStatusBarPane::Attach(wxStatusBar* pBar, int nField)
{
    m_pBar = pBar;
    m_nField = nField;
}

void CStatusBarPane::SetText(const wxString& strText)
{
    if (m_pBar)
        m_pBar->SetStatusText(strText, m_nField);
}

wxString CStatusBarPane::GetText() const
{
    return m_pBar ? m_pBar->GetStatusText(m_nField) : wxString();
}

// ---------------------------------------------------------------------------
// Construction and creation

CMainFrame::CMainFrame()
    : m_pTraceView(nullptr)
    , m_pTabCtrl(nullptr)
    , m_pSaveStatePane(nullptr)
    , m_bDeviceOpen(0)
    , m_bPauseTrace(0)
    , m_bShowSend(1)
    , m_bAutoScroll(1)
    , m_bFilterOn(0)
    , m_bDetectBaud(0)
    , m_byFilterMask(0xFF)
    , m_byFilterID(0x00)
    , m_bSaveRunning(0)
    , m_bRTThreadRunning(0)
    , m_bRTSave(0)
    , m_nRTRows(0)
    , m_bRTDirty(0)
    , m_LinOpInfoSave(LinOpInfoDefault())
    , m_LinOpInfoLoad(LinOpInfoDefault())
    , m_pComboWorkMode(nullptr)
    , m_pComboBaud(nullptr)
    , m_pComboRes(nullptr)
    , m_pEditFilterMask(nullptr)
    , m_pEditFilterID(nullptr)
    , m_wndStatusBar(nullptr)
    , m_nAppLook(APPLOOK_DEFAULT)
    , m_hAccel(BuildAccelTable())
    , m_pCheckAutoScroll(nullptr)
    , m_pCheckPause(nullptr)
    , m_pCheckShowSend(nullptr)
    , m_pCheckFilter(nullptr)
    , m_paneSaveState(ID_INDICATOR_SAVESTATE, U8("LIN保存状态"))
    , m_paneRibbon(ID_INDICATOR_RIBBON, wxString())
{
    // The option flags start as copies of the check states.
    m_bAutoScroll = m_nOptionCheck[ID_OPTION_AUTOSCROLL];
    m_bPauseTrace = m_nOptionCheck[ID_OPTION_PAUSE];
    m_bShowSend = m_nOptionCheck[ID_OPTION_SHOWSEND];
    m_bFilterOn = m_nOptionCheck[ID_OPTION_FILTER];

    // The save window gets callbacks and references to the frame's shared save flags, counters and
    // queue, so both work on the same state. fnTraceView reads m_pTraceView at call time, so it
    // sees a view that is set after construction.
    CTraceSaveWindow::Hooks hooks;
    hooks.pOwner = this;
    hooks.strCaption = U8(TARVEL_TITLE);
    hooks.fnMessage = [this](const wxString& strText) { MessageBox(strText); };
    hooks.fnPaneText = [this](const wxString& strText) {
        if (m_pSaveStatePane)
            m_pSaveStatePane->SetText(strText);
    };
    hooks.fnTraceView = [this] { return m_pTraceView; };
    m_pSaveWnd = std::make_unique<CTraceSaveWindow>(
        hooks, m_bSaveRunning, t_RTSaveShared{m_bRTSave, m_bRTThreadRunning, m_nRTRows, m_bRTDirty, m_RTSaveQueue});
}

// OnDestroy guards itself with m_bDestroyed, so after Destroy has already run this call does
// nothing.
CMainFrame::~CMainFrame()
{
    // A frame deleted without Destroy still shuts down in order; the child
    // windows exist until the base class destroys them.
    OnDestroy();
}

bool CMainFrame::Create()
{
    // The caption shows the title alone.
    if (!wxFrame::Create(nullptr, wxID_ANY, U8(TARVEL_TITLE), wxDefaultPosition, wxSize(1180, 760),
                         wxDEFAULT_FRAME_STYLE))
        return false;
    // Creation stops here with false when the native window cannot be created, and OnCreate never
    // runs.
    SetIcon(GetProgramIcon());
    SetMinSize(wxSize(640, 420));
    // The ribbon and the main view cover the client area: nothing of the
    // frame's own background is ever seen.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    return OnCreate();
}

// The order of steps matters. The ribbon's font and 32-pixel icons must exist before
// CreateRibbonBar uses them. The ribbon must exist before a look is applied and before
// LoadSettings fills its controls. m_bCreated is set last, so settings are saved on exit only
// after a complete creation.
bool CMainFrame::OnCreate()
{
    // The main view is the client.
    CTarvelApp* pApp = GetTarvelApp();
    // Without an application object the view is created with no document.
    m_pView = new CTarvelView(this, pApp ? pApp->GetDocument() : nullptr);
    if (!m_pView->OnCreate())
        return false;
    auto* pSizer = new wxBoxSizer(wxVERTICAL);
    pSizer->Add(m_pView, 1, wxEXPAND);
    SetSizer(pSizer);

    if (!CreateStatusBarPanes()) {
        wxLogDebug("Failed to create Status Bar");
        return false;
    }

    m_fontCommandBars = wxFont(wxFontInfo(wxSize(0, kRibbonFontHeight)).FaceName(kRibbonFace).Family(wxFONTFAMILY_SWISS));
    // When the named face cannot be had, a Swiss-family font of the same height is used instead.
    if (!m_fontCommandBars.IsOk())
        m_fontCommandBars = wxFont(wxFontInfo(wxSize(0, kRibbonFontHeight)).Family(wxFONTFAMILY_SWISS));

    SetAcceleratorTable(m_hAccel);
    LoadCommandIcons();

    if (!CreateRibbonBar()) {
        wxLogDebug("Failed to create ribbon");
        return false;
    }
    // Inserting at index 0 puts the ribbon above the view in the vertical sizer.
    pSizer->Insert(0, m_pRibbon, 0, wxEXPAND);

    // This applies the blue look and records it in m_nAppLook, so the look's check marks start
    // right.
    OnApplicationLook(ID_VIEW_APPLOOK_OFF_2007_BLUE);

    // Command routing: ribbon buttons, tab-row buttons, shortcuts and menus
    // all end in RunCommand, which checks the command's enable rule.
    size_t nCmds = 0;
    const CmdInfo* pCmds = GetCommandTable(&nCmds);
    for (size_t i = 0; i < nCmds; ++i) {
        const int id = pCmds[i].nID;
        // About is left to the application's own handling, so the frame binds nothing for it.
        if (id == ID_APP_ABOUT)
            continue; // the application's own command
        // Menus, plain buttons and ribbon buttons all end in RunCommand. Each id gets exactly one
        // of three update handlers: option check, application look, or plain enable rule.
        Bind(wxEVT_MENU, &CMainFrame::OnCommandEvent, this, id);
        Bind(wxEVT_BUTTON, &CMainFrame::OnCommandEvent, this, id);
        Bind(wxEVT_RIBBONBUTTONBAR_CLICKED, &CMainFrame::OnRibbonButton, this, id);
        if (COptionChecks::IsOption(id))
            Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateOptionCheck, this, id);
        else if (id >= APPLOOK_FIRST && id <= APPLOOK_LAST)
            Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateApplicationLook, this, id);
        else
            Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateCommand, this, id);
    }
    // Both range binds cover every id from the first to the last, inclusive.
    Bind(wxEVT_CHECKBOX, &CMainFrame::OnCheckBox, this, ID_OPTION_AUTOSCROLL, ID_OPTION_FILTER);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateAlwaysEnabled, this, ID_COMBO_WORKMODE, ID_LIST_RES);
    // The send engine reads the work mode from its timer thread: keep a copy.
    auto syncWorkMode = [this](wxCommandEvent& event) {
        // Skip lets the combo box handle the event as usual; the copy is then taken for the send
        // engine's timer thread.
        event.Skip();
        SyncWorkModeSel();
    };
    Bind(wxEVT_COMBOBOX, syncWorkMode, ID_COMBO_WORKMODE);
    Bind(wxEVT_TEXT, syncWorkMode, ID_COMBO_WORKMODE);
    // The initial copy is taken before any change event has fired.
    SyncWorkModeSel();

    // The send dialog, hidden until F9.
    m_pDlgSendData = new CSendDataDlg();
    // A send dialog that cannot be created aborts creation, so m_bCreated stays false and no
    // settings are saved on exit.
    if (!m_pDlgSendData->CreateDlg(this)) {
        MessageBox(U8("无法创建对话框！"));
        return false;
    }
    Bind(WM_MAINFRM_NOTIFY, &CMainFrame::OnMainFrmNotify, this);
    Bind(WM_DEVICE_LOST, &CMainFrame::OnDeviceLost, this);
    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
    Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
        event.Skip();
        // Once the frame is on screen, the ribbon is laid out again at its real size; CallAfter
        // defers this until the show has been processed.
        if (event.IsShown())
            CallAfter([this] { SettleRibbon(); });
    });

    // The settings file lies in the program's folder, or in the user's
    // configuration folder when the program's cannot be written.
    const CTarvelApp* pAppNow = GetTarvelApp();
    // The application's folder is used when there is an application object; otherwise the folder
    // is derived from the program's path.
    m_strSettingsFile = LinSettingsFile(pAppNow ? pAppNow->m_strAppFolder.ToStdString(wxConvUTF8)
                                                : AppFolderOf(ReadProgramPath()));
    // This runs after the ribbon exists, because loading sets its combo boxes, check boxes and hex
    // boxes.
    LoadSettings();

    Layout();
    m_bCreated = true;
    return true;
}

void CMainFrame::InitialUpdateFrame()
{
    if (m_pView)
        m_pView->OnInitialUpdate(this);
    // Runs every update handler once, so enable and check states are right before the first idle
    // pass.
    UpdateWindowUI(wxUPDATE_UI_RECURSE);
}

void CMainFrame::SettleRibbon()
{
    if (!m_pRibbon)
        return;
    m_pRibbon->Realize();
    m_pRibbon->LayoutTabRowButtons();
    Layout();
}

bool CMainFrame::CreateStatusBarPanes()
{
    // The save-state pane's tip is the frame's own (OnStatusBarMotion): the
    // bar's automatic tips for cut texts would refuse it.
    m_wndStatusBar = new wxStatusBar(this, wxID_ANY, wxSTB_DEFAULT_STYLE & ~wxSTB_SHOW_TIPS);
    // Field 0 has a fixed width of 126 pixels; the -1 gives field 1 whatever remains.
    const int widths[2] = {kSaveStatePaneWidth + 2 * kSaveStatePanePadding, -1};
    m_wndStatusBar->SetFieldsCount(2, widths);
    SetStatusBar(m_wndStatusBar);
    m_paneSaveState.Attach(m_wndStatusBar, 0);
    m_paneRibbon.Attach(m_wndStatusBar, 1);
    m_paneSaveState.SetText(wxString());
    m_paneRibbon.SetText(wxString());
    // Until this pointer is set, the save window's pane callback and SetStatusText do nothing.
    m_pSaveStatePane = &m_paneSaveState;
    m_wndStatusBar->Bind(wxEVT_MOTION, &CMainFrame::OnStatusBarMotion, this);
    return true;
}

void CMainFrame::LoadCommandIcons()
{
    // Large ribbon buttons take their 32-pixel image from this cache; the 16-pixel images are
    // fetched when each button is made.
    const int ids[] = {ID_DEVICE_OPEN, ID_DEVICE_CLOSE, ID_APP_EXIT, ID_SEND_DATA, ID_CLEAR_TRACE,
                       ID_SAVE_TRACE, ID_SAVE_TRACE_RT, ID_DETECT_BAUD, ID_SOFT_UPGRADE, ID_FW_UPGRADE,
                       ID_NW_SOFT_UPGRADE, ID_QUICK_SET, ID_SET_RESISTOR};
    for (int id : ids)
        m_images32[id] = GetCommandImage(id, 32);
}

wxString CMainFrame::CommandTip(int nID) const
{
    // An unknown id gives an empty tip. Otherwise the tooltip and the prompt are joined by a
    // newline only when both are present: tooltip "Open" and prompt "Connects" give
    // "Open\nConnects".
    const CmdInfo* pInfo = FindCommand(nID);
    if (!pInfo)
        return wxString();
    wxString tip = U8(pInfo->pTooltip);
    if (pInfo->pPrompt[0] != '\0') {
        if (!tip.empty())
            tip += "\n";
        tip += U8(pInfo->pPrompt);
    }
    return tip;
}

void CMainFrame::SetRibbonFont(wxWindow* pWnd)
{
    pWnd->SetFont(m_fontCommandBars);
}

wxRibbonButtonBar* CMainFrame::AddRibbonButton(wxWindow* pParent, const RibbonItem& item)
{
    const int id = item.nID;
    const bool bLarge = item.kind == RibbonKind::LargeButton;
    const wxBitmap large = m_images32[id];
    const wxBitmap small = GetCommandImage(id, 16);
    auto* pBar = bLarge ? new wxRibbonButtonBar(pParent) : new CSmallButtonBar(pParent);
    // Disabled images are derived from the normal ones, so every command has a greyed image
    // without separate art.
    pBar->AddButton(id, U8(item.pCaption), large, small, large.ConvertToDisabled(), small.ConvertToDisabled(),
                    wxRIBBON_BUTTON_NORMAL, CommandTip(id));
    // A disabled command still tells what it is.
    pBar->SetShowToolTipsForDisabled(true);
    if (bLarge) {
        pBar->SetButtonMinSizeClass(id, wxRIBBON_BUTTONBAR_BUTTON_LARGE);
        // The text width is the item's width less 8: an item width of 80 gives 72. A width of zero
        // or less leaves the default.
        if (item.nWidth > 0)
            pBar->SetButtonTextMinWidth(id, 0, item.nWidth - 8);
    } else {
        pBar->SetButtonMinSizeClass(id, wxRIBBON_BUTTONBAR_BUTTON_MEDIUM);
        pBar->SetButtonMaxSizeClass(id, wxRIBBON_BUTTONBAR_BUTTON_MEDIUM);
        // The small image and the space around it and the text take about
        // 28 pixels of the width.
        if (item.nWidth > 28)
            pBar->SetButtonTextMinWidth(id, item.nWidth - 28, 0);
    }
    // The bar is recorded in both maps, so GetButtonBarOf and GetRibbonControl each find it.
    m_buttonBars[id] = pBar;
    m_ribbonControls[id] = pBar;
    return pBar;
}

wxWindow* CMainFrame::AddRibbonControl(wxWindow* pParent, const RibbonItem& item, int nBoxWidth)
{
    const wxString caption = U8(item.pCaption);
    wxWindow* pWnd = nullptr;
    switch (item.kind) {
    case RibbonKind::LargeButton:
    case RibbonKind::SmallButton:
        return AddRibbonButton(pParent, item);
    case RibbonKind::CheckBox: {
        auto* pCheck = new wxCheckBox(pParent, item.nID, caption);
        // Only an initial value of exactly 1 starts the box checked.
        pCheck->SetValue(item.nInitial == 1);
        pCheck->SetToolTip(CommandTip(item.nID));
        // The four option boxes are remembered so SyncOptionChecks can set them later.
        switch (item.nID) {
        case ID_OPTION_AUTOSCROLL:
            m_pCheckAutoScroll = pCheck;
            break;
        case ID_OPTION_PAUSE:
            m_pCheckPause = pCheck;
            break;
        case ID_OPTION_SHOWSEND:
            m_pCheckShowSend = pCheck;
            break;
        case ID_OPTION_FILTER:
            m_pCheckFilter = pCheck;
            break;
        }
        pWnd = pCheck;
        break;
    }
    case RibbonKind::ComboBox: {
        wxArrayString entries;
        for (int i = 0; i < item.nListCount; ++i)
            entries.Add(U8(item.pList[i]));
        auto* pBox = new CRibbonComboBox(pParent, item.nID, wxSize(nBoxWidth, -1), entries);
        pBox->SetSelection(item.nInitial);
        // m_nBoxHeight keeps the tallest combo box height seen so far. Hex boxes made after a
        // combo box take that height; any made earlier fall back to -1.
        m_nBoxHeight = std::max(m_nBoxHeight, pBox->GetBestSize().GetHeight());
        switch (item.nID) {
        case ID_COMBO_WORKMODE:
            m_pComboWorkMode = pBox;
            break;
        case ID_COMBO_BAUD:
            m_pComboBaud = pBox;
            break;
        case ID_COMBO_RES:
            m_pComboRes = pBox;
            break;
        }
        pWnd = pBox;
        break;
    }
    case RibbonKind::Label: {
        // The label's id is a command id, above the window id range.
        auto* pLabel = new wxStaticText(pParent, wxID_ANY, caption);
        SetRibbonFont(pLabel);
        // The label is at least its text's width, and wider when the item asks for more.
        pLabel->SetMinSize(wxSize(std::max(item.nWidth, pLabel->GetBestSize().GetWidth()), -1));
        pWnd = pLabel;
        break;
    }
    case RibbonKind::HexEdit: {
        // As high as the ribbon's combo boxes: a native entry settles on its
        // height only once it is on screen.
        auto* pEdit = new CXTPControlMaskEdit(pParent, item.nID, U8(item.pText), wxDefaultPosition,
                                              wxSize(nBoxWidth, m_nBoxHeight > 0 ? m_nBoxHeight : -1));
        if (item.nID == ID_EDIT_FILTERMASK)
            m_pEditFilterMask = pEdit;
        else if (item.nID == ID_EDIT_FILTERID)
            m_pEditFilterID = pEdit;
        pWnd = pEdit;
        break;
    }
    }
    // The control is recorded by command id so GetRibbonControl can find it; labels are created
    // with wxID_ANY, so their entry is keyed by the item's id.
    if (pWnd) {
        // The hex boxes hold digits only and keep the system font, which
        // also keeps their native height steady.
        if (item.kind != RibbonKind::HexEdit)
            SetRibbonFont(pWnd);
        m_ribbonControls[item.nID] = pWnd;
    }
    return pWnd;
}

bool CMainFrame::BuildRibbonPages()
{
    // Layout of a group: each large button stands in a column of its own;
    // the other controls of a run stack in one column, where the boxes with a
    // caption form a grid of caption and box.
    const int gap = 3;
    size_t n = 0;
    const RibbonItem* pItems = GetRibbonLayout(&n);
    wxRibbonPage* pPage = nullptr;
    size_t i = 0;
    while (i < n) {
        // A new page starts whenever the tab label differs from the current page's. Items share a
        // page only when they follow one another in the table.
        if (!pPage || pPage->GetLabel() != U8(pItems[i].pTab))
            pPage = new wxRibbonPage(m_pRibbon, wxID_ANY, U8(pItems[i].pTab));
        auto* pPanel = new wxRibbonPanel(pPage, wxID_ANY, U8(pItems[i].pGroup), wxNullBitmap, wxDefaultPosition,
                                         wxDefaultSize, wxRIBBON_PANEL_NO_AUTO_MINIMISE);
        SetRibbonFont(pPanel);
        auto* pRow = new wxBoxSizer(wxHORIZONTAL);
        size_t end = i;
        // [i, end) is the run of consecutive items with the same tab and group; it becomes one
        // panel.
        while (end < n && std::string(pItems[end].pGroup) == pItems[i].pGroup &&
               std::string(pItems[end].pTab) == pItems[i].pTab)
            ++end;
        for (size_t k = i; k < end;) {
            if (pItems[k].kind == RibbonKind::LargeButton) {
                // Every large button after the first in a panel gets a 4-pixel left gap.
                pRow->Add(AddRibbonButton(pPanel, pItems[k]), 0, wxALIGN_TOP | (k > i ? wxLEFT : 0), 4);
                ++k;
                continue;
            }
            auto* pCol = new wxBoxSizer(wxVERTICAL);
            while (k < end && pItems[k].kind != RibbonKind::LargeButton) {
                const bool bCaptioned = (pItems[k].kind == RibbonKind::ComboBox || pItems[k].kind == RibbonKind::HexEdit) &&
                                        pItems[k].pCaption[0] != '\0';
                if (!bCaptioned) {
                    const int width = pItems[k].nWidth;
                    pCol->Add(AddRibbonControl(pPanel, pItems[k], width > 0 ? width : -1), 0, wxBOTTOM, gap);
                    ++k;
                    continue;
                }
                // A run of captioned boxes: the captions first, to size the boxes.
                std::vector<wxStaticText*> labels;
                size_t g = k;
                int labelWidth = 0;
                for (; g < end && (pItems[g].kind == RibbonKind::ComboBox || pItems[g].kind == RibbonKind::HexEdit) &&
                       pItems[g].pCaption[0] != '\0';
                     ++g) {
                    auto* pLabel = new wxStaticText(pPanel, wxID_ANY, U8(pItems[g].pCaption));
                    SetRibbonFont(pLabel);
                    labelWidth = std::max(labelWidth, pLabel->GetBestSize().GetWidth());
                    labels.push_back(pLabel);
                }
                auto* pGrid = new wxFlexGridSizer(2, gap, 4);
                for (size_t j = k; j < g; ++j) {
                    // Each box gets the item width less the widest caption and 4 pixels, never
                    // under 36. Width 120 with a 50-pixel caption gives 66; width 80 gives 26,
                    // which is raised to 36.
                    const int boxWidth = std::max(36, pItems[j].nWidth - labelWidth - 4);
                    pGrid->Add(labels[j - k], 0, wxALIGN_CENTER_VERTICAL);
                    pGrid->Add(AddRibbonControl(pPanel, pItems[j], boxWidth), 0, wxALIGN_CENTER_VERTICAL);
                }
                pCol->Add(pGrid, 0, wxBOTTOM, gap);
                k = g;
            }
            pRow->Add(pCol, 0, wxLEFT | wxRIGHT | wxTOP, 4);
        }
        // The group's caption below the controls is not cut.
        wxCoord captionWidth = 0, captionHeight = 0;
        pPanel->GetTextExtent(pPanel->GetLabel(), &captionWidth, &captionHeight, nullptr, nullptr,
                              &m_fontCommandBars);
        auto* pOuter = new wxBoxSizer(wxVERTICAL);
        pOuter->Add(pRow, 0);
        // The spacer makes the panel at least as wide as its caption plus 12 pixels.
        pOuter->Add(captionWidth + 12, 0);
        pPanel->SetSizer(pOuter);
        i = end;
    }
    // A layout table with no items yields no pages, and creation fails.
    return m_pRibbon->GetPageCount() > 0;
}

bool CMainFrame::CreateRibbonBar()
{
    // The main window has no menu bar; the ribbon draws at the top.
    SetMenuBar(nullptr);
    m_pRibbon = new CMainRibbonBar(this, wxID_ANY,
                                   wxRIBBON_BAR_FLOW_HORIZONTAL | wxRIBBON_BAR_SHOW_PAGE_LABELS |
                                       wxRIBBON_BAR_ALWAYS_SHOW_TABS);
    m_pRibbon->SetName("MainRibbon");
    auto* pArt = new wxRibbonMSWArtProvider();
    // The tab, panel and button labels all use the same command-bar font as the controls.
    pArt->SetFont(wxRIBBON_ART_TAB_LABEL_FONT, m_fontCommandBars);
    pArt->SetFont(wxRIBBON_ART_PANEL_LABEL_FONT, m_fontCommandBars);
    pArt->SetFont(wxRIBBON_ART_BUTTON_BAR_LABEL_FONT, m_fontCommandBars);
    m_pRibbon->SetArtProvider(pArt);
    SetRibbonFont(m_pRibbon);

    // Application button: its menu holds the About item.
    auto* pAppButton = new CRibbonBarButton(m_pRibbon, ID_APP_BUTTON, U8(TARVEL_TITLE), wxNullBitmap, true);
    pAppButton->AddMenuCommand(ID_APP_ABOUT, U8("关于Ostrel(&A)..."), CommandTip(ID_APP_ABOUT),
                               GetCommandImage(ID_APP_ABOUT, 32));
    pAppButton->SetToolTip(U8(TARVEL_TITLE));
    m_pRibbon->AddLeftButton(pAppButton);
    // Tab-row buttons are kept by id so GetTabRowButton can reach them.
    m_tabRowButtons[ID_APP_BUTTON] = pAppButton;

    // Quick access: connect and disconnect, icons only.
    for (int id : {ID_DEVICE_OPEN, ID_DEVICE_CLOSE}) {
        auto* pButton = new CRibbonBarButton(m_pRibbon, id, wxString(), GetCommandImage(id, 16));
        pButton->SetToolTip(CommandTip(id));
        m_pRibbon->AddLeftButton(pButton);
        m_tabRowButtons[id] = pButton;
    }

    // Beside the tabs: the send dialog.
    auto* pSend = new CRibbonBarButton(m_pRibbon, ID_SEND_DATA, U8("发送数据(F9)"), GetCommandImage(ID_SEND_DATA, 20));
    pSend->SetToolTip(CommandTip(ID_SEND_DATA));
    m_pRibbon->AddRightButton(pSend);
    m_tabRowButtons[ID_SEND_DATA] = pSend;

    if (!BuildRibbonPages())
        return false;

    // The connection record of a first start: listen mode, 9600, no resistor.
    g_LinInitConfig.nMode = LIN_MODE_LISTEN;
    g_LinInitConfig.dwBaud = g_LinBaudList[LIN_BAUD_DEFAULT_ENTRY];
    g_LinInitConfig.nVRes = LIN_VRES_NONE;
    m_bAutoScroll = 1;
    m_bPauseTrace = 0;
    m_bShowSend = 1;
    m_bFilterOn = 0;

    if (!m_pRibbon->Realize())
        return false;
    // Page 0 is activated and the tab-row buttons are laid out only after a successful Realize.
    m_pRibbon->SetActivePage(static_cast<size_t>(0));
    m_pRibbon->LayoutTabRowButtons();
    return true;
}

wxRibbonButtonBar* CMainFrame::GetButtonBarOf(int nID) const
{
    // Each of these lookups returns nullptr for an id that was never added.
    const auto it = m_buttonBars.find(nID);
    return it == m_buttonBars.end() ? nullptr : it->second;
}

wxWindow* CMainFrame::GetRibbonControl(int nID) const
{
    const auto it = m_ribbonControls.find(nID);
    return it == m_ribbonControls.end() ? nullptr : it->second;
}

CRibbonBarButton* CMainFrame::GetTabRowButton(int nID) const
{
    const auto it = m_tabRowButtons.find(nID);
    return it == m_tabRowButtons.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------
// Commands

bool CMainFrame::IsCommandEnabledNow(int nID) const
{
    // A command's enable state depends only on its id and whether the device is open.
    return IsCommandEnabled(nID, m_bDeviceOpen.load() != 0);
}

// Returns true when the command ran. It returns false when the rule refuses the command or the id
// is not a command handled here.
bool CMainFrame::RunCommand(int nID)
{
    // Shortcuts reach here even for disabled commands: the rule is checked
    // for every way in.
    if (!IsCommandEnabledNow(nID))
        return false;
    switch (nID) {
    case ID_DEVICE_OPEN:
        OnDeviceOpen();
        return true;
    case ID_DEVICE_CLOSE:
        OnDeviceClose();
        return true;
    case ID_QUICK_SET:
        OnQuickSet();
        return true;
    case ID_DETECT_BAUD:
        OnDetectBaud();
        return true;
    case ID_SET_RESISTOR:
        OnSetResistor();
        return true;
    case ID_NW_SOFT_UPGRADE:
        OnNwSoftUpgrade();
        return true;
    case ID_SOFT_UPGRADE:
        OnSoftUpgrade();
        return true;
    case ID_FW_UPGRADE:
        OnFwUpgrade();
        return true;
    case ID_CLEAR_TRACE:
        OnClearTrace();
        return true;
    case ID_SAVE_TRACE:
        OnSaveTrace();
        return true;
    case ID_SAVE_TRACE_RT:
        OnSaveTraceRT();
        return true;
    case ID_SEND_DATA:
        OnSendData();
        return true;
    case ID_TOGGLE_AUTOSCROLL:
        OnToggleAutoScroll();
        return true;
    case ID_TOGGLE_PAUSE:
        OnTogglePause();
        return true;
    case ID_TOGGLE_SHOWSEND:
        OnToggleShowSend();
        return true;
    case ID_TOGGLE_FILTER:
        OnToggleFilter();
        return true;
    case ID_OPTION_AUTOSCROLL:
    case ID_OPTION_PAUSE:
    case ID_OPTION_SHOWSEND:
    case ID_OPTION_FILTER:
        OnOptionCheck(nID);
        return true;
    case ID_VIEW_APPLOOK_OFF_2007_BLUE:
    case ID_VIEW_APPLOOK_OFF_2007_BLACK:
    case ID_VIEW_APPLOOK_OFF_2007_SILVER:
    case ID_VIEW_APPLOOK_OFF_2007_AQUA:
        OnApplicationLook(nID);
        return true;
    default:
        return false;
    }
}

void CMainFrame::OnCommandEvent(wxCommandEvent& event)
{
    RunCommand(event.GetId());
}

void CMainFrame::OnRibbonButton(wxRibbonButtonBarEvent& event)
{
    RunCommand(event.GetId());
}

void CMainFrame::OnCheckBox(wxCommandEvent& event)
{
    // The native box has already toggled itself; resyncing puts it back to the stored state.
    if (!RunCommand(event.GetId()))
        SyncOptionChecks(); // a refused click leaves the box as it was
}

void CMainFrame::OnUpdateCommand(wxUpdateUIEvent& event)
{
    event.Enable(IsCommandEnabledNow(event.GetId()));
}

void CMainFrame::OnUpdateOptionCheck(wxUpdateUIEvent& event)
{
    event.Enable(IsCommandEnabledNow(event.GetId()));
    // The check mark follows m_nOptionCheck, not the atomic flags.
    event.Check(m_nOptionCheck[event.GetId()] == 1);
}

void CMainFrame::OnUpdateApplicationLook(wxUpdateUIEvent& event)
{
    event.Enable(true);
    event.Check(event.GetId() == m_nAppLook);
}

void CMainFrame::OnUpdateAlwaysEnabled(wxUpdateUIEvent& event)
{
    event.Enable(true);
}

void CMainFrame::SyncOptionChecks()
{
    // Boxes that were never created are skipped.
    const std::pair<wxCheckBox*, int> boxes[] = {{m_pCheckAutoScroll, ID_OPTION_AUTOSCROLL},
                                                 {m_pCheckPause, ID_OPTION_PAUSE},
                                                 {m_pCheckShowSend, ID_OPTION_SHOWSEND},
                                                 {m_pCheckFilter, ID_OPTION_FILTER}};
    for (const auto& b : boxes)
        if (b.first)
            b.first->SetValue(m_nOptionCheck[b.second] == 1);
}

void CMainFrame::OnOptionCheck(int nID)
{
    if (!COptionChecks::IsOption(nID))
        return;
    // Flip returns the new state (0 or 1), which is copied into the matching atomic flag that
    // other threads read.
    const int state = m_nOptionCheck.Flip(nID);
    switch (nID) {
    case ID_OPTION_AUTOSCROLL:
        m_bAutoScroll = state;
        if (m_pTraceView)
            m_pTraceView->SetAutoScroll(state != 0);
        break;
    case ID_OPTION_PAUSE:
        m_bPauseTrace = state;
        break;
    case ID_OPTION_SHOWSEND:
        m_bShowSend = state;
        break;
    case ID_OPTION_FILTER:
        // The boxes are read only now: editing them later changes nothing
        // until the filter is switched again.
        if (m_pEditFilterMask)
            m_byFilterMask = LinReadHexByte(m_pEditFilterMask->GetEditText().ToStdString(wxConvUTF8),
                                            m_byFilterMask.load());
        if (m_pEditFilterID)
            m_byFilterID = LinReadHexByte(m_pEditFilterID->GetEditText().ToStdString(wxConvUTF8),
                                          m_byFilterID.load());
        m_bFilterOn = state;
        break;
    }
    // Shortcut toggles reach here too, so the boxes are reset to match the new state.
    SyncOptionChecks();
}

void CMainFrame::OnToggleAutoScroll()
{
    // Each toggle shortcut shares the check box's path, so both keep the same state.
    OnOptionCheck(ID_OPTION_AUTOSCROLL);
}

void CMainFrame::OnTogglePause()
{
    OnOptionCheck(ID_OPTION_PAUSE);
}

void CMainFrame::OnToggleShowSend()
{
    OnOptionCheck(ID_OPTION_SHOWSEND);
}

void CMainFrame::OnToggleFilter()
{
    OnOptionCheck(ID_OPTION_FILTER);
}

void CMainFrame::OnClearTrace()
{
    if (m_pTraceView)
        m_pTraceView->ClearList();
}

void CMainFrame::OnApplicationLook(int nID)
{
    const AppLook* pLook = FindAppLook(nID);
    // An unknown look id changes nothing, m_nAppLook included.
    if (!pLook)
        return;
    if (m_pRibbon) {
        wxRibbonArtProvider* pArt = m_pRibbon->GetArtProvider();
        if (pArt) {
            pArt->SetColourScheme(wxColour(pLook->primary[0], pLook->primary[1], pLook->primary[2]),
                                  wxColour(pLook->secondary[0], pLook->secondary[1], pLook->secondary[2]),
                                  wxColour(pLook->tertiary[0], pLook->tertiary[1], pLook->tertiary[2]));
            // Disabled commands read grey in every look.
            pArt->SetColour(wxRIBBON_ART_BUTTON_BAR_LABEL_DISABLED_COLOUR, wxColour(141, 141, 141));
        }
        // Children of the ribbon that are not ribbon controls take the
        // pages' colour as background.
        m_pRibbon->Realize();
    }
    m_nAppLook = nID;
    Refresh(true);
    if (m_pRibbon) {
        // The ribbon's children are refreshed one by one so all of them repaint in the new look.
        for (wxWindow* pChild : m_pRibbon->GetChildren())
            pChild->Refresh(true);
    }
}

void CMainFrame::ShowCentred(wxWindow* pWnd)
{
    if (!pWnd)
        return;
    // A minimised or maximised window is first restored, so the size measured below is its normal
    // one.
    if (auto* pTop = dynamic_cast<wxTopLevelWindow*>(pWnd)) {
        if (pTop->IsIconized())
            pTop->Iconize(false);
        if (pTop->IsMaximized())
            pTop->Maximize(false);
    }
    pWnd->Show(true);
    const wxRect frame = GetRect();
    const wxSize size = pWnd->GetSize();
    // The window is shown before it is measured, then moved so it is centred on the frame's
    // rectangle.
    const CentredPos pos = CentreOn(frame.GetLeft(), frame.GetTop(), frame.GetWidth(), frame.GetHeight(),
                                    size.GetWidth(), size.GetHeight());
    pWnd->Move(pos.nLeft, pos.nTop);
}

void CMainFrame::OnMainFrmNotify(wxThreadEvent& event)
{
    // Only the end of a whole-list export acts, by clearing the save-state pane; the upgrade
    // notices are accepted and ignored.
    switch (event.GetInt()) {
    case MAINFRM_SAVE_FINISHED:
        if (m_pSaveStatePane)
            m_pSaveStatePane->SetText(wxString());
        break;
    case MAINFRM_UPGRADE_OPENED:
    case MAINFRM_UPGRADE_CLOSED:
    default:
        break;
    }
}

void CMainFrame::OnStatusBarMotion(wxMouseEvent& event)
{
    wxRect rect;
    // The tip is set only when the pointer enters the save-state field and removed when it leaves.
    // Checking GetToolTip avoids resetting it on every move.
    if (m_wndStatusBar->GetFieldRect(m_paneSaveState.GetField(), rect) && rect.Contains(event.GetPosition())) {
        if (!m_wndStatusBar->GetToolTip())
            m_wndStatusBar->SetToolTip(m_paneSaveState.GetTooltip());
    } else if (m_wndStatusBar->GetToolTip()) {
        m_wndStatusBar->UnsetToolTip();
    }
    // Skip lets the status bar go on handling the motion.
    event.Skip();
}

// ---------------------------------------------------------------------------
// Device connection: the frame's commands hand over to m_Device.

void CMainFrame::OnNwSoftUpgrade()
{
    bool bClose = false;
    {
        CNwSoftUpgDlg dlg(nullptr, this);
        CFrameMessageOwner owner(this, &dlg);
        dlg.ShowModal();
        // The flag is read while the dialog still exists; the dialog is destroyed at the end of
        // this scope.
        bClose = dlg.m_bCloseMainWindow;
    }
    // A downloaded installer was started: the program ends by its ordinary close.
    if (bClose)
        CallAfter([this] { Close(); });
}

void CMainFrame::OnDeviceOpen()
{
    m_Device.OnDeviceOpen();
}

void CMainFrame::OnDeviceClose()
{
    m_Device.OnDeviceClose();
}

void CMainFrame::OnQuickSet()
{
    m_Device.OnQuickSet();
}

void CMainFrame::OnDetectBaud()
{
    m_Device.OnDetectBaud();
}

void CMainFrame::OnSetResistor()
{
    m_Device.OnSetResistor();
}

void CMainFrame::OnSoftUpgrade()
{
    RunUpgradeDialog<CSoftUpgradeDlg>(this);
}

void CMainFrame::OnFwUpgrade()
{
    RunUpgradeDialog<CFwUpgradeDlg>(this);
}

void CMainFrame::CloseDeviceForUpdate()
{
    m_Device.CloseDeviceForUpdate();
}

void CMainFrame::ReopenDevice()
{
    m_Device.ReopenDevice();
}

void CMainFrame::CloseDeviceReconnect()
{
    m_Device.CloseDeviceReconnect();
}

bool CMainFrame::StartRecvThread()
{
    return m_Device.StartRecvThread();
}

bool CMainFrame::StartMonitorThread()
{
    return m_Device.StartMonitorThread();
}

bool CMainFrame::StopRecvThread()
{
    return m_Device.StopRecvThread();
}

bool CMainFrame::StopMonitorThread()
{
    return m_Device.StopMonitorThread();
}

void CMainFrame::OnDeviceLost(wxThreadEvent& event)
{
    // The event's integer carries the connection number and is passed on as unsigned.
    m_Device.OnDeviceLost(static_cast<uint32_t>(event.GetInt()));
}

void CMainFrame::MessageBox(const wxString& strText, wxWindow* pOwner)
{
    // With no explicit owner, the message owner is used first, then the frame once it is fully
    // created. Before that the box has no owner. m_fnMessageBox, when set, takes the text instead.
    if (!pOwner)
        pOwner = m_pMessageOwner ? m_pMessageOwner : m_bCreated ? this : nullptr;
    if (m_fnMessageBox)
        m_fnMessageBox(strText);
    else
        TarvelMessageBox(strText, pOwner);
}

void CMainFrame::ShowMessage(const std::string& strText)
{
    MessageBox(wxString::FromUTF8(strText));
}

void CMainFrame::SetStatusText(const std::string& strText)
{
    if (m_pSaveStatePane)
        m_pSaveStatePane->SetText(wxString::FromUTF8(strText));
}

int CMainFrame::GetWorkModeSel()
{
    // Returns wxNOT_FOUND before the ribbon's combo box exists.
    return m_pComboWorkMode ? m_pComboWorkMode->GetSelection() : wxNOT_FOUND;
}

void CMainFrame::SetWorkModeSel(int nEntry)
{
    if (m_pComboWorkMode)
        m_pComboWorkMode->SetSelection(nEntry);
    // SetSelection raises no change event, so the copy for the send engine is refreshed here
    // explicitly.
    SyncWorkModeSel();
}

std::string CMainFrame::GetBaudText()
{
    return m_pComboBaud ? m_pComboBaud->GetValue().ToStdString(wxConvUTF8) : std::string();
}

void CMainFrame::SetBaudText(const std::string& strText)
{
    // Sets the text as typed, which may be a baud that is not in the list.
    if (m_pComboBaud)
        m_pComboBaud->SetValue(wxString::FromUTF8(strText));
}

int CMainFrame::GetResistorSel()
{
    return m_pComboRes ? m_pComboRes->GetSelection() : wxNOT_FOUND;
}

void CMainFrame::SetResistorSel(int nEntry)
{
    if (m_pComboRes)
        m_pComboRes->SetSelection(nEntry);
}

void CMainFrame::SetPauseCheck(int nState)
{
    // The check box keeps showing the pause flag.
    m_nOptionCheck[ID_OPTION_PAUSE] = nState;
    if (m_pCheckPause)
        m_pCheckPause->SetValue(nState == 1);
}

void CMainFrame::StopSending()
{
    if (m_pDlgSendData)
        m_pDlgSendData->StopSending();
}

void CMainFrame::HoldSending()
{
    if (m_pDlgSendData)
        m_pDlgSendData->HoldSending();
}

void CMainFrame::ReleaseSending()
{
    if (m_pDlgSendData)
        m_pDlgSendData->ReleaseSending();
}

void CMainFrame::OnSendData()
{
    if (m_pDlgSendData)
        m_pDlgSendData->ShowDialog();
}

void CMainFrame::PostBaudDetected(uint32_t dwBaud)
{
    // May be called off the GUI thread; CallAfter moves the handling onto the GUI thread's event
    // loop.
    CallAfter([this, dwBaud] { m_Device.OnBaudDetected(dwBaud); });
}

void CMainFrame::PostDeviceLost(uint32_t nConnection)
{
    ::PostDeviceLost(this, static_cast<int>(nConnection));
}

void CMainFrame::AddItem(CBUSTraceItem& item)
{
    if (m_pTraceView)
        m_pTraceView->AddItem(item);
}

void CMainFrame::PushRealTimeItem(CBUSTraceItem& item)
{
    // The row is queued for the real-time file only while real-time saving is on.
    LinPushRealTimeItem(m_bRTSave, m_RTSaveQueue, item);
}

// ---------------------------------------------------------------------------
// Settings

void CMainFrame::LoadSettings()
{
    CLinSettings settings(m_strSettingsFile);
    LinOpInfoApply a;
    std::string strUnreadable;
    // The baud combo's current selection is passed, or the default entry before the combo exists.
    const bool bLoaded = settings.LoadSettings(
        a, m_pComboBaud ? m_pComboBaud->GetSelection() : LIN_BAUD_DEFAULT_ENTRY, &strUnreadable);
    // The loaded record is kept even when loading fails.
    m_LinOpInfoLoad = settings.m_LinOpInfoLoad;
    // A settings file that is there but cannot be read is named at the
    // start, over the main window once it is on screen.
    if (!strUnreadable.empty())
        CallAfter([this, strUnreadable] { ShowMessage(strUnreadable); });
    if (!bLoaded)
        return; // the start values stay

    m_nOptionCheck[ID_OPTION_AUTOSCROLL] = a.nAutoScroll;
    m_nOptionCheck[ID_OPTION_PAUSE] = a.nPauseTrace;
    m_nOptionCheck[ID_OPTION_SHOWSEND] = a.nShowSend;
    m_nOptionCheck[ID_OPTION_FILTER] = a.nFilterOn;
    m_bAutoScroll = a.nAutoScroll;
    m_bPauseTrace = a.nPauseTrace;
    m_bShowSend = a.nShowSend;
    SyncOptionChecks();

    SetWorkModeSel(a.nWorkModeSel);
    if (m_pComboBaud) {
        m_pComboBaud->SetSelection(a.nBaudSel);
        // The selection is set first and then the text, so a typed baud that is not in the list is
        // restored as well.
        m_pComboBaud->SetValue(wxString::FromUTF8(a.strBaudShown));
    }
    SetResistorSel(a.nResistorSel);

    // A filter stored as on filters with the values its boxes show.
    if (m_pEditFilterMask)
        m_pEditFilterMask->SetEditText(wxString::FromUTF8(a.strFilterMask));
    if (m_pEditFilterID)
        m_pEditFilterID->SetEditText(wxString::FromUTF8(a.strFilterID));
    m_byFilterMask = a.byFilterMask;
    m_byFilterID = a.byFilterID;
    // As in OnOptionCheck, the filter bytes are stored before the filter flag.
    m_bFilterOn = a.nFilterOn;

    // Replaces the first-start configuration set in CreateRibbonBar.
    g_LinInitConfig = a.initConfig;
}

void CMainFrame::SaveSettings()
{
    LinRibbonState state;
    state.nAutoScroll = m_nOptionCheck[ID_OPTION_AUTOSCROLL];
    state.nPauseTrace = m_nOptionCheck[ID_OPTION_PAUSE];
    state.nShowSend = m_nOptionCheck[ID_OPTION_SHOWSEND];
    state.nFilterOn = m_nOptionCheck[ID_OPTION_FILTER];
    state.nWorkModeSel = GetWorkModeSel();
    state.nBaudSel = m_pComboBaud ? m_pComboBaud->GetSelection() : wxNOT_FOUND;
    state.strBaud = GetBaudText();
    state.nResistorSel = GetResistorSel();
    // The hex boxes are saved as typed, which may differ from the mask and ID currently in effect.
    if (m_pEditFilterMask)
        state.strFilterMask = m_pEditFilterMask->GetEditText().ToStdString(wxConvUTF8);
    if (m_pEditFilterID)
        state.strFilterID = m_pEditFilterID->GetEditText().ToStdString(wxConvUTF8);
    CLinSettings settings(m_strSettingsFile);
    settings.SaveSettings(state, *this);
    m_LinOpInfoSave = settings.m_LinOpInfoSave;
}

// ---------------------------------------------------------------------------
// Trace saving

void CMainFrame::OnSaveTrace()
{
    m_pSaveWnd->OnSaveTrace();
}

void CMainFrame::OnSaveTraceRT()
{
    m_pSaveWnd->OnSaveTraceRT();
}

void CMainFrame::StartSaveTrace(const wxString& strPath, const wxString& strExt)
{
    m_strSaveExt = strExt;
    // Path and extension are kept on the frame before the export is handed to the save window.
    m_strSavePath = strPath;
    m_pSaveWnd->StartSaveTrace(strPath.ToStdString(wxConvUTF8), strExt.ToStdString(wxConvUTF8));
}

void CMainFrame::StartSaveTraceRT(const wxString& strPath, const wxString& strExt)
{
    m_strRTExt = strExt;
    m_strRTPath = strPath;
    m_pSaveWnd->StartSaveTraceRT(strPath.ToStdString(wxConvUTF8), strExt.ToStdString(wxConvUTF8));
}

bool CMainFrame::IsExcelFileOpen(const wxString& strPath)
{
    return ::IsExcelFileOpen(strPath.ToStdString(wxConvUTF8));
}

void CMainFrame::SaveTimerProc()
{
    m_pSaveWnd->SaveTimerProc();
}

// ---------------------------------------------------------------------------
// Closing and destruction

void CMainFrame::OnClose(wxCloseEvent&)
{
    // The send dialog's stop and settings save come first; then the window
    // goes.
    if (m_pDlgSendData) {
        // The close is never vetoed: sending stops, the send dialog saves its settings, and the
        // frame is destroyed.
        m_pDlgSendData->StopSending();
        m_pDlgSendData->SaveSettings();
    }
    Destroy();
}

bool CMainFrame::Destroy()
{
    // Teardown runs while the child windows still exist; the base class destroys them afterwards.
    OnDestroy();
    return wxFrame::Destroy();
}

void CMainFrame::OnDestroy()
{
    if (m_bDestroyed)
        return;
    m_bDestroyed = true;

    // No frame may be sent once the frame starts going.
    StopSending();

    // Only a frame whose creation ran to its end holds the user's choices;
    // a partial one would overwrite them with defaults.
    if (m_bCreated)
        SaveSettings();

    // The receive and monitor threads stop before the save waits below, so no new rows are queued
    // and no new device events are posted.
    StopRecvThread();
    StopMonitorThread();

    // Real-time saving: switch it off and let the save thread write the
    // rest and close its file.
    if (m_bRTSave)
        m_pSaveWnd->GetRealTime().Stop();
    // This busy-waits on the GUI thread in 1 ms steps and returns only after the save thread
    // clears its flag.
    while (m_bRTThreadRunning)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    if (m_bSaveRunning) {
        // The export runs on in the background, so the user is told before the same 1 ms wait
        // begins.
        MessageBox(U8("后台正在保存文件，稍后将自动关闭！"));
        while (m_bSaveRunning)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Last, the bus is stopped and the adapter closed when it is open.
    m_Device.CloseOnExit();
}
