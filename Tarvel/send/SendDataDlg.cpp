/*
 * The send dialog places its controls in dialog units and keeps each edit's value in a member.
 * ReadEdits copies the edits into the members, and WriteEdits copies the members back into the
 * edits. Sending itself is CSendEngine's work: the dialog hands it entries built from the members,
 * and the engine reports mode changes through ModeChanged, which refreshes captions and enables.
 * The send list lives in three places that share row indexes: the rows of m_listSend, m_arrTxData
 * and m_arrNames. Every list change ends in PushEntries, so the engine sees the same entries and
 * selection. CreateDlg must run first, because it makes the engine that Engine() dereferences.
 */
#include "SendDataDlg.h"

#include <algorithm>
#include <cstdio>

#include <wx/artprov.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/statbox.h>
#include <wx/thread.h>

#include "HexGroupEdit.h"
#include "LinFrame.h"
#include "ListColumnFit.h"
#include "MainFrm.h"
#include "NumberEdit.h"
#include "TarvelApp.h"

namespace {

// Converts a UTF-8 literal, such as the Chinese captions below, to wxString.
wxString W(const char* p)
{
    return wxString::FromUTF8(p);
}

// Formats one int into a 32-byte buffer. snprintf cuts anything longer, which the "%d" and
// "0x%02X" patterns used here never reach.
wxString Fmt(const char* fmt, int v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, fmt, v);
    return wxString::FromUTF8(buf);
}

// Header text of a list column and its starting width, which InsertColumn takes.
struct ColumnDef {
    const char* text;
    int width;
};
// Column order matches the rows: column 0 holds the row number, and FillRow fills columns 1 to 9
// as name, PID, length, data, CRC, frame count, interval, ID increment and data increment.
const ColumnDef kColumns[10] = {{"序号", 60}, {"名称", 120},    {"PID", 50}, {"数据长度", 75}, {"数据", 156},
                                {"CRC", 60},  {"帧数", 60},     {"时间间隔", 75}, {"ID递增", 60}, {"数据递增", 75}};

} // namespace

// Columns 2 and 5 show one byte written as 0xFF, and column 4 shows up to eight hex bytes,
// measured by ListWidestHexBytes. The other columns get no samples.
std::vector<wxString> SendColumnSamples(wxListCtrl* pList, int nCol)
{
    switch (nCol) {
    case 2:
    case 5:
        return {wxS("0xFF")};
    case 4:
        return {ListWidestHexBytes(pList, 8)};
    default:
        return {};
    }
}

namespace {

// Framework prompts of the data exchange.
const char* const kPromptUInt = "请输入一个正整数。";
// Filled by snprintf in ReadEdits, the %u fields with a range's bounds and the %d field with the
// data edit's 24-character limit.
const char* const kPromptRange = "请输入一个 %u 至 %u 之间的整数。";
const char* const kPromptMaxChars = "输入的字符请不要多于 %d 个。";

} // namespace

CSendDataDlg::CSendDataDlg() = default;

CSendDataDlg::~CSendDataDlg()
{
    // The timer thread must be gone before the window it reports to.
    if (m_pEngine)
        m_pEngine->StopSending();
}

// The engine is made here, before CreateControls, whose bound handlers call Engine(). Its
// arguments are three of the frame's members, the frame and this dialog.
bool CSendDataDlg::CreateDlg(CMainFrame* pFrame)
{
    m_pMainFrame = pFrame;
    if (!wxDialog::Create(pFrame, IDD_SEND_DATA, W("发送LIN数据"), wxDefaultPosition, wxDefaultSize,
                          wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX))
        return false;
    m_pEngine.reset(new CSendEngine(
        t_SendShared{pFrame->m_nWorkModeSel, pFrame->m_bPauseTrace, pFrame->m_bShowSend}, *pFrame, *this));
    CreateControls();
    SetTitle(W("发送数据"));
    Bind(wxEVT_CLOSE_WINDOW, &CSendDataDlg::OnClose, this);
    // Escape does what the caption's close box does (stop, save, hide);
    // Enter has no meaning of its own here.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_ESCAPE) {
            Close();
            return;
        }
        event.Skip();
    });
    return true;
}

