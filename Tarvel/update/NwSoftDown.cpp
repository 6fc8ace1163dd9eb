#include "NwSoftDown.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include <curl/curl.h>

#include "FileReplace.h"
#include "NwSignature.h"
#include "TextCodec.h"

namespace {

// Blocks are gathered up to this size before they go to the temporary file.
constexpr size_t kWriteBufferSize = 256 * 1024;
// The most one read step hands on.
constexpr size_t kBlockSize = 1024;

void CurlGlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Calls io(done) until n bytes are handed on; io returns how many it took
// this time (-1 for an error).
template <class Io>
bool HandOnAll(size_t n, Io io)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t k = io(done);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        done += size_t(k);
    }
    return true;
}

bool SendAll(int fd, const std::string& text)
{
    return HandOnAll(text.size(), [&](size_t done) {
        return ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    });
}

// Connects a new stream socket to host:port; -1 on failure.
int ConnectSocket(const std::string& host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (port <= 0 || port > 65535 ||
        getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0)
        return -1;
    int fd = -1;
    for (addrinfo* a = list; a; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        timeval tv{10, 0}; // sends give up after 10 s; reads poll (RecvSome)
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0)
            break;
        ::close(fd);
        fd = -1;
    }
    freeaddrinfo(list);
    return fd;
}

