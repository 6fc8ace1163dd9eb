/*
 * Runs the two kinds of trace saving on their own threads, and both report only through ISaveUI
 * posts. CTraceExport writes the whole trace once, while CRealTimeSaver writes rows taken from the
 * shared queue as they arrive. Text and CSV go through CTraceFile, which opens the target after
 * checks against links, FIFOs and other users' files. Workbooks go through CExcelOption and are
 * stored under the path by FinishXlsFile. For real-time text or CSV, the saver thread appends
 * lines to a locked buffer and the timer's OnTimer writes it out. For workbooks, OnTimer only
 * raises a request, which the saver thread answers at the pace CStorePacer sets.
 */
#include "TraceSaver.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "FileReplace.h"

const char* const SAVE_MSG_CANNOT_CREATE = "无法创建文件";
const char* const SAVE_MSG_FILE_ERROR = "文件操作失败的原因是:%d";
const char* const SAVE_MSG_CLOSE_EXCEL = "请先关闭EXCEL文件!";
const char* const SAVE_MSG_SAVING = "正在保存";
const char* const SAVE_MSG_BAD_EXTENSION = "只能保存为txt、csv或xls文件，未保存!";
const char* const SAVE_MSG_CANNOT_DELETE = "无法删除原文件，工作簿未保存!";
const char* const SAVE_MSG_NOT_REGULAR = "目标不是普通文件，未保存!";
const char* const SAVE_MSG_FOREIGN_FILE = "文件属于其他用户，未保存!";
const char* const SAVE_MSG_ROW_LIMIT = "实时保存已达1000000行，保存结束!";
const char* const SAVE_MSG_ROWS_DROPPED = "实时保存队列已满，丢失%llu行数据!";
const char* const SAVE_STATE_DROPPED = "丢失%llu行";

namespace {

const int BELOW_NORMAL_NICE = 5;

int CauseOf(const CExcelError& e)
{
    // An error without a system error number shows the generic cause.
    return e.m_nErrno ? FileCauseOfErrno(e.m_nErrno) : FILE_CAUSE_GENERIC;
}

// Excel released after a failure: what fails now changes nothing more.
void Release(CExcelOption& excel)
{
    try {
        excel.SetUserControl();
        excel.CloseAndQuit();
    } catch (const CExcelError&) {
    }
}

std::string Format(const char* pFormat, unsigned long long n)
{
    // A message longer than the buffer is cut by snprintf; the format takes one unsigned long
    // long.
    char buf[160];
    std::snprintf(buf, sizeof buf, pFormat, n);
    return buf;
}

} // namespace

std::string FileErrorMessage(int nCause)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, SAVE_MSG_FILE_ERROR, nCause);
    return buf;
}

// ---------------------------------------------------------------------------
// Files and helpers

namespace {

std::string FolderOfPath(const std::string& strPath)
{
    const std::filesystem::path dir = std::filesystem::path(strPath).parent_path();
    // A bare file name has an empty parent, so its folder is the current one: "trace.txt" gives
    // ".".
    return dir.empty() ? std::string(".") : dir.string();
}

} // namespace

SaveTarget CheckSaveTarget(const std::string& strPath)
{
    struct stat st;
    // lstat is used so that a link at the path is seen as a link and reported as NotRegular, not
    // followed. Any lstat error other than ENOENT gives Unknown.
    if (::lstat(strPath.c_str(), &st) != 0)
        return errno == ENOENT ? SaveTarget::Missing : SaveTarget::Unknown;
    if (!S_ISREG(st.st_mode))
        return SaveTarget::NotRegular;
    // The write bits are asked, not only the right to write, which root
    // always has: a file its owner made read-only stays as it is.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return SaveTarget::ReadOnly;
    struct stat folder;
    if (::stat(FolderOfPath(strPath).c_str(), &folder) != 0)
        return SaveTarget::Unknown;
    // When MayWriteExistingFile refuses the pair of folder and file, the target counts as Foreign.
    if (!MayWriteExistingFile(folder, st))
        return SaveTarget::Foreign;
    return SaveTarget::Regular;
}