// Every control gets a fixed position and size converted from dialog units, so the layout scales
// with the dialog's font; no sizers are involved.
void CSendDataDlg::CreateControls()
{
    // Positions in dialog units of the dialog's own font.
    auto R = [this](int x, int y, int w, int h) {
        return std::make_pair(ConvertDialogToPixels(wxPoint(x, y)), ConvertDialogToPixels(wxSize(w, h)));
    };
    auto label = [&](const char* t, int x, int y, int w, int h) {
        auto r = R(x, y, w, h);
        // Labels take their natural width (-1) and only the height from the layout.
        new wxStaticText(this, wxID_ANY, W(t), r.first, wxSize(-1, r.second.y));
    };
    auto button = [&](int id, const char* t, int x, int y, int w, int h) {
        auto r = R(x, y, w, h);
        return new wxButton(this, id, W(t), r.first, r.second);
    };
    auto check = [&](int id, const char* t, int x, int y, int w, int h) {
        auto r = R(x, y, w, h);
        return new wxCheckBox(this, id, W(t), r.first, wxSize(-1, r.second.y));
    };
    auto number = [&](int id, int x, int y, int w, int h) {
        auto r = R(x, y, w, h);
        return new CNumberEdit(this, id, r.first, r.second);
    };
    auto hex = [&](int id, int groups, const char* t, int x, int y, int w, int h) {
        auto r = R(x, y, w, h);
        return new CHexGroupEdit(this, id, groups, W(t), r.first, r.second);
    };

    label("PID：0x", 10, 22, 28, 8);
    m_editPID = hex(IDC_EDIT_PID, 1, "00", 39, 20, 27, 13);
    label("数据：", 72, 22, 27, 8);
    // The data edit starts with eight sample groups; WriteEdits keeps them because m_strData is
    // still empty at that point.
    m_editData = hex(IDC_EDIT_DATA, 8, "11 22 33 44 55 66 77 88", 98, 20, 122, 13);
    m_chkCustomLen = check(IDC_CUSTOM_LEN, "自定义数据长度", 272, 22, 72, 10);
    m_editCustomLen = number(IDC_EDIT_CUSTOM_LEN, 345, 19, 40, 14);
    label("发送帧数：", 10, 43, 44, 8);
    m_editFrameCount = number(IDC_EDIT_FRAME_COUNT, 54, 41, 40, 13);
    label("(0 表示不限帧数)", 96, 43, 64, 8);
    label("时间间隔：", 174, 43, 44, 8);
    m_editInterval = number(IDC_EDIT_INTERVAL, 218, 41, 40, 13);
    label("ms", 261, 43, 10, 8);
    m_chkCustomCRC = check(IDC_CUSTOM_CRC, "自定义CRC", 292, 43, 54, 10);
    m_editCRC = hex(IDC_EDIT_CRC, 1, "00", 345, 41, 40, 14);
    m_chkIDInc = check(IDC_ID_INC, "每发送完一帧ID递增", 10, 61, 91, 10);
    m_chkDataInc = check(IDC_DATA_INC, "每发送完一帧数据递增", 136, 61, 102, 10);
    m_btnSendNow = button(IDC_SEND_NOW, "立即发送", 24, 79, 50, 14);
    m_btnAdd = button(IDC_ADD_LIST, "添加到列表", 90, 79, 50, 14);
    label("输入名称：", 153, 82, 41, 8);
    {
        auto r = R(193, 80, 101, 13);
        m_editName = new wxTextCtrl(this, IDC_EDIT_NAME, wxString(), r.first, r.second);
        KeepCompositionKeys(m_editName);
    }
    {
        auto r = R(7, 92, 378, 24);
        new wxStaticBox(this, wxID_ANY, wxString(), r.first, r.second);
    }
    m_btnMoveUp = button(IDC_MOVE_UP, "上移", 20, 100, 34, 14);
    m_btnMoveDown = button(IDC_MOVE_DOWN, "下移", 62, 100, 31, 14);
    m_btnDelete = button(IDC_DELETE, "删除", 101, 100, 35, 14);
    m_btnClear = button(IDC_CLEAR, "清除", 144, 100, 35, 14);
    m_btnSaveList = button(IDC_SAVE_LIST, "保存列表", 272, 100, 50, 14);
    m_btnImportList = button(IDC_IMPORT_LIST, "导入列表", 329, 100, 50, 14);
    {
        auto r = R(7, 117, 378, 117);
        m_listSend = new wxListCtrl(this, IDC_LIST_SEND, r.first, r.second, wxLC_REPORT | wxBORDER_SUNKEN);
    }
    m_btnSendSel = button(IDC_SEND_SEL, "发送选中的项", 32, 238, 62, 14);
    m_btnSendList = button(IDC_SEND_LIST, "发送列表", 134, 238, 50, 14);
    label("发送次数：", 213, 241, 44, 8);
    m_editSendCount = number(IDC_EDIT_SEND_COUNT, 257, 239, 40, 13);
    label("(0 表示不限次数)", 300, 241, 64, 8);

    SetClientSize(ConvertDialogToPixels(wxSize(392, 262)));

    // All ten command buttons share one handler, which dispatches on the control id.
    for (int id : {IDC_SEND_NOW, IDC_ADD_LIST, IDC_SEND_LIST, IDC_DELETE, IDC_CLEAR, IDC_SAVE_LIST, IDC_IMPORT_LIST,
                   IDC_MOVE_UP, IDC_MOVE_DOWN, IDC_SEND_SEL})
        Bind(wxEVT_BUTTON, &CSendDataDlg::OnButton, this, id);
    Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnChangePID(); }, IDC_EDIT_PID);
    Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnChangeData(); }, IDC_EDIT_DATA);
    Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnChangeCRC(); }, IDC_EDIT_CRC);
    Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnChangeInterval(); }, IDC_EDIT_INTERVAL);
    // The send count is read at each pass end: hand it over as it is typed.
    Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        // Only text that parses and fits 0 to 65535 reaches the engine. Anything else leaves the
        // engine's count as it was until ReadEdits runs.
        unsigned long v = 0;
        if (m_editSendCount && m_editSendCount->GetValue().ToULong(&v) && v <= 65535)
            Engine().SetSendCount(static_cast<uint32_t>(v));
    }, IDC_EDIT_SEND_COUNT);
    // Activating a row (double click or Enter) behaves like the send-selected button.
    m_listSend->Bind(wxEVT_LIST_ITEM_ACTIVATED, &CSendDataDlg::OnListDblClk, this);
    m_listSend->Bind(wxEVT_LIST_ITEM_SELECTED, &CSendDataDlg::OnListSelection, this);
    m_listSend->Bind(wxEVT_LIST_ITEM_DESELECTED, &CSendDataDlg::OnListSelection, this);

    // Puts the default numbers into the edits and reads the hex edits back, so m_strPID, m_strData
    // and m_strCRC start as the sample texts given above.
    WriteEdits();
}

