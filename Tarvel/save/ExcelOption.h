// Builds one workbook for a trace saver: cells written one by one as texts,
// the text number format "@" on every column, the next worksheet on
// request, stored under a path and stored again later. The workbook lives
// in memory (CXlsWorkbook) and is written as an Excel 97-2003 file; there is
// no spreadsheet program behind it.
//
// Failures: CreateNew reports by its result; every other operation raises
// CExcelError. An operation through a reference that is not held raises
// with XLS_E_POINTER; a sheet number marked "tested" below that is out of
// range does nothing; other numbers out of range raise XLS_E_INVALIDARG.
// Each object belongs to the one thread that uses it (no lock inside).
#ifndef TARVEL_SAVE_EXCELOPTION_H
#define TARVEL_SAVE_EXCELOPTION_H

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "XlsWorkbook.h"

// Status codes of a failed operation.
enum : uint32_t {
    XLS_E_POINTER = 0x80004003u,     // no such object is held
    XLS_E_FAIL = 0x80004005u,        // the operation failed
    XLS_E_INVALIDARG = 0x80070057u,  // a number or text the workbook cannot take
    XLS_E_OUTOFMEMORY = 0x8007000Eu, // the workbook could not be made
    XLS_E_FILE = 0x800A03ECu         // the file could not be written or read
};

class CExcelError : public std::runtime_error {
public:
    CExcelError(uint32_t hr, const std::string& strInterface, const std::string& strDescription, int nErrno = 0);

    uint32_t m_hr;               // status code
    std::string m_strInterface;  // object concerned ("Workbook", "Sheets", "Range", ...)
    std::string m_strDescription;
    int m_nErrno;                // system error of a file operation, 0 for none
};

// A cell value of SetCellValue and SetSheetCellValue.
using CExcelValue = XlsValue;

class CExcelOption {
public:
    // Shows a message box (text, caption). The savers hand over one that
    // posts to the window thread; without one, nothing is shown.
    using MessageFn = std::function<void(const std::string& strText, const std::string& strCaption)>;

    CExcelOption();
    explicit CExcelOption(MessageFn fnMessage);
    CExcelOption(const CExcelOption&) = delete;
    CExcelOption& operator=(const CExcelOption&) = delete;
    virtual ~CExcelOption();

    // Operations of the savers.
    int CreateNew();                 // 1, or 0 when no workbook could be made
    void NextSheet();                // sheets 1, 2, 3, then one appended per call
    void SetCellText(int nRow, int nCol, const std::string& strText); // from 1
    void SetTextFormat();            // "@" on every column of the cells held
    void SaveAs(const std::string& strPath);
    void Save();
    void SetUserControl();
    void CloseAndQuit();

    // Their steps.
    int CreateExcel();
    void NewWorkbook();
    void CloseWorkbook();
    void QuitExcel();

    // Further operations.
    void AddSheet();
    void AddSheets(int nCount);
    void AddSheetAfter(int nSheet);                   // tested
    void AddSheetBefore(int nSheet);                  // tested
    void DeleteSheet(int nSheet);                     // tested
    void MoveSheetAfter(int nTarget, int nSheet);     // both tested
    void MoveSheetBefore(int nTarget, int nSheet);    // both tested
    void ActivateSheet(int nSheet);
    void RenameSheet(int nSheet, const std::string& strName);
    void SetSheetCellText(int nSheet, int nRow, int nCol, const std::string& strText);
    void SetSheetCellValue(int nSheet, int nRow, int nCol, const CExcelValue& value);
    void SetCellValue(int nRow, int nCol, const CExcelValue& value);
    void SetCellFontColor(int nRow, int nCol, uint32_t dwColor); // 0x00BBGGRR
    void SetNumberFormat(const std::string& strFormat);
    void SetNumberFormatLocal(const std::string& strFormat);
    void AutoFitColumns();
    void MergeCells(int nRow1, int nCol1, int nRow2, int nCol2);
    void CreateBlock(int nRows, int nCols);
    void SetBlockText(int nRow, int nCol, const std::string& strText); // from 0
    void WriteBlock();
    // Reads a workbook file through FreeXL, which crashes on crafted files:
    // no window reaches it, and no file a user picks may.
    void OpenWorkbook(const std::string& strPath);
    // There is no spreadsheet window to show or hide: does nothing and
    // returns false to say so.
    bool SetVisible(bool bVisible);

    // What the object holds (for callers and tests).
    const CXlsWorkbook* GetWorkbook() const { return m_pWorkbook.get(); }
    int GetSheetIndex() const { return static_cast<int>(m_nSheetIndex); }
    // Number (from 1) of the current worksheet in the workbook, 0 for none.
    int GetCurrentSheetNumber() const;
    const std::string& GetPath() const { return m_strPath; }
    // Bytes of all the files SaveAs and Save have stored.
    uint64_t GetBytesStored() const { return m_nBytesStored; }

private:
    void MoveSheet(int nTarget, int nSheet, int nAfter);
    CXlsWorkbook& Book(const char* pInterface);
    CXlsSheet& Sheet(const char* pInterface);
    CXlsSheet& Cells(const char* pInterface);
    std::shared_ptr<CXlsSheet> SheetItem(int nSheet);
    void RefreshSheets();
    void ReadCells();
    bool IsTested(int nSheet) const;
    void PutValue(CXlsSheet& sheet, int nRow, int nCol, const CExcelValue& value);
    void Store(const std::string& strPath);

    // Members in the order of the automation wrapper they stand for.
    std::shared_ptr<int> m_pApplication;             // "Excel running"
    std::shared_ptr<CXlsWorkbook> m_pWorkbook;
    std::shared_ptr<CXlsWorkbook> m_pWorkbooks;      // the collection: the one open workbook
    std::shared_ptr<CXlsSheet> m_pWorksheet;
    std::shared_ptr<CXlsWorkbook> m_pSheets;         // the worksheets, as last read
    int m_nSheetsCount = 0;                          // Sheets.Count when last read
    std::shared_ptr<CXlsSheet> m_pCells;
    std::shared_ptr<CXlsSheet> m_pColumns;
    int32_t m_nFileFormat = 0;
    int32_t m_nAccessMode = 0;
    int32_t m_nConflictResolution = 0;
    uint32_t m_nSheetIndex = 0;
    std::vector<std::vector<std::string>> m_saBlock;
    int32_t m_nBlockRows = 0;
    int32_t m_nBlockCols = 0;

    MessageFn m_fnMessage;
    std::string m_strPath;   // path of the last SaveAs
    bool m_bClosed = false;  // the workbook was closed
    bool m_bQuit = false;    // the application quit
    uint64_t m_nBytesStored = 0;
};

#endif