int CTraceFile::Open(const std::string& strPath)
{
    // Any file held before is closed first, so a second Open never keeps the first descriptor.
    Close();
    const SaveTarget target = CheckSaveTarget(strPath);
    // Missing and Unknown fall through: the open below either creates the file or reports its own
    // error.
    if (target == SaveTarget::NotRegular)
        return FILE_CAUSE_INVALID_FILE;
    if (target == SaveTarget::ReadOnly)
        return FILE_CAUSE_ACCESS_DENIED;
    if (target == SaveTarget::Foreign)
        return SAVE_CAUSE_FOREIGN_FILE;
    // The file is opened in its folder as opened here, so that the rule for
    // another user's file is asked of the very folder and file written.
    const int dirFd = ::open(FolderOfPath(strPath).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return FileCauseOfErrno(errno);
    // Opened without blocking and without following a link, so that
    // whatever took the name since the look above (a FIFO, a device) is
    // refused rather than waited on or written through; only a regular file
    // is emptied and written, and only after it was looked at.
    const std::string name = std::filesystem::path(strPath).filename().string();
    // An empty name, from a path ending in '/', opens "."; being a folder, it fails with EISDIR
    // and is shown as access denied.
    const int fd = ::openat(dirFd, name.empty() ? "." : name.c_str(),
                            O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int err = errno;
        ::close(dirFd);
        // ELOOP comes from O_NOFOLLOW meeting a link, and ENXIO from a FIFO with no reader under
        // O_NONBLOCK. Both are shown as not a regular file.
        return err == ELOOP || err == ENXIO ? FILE_CAUSE_INVALID_FILE : FileCauseOfErrno(err);
    }
    struct stat st, folder;
    int nCause = FILE_CAUSE_NONE;
    // The checks are asked again of the opened descriptors, so the file written is the very one
    // checked.
    if (::fstat(fd, &st) != 0 || ::fstat(dirFd, &folder) != 0)
        nCause = FileCauseOfErrno(errno);
    else if (!S_ISREG(st.st_mode))
        nCause = FILE_CAUSE_INVALID_FILE;
    else if (!MayWriteExistingFile(folder, st))
        nCause = SAVE_CAUSE_FOREIGN_FILE;
    else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || ::ftruncate(fd, 0) != 0)
        nCause = FileCauseOfErrno(errno);
    ::close(dirFd);
    if (nCause != FILE_CAUSE_NONE) {
        ::close(fd);
        return nCause;
    }
    m_fd = fd;
    return FILE_CAUSE_NONE;
}

std::string OpenFailureMessage(int nCause, const std::string& strPath)
{
    if (nCause == SAVE_CAUSE_FOREIGN_FILE)
        return std::string(SAVE_MSG_FOREIGN_FILE) + "\n" + strPath;
    // Only the foreign-file message carries the path; every other cause shows the create message.
    return nCause == FILE_CAUSE_INVALID_FILE ? SAVE_MSG_NOT_REGULAR : SAVE_MSG_CANNOT_CREATE;
}

int CTraceFile::Write(const std::string& data)
{
    if (m_fd < 0)
        return FILE_CAUSE_INVALID_FILE;
    size_t done = 0;
    // Partial writes are looped over until all bytes are out. EINTR retries the same chunk, and a
    // write of zero bytes is taken as a full disk.
    while (done < data.size()) {
        const ssize_t n = ::write(m_fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return FileCauseOfErrno(errno);
        }
        if (n == 0)
            return FILE_CAUSE_DISK_FULL;
        done += static_cast<size_t>(n);
    }
    return FILE_CAUSE_NONE;
}