void CSendDataDlg::ShowDialog()
{
    // An explicit show of the hidden dialog sets up and reloads; on a dialog
    // already shown it only brings it forward, keeping what the user
    // changed. Then it is shown centred on the frame.
    if (!IsShown())
        InitControls();
    m_nShowStatus = 0;
    if (m_pMainFrame)
        m_pMainFrame->ShowCentred(this);
    else
        Show(true);
    Raise();
}

// The first call turns the move buttons into arrow-icon buttons and adds the ten columns. Every
// call reloads the settings (unless sending runs), rewrites the edits and refreshes the buttons.
void CSendDataDlg::InitControls()
{
    if (!m_bInited) {
        m_bInited = true;
        m_btnMoveUp->SetBitmap(wxArtProvider::GetBitmap(wxART_GO_UP, wxART_BUTTON, wxSize(16, 16)));
        // Clearing the label leaves only the arrow icon on the button.
        m_btnMoveUp->SetLabel(wxString());
        m_btnMoveDown->SetBitmap(wxArtProvider::GetBitmap(wxART_GO_DOWN, wxART_BUTTON, wxSize(16, 16)));
        m_btnMoveDown->SetLabel(wxString());
        for (int i = 0; i < 10; ++i)
            m_listSend->InsertColumn(i, W(kColumns[i].text), wxLIST_FORMAT_LEFT, kColumns[i].width);
        // Each column holds its header whole in this font, and the data
        // column eight bytes.
        for (int i = 0; i < 10; ++i)
            ListColumnWiden(m_listSend, i, SendColumnSamples(m_listSend, i));
    }
    // While a mode runs the entries stay as they are: the running tick reads
    // them, and what the user sees is what is being sent.
    if (!Engine().IsAnyRunning())
        LoadSettings();
    // Runs whether or not the settings were reloaded, so the edits show the members and the
    // buttons match the engine's current mode.
    WriteEdits();
    ApplyButtons();
}

