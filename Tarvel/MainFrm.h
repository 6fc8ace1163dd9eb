// The main window: ribbon "MainRibbon", status bar, the main view as client,
// the commands with their shortcuts and enable rules, the options, the
// colour looks and the order of closing.
#ifndef TARVEL_MAINFRM_H
#define TARVEL_MAINFRM_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <wx/accel.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/file.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>

#include "Cadwen.h"
#include "DeviceConnection.h"
#include "DeviceInterfaces.h"
#include "DeviceThread.h"
#include "FrameMessages.h"
#include "LinOpInfo.h"
#include "MainFrmRules.h"
#include "MsgQueue.h"

class CBUSTraceItem;
class CBUSTraceListView;
class CMainRibbonBar;
class CRibbonBarButton;
class CSendDataDlg;
class CTarvelDoc;
class CTraceSaveWindow;
class CTarvelView;
class CXTPControlMaskEdit;
class wxAuiNotebook;

// One pane of the status bar.
class CStatusBarPane {
public:
    CStatusBarPane(int nID, const wxString& strCaption);

    void Attach(wxStatusBar* pBar, int nField);
    int GetID() const { return m_nID; }
    int GetField() const { return m_nField; }
    const wxString& GetCaption() const { return m_strCaption; }
    const wxString& GetTooltip() const { return m_strCaption; }

    void SetText(const wxString& strText);
    wxString GetText() const;

private:
    int m_nID;
    wxString m_strCaption;
    wxStatusBar* m_pBar = nullptr;
    int m_nField = -1;
};

// The frame is the window side of its device connection: it shows the
// connection's messages and boxes (IDeviceUI), receives the worker threads'
// posts (IDeviceEvents) and takes the received rows (ILinTraceSink).
class CMainFrame : public wxFrame, public IDeviceUI, public IDeviceEvents, public ILinTraceSink {
public:
    CMainFrame();
    ~CMainFrame() override;

    // Creates the window and everything in it; false when a part could not
    // be created (the frame must then be destroyed).
    bool Create();
    // After creation: the main view hands the trace view to the frame.
    void InitialUpdateFrame();
    // Lays the ribbon out again once its controls are on screen: native
    // controls know their final size only then.
    void SettleRibbon();
    // True once creation ran to its end.
    bool IsCreated() const { return m_bCreated; }

    // Runs a command when its enable rule allows it; false when refused.
    // Every way a command arrives (ribbon, shortcut, menu) goes through here.
    bool RunCommand(int nID);
    bool IsCommandEnabledNow(int nID) const;

    // Options 131 to 134: flip the check state and apply it.
    void OnOptionCheck(int nID);
    void OnToggleAutoScroll();
    void OnTogglePause();
    void OnToggleShowSend();
    void OnToggleFilter();

    void OnClearTrace();
    void OnApplicationLook(int nID);

    // Shows a window in its normal state, centred on the frame's window
    // rectangle, keeping its size (the send dialog).
    void ShowCentred(wxWindow* pWnd);

    // Device connection (the work is m_Device's) and settings.
    void OnDeviceOpen();
    void OnDeviceClose();
    void OnQuickSet();
    void OnDetectBaud();
    void OnSetResistor();
    // The update dialogs (modal, on this handler's stack).
    void OnSoftUpgrade();
    void OnFwUpgrade();
    void CloseDeviceForUpdate();
    void ReopenDevice();
    void CloseDeviceReconnect();
    // Command 32795: the download-and-update dialog, modal.
    void OnNwSoftUpgrade();
    bool StartRecvThread();
    bool StartMonitorThread();
    bool StopRecvThread();
    bool StopMonitorThread();
    virtual void LoadSettings();
    virtual void SaveSettings();
    void OnDeviceLost(wxThreadEvent& event);
    // The settings file, fixed when the window is created.
    const std::string& GetSettingsFile() const { return m_strSettingsFile; }

    // Message box with the program's title and an OK button. Every message
    // of the frame goes through here; m_fnMessageBox, when set, takes the
    // text in place of the box (tests record it). The box belongs to
    // pOwner when given (a dialog's own message), else to the message owner
    // below, else to the main window.
    void MessageBox(const wxString& strText, wxWindow* pOwner = nullptr);
    std::function<void(const wxString&)> m_fnMessageBox;
    // While a modal dialog runs over the main window, the frame's messages
    // that its commands raise (a failed connect, a reopening that failed)
    // belong to that dialog: the box stays over it, and once it is answered
    // the keyboard is the dialog's again. nullptr: the main window's.
    wxWindow* m_pMessageOwner = nullptr;