void CTraceFile::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool IsExcelFileOpen(const std::string& strPath)
{
    // Looks for lock files that office programs leave beside an open document. For "/d/a.xls" it
    // checks "/d/.~lock.a.xls#", "/d/~$a.xls" and "/d/.~a.xls#".
    const size_t slash = strPath.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : strPath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? strPath : strPath.substr(slash + 1);
    // A path ending in '/' has no name, so it counts as not open.
    if (name.empty())
        return false;
    const std::string locks[] = {dir + ".~lock." + name + "#", dir + "~$" + name, dir + ".~" + name + "#"};
    struct stat st;
    for (const auto& lock : locks)
        if (::lstat(lock.c_str(), &st) == 0)
            return true;
    return false;
}

bool FinishXlsFile(CExcelOption& excel, const std::string& strPath, ISaveUI& ui)
{
    // The new workbook replaces the old file in one rename (never half a
    // file at the path); what may not be replaced is told and left alone.
    switch (CheckSaveTarget(strPath)) {
    case SaveTarget::NotRegular:
        ui.PostSaveMessage(SAVE_MSG_NOT_REGULAR);
        return false;
    case SaveTarget::ReadOnly:
        ui.PostSaveMessage(SAVE_MSG_CANNOT_DELETE);
        return false;
    case SaveTarget::Foreign:
        ui.PostSaveMessage(OpenFailureMessage(SAVE_CAUSE_FOREIGN_FILE, strPath));
        return false;
    default:
        break;
    }
    // Missing and Unknown targets go on to SaveAs as well.
    excel.SaveAs(strPath);
    return true;
}

void WriteXlsHeader(CExcelOption& excel, const std::vector<std::string>& headers)
{
    for (size_t c = 0; c < headers.size(); ++c)
        excel.SetCellText(1, static_cast<int>(c) + 1, headers[c]);
}

void WriteXlsRow(CExcelOption& excel, int nRow, const CBUSTraceItem& row)
{
    for (int c = 0; c < TRACE_COLUMNS; ++c)
        excel.SetCellText(nRow, c + 1, row.GetText(c));
}

void SetThreadBelowNormal()
{
    // On Linux a thread id passed to setpriority affects only that thread, so only the calling
    // saver thread is lowered.
    const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
    // getpriority may rightly return -1, so errno is cleared first and checked after. Nice is
    // capped at 19, the lowest priority.
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    if (errno == 0)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), std::min(19, now + BELOW_NORMAL_NICE));
}

// ---------------------------------------------------------------------------
// CTraceExport

CTraceExport::CTraceExport(std::atomic<int>& bSaveRunning, ITraceSource& source, ISaveUI& ui)
    : m_bSaveRunning(bSaveRunning)
    , m_source(source)
    , m_ui(ui)
{
}

CTraceExport::~CTraceExport()
{
    Join();
}

void CTraceExport::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool CTraceExport::Start(const std::string& strPath, const std::string& strExt,
                         const std::vector<std::string>& headers)
{
    // An export that is still running is refused; the flag is shared with the window, and Run
    // clears it as its last step.
    if (m_bSaveRunning.load())
        return false;
    Join(); // the previous export's thread has ended; take its handle back
    m_strSaveExt = strExt;
    m_strSavePath = strPath;
    m_headers = headers;
    // The flag is set before the thread exists, so a second Start in between is refused. It is
    // cleared again if the thread cannot be made.
    m_bSaveRunning = 1;
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        m_bSaveRunning = 0;
        return false;
    }
    return true;
}

void CTraceExport::Run()
{
    pthread_setname_np(pthread_self(), "trace-export");
    SetThreadBelowNormal();
    // An extension of no known form writes nothing, but the finish is still posted.
    const TraceSaveForm form = TraceSaveFormOf(m_strSaveExt);
    if (form == TraceSaveForm::Text || form == TraceSaveForm::Csv)
        RunTextOrCsv(form);
    else if (form == TraceSaveForm::Xls)
        RunXls();
    // The finish is posted before the flag drops, so the window hears of the end before a new
    // Start can be accepted.
    m_ui.PostSaveFinished();
    m_bSaveRunning = 0; // last access to the shared state
}

