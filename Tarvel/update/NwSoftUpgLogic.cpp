#include "NwSoftUpgLogic.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "FileReplace.h"
#include "ProfileIni.h"

extern char** environ;

// Each says the reason in the words of the downloader's status.
const char* const kNwSignFailedText = "签名校验失败，已拒绝该文件。";
const char* const kNwNoSignatureText = "获取签名文件失败，已拒绝该文件。";
const char* const kNwBadSignatureFileText = "签名文件无效，已拒绝该文件。";
const char* const kNwNoKeyQuestion = "未配置签名公钥，无法校验下载的文件。是否仍然继续？";
const char* const kNwStartFailedText = "安装程序启动失败。";
const char* const kNwBadKeyText =
    "下载设置 NwSoftDown.ini 中 [Signature] PublicKey 不是 64 位十六进制数字的公钥，无法校验下载的文件。";
const char* const kNwUnsafeFolderText = "下载文件夹不安全，不下载：";
const char* const kNwNotReplacedText = "无法替换下载文件夹中的文件，不下载：";

const char* NwRefusalText(int nFailure)
{
    switch (nFailure) {
    case NWDOWN_FAIL_NO_SIGNATURE:
        return kNwNoSignatureText;
    case NWDOWN_FAIL_BAD_SIGNATURE_FILE:
        return kNwBadSignatureFileText;
    default:
        return kNwSignFailedText;
    }
}

bool NwStartProgram(int fd, const std::string& strPath)
{
    struct stat st{};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // Everything the child uses is made before the fork: after it, only
    // calls that are safe in the child of a threaded program.
    std::string arg0 = strPath;
    char* argv[] = {arg0.data(), nullptr};
    char** env = environ;
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (pid == 0) {
        // The descriptor stays open across the exec: the interpreter of a
        // script opens it as /dev/fd/N.
        ::fcntl(fd, F_SETFD, 0);
        ::fexecve(fd, argv, env);
        const int err = errno;
        ssize_t n;
        do
            n = ::write(report[1], &err, sizeof err);
        while (n < 0 && errno == EINTR);
        ::_exit(127);
    }
    ::close(report[1]);
    // The report pipe closes with the exec (nothing to read), or carries
    // the reason the exec failed.
    int err = 0;
    ssize_t n;
    do
        n = ::read(report[0], &err, sizeof err);
    while (n < 0 && errno == EINTR);
    ::close(report[0]);
    if (n != 0) {
        ::waitpid(pid, nullptr, 0);
        return false;
    }
    // The installer runs on its own; nothing waits for it.
    return true;
}

CNwSoftUpgLogic::CNwSoftUpgLogic(INwUpgView& view, INwUpgFrame& frame, INwDevUpdater& updater)
    : m_view(view), m_frame(frame), m_updater(updater),
      m_handover(frame, updater, [](int nMs) { std::this_thread::sleep_for(std::chrono::milliseconds(nMs)); })
{
}

CNwSoftUpgLogic::~CNwSoftUpgLogic()
{
    m_handover.Abandon();
}

void CNwSoftUpgLogic::Init(INwDownOwner* pOwner, const t_NwDownSettings& settings,
                           const std::string& strDownloadFolder)
{
    m_settings = settings;
    m_strFolder = strDownloadFolder;
    while (m_strFolder.size() > 1 && m_strFolder.back() == '/')
        m_strFolder.pop_back();
    m_appDown.Init(pOwner, "QXAppDown", settings.server);
    m_devDown.Init(pOwner, "QXDevSoftDown", settings.server);
    m_appJob.pDown = &m_appDown;
    m_appJob.strRemote = settings.strAppRemoteFile;
    m_appJob.strLocalName = "Ostrel安装.exe";
    m_appJob.pLocal = &m_strAppFile;
    m_devJob.pDown = &m_devDown;
    m_devJob.strRemote = settings.strDevRemoteFile;
    m_devJob.strLocalName = "Fennick.qxa";
    m_devJob.pLocal = &m_strDevFile;
}

void CNwSoftUpgLogic::OnInitDialog()
{
    m_view.SetAppStatus("");
    m_view.SetDevStatus("");
    m_view.SetAppProgress(0);
    m_view.SetDevProgress(0);
    ButtonRule();
}

void CNwSoftUpgLogic::ButtonRule()
{
    m_view.EnableOpenDevice(!m_frame.IsDeviceOpen());
}

void CNwSoftUpgLogic::SetStatus(bool bApp, const std::string& strText)
{
    if (bApp)
        m_view.SetAppStatus(strText);
    else
        m_view.SetDevStatus(strText);
}

void CNwSoftUpgLogic::SetProgress(bool bApp, int nPos)
{
    if (bApp)
        m_view.SetAppProgress(nPos);
    else
        m_view.SetDevProgress(nPos);
}