    // IDeviceUI (GUI thread).
    void ShowMessage(const std::string& strText) override;
    using wxFrame::SetStatusText;
    void SetStatusText(const std::string& strText) override;
    int GetWorkModeSel() override;
    void SetWorkModeSel(int nEntry) override;
    std::string GetBaudText() override;
    void SetBaudText(const std::string& strText) override;
    int GetResistorSel() override;
    void SetResistorSel(int nEntry) override;
    void SetPauseCheck(int nState) override;
    void StopSending() override;
    // While held, no frame of the send dialog reaches the library (an update
    // transfer owns the adapter); release lets sending go on.
    void HoldSending();
    void ReleaseSending();

    // IDeviceEvents (receive and monitor threads: they only post).
    void PostBaudDetected(uint32_t dwBaud) override;
    void PostDeviceLost(uint32_t nConnection) override;

    // ILinTraceSink (receive thread; the send engine uses the same two).
    void AddItem(CBUSTraceItem& item) override;
    void PushRealTimeItem(CBUSTraceItem& item) override;

    // Trace saving (the work is the save window's; see Tarvel/save).
    void OnSaveTrace();
    void OnSaveTraceRT();
    void StartSaveTrace(const wxString& strPath, const wxString& strExt);
    void StartSaveTraceRT(const wxString& strPath, const wxString& strExt);
    static bool IsExcelFileOpen(const wxString& strPath);
    void SaveTimerProc();
    CTraceSaveWindow* GetSaveWindow() const { return m_pSaveWnd.get(); }

    // Closing goes through Destroy, which first runs OnDestroy.
    bool Destroy() override;

    // Windows of the frame.
    CMainRibbonBar* GetRibbonBar() const { return m_pRibbon; }
    CTarvelView* GetView() const { return m_pView; }
    // The ribbon button bar that holds a command's button, or nullptr.
    wxRibbonButtonBar* GetButtonBarOf(int nID) const;
    // The window of a ribbon control id (a button's button bar), or nullptr.
    wxWindow* GetRibbonControl(int nID) const;
    // A button of the tab row (application, quick access, send), or nullptr.
    CRibbonBarButton* GetTabRowButton(int nID) const;
    wxStatusBar* GetStatusBarWnd() const { return m_wndStatusBar; }

    // ---- members shared with the other parts of the program ----
    CBUSTraceListView* m_pTraceView;  // the trace, set by the main view
    wxAuiNotebook* m_pTabCtrl;        // the main view's tab control
    CStatusBarPane* m_pSaveStatePane; // pane 296

