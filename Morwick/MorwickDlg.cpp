#include "MorwickDlg.h"

#include <wx/dcmemory.h>

#include <algorithm>
#include <wx/statbmp.h>

#include "ListColumnFit.h"
#include "ProfileIni.h"

namespace {

wxString U8(const char* p)
{
    return wxString::FromUTF8(p);
}

const char* const TEXT_OPEN_FAILED = "无法启动设备!";
const char* const TEXT_OPEN_OK = "成功启动设备!";
const char* const TEXT_CLOSE_OK = "成功关闭设备!";
const char* const TEXT_CLOSE_FAILED = "无法关闭设备!";
const char* const TEXT_SET_OK = "设置成功!";
const char* const TEXT_SET_FAILED = "设置失败!";
const char* const TEXT_THREAD_FAILED = "无法创建接收数据线程！";
const char* const TEXT_SETTINGS_NOT_SAVED = "无法保存设置文件!";
const char* const TEXT_SETTINGS_NOT_READ = "无法读取设置文件!";
const char* const TEXT_ABOUT_MENU = "关于 Morwick(&A)...";

} // namespace

wxBitmap GetMorwickImage(int nSize)
{
    wxBitmap bmp(nSize, nSize, 24);
    wxMemoryDC dc(bmp);
    dc.SetBackground(wxBrush(wxColour(0, 90, 170)));
    dc.Clear();
    dc.SetPen(wxPen(*wxWHITE, std::max(1, nSize / 12)));
    // An "M" over a bus line.
    const int m = nSize / 5, top = nSize / 5, bottom = nSize * 3 / 5;
    const wxPoint pts[5] = {{m, bottom}, {m, top}, {nSize / 2, bottom - m}, {nSize - m, top}, {nSize - m, bottom}};
    dc.DrawLines(5, pts);
    dc.DrawLine(m / 2, nSize * 4 / 5, nSize - m / 2, nSize * 4 / 5);
    dc.SelectObject(wxNullBitmap);
    return bmp;
}

// ---- About box ----

CAboutDlg::CAboutDlg(wxWindow* parent) : wxDialog(parent, IDD_ABOUTBOX, U8("关于 Morwick"))
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticBitmap(this, wxID_ANY, GetMorwickImage(32)), 0, wxALL, 10);
    row->Add(new wxStaticText(this, wxID_ANY, U8("Morwick，1.0 版")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 10);
    top->Add(row);
    top->Add(new wxButton(this, wxID_OK, U8("确定")), 0, wxALIGN_RIGHT | wxALL, 10);
    SetSizerAndFit(top);
}

// ---- The dialog ----

CMorwickDlg::CMorwickDlg(wxWindow* parent, const std::string& strSettingsFile)
    : wxDialog(parent, IDD_MORWICK_DIALOG, "Morwick", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxMINIMIZE_BOX | wxMAXIMIZE_BOX),
      m_strSettingsFile(strSettingsFile)
{
    // Rows go straight into the list's store, from the receive thread as well;
    // the list shows them on its own refresh tick.
    m_device = std::make_unique<CMorwickDevice>([this](CLINTraceItem& row) {
        if (m_wndList)
            m_wndList->AddItem(row);
    });
    m_hIcon.CopyFromBitmap(GetMorwickImage(32));
    OnInitDialog();
    Bind(wxEVT_CLOSE_WINDOW, &CMorwickDlg::OnClose, this);
    Bind(wxEVT_CONTEXT_MENU, &CMorwickDlg::OnContextMenu, this);
    Bind(wxEVT_MENU, &CMorwickDlg::OnAbout, this, IDM_ABOUTBOX);
    Bind(wxEVT_CHAR_HOOK, &CMorwickDlg::OnCharHook, this);
}

CMorwickDlg::~CMorwickDlg()
{
    // The receive thread stores rows into the list: stop it first.
    m_device->Shutdown();
}

