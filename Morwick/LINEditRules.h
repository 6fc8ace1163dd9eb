// Typing rules of the three frame-field edits of the demonstration dialog,
// as pure functions over (text, selection, key). The edit windows
// (LINEdit.h) only apply what these return.
//
// Texts are plain ASCII (hexadecimal digits and blanks); positions are
// character indices, 0 before the first character.
#ifndef MORWICK_LINEDITRULES_H
#define MORWICK_LINEDITRULES_H

#include <string>

#include "EditRule.h"

// The character code of backspace.
constexpr int LIN_KEY_BACKSPACE = 8;

// Length of the identifier text and of the data text in their finished form.
constexpr int LIN_ID_TEXT_LEN = 2;
constexpr int LIN_DATA_TEXT_LEN = 23;

bool IsLinHexDigit(int ch);

// A text and the caret in it.
struct LinEditText {
    std::string text;
    int caret = 0;
    bool operator==(const LinEditText& o) const { return text == o.text && caret == o.caret; }
};

// What a typed character does: swallowed (nothing happens), or passed on to
// the edit's own handling with the selection [selStart, selEnd) it then
// works on (the rules move it in places).
struct LinCharAction {
    bool bPass = false;
    int selStart = 0;
    int selEnd = 0;
};

// Character filters.
// Identifier: hexadecimal digits while the selection starts before 2;
// backspace always.
LinCharAction LinIdEditChar(const std::string& text, int selStart, int selEnd, int ch);
// Length: '0' to '8' and backspace.
LinCharAction LinDlcEditChar(const std::string& text, int selStart, int selEnd, int ch);
// Data: hexadecimal digits before position 23, stepping over the separator
// blanks; backspace deletes the digit before a blank rather than the blank.
LinCharAction LinDataEditChar(const std::string& text, int selStart, int selEnd, int ch);

// The edit's own handling of a passed character: it replaces the selection
// (backspace: deletes the selection, or the character before the caret).
LinEditText LinEditInsert(const std::string& text, int selStart, int selEnd, int ch);

// Normalisation after every change. The caret stays where the change left it
// (limited to the new text).
// Identifier: drops every character that is not a hexadecimal digit, then
// pads with '0' or cuts to 2 characters.
LinEditText LinIdNormalize(const std::string& text, int caret);
// Data: unless the text already is the finished form (eight groups of two
// hexadecimal digits separated by single blanks), keeps its hexadecimal
// digits only, pads with '0' or cuts to 16 digits and puts the blanks back
// at 2, 5, ... 20.
LinEditText LinDataNormalize(const std::string& text, int caret);
bool IsLinDataCanonical(const std::string& text);

// The whole of one typed character: filter, the edit's handling and the
// normalisation that follows. Returns false (and leaves `out` untouched)
// when the character is swallowed.
enum class LinEditKind { Id, Dlc, Data };
bool LinEditTypeChar(LinEditKind kind, const std::string& text, int selStart, int selEnd, int ch,
                     LinEditText& out);
// The normalisation of one kind (the length edit has none: unchanged).
LinEditText LinEditNormalize(LinEditKind kind, const std::string& text, int caret);

// The rule of one of the three edits (EditRule.h): a character as above,
// Delete as the entry does it followed by the normalisation, and a paste
// typed character by character, taken whole or refused whole ("0x3C" is
// read as "3C" in the identifier and the data, whose pasted blanks stand
// between groups); a key or a paste the edit does not take changes nothing.
class CLinEditRule : public CEditRule {
public:
    explicit CLinEditRule(LinEditKind kind) : m_kind(kind) {}

    EditOutcome Type(const EditState& s, int key) const override;
    EditOutcome Normalize(const std::wstring& text, int nCaret) const override;
    bool IsHex() const override { return m_kind != LinEditKind::Dlc; }
    bool TakesBlanks() const override { return m_kind == LinEditKind::Data; }

private:
    LinEditKind m_kind;
};

#endif
