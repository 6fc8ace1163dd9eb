// FTP downloader: fetches one file from the download server into a local
// file on a worker thread of its own and reports every step to its owner.
// One worker per downloader, created at the first request; it serves all
// later requests and is ended (its transfer aborted, the thread joined) when
// the downloader is destroyed.
#ifndef TARVEL_NWSOFTDOWN_H
#define TARVEL_NWSOFTDOWN_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "NwDownSettings.h"
#include "NwSealedFile.h"

// Messages a downloader posts; wParam is always the sending downloader.
enum {
    WM_NWDOWN_STARTED = 0x11A4,  // request accepted; again when the transfer begins
    WM_NWDOWN_PROGRESS = 0x11A5, // lParam = percentage 0..100, after every block
    WM_NWDOWN_FAILED = 0x11A6,   // the download ended in failure; lParam = NwDownFailure
    WM_NWDOWN_FINISHED = 0x11A7, // the local file is in place
    WM_NWDOWN_STATUS = 0x11A8    // after each connect step's text and each failure text, and
                                 // with a key before "获取签名文件" and "校验签名"
};

// Why a download failed (lParam of WM_NWDOWN_FAILED). A refused file has
// been deleted by the time the message is posted.
enum NwDownFailure {
    NWDOWN_FAIL_TRANSFER = 0,        // connection, transfer or local file
    NWDOWN_FAIL_NO_SIGNATURE,        // the signature file could not be fetched ("获取签名文件失败")
    NWDOWN_FAIL_SIGNATURE,           // the signature does not match the file and its name ("签名校验失败")
    NWDOWN_FAIL_BAD_SIGNATURE_FILE   // the signature file is too large or holds no signature ("签名文件无效")
};

class CNwSoftDown;

// Where a downloader reports. Called on the worker thread: an implementation
// only queues the report for its own thread and returns, never waits. The
// status text is the one current when the message was posted.
class INwDownOwner {
public:
    virtual ~INwDownOwner() = default;
    virtual void PostNwDownMessage(CNwSoftDown* pSender, int nMsg, int lParam, const std::string& strStatus) = 0;
};

class CNwSoftDown {
public:
    CNwSoftDown();
    virtual ~CNwSoftDown();
    CNwSoftDown(const CNwSoftDown&) = delete;
    CNwSoftDown& operator=(const CNwSoftDown&) = delete;

    // Owner (null: nothing is posted), the downloader's name, and the server
    // and login to use. Called once, before the first request.
    void Init(INwDownOwner* pOwner, const std::string& strName, const t_NwServerInfo& server);

    // Starts fetching strRemoteFile (a path below the login folder, "/name")
    // into strLocalFile (a full path whose folder exists). 0 while a download
    // runs or when the worker cannot be created (nothing posted for a busy
    // downloader; the failure is posted for the worker), else 1.
    // With a public key (64 hexadecimal digits), the file stays a temporary
    // file until strRemoteFile + ".sig" has been fetched and the
    // signature checked against it on the worker; a refused file is deleted.
    // The data goes to a temporary file beside strLocalFile made and put in
    // place as every replaced file is (OpenTempBeside, FileReplace.h), which
    // also removes what killed downloads to strLocalFile left.
    // An existing strLocalFile that may not be replaced (MayReplaceFile,
    // FileReplace.h: read-only, or not the caller's to write) is kept: the
    // download fails.
    int StartDownload(std::string strRemoteFile, std::string strLocalFile, std::string strPublicKey = "");

    // After WM_NWDOWN_FINISHED: the file's bytes exactly as they were checked
    // (the signature is checked on this very copy), for whatever runs or
    // flashes the file. Empty once taken, and when a new request starts.
    CNwSealedFile TakeCheckedFile();

    // A transfer that receives nothing for this many seconds (data or
    // replies) fails. Set before the first request.
    int m_nStallSeconds = 30;
    // The plain-socket client gives up a reply or a file after this long.
    int m_nSockDeadlineMs = 120000;

    // Current status text (a copy, safe from any thread).
    std::string GetStatus() const;
    bool IsBusy() const { return m_bBusy.load(); }
    int GetPercent() const { return m_nPercent.load(); }
    const std::string& GetName() const { return m_strName; }

    // Creates the worker; tests replace it to see a refusal.
    std::function<bool(std::thread&, std::function<void()>)> m_fnLaunch;

