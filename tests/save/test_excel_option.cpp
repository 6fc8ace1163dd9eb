// The workbook wrapper: the order of its sheets, its tested sheet numbers,
// its failures, the further operations, and the stored file as two
// independent readers see it.
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

#include "ExcelOption.h"
#include "SaveTestUtil.h"

using namespace savetest;

namespace {

// Collects the sheet names in workbook order; with no workbook the loop condition fails at once
// and the result is empty.
std::vector<std::string> SheetNames(const CExcelOption& x)
{
    std::vector<std::string> v;
    const CXlsWorkbook* b = x.GetWorkbook();
    for (int i = 0; b && i < b->GetSheetCount(); ++i)
        v.push_back(b->GetSheet(i)->GetName());
    return v;
}

// Takes the 1-based sheet, row and column that CExcelOption uses and converts them to the 0-based
// indices of the workbook, so CellText(x, 2, 1, 1) reads sheet index 1, cell (0, 0); the sheet
// must exist, since the pointer is not checked.
std::string CellText(const CExcelOption& x, int nSheet, int nRow, int nCol)
{
    return x.GetWorkbook()->GetSheet(nSheet - 1)->GetValue(nRow - 1, nCol - 1).strText;
}

// Runs fn and returns the status of a thrown CExcelError, or 0 when fn returns normally; any other
// exception passes through to the test.
uint32_t StatusOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const CExcelError& e) {
        return e.m_hr;
    }
    return 0;
}

} // namespace

TEST(ExcelOption, NextSheetFillsSheetsOneToThreeThenAppends)
{
    CExcelOption x;
    ASSERT_EQ(x.CreateNew(), 1);
    EXPECT_EQ(SheetNames(x), (std::vector<std::string>{"Sheet1", "Sheet2", "Sheet3"}));
    EXPECT_EQ(x.GetCurrentSheetNumber(), 1);
    // The first two NextSheet calls land on the existing Sheet2 and Sheet3, and the next three
    // each append a sheet, so the numbers run 2 to 6 with no gap.
    const int expectedNumber[] = {2, 3, 4, 5, 6};
    for (int i = 0; i < 5; ++i) {
        x.NextSheet();
        x.SetTextFormat(); // formats the new sheet: its cells were read
        x.SetCellText(1, 1, "s" + std::to_string(i + 2));
        EXPECT_EQ(x.GetCurrentSheetNumber(), expectedNumber[i]);
    }
    EXPECT_EQ(x.GetSheetIndex(), 3);
    EXPECT_EQ(SheetNames(x), (std::vector<std::string>{"Sheet1", "Sheet2", "Sheet3", "Sheet4", "Sheet5", "Sheet6"}));
    for (int s = 2; s <= 6; ++s) {
        EXPECT_EQ(CellText(x, s, 1, 1), "s" + std::to_string(s));
        // Each sheet that SetTextFormat reached reports the same format even for column 200, which
        // no cell write touched.
        EXPECT_EQ(x.GetWorkbook()->GetSheet(s - 1)->GetColumnFormat(*x.GetWorkbook(), 200), 49);
    }
    // Sheet 1 was current before any NextSheet and never formatted, so its column keeps format 0.
    EXPECT_EQ(x.GetWorkbook()->GetSheet(0)->GetColumnFormat(*x.GetWorkbook(), 0), 0);
}

TEST(ExcelOption, TestedSheetNumbersOutOfRangeDoNothing)
{
    CExcelOption x;
    ASSERT_EQ(x.CreateNew(), 1);
    // A fresh workbook has sheets 1 to 3, so each of these numbers falls outside the range, and
    // every sheet operation is ignored without an error and without changing the names.
    for (int bad : {0, -1, 4, 99}) {
        SCOPED_TRACE(bad);
        x.AddSheetAfter(bad);
        x.AddSheetBefore(bad);
        x.DeleteSheet(bad);
        x.MoveSheetAfter(bad, 1);
        x.MoveSheetBefore(1, bad);
        EXPECT_EQ(SheetNames(x), (std::vector<std::string>{"Sheet1", "Sheet2", "Sheet3"}));
    }
    // Untested numbers reach the workbook, which refuses them.
    EXPECT_EQ(StatusOf([&] { x.ActivateSheet(9); }), XLS_E_INVALIDARG);
    // Row 65537 is one past the last row; rows and columns are 1-based, so row 0 and column 257
    // are refused too.
    EXPECT_EQ(StatusOf([&] { x.SetCellText(65537, 1, "x"); }), XLS_E_INVALIDARG);
    EXPECT_EQ(StatusOf([&] { x.SetCellText(1, 257, "x"); }), XLS_E_INVALIDARG);
    EXPECT_EQ(StatusOf([&] { x.SetCellText(0, 1, "x"); }), XLS_E_INVALIDARG);
    EXPECT_EQ(StatusOf([&] { x.SetCellText(1, 1, std::string(256, 'a')); }), XLS_E_INVALIDARG);
    // The far corner, row 65536 and column 256, with a 255-character text is accepted; one more
    // character, as on the line above, is refused.
    EXPECT_EQ(StatusOf([&] { x.SetCellText(65536, 256, std::string(255, 'a')); }), 0u);
}