long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One receive that gives up at the deadline (then -1, errno ETIMEDOUT) or
// after the socket's own receive time-out.
ssize_t RecvSome(int fd, char* buf, size_t size, long long deadlineMs)
{
    for (;;) {
        const long long left = deadlineMs - NowMs();
        if (left <= 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, int(std::min<long long>(left, 10000)));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        if (r == 0) {
            errno = ETIMEDOUT; // nothing for 10 s, or the deadline passed
            return -1;
        }
        const ssize_t n = ::recv(fd, buf, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

bool WriteAllFd(int fd, const char* p, size_t n)
{
    return HandOnAll(n, [&](size_t done) { return ::write(fd, p + done, n - done); });
}

} // namespace

CNwSoftDown::CNwSoftDown()
{
    m_fnLaunch = [](std::thread& t, std::function<void()> body) {
        try {
            t = std::thread(std::move(body));
            return true;
        } catch (const std::system_error&) {
            return false;
        }
    };
}

CNwSoftDown::~CNwSoftDown()
{
    {
        // From here on nothing is posted, whatever the worker is doing.
        std::lock_guard<std::mutex> lock(m_csPost);
        m_bClosing = true;
    }
    m_bQuit = 1; // aborts a transfer at its next progress call
    if (m_thread.joinable())
        m_thread.join();
    m_bThreadCreated = 0;
    CloseHandles(); // an abandoned download leaves no file behind
    SockClose();
}

void CNwSoftDown::Init(INwDownOwner* pOwner, const std::string& strName, const t_NwServerInfo& server)
{
    m_pOwner = pOwner;
    m_strName = strName;
    m_server = server;
}

std::string CNwSoftDown::GetStatus() const
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    return m_strStatus;
}

void CNwSoftDown::SetStatus(const char* pText)
{
    std::lock_guard<std::mutex> lock(m_csStatus);
    m_strStatus = pText;
}

int CNwSoftDown::StartDownload(std::string strRemoteFile, std::string strLocalFile, std::string strPublicKey)
{
    {
        // The worker clears the flag and posts its last message in one go
        // under the same lock: a new request never overtakes that message.
        std::lock_guard<std::mutex> lock(m_csPost);
        if (m_bBusy)
            return 0;
        m_bBusy = 1;
    }
    // Everything of the request is in place before the worker may see it.
    m_strRemoteFile = std::move(strRemoteFile);
    m_strLocalFile = std::move(strLocalFile);
    m_strPublicKey = std::move(strPublicKey);
    {
        std::lock_guard<std::mutex> lock(m_csChecked);
        m_checked.Close();
    }
    SetStatus("准备下载软件");
    PostStarted();
    m_nState = 1;
    if (!RunThread()) {
        m_nState = 0;
        SetStatus("创建下载线程失败");
        PostStatus();
        Post(WM_NWDOWN_FAILED, 0, true);
        return 0;
    }
    return 1;
}

CNwSealedFile CNwSoftDown::TakeCheckedFile()
{
    std::lock_guard<std::mutex> lock(m_csChecked);
    return std::move(m_checked);
}

bool CNwSoftDown::RunThread()
{
    if (!m_bThreadCreated) {
        m_bIdle = 0;
        if (!m_fnLaunch || !m_fnLaunch(m_thread, [this] { ThreadProc(); }))
            return false;
        m_bThreadCreated = 1;
        return true;
    }
    m_bIdle = 0;
    return true;
}

void CNwSoftDown::ThreadProc()
{
    while (!m_bQuit) {
        const int state = m_nState.load();
        if (m_bIdle || state == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        switch (state) {
        case 1:
            StepConnect();
            break;
        case 2:
            StepRead();
            break;
        case 3:
            StepFinish();
            break;
        default:
            m_nState = 0;
            break;
        }
    }
}

size_t CNwSoftDown::CurlDiscard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

int CNwSoftDown::CurlProgress(void* pUser, long long, long long, long long, long long)
{
    return static_cast<CNwSoftDown*>(pUser)->m_bQuit ? 1 : 0;
}

size_t CNwSoftDown::CurlWrite(char* pData, size_t size, size_t count, void* pUser)
{
    auto* self = static_cast<CNwSoftDown*>(pUser);
    const size_t total = size * count;
    if (self->m_bQuit)
        return 0;
    // The data is handed on in whole blocks of 1024 bytes, whatever pieces
    // the connection delivers; only the file's last block is shorter.
    for (size_t done = 0; done < total;) {
        const uint64_t pending = uint64_t(self->m_dwReceived) + self->m_nBlockFill;
        if (pending >= self->m_dwFileSize) {
            self->m_bOverrun = true; // more than the server announced
            return 0;
        }
        const size_t room = std::min<uint64_t>(kBlockSize - self->m_nBlockFill, self->m_dwFileSize - pending);
        const size_t n = std::min(room, total - done);
        std::memcpy(self->m_block + self->m_nBlockFill, pData + done, n);
        self->m_nBlockFill += n;
        done += n;
        if (self->m_nBlockFill == kBlockSize ||
            uint64_t(self->m_dwReceived) + self->m_nBlockFill == self->m_dwFileSize) {
            const size_t fill = self->m_nBlockFill;
            self->m_nBlockFill = 0;
            if (!self->OnBlock(self->m_block, fill))
                return 0; // libcurl ends the transfer with a write error
        }
    }
    return total;
}

size_t CNwSoftDown::CurlWriteSig(char* pData, size_t size, size_t count, void* pUser)
{
    auto* self = static_cast<CNwSoftDown*>(pUser);
    const size_t total = size * count;
    if (self->m_bQuit)
        return 0;
    if (self->m_strSig.size() + total > kNwMaxSignatureFile) {
        self->m_bSigTooLarge = true; // not a signature: read no further
        return 0;
    }
    self->m_strSig.append(pData, total);
    return total;
}

std::string CNwSoftDown::RemoteUrl(const std::string& strRemote, bool& bOk) const
{
    bOk = false;
    std::string name;
    const std::string& enc = m_server.strNameEncoding;
    if (enc.empty() || enc == "UTF-8" || enc == "utf-8" || enc == "UTF8") {
        name = strRemote;
    } else if (!ConvertText(strRemote, "UTF-8", enc.c_str(), name)) {
        return "";
    }
    size_t start = 0;
    while (start < name.size() && name[start] == '/')
        ++start;
    std::string path;
    static const char hex[] = "0123456789ABCDEF";
    for (size_t i = start; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '/' || IsUnreserved(c)) {
            path += char(c);
        } else {
            path += '%';
            path += hex[c >> 4];
            path += hex[c & 15];
        }
    }
    std::string host = m_server.strServer;
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    bOk = !host.empty();
    return "ftp://" + host + ":" + std::to_string(m_server.nPort) + "/" + path;
}

void CNwSoftDown::StepConnect()
{
    SetStatus("连接网络");
    PostStatus();
    CurlGlobalInit();
    CURL* curl = curl_easy_init();
    m_hConnect = curl;
    if (!curl) {
        SetStatus("连接网络失败");
        PostStatus();
        DownloadFailed();
        return;
    }
    const std::string agent = m_strName + "Ftp";
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 0L); // passive mode with PASV
    curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L); // binary
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // Nothing received for the stall time, on the data connection or as a
    // reply on the control connection, ends the transfer.
    const long stall = std::max(1, m_nStallSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, stall);
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, stall);
    if (m_server.bRequireTLS) {
        // Explicit FTPS: no login in clear, the server's certificate checked.
        curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    }
    curl_easy_setopt(curl, CURLOPT_USERNAME, m_server.strUser.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, m_server.strPassword.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CNwSoftDown::CurlProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CNwSoftDown::CurlDiscard);

    SetStatus("连接服务器");
    PostStatus();
    std::string host = m_server.strServer;
    if (host.find(':') != std::string::npos)
        host = "[" + host + "]";
    const std::string root = "ftp://" + host + ":" + std::to_string(m_server.nPort) + "/";
    curl_easy_setopt(curl, CURLOPT_URL, root.c_str());
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L); // log in only
    if (m_server.strServer.empty() || curl_easy_perform(curl) != CURLE_OK) {
        if (m_bQuit)
            return;
        SetStatus("连接服务器失败");
        PostStatus();
        DownloadFailed();
        return;
    }
    if (OpenRemoteFile())
        m_nState = 2;
}

