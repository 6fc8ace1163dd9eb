// The send dialog's files: the settings read at every explicit show and
// written at every close, and the save and import list commands. The file
// formats are SendListFile's; here only the dialog's side.
#include "SendDataDlg.h"

#include <wx/filedlg.h>

#include "LinFrame.h"
#include "MainFrm.h"
#include "SendListFile.h"
#include "TarvelApp.h"

namespace {

// With no application object the folder is empty, and LinPluginFile builds the plugin path from
// it.
std::string AppFolder()
{
    const CTarvelApp* pApp = GetTarvelApp();
    return pApp ? pApp->m_strAppFolder.ToStdString(wxConvUTF8) : std::string();
}

wxString U(const std::string& s)
{
    return wxString::FromUTF8(s);
}

wxString W(const char* p)
{
    return wxString::FromUTF8(p);
}

} // namespace

// Compilation fails unless the file layer's entry limit is one more than SEND_LIST_ADD_LIMIT.
static_assert(SEND_LIST_ADD_LIMIT + 1 == LIN_SEND_LIST_MAX_ENTRIES, "the files keep the list the dialog can hold");

// Without a main frame the ini path is empty, while the document path still comes from the
// application folder.
static CSendSettings MakeSettings(CMainFrame* pFrame)
{
    const std::string ini = pFrame ? pFrame->GetSettingsFile() : std::string();
    return CSendSettings(ini, LinPluginFile(AppFolder()));
}

// The send list as the file layer takes it: each entry with its name.
static std::vector<t_SendListItem> ListItemsOf(const CSendDataDlg& dlg)
{
    // The size follows m_arrTxData, and entries without a matching name get an empty one.
    std::vector<t_SendListItem> list;
    list.reserve(dlg.m_arrTxData.size());
    for (size_t i = 0; i < dlg.m_arrTxData.size(); ++i)
        list.push_back({dlg.m_arrTxData[i], i < dlg.m_arrNames.size() ? dlg.m_arrNames[i] : std::string()});
    return list;
}

// The check boxes are read from their controls and every other value from the members. Fresh edit
// text therefore needs ReadEdits first, as SaveSettings does.
static t_SendEditValues EditValuesOf(const CSendDataDlg& dlg)
{
    t_SendEditValues v;
    v.strPID = dlg.m_strPID.ToStdString(wxConvUTF8);
    v.strData = dlg.m_strData.ToStdString(wxConvUTF8);
    v.bCustomLen = dlg.m_chkCustomLen->GetValue() ? 1 : 0;
    v.nCustomLen = dlg.m_nCustomLen;
    v.bCustomCRC = dlg.m_chkCustomCRC->GetValue() ? 1 : 0;
    v.strCRC = dlg.m_strCRC.ToStdString(wxConvUTF8);
    v.nFrameCount = dlg.m_nFrameCount;
    v.nInterval = dlg.m_nInterval;
    v.nSendCount = dlg.m_nSendCount;
    v.bIDInc = dlg.m_chkIDInc->GetValue() ? 1 : 0;
    v.bDataInc = dlg.m_chkDataInc->GetValue() ? 1 : 0;
    v.strName = dlg.m_strName.ToStdString(wxConvUTF8);
    return v;
}

// No message box when SendFileMessage returns nothing, which is a success with no warnings.
void CSendDataDlg::ShowFileResult(const SendFileResult& result)
{
    const std::string msg = SendFileMessage(result);
    if (!msg.empty())
        ShowMessage(msg);
}

void CSendDataDlg::InsertListRow(int nIndex, const t_TxListRecord* pRecord, const std::string& strName)
{
    InsertEntryRow(nIndex, ListRecordToTxData(*pRecord), strName);
}