TEST(ExcelOption, AfterDeleteSheetTheCurrentWorksheetIsGone)
{
    CExcelOption x;
    ASSERT_EQ(x.CreateNew(), 1);
    // Activating sheet 2 and writing a value makes sheet 2 the current worksheet, so deleting it
    // leaves no worksheet held.
    x.ActivateSheet(2);
    x.SetCellValue(1, 1, CExcelValue::FromText("on two")); // cells of sheet 2 read
    x.DeleteSheet(2);
    EXPECT_EQ(SheetNames(x), (std::vector<std::string>{"Sheet1", "Sheet3"}));
    // Current sheet number 0 means no sheet is current after the delete.
    EXPECT_EQ(x.GetCurrentSheetNumber(), 0);
    // Reading the cells again needs a worksheet: none is held.
    EXPECT_EQ(StatusOf([&] { x.SetCellValue(1, 1, CExcelValue::FromText("x")); }), XLS_E_POINTER);
    EXPECT_EQ(StatusOf([&] { x.SetNumberFormat("@"); }), XLS_E_POINTER);
    // The cells held are those of the deleted sheet: writing there fails too.
    EXPECT_NE(StatusOf([&] { x.SetCellText(1, 1, "x"); }), 0u);
    // An operation that sets the worksheet brings cell writes back.
    x.SetSheetCellText(1, 2, 2, "back");
    // SetSheetCellText names its sheet itself, so it works with no current worksheet and also
    // makes sheet 1 current again.
    EXPECT_EQ(CellText(x, 1, 2, 2), "back");
    // This write now lands on sheet 1; row 3, column 3 appears at 0-based (2, 2).
    x.SetCellValue(3, 3, CExcelValue::FromNumber(1.5));
    EXPECT_EQ(x.GetWorkbook()->GetSheet(0)->GetValue(2, 2).dNumber, 1.5);
}

TEST(ExcelOption, EveryOperationBeforeCreateNewRaisesNoObject)
{
    CExcelOption x;
    const std::function<void()> ops[] = {
        [&] { x.NextSheet(); },         [&] { x.SetCellText(1, 1, "a"); }, [&] { x.SetTextFormat(); },
        [&] { x.SaveAs("/tmp/none.xls"); }, [&] { x.Save(); },         [&] { x.SetUserControl(); },
        [&] { x.CloseAndQuit(); },      [&] { x.AddSheet(); },             [&] { x.ActivateSheet(1); },
        [&] { x.SetCellValue(1, 1, CExcelValue()); }, [&] { x.AutoFitColumns(); }, [&] { x.NewWorkbook(); },
        [&] { x.OpenWorkbook("/tmp/none.xls"); }};
    // With no CreateNew there is no workbook, so each of the thirteen operations raises
    // XLS_E_POINTER.
    for (const auto& op : ops)
        EXPECT_EQ(StatusOf(op), XLS_E_POINTER);
    // SetVisible reports failure by its return value rather than by throwing.
    EXPECT_FALSE(x.SetVisible(true)); // no window to show
}

