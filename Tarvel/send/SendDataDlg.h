// The modeless send dialog: compose LIN frames, send them (the work is the
// send engine's), keep a named send list, save and import list files.
#ifndef TARVEL_SEND_SENDDATADLG_H
#define TARVEL_SEND_SENDDATADLG_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include "SendEngine.h"
#include "TxData.h"

class CMainFrame;
class CHexGroupEdit;
struct t_TxListRecord;
struct SendFileResult;

// Control ids of the dialog.
enum {
    IDD_SEND_DATA = 311,
    IDC_CUSTOM_LEN = 1001,
    IDC_EDIT_PID = 1002,
    IDC_EDIT_CUSTOM_LEN = 1003,
    IDC_CUSTOM_CRC = 1004,
    IDC_EDIT_CRC = 1005,
    IDC_EDIT_DATA = 1006,
    IDC_EDIT_FRAME_COUNT = 1009,
    IDC_ID_INC = 1010,
    IDC_EDIT_INTERVAL = 1011,
    IDC_EDIT_SEND_COUNT = 1012,
    IDC_LIST_SEND = 1013,
    IDC_EDIT_NAME = 1022,
    IDC_DATA_INC = 1023
};

// Most rows the user can reach by adding (the check is "more than 20000").
constexpr int SEND_LIST_ADD_LIMIT = 20000;

// The widest texts that column nCol of the send list shows besides its
// header (the data column: eight bytes); the column is at least as wide as
// they need.
std::vector<wxString> SendColumnSamples(wxListCtrl* pList, int nCol);

class CSendDataDlg : public wxDialog, public ISendUI {
public:
    CSendDataDlg();
    ~CSendDataDlg() override;

    // Creates the hidden window with the frame as parent and the caption
    // "发送数据"; false when it could not be created.
    bool CreateDlg(CMainFrame* pFrame);
    // Command 32773: set up and reload, then show centred on the frame.
    void ShowDialog();

    // ---- engine (Part of the dialog that sends) ----
    void OnSendNow();
    void OnSendList();
    void OnSendSelected();
    void StopSending();
    // While held no frame reaches the library (update transfers).
    void HoldSending();
    void ReleaseSending();

    // ---- list operations ----
    void OnAddToList();
    void OnDeleteItems();
    void OnClearList();
    void OnMoveUp() { MoveItem(true); }
    void OnMoveDown() { MoveItem(false); }
    void MoveItem(bool bUp);
    void RenumberList();
    void InsertListRow(int nIndex, const t_TxListRecord* pRecord, const std::string& strName);
    void OnListDblClk(wxListEvent& event);
    void OnSaveList();
    void OnImportList();

    // ---- settings ----
    void InitControls();
    void LoadSettings();
    void SaveSettings();

    // Data exchange: edits -> members (false at the first failed check, after
    // its prompt) and members -> edits.
    bool ReadEdits();
    void WriteEdits();

    void OnChangePID();
    void OnChangeData();
    void OnChangeCRC();
    void OnChangeInterval() {}

    // ISendUI: may be called on the timer's thread.
    void ModeChanged() override;
    void ShowMessage(const std::string& strText) override;
    // Applies the engine's captions and enables to the buttons.
    void ApplyButtons();

    // File names for the save and import commands; when set, they are used
    // in place of the file dialogs (tests).
    std::function<wxString()> m_fnSaveFileName;
    std::function<wxString()> m_fnImportFileName;

    // ---- members ----
    std::vector<t_TxDataInfo> m_arrTxData; // entries, index = row
    std::vector<std::string> m_arrNames;   // names (UTF-8), index = row
    bool m_bInited = false;
    int m_nShowStatus = 0;
    CMainFrame* m_pMainFrame = nullptr;
    std::unique_ptr<CSendEngine> m_pEngine; // made with the window

    CHexGroupEdit* m_editPID = nullptr;
    wxString m_strPID;
    CHexGroupEdit* m_editData = nullptr;
    wxString m_strData;
    wxTextCtrl* m_editFrameCount = nullptr;
    unsigned m_nFrameCount = 1;
    wxTextCtrl* m_editInterval = nullptr;
    unsigned m_nInterval = 20;
    wxTextCtrl* m_editSendCount = nullptr;
    unsigned m_nSendCount = 1;
    wxListCtrl* m_listSend = nullptr;
    wxButton* m_btnSendList = nullptr;
    wxButton* m_btnDelete = nullptr;
    wxButton* m_btnSendNow = nullptr;
    wxButton* m_btnAdd = nullptr;
    wxButton* m_btnClear = nullptr;
    wxButton* m_btnSaveList = nullptr;
    wxButton* m_btnImportList = nullptr;
    wxButton* m_btnMoveUp = nullptr;
    wxButton* m_btnMoveDown = nullptr;
    wxButton* m_btnSendSel = nullptr;
    wxTextCtrl* m_editName = nullptr;
    wxString m_strName;
    wxString m_strNameShown; // what the name box showed of m_strName (all of it unless it is too long)
    wxCheckBox* m_chkCustomLen = nullptr;
    wxTextCtrl* m_editCustomLen = nullptr;
    unsigned m_nCustomLen = 0;
    wxCheckBox* m_chkCustomCRC = nullptr;
    CHexGroupEdit* m_editCRC = nullptr;
    wxString m_strCRC;
    wxCheckBox* m_chkIDInc = nullptr;
    wxCheckBox* m_chkDataInc = nullptr;

    CSendEngine& Engine() { return *m_pEngine; }

private:
    void CreateControls();
    void OnClose(wxCloseEvent& event);
    void OnButton(wxCommandEvent& event);
    void OnListSelection(wxListEvent& event);
    void SyncSelection();
    void PushEntries();
    bool ListLocked() const;
    t_SendNowInput EditInput() const;
    void InsertEntryRow(int nIndex, const t_TxDataInfo& e, const std::string& strName);
    void FillRow(int nRow, const std::vector<wxString>& cols);
    void ReplaceUnderscores(wxTextCtrl* pEdit);
    // Tells the user what a file command or the settings found, if anything.
    void ShowFileResult(const SendFileResult& result);

};

#endif
