// One way for every small input field of the programs (the ribbon's
// hexadecimal boxes, the send dialog's boxes, the demonstration program's
// frame fields): a rule, without a window, says what a typed key, a paste or
// a change the entry made by itself does to the text, and a keeper holds
// what the edit showed so that a refused key or paste changes nothing at
// all: the text, the selection and the caret stay as they were.
//
// Positions are character indices of the text (0 = before the first
// character); a selection is [nFrom, nTo), a caret nFrom == nTo.
#ifndef TARVEL_INTERFACECLASS_EDITRULE_H
#define TARVEL_INTERFACECLASS_EDITRULE_H

#include <memory>
#include <string>

// The keys a rule sees besides printable characters.
constexpr int EDIT_KEY_BACKSPACE = 8;
constexpr int EDIT_KEY_DELETE = 127;

// An edit's text and selection.
struct EditState {
    std::wstring text;
    int nFrom = 0;
    int nTo = 0;
    bool operator==(const EditState& o) const { return text == o.text && nFrom == o.nFrom && nTo == o.nTo; }
    bool operator!=(const EditState& o) const { return !(*this == o); }
};

// What an action makes of the text: bTaken false means refused, nothing
// changes; otherwise the new text with the caret (no selection).
struct EditOutcome {
    bool bTaken = false;
    std::wstring text;
    int nCaret = 0;
};

// What a change replaced: the characters [nFrom, nTo) of the text before
// became `inserted`. The common start is not counted past the caret the
// entry left (this tells which of two equal characters went).
struct EditStretch {
    int nFrom = 0;
    int nTo = 0;
    std::wstring inserted;
};
EditStretch EditChangedStretch(const std::wstring& before, const std::wstring& after, int nCaretAfter);

// A blank of a paste: space, tab or line end.
bool IsEditBlank(wchar_t c);

// A paste as every field reads it, before the field takes it as written:
// the blanks at its ends go and, in a field of hexadecimal numbers, so does
// the "0x" or "0X" before each number ("0x3C" is read as "3C", "0x11 0x22"
// as "11 22"; the trace shows identifiers as "0x3C"). Nothing else is
// changed: a character the field does not take refuses the whole paste.
std::wstring EditPasteText(const std::wstring& pasted, bool bHex);

class CEditRule {
public:
    virtual ~CEditRule() = default;

    // A typed character, Backspace or Delete on the text as shown.
    virtual EditOutcome Type(const EditState& s, int key) const = 0;
    // Pasted text over the selection, read by EditPasteText. By default its
    // characters are typed one after the other, as the user would type
    // them (blanks passed over in a field of blank-separated groups): the
    // paste is taken when every one of them is taken, and refused whole
    // when one is not or nothing is left to type. A paste never becomes
    // another value.
    virtual EditOutcome Paste(const EditState& s, const std::wstring& pasted) const;
    // A field of hexadecimal numbers (a paste's "0x" goes).
    virtual bool IsHex() const { return false; }
    // A field whose text separates groups with blanks: the blanks of a
    // paste stand between groups and are passed over.
    virtual bool TakesBlanks() const { return false; }
    // The text put into shape after a change (the caret kept where it
    // stands, within the text). By default the text stays as it is.
    virtual EditOutcome Normalize(const std::wstring& text, int nCaret) const;
    // A change the entry made by itself (a cut, a drop, a middle-click
    // paste): `before` is what the edit showed, `after` what the entry
    // holds now, its caret at nCaretAfter (this tells which of two equal
    // characters went). The removed characters count as a selection and the
    // inserted ones as pasted over it; a removal alone is put into shape.
    // Refused: the text goes back to `before`, the caret to nCaret (where
    // the change began).
    virtual EditOutcome Change(const std::wstring& before, const std::wstring& after, int nCaretAfter) const;

    // A plain text (the number boxes) takes a typed character where the
    // entry puts it, after the entry took out the selection or, overwriting,
    // the character at the caret; a shaped text (the default) decides the
    // character on the text and selection shown when the key went down.
    virtual bool IsPlainText() const { return false; }

    // A text set by the program, in shape.
    std::wstring Fit(const std::wstring& text) const { return Normalize(text, 0).text; }

protected:
    // Backspace or Delete as the entry does them: the selection goes, or
    // the character before (Backspace) or at (Delete) the caret; then the
    // text is put into shape. Refused when there is nothing to remove.
    EditOutcome Removed(const EditState& s, int key) const;
};

// The edit's memory between its events. A typed character reaches the
// edit when the entry is about to insert it, and by then the entry may
// already have taken out the selection (or, overwriting, the character at
// the caret): the character is then decided on the text and selection the
// edit showed when the key went down, and a refused one puts exactly those
// back.
class CEditKeeper {
public:
    explicit CEditKeeper(std::unique_ptr<CEditRule> rule);

    CEditRule& Rule() { return *m_rule; }
    const CEditRule& Rule() const { return *m_rule; }

    // What the edit shows now (a key went down, the program set a text).
    void Show(const EditState& s) { m_shown = s; }
    const EditState& Shown() const { return m_shown; }

    // Each returns what the edit is to show afterwards (equal to `now` when
    // nothing is to change) and keeps it as shown.
    // A typed character; `now` is the entry as the character arrives.
    EditState Type(const EditState& now, int key);
    // Text pasted over the selection of `now`.
    EditState Paste(const EditState& now, const std::wstring& pasted);
    // The entry's text changed without the edit (see CEditRule::Change).
    EditState Changed(const EditState& now);

private:
    EditState Keep(const EditState& s);

    std::unique_ptr<CEditRule> m_rule;
    EditState m_shown;
};

#endif
