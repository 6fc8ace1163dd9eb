// The two trace savers without windows: the whole-trace export (every row
// the trace holds, once) and real-time saving (every row as it arrives,
// through the real-time queue). Each runs on a thread of its own below
// normal priority and reaches the window only through ISaveUI, which posts
// to the window thread and never waits for it.
#ifndef TARVEL_SAVE_TRACESAVER_H
#define TARVEL_SAVE_TRACESAVER_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BUSTraceItem.h"
#include "ExcelOption.h"
#include "MsgQueue.h"
#include "StorePacer.h"
#include "TraceFileFormat.h"

// Messages of the savers.
extern const char* const SAVE_MSG_CANNOT_CREATE;   // "无法创建文件"
extern const char* const SAVE_MSG_FILE_ERROR;      // "文件操作失败的原因是:%d"
extern const char* const SAVE_MSG_CLOSE_EXCEL;     // "请先关闭EXCEL文件!"
extern const char* const SAVE_MSG_SAVING;          // "正在保存"
extern const char* const SAVE_MSG_BAD_EXTENSION;   // the name's extension selects no form
extern const char* const SAVE_MSG_CANNOT_DELETE;   // an old workbook file could not be deleted
extern const char* const SAVE_MSG_NOT_REGULAR;     // the target is a FIFO, device, folder or link
extern const char* const SAVE_MSG_FOREIGN_FILE;    // another user's file in a shared sticky folder
extern const char* const SAVE_MSG_ROW_LIMIT;       // real-time text or CSV reached its last row
extern const char* const SAVE_MSG_ROWS_DROPPED;    // rows the full queue refused ("%llu")
extern const char* const SAVE_STATE_DROPPED;       // pane text while rows are being dropped ("%llu")

// "文件操作失败的原因是:%d" with the cause number.
std::string FileErrorMessage(int nCause);

// What the savers need of the window. Any thread may call; the window
// thread carries it out later. Nothing here waits for the window thread.
class ISaveUI {
public:
    virtual ~ISaveUI() = default;
    virtual void PostSaveMessage(const std::string& strText) = 0;
    // The whole-trace export ended (the save-state pane is emptied).
    virtual void PostSaveFinished() = 0;
    // The real-time flush timer (2000 ms) is to run or to stop.
    virtual void PostSaveTimer(bool bRun) = 0;
    // Text of the save-state pane while real-time saving runs.
    virtual void PostSaveState(const std::string& strText) = 0;
};

// The rows of the trace (any thread; complete rows only).
class ITraceSource {
public:
    virtual ~ITraceSource() = default;
    virtual int GetTraceCount() = 0;
    // nIndex on success, -1 when the row does not exist (any more).
    virtual int GetItem(int nIndex, CBUSTraceItem& row) = 0;
};

// What sits at a save target, looked at without opening or following it.
enum class SaveTarget {
    Missing,    // nothing: a new file is made
    Regular,    // a regular file with write permission
    ReadOnly,   // a regular file without any write permission bit
    NotRegular, // a FIFO, device, socket, folder or symbolic link
    Foreign,    // another user's file in a sticky folder others may write
    Unknown     // cannot be looked at (the folder is missing or closed)
};
// Foreign follows the kernel's rule for protected regular files
// (MayWriteExistingFile, FileReplace.h): a file there that belongs neither to
// the running user nor to the folder's owner is not written, not even by
// root, so that no trace lands in a file another user laid out to read it.
SaveTarget CheckSaveTarget(const std::string& strPath);

// Open's result for a Foreign target (not a file cause number).
constexpr int SAVE_CAUSE_FOREIGN_FILE = -1;

// A text or CSV target: created or emptied, written only. Only a regular
// file is opened, never by following a link, and the open never blocks.
class CTraceFile {
public:
    CTraceFile() = default;
    CTraceFile(const CTraceFile&) = delete;
    CTraceFile& operator=(const CTraceFile&) = delete;
    ~CTraceFile() { Close(); }

    // 0 or the cause number of the failure: FILE_CAUSE_INVALID_FILE for a
    // target that is not a regular file, FILE_CAUSE_ACCESS_DENIED for a
    // read-only one, SAVE_CAUSE_FOREIGN_FILE for another user's file in a
    // shared sticky folder (found before the open or on the file opened;
    // the file is then left as it was).
    int Open(const std::string& strPath);
    // Writes all of it; 0 or the cause number (what was written stays).
    int Write(const std::string& data);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// The message of a failed CTraceFile::Open of strPath (the refusal of
// another user's file names the file).
std::string OpenFailureMessage(int nCause, const std::string& strPath);

// True when a spreadsheet program holds the file open: LibreOffice leaves
// ".~lock.NAME#" beside it, Microsoft Office and WPS "~$NAME", others
// ".~NAME#". A file without such a lock is not refused.
bool IsExcelFileOpen(const std::string& strPath);

// Writes the workbook under the path, replacing an existing regular file.
// A read-only file or anything but a regular file at the path is left as
// it is: the user is told and false is returned (the workbook is not
// saved). Raises CExcelError when the write fails.
bool FinishXlsFile(CExcelOption& excel, const std::string& strPath, ISaveUI& ui);

// Header row of a workbook sheet (row 1, cells 1 to n).
void WriteXlsHeader(CExcelOption& excel, const std::vector<std::string>& headers);
// One trace row into worksheet row nRow, cells 1 to 7.
void WriteXlsRow(CExcelOption& excel, int nRow, const CBUSTraceItem& row);

// Lowers the calling thread's scheduling priority below the normal one.
void SetThreadBelowNormal();

// The whole-trace export.
class CTraceExport {
public:
    CTraceExport(std::atomic<int>& bSaveRunning, ITraceSource& source, ISaveUI& ui);
    ~CTraceExport();
    CTraceExport(const CTraceExport&) = delete;
    CTraceExport& operator=(const CTraceExport&) = delete;