void CTraceExport::RunTextOrCsv(TraceSaveForm form)
{
    const int nOpen = m_fileSave.Open(m_strSavePath);
    if (nOpen != FILE_CAUSE_NONE) {
        m_ui.PostSaveMessage(OpenFailureMessage(nOpen, m_strSavePath));
        return;
    }
    const bool bText = form == TraceSaveForm::Text;
    m_strSaveBuffer.clear();
    if (bText)
        AppendTextHeader(m_strSaveBuffer);
    else
        AppendCsvHeader(m_strSaveBuffer);
    CBUSTraceItem row;
    if (bText) {
        // The count is read once: rows added meanwhile are not exported.
        const int n = m_source.GetTraceCount();
        m_strSaveBuffer.reserve(m_strSaveBuffer.size() + static_cast<size_t>(n) * 84);
        for (int i = 0; i < n; ++i)
            if (m_source.GetItem(i, row) >= 0)
                AppendTextLine(row, m_strSaveBuffer);
    } else {
        // Here the count is read on each pass, so rows added during the export are written too.
        for (int i = 0; i < m_source.GetTraceCount(); ++i)
            if (m_source.GetItem(i, row) >= 0)
                AppendCsvLine(row, m_strSaveBuffer);
    }
    // The whole file is built in memory and written by one Write. The buffer is then freed with
    // shrink_to_fit.
    const int nCause = m_fileSave.Write(m_strSaveBuffer);
    m_fileSave.Close();
    m_strSaveBuffer.clear();
    m_strSaveBuffer.shrink_to_fit();
    if (nCause != FILE_CAUSE_NONE)
        m_ui.PostSaveMessage(FileErrorMessage(nCause));
}

void CTraceExport::RunXls()
{
    // The workbook's messages go straight to the window; the second argument is not used.
    CExcelOption excel([this](const std::string& strText, const std::string&) { m_ui.PostSaveMessage(strText); });
    if (!excel.CreateNew()) {
        m_ui.PostSaveMessage(SAVE_MSG_CANNOT_CREATE);
        return;
    }
    try {
        excel.SetTextFormat();
        WriteXlsHeader(excel, m_headers);
        CBUSTraceItem row;
        for (int i = 0; i < m_source.GetTraceCount(); ++i)
            if (m_source.GetItem(i, row) >= 0)
                WriteXlsRow(excel, i + 2, row);
        // A refused target is told inside FinishXlsFile, and the workbook is still closed below.
        FinishXlsFile(excel, m_strSavePath, m_ui);
        excel.SetUserControl();
        excel.CloseAndQuit();
    } catch (const CExcelError& e) {
        m_ui.PostSaveMessage(FileErrorMessage(CauseOf(e)));
        Release(excel);
    }
}

// ---------------------------------------------------------------------------
// CRealTimeSaver

CRealTimeSaver::CRealTimeSaver(const t_RTSaveShared& shared, ISaveUI& ui)
    : m_shared(shared)
    , m_ui(ui)
{
}

CRealTimeSaver::~CRealTimeSaver()
{
    // Stop comes before Join, so a thread waiting for rows wakes, sees bRTSave cleared and ends.
    Stop();
    Join();
}