bool CMorwickDlg::OnInitDialog()
{
    SetClientSize(ConvertDialogToPixels(wxSize(364, 252)));
    auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
    auto sz = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };
    auto label = [&](const char* text, int x, int y, int w, int h) {
        new wxStaticText(this, wxID_ANY, U8(text), at(x, y), sz(w, h));
    };
    auto combo = [&](int id, int x, int y) {
        auto* box = new wxOwnerDrawnComboBox(this, id, wxEmptyString, at(x, y), sz(48, 12), 0, nullptr, wxCB_DROPDOWN);
        if (box->GetTextCtrl())
            KeepCompositionKeys(box->GetTextCtrl());
        return box;
    };
    auto button = [&](int id, const char* text, int x, int y) {
        return new wxButton(this, id, U8(text), at(x, y), sz(50, 12));
    };

    new wxStaticBox(this, wxID_ANY, U8("设备操作"), at(7, 6), sz(65, 44));
    new wxStaticBox(this, wxID_ANY, U8("配置"), at(74, 7), sz(98, 86));
    new wxStaticBox(this, wxID_ANY, U8("发送"), at(174, 6), sz(177, 87));
    m_btnOpen = button(IDC_BTN_OPEN, "打开设备", 14, 16);
    m_btnClose = button(IDC_BTN_CLOSE, "关闭设备", 14, 32);
    m_btnClear = button(IDC_BTN_CLEAR, "清除列表", 14, 79);
    label("工作模式：", 78, 19, 40, 8);
    m_comboMode = combo(IDC_COMBO_MODE, 119, 17);
    label("波特率：", 78, 34, 33, 9);
    m_comboBaud = combo(IDC_COMBO_BAUD, 119, 32);
    m_btnSetParam = button(IDC_BTN_SETPARAM, "设置参数", 100, 47);
    label("匹配电阻：", 78, 67, 39, 9);
    m_comboRes = combo(IDC_COMBO_RES, 119, 65);
    m_btnSetRes = button(IDC_BTN_SETRES, "设置电阻", 100, 79);
    label("帧ID：", 178, 19, 25, 9);
    m_editId = new CLINIDEdit(this, IDC_EDIT_ID, at(212, 17), sz(47, 12));
    label("数据长度：", 266, 19, 41, 8);
    m_editDlc = new CLINDLCEdit(this, IDC_EDIT_DLC, at(307, 17), sz(40, 12));
    label("数据：", 178, 34, 25, 8);
    m_editData = new CLINDataEdit(this, IDC_EDIT_DATA, at(212, 32), sz(134, 12));
    m_btnSend = button(IDC_BTN_SEND, "发送", 239, 47);
    m_staticList = new wxWindow(this, IDC_STATIC_LIST, at(7, 94), sz(344, 148));
    m_staticList->Hide();

    m_btnOpen->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBnClickedOpenDevice(); });
    m_btnClose->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBnClickedCloseDevice(); });
    m_btnClear->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBnClickedClearList(); });
    m_btnSetParam->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBnClickedSetParam(); });
    m_btnSetRes->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBnClickedSetRes(); });
    m_btnSend->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBnClickedSend(); });

    SetIcon(m_hIcon);

    // The trace list over the hidden frame.
    m_wndList = new CLINTraceListCtrl(this, IDC_LIST_TRACE, m_staticList->GetPosition(), m_staticList->GetSize());
    // All seven columns in the list's width, the checksum included: the data
    // column, by far the widest, gives up what its eight bytes do not need.
    int nTotal = 0;
    for (int c = 0; c < m_wndList->GetColumnCount(); ++c)
        nTotal += m_wndList->GetColumnWidth(c);
    const int nExcess = nTotal - m_wndList->GetClientSize().x;
    if (nExcess > 0) {
        const int nNeed = ListColumnWidthFor(m_wndList, 5, TraceColumnSamples(m_wndList, 5));
        m_wndList->SetColumnWidth(5, std::max(nNeed, m_wndList->GetColumnWidth(5) - nExcess));
    }

    for (const char* t : MORWICK_MODE_TEXTS)
        m_comboMode->Append(U8(t));
    for (const char* t : MORWICK_BAUD_TEXTS)
        m_comboBaud->Append(U8(t));
    for (const char* t : MORWICK_RES_TEXTS)
        m_comboRes->Append(U8(t));
    m_comboMode->SetSelection(MORWICK_MODE_DEFAULT);
    m_comboBaud->SetSelection(MORWICK_BAUD_DEFAULT);
    m_comboRes->SetSelection(MORWICK_RES_DEFAULT);

    EnableDeviceButtons(false);
    UpdateData(false);
    LoadSettings();
    return true;
}

