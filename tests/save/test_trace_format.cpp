// The bytes of the text and CSV forms, the choice of form from the name, and
// the cause numbers of file errors.
#include <gtest/gtest.h>

#include <cerrno>

#include "SaveTestUtil.h"
#include "TraceFileFormat.h"

using namespace savetest;

namespace {

// Appends to an empty string, so the result is exactly the bytes AppendTextLine adds for one row.
std::string TextLine(const CBUSTraceItem& row)
{
    std::string s;
    AppendTextLine(row, s);
    return s;
}

// Same as TextLine but for the CSV form.
std::string CsvLine(const CBUSTraceItem& row)
{
    std::string s;
    AppendCsvLine(row, s);
    return s;
}

} // namespace

TEST(TraceFormat, TextHeaderIsTheFixed51Bytes)
{
    std::string h;
    AppendTextHeader(h);
    // Each GBK word takes two bytes per character, so the byte count is 4+4+4+9+8+5+6+1+4+6 = 51.
    const std::string expected = Gbk("序号") + "    " + Gbk("时间") + std::string(9, ' ') + Gbk("传输方向") + " PID " +
                                 Gbk("帧长度") + " " + Gbk("数据") + " CRC\r\n";
    EXPECT_EQ(h.size(), 51u);
    EXPECT_EQ(h, expected);
    // The first three words line up with the first three column widths.
    EXPECT_EQ(h.substr(8, 4), Gbk("时间"));
    EXPECT_EQ(h.substr(21, 8), Gbk("传输方向"));
}

TEST(TraceFormat, CsvHeaderNamesTheLastColumnCrc)
{
    std::string h;
    AppendCsvHeader(h);
    // The CSV header is the same words joined by commas, with no padding.
    EXPECT_EQ(h, Gbk("序号,时间,传输方向,PID,帧长度,数据,CRC") + "\r\n");
}

TEST(TraceFormat, GbkBytesOfTheDirectionWords)
{
    std::string s;
    AppendGbk("接收", s);
    EXPECT_EQ(s, std::string("\xBD\xD3\xCA\xD5"));
    s.clear();
    AppendGbk("发送", s);
    EXPECT_EQ(s, std::string("\xB7\xA2\xCB\xCD"));
    s.clear();
    // ASCII text passes through byte for byte.
    AppendGbk("0x3C", s);
    EXPECT_EQ(s, "0x3C");
    s.clear();
    AppendGbk("a\xF0\x9F\x98\x80z", s); // a character GBK has no form for
    EXPECT_EQ(s, "a?z");
}

struct RowCase {
    const char* name;
    CBUSTraceItem row;
    std::string text; // the expected text line
    std::string csv;  // the expected CSV line
};

TEST(TraceFormat, RowsAsTextAndCsv)
{
    const std::string recv = Gbk("接收");
    const std::string send = Gbk("发送");
    const std::string data8 = "00 11 22 33 44 55 66 77 ";
    // Text columns are fixed widths: index 8, time 12 plus a space (ending at 21), direction 4
    // bytes plus 5 spaces (ending at 30), PID 5 (ending at 35), length 7 (ending at 42), data 33
    // (ending at 75), CRC 5, then CRLF, giving 82 bytes. A header-only row pads the length, data
    // and CRC columns together with 7+33+5 = 45 spaces. In CSV, empty fields are left empty
    // between commas.
    const RowCase cases[] = {
        {"header-only frame, row 7 at ten o'clock",
         Row("7", "10:00:00:000", "接收", "0x3C", "", "", ""),
         "7" + std::string(7, ' ') + "10:00:00:000 " + recv + "     " + "0x3C " + std::string(45, ' ') + "\r\n",
         "7,10:00:00:000," + recv + ",0x3C,,,\r\n"},
        {"one data byte", Row("12", "09:05:03:007", "接收", "0x01", "0x1", "A5 ", "0x5A"),
         "12" + std::string(6, ' ') + "09:05:03:007 " + recv + "     0x01 0x1    A5 " + std::string(30, ' ') +
             "0x5A\x20\r\n",
         "12,09:05:03:007," + recv + ",0x01,0x1,A5 ,0x5A\r\n"},
        {"eight data bytes, sent", Row("39999", "23:59:59:999", "发送", "0x10", "0x8", data8, "0xFF"),
         "39999   23:59:59:999 " + send + "     0x10 0x8    " + data8 + std::string(9, ' ') + "0xFF \r\n",
         "39999,23:59:59:999," + send + ",0x10,0x8," + data8 + ",0xFF\r\n"},
        {"a text longer than its column is not cut",
         Row("123456789", "10:00:00:000", "接收", "0x3C", "", "", ""),
         "123456789" "10:00:00:000 " + recv + "     0x3C " + std::string(45, ' ') + "\r\n",
         "123456789,10:00:00:000," + recv + ",0x3C,,,\r\n"},
    };
    // SCOPED_TRACE names the case in any failure, because the loop shares one set of assertions.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextLine(c.row), c.text);
        EXPECT_EQ(CsvLine(c.row), c.csv);
    }
    // Only the first three cases are sized: the fourth has a 9-character index with no padding, so
    // its line runs one byte longer.
    EXPECT_EQ(TextLine(cases[0].row).size(), 82u);
    EXPECT_EQ(TextLine(cases[1].row).size(), 82u);
    EXPECT_EQ(TextLine(cases[2].row).size(), 82u);
}