void CRealTimeSaver::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool CRealTimeSaver::Start(const std::string& strPath, const std::string& strExt,
                           const std::vector<std::string>& headers)
{
    if (m_shared.bRTThreadRunning.load())
        return false; // the previous save is still finishing its file
    Join();
    m_strRTExt = strExt;
    m_strRTPath = strPath;
    m_headers = headers;
    // Every counter and flag is reset before the thread exists, so the thread never sees the last
    // save's values.
    m_shared.nRTRows = 0;
    m_shared.bRTDirty = 0;
    m_bFileFailed = 0;
    m_bSaveRequest = 0;
    m_nWorkbookSaves = 0;
    m_nWorkbookBytes = 0;
    m_nSaveRequestsDone = 0;
    m_nShownDropped = 0;
    m_pacer.Reset();
    m_shared.queue.Init(QUEUE_SLOTS);
    // The running flag is set before bRTSave and the thread. If the thread cannot be made, the
    // steps are undone in reverse.
    m_shared.bRTThreadRunning = 1;
    m_shared.bRTSave = 1;
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        m_shared.bRTSave = 0;
        m_shared.queue.Reset();
        m_shared.bRTThreadRunning = 0;
        return false;
    }
    return true;
}

void CRealTimeSaver::Stop()
{
    // Clearing the flag and then waking the reader makes a waiting saver loop check the flag
    // again.
    m_shared.bRTSave = 0;
    Wake();
}

void CRealTimeSaver::Wake()
{
    m_shared.queue.WakeReader();
}

void CRealTimeSaver::WaitForWork()
{
    m_shared.queue.WaitForRows();
}

bool CRealTimeSaver::OnTimer()
{
    // False tells the timer to stop once saving has ended.
    if (!m_shared.bRTSave.load())
        return false;
    const uint64_t nDropped = m_shared.queue.GetDropCount();
    // The drop count is posted only when it changed since the last tick.
    if (nDropped != m_nShownDropped.load()) {
        m_nShownDropped = nDropped;
        m_ui.PostSaveState(Format(SAVE_STATE_DROPPED, nDropped));
    }
    if (!m_shared.bRTDirty.load())
        return true;
    const TraceSaveForm form = TraceSaveFormOf(m_strRTExt);
    if (form == TraceSaveForm::Text || form == TraceSaveForm::Csv) {
        // The flag is cleared before the buffer is taken, so a row added meanwhile sets it again
        // and is written on the next tick.
        m_shared.bRTDirty = 0;
        int nCause = FILE_CAUSE_NONE;
        {
            std::lock_guard<std::mutex> lock(m_csRTBuffer);
            // Once a write has failed, nothing more is written to the file.
            if (!m_strRTBuffer.empty() && !m_bFileFailed.load()) {
                nCause = m_fileRTSave.Write(m_strRTBuffer);
                m_strRTBuffer.clear();
                if (nCause != FILE_CAUSE_NONE)
                    m_bFileFailed = 1;
            }
        }
        if (nCause != FILE_CAUSE_NONE) {
            // The file keeps what reached it; saving ends with a word.
            m_ui.PostSaveMessage(FileErrorMessage(nCause));
            Stop();
            return false;
        }
    } else if (form == TraceSaveForm::Xls) {
        m_shared.bRTDirty = 0;
        // Workbook stores run on the saver thread, which owns the workbook; the tick only asks and
        // wakes it.
        m_bSaveRequest = 1;
        Wake();
    }
    return true;
}

void CRealTimeSaver::Run()
{
    pthread_setname_np(pthread_self(), "trace-rt-save");
    SetThreadBelowNormal();
    const TraceSaveForm form = TraceSaveFormOf(m_strRTExt);
    if (form == TraceSaveForm::Text || form == TraceSaveForm::Csv) {
        RunTextOrCsv(form);
    } else if (form == TraceSaveForm::Xls) {
        RunXls();
    } else {
        // With an unknown extension, saving ends at once and the queue is reset.
        m_shared.bRTSave = 0;
        m_shared.queue.Reset();
    }
    m_shared.bRTThreadRunning = 0; // last access to the shared state
}

