// What the download-and-update dialog does, without its window: the two
// downloads ("QXAppDown" for the program's installer, "QXDevSoftDown" for the
// adapter's device software) into the "Download" folder, the signature check
// of each downloaded file, starting the installer, and the device-software
// update with the reconnection through the main frame. The dialog forwards
// its buttons and messages here and shows what it is told through
// INwUpgView.
#ifndef TARVEL_NWSOFTUPGLOGIC_H
#define TARVEL_NWSOFTUPGLOGIC_H

#include <functional>
#include <string>

#include "NwDownSettings.h"
#include "NwSignature.h"
#include "NwSoftDown.h"
#include "UpdateHandover.h"

// The dialog's controls (GUI thread).
class INwUpgView {
public:
    virtual ~INwUpgView() = default;
    virtual void SetAppStatus(const std::string& strText) = 0; // control 1108
    virtual void SetDevStatus(const std::string& strText) = 0; // control 1110
    virtual void SetAppProgress(int nPos) = 0;                 // control 1107
    virtual void SetDevProgress(int nPos) = 0;                 // control 1109
    virtual void EnableOpenDevice(bool bEnable) = 0;           // button 1113
    // Question box (caption "提示", question icon, Yes and No); true for Yes.
    virtual bool AskYesNo(const std::string& strText, bool bDefaultNo) = 0;
    // Message box with an OK button.
    virtual void ShowMessage(const std::string& strText) = 0;
    // Yes/no question before closing during the device transfer (No by
    // default); true for Yes.
    virtual bool ConfirmClose(const std::string& strText) = 0;
    // Ends an open ConfirmClose with No (the transfer has ended).
    virtual void WithdrawCloseQuestion() = 0;
};

// What the dialog uses of the main frame (GUI thread).
class INwUpgFrame : public IUpdateFrame {
public:
    // Posts the main window's ordinary close.
    virtual void CloseMainWindow() = 0;
};

// The device-software update worker as the dialog uses it.
class INwDevUpdater : public IUpdateWorker {
public:
    // Loads the image from fd (read from its start; the caller keeps it);
    // strPath names it for the user.
    virtual bool LoadFile(int fd, const std::string& strPath) = 0;
    virtual std::string GetStatus() = 0;
    // Why the last load was refused, for the user.
    virtual std::string GetLoadRefusal() = 0;
};

// Starts a downloaded program from its checked bytes (fd, a CNwSealedFile's
// descriptor): the very bytes are executed, directly, without a shell and
// never through a name; strPath is only the program's argv[0]. A script
// (#!) is read by its interpreter as /dev/fd/N. False when it could not be
// started (the system refused to execute it).
bool NwStartProgram(int fd, const std::string& strPath);

// The messages a refused file shows (it is deleted by then).
extern const char* const kNwSignFailedText;       // NWDOWN_FAIL_SIGNATURE
extern const char* const kNwNoSignatureText;      // NWDOWN_FAIL_NO_SIGNATURE
extern const char* const kNwBadSignatureFileText; // NWDOWN_FAIL_BAD_SIGNATURE_FILE
// The message of a refused file (a failure other than NWDOWN_FAIL_TRANSFER).
const char* NwRefusalText(int nFailure);
extern const char* const kNwNoKeyQuestion;
extern const char* const kNwStartFailedText;
// A configured key that is not one: no download starts.
extern const char* const kNwBadKeyText;
// Followed by the folder and the reason: a download folder that another user
// owns or may write, or reached through another user's link (IsTrustedFolder,
// FileReplace.h), is not used.
extern const char* const kNwUnsafeFolderText;
// Followed by the file and the reason: a file in the download folder that
// may not be replaced (read-only, or not the user's to write) is kept.
extern const char* const kNwNotReplacedText;

class CNwSoftUpgLogic {
public:
    CNwSoftUpgLogic(INwUpgView& view, INwUpgFrame& frame, INwDevUpdater& updater);
    // Lets sending go on again if an update held it.
    ~CNwSoftUpgLogic();

    // At the dialog's creation: the downloaders report to pOwner. The
    // downloads go to strDownloadFolder (created when missing).
    void Init(INwDownOwner* pOwner, const t_NwDownSettings& settings, const std::string& strDownloadFolder);
    // The settings file is missing or could not be read (why, naming the
    // file): no download starts, and a click says so.
    void SetSettingsError(const std::string& strError) { m_strSettingsError = strError; }

    // Dialog initialisation: empty texts, the open button's rule.
    void OnInitDialog();
    void OnCheckAppUpdate(); // button 1111
    void OnCheckDevUpdate(); // button 1112
    void OnOpenDevice();     // button 1113
    // A downloader's message as the dialog receives it.
    void OnDownloadMessage(CNwSoftDown* pSender, int nMsg, int lParam, const std::string& strStatus);
    // The device worker's messages.
    void OnDevUpdateStatus();
    void OnDevUpdateProgress(int nPercent);
    void OnDevUpdateFinished(); // aborted or finished
    void OnDevUpdateResetFailed();
    // The user closes the dialog: true when it may close. During the device
    // transfer it asks first, then stops the worker and gives the adapter
    // back (once per transfer, whichever comes first: this or the end).
    bool OnCloseRequest();

    void ButtonRule();
    void StartDevUpdate();

    CNwSoftDown m_appDown;
    CNwSoftDown m_devDown;
    std::string m_strAppFile;
    std::string m_strDevFile;
    // Starts the installer from its checked bytes; tests put a stand-in
    // here.
    std::function<bool(int fd, const std::string& strPath)> m_fnStartProgram = NwStartProgram;

private:
    // One download job: the file, checked against its signature by the
    // downloader before it takes its name.
    struct Job {
        CNwSoftDown* pDown = nullptr;
        std::string strRemote;
        std::string strLocalName;
        std::string* pLocal = nullptr;
        bool bRunning = false;
    };
    void StartJob(Job& job, bool bApp);
    void OnFileReady(bool bApp);
    void OnFileRefused(bool bApp, int nFailure);
    void SetStatus(bool bApp, const std::string& strText);
    void SetProgress(bool bApp, int nPos);

    INwUpgView& m_view;
    INwUpgFrame& m_frame;
    INwDevUpdater& m_updater;
    t_NwDownSettings m_settings;
    std::string m_strFolder;
    Job m_appJob;
    Job m_devJob;
    std::string m_strSettingsError;
    CUpdateHandover m_handover; // the adapter during a device transfer
};

#endif