TEST(TraceFormat, RowsFromFramesAsTheTraceShowsThem)
{
    // The row routine of the trace and the file forms together.
    const CBUSTraceItem one = FrameRow(5, 1);
    // The data column sits at bytes 42 to 74. A one-byte frame shows "23 " plus 30 spaces, and
    // eight bytes take 24 characters plus 9 spaces of padding.
    const std::string line = TextLine(one);
    EXPECT_EQ(line.size(), 82u);
    EXPECT_EQ(line.substr(42, 33), "23 " + std::string(30, ' '));
    const CBUSTraceItem eight = FrameRow(1, 8);
    EXPECT_EQ(TextLine(eight).substr(42, 33), "07 08 09 0A 0B 0C 0D 0E " + std::string(9, ' '));
}

TEST(TraceFormat, FormOfTheExtension)
{
    // The extension is the text after the last dot of the last path component, and the form lookup
    // is case-sensitive. An upper-case or mixed-case extension, or a dot found only in a directory
    // name, gives no form.
    const struct {
        const char* path;
        const char* ext;
        TraceSaveForm form;
    } cases[] = {
        {"/tmp/a.txt", "txt", TraceSaveForm::Text},
        {"/tmp/a.csv", "csv", TraceSaveForm::Csv},
        {"/tmp/a.xls", "xls", TraceSaveForm::Xls},
        {"/tmp/a.b.csv", "csv", TraceSaveForm::Csv},
        {"/tmp/a.TXT", "TXT", TraceSaveForm::None},
        {"/tmp/a.Csv", "Csv", TraceSaveForm::None},
        {"/tmp/a.XLS", "XLS", TraceSaveForm::None},
        {"/tmp/a.dbf", "dbf", TraceSaveForm::None},
        {"/tmp/a.xlsx", "xlsx", TraceSaveForm::None},
        {"/tmp/dir.txt/name", "", TraceSaveForm::None},
        {"name", "", TraceSaveForm::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(TraceFileExtension(c.path), c.ext);
        EXPECT_EQ(TraceSaveFormOf(c.ext), c.form);
    }
}

TEST(TraceFormat, CauseNumbersOfSystemErrors)
{
    // Different errno values can share a cause: EACCES and EROFS both give 5, and ENOSPC and
    // EDQUOT both give 13. An errno of 0 gives 0.
    const std::pair<int, int> cases[] = {{0, 0},       {ENOENT, 2},  {ENOTDIR, 3}, {EMFILE, 4}, {EACCES, 5},
                                         {EROFS, 5},   {EIO, 10},    {ENOSPC, 13}, {EDQUOT, 13}, {EINVAL, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(FileCauseOfErrno(c.first), c.second) << c.first;
}