void CRealTimeSaver::TellEnd(bool bLimitReached, uint64_t nDropped)
{
    if (bLimitReached)
        m_ui.PostSaveMessage(SAVE_MSG_ROW_LIMIT);
    if (nDropped)
        m_ui.PostSaveMessage(Format(SAVE_MSG_ROWS_DROPPED, nDropped));
    // The state pane is cleared only when a drop count was shown or rows were lost.
    if (m_nShownDropped.load() || nDropped)
        m_ui.PostSaveState(std::string());
}

void CRealTimeSaver::RunTextOrCsv(TraceSaveForm form)
{
    const bool bText = form == TraceSaveForm::Text;
    bool bLimitReached = false;
    const int nOpen = m_fileRTSave.Open(m_strRTPath);
    if (nOpen != FILE_CAUSE_NONE) {
        // Saving ends before the timer is ever started; the buffer is emptied under the lock the
        // timer uses.
        m_shared.bRTSave = 0;
        {
            std::lock_guard<std::mutex> lock(m_csRTBuffer);
            m_strRTBuffer.clear();
        }
        m_ui.PostSaveMessage(OpenFailureMessage(nOpen, m_strRTPath));
    } else {
        std::string header;
        if (bText)
            AppendTextHeader(header);
        else
            AppendCsvHeader(header);
        int nCause;
        {
            std::lock_guard<std::mutex> lock(m_csRTBuffer);
            m_strRTBuffer.clear();
            // The header is written directly, and the buffer is cleared under the timer's lock.
            nCause = m_fileRTSave.Write(header);
        }
        if (nCause != FILE_CAUSE_NONE) {
            m_ui.PostSaveMessage(FileErrorMessage(nCause));
            m_fileRTSave.Close();
            m_shared.bRTSave = 0;
        } else {
            // The timer starts only once the header is on disk.
            m_ui.PostSaveTimer(true);
            CBUSTraceItem row;
            std::string line;
            while (m_shared.bRTSave.load()) {
                // With the queue empty, the thread sleeps until rows arrive or Wake is called.
                if (!m_shared.queue.Pop(row)) {
                    WaitForWork();
                    continue;
                }
                // With TRACE_RT_MAX_ROWS at 1000000, the row popped once 1000000 are counted is
                // not written. It ends saving instead, and the loop exits on its next check.
                if (m_shared.nRTRows.load() > TRACE_RT_MAX_ROWS - 1) {
                    bLimitReached = true;
                    m_shared.bRTSave = 0;
                    continue;
                }
                line.clear();
                if (bText)
                    AppendTextLine(row, line);
                else
                    AppendCsvLine(row, line);
                {
                    std::lock_guard<std::mutex> lock(m_csRTBuffer);
                    // After a timer write has failed, lines are dropped instead of collected.
                    if (!m_bFileFailed.load())
                        m_strRTBuffer += line;
                }
                ++m_shared.nRTRows;
                m_shared.bRTDirty = 1;
            }
            // The timer stops first, so no tick writes while the last buffer is flushed and the
            // file is closed.
            m_ui.PostSaveTimer(false);
            {
                std::lock_guard<std::mutex> lock(m_csRTBuffer);
                // When there is nothing left to write, nCause still holds the header's success.
                if (!m_strRTBuffer.empty() && !m_bFileFailed.load())
                    nCause = m_fileRTSave.Write(m_strRTBuffer);
                m_strRTBuffer.clear();
                m_strRTBuffer.shrink_to_fit();
                m_fileRTSave.Close();
            }
            if (nCause != FILE_CAUSE_NONE)
                m_ui.PostSaveMessage(FileErrorMessage(nCause));
        }
    }
    // The drop count is read before the queue is reset.
    const uint64_t nDropped = m_shared.queue.GetDropCount();
    m_shared.queue.Reset();
    TellEnd(bLimitReached, nDropped);
}

