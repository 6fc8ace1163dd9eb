// The input fields' one way with refused input, without a window: the
// keeper decides a typed character on what the edit showed when the key
// went down (the entry may have taken the selection out already), and a
// refused key, paste or change leaves text and selection as they were. The
// default paste and change of a rule, on the hexadecimal box's rule.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "EditRule.h"
#include "MaskEdit.h"

void PrintTo(const EditState& s, std::ostream* os)
{
    *os << '"' << std::string(s.text.begin(), s.text.end()) << "\" [" << s.nFrom << ", " << s.nTo << ")";
}

namespace {

// Takes decimal digits only, inserted at the selection (the default paste
// and change of a rule are tested on it).
class CDigitsRule : public CEditRule {
public:
    EditOutcome Type(const EditState& s, int key) const override
    {
        if (key == EDIT_KEY_BACKSPACE || key == EDIT_KEY_DELETE)
            return Removed(s, key);
        if (key < '0' || key > '9')
            return EditOutcome{false, s.text, s.nFrom};
        const std::wstring out = s.text.substr(0, s.nFrom) + wchar_t(key) + s.text.substr(s.nTo);
        return EditOutcome{true, out, s.nFrom + 1};
    }
};

struct KeeperCase {
    const char* name;
    EditState shown; // at key down
    EditState now;   // the entry as the character arrives
    int key;
    EditState result;
};

TEST(EditKeeper, TypedCharacterDecidedOnWhatWasShown)
{
    const KeeperCase cases[] = {
        {"refused over a selection the entry took out", {L"AB", 0, 2}, {L"", 0, 0}, 'g', {L"AB", 0, 2}},
        {"space refused the same way", {L"AB", 0, 2}, {L"", 0, 0}, ' ', {L"AB", 0, 2}},
        {"refused over a part of the text", {L"AB", 1, 2}, {L"A", 1, 1}, 'z', {L"AB", 1, 2}},
        {"taken over the selection as shown", {L"AB", 0, 2}, {L"", 0, 0}, '3', {L"30", 1, 1}},
        {"overwriting entry took the character at the caret", {L"FF", 0, 0}, {L"F", 0, 0}, '1', {L"1F", 1, 1}},
        {"refused with a caret only: the caret stays", {L"AB", 1, 1}, {L"AB", 1, 1}, 'x', {L"AB", 1, 1}},
        {"untouched entry: its own selection counts", {L"AB", 0, 0}, {L"AB", 1, 2}, '7', {L"A7", 2, 2}},
        {"untouched entry, refused: its selection stays", {L"AB", 0, 0}, {L"AB", 0, 2}, '-', {L"AB", 0, 2}},
        {"backspace changes nothing in the box", {L"AB", 0, 2}, {L"AB", 0, 2}, EDIT_KEY_BACKSPACE, {L"AB", 0, 2}},
        {"delete leaves the gap filled with 0", {L"AB", 0, 0}, {L"AB", 0, 0}, EDIT_KEY_DELETE, {L"B0", 0, 0}},
    };
    for (const KeeperCase& c : cases) {
        SCOPED_TRACE(c.name);
        CEditKeeper keeper(std::make_unique<CMaskEditRule>(2));
        keeper.Show(c.shown);
        const EditState r = keeper.Type(c.now, c.key);
        EXPECT_EQ(r.text, c.result.text);
        EXPECT_EQ(r.nFrom, c.result.nFrom);
        EXPECT_EQ(r.nTo, c.result.nTo);
        EXPECT_EQ(keeper.Shown(), r);
    }
}

TEST(EditKeeper, RefusedPasteChangesNothing)
{
    struct PasteCase {
        const char* name;
        EditState now;
        std::wstring pasted;
        EditState result;
    };
    const PasteCase cases[] = {
        {"no digit over both", {L"55", 0, 2}, L"zz", {L"55", 0, 2}},
        {"blanks only", {L"55", 0, 1}, L"  ", {L"55", 0, 1}},
        {"empty clipboard", {L"55", 1, 1}, L"", {L"55", 1, 1}},
        {"a digit among others", {L"55", 0, 2}, L"z9", {L"55", 0, 2}},
        {"more than the box holds", {L"55", 0, 2}, L"ABC", {L"55", 0, 2}},
        {"as the trace shows it", {L"55", 0, 2}, L"0x3C", {L"3C", 2, 2}},
    };
    for (const PasteCase& c : cases) {
        SCOPED_TRACE(c.name);
        CEditKeeper keeper(std::make_unique<CMaskEditRule>(2));
        keeper.Show(c.now);
        EXPECT_EQ(keeper.Paste(c.now, c.pasted), c.result);
    }
}

TEST(EditRule, DefaultPasteTypesCharacterByCharacter)
{
    const CDigitsRule rule;
    struct Case {
        EditState s;
        std::wstring pasted;
        bool taken;
        std::wstring text;
        int caret;
    };
    const Case cases[] = {
        {{L"12", 0, 2}, L"4a5", false, L"12", 0}, // taken whole or not at all
        {{L"12", 0, 2}, L" 45\r\n", true, L"45", 2},
        {{L"12", 0, 2}, L"0x5", false, L"12", 0}, // not a hexadecimal field
        {{L"12", 0, 2}, L" \t", false, L"12", 0},
        {{L"12", 1, 1}, L"x", false, L"12", 1},
        {{L"12", 2, 0}, L"--", false, L"12", 0}, // a reversed selection counts from its start
        {{L"12", 1, 2}, L"9", true, L"19", 2},
    };
    for (const Case& c : cases) {
        const EditOutcome r = rule.Paste(c.s, c.pasted);
        EXPECT_EQ(r.bTaken, c.taken) << std::string(c.pasted.begin(), c.pasted.end());
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.nCaret, c.caret);
    }
}