    // Window thread. Starts the export thread; false (nothing started) when
    // an export runs already or the thread cannot be made.
    bool Start(const std::string& strPath, const std::string& strExt, const std::vector<std::string>& headers);
    bool IsRunning() const { return m_bSaveRunning.load() != 0; }
    // Waits for a finished export's thread (tests and shutdown).
    void Join();

    const std::string& GetPath() const { return m_strSavePath; }
    const std::string& GetExt() const { return m_strSaveExt; }

private:
    void Run();
    void RunTextOrCsv(TraceSaveForm form);
    void RunXls();

    std::atomic<int>& m_bSaveRunning;
    ITraceSource& m_source;
    ISaveUI& m_ui;
    std::string m_strSaveExt;
    std::string m_strSavePath;
    std::vector<std::string> m_headers;
    CTraceFile m_fileSave;
    std::string m_strSaveBuffer;
    std::thread m_thread;
};

// What real-time saving shares with the frame and the adding threads.
struct t_RTSaveShared {
    std::atomic<int>& bRTSave;          // saving is on: rows are queued and taken
    std::atomic<int>& bRTThreadRunning; // a save thread exists
    std::atomic<uint32_t>& nRTRows;     // rows in the file (text, CSV) or on the sheet (workbook)
    std::atomic<int>& bRTDirty;         // rows added since the last flush or workbook save
    CMsgQueue& queue;                   // rows waiting for the save thread
};

class CRealTimeSaver {
public:
    enum { QUEUE_SLOTS = 10000, FLUSH_MS = 2000 };

    CRealTimeSaver(const t_RTSaveShared& shared, ISaveUI& ui);
    ~CRealTimeSaver();
    CRealTimeSaver(const CRealTimeSaver&) = delete;
    CRealTimeSaver& operator=(const CRealTimeSaver&) = delete;

    // Window thread. Sets up the queue and starts the save thread; false
    // (saving stays off) while the previous save thread still finishes or
    // when the thread cannot be made.
    bool Start(const std::string& strPath, const std::string& strExt, const std::vector<std::string>& headers);
    // Switches saving off; the save thread finishes the file by itself.
    void Stop();
    // One tick of the flush timer (window thread). False when the timer is
    // to stop.
    bool OnTimer();

    bool IsSaving() const { return m_shared.bRTSave.load() != 0; }
    bool IsThreadRunning() const { return m_shared.bRTThreadRunning.load() != 0; }
    // Rows the full queue refused during the current or last save.
    uint64_t GetDroppedRows() const { return m_shared.queue.GetDropCount(); }
    // The clock that times the workbook stores (CStorePacer); before Start.
    void SetStoreClock(CStorePacer::NowFn fnNow) { m_pacer.SetClock(std::move(fnNow)); }
    // What the workbook stores of the last save took; read it once the
    // save thread has ended (Join).
    const CStorePacer::Figures& GetStoreFigures() const { return m_pacer.GetFigures(); }
    // Workbook saves done by the save thread since the start, the bytes
    // they wrote (the first store included), and the save requests of the
    // timer it has dealt with (saved or found not yet due).
    uint64_t GetWorkbookSaves() const { return m_nWorkbookSaves.load(); }
    uint64_t GetWorkbookBytes() const { return m_nWorkbookBytes.load(); }
    uint64_t GetSaveRequestsDone() const { return m_nSaveRequestsDone.load(); }
    // Waits for a finished save thread (tests and shutdown).
    void Join();

    const std::string& GetPath() const { return m_strRTPath; }

private:
    void Run();
    void RunTextOrCsv(TraceSaveForm form);
    void RunXls();
    // Sleeps until a row is queued, a save is asked for or saving stops.
    void WaitForWork();
    void Wake();
    void TellEnd(bool bLimitReached, uint64_t nDroppedBefore);

    t_RTSaveShared m_shared;
    ISaveUI& m_ui;
    std::string m_strRTExt;
    std::string m_strRTPath;
    std::vector<std::string> m_headers;
    CTraceFile m_fileRTSave;
    std::string m_strRTBuffer;
    std::mutex m_csRTBuffer;           // guards m_strRTBuffer and the file after its header
    std::atomic<int> m_bFileFailed{0}; // a flush failed: nothing more is written
    std::atomic<int> m_bSaveRequest{0};
    std::atomic<uint64_t> m_nWorkbookSaves{0};
    std::atomic<uint64_t> m_nWorkbookBytes{0};
    std::atomic<uint64_t> m_nSaveRequestsDone{0};
    std::atomic<uint64_t> m_nShownDropped{0}; // written by the timer, read at the end
    CStorePacer m_pacer;                      // when the save thread stores the workbook
    std::thread m_thread;
};

#endif
