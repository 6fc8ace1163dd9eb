/*
 * Keeps one in-memory workbook, plus shared references into it (application, workbook, sheet
 * collection, current worksheet, cells, columns) that stand for the objects of a spreadsheet
 * automation interface. Public operations pass through the private checkers Book, Sheet and Cells.
 * These raise CExcelError when a reference is empty, the workbook was closed or the sheet was
 * deleted. The operations also turn 1-based sheet, row and column numbers into the 0-based ones of
 * CXlsWorkbook. The savers call CreateNew, then SetCellText, NextSheet and SetTextFormat, then
 * SaveAs or Save, and finally CloseAndQuit. After CloseWorkbook, every operation that reaches the
 * workbook raises.
 */
#include "ExcelOption.h"

#include <new>

namespace {

// NewWorkbook inserts this many sheets, and NextSheet steps through them before it starts
// appending. Both rely on this one constant.
const int FIRST_SHEETS = 3; // worksheets of a new workbook
// Format index handed straight to SetAllColumnsFormat by SetTextFormat. SetNumberFormat looks up
// its index through FormatIndex instead.
const int FORMAT_TEXT = 49; // "@"

} // namespace

// what() reads "interface: description", for example "Range: no block to write". The parts are
// also kept separately, for callers that inspect m_hr or m_nErrno.
CExcelError::CExcelError(uint32_t hr, const std::string& strInterface, const std::string& strDescription, int nErrno)
    : std::runtime_error(strInterface + ": " + strDescription)
    , m_hr(hr)
    , m_strInterface(strInterface)
    , m_strDescription(strDescription)
    , m_nErrno(nErrno)
{
}

CExcelOption::CExcelOption() = default;

CExcelOption::CExcelOption(MessageFn fnMessage)
    : m_fnMessage(std::move(fnMessage))
{
}

// Releases every shared reference and the pending block. The workbook and its sheets are freed
// when the last reference sharing them goes.
CExcelOption::~CExcelOption()
{
    m_pCells.reset();
    m_pWorksheet.reset();
    m_pSheets.reset();
    m_pWorkbook.reset();
    m_pWorkbooks.reset();
    m_pApplication.reset();
    m_pColumns.reset();
    m_saBlock.clear();
}

// ---------------------------------------------------------------------------
// Helpers

CXlsWorkbook& CExcelOption::Book(const char* pInterface)
{
    // Gate for workbook access. An empty reference raises XLS_E_POINTER and a closed workbook
    // raises XLS_E_FAIL. pInterface only names the object in the error.
    if (!m_pWorkbook)
        throw CExcelError(XLS_E_POINTER, pInterface, "no workbook is held");
    if (m_bClosed)
        throw CExcelError(XLS_E_FAIL, pInterface, "the workbook was closed");
    return *m_pWorkbook;
}

CXlsSheet& CExcelOption::Sheet(const char* pInterface)
{
    // The checks run in this order: worksheet, then workbook, then deletion. So a missing
    // worksheet reports XLS_E_POINTER even when the workbook is also closed.
    if (!m_pWorksheet)
        throw CExcelError(XLS_E_POINTER, pInterface, "no worksheet is current");
    Book(pInterface);
    if (m_pWorksheet->IsDeleted())
        throw CExcelError(XLS_E_FAIL, pInterface, "the worksheet was deleted");
    return *m_pWorksheet;
}

CXlsSheet& CExcelOption::Cells(const char* pInterface)
{
    // Same checks as Sheet, applied to the cells reference, which ReadCells points at the current
    // worksheet.
    if (!m_pCells)
        throw CExcelError(XLS_E_POINTER, pInterface, "no cells are held");
    Book(pInterface);
    if (m_pCells->IsDeleted())
        throw CExcelError(XLS_E_FAIL, pInterface, "the cells' worksheet was deleted");
    return *m_pCells;
}

std::shared_ptr<CXlsSheet> CExcelOption::SheetItem(int nSheet)
{
    if (!m_pSheets)
        throw CExcelError(XLS_E_POINTER, "Sheets", "no sheet collection is held");
    Book("Sheets");
    // Sheet numbers count from 1 and GetSheet counts from 0, so sheet 1 is index 0. A null result
    // raises XLS_E_INVALIDARG.
    auto sheet = m_pSheets->GetSheet(nSheet - 1);
    if (!sheet)
        throw CExcelError(XLS_E_INVALIDARG, "Sheets", "no sheet " + std::to_string(nSheet));
    return sheet;
}