// Closing never destroys the dialog. It stops any sending, saves the settings and hides, so
// ShowDialog can bring it back with its controls intact.
void CSendDataDlg::OnClose(wxCloseEvent&)
{
    StopSending();
    SaveSettings();
    Hide();
}

void CSendDataDlg::OnButton(wxCommandEvent& event)
{
    // Shortcuts and stale clicks can arrive for a disabled button: each
    // command checks the engine's state itself.
    const int id = event.GetId();
    // GetButtons describes the enables for the engine's current mode, and a button it reports
    // disabled does nothing here.
    if (!Engine().GetButtons().IsEnabled(id))
        return;
    switch (id) {
    case IDC_SEND_NOW: OnSendNow(); break;
    case IDC_SEND_LIST: OnSendList(); break;
    case IDC_SEND_SEL: OnSendSelected(); break;
    case IDC_ADD_LIST: OnAddToList(); break;
    case IDC_DELETE: OnDeleteItems(); break;
    case IDC_CLEAR: OnClearList(); break;
    case IDC_MOVE_UP: OnMoveUp(); break;
    case IDC_MOVE_DOWN: OnMoveDown(); break;
    case IDC_SAVE_LIST: OnSaveList(); break;
    case IDC_IMPORT_LIST: OnImportList(); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------
// Data exchange

bool CSendDataDlg::ReadEdits()
{
    // Shows the prompt, puts the focus on the edit in question, and returns false so a caller can
    // return the result directly.
    auto fail = [this](wxTextCtrl* pEdit, const wxString& prompt) {
        ShowMessage(prompt.ToStdString(wxConvUTF8));
        if (pEdit)
            pEdit->SetFocus();
        return false;
    };
    // Parses a trimmed decimal. With bLow8 only the low byte is range-checked, but the full value
    // is stored: 260 checks as 260 & 0xFF = 4, passes 0 to 8, and 260 is kept, which is why
    // callers clamp m_nCustomLen to 8 afterwards.
    auto readUInt = [&](wxTextCtrl* pEdit, unsigned& out, unsigned lo, unsigned hi, bool bLow8) {
        unsigned long v = 0;
        const wxString t = pEdit->GetValue().Strip(wxString::both);
        // The 0xFFFFFFFF bound matters where unsigned long is 64 bits, since out is an unsigned.
        if (t.empty() || !t.ToULong(&v) || v > 0xFFFFFFFFul)
            return fail(pEdit, W(kPromptUInt));
        const unsigned long checked = bLow8 ? (v & 0xFF) : v;
        if (checked < lo || checked > hi) {
            char buf[128];
            std::snprintf(buf, sizeof buf, kPromptRange, lo, hi);
            return fail(pEdit, W(buf));
        }
        out = static_cast<unsigned>(v);
        return true;
    };
    m_strPID = m_editPID->GetValue();
    const wxString data = m_editData->GetValue();
    // Eight groups such as "11 22 33 44 55 66 77 88" are 23 characters, and text longer than 24 is
    // refused. Members assigned before a failed check keep their new values, while later ones keep
    // their old values.
    if (data.length() > 24) {
        char buf[128];
        std::snprintf(buf, sizeof buf, kPromptMaxChars, 24);
        return fail(m_editData, W(buf));
    }
    m_strData = data;
    if (!readUInt(m_editFrameCount, m_nFrameCount, 0, 65535, false))
        return false;
    if (!readUInt(m_editInterval, m_nInterval, 0, 65535, false))
        return false;
    if (!readUInt(m_editSendCount, m_nSendCount, 0, 65535, false))
        return false;
    // The engine gets the send count here as well as on each keystroke in that edit.
    Engine().SetSendCount(m_nSendCount);
    // A name longer than the box holds (it keeps 65534 bytes of UTF-8) stays
    // whole until the user changes what the box shows.
    const wxString name = m_editName->GetValue();
    if (name != m_strNameShown)
        m_strName = m_strNameShown = name;
    if (!readUInt(m_editCustomLen, m_nCustomLen, 0, 8, true))
        return false;
    m_strCRC = m_editCRC->GetValue();
    return true;
}

// After filling the edits, reads the hex edits' shown text back into the members so the two agree.
void CSendDataDlg::WriteEdits()
{
    // ChangeValue raises no text event, unlike SetValue, and a box whose text already matches is
    // left alone, keeping its caret and selection.
    auto put = [](wxTextCtrl* pEdit, const wxString& t) {
        if (pEdit && pEdit->GetValue() != t)
            pEdit->ChangeValue(t);
    };
    // An empty member leaves the hex edit unchanged, so the first call keeps the sample text.
    if (!m_strPID.empty())
        m_editPID->SetEditText(m_strPID);
    if (!m_strData.empty())
        m_editData->SetEditText(m_strData);
    put(m_editFrameCount, wxString::Format("%u", m_nFrameCount));
    put(m_editInterval, wxString::Format("%u", m_nInterval));
    put(m_editSendCount, wxString::Format("%u", m_nSendCount));
    put(m_editName, m_strName);
    // Records what the box actually holds, which can be shorter than m_strName. ReadEdits compares
    // against this record to decide whether the user edited the name.
    m_strNameShown = m_editName->GetValue();
    put(m_editCustomLen, wxString::Format("%u", m_nCustomLen));
    if (!m_strCRC.empty())
        m_editCRC->SetEditText(m_strCRC);
    m_strPID = m_editPID->GetValue();
    m_strData = m_editData->GetValue();
    m_strCRC = m_editCRC->GetValue();
}

void CSendDataDlg::ReplaceUnderscores(wxTextCtrl* pEdit)
{
    // A position given back to the placeholder counts as 0 at once: a
    // partly typed group such as 3_ becomes 30. The caret stays.
    wxString t = pEdit->GetValue();
    if (t.Replace("_", "0") > 0)
        pEdit->ChangeValue(t);
}

// Runs on each text event of the PID edit. ReplaceUnderscores uses ChangeValue, which raises no
// further event, so this handler does not re-enter itself.
void CSendDataDlg::OnChangePID()
{
    ReplaceUnderscores(m_editPID);
    m_strPID = m_editPID->GetValue();
}

void CSendDataDlg::OnChangeData()
{
    ReplaceUnderscores(m_editData);
    m_strData = m_editData->GetValue();
}

void CSendDataDlg::OnChangeCRC()
{
    ReplaceUnderscores(m_editCRC);
    m_strCRC = m_editCRC->GetValue();
}

// Takes the members, not the edits, plus the four check boxes, so ReadEdits should have run first.
// The custom length is clamped to 8 once more.
t_SendNowInput CSendDataDlg::EditInput() const
{
    t_SendNowInput in;
    in.strPID = m_strPID.ToStdString(wxConvUTF8);
    in.strData = m_strData.ToStdString(wxConvUTF8);
    in.strCRC = m_strCRC.ToStdString(wxConvUTF8);
    in.bCustomLen = m_chkCustomLen->GetValue();
    in.nCustomLen = std::min(m_nCustomLen, 8u);
    in.bCustomCRC = m_chkCustomCRC->GetValue();
    in.nFrameCount = m_nFrameCount;
    in.nInterval = m_nInterval;
    in.bIDInc = m_chkIDInc->GetValue();
    in.bDataInc = m_chkDataInc->GetValue();
    return in;
}

// ---------------------------------------------------------------------------
// Sending

void CSendDataDlg::OnSendNow()
{
    // The three send modes exclude each other. A click while another mode runs is ignored, and a
    // click on the running mode's own button stops it.
    if (Engine().IsSendList() || Engine().IsSendSel())
        return;
    if (Engine().IsSendNow()) {
        Engine().StopSending();
        return;
    }
    ReadEdits();
    if (m_nCustomLen > 8)
        m_nCustomLen = 8;
    // An interval of 0 is replaced by 1 after a message, and the edit is rewritten to show the new
    // value.
    if (m_nInterval == 0) {
        ShowMessage(SEND_MSG_INTERVAL);
        m_nInterval = 1;
        WriteEdits();
    }
    if (m_pMainFrame)
        m_pMainFrame->SyncWorkModeSel();
    // BuildTxEntry turns the snapshot into a single entry, which the engine sends.
    Engine().OnSendNow(BuildTxEntry(EditInput()));
}

void CSendDataDlg::OnSendList()
{
    if (Engine().IsSendNow() || Engine().IsSendSel())
        return;
    if (Engine().IsSendList()) {
        Engine().StopSending();
        return;
    }
    // An empty list starts nothing.
    if (m_arrTxData.empty())
        return;
    ReadEdits();
    if (m_pMainFrame)
        m_pMainFrame->SyncWorkModeSel();
    // The send count read just above is handed to the engine before the list run starts.
    Engine().SetSendCount(m_nSendCount);
    Engine().OnSendList();
}

void CSendDataDlg::OnSendSelected()
{
    if (Engine().IsSendNow() || Engine().IsSendList())
        return;
    if (Engine().IsSendSel()) {
        Engine().StopSending();
        return;
    }
    if (m_arrTxData.empty())
        return;
    ReadEdits();
    if (m_pMainFrame)
        m_pMainFrame->SyncWorkModeSel();
    Engine().SetSendCount(m_nSendCount);
    // The selection is pushed again right before starting, so the engine works on the rows
    // selected at this moment.
    SyncSelection();
    Engine().OnSendSelected();
}

void CSendDataDlg::StopSending()
{
    if (m_pEngine)
        m_pEngine->StopSending();
}

void CSendDataDlg::HoldSending()
{
    if (m_pEngine)
        m_pEngine->HoldSending();
}

void CSendDataDlg::ReleaseSending()
{
    if (m_pEngine)
        m_pEngine->ReleaseSending();
}

void CSendDataDlg::ModeChanged()
{
    // From the timer's thread only post; the GUI thread reads the engine's
    // state when the post arrives, so posts never undo a later change.
    if (!wxThread::IsMain()) {
        CallAfter([this] { ApplyButtons(); });
        return;
    }
    ApplyButtons();
}

void CSendDataDlg::ShowMessage(const std::string& strText)
{
    // The dialog's messages are its own boxes while it is on screen.
    wxWindow* pOwner = IsShown() ? this : nullptr;
    if (m_pMainFrame)
        m_pMainFrame->MessageBox(wxString::FromUTF8(strText), pOwner);
    else
        TarvelMessageBox(wxString::FromUTF8(strText), pOwner);
}

void CSendDataDlg::ApplyButtons()
{
    // Does nothing until both the engine and the buttons exist.
    if (!m_pEngine || !m_btnSendNow)
        return;
    const t_SendButtons b = Engine().GetButtons();
    auto setLabel = [](wxButton* p, const std::string& t) {
        const wxString w = wxString::FromUTF8(t);
        // A label is set only when it differs from the current text.
        if (p->GetLabel() != w)
            p->SetLabel(w);
    };
    setLabel(m_btnSendNow, b.strSendNow);
    setLabel(m_btnSendList, b.strSendList);
    setLabel(m_btnSendSel, b.strSendSel);
    // Each pair is a control id and its enable state. Ids with no child window in this dialog are
    // skipped.
    for (const auto& e : b.enabled)
        if (wxWindow* p = FindWindow(e.first))
            p->Enable(e.second);
}

// ---------------------------------------------------------------------------
// The send list

bool CSendDataDlg::ListLocked() const
{
    // The list may not change while a list or selection send runs. A send-now run does not lock
    // it.
    return m_pEngine && (m_pEngine->IsSendList() || m_pEngine->IsSendSel());
}

void CSendDataDlg::PushEntries()
{
    // Entries go first and the selection second, so both follow the current row order after any
    // list change.
    Engine().SetEntries(m_arrTxData);
    SyncSelection();
}

void CSendDataDlg::SyncSelection()
{
    // One flag per row, set by walking the selected rows with GetNextItem, starting from -1.
    std::vector<bool> sel(static_cast<size_t>(m_listSend->GetItemCount()), false);
    long i = -1;
    while ((i = m_listSend->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) != -1)
        sel[static_cast<size_t>(i)] = true;
    Engine().SetRowSelected(sel);
}

void CSendDataDlg::OnListSelection(wxListEvent& event)
{
    // Skip lets the list control handle the event as well. Only the affected row's flag is
    // updated, not the whole array.
    event.Skip();
    const long row = event.GetIndex();
    if (row >= 0)
        Engine().SetRowSelected(static_cast<int>(row),
                                m_listSend->GetItemState(row, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED);
}

void CSendDataDlg::FillRow(int nRow, const std::vector<wxString>& cols)
{
    // cols[0] goes to column 1, because column 0 holds the row number written by InsertItem.
    for (size_t c = 0; c < cols.size(); ++c)
        m_listSend->SetItem(nRow, static_cast<int>(c) + 1, cols[c]);
}

void CSendDataDlg::OnAddToList()
{
    if (ListLocked())
        return;
    ReadEdits();
    // The check is "more than", so with 20000 rows one more can still be added, reaching 20001.
    if (m_listSend->GetItemCount() > SEND_LIST_ADD_LIMIT)
        return;
    if (m_nCustomLen > 8)
        m_nCustomLen = 8;
    if (m_nInterval == 0) {
        ShowMessage(SEND_MSG_INTERVAL);
        m_nInterval = 1;
        WriteEdits();
    }
    const int n = m_listSend->GetItemCount();
    // The new row goes at the end, numbered by its index. If the insert fails, nothing is added to
    // the arrays.
    if (m_listSend->InsertItem(n, Fmt("%d", n)) < 0)
        return;
    const t_TxDataInfo e = BuildTxEntry(EditInput());
    wxString crc;
    // A zero-length entry shows neither CRC nor data. Otherwise a custom CRC shows the typed text,
    // and the default shows the computed byCRC.
    if (e.byLen > 0)
        crc = m_chkCustomCRC->GetValue() ? "0x" + m_strCRC : Fmt("0x%02X", e.byCRC);
    // Data is cut to byLen bytes at three characters each, minus the last space. For example,
    // byLen 2 of "11 22 33" gives Left(5) = "11 22".
    const wxString data = e.byLen > 0 ? m_strData.Left(e.byLen * 3u - 1) : wxString();
    FillRow(n, {m_strName, "0x" + m_strPID, Fmt("%d", e.byLen), data, crc, Fmt("%d", e.nFrameCount),
                Fmt("%d", static_cast<int>(e.nInterval)), W(e.bIDInc ? "是" : "否"), W(e.bDataInc ? "是" : "否")});
    // The arrays grow with the row, keeping row, entry and name at the same index.
    m_arrTxData.push_back(e);
    m_arrNames.push_back(m_strName.ToStdString(wxConvUTF8));
    PushEntries();
    m_listSend->Refresh();
}

void CSendDataDlg::OnDeleteItems()
{
    if (ListLocked())
        return;
    bool bDeleted = false;
    // Walks from the last row down, so erasing a row doesn't shift the indexes still to be
    // checked.
    for (long i = m_listSend->GetItemCount() - 1; i >= 0; --i) {
        if (!(m_listSend->GetItemState(i, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED))
            continue;
        m_listSend->DeleteItem(i);
        m_arrTxData.erase(m_arrTxData.begin() + i);
        m_arrNames.erase(m_arrNames.begin() + i);
        bDeleted = true;
    }
    if (m_arrTxData.empty()) {
        m_arrTxData.clear();
        m_arrNames.clear();
    }
    // Column 0 is rewritten after deletions so the numbers run 0, 1, 2 again.
    if (bDeleted)
        RenumberList();
    PushEntries();
}

void CSendDataDlg::OnClearList()
{
    if (ListLocked())
        return;
    m_arrTxData.clear();
    m_arrNames.clear();
    m_listSend->DeleteAllItems();
    PushEntries();
}

void CSendDataDlg::RenumberList()
{
    // Column 0 of each row gets its current index.
    for (int i = 0; i < m_listSend->GetItemCount(); ++i)
        m_listSend->SetItem(i, 0, Fmt("%d", i));
}

void CSendDataDlg::MoveItem(bool bUp)
{
    if (ListLocked())
        return;
    // The focused row stands for the list's selection mark.
    const long row = m_listSend->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    if (row < 0)
        return;
    const long count = m_listSend->GetItemCount();
    // The first row cannot move up, and the last row cannot move down.
    if ((bUp && row == 0) || (!bUp && row >= count - 1))
        return;
    const long target = bUp ? row - 1 : row + 1;
    // Swaps the texts of columns 1 to 9 only. Column 0 keeps its row number, so no renumbering is
    // needed.
    for (int c = 1; c < 10; ++c) {
        const wxString a = m_listSend->GetItemText(row, c);
        const wxString b = m_listSend->GetItemText(target, c);
        m_listSend->SetItem(row, c, b);
        m_listSend->SetItem(target, c, a);
    }
    // Selection and focus move with the entry, so repeated clicks keep moving the same entry.
    m_listSend->SetItemState(row, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    m_listSend->SetItemState(target, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                             wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    m_listSend->EnsureVisible(target);
    // The arrays are swapped only when both indexes lie inside them, keeping them in step with the
    // rows.
    if (static_cast<size_t>(std::max(row, target)) < m_arrTxData.size()) {
        std::swap(m_arrTxData[row], m_arrTxData[target]);
        std::swap(m_arrNames[row], m_arrNames[target]);
    }
    PushEntries();
}

void CSendDataDlg::OnListDblClk(wxListEvent& event)
{
    // If the selection is already being sent, OnSendSelected stops it instead of starting again.
    if (event.GetIndex() >= 0)
        OnSendSelected();
}

// Builds a row from a stored entry rather than from the edits, formatting the PID, data and CRC
// from the entry's bytes.
void CSendDataDlg::InsertEntryRow(int nIndex, const t_TxDataInfo& e, const std::string& strName)
{
    if (m_listSend->InsertItem(nIndex, Fmt("%d", nIndex)) < 0)
        return;
    // At most 8 bytes are shown, each as "XX " with a trailing space; {0x11, 0x22} gives "11 22 ".
    const int len = std::min<int>(e.byLen, 8);
    wxString data;
    for (int i = 0; i < len; ++i)
        data += Fmt("%02X ", e.byData[i]);
    // The CRC column stays blank when the entry has no data bytes.
    FillRow(nIndex, {wxString::FromUTF8(strName), Fmt("0x%02X", e.byID), Fmt("%d", e.byLen), data,
                     len > 0 ? Fmt("0x%02X", e.byCRC) : wxString(), Fmt("%d", e.nFrameCount),
                     Fmt("%d", static_cast<int>(e.nInterval)), W(e.bIDInc ? "是" : "否"),
                     W(e.bDataInc ? "是" : "否")});
}
