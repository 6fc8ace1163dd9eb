// Rules of the hexadecimal mask edit: positions, placeholder, caret movement
// past the blanks, replacement of a selection position by position.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "HexMask.h"

namespace {

// Groups(1) gives the two-position mask "HH" with no blank, so valid carets run from 0 to 2 and 2
// is the end.
const CHexMask kId = CHexMask::Groups(1);   // "HH"
// Eight groups joined by single blanks make 23 characters: positions 0,1,3,4,…,21,22, blanks at
// 2,5,…,20, and caret 23 is the end.
const CHexMask kData = CHexMask::Groups(8); // "HH HH HH HH HH HH HH HH"
// Already fitted to kData, so most cases start from a text where every position holds a digit.
const std::wstring kDefault = L"11 22 33 44 55 66 77 88";

// Picks which CHexMask method Apply calls for an EditCase.
enum Action { TYPE, BACK, DEL, PASTE };

// One row of the editing table: from and to are passed as given, so they may be reversed or run
// past the end; key is read only for TYPE and pasted only for PASTE; result and caret are checked
// only when changed is true.
struct EditCase {
    const char* name;
    const CHexMask& mask;
    std::wstring text;
    int from, to;
    Action action;
    int key;             // TYPE
    std::wstring pasted; // PASTE
    bool changed;
    std::wstring result;
    int caret;
};

// Dispatches a row to Type, Backspace, Delete or Paste on its mask; the final return is reached
// only for an action outside the enum and yields an unchanged edit with the caret at from.
HexMaskEdit Apply(const EditCase& c)
{
    switch (c.action) {
    case TYPE: return c.mask.Type(c.text, c.from, c.to, c.key);
    case BACK: return c.mask.Backspace(c.text, c.from, c.to);
    case DEL: return c.mask.Delete(c.text, c.from, c.to);
    case PASTE: return c.mask.Paste(c.text, c.from, c.to, c.pasted);
    }
    return HexMaskEdit{false, c.text, c.from};
}

// The send dialog's boxes as their edits drive them (through the keeper of
// EditRule.h): a refused key or paste leaves text and selection, also when
// the entry has taken the selection out for the character already.
TEST(SendBoxRules, RefusedInputChangesNothing)
{
    // One input to the send dialog's boxes: the state shown before the input, the key or paste,
    // and the state the keeper must end in.
    struct Case {
        const char* name;
        bool bNumber; // the number box, else the data mask
        EditState shown;
        // Besides characters, key may be EDIT_KEY_BACKSPACE or EDIT_KEY_DELETE; both are passed to
        // Type like a character.
        int key;            // 0: a paste
        std::wstring pasted;
        EditState result;
    };
    const Case cases[] = {
        {"number: letter over the selection", true, {L"100", 0, 3}, 'x', L"", {L"100", 0, 3}},
        {"number: space over a part", true, {L"100", 1, 2}, ' ', L"", {L"100", 1, 2}},
        {"number: digit over the selection", true, {L"100", 0, 3}, '5', L"", {L"5", 1, 1}},
        {"number: paste with a letter", true, {L"100", 0, 3}, 0, L"12a", {L"100", 0, 3}},
        {"number: paste of digits", true, {L"100", 1, 2}, 0, L"42", {L"1420", 3, 3}},
        {"number: paste of digits with a line end", true, {L"100", 0, 3}, 0, L"42\r\n", {L"42", 2, 2}},
        {"number: paste of a hexadecimal number", true, {L"100", 0, 3}, 0, L"0x10", {L"100", 0, 3}},
        {"number: backspace", true, {L"100", 3, 3}, EDIT_KEY_BACKSPACE, L"", {L"10", 2, 2}},
        {"number: digit over a part", true, {L"100", 1, 2}, '7', L"", {L"170", 2, 2}},
        {"mask: g over a group", false, {kDefault, 3, 5}, 'g', L"", {kDefault, 3, 5}},
        {"mask: digit over a group", false, {kDefault, 3, 5}, 'a', L"", {L"11 A_ 33 44 55 66 77 88", 4, 4}},
        {"mask: paste without a digit", false, {kDefault, 0, 23}, 0, L"xyz", {kDefault, 0, 23}},
        {"mask: delete at the start", false, {kDefault, 0, 0}, EDIT_KEY_DELETE, L"", {L"_1 22 33 44 55 66 77 88", 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CEditRule> rule;
        if (c.bNumber)
            rule = std::make_unique<CNumberRule>();
        else
            rule = std::make_unique<CHexMaskRule>(kData);
        CEditKeeper keeper(std::move(rule));
        keeper.Show(c.shown);
        EditState r;
        // For a typed character the test mimics the entry: the selected text is already gone and
        // the caret sits at nFrom, e.g. "100" with 0..3 and 'x' arrives as "" at 0, and the keeper
        // must bring back "100" with 0..3 from what Show recorded.
        if (c.key) {
            std::wstring now = c.shown.text;
            // Backspace and Delete are passed with the shown text intact; only the selection
            // collapses to nFrom.
            if (c.key != EDIT_KEY_BACKSPACE && c.key != EDIT_KEY_DELETE)
                now.erase(c.shown.nFrom, c.shown.nTo - c.shown.nFrom);
            r = keeper.Type(EditState{now, c.shown.nFrom, c.shown.nFrom}, c.key);
        } else {
            // A paste arrives before the entry has changed anything, so the shown state goes in
            // unchanged.
            r = keeper.Paste(c.shown, c.pasted);
        }
        EXPECT_EQ(r.text, c.result.text);
        EXPECT_EQ(r.nFrom, c.result.nFrom);
        EXPECT_EQ(r.nTo, c.result.nTo);
    }
    // An overwriting entry took the digit at the caret: the number box
    // takes the digit there, the mask decides on what was shown.
    CEditKeeper overwrite(std::make_unique<CNumberRule>());
    // Caret at 0 on "1"; the entry reports "" because in overwrite mode it took the digit under
    // the caret.
    overwrite.Show({L"1", 0, 0});
    EXPECT_EQ(overwrite.Type({L"", 0, 0}, '5'), (EditState{L"5", 1, 1}));
    // The refused 'x' leaves "5" with caret 1, the state the keeper last accepted, not the "1"
    // first shown.
    EXPECT_EQ(overwrite.Type({L"", 0, 0}, 'x'), (EditState{L"5", 1, 1}));
    // A drop of letters into a number box goes back.
    CEditKeeper number(std::make_unique<CNumberRule>());
    number.Show({L"100", 1, 1});
    // Letters dropped into the middle ("1ab00") are undone back to the last accepted text "100".
    EXPECT_EQ(number.Changed({L"1ab00", 3, 3}).text, L"100");
}

} // namespace

TEST(HexMask, MasksOfGroups)
{
    EXPECT_EQ(kId.GetMask(), L"HH");
    EXPECT_EQ(kData.GetMask(), L"HH HH HH HH HH HH HH HH");
    // A group count of 0 still yields one group.
    EXPECT_EQ(CHexMask::Groups(0).GetMask(), L"HH");
    EXPECT_TRUE(kData.IsPosition(0));
    EXPECT_TRUE(kData.IsPosition(1));
    // Blanks (2) and the end (23) are not positions, nor is a negative index.
    EXPECT_FALSE(kData.IsPosition(2));
    EXPECT_FALSE(kData.IsPosition(23));
    EXPECT_FALSE(kData.IsPosition(-1));
}

// Fit keeps hex digits and placeholders in order, uppercases them, and skips blanks and other
// characters. It stops once the positions are full ("3c7" gives "3C") and pads the rest with "_".
// "0x1f" gives "01" because the x is skipped and the f has no room.
TEST(HexMask, AnyTextIsFittedToTheMask)
{
    const struct {
        const CHexMask& mask;
        std::wstring text, fitted;
    } cases[] = {
        {kId, L"3c", L"3C"},
        {kId, L"3c7", L"3C"},
        {kId, L"", L"__"},
        {kId, L"5", L"5_"},
        {kId, L"_a", L"_A"},
        {kId, L"0x1f", L"01"},
        {kData, kDefault, kDefault},
        {kData, L"1122334455667788", kDefault},
        {kData, L"11 22 3", L"11 22 3_ __ __ __ __ __"},
        {kData, L"1 1 2 2", L"11 22 __ __ __ __ __ __"},
        {kData, L"deadbeef 11 22 33 44 55", L"DE AD BE EF 11 22 33 44"},
    };
    // The message is a narrow copy of the input, made one character at a time.
    for (const auto& c : cases)
        EXPECT_EQ(c.mask.Fit(c.text), c.fitted) << std::string(c.text.begin(), c.text.end());
}

TEST(HexMask, TypingBackspaceDeleteAndPaste)
{
    // The caret results show the caret jumping past blanks: typing at 2, on the blank, writes
    // position 3 and leaves the caret at 4. Paste results give the caret after the last written
    // position.
    const EditCase cases[] = {
        // A typed digit takes the position at the caret; the caret moves on
        // past the blank.
        {"digit at 0", kData, kDefault, 0, 0, TYPE, 'a', L"", true, L"A1 22 33 44 55 66 77 88", 1},
        {"second digit of a group", kData, kDefault, 1, 1, TYPE, 'b', L"", true, L"1B 22 33 44 55 66 77 88", 3},
        {"before a blank goes after it", kData, kDefault, 2, 2, TYPE, 'F', L"", true, L"11 F2 33 44 55 66 77 88",
         4},
        {"last position", kData, kDefault, 22, 22, TYPE, '9', L"", true, L"11 22 33 44 55 66 77 89", 23},
        {"at the end: refused", kData, kDefault, 23, 23, TYPE, '9', L"", false, kDefault, 23},
        {"identifier at 1", kId, L"3C", 1, 1, TYPE, '0', L"", true, L"30", 2},
        {"identifier at the end: refused", kId, L"3C", 2, 2, TYPE, '0', L"", false, L"3C", 2},
        {"typed over a placeholder", kId, L"_C", 0, 0, TYPE, '7', L"", true, L"7C", 1},
        // Other characters are refused.
        {"g", kData, kDefault, 0, 0, TYPE, 'g', L"", false, kDefault, 0},
        {"space", kData, kDefault, 2, 2, TYPE, ' ', L"", false, kDefault, 2},
        {"placeholder", kData, kDefault, 0, 0, TYPE, '_', L"", false, kDefault, 0},
        {"full-width digit", kData, kDefault, 0, 0, TYPE, 0xFF13, L"", false, kDefault, 0},
        {"letter with an accent", kId, L"3C", 0, 0, TYPE, 0xE1, L"", false, L"3C", 0},
        // A selection typed over: its positions go back to the placeholder,
        // the digit takes the first.
        {"all selected", kData, kDefault, 0, 23, TYPE, 'd', L"", true, L"D_ __ __ __ __ __ __ __", 1},
        {"one group selected", kData, kDefault, 3, 5, TYPE, '7', L"", true, L"11 7_ 33 44 55 66 77 88", 4},
        {"selection from a blank", kData, kDefault, 2, 7, TYPE, '7', L"", true, L"11 7_ _3 44 55 66 77 88", 4},
        {"reversed selection", kData, kDefault, 5, 3, TYPE, '7', L"", true, L"11 7_ 33 44 55 66 77 88", 4},
        {"selection past the end is cut", kId, L"3C", 0, 9, TYPE, '1', L"", true, L"1_", 1},
        // Backspace and Delete give a position back to the placeholder.
        {"backspace at the end", kId, L"3C", 2, 2, BACK, 0, L"", true, L"3_", 1},
        {"backspace at 0: nothing", kId, L"3C", 0, 0, BACK, 0, L"", false, L"3C", 0},
        {"backspace after a blank", kData, kDefault, 3, 3, BACK, 0, L"", true, L"1_ 22 33 44 55 66 77 88", 1},
        {"backspace of a selection", kData, kDefault, 1, 4, BACK, 0, L"", true, L"1_ _2 33 44 55 66 77 88", 1},
        {"delete at 0", kId, L"3C", 0, 0, DEL, 0, L"", true, L"_C", 1},
        {"delete on a blank", kData, kDefault, 5, 5, DEL, 0, L"", true, L"11 22 _3 44 55 66 77 88", 7},
        {"delete at the end: nothing", kData, kDefault, 23, 23, DEL, 0, L"", false, kDefault, 23},
        {"delete of a selection", kData, kDefault, 3, 8, DEL, 0, L"", true, L"11 __ __ 44 55 66 77 88", 3},
        // Pasted text is typed position by position.
        {"paste at the caret", kData, kDefault, 3, 3, PASTE, 0, L"AA BB", true, L"11 AA BB 44 55 66 77 88", 9},
        {"paste over all", kData, kDefault, 0, 23, PASTE, 0, L"cafe", true, L"CA FE __ __ __ __ __ __", 6},
        {"paste over a narrower selection goes on", kData, kDefault, 0, 2, PASTE, 0, L"123456", true,
         L"12 34 56 44 55 66 77 88", 9},
        {"paste past the end: refused", kData, kDefault, 21, 21, PASTE, 0, L"ABCD", false, kDefault, 21},
        {"paste to the end", kData, kDefault, 21, 21, PASTE, 0, L"AB", true, L"11 22 33 44 55 66 77 AB", 23},
        {"paste with line ends", kId, L"3C", 0, 2, PASTE, 0, L"2f\r\n", true, L"2F", 2},
        {"paste as the trace shows it", kId, L"3C", 0, 2, PASTE, 0, L"0x7d", true, L"7D", 2},
        {"paste of prefixed bytes", kData, kDefault, 0, 23, PASTE, 0, L"0xAA 0XBB", true, L"AA BB __ __ __ __ __ __",
         6},
        {"paste too long for the identifier: refused", kId, L"3C", 0, 2, PASTE, 0, L"0x3C5", false, L"3C", 0},
        {"blank inside a one-group paste: refused", kId, L"3C", 0, 2, PASTE, 0, L"1 2", false, L"3C", 0},
        {"paste of non-hex: refused", kData, kDefault, 0, 0, PASTE, 0, L"xyz", false, kDefault, 0},
        {"paste with a non-hex character: refused", kData, kDefault, 0, 23, PASTE, 0, L"0xAA,0xBB", false, kDefault,
         0},
        {"paste of blanks only: refused", kData, kDefault, 0, 23, PASTE, 0, L"  ", false, kDefault, 0},
        {"paste at the end: refused", kId, L"3C", 2, 2, PASTE, 0, L"1", false, L"3C", 2},
    };
    // On refused edits the expected text and caret are not compared, so those columns just repeat
    // the input.
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        const HexMaskEdit r = Apply(c);
        EXPECT_EQ(r.bChanged, c.changed);
        if (c.changed) {
            EXPECT_EQ(r.text, c.result);
            EXPECT_EQ(r.nCaret, c.caret);
        }
    }
}

// Typing a whole frame after select-all: each digit moves the caret on.
TEST(HexMask, TypingAFrameDigitByDigit)
{
    // Starting with 0..23 selected means the first digit clears every position, as in the "all
    // selected" case, before taking position 0.
    HexMaskEdit r{true, kDefault, 0};
    int from = 0, to = 23;
    for (char c : std::string("DEADBEEF11223344")) {
        r = kData.Type(r.text, from, to, c);
        ASSERT_TRUE(r.bChanged);
        // Each returned caret becomes the next empty selection. The caret skips the blanks, so 16
        // digits fill the 16 positions and end at 23.
        from = to = r.nCaret;
    }
    EXPECT_EQ(r.text, L"DE AD BE EF 11 22 33 44");
    EXPECT_EQ(r.nCaret, 23);
}

// Changes the entry makes by itself are read as a selection replaced by
// what was inserted; the caret tells where the change was.
TEST(HexMask, ChangesOfTheEntryKeepTheMask)
{
    // before is the fitted text, after is what the entry holds after its own change, and
    // caretAfter is the entry's caret. Change must work out the replaced range and the inserted
    // text from these.
    const struct {
        const char* name;
        const CHexMask& mask;
        std::wstring before, after;
        int caretAfter;
        std::wstring result;
        int caret;
    } cases[] = {
        {"a group cut", kData, kDefault, L"11  33 44 55 66 77 88", 3, L"11 __ 33 44 55 66 77 88", 3},
        {"a blank cut", kData, kDefault, L"1122 33 44 55 66 77 88", 2, kDefault, 2},
        {"text dropped at the caret", kData, kDefault, L"11 AB22 33 44 55 66 77 88", 5, L"11 AB 33 44 55 66 77 88",
         6},
        {"first of two equal digits", kId, L"11", L"1", 0, L"_1", 0},
        {"second of two equal digits", kId, L"11", L"1", 1, L"1_", 1},
        {"the character after the caret in overwrite mode", kId, L"3C", L"C", 0, L"_C", 0},
        {"non-hex inserted: as it was", kData, kDefault, L"11 2x2 33 44 55 66 77 88", 5, kDefault, 4},
        {"everything removed", kData, kDefault, L"", 0, L"__ __ __ __ __ __ __ __", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // For "a group cut" the caret at 3 marks where "22" went missing, so those two positions
        // return to "_" and the blank between them and "33" is kept.
        const HexMaskEdit r = c.mask.Change(c.before, c.after, c.caretAfter);
        EXPECT_TRUE(r.bChanged);
        EXPECT_EQ(r.text, c.result);
        EXPECT_EQ(r.nCaret, c.caret);
    }
    // Identical texts mean nothing was replaced, so no change is reported.
    EXPECT_FALSE(kData.Change(kDefault, kDefault, 3).bChanged);
}