void CExcelOption::RefreshSheets()
{
    Book("_Workbook");
    // The workbook is its own sheet collection. Refreshing therefore only re-points m_pSheets
    // after the workbook has been checked.
    m_pSheets = m_pWorkbook;
}

void CExcelOption::ReadCells()
{
    // Emptied first, so that if the worksheet check raises, no cells of an earlier sheet stay
    // held, and later Cells calls raise.
    m_pCells = std::shared_ptr<CXlsSheet>();
    Sheet("_Worksheet");
    m_pCells = m_pWorksheet;
}

bool CExcelOption::IsTested(int nSheet) const
{
    // With 3 sheets, numbers 1 to 3 pass, while 0 or 4 make the tested caller return without doing
    // anything. With no collection held, no number passes.
    const int nCount = m_pSheets ? m_pSheets->GetSheetCount() : 0;
    return nSheet >= 1 && nSheet <= nCount;
}

void CExcelOption::PutValue(CXlsSheet& sheet, int nRow, int nCol, const CExcelValue& value)
{
    // Row and column count from 1 here and from 0 in the sheet, so (1, 1) is the top-left cell.
    // Callers have already checked the workbook through Book.
    if (!sheet.SetValue(*m_pWorkbook, nRow - 1, nCol - 1, value))
        throw CExcelError(XLS_E_INVALIDARG, "Range",
                          "cell (" + std::to_string(nRow) + ", " + std::to_string(nCol) +
                              ") outside the sheet, or text not valid UTF-8 or longer than 255 characters");
}

void CExcelOption::Store(const std::string& strPath)
{
    const CXlsWorkbook& book = Book("_Workbook");
    const XlsStatus st = book.Write(strPath);
    if (!st.bOk)
        throw CExcelError(XLS_E_FILE, "_Workbook", st.strMessage, st.nErrno);
    // Bytes are added only after a successful write. A failed write carries the system error
    // number in the exception.
    m_nBytesStored += st.nBytes;
}

int CExcelOption::GetCurrentSheetNumber() const
{
    if (!m_pWorksheet || !m_pWorkbook)
        return 0;
    // IndexOf is 0-based, so the first sheet reports 1.
    return m_pWorkbook->IndexOf(m_pWorksheet.get()) + 1;
}

// ---------------------------------------------------------------------------
// Operations of the savers

int CExcelOption::CreateExcel()
{
    try {
        // Stands for a running application, and only its presence is checked. Setting it also
        // clears the quit flag, so NewWorkbook works again after QuitExcel.
        m_pApplication = std::make_shared<int>(1);
        m_bQuit = false;
    } catch (const std::bad_alloc&) {
        if (m_fnMessage)
            m_fnMessage("Can't create excel ", "ERROR");
        return 0;
    }
    return 1;
}

void CExcelOption::NewWorkbook()
{
    if (!m_pApplication || m_bQuit)
        throw CExcelError(XLS_E_POINTER, "_Application", "no application is held");
    // The new book holds three empty sheets, at positions 0, 1 and 2.
    auto book = std::make_shared<CXlsWorkbook>();
    for (int i = 0; i < FIRST_SHEETS; ++i)
        book->InsertSheet(i);
    m_pWorkbooks = book;
    m_pWorkbook = book;
    m_bClosed = false;
    // The stored path is cleared, so Save raises until SaveAs gives the new workbook a path.
    m_strPath.clear();
    m_pSheets = book;
    m_pWorksheet = book->GetSheet(0);
    // The first sheet is current and its cells are held. NextSheet counts on from 1.
    m_nSheetIndex = 1;
    m_pCells = m_pWorksheet;
}

int CExcelOption::CreateNew()
{
    if (!CreateExcel())
        return 0;
    // Only an allocation failure becomes the result 0. Any other exception still propagates.
    try {
        NewWorkbook();
    } catch (const std::bad_alloc&) {
        if (m_fnMessage)
            m_fnMessage("Can't create excel ", "ERROR");
        return 0;
    }
    return 1;
}