// The current values go in as starting values, so fields the loader does not set keep them.
void CSendDataDlg::LoadSettings()
{
    CSendSettings settings = MakeSettings(m_pMainFrame);
    t_SendEditValues edits = EditValuesOf(*this);
    std::vector<t_SendListItem> list;
    const SendSettingsLoad load = settings.LoadSettings(edits, list);
    if (load.bRecordRead || load.bNameRead) {
        m_strPID = U(edits.strPID);
        m_strData = U(edits.strData);
        m_chkCustomLen->SetValue(edits.bCustomLen != 0);
        m_nCustomLen = edits.nCustomLen;
        m_chkCustomCRC->SetValue(edits.bCustomCRC != 0);
        m_strCRC = U(edits.strCRC);
        m_nFrameCount = edits.nFrameCount;
        m_nInterval = edits.nInterval;
        m_nSendCount = edits.nSendCount;
        m_chkIDInc->SetValue(edits.bIDInc != 0);
        m_chkDataInc->SetValue(edits.bDataInc != 0);
        m_strName = U(edits.strName);
        // The engine takes the loaded send count, which it reads at the end of each list or
        // selection pass.
        Engine().SetSendCount(m_nSendCount);
    }
    // The list is replaced only when the document's list was read. A failed or partial load keeps
    // the rows shown.
    if (load.bListRead) {
        m_listSend->DeleteAllItems();
        m_arrTxData.clear();
        m_arrNames.clear();
        m_listSend->Freeze();
        for (size_t i = 0; i < list.size(); ++i) {
            const t_TxListRecord rec = TxDataToListRecord(list[i].info);
            InsertListRow(static_cast<int>(i), &rec, list[i].strName);
            // The entry is stored after the round trip through the list record, the same form its
            // row was made from.
            m_arrTxData.push_back(ListRecordToTxData(rec));
            m_arrNames.push_back(list[i].strName);
        }
        m_listSend->Thaw();
        PushEntries();
    }
    // Shown even when nothing was read, for example when the folder was refused or the file was
    // kept aside.
    ShowFileResult(load.result);
}

void CSendDataDlg::SaveSettings()
{
    if (!m_bInited)
        return; // never shown: the files hold what the user last kept
    // ReadEdits runs first, because EditValuesOf reads the member values.
    ReadEdits();
    CSendSettings settings = MakeSettings(m_pMainFrame);
    ShowFileResult(settings.SaveSettings(EditValuesOf(*this), ListItemsOf(*this)));
}

void CSendDataDlg::OnSaveList()
{
    if (ListLocked())
        return;
    wxString path;
    // When the hook is set it gives the path with no dialog, and an empty result cancels.
    if (m_fnSaveFileName) {
        path = m_fnSaveFileName();
    } else {
        wxFileDialog dlg(this, wxString(), wxString(), wxString(), W(LIN_SENDLIST_FILTER),
                         wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        if (dlg.ShowModal() != wxID_OK)
            return;
        path = dlg.GetPath();
        // The default extension when the name has none.
        if (path.AfterLast('/').Find('.') == wxNOT_FOUND)
            path += wxString(".") + W(LIN_SENDLIST_EXT);
    }
    if (path.empty())
        return;
    // Any name GBK cannot encode stops the whole save, and the message lists those rows.
    ShowFileResult(SaveSendList(path.ToStdString(wxConvUTF8), ListItemsOf(*this)));
}

void CSendDataDlg::OnImportList()
{
    if (ListLocked())
        return;
    wxString path;
    if (m_fnImportFileName) {
        path = m_fnImportFileName();
    } else {
        wxFileDialog dlg(this, wxString(), wxString(), wxString(), W(LIN_SENDLIST_FILTER),
                         wxFD_OPEN | wxFD_FILE_MUST_EXIST);
        if (dlg.ShowModal() != wxID_OK)
            return;
        path = dlg.GetPath();
    }
    if (path.empty())
        return;
    std::vector<t_SendListItem> list;
    const SendFileResult r = ImportSendList(path.ToStdString(wxConvUTF8), list);
    // On failure the rows shown stay as they were.
    if (r.Ok()) {
        m_listSend->DeleteAllItems();
        m_arrTxData.clear();
        m_arrNames.clear();
        m_listSend->Freeze();
        for (size_t i = 0; i < list.size(); ++i) {
            const t_TxListRecord rec = TxDataToListRecord(list[i].info);
            InsertListRow(static_cast<int>(i), &rec, list[i].strName);
            m_arrTxData.push_back(list[i].info);
            m_arrNames.push_back(list[i].strName);
        }
        m_listSend->Thaw();
        PushEntries();
    }
    // Shown on success too, since cut entries and unreadable names are reported then.
    ShowFileResult(r);
}
