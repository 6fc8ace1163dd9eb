/*
 * Builds the bytes of the text and CSV trace files, and maps file names and system error numbers
 * to forms and cause numbers. All row and header text passes through AppendGbk, which copies ASCII
 * directly and reuses the GBK forms of the two direction texts made once on first use. Only other
 * text goes to the converter, and when that fails it falls back to one character at a time. The
 * two header lines are also converted once, on that same first use.
 */
#include "TraceFileFormat.h"

#include <cerrno>
#include <cstring>

#include "TextCodec.h"

const int TRACE_TEXT_WIDTHS[TRACE_COLUMNS] = {8, 13, 9, 5, 7, 33, 5};

namespace {

bool IsAscii(const std::string& s)
{
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

std::string ToGbk(const char* pUtf8)
{
    std::string out;
    if (!Utf8ToGbk(pUtf8, out))
        out = pUtf8;
    return out;
}

// GBK bytes of the texts every row or header carries, made once.
struct GbkTexts {
    std::string strRecvUtf8 = TRACE_DIR_RECV;
    std::string strSendUtf8 = TRACE_DIR_SEND;
    std::string strRecv = ToGbk(TRACE_DIR_RECV);
    std::string strSend = ToGbk(TRACE_DIR_SEND);
    std::string strTextHeader;
    std::string strCsvHeader;

    GbkTexts()
    {
        strTextHeader = ToGbk("序号    时间         传输方向 PID 帧长度 数据 CRC\r\n");
        strCsvHeader = ToGbk("序号,时间,传输方向,PID,帧长度,数据,CRC\r\n");
    }
};

const GbkTexts& Texts()
{
    // Built on the first call, and only once, since C++ makes the first use of a function's static
    // thread-safe.
    static const GbkTexts texts;
    return texts;
}

} // namespace

std::string TraceFileExtension(const std::string& strPath)
{
    const size_t slash = strPath.find_last_of('/');
    const size_t dot = strPath.find_last_of('.');
    // A dot before the last slash belongs to a folder: "a.d/file" gives "", while "x/t.csv" gives
    // "csv".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    return strPath.substr(dot + 1);
}

TraceSaveForm TraceSaveFormOf(const std::string& strExt)
{
    if (strExt == "txt")
        return TraceSaveForm::Text;
    if (strExt == "csv")
        return TraceSaveForm::Csv;
    if (strExt == "xls")
        return TraceSaveForm::Xls;
    return TraceSaveForm::None;
}

void AppendGbk(const std::string& strUtf8, std::string& out)
{
    // ASCII bytes are the same in GBK, so no conversion is needed.
    if (IsAscii(strUtf8)) {
        out += strUtf8;
        return;
    }
    const GbkTexts& t = Texts();
    if (strUtf8 == t.strRecvUtf8) {
        out += t.strRecv;
        return;
    }
    if (strUtf8 == t.strSendUtf8) {
        out += t.strSend;
        return;
    }
    std::string gbk;
    if (Utf8ToGbk(strUtf8, gbk)) {
        out += gbk;
        return;
    }
    // Character by character, so one that GBK cannot hold costs only itself.
    size_t i = 0;
    while (i < strUtf8.size()) {
        const unsigned char c = static_cast<unsigned char>(strUtf8[i]);
        // The length comes from the lead byte: 0xE4 starts a three-byte sequence. A stray
        // continuation byte counts as one byte and becomes '?'.
        size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // A sequence cut short by the end of the string takes only the bytes left.
        if (i + n > strUtf8.size())
            n = strUtf8.size() - i;
        const std::string ch = strUtf8.substr(i, n);
        if (n > 1 && Utf8ToGbk(ch, gbk))
            out += gbk;
        else if (n == 1 && c < 0x80)
            out += ch;
        else
            out += '?';
        i += n;
    }
}

void AppendTextHeader(std::string& out)
{
    out += Texts().strTextHeader;
}

void AppendTextLine(const CBUSTraceItem& row, std::string& out)
{
    for (int c = 0; c < TRACE_COLUMNS; ++c) {
        const size_t before = out.size();
        AppendGbk(row.GetText(c), out);
        const size_t len = out.size() - before;
        // Widths count GBK bytes, so a 3-byte text in the 8-byte first column gets 5 spaces. A
        // longer text is left whole and shifts the columns after it.
        if (len < static_cast<size_t>(TRACE_TEXT_WIDTHS[c]))
            out.append(static_cast<size_t>(TRACE_TEXT_WIDTHS[c]) - len, ' ');
    }
    out += "\r\n";
}

void AppendCsvHeader(std::string& out)
{
    out += Texts().strCsvHeader;
}

void AppendCsvLine(const CBUSTraceItem& row, std::string& out)
{
    for (int c = 0; c < TRACE_COLUMNS; ++c) {
        AppendGbk(row.GetText(c), out);
        if (c < TRACE_COLUMNS - 1)
            out += ',';
    }
    out += "\r\n";
}

// Any error not listed gives the generic cause; no errno is mapped to the directory-full, lock or
// end-of-file causes.
int FileCauseOfErrno(int nErrno)
{
    switch (nErrno) {
    case 0:
        return FILE_CAUSE_NONE;
    case ENOENT:
        return FILE_CAUSE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return FILE_CAUSE_BAD_PATH;
    case EMFILE:
    case ENFILE:
        return FILE_CAUSE_TOO_MANY_OPEN;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return FILE_CAUSE_ACCESS_DENIED;
    case EBADF:
        return FILE_CAUSE_INVALID_FILE;
    case EIO:
        return FILE_CAUSE_HARD_IO;
    case ETXTBSY:
    case EBUSY:
        return FILE_CAUSE_SHARING;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return FILE_CAUSE_DISK_FULL;
    default:
        return FILE_CAUSE_GENERIC;
    }
}