void CExcelOption::NextSheet()
{
    // After CreateNew the index is 1. The next two calls make sheets 2 and 3 current. Each later
    // call appends a sheet at the end (sheet 4, 5, ...) and makes it current, while the index
    // stays at 3.
    if (m_nSheetIndex < FIRST_SHEETS) {
        ++m_nSheetIndex;
        m_pWorksheet = SheetItem(static_cast<int>(m_nSheetIndex));
    } else {
        if (!m_pSheets)
            throw CExcelError(XLS_E_POINTER, "Sheets", "no sheet collection is held");
        CXlsWorkbook& book = Book("Sheets");
        m_pWorksheet = book.InsertSheet(m_pSheets->GetSheetCount());
    }
    // Moves the cells to the new sheet, so SetCellText writes there.
    ReadCells();
}

void CExcelOption::SetCellText(int nRow, int nCol, const std::string& strText)
{
    PutValue(Cells("Range"), nRow, nCol, CExcelValue::FromText(strText));
}

void CExcelOption::SetTextFormat()
{
    // Cells has checked the workbook, so m_pWorkbook can be dereferenced here.
    Cells("Range").SetAllColumnsFormat(*m_pWorkbook, FORMAT_TEXT);
}

void CExcelOption::SaveAs(const std::string& strPath)
{
    m_nFileFormat = -4143;
    m_nAccessMode = 1;
    m_nConflictResolution = 2;
    Store(strPath);
    // The path is kept only after the store succeeds. A failed SaveAs leaves Save on the earlier
    // path.
    m_strPath = strPath;
}

void CExcelOption::Save()
{
    // The open check comes first, so a closed workbook is reported as closed rather than as having
    // no path.
    Book("_Workbook");
    if (m_strPath.empty())
        throw CExcelError(XLS_E_FAIL, "_Workbook", "the workbook has no path yet");
    Store(m_strPath);
}

void CExcelOption::SetUserControl()
{
    if (!m_pApplication)
        throw CExcelError(XLS_E_POINTER, "_Application", "no application is held");
}

void CExcelOption::CloseWorkbook()
{
    Book("_Workbook");
    // Only marks the workbook closed. Its data stays in memory, but Book raises from now on.
    m_bClosed = true;
}

void CExcelOption::QuitExcel()
{
    if (!m_pApplication)
        throw CExcelError(XLS_E_POINTER, "_Application", "no application is held");
    m_bQuit = true;
}

void CExcelOption::CloseAndQuit()
{
    // CloseWorkbook runs first. If it raises because no open workbook is held, QuitExcel is not
    // reached and the application stays marked as running.
    CloseWorkbook();
    QuitExcel();
}

// ---------------------------------------------------------------------------
// Further operations

void CExcelOption::AddSheet()
{
    if (!m_pSheets)
        throw CExcelError(XLS_E_POINTER, "Sheets", "no sheet collection is held");
    // The new sheet becomes the current worksheet, but m_pCells is not moved. SetCellText keeps
    // writing to the earlier sheet, while SetCellValue rereads the cells.
    m_pWorksheet = Book("Sheets").InsertSheet(m_pSheets->GetSheetCount());
}

void CExcelOption::AddSheets(int nCount)
{
    if (!m_pSheets)
        throw CExcelError(XLS_E_POINTER, "Sheets", "no sheet collection is held");
    CXlsWorkbook& book = Book("Sheets");
    // The count is checked after Book, so a closed workbook is reported before a bad count.
    if (nCount < 1)
        throw CExcelError(XLS_E_INVALIDARG, "Sheets", "count below 1");
    // With 3 sheets and nCount 2, the sheets go to positions 3 and 4 (sheets 4 and 5), and sheet 4
    // becomes current.
    const int nAt = m_pSheets->GetSheetCount();
    std::shared_ptr<CXlsSheet> first;
    for (int i = 0; i < nCount; ++i) {
        auto s = book.InsertSheet(nAt + i);
        if (!first)
            first = s;
    }
    m_pWorksheet = first;
}

void CExcelOption::AddSheetAfter(int nSheet)
{
    if (!IsTested(nSheet))
        return;
    RefreshSheets();
    // Fetched only so that a sheet that cannot be got raises before anything is inserted.
    SheetItem(nSheet);
    // Inserting at 0-based position nSheet places the new sheet right after sheet nSheet. After
    // sheet 2 of 3, it becomes sheet 3.
    m_pWorksheet = m_pWorkbook->InsertSheet(nSheet);
}