bool CNwSoftDown::OpenRemoteFile()
{
    CURL* curl = static_cast<CURL*>(m_hConnect);
    SetStatus("获取文件");
    PostStatus();
    bool urlOk = false;
    const std::string url = RemoteUrl(m_strRemoteFile, urlOk);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L); // the size first
    if (!urlOk || curl_easy_perform(curl) != CURLE_OK) {
        if (m_bQuit)
            return false;
        SetStatus("获取文件失败");
        PostStatus();
        DownloadFailed();
        return false;
    }
    curl_off_t size = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size) != CURLE_OK)
        size = -1;
    // A size the server cannot tell, an empty file and one beyond 32 bits
    // all end here.
    if (size <= 0 || size > curl_off_t(UINT32_MAX)) {
        SetStatus("下载文件失败");
        PostStatus();
        DownloadFailed();
        return false;
    }
    m_dwFileSize = uint32_t(size);
    m_dwReceived = 0;
    m_bWriteFailed = false;
    m_bOverrun = false;
    m_nBuffered = 0;
    m_nBlockFill = 0;
    m_pBuffer = new (std::nothrow) char[kWriteBufferSize];
    if (!m_pBuffer) {
        SetStatus("下载文件失败");
        PostStatus();
        DownloadFailed();
        return false;
    }
    if (!LocalFileReplaceable()) {
        PostStatus();
        DownloadFailed();
        return false;
    }
    // The data goes to a temporary file beside the target, which takes the
    // target's name only once it is complete (and its signature checked).
    m_fdTemp = OpenTempBeside(m_strLocalFile, m_strTempFile);
    if (m_fdTemp < 0) {
        SetStatus("保存文件失败");
        PostStatus();
        DownloadFailed();
        return false;
    }
    SetStatus("软件下载开始");
    PostStarted();
    return true;
}

bool CNwSoftDown::FlushBuffer()
{
    if (!WriteAllFd(m_fdTemp, m_pBuffer, m_nBuffered))
        return false;
    m_nBuffered = 0;
    return true;
}

bool CNwSoftDown::OnBlock(const char* pData, size_t n)
{
    if (n > m_dwFileSize - m_dwReceived) {
        m_bOverrun = true; // more than the server announced
        return false;
    }
    if (m_nBuffered + n > kWriteBufferSize && !FlushBuffer()) {
        m_bWriteFailed = true;
        return false;
    }
    std::memcpy(m_pBuffer + m_nBuffered, pData, n);
    m_nBuffered += n;
    m_dwReceived += uint32_t(n);
    if (m_dwReceived < m_dwFileSize) {
        SetStatus("下载数据");
        PostProgress(int(uint64_t(m_dwReceived) * 100 / m_dwFileSize));
    } else {
        PostProgress(100);
    }
    return true;
}