TEST(ExcelOption, SaveFailuresCarryTheSystemError)
{
    TempDir dir;
    CExcelOption x;
    ASSERT_EQ(x.CreateNew(), 1);
    // Save needs a path from an earlier SaveAs or OpenWorkbook.
    EXPECT_EQ(StatusOf([&] { x.Save(); }), XLS_E_FAIL); // no path yet
    try {
        // The folder missing is not created, so the file error carries the system's ENOENT beside
        // XLS_E_FILE.
        x.SaveAs(dir / "missing/a.xls");
        FAIL() << "no error";
    } catch (const CExcelError& e) {
        EXPECT_EQ(e.m_hr, XLS_E_FILE);
        EXPECT_EQ(e.m_nErrno, ENOENT);
    }
    x.SaveAs(dir / "a.xls");
    EXPECT_TRUE(Exists(dir / "a.xls"));
    // After a successful SaveAs only the workbook is in the folder, so no temporary file is left
    // beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "nothing beside it";
    x.CloseAndQuit();
    // After CloseAndQuit a write fails with XLS_E_FAIL, unlike the XLS_E_POINTER seen before
    // CreateNew.
    EXPECT_EQ(StatusOf([&] { x.SetCellText(1, 1, "late"); }), XLS_E_FAIL);
}

TEST(ExcelOption, SheetOperationsKeepTheirOrder)
{
    CExcelOption x;
    ASSERT_EQ(x.CreateNew(), 1);
    x.AddSheet();                      // Sheet4 at the end
    x.AddSheetBefore(1);               // Sheet5 first
    x.AddSheetAfter(2);                // Sheet6 after Sheet1
    EXPECT_EQ(SheetNames(x),
              (std::vector<std::string>{"Sheet5", "Sheet1", "Sheet6", "Sheet2", "Sheet3", "Sheet4"}));
    // The first argument is the position to move after and the second the sheet moved: position 1
    // held Sheet5 and position 6 held Sheet4.
    x.MoveSheetAfter(6, 1);            // Sheet5 to the end
    EXPECT_EQ(SheetNames(x),
              (std::vector<std::string>{"Sheet1", "Sheet6", "Sheet2", "Sheet3", "Sheet4", "Sheet5"}));
    // The same argument order holds: the sheet at position 4, Sheet3, goes before position 1.
    x.MoveSheetBefore(1, 4);           // Sheet3 first
    EXPECT_EQ(SheetNames(x),
              (std::vector<std::string>{"Sheet3", "Sheet1", "Sheet6", "Sheet2", "Sheet4", "Sheet5"}));
    // Six sheets plus two give eight.
    x.AddSheets(2);
    EXPECT_EQ(x.GetWorkbook()->GetSheetCount(), 8);
    x.RenameSheet(1, "接收数据");
    EXPECT_EQ(SheetNames(x)[0], "接收数据");
    EXPECT_EQ(StatusOf([&] { x.RenameSheet(2, "接收数据"); }), XLS_E_INVALIDARG); // taken
    EXPECT_EQ(StatusOf([&] { x.RenameSheet(2, "a/b"); }), XLS_E_INVALIDARG);
    // Deleting position 1 seven times leaves one of the eight sheets.
    for (int i = 0; i < 7; ++i)
        x.DeleteSheet(1);
    EXPECT_EQ(x.GetWorkbook()->GetSheetCount(), 1);
    EXPECT_EQ(StatusOf([&] { x.DeleteSheet(1); }), XLS_E_FAIL); // the last sheet stays
}

