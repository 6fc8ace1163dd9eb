// Typing rules of the identifier, length and data edits: one typed character
// (filter, the edit's own insertion, normalisation) and the normalisation
// after paste and delete.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "LINEditRules.h"

namespace {

// The canonical data text: eight groups of two hex digits, each pair of groups separated by one
// blank, 23 characters in all, with no trailing blank.
const char* const kDefault = "11 22 33 44 55 66 77 88";
constexpr int BS = LIN_KEY_BACKSPACE;

// One key pressed in an edit, checked through LinEditTypeChar: the text, the selection [selStart,
// selEnd), the key (a character or BS), whether the edit takes it, and if so the text and caret
// afterwards.
struct TypeCase {
    const char* name;
    LinEditKind kind;
    const char* text;
    int selStart, selEnd;
    int ch;
    bool taken;
    const char* result; // text afterwards (when taken)
    int caret;
};

// Worked identifier example: "01" with the caret at 0 and 'b' typed gives "b01", cut back to two
// characters, "b0", caret 1. A key at the end of a full field is refused rather than cut. Worked
// data example: 'A' at 0 gives "A1 12 … 78". The digits shift right, the last '8' drops off, and
// the groups are split again.
const TypeCase kTypeCases[] = {
    // identifier
    {"IdDigitAtEndSwallowed", LinEditKind::Id, "01", 2, 2, '5', false, "", 0},
    {"IdSelectAllType7Pads", LinEditKind::Id, "01", 0, 2, '7', true, "70", 1},
    {"IdBackspaceAtEndPads", LinEditKind::Id, "01", 2, 2, BS, true, "00", 1},
    {"IdTypeAtStartKeepsTwo", LinEditKind::Id, "01", 0, 0, 'b', true, "b0", 1},
    {"IdTypeAtOneKeepsCase", LinEditKind::Id, "01", 1, 1, 'c', true, "0c", 2},
    {"IdNonHexSwallowed", LinEditKind::Id, "01", 0, 0, 'g', false, "", 0},
    {"IdBackspaceAtStartNothing", LinEditKind::Id, "01", 0, 0, BS, true, "01", 0},
    // length
    {"DlcNineSwallowed", LinEditKind::Dlc, "8", 1, 1, '9', false, "", 0},
    {"DlcLetterSwallowed", LinEditKind::Dlc, "8", 1, 1, 'a', false, "", 0},
    {"DlcMinusSwallowed", LinEditKind::Dlc, "8", 0, 0, '-', false, "", 0},
    {"DlcEightTyped", LinEditKind::Dlc, "8", 1, 1, '8', true, "88", 2},
    {"DlcZeroReplacesSelection", LinEditKind::Dlc, "8", 0, 1, '0', true, "0", 1},
    {"DlcBackspace", LinEditKind::Dlc, "8", 1, 1, BS, true, "", 0},
    // data
    {"DataTypeAtStartShifts", LinEditKind::Data, kDefault, 0, 0, 'A', true, "A1 12 23 34 45 56 67 78", 1},
    {"DataTypeBeforeBlankGoesAfter", LinEditKind::Data, kDefault, 2, 2, 'F', true, "11 F2 23 34 45 56 67 78", 4},
    {"DataBackspaceAfterBlankDeletesDigit", LinEditKind::Data, kDefault, 3, 3, BS, true,
     "12 23 34 45 56 67 78 80", 1},
    {"DataDigitAtEndSwallowed", LinEditKind::Data, kDefault, 23, 23, '9', false, "", 0},
    {"DataBackspaceAtEnd", LinEditKind::Data, kDefault, 23, 23, BS, true, "11 22 33 44 55 66 77 80", 22},
    {"DataNonHexSwallowed", LinEditKind::Data, kDefault, 0, 0, 'x', false, "", 0},
    {"DataBlankSwallowed", LinEditKind::Data, kDefault, 0, 0, ' ', false, "", 0},
    {"DataLowerCaseKept", LinEditKind::Data, kDefault, 1, 1, 'e', true, "1e 12 23 34 45 56 67 78", 2},
    {"DataSelectionReplaced", LinEditKind::Data, kDefault, 0, 23, 'C', true, "C0 00 00 00 00 00 00 00", 1},
    {"DataBeforeBlankWithSelection", LinEditKind::Data, kDefault, 5, 7, 'D', true, "11 22 D3 44 55 66 77 88", 7},
};

class TypeCharTest : public testing::TestWithParam<TypeCase> {};

TEST_P(TypeCharTest, Result)
{
    const TypeCase& c = GetParam();
    // Filled with a marker so the refused cases can show that a refused key leaves the output
    // untouched.
    LinEditText out{"untouched", -1};
    const bool taken = LinEditTypeChar(c.kind, c.text, c.selStart, c.selEnd, c.ch, out);
    ASSERT_EQ(taken, c.taken);
    if (c.taken) {
        EXPECT_EQ(out.text, c.result);
        EXPECT_EQ(out.caret, c.caret);
    } else {
        // A refused key must not write to out, so the marker is still there.
        EXPECT_EQ(out.text, "untouched");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TypeCharTest, testing::ValuesIn(kTypeCases),
                         [](const testing::TestParamInfo<TypeCase>& i) { return std::string(i.param.name); });

// One text passed through LinEditNormalize, as after a paste or a delete, with the caret before
// and after.
struct NormCase {
    const char* name;
    LinEditKind kind;
    const char* text;
    int caret;
    const char* result;
    int resultCaret;
};

// The caret keeps its place, clamped to the new length: 31 becomes 23 and 3 becomes 2, while 16
// stays 16 even though the text gains blanks. Non-hex characters are dropped (the 'x' of "0x12"
// too, leaving its '0'). Data keeps its first 16 digits and pads with '0'. The identifier is cut
// or padded to two characters.
const NormCase kNormCases[] = {
    {"IdPasteCut", LinEditKind::Id, "ABC", 3, "AB", 2},
    {"IdPasteDropsNonHex", LinEditKind::Id, "x3-z", 4, "30", 2},
    {"IdPasteOnlyNonHex", LinEditKind::Id, "zz", 2, "00", 2},
    {"IdNormalLeft", LinEditKind::Id, "3C", 1, "3C", 1},
    {"IdEmpty", LinEditKind::Id, "", 0, "00", 0},
    {"DataCanonicalLeft", LinEditKind::Data, kDefault, 5, kDefault, 5},
    // Blanks out of place (16 digits): put back in shape, the send would
    // otherwise cut the groups wrongly.
    {"DataBlankMissing", LinEditKind::Data, "1122 33 44 55 66 77 88", 2, kDefault, 2},
    // Delete on a blank: the digits come together and are split again.
    {"DataDeleteOnBlank", LinEditKind::Data, "1122 33 44 55 66 77 88", 2, kDefault, 2},
    {"DataPasteShort", LinEditKind::Data, "AA BB", 5, "AA BB 00 00 00 00 00 00", 5},
    {"DataPasteLongWithJunk", LinEditKind::Data, "0x12,34;56 78 9A BC DE F0 11 22", 31,
     "01 23 45 67 89 AB CD EF", 23},
    {"DataPasteNoBlanks", LinEditKind::Data, "0102030405060708", 16, "01 02 03 04 05 06 07 08", 16},
    {"DataLength23ButWrongBlanks", LinEditKind::Data, "11 22 33 44 55 66 7788 ", 0, kDefault, 0},
    {"DlcNotNormalised", LinEditKind::Dlc, "88", 2, "88", 2},
};

class NormalizeTest : public testing::TestWithParam<NormCase> {};

TEST_P(NormalizeTest, Result)
{
    const NormCase& c = GetParam();
    // The second pass below checks the result's caret as well as its text.
    const LinEditText out = LinEditNormalize(c.kind, c.text, c.caret);
    EXPECT_EQ(out.text, c.result);
    EXPECT_EQ(out.caret, c.resultCaret);
    // A second pass finds the finished form and changes nothing.
    EXPECT_EQ(LinEditNormalize(c.kind, out.text, out.caret), out);
}

INSTANTIATE_TEST_SUITE_P(Cases, NormalizeTest, testing::ValuesIn(kNormCases),
                         [](const testing::TestParamInfo<NormCase>& i) { return std::string(i.param.name); });

// The check is case-blind ("aa" passes). It fails on seven and a half groups, on a non-hex digit
// and on a separator that is not a blank.
TEST(DataCanonical, OnlyEightGroupsOfTwoDigits)
{
    EXPECT_TRUE(IsLinDataCanonical(kDefault));
    EXPECT_TRUE(IsLinDataCanonical("aa bb cc dd ee ff 00 11"));
    EXPECT_FALSE(IsLinDataCanonical("11 22 33 44 55 66 77 8"));
    EXPECT_FALSE(IsLinDataCanonical("11 22 33 44 55 66 77 8G"));
    EXPECT_FALSE(IsLinDataCanonical("11-22 33 44 55 66 77 88"));
}

// Typing any sequence of keys keeps the data text in its finished form.
TEST(DataTyping, AlwaysFinished)
{
    // Keys here are mixed with backspaces, so the text both shifts right and pulls left, and the
    // zero padding is used.
    std::string text = kDefault;
    int caret = 0;
    const int keys[] = {'1', BS, 'f', 'F', BS, BS, '0', '9', 'a', BS, BS, BS, 'c', 'd', 'e'};
    for (int round = 0; round < 30; ++round) {
        for (int k : keys) {
            LinEditText out;
            if (LinEditTypeChar(LinEditKind::Data, text, caret, caret, k, out)) {
                text = out.text;
                caret = out.caret;
            }
            ASSERT_TRUE(IsLinDataCanonical(text)) << text;
            // The caret moves by a different step each round. Across the 30 rounds it lands on
            // every position from 0 to 23, blanks and the end included, not only where the last
            // key left it.
            caret = (caret + round) % 24;
        }
    }
}

// The edits' rules as the edit windows use them: a refused key or a paste
// with nothing the field takes changes nothing, whatever is selected, also
// when the entry has already taken the selection out for the character.
struct InputCase {
    // One input through CEditKeeper: a typed key, or a paste when key is 0. The result is the full
    // text and selection the keeper hands back.
    const char* name;
    LinEditKind kind;
    const char* text;
    int selStart, selEnd;
    int key;             // 0: a paste of `pasted`
    const char* pasted;
    const char* result;  // the text afterwards
    int from, to;        // the selection afterwards
};

// A paste is taken only when all of it fits as written, so there is no partial take. "0x3C" and "
// 0X3c\r\n" are taken: the 0x/0X prefix, the blanks and the line end are dropped. "0xAA,0xBB" with
// a comma is refused, but "0xAA 0xBB" is taken as two groups. Pasting "AA BB" at 0 pushes the last
// two groups off the end. A paste at the end of a full field is refused.
const InputCase kInputCases[] = {
    // refused: text and selection stay
    {"IdAllSelectedG", LinEditKind::Id, "01", 0, 2, 'g', "", "01", 0, 2},
    {"IdAllSelectedSpace", LinEditKind::Id, "01", 0, 2, ' ', "", "01", 0, 2},
    {"IdFirstSelectedG", LinEditKind::Id, "01", 0, 1, 'g', "", "01", 0, 1},
    {"IdAllSelectedPasteZz", LinEditKind::Id, "01", 0, 2, 0, "zz", "01", 0, 2},
    {"IdCaretAtEndPasteDigits", LinEditKind::Id, "01", 2, 2, 0, "AB", "01", 2, 2},
    {"DataAllSelectedG", LinEditKind::Data, kDefault, 0, 23, 'g', "", kDefault, 0, 23},
    {"Data22SelectedZ", LinEditKind::Data, kDefault, 3, 5, 'z', "", kDefault, 3, 5},
    {"Data22SelectedSpace", LinEditKind::Data, kDefault, 3, 5, ' ', "", kDefault, 3, 5},
    {"DataAllSelectedPasteXyz", LinEditKind::Data, kDefault, 0, 23, 0, "xyz", kDefault, 0, 23},
    {"Data22SelectedPasteBlanks", LinEditKind::Data, kDefault, 3, 5, 0, " - ", kDefault, 3, 5},
    {"DlcAllSelectedA", LinEditKind::Dlc, "8", 0, 1, 'a', "", "8", 0, 1},
    {"DlcAllSelected9", LinEditKind::Dlc, "8", 0, 1, '9', "", "8", 0, 1},
    {"DlcAllSelectedMinus", LinEditKind::Dlc, "8", 0, 1, '-', "", "8", 0, 1},
    {"DlcAllSelectedPaste9", LinEditKind::Dlc, "8", 0, 1, 0, "9", "8", 0, 1},
    {"DlcCaretPasteLetters", LinEditKind::Dlc, "3", 1, 1, 0, "x-", "3", 1, 1},
    // a paste the field cannot take as written is refused whole
    {"DlcAllSelectedPaste4a", LinEditKind::Dlc, "8", 0, 1, 0, "4a", "8", 0, 1},
    {"DlcCaretPaste9Then2", LinEditKind::Dlc, "", 0, 0, 0, "92", "", 0, 0},
    {"DlcAllSelectedPasteHex", LinEditKind::Dlc, "8", 0, 1, 0, "0x5", "8", 0, 1},
    {"IdAllSelectedPasteZ5", LinEditKind::Id, "01", 0, 2, 0, "z5", "01", 0, 2},
    {"IdAllSelectedPasteAbc", LinEditKind::Id, "01", 0, 2, 0, "ABC", "01", 0, 2},
    {"IdAllSelectedPasteXOnly", LinEditKind::Id, "01", 0, 2, 0, "0x", "01", 0, 2},
    {"Data22SelectedPasteX7y", LinEditKind::Data, kDefault, 3, 5, 0, "x7y", kDefault, 3, 5},
    {"DataAllSelectedPasteCommaList", LinEditKind::Data, kDefault, 0, 23, 0, "0xAA,0xBB", kDefault, 0, 23},
    {"DataAtEndPasteGroup", LinEditKind::Data, kDefault, 21, 21, 0, "99 AA", kDefault, 21, 21},
    // taken
    {"IdAllSelectedPaste0x3C", LinEditKind::Id, "01", 0, 2, 0, "0x3C", "3C", 2, 2},
    {"IdAllSelectedPaste0X3cLine", LinEditKind::Id, "01", 0, 2, 0, " 0X3c\r\n", "3c", 2, 2},
    {"DlcAllSelectedPasteBlanked4", LinEditKind::Dlc, "8", 0, 1, 0, " 4\n", "4", 1, 1},
    {"Data22SelectedPaste7C", LinEditKind::Data, kDefault, 3, 5, 0, "7C", "11 7C 33 44 55 66 77 88", 5, 5},
    {"DataAllSelectedPaste0xList", LinEditKind::Data, kDefault, 0, 23, 0, "0xAA 0xBB", "AA BB 00 00 00 00 00 00", 5,
     5},
    {"DataAtStartPasteGroups", LinEditKind::Data, kDefault, 0, 0, 0, "AA BB", "AA BB 11 22 33 44 55 66", 5, 5},
    {"DataAllSelectedDelete", LinEditKind::Data, kDefault, 0, 23, EDIT_KEY_DELETE, "", "00 00 00 00 00 00 00 00", 0, 0},
    {"IdDeleteAtStart", LinEditKind::Id, "01", 0, 0, EDIT_KEY_DELETE, "", "10", 0, 0},
};

// Widens each byte to one wide character, which matches the conversion for the ASCII texts used
// here.
std::wstring W(const char* p)
{
    return std::wstring(p, p + std::char_traits<char>::length(p));
}

class InputTest : public testing::TestWithParam<InputCase> {};

TEST_P(InputTest, ThroughTheKeeper)
{
    const InputCase& c = GetParam();
    const EditState shown{W(c.text), c.selStart, c.selEnd};
    // The keeper owns its rule. Show gives it the state that Type or Paste can fall back to when
    // input is refused.
    CEditKeeper keeper(std::make_unique<CLinEditRule>(c.kind));
    keeper.Show(shown);
    EditState r;
    if (c.key) {
        // The entry took the selection out before the character arrived.
        std::wstring now = shown.text;
        // Type gets the text with the selection already removed. For a refused key the keeper must
        // still return the shown text and the old selection, not this reduced state.
        now.erase(c.selStart, c.selEnd - c.selStart);
        r = keeper.Type(EditState{now, c.selStart, c.selStart}, c.key);
    } else {
        r = keeper.Paste(shown, W(c.pasted));
    }
    // The wide result is narrowed one character at a time for comparison, which only holds for
    // ASCII results.
    EXPECT_EQ(std::string(r.text.begin(), r.text.end()), c.result);
    EXPECT_EQ(r.nFrom, c.from);
    EXPECT_EQ(r.nTo, c.to);
}

INSTANTIATE_TEST_SUITE_P(Rules, InputTest, testing::ValuesIn(kInputCases),
                         [](const testing::TestParamInfo<InputCase>& i) { return std::string(i.param.name); });

} // namespace