    // ---- plain-socket FTP client (not used by the download path) ----
    // Each returns true unless a socket call failed; a read gives up after
    // 10 s without data, and a reply or a file after m_nSockDeadlineMs.
    bool SockLogin();
    bool SockPassive();
    bool SockReadReply(std::string& strReply);
    bool SockReadList(int& nLines);
    // The size the server reports for a remote file ("SIZE", reply 213).
    bool SockFileSize(const std::string& strRemoteFile, uint64_t& nSize);
    // Receives the data connection's bytes into a temporary file beside
    // strLocalFile, which takes its name only when exactly nExpectedSize
    // bytes came before the server closed the connection.
    bool SockReceiveFile(const std::string& strLocalFile, uint64_t nExpectedSize);
    bool SockSendCommand(const std::string& strCommand);
    void SockClose();

private:
    // Worker steps.
    bool RunThread();
    void ThreadProc();
    void StepConnect();
    void StepRead();
    void StepFinish();
    bool OpenRemoteFile();
    bool WriteLocalFile();
    void DownloadFailed(int nFailure = NWDOWN_FAIL_TRANSFER);
    void DownloadFinished(CNwSealedFile checked);
    // Fetches the signature and checks the file open as fd against it; true
    // when the file is accepted, otherwise why not in nFailure (and the
    // status text).
    bool CheckSignature(int fd, int& nFailure);
    bool FetchSignature(int& nFailure);
    bool CompleteTempFile();
    // Whether the local file is missing or may be replaced; the status says
    // why not.
    bool LocalFileReplaceable();
    void CloseHandles();
    void PostStarted();
    void PostStatus();
    void PostProgress(int nPercent);
    // bEndRequest: the request is over (busy cleared) as the message goes.
    void Post(int nMsg, int lParam, bool bEndRequest = false);
    void SetStatus(const char* pText);
    // One block of data as the read step handles it; false ends the transfer.
    bool OnBlock(const char* pData, size_t n);
    std::string RemoteUrl(const std::string& strRemote, bool& bOk) const;
    // Reads one whole reply (multi-line replies too) from the control
    // connection; its code, or 0 when none came in time.
    int SockNextReply(std::string& strFirstLine, long long nDeadlineMs);
    // Reads replies until one with nCode; false at any error reply.
    bool SockAwaitReply(int nCode, std::string& strLine);

    static size_t CurlWrite(char* pData, size_t size, size_t count, void* pUser);
    static size_t CurlWriteSig(char* pData, size_t size, size_t count, void* pUser);
    static int CurlProgress(void* pUser, long long, long long, long long, long long);
    static size_t CurlDiscard(char*, size_t size, size_t count, void*);

public:
    // State of the downloader; the connection handle is libcurl's.
    t_NwServerInfo m_server;          // address, port, login, name encoding
    int m_sockCtrl = -1;              // control socket of the plain-socket variant
    int m_sockData = -1;              // data socket of the plain-socket variant
    std::string m_strRemoteFile;
    std::string m_strLocalFile;
    std::string m_strTempFile;        // temporary file beside the local file
    std::string m_strPublicKey;       // the request's key; empty: no signature check
    uint32_t m_dwFileSize = 0;
    uint32_t m_dwReceived = 0;
    void* m_hConnect = nullptr;       // libcurl easy handle
    int m_fdTemp = -1;                // temporary file being written
    std::atomic<int> m_bBusy{0};
    std::atomic<int> m_nState{0};     // 0 idle, 1 connect, 2 read, 3 finish; set last by a request
    std::atomic<int> m_nPercent{0};
    std::string m_strName;
    std::atomic<int> m_bThreadCreated{0};
    std::atomic<int> m_bIdle{0};
    INwDownOwner* m_pOwner = nullptr;

private:
    mutable std::mutex m_csStatus;    // around m_strStatus
    std::string m_strStatus;
    std::mutex m_csPost;              // a post and the start of destruction exclude each other
    bool m_bClosing = false;          // under m_csPost: nothing is posted any more
    std::atomic<int> m_bQuit{0};      // the worker ends; a transfer aborts
    std::thread m_thread;
    bool m_bWriteFailed = false;
    bool m_bOverrun = false;
    std::mutex m_csChecked;           // around m_checked
    CNwSealedFile m_checked;          // the last finished download's checked bytes
    std::string m_strSig;             // the signature file's text, at most kNwMaxSignatureFile bytes
    bool m_bSigTooLarge = false;
    std::string m_strCtrlPending;     // control bytes read but not yet taken as a reply
    char* m_pBuffer = nullptr;        // blocks gathered before they are written
    size_t m_nBuffered = 0;
    char m_block[1024];               // the block being gathered
    size_t m_nBlockFill = 0;
    bool FlushBuffer();
};

#endif
