// The demonstration program's one dialog: open, configure and close the
// adapter, send one frame, list sent and received frames.
#ifndef MORWICK_MORWICKDLG_H
#define MORWICK_MORWICKDLG_H

#include <wx/wx.h>
#include <wx/odcombo.h>

#include <functional>
#include <memory>
#include <string>

#include "BUSTraceListCtrl.h"
#include "LINEdit.h"
#include "LinFrame.h"
#include "MorwickData.h"
#include "MorwickDevice.h"

// The trace list of the main program, under this program's name.
using CLINTraceListCtrl = CBUSTraceListCtrl;

// Control ids of the dialog.
enum {
    IDD_MORWICK_DIALOG = 102,
    IDD_ABOUTBOX = 100,
    IDR_MAINFRAME = 128,
    IDS_ABOUTBOX = 101,
    IDM_ABOUTBOX = 0x0010,
    IDC_COMBO_BAUD = 1001,
    IDC_BTN_OPEN = 1002,
    IDC_BTN_CLOSE = 1003,
    IDC_COMBO_MODE = 1004,
    IDC_BTN_SETPARAM = 1005,
    IDC_BTN_SETRES = 1006,
    IDC_BTN_SEND = 1008,
    IDC_EDIT_ID = 1009,
    IDC_EDIT_DLC = 1010,
    IDC_EDIT_DATA = 1011,
    IDC_BTN_CLEAR = 1012,
    IDC_COMBO_RES = 1013,
    IDC_LIST_TRACE = 1014,
    IDC_STATIC_LIST = 1015
};

// The program's icon (icon 128), drawn at nSize pixels.
wxBitmap GetMorwickImage(int nSize);

class CAboutDlg : public wxDialog {
public:
    explicit CAboutDlg(wxWindow* parent);
};

class CMorwickDlg : public wxDialog {
public:
    // strSettingsFile: the settings file ("<program folder>/AppInfo/AppData.ini").
    CMorwickDlg(wxWindow* parent, const std::string& strSettingsFile);
    ~CMorwickDlg() override;

    // The frame routines shared with the main program's send dialog.
    static uint8_t CalcChecksum(uint8_t id, const uint8_t* data, uint8_t count)
    {
        return LinCalcChecksum(id, data, count);
    }
    static uint8_t CalcParity(uint8_t id) { return LinCalcParity(id); }

    void LoadSettings();
    // Returns whether the file was written; a failure is told once.
    bool SaveSettings();

    void OnBnClickedOpenDevice();
    void OnBnClickedCloseDevice();
    void OnBnClickedClearList();
    void OnBnClickedSetParam();
    void OnBnClickedSetRes();
    void OnBnClickedSend();
    // What the window's destruction does: save, stop, close. Runs once.
    void OnDestroy();

    // Every message box of the dialog goes through here; m_fnMessageBox,
    // when set, takes the text instead (tests).
    void MessageBox(const wxString& strText);
    std::function<void(const wxString&)> m_fnMessageBox;

    // The frame fields as the controls hold them, and back.
    bool UpdateData(bool bSaveAndValidate);

    std::string m_strSettingsFile;
    std::string m_strId = MORWICK_ID_DEFAULT;
    uint8_t m_nDataLen = MORWICK_LEN_DEFAULT;
    std::string m_strData = MORWICK_DATA_DEFAULT;
    wxIcon m_hIcon;

    wxOwnerDrawnComboBox* m_comboMode = nullptr;
    wxOwnerDrawnComboBox* m_comboBaud = nullptr;
    wxOwnerDrawnComboBox* m_comboRes = nullptr;
    CLINIDEdit* m_editId = nullptr;
    CLINDLCEdit* m_editDlc = nullptr;
    CLINDataEdit* m_editData = nullptr;
    wxButton* m_btnOpen = nullptr;
    wxButton* m_btnClose = nullptr;
    wxButton* m_btnSetParam = nullptr;
    wxButton* m_btnSetRes = nullptr;
    wxButton* m_btnSend = nullptr;
    wxButton* m_btnClear = nullptr;
    wxWindow* m_staticList = nullptr;
    CLINTraceListCtrl* m_wndList = nullptr;

    CMorwickDevice& Device() { return *m_device; }
    bool IsDeviceOpen() const { return m_device->IsOpen(); }

private:
    bool OnInitDialog();
    void EnableDeviceButtons(bool bOpen);
    int Selection(wxOwnerDrawnComboBox* box) const;
    void OnClose(wxCloseEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnAbout(wxCommandEvent& event);

    std::unique_ptr<CMorwickDevice> m_device;
    bool m_bDestroyed = false;
    bool m_bSaveFailTold = false;
};

#endif