void CNwSoftUpgLogic::StartJob(Job& job, bool bApp)
{
    if (job.bRunning || job.pDown->IsBusy()) // still on its way
        return;
    if (!m_strSettingsError.empty()) {
        m_view.ShowMessage(m_strSettingsError);
        return;
    }
    unsigned char key[kNwPublicKeyBytes];
    const NwSignResult keyState = NwParsePublicKey(m_settings.strPublicKey, key);
    switch (keyState) {
    case NwSignResult::BadKey:
        SetStatus(bApp, "签名公钥设置有误");
        m_view.ShowMessage(kNwBadKeyText);
        return;
    case NwSignResult::NoKey:
        // Nothing to check the file against: the user decides before it
        // is fetched, and No is the default.
        if (!m_view.AskYesNo(kNwNoKeyQuestion, true))
            return;
        break;
    default:
        break;
    }
    // The folder is made (0755 less the umask, never writable by others) or,
    // when it is there, used only when nobody else may change what lands in it.
    std::string reason;
    if (!MakeSettingsFolder(m_strFolder, reason)) {
        m_view.ShowMessage(std::string(kNwUnsafeFolderText) + "\n" + reason);
        return;
    }
    *job.pLocal = m_strFolder + "/" + job.strLocalName;
    struct stat st{};
    if (::lstat(job.pLocal->c_str(), &st) == 0 && !MayReplaceFile(*job.pLocal, reason)) {
        m_view.ShowMessage(std::string(kNwNotReplacedText) + "\n" + *job.pLocal + "\n" + reason);
        return;
    }
    const std::string strKey = keyState == NwSignResult::Valid ? m_settings.strPublicKey : std::string();
    if (job.pDown->StartDownload(job.strRemote, *job.pLocal, strKey))
        job.bRunning = true;
}

void CNwSoftUpgLogic::OnCheckAppUpdate()
{
    StartJob(m_appJob, true);
}

void CNwSoftUpgLogic::OnCheckDevUpdate()
{
    StartJob(m_devJob, false);
}

void CNwSoftUpgLogic::OnOpenDevice()
{
    if (m_frame.IsDeviceOpen())
        return;
    m_frame.OnDeviceOpen();
    ButtonRule();
}

void CNwSoftUpgLogic::OnDownloadMessage(CNwSoftDown* pSender, int nMsg, int lParam, const std::string& strStatus)
{
    const bool bApp = pSender == &m_appDown;
    if (!bApp && pSender != &m_devDown)
        return;
    Job& job = bApp ? m_appJob : m_devJob;
    switch (nMsg) {
    case WM_NWDOWN_STARTED:
        SetStatus(bApp, strStatus);
        break;
    case WM_NWDOWN_FAILED:
        SetStatus(bApp, strStatus);
        job.bRunning = false;
        if (lParam != NWDOWN_FAIL_TRANSFER)
            OnFileRefused(bApp, lParam);
        break;
    case WM_NWDOWN_PROGRESS:
        SetStatus(bApp, strStatus);
        SetProgress(bApp, lParam);
        break;
    case WM_NWDOWN_FINISHED:
        SetStatus(bApp, strStatus);
        if (job.bRunning) {
            job.bRunning = false;
            OnFileReady(bApp);
        }
        break;
    default: // WM_NWDOWN_STATUS is not shown
        break;
    }
}

void CNwSoftUpgLogic::OnFileRefused(bool bApp, int nFailure)
{
    // The downloader has deleted the file; the status says why, and the bar
    // no longer shows a finished download.
    SetProgress(bApp, 0);
    m_view.ShowMessage(NwRefusalText(nFailure));
}

void CNwSoftUpgLogic::OnFileReady(bool bApp)
{
    // Only a file whose signature was checked (or, with no key configured,
    // one the user took unchecked) gets here. What runs or is flashed is the
    // copy that was checked, whatever happens to the file meanwhile.
    const CNwSealedFile checked = (bApp ? m_appDown : m_devDown).TakeCheckedFile();
    if (bApp) {
        if (!m_view.AskYesNo("下载完成，是否安装？", false))
            return;
        if (checked.IsOpen() && m_fnStartProgram && m_fnStartProgram(checked.Fd(), m_strAppFile))
            m_frame.CloseMainWindow(); // only once the installer runs
        else
            m_view.ShowMessage(kNwStartFailedText);
        return;
    }
    if (!m_view.AskYesNo("下载完成，是否更新设备？", false))
        return;
    // A transfer still running keeps its image and its hold on the adapter.
    if (m_updater.IsBusy())
        return;
    m_view.SetDevProgress(0);
    if (!checked.IsOpen() || !m_updater.LoadFile(checked.Fd(), m_strDevFile)) {
        m_view.ShowMessage(m_updater.GetLoadRefusal());
        return;
    }
    StartDevUpdate();
}

void CNwSoftUpgLogic::StartDevUpdate()
{
    // The worker is to be the adapter's only user: no frame of the send
    // dialog goes out and the frame's threads rest until the transfer has
    // ended and the adapter is given back.
    if (m_handover.Begin())
        m_view.SetDevStatus(m_updater.GetStatus());
}

void CNwSoftUpgLogic::OnDevUpdateStatus()
{
    m_view.SetDevStatus(m_updater.GetStatus());
}

void CNwSoftUpgLogic::OnDevUpdateProgress(int nPercent)
{
    OnDevUpdateStatus();
    m_view.SetDevProgress(nPercent);
}

void CNwSoftUpgLogic::OnDevUpdateFinished()
{
    // The end of a transfer whose adapter was given back already (the
    // dialog's close stopped it) changes nothing more.
    m_view.SetDevStatus(m_updater.GetStatus());
    if (m_handover.Active()) {
        if (m_handover.Asking())
            m_view.WithdrawCloseQuestion();
        // Closed and opened again, or left closed when the adapter did not
        // come back: the worker's end tells which.
        m_handover.GiveBack();
    }
    ButtonRule();
}

void CNwSoftUpgLogic::OnDevUpdateResetFailed()
{
    OnDevUpdateFinished();
}

bool CNwSoftUpgLogic::OnCloseRequest()
{
    const bool bClose = m_handover.CloseRequest([this] { return m_view.ConfirmClose(UPG_TEXT_CONFIRM_CLOSE); });
    ButtonRule();
    return bClose;
}