void CNwSoftDown::StepRead()
{
    CURL* curl = static_cast<CURL*>(m_hConnect);
    curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
    // The transfer runs to the server's end of data, so that more bytes than
    // announced are seen (and refused) rather than cut off unnoticed.
    curl_easy_setopt(curl, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CNwSoftDown::CurlWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    const CURLcode rc = curl_easy_perform(curl);
    if (m_bQuit)
        return; // being destroyed: the destructor cleans up, nothing is posted
    if (rc != CURLE_OK || m_bOverrun || m_bWriteFailed || m_dwReceived != m_dwFileSize) {
        // A failed read, more or fewer bytes than announced, or a failed write.
        SetStatus(m_bWriteFailed ? "保存文件失败" : "下载文件失败");
        PostStatus();
        DownloadFailed();
        return;
    }
    m_nState = 3;
}

void CNwSoftDown::StepFinish()
{
    m_bIdle = 1;
    SetStatus("下载完成");
    // What is checked is a sealed copy of the data, and that copy is what
    // the owner runs or flashes: nothing done to the file afterwards (under
    // its name or through another) changes the bytes that were checked.
    CNwSealedFile checked;
    if (!CompleteTempFile() || !checked.CopyFrom(m_fdTemp, m_strLocalFile.substr(m_strLocalFile.rfind('/') + 1))) {
        SetStatus("保存文件失败");
        PostStatus();
        DownloadFailed();
        return;
    }
    if (!m_strPublicKey.empty()) {
        int failure = NWDOWN_FAIL_TRANSFER;
        const bool accepted = CheckSignature(checked.Fd(), failure);
        if (m_bQuit)
            return; // being destroyed: the destructor removes the file
        if (!accepted) {
            // The status says why; the file is gone before anyone is told.
            PostStatus();
            DownloadFailed(failure);
            return;
        }
    }
    DownloadFinished(std::move(checked));
}

bool CNwSoftDown::CompleteTempFile()
{
    if (m_fdTemp < 0 || !FlushBuffer())
        return false;
    struct stat st{};
    return ::fstat(m_fdTemp, &st) == 0 && uint64_t(st.st_size) == m_dwFileSize;
}

bool CNwSoftDown::FetchSignature(int& nFailure)
{
    CURL* curl = static_cast<CURL*>(m_hConnect);
    nFailure = NWDOWN_FAIL_NO_SIGNATURE;
    bool urlOk = false;
    const std::string url = RemoteUrl(m_strRemoteFile + ".sig", urlOk);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L); // the size first
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CNwSoftDown::CurlDiscard);
    if (!urlOk || curl_easy_perform(curl) != CURLE_OK) {
        SetStatus("获取签名文件失败，文件已删除");
        return false;
    }
    curl_off_t size = -1;
    if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size) != CURLE_OK)
        size = -1;
    if (size > curl_off_t(kNwMaxSignatureFile)) {
        SetStatus("签名文件无效，文件已删除"); // refused before a byte of it is read
        nFailure = NWDOWN_FAIL_BAD_SIGNATURE_FILE;
        return false;
    }
    m_strSig.clear();
    m_bSigTooLarge = false;
    curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CNwSoftDown::CurlWriteSig);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    const CURLcode rc = curl_easy_perform(curl);
    if (m_bSigTooLarge) {
        SetStatus("签名文件无效，文件已删除");
        nFailure = NWDOWN_FAIL_BAD_SIGNATURE_FILE;
        return false;
    }
    if (rc != CURLE_OK) {
        SetStatus("获取签名文件失败，文件已删除");
        return false;
    }
    return true;
}

bool CNwSoftDown::CheckSignature(int fd, int& nFailure)
{
    SetStatus("获取签名文件");
    PostStatus();
    if (!FetchSignature(nFailure))
        return false;
    SetStatus("校验签名");
    PostStatus();
    switch (NwVerifyFileSignature(fd, NwSignedName(m_strRemoteFile), m_strSig, m_strPublicKey, &m_bQuit)) {
    case NwSignResult::Valid:
        return true;
    case NwSignResult::Unreadable:
        SetStatus("保存文件失败");
        nFailure = NWDOWN_FAIL_TRANSFER;
        return false;
    case NwSignResult::NoSignature:
        SetStatus("签名文件无效，文件已删除");
        nFailure = NWDOWN_FAIL_BAD_SIGNATURE_FILE;
        return false;
    default: // a key that is no key included: nothing was checked
        SetStatus("签名校验失败，文件已删除");
        nFailure = NWDOWN_FAIL_SIGNATURE;
        return false;
    }
}

bool CNwSoftDown::LocalFileReplaceable()
{
    struct stat st{};
    std::string reason;
    if (::lstat(m_strLocalFile.c_str(), &st) != 0 && errno == ENOENT)
        return true;
    if (MayReplaceFile(m_strLocalFile, reason))
        return true;
    SetStatus("保存文件失败");
    return false;
}

bool CNwSoftDown::WriteLocalFile()
{
    // The file may have been made read-only during the transfer.
    if (m_fdTemp < 0 || !LocalFileReplaceable())
        return false;
    const int fd = m_fdTemp;
    m_fdTemp = -1;
    return CloseTempBeside(fd, m_strTempFile, m_strLocalFile, true) == 0;
}