void CRealTimeSaver::RunXls()
{
    {
        // The inner block ends the workbook object's life before the drop count is read and the
        // end is told.
        CExcelOption excel([this](const std::string& strText, const std::string&) { m_ui.PostSaveMessage(strText); });
        if (!excel.CreateNew()) {
            m_shared.bRTSave = 0;
            m_ui.PostSaveMessage(SAVE_MSG_CANNOT_CREATE);
        } else {
            bool bStarted = false;
            try {
                excel.SetTextFormat();
                WriteXlsHeader(excel, m_headers);
                // The first store times the next one's earliest start.
                m_pacer.Store(0, [&] {
                    bStarted = FinishXlsFile(excel, m_strRTPath, m_ui);
                    m_nWorkbookBytes = excel.GetBytesStored();
                });
                if (bStarted)
                    m_ui.PostSaveTimer(true);
            } catch (const CExcelError& e) {
                m_ui.PostSaveMessage(FileErrorMessage(CauseOf(e)));
            }
            if (!bStarted) {
                // Nothing could be stored under the path: saving ends now
                // instead of collecting rows that would never reach a file.
                Release(excel);
                m_shared.bRTSave = 0;
            } else {
                CBUSTraceItem row;
                uint64_t nRowsNow = 0;
                // Each store saves the whole workbook through the pacer, which notes how long it
                // took.
                auto store = [&] {
                    m_pacer.Store(nRowsNow, [&] {
                        excel.Save();
                        ++m_nWorkbookSaves;
                        m_nWorkbookBytes = excel.GetBytesStored();
                    });
                };
                try {
                    while (m_shared.bRTSave.load()) {
                        // exchange takes the request and clears it in one step, so a tick posted
                        // meanwhile is not lost.
                        if (m_bSaveRequest.exchange(0)) {
                            // When the pacer says not yet, dirty is raised again only if rows are
                            // still unstored; with no new rows, the request is simply answered.
                            if (m_pacer.IsDue(nRowsNow))
                                store();
                            else if (nRowsNow > m_pacer.GetRowsStored())
                                m_shared.bRTDirty = 1; // the next tick asks again
                            // Counted whether or not a store took place.
                            ++m_nSaveRequestsDone;
                        }
                        if (!m_shared.queue.Pop(row)) {
                            WaitForWork();
                            continue;
                        }
                        // With TRACE_SHEET_ROWS at 65535, once a sheet holds 65535 data rows the
                        // next row opens a new sheet with its own header. That row goes to row 2,
                        // and the count restarts at 1.
                        if (m_shared.nRTRows.load() > TRACE_SHEET_ROWS - 1) {
                            excel.NextSheet();
                            excel.SetTextFormat();
                            WriteXlsHeader(excel, m_headers);
                            WriteXlsRow(excel, 2, row);
                            m_shared.nRTRows = 1;
                        } else {
                            // Row n of a sheet, counted from 0, goes to sheet row n + 2 under the
                            // header, so the first row goes to row 2.
                            WriteXlsRow(excel, static_cast<int>(m_shared.nRTRows.load()) + 2, row);
                            ++m_shared.nRTRows;
                        }
                        // nRowsNow counts rows across all sheets for the pacer, while nRTRows
                        // counts only the current sheet.
                        ++nRowsNow;
                        m_shared.bRTDirty = 1;
                    }
                    m_ui.PostSaveTimer(false);
                    // The final store runs whether or not the pacer says it is due.
                    store();
                    excel.SetUserControl();
                    excel.CloseAndQuit();
                } catch (const CExcelError& e) {
                    m_ui.PostSaveMessage(FileErrorMessage(CauseOf(e)));
                    m_shared.bRTSave = 0;
                    m_ui.PostSaveTimer(false);
                    // After an error the workbook is saved once more to keep what it holds; a
                    // second failure is ignored.
                    try {
                        excel.Save();
                    } catch (const CExcelError&) {
                    }
                    Release(excel);
                }
            }
        }
    }
    const uint64_t nDropped = m_shared.queue.GetDropCount();
    m_shared.queue.Reset();
    TellEnd(false, nDropped);
}
