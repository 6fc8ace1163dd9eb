// A workbook held in memory and stored as an Excel 97-2003 file (.xls:
// BIFF8 records in an OLE2 compound file, written through libgsf, read back
// through FreeXL). Each cell is encoded into its record when it is written,
// so storing the workbook again only copies what is already encoded.
#ifndef TARVEL_SAVE_XLSWORKBOOK_H
#define TARVEL_SAVE_XLSWORKBOOK_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Limits of the file form.
enum {
    XLS_MAX_ROWS = 65536,    // rows of a worksheet
    XLS_MAX_COLUMNS = 256,   // columns of a worksheet
    XLS_MAX_TEXT = 255,      // characters of a cell text
    XLS_MAX_SHEET_NAME = 31, // characters of a sheet name
    XLS_MAX_FORMAT = 255     // characters of a number format
};
// Largest workbook stream the writer makes (bytes); the compound file holds
// up to 2 GB, and what stays below this leaves room for its tables.
constexpr uint64_t XLS_MAX_STREAM_BYTES = 1800ull * 1024 * 1024;

// A cell's value.
struct XlsValue {
    enum Kind { Empty, Text, Number, Bool };
    Kind kind = Empty;
    std::string strText; // UTF-8
    double dNumber = 0.0;
    bool bBool = false;

    static XlsValue FromText(const std::string& s)
    {
        XlsValue v;
        v.kind = Text;
        v.strText = s;
        return v;
    }
    static XlsValue FromNumber(double d)
    {
        XlsValue v;
        v.kind = Number;
        v.dNumber = d;
        return v;
    }
    static XlsValue FromBool(bool b)
    {
        XlsValue v;
        v.kind = Bool;
        v.bBool = b;
        return v;
    }
};

// Why a workbook operation failed.
struct XlsStatus {
    bool bOk = true;
    int nErrno = 0;          // system error of a file operation, 0 for none
    std::string strMessage;  // what went wrong, for the caller's message
    uint64_t nBytes = 0;     // bytes of the file a write stored
};

class CXlsWorkbook;

class CXlsSheet {
public:
    explicit CXlsSheet(const std::string& strName);

    const std::string& GetName() const { return m_strName; }
    bool IsDeleted() const { return m_bDeleted; }

    // Row and column from 0. False (nothing changed) when outside the sheet,
    // or the text is not valid UTF-8 or too long.
    bool SetValue(CXlsWorkbook& book, int nRow, int nCol, const XlsValue& value);
    // The value of a cell (Empty for a cell never written).
    XlsValue GetValue(int nRow, int nCol) const;
    // Number-format index of a cell and of a column (0 = general).
    int GetCellFormat(const CXlsWorkbook& book, int nRow, int nCol) const;
    int GetColumnFormat(const CXlsWorkbook& book, int nCol) const;
    uint32_t GetCellColour(const CXlsWorkbook& book, int nRow, int nCol) const;

    // Every column, and every cell already written, takes the format.
    void SetAllColumnsFormat(CXlsWorkbook& book, int nFormat);
    bool SetFontColour(CXlsWorkbook& book, int nRow, int nCol, uint32_t dwRgb);
    // Merges the rectangle (from 0, inclusive); false when outside the sheet.
    bool Merge(int nRow1, int nCol1, int nRow2, int nCol2);
    // Widths of the used columns from their longest texts.
    void AutoFitColumns();

    // Highest used row + 1, 0 for an empty sheet.
    int GetRowCount() const { return static_cast<int>(m_rows.size()); }
    uint64_t GetEncodedBytes() const { return m_nRowBytes; }

private:
    friend class CXlsWorkbook;
    struct Merged {
        uint16_t r1, r2, c1, c2;
    };

    // Record of a cell in its row, or npos.
    size_t FindCell(const std::string& row, int nCol) const;
    void PutRecord(int nRow, int nCol, const std::string& rec);
    uint16_t XfOfCell(int nRow, int nCol, bool* pFound) const;
    void Encode(std::string& out, const CXlsWorkbook& book, bool bActive) const;

    std::string m_strName;
    bool m_bDeleted = false;
    std::vector<std::string> m_rows; // per row: its cell records, by column
    uint64_t m_nRowBytes = 0;
    int m_nOpenRow = -1;              // the row last written to
    int m_nMinCol = -1;
    int m_nMaxCol = -1;
    std::vector<uint16_t> m_colXf;    // per column, the style of new cells
    std::vector<uint16_t> m_colWidth; // per column, 0 = standard
    std::vector<Merged> m_merged;
};

class CXlsWorkbook {
public:
    CXlsWorkbook();

    int GetSheetCount() const { return static_cast<int>(m_sheets.size()); }
    // Sheet from 0, nullptr outside.
    std::shared_ptr<CXlsSheet> GetSheet(int nIndex) const;
    int IndexOf(const CXlsSheet* pSheet) const;
    // A new sheet with the next free name "SheetN" at position nIndex
    // (0..count).
    std::shared_ptr<CXlsSheet> InsertSheet(int nIndex);
    // Removes the sheet; it is marked deleted. False for the last sheet.
    bool DeleteSheet(int nIndex);
    // Moves the sheet at nFrom so that it stands at nTo afterwards.
    void MoveSheet(int nFrom, int nTo);
    // False when the name is not valid UTF-8, empty, too long, holds a
    // character a sheet name may not hold, or another sheet has it.
    bool RenameSheet(int nIndex, const std::string& strName);
    void SetActiveSheet(int nIndex) { m_nActive = nIndex; }
    int GetActiveSheet() const { return m_nActive; }

    // Index of a number format text, added when new ("@" is 49); -1 for a
    // text that is not valid UTF-8 or longer than XLS_MAX_FORMAT characters.
    int FormatIndex(const std::string& strFormat);
    std::string FormatText(int nIndex) const;

    // Bytes the workbook stream will have.
    uint64_t GetStreamSize() const;

    // Stores the workbook: written to a new private file beside the path,
    // flushed to disk, then renamed over it, so the path holds the old file
    // or the whole new one and nothing else is left beside it. The path's
    // previous file, if any, is replaced (a link there is replaced, never
    // written through); the new file takes its mode.
    XlsStatus Write(const std::string& strPath) const;
    // Reads a workbook file (cell values and sheet names).
    static XlsStatus Read(const std::string& strPath, CXlsWorkbook& book);

    // Styles: index of the cell style with this format and font colour.
    uint16_t StyleFor(int nFormat, uint32_t dwRgb, bool bColoured);
    int StyleFormat(uint16_t nXf) const;
    bool StyleColour(uint16_t nXf, uint32_t* pRgb) const;

private:
    struct Style {
        int nFormat;
        int nFont; // index into m_fontColours, -1 for the default font
    };
    void EncodeGlobals(std::string& out, const std::vector<uint64_t>& sheetOffsets) const;
    uint64_t GlobalsSize() const;

    std::vector<std::shared_ptr<CXlsSheet>> m_sheets;
    std::vector<std::pair<int, std::string>> m_formats; // index, text
    std::vector<uint32_t> m_fontColours;                // RGB of extra fonts
    std::vector<Style> m_styles;                        // cell styles from 15 on
    int m_nActive = 0;
    int m_nNextName = 1;
};

// UTF-8 to UTF-16 code units; each byte of an invalid sequence becomes
// U+FFFD.
std::u16string Utf8ToUtf16(const std::string& s);
// The same, but false for any text that is not valid UTF-8 (overlong forms,
// surrogates and code points above U+10FFFF included).
bool Utf8ToUtf16Strict(const std::string& s, std::u16string& u);

#endif