    std::atomic<int> m_bDeviceOpen;
    std::atomic<int> m_bPauseTrace;
    std::atomic<int> m_bShowSend;
    int m_bAutoScroll;
    std::atomic<int> m_bFilterOn;
    std::atomic<int> m_bDetectBaud;
    std::atomic<uint8_t> m_byFilterMask;
    std::atomic<uint8_t> m_byFilterID;
    t_ThreadInfo m_RecvThread;
    t_ThreadInfo m_MonitorThread;
    std::atomic<int> m_bSaveRunning;
    std::atomic<int> m_bRTThreadRunning;
    wxString m_strSaveExt;
    wxString m_strSavePath;
    std::atomic<int> m_bRTSave;
    wxString m_strRTExt;
    wxString m_strRTPath;
    std::atomic<uint32_t> m_nRTRows;
    CMsgQueue m_RTSaveQueue;
    std::atomic<int> m_bRTDirty;
    t_LinOpInfo m_LinOpInfoSave;
    t_LinOpInfo m_LinOpInfoLoad;
    wxComboBox* m_pComboWorkMode;
    // Selection of the work-mode box, kept current for the send engine's
    // timer thread (which must not read the box).
    std::atomic<int> m_nWorkModeSel{-1};
    // Takes the work-mode box's selection into m_nWorkModeSel.
    void SyncWorkModeSel() { m_nWorkModeSel = GetWorkModeSel(); }
    // The send dialog: created hidden with the frame, destroyed with it.
    CSendDataDlg* m_pDlgSendData = nullptr;
    void OnSendData();
    wxComboBox* m_pComboBaud;
    wxComboBox* m_pComboRes;
    CXTPControlMaskEdit* m_pEditFilterMask;
    CXTPControlMaskEdit* m_pEditFilterID;
    wxStatusBar* m_wndStatusBar;
    int m_nAppLook;
    wxFont m_fontCommandBars;
    wxAcceleratorTable m_hAccel;
    wxCheckBox* m_pCheckAutoScroll;
    wxCheckBox* m_pCheckPause;
    wxCheckBox* m_pCheckShowSend;
    wxCheckBox* m_pCheckFilter;
    COptionChecks m_nOptionCheck;
    // The two savers with their files, buffers and the flush timer.
    std::unique_ptr<CTraceSaveWindow> m_pSaveWnd;
    // The device connection; it works on the members above by reference.
    CDeviceConnection m_Device{t_LinDeviceShared{m_bDeviceOpen, m_bPauseTrace, m_bFilterOn, m_byFilterMask,
                                                 m_byFilterID, m_bDetectBaud, m_bRTSave, m_RecvThread,
                                                 m_MonitorThread, g_LinInitConfig},
                               *this, *this, *this};

protected:
    // Steps of the creation; each returns false when its part failed.
    virtual bool CreateStatusBarPanes();
    virtual bool CreateRibbonBar();

private:
    bool OnCreate();
    void OnDestroy();
    void LoadCommandIcons();
    wxString CommandTip(int nID) const;

    bool BuildRibbonPages();
    wxRibbonButtonBar* AddRibbonButton(wxWindow* pParent, const RibbonItem& item);
    wxWindow* AddRibbonControl(wxWindow* pParent, const RibbonItem& item, int nBoxWidth);
    void SetRibbonFont(wxWindow* pWnd);
    void SyncOptionChecks();

    void OnClose(wxCloseEvent& event);
    void OnCommandEvent(wxCommandEvent& event);
    void OnRibbonButton(wxRibbonButtonBarEvent& event);
    void OnCheckBox(wxCommandEvent& event);
    void OnUpdateCommand(wxUpdateUIEvent& event);
    void OnUpdateOptionCheck(wxUpdateUIEvent& event);
    void OnUpdateApplicationLook(wxUpdateUIEvent& event);
    void OnUpdateAlwaysEnabled(wxUpdateUIEvent& event);
    void OnMainFrmNotify(wxThreadEvent& event);
    void OnStatusBarMotion(wxMouseEvent& event);

    CTarvelView* m_pView = nullptr;
    CMainRibbonBar* m_pRibbon = nullptr;
    CStatusBarPane m_paneSaveState;
    CStatusBarPane m_paneRibbon;
    std::map<int, wxBitmap> m_images32;
    std::map<int, wxRibbonButtonBar*> m_buttonBars;
    std::map<int, wxWindow*> m_ribbonControls;
    std::map<int, CRibbonBarButton*> m_tabRowButtons;
    std::string m_strSettingsFile; // AppInfo/LINInfo.ini (see LinSettingsFile)
    int m_nBoxHeight = 0;     // height of the ribbon's boxes
    bool m_bCreated = false;  // creation ran to its end
    bool m_bDestroyed = false; // OnDestroy ran
};

// Makes a dialog the owner of the frame's messages for its own lifetime.
class CFrameMessageOwner {
public:
    CFrameMessageOwner(CMainFrame* pFrame, wxWindow* pOwner)
        : m_pFrame(pFrame), m_pPrevious(pFrame ? pFrame->m_pMessageOwner : nullptr)
    {
        if (m_pFrame)
            m_pFrame->m_pMessageOwner = pOwner;
    }
    ~CFrameMessageOwner()
    {
        if (m_pFrame)
            m_pFrame->m_pMessageOwner = m_pPrevious;
    }
    CFrameMessageOwner(const CFrameMessageOwner&) = delete;
    CFrameMessageOwner& operator=(const CFrameMessageOwner&) = delete;

private:
    CMainFrame* m_pFrame;
    wxWindow* m_pPrevious;
};

#endif