void CNwSoftDown::DownloadFinished(CNwSealedFile checked)
{
    if (!WriteLocalFile()) {
        SetStatus("保存文件失败");
        PostStatus();
        DownloadFailed();
        return;
    }
    CloseHandles();
    {
        std::lock_guard<std::mutex> lock(m_csChecked);
        m_checked = std::move(checked);
    }
    m_nState = 0;
    SetStatus("软件下载结束");
    Post(WM_NWDOWN_FINISHED, 0, true);
}

void CNwSoftDown::DownloadFailed(int nFailure)
{
    CloseHandles();
    m_nState = 0;
    Post(WM_NWDOWN_FAILED, nFailure, true);
}

void CNwSoftDown::CloseHandles()
{
    delete[] m_pBuffer;
    m_pBuffer = nullptr;
    m_nBuffered = 0;
    if (m_fdTemp >= 0) {
        CloseTempBeside(m_fdTemp, m_strTempFile, m_strLocalFile, false);
        m_fdTemp = -1;
    }
    if (m_hConnect) {
        curl_easy_cleanup(static_cast<CURL*>(m_hConnect));
        m_hConnect = nullptr;
    }
}

void CNwSoftDown::Post(int nMsg, int lParam, bool bEndRequest)
{
    std::lock_guard<std::mutex> lock(m_csPost);
    if (bEndRequest)
        m_bBusy = 0;
    if (m_bClosing || !m_pOwner)
        return;
    m_pOwner->PostNwDownMessage(this, nMsg, lParam, GetStatus());
}

void CNwSoftDown::PostStarted()
{
    Post(WM_NWDOWN_STARTED, 0);
}

void CNwSoftDown::PostStatus()
{
    Post(WM_NWDOWN_STATUS, 0);
}

void CNwSoftDown::PostProgress(int nPercent)
{
    m_nPercent = nPercent;
    Post(WM_NWDOWN_PROGRESS, nPercent);
}

// ---- plain-socket FTP client ----

bool CNwSoftDown::SockSendCommand(const std::string& strCommand)
{
    return m_sockCtrl >= 0 && SendAll(m_sockCtrl, strCommand);
}

bool CNwSoftDown::SockLogin()
{
    SockClose();
    m_sockCtrl = ConnectSocket(m_server.strServer, m_server.nPort);
    if (m_sockCtrl < 0)
        return false;
    return SockSendCommand("USER " + m_server.strUser + "\r\n") &&
           SockSendCommand("PASS " + m_server.strPassword + "\r\n");
}

bool CNwSoftDown::SockReadReply(std::string& strReply)
{
    strReply.clear();
    if (m_sockCtrl < 0)
        return false;
    if (!m_strCtrlPending.empty()) {
        const size_t n = std::min<size_t>(m_strCtrlPending.size(), 127);
        strReply = m_strCtrlPending.substr(0, n);
        m_strCtrlPending.erase(0, n);
        return true;
    }
    char buf[128];
    const ssize_t n = RecvSome(m_sockCtrl, buf, 127, NowMs() + m_nSockDeadlineMs);
    if (n < 0)
        return false;
    strReply.assign(buf, size_t(n));
    return true;
}

