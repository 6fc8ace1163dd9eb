// The bytes of the trace files: the fixed-width text form and the CSV form
// (GBK, CR LF), the workbook's row layout, the choice of form from the file
// name, and the file-error cause numbers the savers show.
#ifndef TARVEL_SAVE_TRACEFILEFORMAT_H
#define TARVEL_SAVE_TRACEFILEFORMAT_H

#include <string>

#include "BUSTraceItem.h"

enum class TraceSaveForm {
    None, // any other extension: nothing is written
    Text, // "txt"
    Csv,  // "csv"
    Xls   // "xls"
};

// Widths in bytes of the seven columns of the text form.
extern const int TRACE_TEXT_WIDTHS[TRACE_COLUMNS];

// The part of a path after its last dot (in its last component), "" when
// there is none.
std::string TraceFileExtension(const std::string& strPath);
// Form of an extension; the comparison is exact and case-sensitive.
TraceSaveForm TraceSaveFormOf(const std::string& strExt);

// Appends the UTF-8 text as GBK bytes (ASCII is copied as it stands; a
// character GBK has no form for is written as '?').
void AppendGbk(const std::string& strUtf8, std::string& out);

// Header line of the text form: 51 bytes with CR LF.
void AppendTextHeader(std::string& out);
// One row of the text form: each column padded with spaces to its width,
// never cut, then CR LF.
void AppendTextLine(const CBUSTraceItem& row, std::string& out);
// Header line of the CSV form.
void AppendCsvHeader(std::string& out);
// One row of the CSV form: columns 0 to 5 each followed by a comma, then
// column 6 and CR LF; nothing is quoted.
void AppendCsvLine(const CBUSTraceItem& row, std::string& out);

// Data rows a worksheet holds below its header row.
enum { TRACE_SHEET_ROWS = 65535 };
// Data rows of a real-time text or CSV file before saving ends.
enum { TRACE_RT_MAX_ROWS = 1000000 };

// Cause numbers of a file error as the messages give them.
enum {
    FILE_CAUSE_NONE = 0,
    FILE_CAUSE_GENERIC = 1,
    FILE_CAUSE_NOT_FOUND = 2,
    FILE_CAUSE_BAD_PATH = 3,
    FILE_CAUSE_TOO_MANY_OPEN = 4,
    FILE_CAUSE_ACCESS_DENIED = 5,
    FILE_CAUSE_INVALID_FILE = 6,
    FILE_CAUSE_DIRECTORY_FULL = 8,
    FILE_CAUSE_HARD_IO = 10,
    FILE_CAUSE_SHARING = 11,
    FILE_CAUSE_LOCK = 12,
    FILE_CAUSE_DISK_FULL = 13,
    FILE_CAUSE_END_OF_FILE = 14
};
// Cause number of a system error number.
int FileCauseOfErrno(int nErrno);

#endif