void CExcelOption::AddSheetBefore(int nSheet)
{
    if (!IsTested(nSheet))
        return;
    RefreshSheets();
    SheetItem(nSheet);
    // At position nSheet - 1 the new sheet takes the place of sheet nSheet, which moves one on.
    m_pWorksheet = m_pWorkbook->InsertSheet(nSheet - 1);
}

void CExcelOption::DeleteSheet(int nSheet)
{
    if (!IsTested(nSheet))
        return;
    RefreshSheets();
    m_pWorksheet = SheetItem(nSheet);
    // The workbook refuses to delete its only sheet. In that case this raises and the sheet stays
    // current.
    if (!m_pWorkbook->DeleteSheet(nSheet - 1))
        throw CExcelError(XLS_E_FAIL, "_Worksheet", "a workbook keeps at least one sheet");
    // After a delete no worksheet is current, so Sheet-based operations raise XLS_E_POINTER until
    // another sheet is made current.
    m_pWorksheet.reset();
}

void CExcelOption::MoveSheetAfter(int nTarget, int nSheet)
{
    MoveSheet(nTarget, nSheet, 1);
}

void CExcelOption::MoveSheetBefore(int nTarget, int nSheet)
{
    MoveSheet(nTarget, nSheet, 0);
}

// Moves sheet nSheet to just before (nAfter 0) or after (nAfter 1) sheet
// nTarget; both numbers tested.
void CExcelOption::MoveSheet(int nTarget, int nSheet, int nAfter)
{
    if (!IsTested(nTarget) || !IsTested(nSheet))
        return;
    RefreshSheets();
    m_pWorksheet = SheetItem(nSheet);
    RefreshSheets();
    auto target = SheetItem(nTarget);
    // Moving a sheet next to itself does nothing.
    if (target == m_pWorksheet)
        return;
    const int from = nSheet - 1;
    int to = nTarget - 1;
    // The target index is lowered when the moved sheet sits before it. Example with 4 sheets,
    // moving sheet 1 after sheet 3: from 0, to 2 becomes 1, and the call is MoveSheet(0, 2).
    // Example moving sheet 4 before sheet 2: from 3, to 1, and the call is MoveSheet(3, 1).
    if (to > from)
        --to;
    m_pWorkbook->MoveSheet(from, to + nAfter);
}

void CExcelOption::ActivateSheet(int nSheet)
{
    RefreshSheets();
    m_pWorksheet = SheetItem(nSheet);
    // The sheet number is not range-tested here, so an out-of-range number raises from SheetItem.
    m_pWorkbook->SetActiveSheet(nSheet - 1);
}

void CExcelOption::RenameSheet(int nSheet, const std::string& strName)
{
    ActivateSheet(nSheet);
    // Renaming activates the sheet first, so a refused name still leaves sheet nSheet active and
    // current.
    if (!m_pWorkbook->RenameSheet(nSheet - 1, strName))
        throw CExcelError(XLS_E_INVALIDARG, "_Worksheet", "the name cannot be given to the sheet");
}

void CExcelOption::SetSheetCellValue(int nSheet, int nRow, int nCol, const CExcelValue& value)
{
    // Sheet nSheet becomes current and active, and its cells are reread. Later SetCellText calls
    // therefore also write to it.
    m_pWorksheet = SheetItem(nSheet);
    m_pWorkbook->SetActiveSheet(nSheet - 1);
    ReadCells();
    PutValue(*m_pCells, nRow, nCol, value);
}

void CExcelOption::SetSheetCellText(int nSheet, int nRow, int nCol, const std::string& strText)
{
    SetSheetCellValue(nSheet, nRow, nCol, CExcelValue::FromText(strText));
}

void CExcelOption::SetCellValue(int nRow, int nCol, const CExcelValue& value)
{
    ReadCells();
    PutValue(*m_pCells, nRow, nCol, value);
}

void CExcelOption::SetCellFontColor(int nRow, int nCol, uint32_t dwColor)
{
    ReadCells();
    // dwColor is 0x00BBGGRR, and the cell is 1-based like SetCellValue.
    if (!m_pCells->SetFontColour(*m_pWorkbook, nRow - 1, nCol - 1, dwColor))
        throw CExcelError(XLS_E_INVALIDARG, "Font", "cell outside the sheet");
}