TEST(ExcelOption, StoredWorkbookAsTwoReadersSeeIt)
{
    TempDir dir;
    const std::string path = dir / "book.xls";
    {
        CExcelOption x;
        ASSERT_EQ(x.CreateNew(), 1);
        x.SetTextFormat();
        const char* header[] = {"序号", "时间", "传输方向", "PID", "帧长度", "数据", "校验"};
        for (int c = 0; c < 7; ++c)
            x.SetCellText(1, c + 1, header[c]);
        x.SetCellText(2, 1, "0");
        x.SetCellText(2, 2, "10:00:00:000");
        x.SetCellText(2, 3, "接收");
        x.SetCellText(2, 4, "0x3C");
        // Empty texts on the text-formatted sheet are read by FreeXL as empty cells and by xlrd as
        // text-typed blanks, as the checks below show.
        x.SetCellText(2, 5, "");
        x.SetCellText(2, 6, "");
        x.SetCellText(2, 7, "");
        x.SetCellText(3, 6, "00 11 22 33 44 55 66 77 ");
        x.SetCellFontColor(3, 6, 0xFF0000); // blue in Excel's order
        x.MergeCells(5, 1, 5, 7);
        x.SetSheetCellText(2, 1, 1, "second");
        x.SetSheetCellValue(2, 2, 1, CExcelValue::FromNumber(42));
        x.RenameSheet(3, "第三");
        x.ActivateSheet(1);
        x.AutoFitColumns();
        x.SaveAs(path);
        x.CloseAndQuit();
    }
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);

    // FreeXL.
    CXlsWorkbook book;
    ASSERT_TRUE(CXlsWorkbook::Read(path, book).bOk);
    ASSERT_EQ(book.GetSheetCount(), 3);
    EXPECT_EQ(book.GetSheet(2)->GetName(), "第三");
    EXPECT_EQ(book.GetSheet(0)->GetValue(0, 2).strText, "传输方向");
    EXPECT_EQ(book.GetSheet(0)->GetValue(1, 1).strText, "10:00:00:000");
    EXPECT_EQ(book.GetSheet(0)->GetValue(2, 5).strText, "00 11 22 33 44 55 66 77 ");
    EXPECT_EQ(book.GetSheet(0)->GetValue(1, 4).kind, XlsValue::Empty);
    EXPECT_EQ(book.GetSheet(1)->GetValue(0, 0).strText, "second");
    EXPECT_EQ(book.GetSheet(1)->GetValue(1, 0).dNumber, 42.0);

    // xlrd with the formats.
    const XlrdBook xb = ReadWithXlrd(path);
    ASSERT_TRUE(xb.bOk);
    ASSERT_EQ(xb.sheets.size(), 3u);
    const auto& s = xb.sheets[0];
    EXPECT_EQ(s.name, "Sheet1");
    EXPECT_EQ(xb.sheets[2].name, "第三");
    EXPECT_EQ(s.text.at({0, 6}), "校验");
    EXPECT_EQ(s.text.at({1, 2}), "接收");
    EXPECT_EQ(s.type.at({1, 4}), 6); // blank, kept as a text cell
    EXPECT_EQ(s.format.at({1, 0}), "@");
    EXPECT_EQ(s.format.at({2, 5}), "@");
    // The colour given as 0xFF0000 in BGR order reads back as RGB "0000ff".
    EXPECT_EQ(s.colour.at({2, 5}), "0000ff");
    // SetTextFormat on sheet 1 gave all 256 columns the "@" format, and xlrd reports each of them.
    ASSERT_EQ(s.colFormat.size(), 256u);
    for (const auto& cf : s.colFormat)
        EXPECT_EQ(cf.second, "@") << cf.first;
    ASSERT_EQ(s.merged.size(), 1u);
    // xlrd gives merged ranges as row low, row high, column low, column high with exclusive upper
    // bounds, so 1-based row 5, columns 1 to 7 become (4, 5, 0, 7).
    EXPECT_EQ(s.merged[0], std::make_tuple(4, 5, 0, 7));
    EXPECT_TRUE(xb.sheets[1].colFormat.empty() ||
                xb.sheets[1].colFormat.begin()->second != "@"); // only sheet 1 was formatted

    // Opening it again.
    CExcelOption y;
    ASSERT_EQ(y.CreateExcel(), 1);
    // OpenWorkbook records the path, so the Save below writes back to the same file.
    y.OpenWorkbook(path);
    // Row 9 is read back at 0-based row 8, and the header in row 1 must survive the rewrite.
    y.SetCellValue(9, 1, CExcelValue::FromText("added"));
    y.Save();
    CXlsWorkbook again;
    ASSERT_TRUE(CXlsWorkbook::Read(path, again).bOk);
    EXPECT_EQ(again.GetSheet(0)->GetValue(8, 0).strText, "added");
    EXPECT_EQ(again.GetSheet(0)->GetValue(0, 0).strText, "序号");
}

TEST(ExcelOption, TextBlockGoesToTheTopLeftInOneWrite)
{
    CExcelOption x;
    ASSERT_EQ(x.CreateNew(), 1);
    // The block has 2 rows and 3 columns, addressed from 0, so row index 2 is out of range.
    x.CreateBlock(2, 3);
    x.SetBlockText(0, 0, "a");
    // Block cell (1, 2) goes to sheet cell (2, 3), because the block is placed at the top-left
    // corner.
    x.SetBlockText(1, 2, "f");
    EXPECT_EQ(StatusOf([&] { x.SetBlockText(2, 0, "x"); }), XLS_E_INVALIDARG);
    x.WriteBlock();
    EXPECT_EQ(CellText(x, 1, 1, 1), "a");
    EXPECT_EQ(CellText(x, 1, 2, 3), "f");
    // WriteBlock consumes the block, so a second write has none to store.
    EXPECT_EQ(StatusOf([&] { x.WriteBlock(); }), XLS_E_INVALIDARG); // the block is gone
}