int CNwSoftDown::SockNextReply(std::string& strFirstLine, long long nDeadlineMs)
{
    // A reply is "ddd text" on one line, or "ddd-text" and further lines up
    // to one that starts with the same "ddd ". Lines outside a reply that
    // do not start with a code are skipped.
    auto takeLine = [&](std::string& line) {
        for (;;) {
            const size_t nl = m_strCtrlPending.find('\n');
            if (nl != std::string::npos) {
                line = m_strCtrlPending.substr(0, nl);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                m_strCtrlPending.erase(0, nl + 1);
                return true;
            }
            if (m_strCtrlPending.size() > 4096)
                return false; // no line is that long
            char buf[256];
            const ssize_t n = RecvSome(m_sockCtrl, buf, sizeof buf, nDeadlineMs);
            if (n <= 0)
                return false;
            m_strCtrlPending.append(buf, size_t(n));
        }
    };
    auto code = [](const std::string& line) {
        if (line.size() < 3 || line[0] < '1' || line[0] > '5' || !isdigit((unsigned char)line[1]) ||
            !isdigit((unsigned char)line[2]) || (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
            return 0;
        return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    };
    if (m_sockCtrl < 0)
        return 0;
    std::string line;
    for (;;) {
        if (!takeLine(line))
            return 0;
        const int c = code(line);
        if (c == 0)
            continue;
        strFirstLine = line;
        if (line.size() > 3 && line[3] == '-') {
            const std::string end = line.substr(0, 3) + " ";
            do {
                if (!takeLine(line))
                    return 0;
            } while (line.compare(0, 4, end) != 0 && line != end.substr(0, 3));
        }
        return c;
    }
}

bool CNwSoftDown::SockAwaitReply(int nCode, std::string& strLine)
{
    // Replies still unread (greeting, login, earlier commands) come first;
    // an error reply on the way ends the wait.
    const long long deadline = NowMs() + m_nSockDeadlineMs;
    for (int replies = 0; replies < 32; ++replies) {
        const int c = SockNextReply(strLine, deadline);
        if (c == nCode)
            return true;
        if (c == 0 || c >= 400)
            return false;
    }
    return false;
}

bool CNwSoftDown::SockPassive()
{
    std::string line;
    if (m_sockCtrl < 0 || !SockSendCommand("PASV\r\n") || !SockAwaitReply(227, line))
        return false;
    // "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)": p1 between the fourth
    // and the last comma, p2 between the last comma and ")".
    size_t comma = std::string::npos;
    for (int i = 0, pos = 0; i < 4; ++i) {
        comma = line.find(',', pos);
        if (comma == std::string::npos)
            return false;
        pos = int(comma) + 1;
    }
    const size_t last = line.rfind(',');
    const size_t close = line.find(')', last == std::string::npos ? 0 : last);
    if (last == std::string::npos || last <= comma || close == std::string::npos)
        return false;
    auto number = [](const std::string& s, int& out) {
        if (s.empty() || s.size() > 3 || s.find_first_not_of("0123456789 ") != std::string::npos)
            return false;
        out = std::atoi(s.c_str());
        return out >= 0 && out <= 255;
    };
    int p1 = 0, p2 = 0;
    if (!number(line.substr(comma + 1, last - comma - 1), p1) ||
        !number(line.substr(last + 1, close - last - 1), p2))
        return false;
    if (m_sockData >= 0)
        ::close(m_sockData);
    // The data connection goes to the server itself, never to an address
    // taken from the reply.
    m_sockData = ConnectSocket(m_server.strServer, p1 * 256 + p2);
    return m_sockData >= 0;
}

bool CNwSoftDown::SockFileSize(const std::string& strRemoteFile, uint64_t& nSize)
{
    std::string line;
    if (!SockSendCommand("SIZE " + strRemoteFile + "\r\n") || !SockAwaitReply(213, line))
        return false;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(line.c_str() + 3, &end, 10);
    if (end == line.c_str() + 3 || (*end != '\0' && *end != ' '))
        return false;
    nSize = n;
    return true;
}

bool CNwSoftDown::SockReadList(int& nLines)
{
    nLines = 0;
    if (m_sockData < 0)
        return false;
    char buf[1025];
    const ssize_t n = RecvSome(m_sockData, buf, 1024, NowMs() + m_nSockDeadlineMs);
    if (n < 0)
        return false;
    const std::string text(buf, size_t(n));
    for (size_t pos = 0; (pos = text.find("\r\n", pos)) != std::string::npos; pos += 2)
        ++nLines;
    return true;
}

bool CNwSoftDown::SockReceiveFile(const std::string& strLocalFile, uint64_t nExpectedSize)
{
    if (m_sockData < 0)
        return false;
    std::string temp;
    const int fd = OpenTempBeside(strLocalFile, temp);
    bool ok = fd >= 0;
    uint64_t total = 0;
    const long long deadline = NowMs() + m_nSockDeadlineMs;
    while (ok) {
        char buf[4096];
        const ssize_t n = RecvSome(m_sockData, buf, sizeof buf, deadline);
        if (n == 0)
            break; // the server's end of data
        // A reset, ten seconds without data, the overall deadline, more
        // than announced, or a failed write: the file is not kept.
        total += uint64_t(std::max<ssize_t>(n, 0));
        ok = n > 0 && total <= nExpectedSize && WriteAllFd(fd, buf, size_t(n));
    }
    ok = ok && total == nExpectedSize;
    if (fd >= 0)
        ok = CloseTempBeside(fd, temp, strLocalFile, ok) == 0 && ok;
    ::close(m_sockData);
    m_sockData = -1;
    return ok;
}

void CNwSoftDown::SockClose()
{
    if (m_sockData >= 0)
        ::close(m_sockData);
    if (m_sockCtrl >= 0)
        ::close(m_sockCtrl);
    m_sockData = m_sockCtrl = -1;
    m_strCtrlPending.clear();
}