void CMorwickDlg::EnableDeviceButtons(bool bOpen)
{
    // The keyboard stays in the dialog: a button that is disabled while it
    // has the focus hands it to the one that undoes it.
    wxWindow* focus = FindFocus();
    const bool bFocusLost = focus && (focus == m_btnOpen) == bOpen &&
                            (focus == m_btnOpen || focus == m_btnClose || focus == m_btnSetParam ||
                             focus == m_btnSetRes || focus == m_btnSend);
    m_btnOpen->Enable(!bOpen);
    m_btnClose->Enable(bOpen);
    m_btnSetParam->Enable(bOpen);
    m_btnSetRes->Enable(bOpen);
    m_btnSend->Enable(bOpen);
    if (bFocusLost)
        (bOpen ? m_btnClose : m_btnOpen)->SetFocus();
}

int CMorwickDlg::Selection(wxOwnerDrawnComboBox* box) const
{
    // Text typed into the box leaves it without a selection.
    const int nSel = box->GetSelection();
    if (nSel == wxNOT_FOUND || box->GetValue() != box->GetString(nSel))
        return -1;
    return nSel;
}

void CMorwickDlg::MessageBox(const wxString& strText)
{
    if (m_fnMessageBox)
        m_fnMessageBox(strText);
    else
        wxMessageBox(strText, "Morwick", wxOK, this);
}

bool CMorwickDlg::UpdateData(bool bSaveAndValidate)
{
    if (!bSaveAndValidate) {
        // Set as typed text: the edits put it into shape.
        m_editId->SetValue(wxString::FromUTF8(m_strId));
        m_editDlc->SetValue(wxString::Format("%u", unsigned(m_nDataLen)));
        m_editData->SetValue(wxString::FromUTF8(m_strData));
        return true;
    }
    m_strId = std::string(m_editId->GetValue().utf8_str());
    uint8_t nLen = m_nDataLen;
    const std::string strError = MorwickCheckDataLen(std::string(m_editDlc->GetValue().utf8_str()), nLen);
    if (!strError.empty()) {
        MessageBox(U8(strError.c_str()));
        m_editDlc->SetFocus();
        m_editDlc->SelectAll();
        return false;
    }
    m_nDataLen = nLen;
    m_strData = std::string(m_editData->GetValue().utf8_str());
    return true;
}

void CMorwickDlg::LoadSettings()
{
    t_AppDataInfo rec;
    std::string strReason;
    if (!MorwickLoadRecord(m_strSettingsFile, rec, &strReason)) {
        // A file that is there but cannot be read is named at the start,
        // over the dialog once it is on screen.
        if (!strReason.empty()) {
            const std::string strText = ProfileFileMessage(TEXT_SETTINGS_NOT_READ, m_strSettingsFile, strReason);
            CallAfter([this, strText] { MessageBox(U8(strText.c_str())); });
        }
        return;
    }
    const MorwickFields f = MorwickFieldsFromRecord(rec);
    m_comboMode->SetSelection(f.nModeSel);
    if (f.nBaudSel < 0) {
        m_comboBaud->SetSelection(wxNOT_FOUND);
        m_comboBaud->ChangeValue(wxString());
    } else {
        m_comboBaud->SetSelection(f.nBaudSel);
    }
    m_comboRes->SetSelection(f.nResSel);
    m_strId = f.strId;
    m_nDataLen = f.nDataLen;
    m_strData = f.strData;
    UpdateData(false);
}

bool CMorwickDlg::SaveSettings()
{
    MorwickFields f;
    f.nModeSel = Selection(m_comboMode);
    f.nBaudSel = Selection(m_comboBaud);
    f.nResSel = Selection(m_comboRes);
    // The fields as shown; a length that does not pass keeps the last one.
    f.strId = std::string(m_editId->GetValue().utf8_str());
    uint8_t nLen = m_nDataLen;
    if (MorwickCheckDataLen(std::string(m_editDlc->GetValue().utf8_str()), nLen).empty())
        m_nDataLen = nLen;
    f.nDataLen = m_nDataLen;
    f.strData = std::string(m_editData->GetValue().utf8_str());
    m_strId = f.strId;
    m_strData = f.strData;
    std::string strReason;
    if (MorwickSaveRecord(m_strSettingsFile, MorwickRecordFromFields(f), &strReason))
        return true;
    if (!m_bSaveFailTold) {
        // Which file, and why.
        m_bSaveFailTold = true;
        MessageBox(U8(ProfileFileMessage(TEXT_SETTINGS_NOT_SAVED, m_strSettingsFile, strReason).c_str()));
    }
    return false;
}