// Texts no reader could take are refused as over-long texts are, and what
// is stored afterwards is still read by both readers.
TEST(ExcelOption, TextsNoReaderTakesAreRefused)
{
    const std::string kLong(256, 'a');
    const struct {
        const char* what;
        std::function<void(CExcelOption&)> op;
    } cases[] = {
        {"cell text with an encoded surrogate", [](CExcelOption& x) { x.SetCellText(2, 1, "a\xED\xA0\x80"); }},
        {"cell text above U+10FFFF", [](CExcelOption& x) { x.SetCellText(2, 1, "\xF4\x90\x80\x80"); }},
        {"cell text with an overlong form", [](CExcelOption& x) { x.SetCellText(2, 1, "\xC0\xAF"); }},
        {"cell text cut inside a character", [](CExcelOption& x) { x.SetCellText(2, 1, "ab\xE6\x8E"); }},
        {"cell text of 256 characters", [&](CExcelOption& x) { x.SetCellText(2, 1, kLong); }},
        {"cell value with an encoded surrogate",
         [](CExcelOption& x) { x.SetCellValue(2, 1, CExcelValue::FromText("\xED\xBF\xBF")); }},
        {"sheet name with an encoded surrogate", [](CExcelOption& x) { x.RenameSheet(1, "s\xED\xA0\x80"); }},
        {"sheet name above U+10FFFF", [](CExcelOption& x) { x.RenameSheet(2, "\xF4\x90\x80\x80"); }},
        {"number format of 65,536 bytes", [](CExcelOption& x) { x.SetNumberFormat(std::string(65536, '0')); }},
        {"number format of 256 characters", [&](CExcelOption& x) { x.SetNumberFormat(kLong); }},
        {"number format with an encoded surrogate", [](CExcelOption& x) { x.SetNumberFormatLocal("0\xED\xA0\x80"); }},
    };
    TempDir dir;
    // Each case gets a fresh workbook, so one refusal cannot leak into the next; the refused
    // operation must leave A2 empty and the stored file readable by both readers.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CExcelOption x;
        ASSERT_EQ(x.CreateNew(), 1);
        x.SetCellText(1, 1, "kept");
        EXPECT_EQ(StatusOf([&] { c.op(x); }), XLS_E_INVALIDARG);
        // Every case saves to the same path, and each SaveAs replaces the file left by the case
        // before.
        const std::string path = dir / "book.xls";
        x.SaveAs(path);
        CXlsWorkbook book;
        ASSERT_TRUE(CXlsWorkbook::Read(path, book).bOk);
        EXPECT_EQ(book.GetSheet(0)->GetValue(0, 0).strText, "kept");
        EXPECT_EQ(book.GetSheet(0)->GetValue(1, 0).kind, XlsValue::Empty);
        const XlrdBook xb = ReadWithXlrd(path);
        ASSERT_TRUE(xb.bOk);
        EXPECT_EQ(xb.sheets[0].name, "Sheet1");
    }
    // What is valid stays accepted: the longest text, a character above
    // U+FFFF, a number format of 255 characters.
    CExcelOption x;
    ASSERT_EQ(x.CreateNew(), 1);
    // These are the limits just inside the ones refused above: 255 characters of text and of
    // number format.
    x.SetCellText(1, 1, std::string(255, 'b'));
    x.SetCellText(1, 2, "\xF0\x9F\x98\x80");
    x.SetNumberFormat(std::string(255, '0'));
    x.RenameSheet(1, "\xF0\x9F\x98\x80");
    x.SaveAs(dir / "valid.xls");
    const XlrdBook xb = ReadWithXlrd(dir / "valid.xls");
    ASSERT_TRUE(xb.bOk);
    EXPECT_EQ(xb.sheets[0].text.at({0, 1}), "\xF0\x9F\x98\x80");
    EXPECT_EQ(xb.sheets[0].name, "\xF0\x9F\x98\x80");
}
