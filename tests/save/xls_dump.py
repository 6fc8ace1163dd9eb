#!/usr/bin/python3
# Prints what xlrd (formatting_info=True) reads from a workbook, one line per
# item, texts in hexadecimal UTF-8:
#   S sheet name rows cols | C sheet row col type value format
#   K sheet col format     | M sheet r1 r2 c1 c2 | F sheet row col rrggbb
import sys
import xlrd


def h(s):
    return str(s).encode('utf-8').hex()


def fmt(book, xf_index):
    xf = book.xf_list[xf_index]
    f = book.format_map.get(xf.format_key)
    return f.format_str if f else ''


def main():
    book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
    out = sys.stdout
    for si in range(book.nsheets):
        sh = book.sheet_by_index(si)
        out.write('S\t%d\t%s\t%d\t%d\n' % (si, h(sh.name), sh.nrows, sh.ncols))
        for col, info in sorted(sh.colinfo_map.items()):
            out.write('K\t%d\t%d\t%s\n' % (si, col, h(fmt(book, info.xf_index))))
        for (r1, r2, c1, c2) in sh.merged_cells:
            out.write('M\t%d\t%d\t%d\t%d\t%d\n' % (si, r1, r2, c1, c2))
        for r in range(sh.nrows):
            for c in range(sh.row_len(r)):
                cell = sh.cell(r, c)
                xfi = cell.xf_index
                out.write('C\t%d\t%d\t%d\t%d\t%s\t%s\n' % (si, r, c, cell.ctype, h(cell.value), h(fmt(book, xfi))))
                font = book.font_list[book.xf_list[xfi].font_index]
                rgb = book.colour_map.get(font.colour_index)
                if rgb:
                    out.write('F\t%d\t%d\t%d\t%02x%02x%02x\n' % (si, r, c, rgb[0], rgb[1], rgb[2]))


main()
