// A real-time workbook across the sheet boundary (65535, 65536 and 65537
// data rows) and above 7 MB, made at run time in a temporary folder and
// read back by FreeXL and by xlrd.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "SaveTestUtil.h"
#include "SaverFakes.h"
#include "TraceSaver.h"
#include "XlsWorkbook.h"

using namespace savetest;

namespace {

const std::vector<std::string> kHeaders = {"序号", "时间", "传输方向", "PID", "帧长度", "数据", "校验"};

} // namespace

TEST(WorkbookLarge, RealTimeWorkbookGoesOnToTheNextSheetAfter65535Rows)
{
    std::atomic<int> bRTSave{0}, bRTThreadRunning{0}, bRTDirty{0};
    std::atomic<uint32_t> nRTRows{0};
    CMsgQueue queue;
    FakeUI ui;
    CRealTimeSaver saver(t_RTSaveShared{bRTSave, bRTThreadRunning, nRTRows, bRTDirty, queue}, ui);
    // A clock that stands still: stores take no time, so the tick below stores.
    saver.SetStoreClock([] { return CStorePacer::Clock::time_point(); });
    CBUSTraceStore store;
    UseTestClock(store);
    TempDir dir;
    const std::string path = dir / "big.xls";

    const int kRows = TRACE_SHEET_ROWS + 2; // 65537
    std::vector<CBUSTraceItem> rows;
    rows.reserve(kRows);
    ASSERT_TRUE(saver.Start(path, "xls", kHeaders));
    for (int i = 0; i < kRows; ++i) {
        CBUSTraceItem row = FrameRow(i, 8);
        store.AddItem(row);
        while (!queue.Push(row))
            std::this_thread::yield();
        rows.push_back(row);
        if (i == TRACE_SHEET_ROWS - 1) {
            // The first sheet is full: a tick stores it as it stands.
            ASSERT_TRUE(WaitUntil([&] { return nRTRows.load() == TRACE_SHEET_ROWS; }));
            saver.OnTimer();
            ASSERT_TRUE(WaitUntil([&] { return saver.GetWorkbookSaves() >= 1; }));
            CXlsWorkbook book;
            ASSERT_TRUE(CXlsWorkbook::Read(path, book).bOk);
            EXPECT_EQ(book.GetSheet(0)->GetRowCount(), 65536);
            EXPECT_EQ(book.GetSheet(1)->GetRowCount(), 0);
        }
    }
    ASSERT_TRUE(WaitUntil([&] { return nRTRows.load() == 2 && bRTDirty.load(); }));
    saver.Stop();
    ASSERT_TRUE(WaitUntil([&] { return bRTThreadRunning.load() == 0; }, 120));
    saver.Join();
    // The test retries refused pushes, so the only word may be about those.
    for (const auto& m : ui.Messages())
        EXPECT_EQ(m.rfind("实时保存队列已满", 0), 0u) << m;

    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_GT(st.st_size, 7 * 1024 * 1024);

    // FreeXL: every cell.
    CXlsWorkbook book;
    ASSERT_TRUE(CXlsWorkbook::Read(path, book).bOk);
    ASSERT_EQ(book.GetSheetCount(), 3);
    auto s1 = book.GetSheet(0), s2 = book.GetSheet(1);
    ASSERT_EQ(s1->GetRowCount(), 65536);
    ASSERT_EQ(s2->GetRowCount(), 3);
    EXPECT_EQ(book.GetSheet(2)->GetRowCount(), 0);
    for (int r = 0; r < kRows; ++r) {
        auto sheet = r < TRACE_SHEET_ROWS ? s1 : s2;
        const int wr = r < TRACE_SHEET_ROWS ? r + 1 : r - TRACE_SHEET_ROWS + 1;
        for (int c = 0; c < 7; ++c)
            ASSERT_EQ(sheet->GetValue(wr, c).strText, rows[static_cast<size_t>(r)].GetText(c)) << r << "," << c;
    }
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(s2->GetValue(0, c).strText, kHeaders[static_cast<size_t>(c)]);

    // xlrd: the boundaries, the header of each sheet and the text format.
    const XlrdBook xb = ReadWithXlrd(path);
    ASSERT_TRUE(xb.bOk);
    ASSERT_EQ(xb.sheets.size(), 3u);
    EXPECT_EQ(xb.sheets[0].nRows, 65536);
    EXPECT_EQ(xb.sheets[1].nRows, 3);
    EXPECT_EQ(xb.sheets[0].text.at({65535, 0}), rows[65534].m_strIndex); // 65535th row: last of sheet 1
    EXPECT_EQ(xb.sheets[1].text.at({1, 5}), rows[65535].m_strData);      // 65536th: row 2 of sheet 2
    EXPECT_EQ(xb.sheets[1].text.at({2, 1}), rows[65536].m_strTime);      // 65537th: row 3 there
    EXPECT_EQ(xb.sheets[1].text.at({0, 6}), "校验");
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(xb.sheets[static_cast<size_t>(s)].colFormat.size(), 256u);
        for (const auto& cf : xb.sheets[static_cast<size_t>(s)].colFormat)
            ASSERT_EQ(cf.second, "@");
        for (const auto& f : xb.sheets[static_cast<size_t>(s)].format)
            ASSERT_EQ(f.second, "@");
    }
    size_t nCells = 0;
    for (const auto& s : xb.sheets)
        for (const auto& t : s.text)
            nCells += t.second.empty() ? 0 : 1;
    EXPECT_EQ(nCells, static_cast<size_t>(kRows) * 7 + 2 * 7);
}