// Every field reads a paste the same way before taking it as written.
TEST(EditPasteText, BlanksAtTheEndsAndHexPrefixes)
{
    struct Case {
        std::wstring pasted;
        bool hex;
        std::wstring text;
    };
    const Case cases[] = {
        {L"0x3C", true, L"3C"},
        {L"0X3c", true, L"3c"},
        {L" 0x3C\r\n", true, L"3C"},
        {L"0xAA 0xBB", true, L"AA BB"},
        {L"0xAA,0xBB", true, L"AA,0xBB"}, // the comma refuses it in every field
        {L"0x", true, L"0x"},
        {L"0xg", true, L"0xg"},
        {L"10x5", true, L"10x5"},
        {L"0x10", false, L"0x10"},
        {L"\t12 \n", false, L"12"},
        {L"   ", true, L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EditPasteText(c.pasted, c.hex), c.text) << std::string(c.pasted.begin(), c.pasted.end());
}

// Changes the entry makes by itself: a removal is put into shape, an
// insertion goes through the paste, and what the rule refuses goes back.
TEST(EditKeeper, EntrysOwnChanges)
{
    struct Case {
        const char* name;
        EditState shown;
        EditState now;
        EditState result;
    };
    const Case cases[] = {
        {"cut of both digits", {L"3C", 0, 2}, {L"", 0, 0}, {L"00", 0, 0}},
        {"deleted first digit", {L"AB", 0, 0}, {L"B", 0, 0}, {L"B0", 0, 0}},
        {"dropped digit", {L"AB", 0, 0}, {L"7AB", 1, 1}, {L"7A", 1, 1}},
        {"dropped text with a digit goes back", {L"AB", 0, 0}, {L"x7AB", 2, 2}, {L"AB", 0, 0}},
        {"dropped text without one goes back", {L"AB", 1, 1}, {L"AzzB", 3, 3}, {L"AB", 1, 1}},
        {"nothing changed", {L"AB", 0, 0}, {L"AB", 1, 2}, {L"AB", 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CEditKeeper keeper(std::make_unique<CMaskEditRule>(2));
        keeper.Show(c.shown);
        EXPECT_EQ(keeper.Changed(c.now), c.result);
    }
    // The same with a rule that takes the text as it is.
    CEditKeeper digits(std::make_unique<CDigitsRule>());
    digits.Show({L"100", 3, 3});
    EXPECT_EQ(digits.Changed({L"10", 2, 2}), (EditState{L"10", 2, 2}));
    EXPECT_EQ(digits.Changed({L"1a0", 2, 2}), (EditState{L"10", 1, 1}));
    EXPECT_EQ(digits.Changed({L"1070", 3, 3}), (EditState{L"1070", 4, 4}));
}

} // namespace
