// The three frame-field edits of the demonstration dialog: thin text
// controls over the typing rules of LINEditRules.h.
#ifndef MORWICK_LINEDIT_H
#define MORWICK_LINEDIT_H

#include <wx/textctrl.h>

#include "LINEditRules.h"

class wxMenu;

// Common part: filters typed characters and, for the identifier and the
// data, puts the text back into its finished form after every change
// (typing, paste, cut, delete). The edits always insert: the Insert key
// does not switch them to overwriting, which would remove the character
// after the caret before the rules see the typed one.
class CLINEditBase : public wxTextCtrl {
public:
    CLINEditBase(LinEditKind kind, wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);

    // The edit's own right-click menu: cut, copy, paste, delete, select
    // all, each enabled as the selection and the clipboard allow. A chosen
    // entry changes the text the way the matching key does, so the change
    // handler puts the result into shape.
    wxMenu* CreateEditMenu();

protected:
    void OnChar(wxKeyEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnTextChanged(wxCommandEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnEditMenu(wxCommandEvent& event);

private:
    // What a typed character does. Returns whether the character was taken.
    bool TypeChar(int ch);
    void Apply(const LinEditText& t);
    // Leaves the native entry's overwrite mode, if anything switched it on.
    void KeepInsertMode();

    LinEditKind m_kind;
};

class CLINIDEdit : public CLINEditBase {
public:
    CLINIDEdit(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize)
        : CLINEditBase(LinEditKind::Id, parent, id, pos, size)
    {
    }
};

class CLINDLCEdit : public CLINEditBase {
public:
    CLINDLCEdit(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize)
        : CLINEditBase(LinEditKind::Dlc, parent, id, pos, size)
    {
    }
};

class CLINDataEdit : public CLINEditBase {
public:
    CLINDataEdit(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize)
        : CLINEditBase(LinEditKind::Data, parent, id, pos, size)
    {
    }
};

#endif
