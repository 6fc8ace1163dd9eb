/*
 * Builds, writes and reads binary spreadsheet workbooks. CXlsSheet keeps each row's cells as
 * ready-encoded records sorted by column, and keeps a running byte total of them. CXlsWorkbook
 * holds the sheets, number formats, font colours and the styles that pair a format with a colour;
 * cells and columns refer to these styles by number. Write first sizes each sheet's head, rows and
 * tail to learn the sheet offsets that the globals need, then streams globals, heads, raw rows and
 * tails into a "Workbook" stream of a compound file made through gsf in a temporary file beside
 * the target. Read goes the other way through FreeXL, rebuilding sheets cell by cell with
 * SetValue. Cell text, sheet names and formats must be valid UTF-8, while other conversions put
 * U+FFFD in place of bad bytes.
 */
#include "XlsWorkbook.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <freexl.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-utils.h>

#include "ErrorText.h"
#include "FileReplace.h"

namespace {

// Record types.
enum : uint16_t {
    REC_BOF = 0x0809,
    REC_EOF = 0x000A,
    REC_CODEPAGE = 0x0042,
    REC_WINDOW1 = 0x003D,
    REC_FONT = 0x0031,
    REC_FORMAT = 0x041E,
    REC_XF = 0x00E0,
    REC_STYLE = 0x0293,
    REC_PALETTE = 0x0092,
    REC_BOUNDSHEET = 0x0085,
    REC_SST = 0x00FC,
    REC_EXTSST = 0x00FF,
    REC_DEFCOLWIDTH = 0x0055,
    REC_COLINFO = 0x007D,
    REC_DIMENSIONS = 0x0200,
    REC_WINDOW2 = 0x023E,
    REC_BLANK = 0x0201,
    REC_NUMBER = 0x0203,
    REC_LABEL = 0x0204,
    REC_BOOLERR = 0x0205,
    REC_MERGEDCELLS = 0x00E5
};

// EncodeGlobals writes fifteen style records (0 to 14) and then the plain cell record, so 15 is
// the first cell style. Custom styles follow from 16 in m_styles order.
const uint16_t XF_DEFAULT = 15; // the default cell style
const int FIRST_CUSTOM_XF = 16;
// EncodeGlobals writes four base fonts, so the fifth FONT record is addressed as 5. Colour font k
// (the k-th entry of m_fontColours) becomes font 5 + k.
const int FIRST_EXTRA_FONT = 5; // font index 4 does not exist in the file
// Colour font i points at palette entry 8 + min(i, 55), and the PALETTE record lists the colours
// in order. For example, colour 60 uses entry 63, which holds colour 55.
const int PALETTE_FIRST = 8;
const int PALETTE_SIZE = 56;
const uint16_t STANDARD_WIDTH = 2340; // 8.43 characters in 1/256 units
// Pieces below this size are gathered until the buffer reaches it and then handed to gsf in one
// write. A piece at least this big flushes the buffer and is written on its own.
const size_t WRITE_CHUNK = 1 << 20;

// Little-endian writers: Put16(0x1234) appends 34 then 12, and Put32 writes its low half first.
// Get16 and Set16 read and patch the same order in place, without bounds checks.
void Put8(std::string& o, unsigned v)
{
    o += static_cast<char>(v & 0xFF);
}
void Put16(std::string& o, unsigned v)
{
    Put8(o, v);
    Put8(o, v >> 8);
}
void Put32(std::string& o, uint32_t v)
{
    Put16(o, v & 0xFFFF);
    Put16(o, v >> 16);
}
uint16_t Get16(const std::string& s, size_t p)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(s[p]) | static_cast<unsigned char>(s[p + 1]) << 8);
}
void Set16(std::string& s, size_t p, unsigned v)
{
    s[p] = static_cast<char>(v & 0xFF);
    s[p + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// Each record is its type, its body length, then the body. A record at offset p therefore ends at
// p + 4 + length, which is the step of every walk over a row in this file.
void Record(std::string& o, uint16_t type, const std::string& body)
{
    Put16(o, type);
    Put16(o, static_cast<unsigned>(body.size()));
    o += body;
}

// True when every unit fits a byte, and also for an empty string.
bool IsCompressible(const std::u16string& u)
{
    for (char16_t c : u)
        if (c > 0xFF)
            return false;
    return true;
}

// Characters of a string after a length field: flags byte, then 8- or
// 16-bit units.
void PutChars(std::string& o, const std::u16string& u)
{
    // Flags 0 with one byte per unit when all units fit a byte (u"Ab" gives 00 41 62). Otherwise
    // flags 1 and two bytes per unit. ReadChars reads bit 0 of the flags back.
    if (IsCompressible(u)) {
        Put8(o, 0);
        for (char16_t c : u)
            Put8(o, c);
    } else {
        Put8(o, 1);
        for (char16_t c : u)
            Put16(o, c);
    }
}

void PutString16(std::string& o, const std::u16string& u)
{
    // The length field counts characters, not bytes.
    Put16(o, static_cast<unsigned>(u.size()));
    PutChars(o, u);
}

void PutString8(std::string& o, const std::u16string& u)
{
    Put8(o, static_cast<unsigned>(u.size()));
    PutChars(o, u);
}

// A high surrogate followed by a low one becomes one code point: D83D DE00 gives 0x10000 + (0x3D
// << 10) + 0x200 = 0x1F600, written as four bytes. An unpaired surrogate is written as a
// three-byte form.
std::string Utf16ToUtf8(const std::u16string& u)
{
    std::string out;
    for (size_t i = 0; i < u.size(); ++i) {
        uint32_t c = u[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Text of a string whose flags byte stands at p, with n characters.
std::u16string ReadChars(const std::string& s, size_t p, size_t n)
{
    std::u16string u;
    // Nothing here checks bounds. p and n must come from a label record built by CellRecord, where
    // the length sits at record offset 10 and the flags at 12.
    const bool bWide = (s[p] & 1) != 0;
    ++p;
    for (size_t i = 0; i < n; ++i)
        u += bWide ? static_cast<char16_t>(Get16(s, p + 2 * i)) : static_cast<char16_t>(static_cast<unsigned char>(s[p + i]));
    return u;
}

// The body starts with row, column and style, so every cell record has its column at offset 6 and
// its style at 8, which FindCell and XfOfCell rely on. Empty values and empty text both become
// BLANK records carrying only the style, so an empty text cell reads back as no value. pText lets
// SetValue pass text it has already converted.
std::string CellRecord(int nRow, int nCol, uint16_t xf, const XlsValue& v, const std::u16string* pText = nullptr)
{
    std::string body;
    Put16(body, nRow);
    Put16(body, nCol);
    Put16(body, xf);
    uint16_t type = REC_BLANK;
    switch (v.kind) {
    case XlsValue::Empty:
        break;
    case XlsValue::Text:
        if (v.strText.empty())
            break;
        type = REC_LABEL;
        PutString16(body, pText ? *pText : Utf8ToUtf16(v.strText));
        break;
    case XlsValue::Number: {
        type = REC_NUMBER;
        uint64_t bits;
        // The double's bit pattern goes out low 32 bits first, whatever the host order; GetValue
        // reassembles it byte by byte.
        std::memcpy(&bits, &v.dNumber, 8);
        Put32(body, static_cast<uint32_t>(bits));
        Put32(body, static_cast<uint32_t>(bits >> 32));
        break;
    }
    case XlsValue::Bool:
        type = REC_BOOLERR;
        // The value byte is followed by a zero byte.
        Put8(body, v.bBool ? 1 : 0);
        Put8(body, 0);
        break;
    }
    std::string rec;
    Record(rec, type, body);
    return rec;
}

// Display width of a text in characters (wide characters count two).
int TextWidth(const std::u16string& u)
{
    int n = 0;
    for (char16_t c : u)
        n += c >= 0x1100 ? 2 : 1;
    return n;
}

bool IsSheetNameChar(char16_t c)
{
    return !(c == '[' || c == ']' || c == ':' || c == '*' || c == '?' || c == '/' || c == '\\' || c < 0x20);
}

// Only A to Z are folded, so sheet names compare without case for ASCII letters only.
std::u16string LowerAscii(std::u16string u)
{
    for (auto& c : u)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char16_t>(c - 'A' + 'a');
    return u;
}

// Turns a gsf or GLib error into an errno. File-domain codes are mapped one by one; codes of other
// domains between 1 and 199 are taken as they are; anything else, and a null error, gives EIO.
int ErrnoOf(const GError* err)
{
    if (!err)
        return EIO;
    if (err->domain == G_FILE_ERROR) {
        switch (err->code) {
        case G_FILE_ERROR_NOSPC:
            return ENOSPC;
        case G_FILE_ERROR_ACCES:
        case G_FILE_ERROR_PERM:
            return EACCES;
        case G_FILE_ERROR_NOENT:
            return ENOENT;
        case G_FILE_ERROR_ROFS:
            return EROFS;
        case G_FILE_ERROR_NOTDIR:
            return ENOTDIR;
        default:
            return EIO;
        }
    }
    return err->code > 0 && err->code < 200 ? err->code : EIO;
}

} // namespace

namespace {

// Code point of the UTF-8 sequence at s[i] and its length; false when the
// bytes there are not a valid sequence (a stray or missing continuation
// byte, an overlong form, a surrogate, a code point above U+10FFFF).
bool NextCodePoint(const std::string& s, size_t i, uint32_t* pCp, size_t* pLen)
{
    const unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    size_t n;
    uint32_t min;
    if (c < 0x80) {
        *pCp = c;
        *pLen = 1;
        return true;
    } else if ((c & 0xE0) == 0xC0) {
        // Lead byte E4 of E4 B8 AD leaves cp = 4. Then (4 << 6) | 0x38 = 0x138 and (0x138 << 6) |
        // 0x2D = 0x4E2D, which is at least min 0x800 and so accepted. C0 80 decodes to 0, below
        // 0x80, and is refused as overlong.
        cp = c & 0x1F, n = 2, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        cp = c & 0x0F, n = 3, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        cp = c & 0x07, n = 4, min = 0x10000;
    } else {
        return false;
    }
    // A sequence cut off by the end of the string is invalid; the lenient converter then emits
    // U+FFFD and moves on one byte.
    if (i + n > s.size())
        return false;
    for (size_t k = 1; k < n; ++k) {
        const unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (d & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))
        return false;
    *pCp = cp;
    *pLen = n;
    return true;
}

void PutUtf16(std::u16string& u, uint32_t cp)
{
    // Example: 0x1F600 minus 0x10000 is 0xF600, giving D800 + 0x3D = D83D and DC00 + 0x200 = DE00.
    if (cp >= 0x10000) {
        cp -= 0x10000;
        u += static_cast<char16_t>(0xD800 + (cp >> 10));
        u += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
        u += static_cast<char16_t>(cp);
    }
}

} // namespace

// Lenient: each byte that starts no valid sequence becomes one U+FFFD, so "a\xFFb" gives a,
// U+FFFD, b. No input byte yields more than one UTF-16 unit, so the reserve is an upper bound.
std::u16string Utf8ToUtf16(const std::string& s)
{
    std::u16string u;
    u.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        uint32_t cp;
        size_t n;
        if (NextCodePoint(s, i, &cp, &n)) {
            PutUtf16(u, cp);
            i += n;
        } else {
            u += char16_t(0xFFFD);
            ++i;
        }
    }
    return u;
}

// Stops at the first invalid sequence and returns false, leaving u partly filled. Every caller
// then refuses the whole input.
bool Utf8ToUtf16Strict(const std::string& s, std::u16string& u)
{
    u.clear();
    u.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        uint32_t cp;
        size_t n;
        if (!NextCodePoint(s, i, &cp, &n))
            return false;
        PutUtf16(u, cp);
        i += n;
    }
    return true;
}

// ---------------------------------------------------------------------------
// CXlsSheet

CXlsSheet::CXlsSheet(const std::string& strName)
    : m_strName(strName)
    , m_colXf(XLS_MAX_COLUMNS, XF_DEFAULT)
    , m_colWidth(XLS_MAX_COLUMNS, 0)
{
}

// Walks the row's records in column order and stops once it passes nCol. It returns the record's
// start offset, or npos when the column has no cell. A record needs 10 bytes to reach its style
// field.
size_t CXlsSheet::FindCell(const std::string& row, int nCol) const
{
    size_t p = 0;
    while (p + 10 <= row.size()) {
        const int col = Get16(row, p + 6);
        if (col == nCol)
            return p;
        if (col > nCol)
            break;
        p += 4 + Get16(row, p + 2);
    }
    return std::string::npos;
}

// Rows below nRow are added empty. The new record replaces the one with the same column, goes
// before the first higher column, or is appended. Writing cells in rising column order therefore
// always appends, after one walk of the row.
void CXlsSheet::PutRecord(int nRow, int nCol, const std::string& rec)
{
    if (static_cast<int>(m_rows.size()) <= nRow)
        m_rows.resize(static_cast<size_t>(nRow) + 1);
    // A row grows cell by cell; once the writer moves on to another row,
    // the one it left gives back what its growth reserved.
    if (nRow != m_nOpenRow) {
        // Only the row most recently written to keeps spare capacity. A writer that returns to an
        // earlier row just reopens it.
        if (m_nOpenRow >= 0 && m_nOpenRow < static_cast<int>(m_rows.size()))
            m_rows[static_cast<size_t>(m_nOpenRow)].shrink_to_fit();
        m_nOpenRow = nRow;
    }
    std::string& row = m_rows[static_cast<size_t>(nRow)];
    const size_t before = row.size();
    size_t p = 0;
    while (p < row.size()) {
        const int col = Get16(row, p + 6);
        const size_t len = 4 + Get16(row, p + 2);
        if (col == nCol) {
            row.replace(p, len, rec);
            p = std::string::npos;
            break;
        }
        if (col > nCol) {
            row.insert(p, rec);
            p = std::string::npos;
            break;
        }
        p += len;
    }
    if (p != std::string::npos)
        row += rec;
    // Kept up to date by the size difference, so GetStreamSize and Write learn the sheet size
    // without re-encoding any row.
    m_nRowBytes = m_nRowBytes - before + row.size();
    // The bounds only widen, even when a cell is later overwritten with a blank. They feed the
    // DIMENSIONS record.
    if (m_nMinCol < 0 || nCol < m_nMinCol)
        m_nMinCol = nCol;
    if (nCol > m_nMaxCol)
        m_nMaxCol = nCol;
}

// The cell's own style when it has a record, otherwise its column's style. pFound says which was
// used.
uint16_t CXlsSheet::XfOfCell(int nRow, int nCol, bool* pFound) const
{
    *pFound = false;
    if (nRow < static_cast<int>(m_rows.size())) {
        const std::string& row = m_rows[static_cast<size_t>(nRow)];
        const size_t p = FindCell(row, nCol);
        if (p != std::string::npos) {
            *pFound = true;
            return Get16(row, p + 8);
        }
    }
    return m_colXf[static_cast<size_t>(nCol)];
}

// Out-of-range coordinates, invalid UTF-8 text, or text longer than XLS_MAX_TEXT UTF-16 units
// return false and leave the sheet as it was. The cell keeps the style it or its column already
// had; only the value is replaced.
bool CXlsSheet::SetValue(CXlsWorkbook&, int nRow, int nCol, const XlsValue& value)
{
    if (nRow < 0 || nRow >= XLS_MAX_ROWS || nCol < 0 || nCol >= XLS_MAX_COLUMNS)
        return false;
    std::u16string text;
    if (value.kind == XlsValue::Text) {
        if (!Utf8ToUtf16Strict(value.strText, text) || text.size() > XLS_MAX_TEXT)
            return false;
    }
    bool bFound;
    const uint16_t xf = XfOfCell(nRow, nCol, &bFound);
    PutRecord(nRow, nCol, CellRecord(nRow, nCol, xf, value, &text));
    return true;
}

// A missing cell or a BLANK record gives the default-constructed XlsValue. A label's text goes
// back to UTF-8 through Utf16ToUtf8.
XlsValue CXlsSheet::GetValue(int nRow, int nCol) const
{
    XlsValue v;
    if (nRow < 0 || nRow >= static_cast<int>(m_rows.size()))
        return v;
    const std::string& row = m_rows[static_cast<size_t>(nRow)];
    const size_t p = FindCell(row, nCol);
    if (p == std::string::npos)
        return v;
    switch (Get16(row, p)) {
    case REC_LABEL:
        v.kind = XlsValue::Text;
        v.strText = Utf16ToUtf8(ReadChars(row, p + 12, Get16(row, p + 10)));
        break;
    case REC_NUMBER: {
        uint64_t bits = 0;
        for (int k = 7; k >= 0; --k)
            bits = bits << 8 | static_cast<unsigned char>(row[p + 10 + static_cast<size_t>(k)]);
        v.kind = XlsValue::Number;
        std::memcpy(&v.dNumber, &bits, 8);
        break;
    }
    case REC_BOOLERR:
        v.kind = XlsValue::Bool;
        v.bBool = row[p + 10] != 0;
        break;
    default:
        break;
    }
    return v;
}

// A default or unknown style gives format 0.
int CXlsSheet::GetCellFormat(const CXlsWorkbook& book, int nRow, int nCol) const
{
    bool bFound;
    return book.StyleFormat(XfOfCell(nRow, nCol, &bFound));
}

int CXlsSheet::GetColumnFormat(const CXlsWorkbook& book, int nCol) const
{
    return book.StyleFormat(m_colXf[static_cast<size_t>(nCol)]);
}

uint32_t CXlsSheet::GetCellColour(const CXlsWorkbook& book, int nRow, int nCol) const
{
    bool bFound;
    uint32_t rgb = 0;
    book.StyleColour(XfOfCell(nRow, nCol, &bFound), &rgb);
    return rgb;
}

// Each column style and each stored cell's style is swapped for one with nFormat and the same
// colour, or no colour. Cells are patched in place, so record sizes and m_nRowBytes do not change.
void CXlsSheet::SetAllColumnsFormat(CXlsWorkbook& book, int nFormat)
{
    for (auto& xf : m_colXf) {
        uint32_t rgb = 0;
        const bool bColoured = book.StyleColour(xf, &rgb);
        xf = book.StyleFor(nFormat, rgb, bColoured);
    }
    for (std::string& row : m_rows) {
        size_t p = 0;
        while (p < row.size()) {
            const uint16_t old = Get16(row, p + 8);
            uint32_t rgb = 0;
            const bool bColoured = book.StyleColour(old, &rgb);
            Set16(row, p + 8, book.StyleFor(nFormat, rgb, bColoured));
            p += 4 + Get16(row, p + 2);
        }
    }
}

// Keeps the format of the cell's current style and sets the colour. A cell without a record gets a
// BLANK record that carries the style, so it then exists in the row and counts towards the column
// bounds.
bool CXlsSheet::SetFontColour(CXlsWorkbook& book, int nRow, int nCol, uint32_t dwRgb)
{
    if (nRow < 0 || nRow >= XLS_MAX_ROWS || nCol < 0 || nCol >= XLS_MAX_COLUMNS)
        return false;
    bool bFound;
    const uint16_t old = XfOfCell(nRow, nCol, &bFound);
    const uint16_t xf = book.StyleFor(book.StyleFormat(old), dwRgb, true);
    if (bFound) {
        std::string& row = m_rows[static_cast<size_t>(nRow)];
        // bFound guarantees that FindCell finds the cell here.
        Set16(row, FindCell(row, nCol) + 8, xf);
    } else {
        PutRecord(nRow, nCol, CellRecord(nRow, nCol, xf, XlsValue()));
    }
    return true;
}

bool CXlsSheet::Merge(int nRow1, int nCol1, int nRow2, int nCol2)
{
    if (nRow1 < 0 || nCol1 < 0 || nRow2 < nRow1 || nCol2 < nCol1 || nRow2 >= XLS_MAX_ROWS ||
        nCol2 >= XLS_MAX_COLUMNS)
        return false;
    // Stored as rows first, then columns, the order in which EncodeTailOf writes each merged
    // range.
    m_merged.push_back({static_cast<uint16_t>(nRow1), static_cast<uint16_t>(nRow2), static_cast<uint16_t>(nCol1),
                        static_cast<uint16_t>(nCol2)});
    return true;
}

// A label's width is its display width, a number counts 11, a boolean 5 and a blank 0. A column
// with content gets min(255, widest + 1) * 256, so a widest text "ab中" (4) gives 1280. Columns
// with no content keep their width.
void CXlsSheet::AutoFitColumns()
{
    std::vector<int> widest(XLS_MAX_COLUMNS, 0);
    for (size_t r = 0; r < m_rows.size(); ++r) {
        const std::string& row = m_rows[r];
        size_t p = 0;
        while (p < row.size()) {
            const int col = Get16(row, p + 6);
            int w = 0;
            if (Get16(row, p) == REC_LABEL)
                w = TextWidth(ReadChars(row, p + 12, Get16(row, p + 10)));
            else if (Get16(row, p) == REC_NUMBER)
                w = 11;
            else if (Get16(row, p) == REC_BOOLERR)
                w = 5;
            widest[static_cast<size_t>(col)] = std::max(widest[static_cast<size_t>(col)], w);
            p += 4 + Get16(row, p + 2);
        }
    }
    for (size_t c = 0; c < widest.size(); ++c)
        if (widest[c] > 0)
            m_colWidth[c] = static_cast<uint16_t>(std::min(255, widest[c] + 1) * 256);
}

// The sheet's records before its cells; the cells (m_rows) and the tail
// follow (CXlsWorkbook::Write).
void CXlsSheet::Encode(std::string& out, const CXlsWorkbook&, bool bActive) const
{
    std::string body;
    // BOF of a worksheet.
    Put16(body, 0x0600);
    Put16(body, 0x0010);
    Put16(body, 0x0DBB);
    Put16(body, 0x07CC);
    Put32(body, 0);
    Put32(body, 0x06);
    Record(out, REC_BOF, body);

    body.clear();
    Put16(body, 8);
    Record(out, REC_DEFCOLWIDTH, body);

    // Column styles and widths, a run of equal columns per record.
    int c = 0;
    // Example: columns 0 to 2 with style 16 and no width, the rest default, give one COLINFO for 0
    // to 2 with STANDARD_WIDTH, while the default run writes nothing.
    while (c < XLS_MAX_COLUMNS) {
        const uint16_t xf = m_colXf[static_cast<size_t>(c)];
        const uint16_t w = m_colWidth[static_cast<size_t>(c)];
        int e = c;
        while (e + 1 < XLS_MAX_COLUMNS && m_colXf[static_cast<size_t>(e + 1)] == xf &&
               m_colWidth[static_cast<size_t>(e + 1)] == w)
            ++e;
        if (xf != XF_DEFAULT || w != 0) {
            body.clear();
            Put16(body, c);
            Put16(body, e);
            Put16(body, w ? w : STANDARD_WIDTH);
            Put16(body, xf);
            Put16(body, 0);
            Put16(body, 0);
            Record(out, REC_COLINFO, body);
        }
        c = e + 1;
    }

    // The row count is m_rows.size(), one past the last row ever written. Columns run from the
    // lowest column to one past the highest; an empty sheet writes zeros.
    body.clear();
    Put32(body, 0);
    Put32(body, static_cast<uint32_t>(m_rows.size()));
    Put16(body, m_nMinCol < 0 ? 0 : m_nMinCol);
    Put16(body, m_nMaxCol < 0 ? 0 : m_nMaxCol + 1);
    Put16(body, 0);
    Record(out, REC_DIMENSIONS, body);

    body.clear();
    // Only the active sheet gets the first option word; the record's size is the same either way.
    Put16(body, bActive ? 0x06B6 : 0x04B6);
    Put16(body, 0);
    Put16(body, 0);
    Put16(body, 64);
    Put16(body, 0);
    Put16(body, 0);
    Put16(body, 0);
    Put32(body, 0);
    Record(out, REC_WINDOW2, body);
    // The cells follow here, then the tail (EncodeTail).
}

// ---------------------------------------------------------------------------
// CXlsWorkbook

CXlsWorkbook::CXlsWorkbook()
{
    // "@" is registered from the start, so FormatIndex("@") returns 49 and it is always written as
    // a FORMAT record.
    m_formats.push_back({49, "@"});
}

std::shared_ptr<CXlsSheet> CXlsWorkbook::GetSheet(int nIndex) const
{
    // Returns null when the index is out of range. Because the pointer is shared, a holder keeps a
    // sheet alive after DeleteSheet has removed it.
    if (nIndex < 0 || nIndex >= GetSheetCount())
        return nullptr;
    return m_sheets[static_cast<size_t>(nIndex)];
}

int CXlsWorkbook::IndexOf(const CXlsSheet* pSheet) const
{
    for (size_t i = 0; i < m_sheets.size(); ++i)
        if (m_sheets[i].get() == pSheet)
            return static_cast<int>(i);
    return -1;
}

// Tries "SheetN" with a counter that only grows, skipping names already in use regardless of ASCII
// case, so a sheet renamed "sheet3" makes the next try "Sheet4". The position is clamped into 0 to
// the sheet count.
std::shared_ptr<CXlsSheet> CXlsWorkbook::InsertSheet(int nIndex)
{
    std::string name;
    for (;;) {
        name = "Sheet" + std::to_string(m_nNextName++);
        bool bUsed = false;
        for (const auto& s : m_sheets)
            if (LowerAscii(Utf8ToUtf16(s->GetName())) == LowerAscii(Utf8ToUtf16(name)))
                bUsed = true;
        if (!bUsed)
            break;
    }
    auto sheet = std::make_shared<CXlsSheet>(name);
    nIndex = std::max(0, std::min(nIndex, GetSheetCount()));
    m_sheets.insert(m_sheets.begin() + nIndex, sheet);
    return sheet;
}

bool CXlsWorkbook::DeleteSheet(int nIndex)
{
    // The last remaining sheet cannot be deleted. m_bDeleted lets holders of the pointer see the
    // removal, and the active index is pulled back when it falls off the end.
    if (nIndex < 0 || nIndex >= GetSheetCount() || GetSheetCount() == 1)
        return false;
    m_sheets[static_cast<size_t>(nIndex)]->m_bDeleted = true;
    m_sheets.erase(m_sheets.begin() + nIndex);
    if (m_nActive >= GetSheetCount())
        m_nActive = GetSheetCount() - 1;
    return true;
}

void CXlsWorkbook::MoveSheet(int nFrom, int nTo)
{
    if (nFrom < 0 || nFrom >= GetSheetCount())
        return;
    auto sheet = m_sheets[static_cast<size_t>(nFrom)];
    m_sheets.erase(m_sheets.begin() + nFrom);
    // nTo is clamped against the list without the moved sheet.
    nTo = std::max(0, std::min(nTo, GetSheetCount()));
    m_sheets.insert(m_sheets.begin() + nTo, sheet);
}

bool CXlsWorkbook::RenameSheet(int nIndex, const std::string& strName)
{
    if (nIndex < 0 || nIndex >= GetSheetCount())
        return false;
    std::u16string u;
    // The name must be valid UTF-8 with 1 to XLS_MAX_SHEET_NAME units, must not begin or end with
    // an apostrophe, and must contain no forbidden or control character. No other sheet may have
    // the same name ignoring ASCII case, though a sheet may take its own name in another case.
    if (!Utf8ToUtf16Strict(strName, u) || u.empty() || u.size() > XLS_MAX_SHEET_NAME || u.front() == '\'' || u.back() == '\'')
        return false;
    for (char16_t c : u)
        if (!IsSheetNameChar(c))
            return false;
    for (int i = 0; i < GetSheetCount(); ++i)
        if (i != nIndex && LowerAscii(Utf8ToUtf16(m_sheets[static_cast<size_t>(i)]->GetName())) == LowerAscii(u))
            return false;
    m_sheets[static_cast<size_t>(nIndex)]->m_strName = strName;
    return true;
}

// A known format returns its number. The empty text and both general names give 0 and are never
// stored. New formats are numbered one past the highest known, and never below 164: after "@" (49)
// the first is max(164, 50) = 164, then 165. Invalid UTF-8 or text longer than XLS_MAX_FORMAT
// units gives -1.
int CXlsWorkbook::FormatIndex(const std::string& strFormat)
{
    for (const auto& f : m_formats)
        if (f.second == strFormat)
            return f.first;
    if (strFormat.empty() || strFormat == "General" || strFormat == "G/通用格式")
        return 0;
    std::u16string u;
    if (!Utf8ToUtf16Strict(strFormat, u) || u.size() > XLS_MAX_FORMAT)
        return -1;
    int next = 164;
    for (const auto& f : m_formats)
        next = std::max(next, f.first + 1);
    m_formats.push_back({next, strFormat});
    return next;
}

std::string CXlsWorkbook::FormatText(int nIndex) const
{
    for (const auto& f : m_formats)
        if (f.first == nIndex)
            return f.second;
    // Format 0 reads as "General"; an unknown number gives an empty string.
    return nIndex == 0 ? "General" : std::string();
}

// Each distinct 24-bit colour gets a font slot the first time it is seen. Format 0 without a
// colour is the plain style; any other pair is looked up or appended. Styles and colours are never
// removed, so numbers already stored in cell records stay valid. Example: a first StyleFor(164,
// 0xFF0000, true) gives font 0, style 0, and XF 16.
uint16_t CXlsWorkbook::StyleFor(int nFormat, uint32_t dwRgb, bool bColoured)
{
    int nFont = -1;
    if (bColoured) {
        dwRgb &= 0xFFFFFF;
        auto it = std::find(m_fontColours.begin(), m_fontColours.end(), dwRgb);
        if (it == m_fontColours.end()) {
            m_fontColours.push_back(dwRgb);
            nFont = static_cast<int>(m_fontColours.size()) - 1;
        } else {
            nFont = static_cast<int>(it - m_fontColours.begin());
        }
    }
    if (nFormat == 0 && nFont < 0)
        return XF_DEFAULT;
    for (size_t i = 0; i < m_styles.size(); ++i)
        if (m_styles[i].nFormat == nFormat && m_styles[i].nFont == nFont)
            return static_cast<uint16_t>(FIRST_CUSTOM_XF + i);
    m_styles.push_back({nFormat, nFont});
    return static_cast<uint16_t>(FIRST_CUSTOM_XF + m_styles.size() - 1);
}

// Style numbers below 16 or past the last style give 0.
int CXlsWorkbook::StyleFormat(uint16_t nXf) const
{
    if (nXf < FIRST_CUSTOM_XF || nXf - FIRST_CUSTOM_XF >= static_cast<int>(m_styles.size()))
        return 0;
    return m_styles[static_cast<size_t>(nXf - FIRST_CUSTOM_XF)].nFormat;
}

// False, leaving *pRgb untouched, for the plain style, unknown numbers and styles without a
// colour.
bool CXlsWorkbook::StyleColour(uint16_t nXf, uint32_t* pRgb) const
{
    if (nXf < FIRST_CUSTOM_XF || nXf - FIRST_CUSTOM_XF >= static_cast<int>(m_styles.size()))
        return false;
    const int nFont = m_styles[static_cast<size_t>(nXf - FIRST_CUSTOM_XF)].nFont;
    if (nFont < 0)
        return false;
    *pRgb = m_fontColours[static_cast<size_t>(nFont)];
    return true;
}

// The record order is BOF, CODEPAGE, WINDOW1, fonts, formats, styles, STYLE, the palette when
// colours exist, one BOUNDSHEET per sheet, an empty SST and EXTSST, then EOF. No record's size
// depends on the offset values, which is what lets GlobalsSize work.
void CXlsWorkbook::EncodeGlobals(std::string& out, const std::vector<uint64_t>& sheetOffsets) const
{
    std::string body;
    Put16(body, 0x0600);
    Put16(body, 0x0005);
    Put16(body, 0x0DBB);
    Put16(body, 0x07CC);
    Put32(body, 0);
    Put32(body, 0x06);
    Record(out, REC_BOF, body);

    body.clear();
    Put16(body, 1200); // UTF-16
    Record(out, REC_CODEPAGE, body);

    body.clear();
    Put16(body, 0);
    Put16(body, 0);
    Put16(body, 0x25BC);
    Put16(body, 0x1572);
    Put16(body, 0x0038);
    Put16(body, static_cast<unsigned>(m_nActive));
    Put16(body, 0);
    Put16(body, 1);
    Put16(body, 0x0258);
    Record(out, REC_WINDOW1, body);

    auto font = [&](uint16_t icv) {
        std::string b;
        Put16(b, 200); // 10 points
        Put16(b, 0);
        Put16(b, icv);
        Put16(b, 400);
        Put16(b, 0);
        Put8(b, 0);
        Put8(b, 0);
        Put8(b, 0);
        Put8(b, 0);
        PutString8(b, u"Arial");
        Record(out, REC_FONT, b);
    };
    // Four fonts without a colour of their own, then one per font colour pointing at its palette
    // entry.
    for (int i = 0; i < 4; ++i)
        font(0x7FFF);
    for (size_t i = 0; i < m_fontColours.size(); ++i)
        font(static_cast<uint16_t>(PALETTE_FIRST + std::min<size_t>(i, PALETTE_SIZE - 1)));

    for (const auto& f : m_formats) {
        body.clear();
        Put16(body, static_cast<unsigned>(f.first));
        PutString16(body, Utf8ToUtf16(f.second));
        Record(out, REC_FORMAT, body);
    }

    auto xf = [&](uint16_t nFont, uint16_t nFormat, bool bStyle) {
        std::string b;
        Put16(b, nFont);
        Put16(b, nFormat);
        Put16(b, bStyle ? 0xFFF5 : 0x0001);
        Put8(b, 0x20); // general, bottom
        Put8(b, 0);
        Put8(b, 0);
        Put8(b, bStyle ? 0xF4 : (nFormat || nFont ? 0x0C : 0x00));
        Put32(b, 0);
        Put32(b, 0);
        Put16(b, 0x20C0);
        Record(out, REC_XF, b);
    };
    // Fifteen style records, the plain cell style at 15, then m_styles in order at 16 + i. A
    // coloured style points at font 5 + its colour slot.
    for (int i = 0; i < 15; ++i)
        xf(0, 0, true);
    xf(0, 0, false); // 15
    for (const auto& s : m_styles)
        xf(static_cast<uint16_t>(s.nFont < 0 ? 0 : FIRST_EXTRA_FONT + s.nFont), static_cast<uint16_t>(s.nFormat),
           false);

    body.clear();
    Put16(body, 0x8000);
    Put8(body, 0);
    Put8(body, 0xFF);
    Record(out, REC_STYLE, body);

    if (!m_fontColours.empty()) {
        body.clear();
        Put16(body, PALETTE_SIZE);
        for (int i = 0; i < PALETTE_SIZE; ++i) {
            const uint32_t rgb = i < static_cast<int>(m_fontColours.size()) ? m_fontColours[static_cast<size_t>(i)] : 0;
            // Each colour goes out low byte first, with a zero fourth byte; the unused entries are
            // zero.
            Put8(body, rgb & 0xFF);
            Put8(body, (rgb >> 8) & 0xFF);
            Put8(body, (rgb >> 16) & 0xFF);
            Put8(body, 0);
        }
        Record(out, REC_PALETTE, body);
    }

    for (size_t i = 0; i < m_sheets.size(); ++i) {
        body.clear();
        // An offset missing from sheetOffsets is written as 0; GlobalsSize relies on this.
        Put32(body, static_cast<uint32_t>(i < sheetOffsets.size() ? sheetOffsets[i] : 0));
        Put8(body, 0);
        Put8(body, 0);
        PutString8(body, Utf8ToUtf16(m_sheets[i]->GetName()));
        Record(out, REC_BOUNDSHEET, body);
    }

    body.clear();
    Put32(body, 0);
    Put32(body, 0);
    Record(out, REC_SST, body);
    body.clear();
    Put16(body, 8);
    Record(out, REC_EXTSST, body);

    Record(out, REC_EOF, std::string());
}

// Encodes the globals with no offsets. Each BOUNDSHEET offset field is four bytes whatever its
// value, so the size matches the final globals.
uint64_t CXlsWorkbook::GlobalsSize() const
{
    std::string s;
    EncodeGlobals(s, {});
    return s.size();
}

namespace {

void EncodeTailOf(std::string& out, const std::vector<std::array<uint16_t, 4>>& merged)
{
    // Up to 1026 ranges per record: 2100 ranges give records of 1026, 1026 and 48, followed by the
    // sheet's EOF.
    for (size_t i = 0; i < merged.size(); i += 1026) {
        const size_t n = std::min<size_t>(1026, merged.size() - i);
        std::string body;
        Put16(body, static_cast<unsigned>(n));
        for (size_t k = i; k < i + n; ++k)
            for (uint16_t v : merged[k])
                Put16(body, v);
        Record(out, REC_MERGEDCELLS, body);
    }
    Record(out, REC_EOF, std::string());
}

std::vector<std::array<uint16_t, 4>> MergedOf(const std::vector<uint16_t>& flat)
{
    std::vector<std::array<uint16_t, 4>> v;
    // Regroups the flat list four values at a time; a trailing incomplete group is dropped.
    for (size_t i = 0; i + 3 < flat.size(); i += 4)
        v.push_back({flat[i], flat[i + 1], flat[i + 2], flat[i + 3]});
    return v;
}

} // namespace

// The same sum as Write's offset loop, without writing anything. Encoding every head as inactive
// gives the same size, because WINDOW2 has a fixed size.
uint64_t CXlsWorkbook::GetStreamSize() const
{
    uint64_t n = GlobalsSize();
    for (size_t i = 0; i < m_sheets.size(); ++i) {
        const CXlsSheet& s = *m_sheets[i];
        std::string head;
        s.Encode(head, *this, false);
        std::vector<uint16_t> flat;
        for (const auto& m : s.m_merged)
            flat.insert(flat.end(), {m.r1, m.r2, m.c1, m.c2});
        std::string tail;
        EncodeTailOf(tail, MergedOf(flat));
        n += head.size() + s.m_nRowBytes + tail.size();
    }
    return n;
}

// Fails with EFBIG before touching the disk when the stream would exceed XLS_MAX_STREAM_BYTES.
// Otherwise it writes through a temporary file, and the status reports the first error met. nBytes
// is the temporary file's size on success and 0 on any failure.
XlsStatus CXlsWorkbook::Write(const std::string& strPath) const
{
    XlsStatus st;
    // Heads and tails of the sheets, and where each sheet starts.
    std::vector<std::string> heads(m_sheets.size()), tails(m_sheets.size());
    std::vector<uint64_t> offsets(m_sheets.size());
    uint64_t pos = GlobalsSize();
    for (size_t i = 0; i < m_sheets.size(); ++i) {
        const CXlsSheet& s = *m_sheets[i];
        s.Encode(heads[i], *this, static_cast<int>(i) == m_nActive);
        std::vector<uint16_t> flat;
        for (const auto& m : s.m_merged)
            flat.insert(flat.end(), {m.r1, m.r2, m.c1, m.c2});
        EncodeTailOf(tails[i], MergedOf(flat));
        offsets[i] = pos;
        pos += heads[i].size() + s.m_nRowBytes + tails[i].size();
    }
    if (pos > XLS_MAX_STREAM_BYTES) {
        st.bOk = false;
        st.nErrno = EFBIG;
        st.strMessage = "workbook larger than the file form holds";
        return st;
    }
    std::string globals;
    EncodeGlobals(globals, offsets);

    // The compound file goes into a new private file beside the target
    // (never through a name that exists already), which replaces the target
    // only when it is whole and on disk.
    std::string strTemp;
    const int fd = OpenTempBeside(strPath, strTemp);
    // The FILE gets a duplicate descriptor, so closing it leaves fd open for fstat and
    // CloseTempBeside.
    FILE* file = fd < 0 ? nullptr : ::fdopen(::dup(fd), "wb");
    if (!file) {
        st.bOk = false;
        st.nErrno = errno ? errno : EIO;
        st.strMessage = SystemErrorText(st.nErrno);
        if (fd >= 0)
            CloseTempBeside(fd, strTemp, strPath, false);
        return st;
    }
    // keep_open is TRUE, so gsf does not close the FILE; the fclose further down does. The path is
    // only the stream's name.
    GsfOutput* sink = gsf_output_stdio_new_FILE(strPath.c_str(), file, TRUE);
    GsfOutfile* ole = gsf_outfile_msole_new(sink);
    GsfOutput* child = gsf_outfile_new_child(ole, "Workbook", FALSE);
    bool ok = child != nullptr;
    std::string chunk;
    chunk.reserve(WRITE_CHUNK + 65536);
    // A failed gsf write latches ok to false, and every later write is skipped.
    auto flush = [&]() {
        if (ok && !chunk.empty())
            ok = gsf_output_write(child, chunk.size(), reinterpret_cast<const guint8*>(chunk.data()));
        chunk.clear();
    };
    auto put = [&](const std::string& s) {
        if (s.size() >= WRITE_CHUNK) {
            flush();
            if (ok)
                ok = gsf_output_write(child, s.size(), reinterpret_cast<const guint8*>(s.data()));
            return;
        }
        chunk += s;
        if (chunk.size() >= WRITE_CHUNK)
            flush();
    };
    put(globals);
    // The loop stops at the first failed write.
    for (size_t i = 0; ok && i < m_sheets.size(); ++i) {
        put(heads[i]);
        for (const std::string& row : m_sheets[i]->m_rows) {
            put(row);
            if (!ok)
                break;
        }
        put(tails[i]);
    }
    flush();
    // Only the first error found is kept in st.
    auto takeError = [&](GsfOutput* o) {
        const GError* e = o ? gsf_output_error(o) : nullptr;
        if (e && st.bOk) {
            st.bOk = false;
            st.nErrno = ErrnoOf(e);
            st.strMessage = e->message;
        }
    };
    if (!ok) {
        takeError(child);
        takeError(sink);
    }
    // The child stream is closed before the compound file, and the compound file before the sink,
    // so the outer layers have their contents before they are finished.
    if (child) {
        if (!gsf_output_close(child))
            takeError(child), ok = false;
        g_object_unref(child);
    }
    if (!gsf_output_close(GSF_OUTPUT(ole))) {
        takeError(GSF_OUTPUT(ole));
        ok = false;
    }
    g_object_unref(ole);
    if (!gsf_output_is_closed(sink) && !gsf_output_close(sink)) {
        takeError(sink);
        ok = false;
    }
    takeError(sink);
    g_object_unref(sink);
    // fclose flushes the stdio buffer, so a write error may first show up here.
    if (std::fclose(file) != 0 && st.bOk) {
        st.bOk = false;
        st.nErrno = errno;
        st.strMessage = SystemErrorText(errno);
    }
    ok = ok && st.bOk;
    struct stat fileStat;
    if (ok && ::fstat(fd, &fileStat) == 0)
        st.nBytes = static_cast<uint64_t>(fileStat.st_size);
    // Told whether the write succeeded, CloseTempBeside either puts the temporary in place of the
    // target or discards it. A nonzero result is an errno.
    const int nErr = CloseTempBeside(fd, strTemp, strPath, ok);
    if (!ok || nErr) {
        if (st.bOk) {
            st.bOk = false;
            st.nErrno = nErr ? nErr : EIO;
            st.strMessage = nErr ? SystemErrorText(nErr) : "write failed";
        }
        st.nBytes = 0;
    }
    return st;
}

// Everything is built in a fresh workbook that replaces book only at the end, so book stays as it
// was when the open fails. Cells go through SetValue, so styles are not read, dates and times
// arrive as text, invalid or overlong text is dropped, and rows or columns past the limits are cut
// off.
XlsStatus CXlsWorkbook::Read(const std::string& strPath, CXlsWorkbook& book)
{
    XlsStatus st;
    const void* h = nullptr;
    const int rc = freexl_open(strPath.c_str(), &h);
    if (rc != FREEXL_OK) {
        if (h)
            freexl_close(h);
        st.bOk = false;
        st.nErrno = rc == FREEXL_FILE_NOT_FOUND ? ENOENT : EINVAL;
        st.strMessage = "cannot read the workbook";
        return st;
    }
    CXlsWorkbook result;
    unsigned int nSheets = 0;
    freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &nSheets);
    for (unsigned int i = 0; i < nSheets; ++i) {
        const char* pName = nullptr;
        freexl_get_worksheet_name(h, static_cast<unsigned short>(i), &pName);
        auto sheet = result.InsertSheet(result.GetSheetCount());
        // The generated name is replaced by the file's name without the checks of RenameSheet.
        if (pName)
            sheet->m_strName = pName;
        // A sheet that cannot be selected stays empty but keeps its place.
        if (freexl_select_active_worksheet(h, static_cast<unsigned short>(i)) != FREEXL_OK)
            continue;
        unsigned int nRows = 0;
        unsigned short nCols = 0;
        freexl_worksheet_dimensions(h, &nRows, &nCols);
        for (unsigned int r = 0; r < nRows && r < XLS_MAX_ROWS; ++r)
            for (unsigned short c = 0; c < nCols && c < XLS_MAX_COLUMNS; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK)
                    continue;
                switch (v.type) {
                case FREEXL_CELL_INT:
                    sheet->SetValue(result, static_cast<int>(r), c, XlsValue::FromNumber(v.value.int_value));
                    break;
                case FREEXL_CELL_DOUBLE:
                    sheet->SetValue(result, static_cast<int>(r), c, XlsValue::FromNumber(v.value.double_value));
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    if (v.value.text_value)
                        sheet->SetValue(result, static_cast<int>(r), c, XlsValue::FromText(v.value.text_value));
                    break;
                default:
                    break;
                }
            }
    }
    freexl_close(h);
    // The next generated name follows the sheet count: after three sheets it is "Sheet4", unless
    // that name is taken.
    result.m_nNextName = static_cast<int>(nSheets) + 1;
    book = std::move(result);
    return st;
}