void CExcelOption::SetNumberFormat(const std::string& strFormat)
{
    ReadCells();
    const int nFormat = m_pWorkbook->FormatIndex(strFormat);
    // FormatIndex returns a negative index for a format it cannot take.
    if (nFormat < 0)
        throw CExcelError(XLS_E_INVALIDARG, "Range", "number format not valid UTF-8 or longer than 255 characters");
    m_pCells->SetAllColumnsFormat(*m_pWorkbook, nFormat);
}

void CExcelOption::SetNumberFormatLocal(const std::string& strFormat)
{
    // Takes the same path as SetNumberFormat. The format text is passed on unchanged.
    SetNumberFormat(strFormat);
}

void CExcelOption::AutoFitColumns()
{
    Cells("Range");
    // Column operations share the sheet of the current cells.
    m_pColumns = m_pCells;
    m_pColumns->AutoFitColumns();
}

void CExcelOption::MergeCells(int nRow1, int nCol1, int nRow2, int nCol2)
{
    // Corners are 1-based and are converted to 0-based for Merge.
    if (!Cells("Range").Merge(nRow1 - 1, nCol1 - 1, nRow2 - 1, nCol2 - 1))
        throw CExcelError(XLS_E_INVALIDARG, "Range", "rectangle outside the sheet");
}

void CExcelOption::CreateBlock(int nRows, int nCols)
{
    // Cleared first, so a refused size leaves no block at all. A 2 x 3 block holds six empty
    // texts.
    m_saBlock.clear();
    if (nRows < 1 || nCols < 1)
        throw CExcelError(XLS_E_INVALIDARG, "SafeArray", "a block needs at least one row and one column");
    m_saBlock.assign(static_cast<size_t>(nRows), std::vector<std::string>(static_cast<size_t>(nCols)));
    m_nBlockRows = nRows;
    m_nBlockCols = nCols;
}

void CExcelOption::SetBlockText(int nRow, int nCol, const std::string& strText)
{
    // Indices count from 0 here, unlike cells. With no block, size 0 fails any row before
    // m_saBlock[0] is read.
    if (nRow < 0 || nCol < 0 || nRow >= static_cast<int>(m_saBlock.size()) ||
        nCol >= static_cast<int>(m_saBlock[0].size()))
        throw CExcelError(XLS_E_INVALIDARG, "SafeArray", "element outside the block");
    m_saBlock[static_cast<size_t>(nRow)][static_cast<size_t>(nCol)] = strText;
}

void CExcelOption::WriteBlock()
{
    Sheet("_Worksheet");
    CXlsSheet& cells = Cells("Range");
    if (m_saBlock.empty())
        throw CExcelError(XLS_E_INVALIDARG, "Range", "no block to write");
    // Element (r, c) goes to cell (r + 1, c + 1), so the block always starts at the top-left cell.
    // If a write raises, the block is kept, because it is cleared only after every cell is
    // written.
    for (int r = 0; r < m_nBlockRows; ++r)
        for (int c = 0; c < m_nBlockCols; ++c)
            PutValue(cells, r + 1, c + 1,
                     CExcelValue::FromText(m_saBlock[static_cast<size_t>(r)][static_cast<size_t>(c)]));
    m_saBlock.clear();
}

// Reads the file through FreeXL 1.0.6, which is not safe against crafted
// files (it can crash on a damaged or hostile workbook). No window of the
// program calls this and nothing may start to: a file the user picks must
// never reach it.
void CExcelOption::OpenWorkbook(const std::string& strPath)
{
    if (!m_pApplication || m_bQuit)
        throw CExcelError(XLS_E_POINTER, "Workbooks", "no application is held");
    auto book = std::make_shared<CXlsWorkbook>();
    const XlsStatus st = CXlsWorkbook::Read(strPath, *book);
    if (!st.bOk)
        throw CExcelError(XLS_E_FILE, "Workbooks", st.strMessage, st.nErrno);
    m_pWorkbook = book;
    m_bClosed = false;
    m_strPath = strPath;
    m_pSheets = book;
    m_pWorksheet = book->GetSheet(0);
}

bool CExcelOption::SetVisible(bool)
{
    return false;
}
