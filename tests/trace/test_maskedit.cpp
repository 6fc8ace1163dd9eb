// Rules of the fixed-length hexadecimal box.
#include <gtest/gtest.h>

#include <string>

#include "MaskEdit.h"

namespace {

struct CharCase {
    const char* name;
    std::wstring text;
    int selStart, selEnd;
    int key;
    int digits;
    bool changed;
    std::wstring result;
    int caret;
};

TEST(MaskEdit, Typing)
{
    // In the "both selected" case, "AB" with [0, 2) and '3' puts the 3 at the start and fills the
    // freed place with 0 to keep two digits, giving "30" with the caret after the 3. Typing at the
    // end of a full box, a reversed selection, and any key that is not an ASCII hexadecimal digit
    // leave the box unchanged.
    const CharCase cases[] = {
        {"digit at the start pushes right", L"FF", 0, 0, '1', 2, true, L"1F", 1},
        {"lower-case letter at the second place", L"1F", 1, 1, 'a', 2, true, L"1A", 2},
        {"typing at the end does nothing", L"1F", 2, 2, '2', 2, false, L"1F", 2},
        {"both selected", L"AB", 0, 2, '3', 2, true, L"30", 1},
        {"first selected", L"AB", 0, 1, 'c', 2, true, L"CB", 1},
        {"second selected", L"AB", 1, 2, 'd', 2, true, L"AD", 2},
        {"g is dropped", L"AB", 0, 0, 'g', 2, false, L"AB", 0},
        {"space is dropped", L"AB", 0, 0, ' ', 2, false, L"AB", 0},
        {"backspace changes nothing", L"AB", 1, 1, 8, 2, false, L"AB", 1},
        {"full-width digit is dropped", L"AB", 0, 0, 0xFF13, 2, false, L"AB", 0},
        {"non-ASCII letter is dropped", L"AB", 0, 0, 0xE1, 2, false, L"AB", 0},
        {"reversed selection is dropped", L"AB", 2, 1, '1', 2, false, L"AB", 2},
        {"eight digits", L"12345678", 2, 2, 'A', 8, true, L"12A34567", 3},
        {"selection in the middle fills with 0", L"ABCD", 1, 3, '1', 4, true, L"A1D0", 2},
        {"short text is padded first", L"", 0, 0, '5', 2, true, L"50", 1},
        {"long text is cut first", L"ABCD", 1, 1, '7', 2, true, L"A7", 2},
    };
    for (const CharCase& c : cases) {
        SCOPED_TRACE(c.name);
        const MaskEditResult r = MaskEditChar(c.text, c.selStart, c.selEnd, c.key, c.digits);
        EXPECT_EQ(r.bChanged, c.changed);
        // For a refused key only the refusal is checked; the text and caret it returns are not
        // compared.
        if (c.changed) {
            EXPECT_EQ(r.text, c.result);
            EXPECT_EQ(r.nCaret, c.caret);
        }
    }
}

TEST(MaskEdit, TypingTwoDigitsInARow)
{
    // The second call feeds the first result's caret back as an empty selection, as the box would
    // have it after the first key. "FF" becomes "1F" with the caret at 1, then 'a' replaces the F
    // at place 1, giving "1A" with the caret at 2.
    MaskEditResult r = MaskEditChar(L"FF", 0, 0, '1', 2);
    r = MaskEditChar(r.text, r.nCaret, r.nCaret, 'a', 2);
    EXPECT_EQ(r.text, L"1A");
    EXPECT_EQ(r.nCaret, 2);
}

struct RepairCase {
    const char* name;
    std::wstring text;
    int selStart;
    bool changed;
    std::wstring result;
    int caret;
};

TEST(MaskEdit, RepairAfterAnyChange)
{
    // Repair brings any text to the box width: it drops characters that are not hexadecimal,
    // upper-cases, cuts past the width and pads with 0 at the end. The caret becomes the number of
    // kept digits before it. In "foreign characters go" it moves from 4 to 2, and where nothing is
    // kept it becomes 0. A caret past the cut end becomes the width, so 5 becomes 2.
    const RepairCase cases[] = {
        {"right length stays", L"AB", 1, false, L"AB", 1},
        {"Delete of the first digit", L"B", 0, true, L"B0", 0},
        {"empty", L"", 0, true, L"00", 0},
        {"too long is cut", L"12345", 5, true, L"12", 2},
        {"lower case", L"ff", 2, true, L"FF", 2},
        {"foreign characters go", L"1 \u4E2DF", 4, true, L"1F", 2},
        {"only foreign characters", L"\u4E2D\u6587", 1, true, L"00", 0},
    };
    for (const RepairCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every repair case uses width 2. bChanged is false only when the text already had the
        // right length, case and characters.
        const MaskEditResult r = MaskEditRepair(c.text, c.selStart, 2);
        EXPECT_EQ(r.bChanged, c.changed);
        EXPECT_EQ(r.text, c.result);
        EXPECT_EQ(r.nCaret, c.caret);
    }
}

struct PasteCase {
    const char* name;
    std::wstring text;
    int selStart, selEnd;
    std::wstring pasted;
    bool taken;
    std::wstring result;
    int caret;
};

// A paste is typed digit by digit and taken whole, or refused whole.
TEST(MaskEdit, PasteTakenWholeOrRefused)
{
    // The paste is first cleaned of blanks at its ends and of a 0x prefix. It then has to fit
    // between the selection start and the end of the box. "0x3C" at caret 1 has two digits for one
    // place, so it is refused whole. At caret 0 over "AB", "5" pushes A right and B drops out,
    // giving "5A".
    const PasteCase cases[] = {
        {"over both digits", L"AB", 0, 2, L"12", true, L"12", 2},
        {"lower case", L"AB", 0, 2, L"cd", true, L"CD", 2},
        {"as the trace shows it", L"AB", 0, 2, L"0x3C", true, L"3C", 2},
        {"upper-case prefix, line end", L"AB", 0, 2, L"0X3c\r\n", true, L"3C", 2},
        {"at the caret, the end drops out", L"AB", 0, 0, L"5", true, L"5A", 1},
        {"a blank between digits", L"AB", 0, 2, L"1 2", false, L"AB", 0},
        {"nothing usable", L"AB", 0, 2, L"xyz", false, L"AB", 0},
        {"a digit among others", L"AB", 0, 2, L"z9", false, L"AB", 0},
        {"full-width digits are not hex", L"AB", 0, 2, L"\uFF11\uFF12", false, L"AB", 0},
        {"longer than the box", L"AB", 0, 2, L"ABC", false, L"AB", 0},
        {"longer than the rest of the box", L"AB", 1, 1, L"0x3C", false, L"AB", 1},
        {"after the text", L"AB", 2, 2, L"77", false, L"AB", 2},
        {"the prefix alone", L"AB", 0, 2, L"0x", false, L"AB", 0},
    };
    const CMaskEditRule rule(2);
    for (const PasteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A refused paste gives back the old text, with the selection start as its caret.
        const EditOutcome r = rule.Paste(EditState{c.text, c.selStart, c.selEnd}, c.pasted);
        EXPECT_EQ(r.bTaken, c.taken);
        EXPECT_EQ(r.text, c.result);
        EXPECT_EQ(r.nCaret, c.caret);
    }
}

TEST(MaskEdit, CleanHex)
{
    // Only hexadecimal digits survive, upper-cased. The 0x prefix is not stripped as a unit: its 0
    // is kept and its x is dropped, so "0x1f-Zz9" becomes "01F9".
    EXPECT_EQ(MaskEditCleanHex(L"0x1f-Zz9"), L"01F9");
}

} // namespace