void CMorwickDlg::OnBnClickedOpenDevice()
{
    if (m_device->IsOpen())
        return; // the open button is disabled while open
    const CMorwickDevice::OpenResult r =
        m_device->Open(MorwickLow8(Selection(m_comboMode)), MorwickBaudRate(Selection(m_comboBaud)),
                       MorwickLow8(Selection(m_comboRes)));
    switch (r) {
    case CMorwickDevice::OPEN_OK:
        EnableDeviceButtons(true);
        MessageBox(U8(TEXT_OPEN_OK));
        break;
    case CMorwickDevice::OPEN_THREAD_FAILED:
        EnableDeviceButtons(false);
        MessageBox(U8(TEXT_THREAD_FAILED));
        MessageBox(U8(TEXT_OPEN_FAILED));
        break;
    default:
        MessageBox(U8(TEXT_OPEN_FAILED));
        break;
    }
}

void CMorwickDlg::OnBnClickedCloseDevice()
{
    if (!m_device->IsOpen())
        return;
    const bool bClosed = m_device->Close();
    MessageBox(U8(bClosed ? TEXT_CLOSE_OK : TEXT_CLOSE_FAILED));
    EnableDeviceButtons(false);
}

void CMorwickDlg::OnBnClickedClearList()
{
    m_wndList->ClearList();
}

void CMorwickDlg::OnBnClickedSetParam()
{
    if (!m_device->IsOpen())
        return;
    const bool bOk =
        m_device->SetParam(MorwickLow8(Selection(m_comboMode)), MorwickBaudRate(Selection(m_comboBaud)));
    MessageBox(U8(bOk ? TEXT_SET_OK : TEXT_SET_FAILED));
}

void CMorwickDlg::OnBnClickedSetRes()
{
    if (!m_device->IsOpen())
        return;
    const bool bOk = m_device->SetRes(MorwickLow8(Selection(m_comboRes)));
    MessageBox(U8(bOk ? TEXT_SET_OK : TEXT_SET_FAILED));
}

void CMorwickDlg::OnBnClickedSend()
{
    if (!m_device->IsOpen())
        return;
    // A length that does not pass its check has been told; the frame still
    // goes, with the last accepted length and the fields read before it
    // (the data keeps its last accepted text too).
    UpdateData(true);
    m_device->Send(MorwickBuildFrame(m_strId, m_nDataLen, m_strData));
}

void CMorwickDlg::OnDestroy()
{
    if (m_bDestroyed)
        return;
    m_bDestroyed = true;
    SaveSettings();
    m_device->Shutdown();
}

void CMorwickDlg::OnClose(wxCloseEvent&)
{
    for (wxOwnerDrawnComboBox* box : {m_comboMode, m_comboBaud, m_comboRes})
        if (box->IsPopupShown())
            box->Dismiss();
    OnDestroy();
    if (IsModal())
        EndModal(wxID_CANCEL);
    else
        Destroy();
}

void CMorwickDlg::OnCharHook(wxKeyEvent& event)
{
    if (event.GetKeyCode() != WXK_ESCAPE || event.HasAnyModifiers()) {
        event.Skip();
        return;
    }
    // Escape on a dropped-down list closes the list only.
    for (wxOwnerDrawnComboBox* box : {m_comboMode, m_comboBaud, m_comboRes}) {
        if (box->IsPopupShown()) {
            box->Dismiss();
            return;
        }
    }
    // Otherwise it ends the dialog, as the window's close box does.
    Close();
}

void CMorwickDlg::OnContextMenu(wxContextMenuEvent& event)
{
    // A control's right-click is the control's own (the edits have their
    // edit menu); only the dialog's own surface shows the About entry.
    if (event.GetEventObject() != this) {
        event.Skip();
        return;
    }
    // The window manager's menu cannot take items here: the About entry is
    // on the dialog's own context menu.
    wxMenu menu;
    menu.Append(IDM_ABOUTBOX, U8(TEXT_ABOUT_MENU));
    PopupMenu(&menu);
}

void CMorwickDlg::OnAbout(wxCommandEvent&)
{
    CAboutDlg dlg(this);
    dlg.ShowModal();
}
