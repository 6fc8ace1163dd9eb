// The three frame-field edits of the demonstration dialog: thin text
// controls over the rules of LINEditRules.h.
#ifndef MORWICK_LINEDIT_H
#define MORWICK_LINEDIT_H

#include "LINEditRules.h"
#include "RuleEdit.h"

class wxMenu;

// Common part: typed characters, pastes and every other change (cut,
// delete, a drop) go through the edit's rule, which keeps the identifier and
// the data in their finished form; a refused key or a paste the edit cannot
// take as written changes nothing. The edits always insert: the Insert key
// does not switch them to overwriting.
class CLINEditBase : public CRuleEdit {
public:
    CLINEditBase(LinEditKind kind, wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);

    // The edit's own right-click menu: cut, copy, paste, delete, select
    // all, each enabled as the selection and the clipboard allow. A chosen
    // entry changes the text the way the matching key does, so the change
    // handler puts the result into shape.
    wxMenu* CreateEditMenu();

protected:
    void OnKeyDown(wxKeyEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnEditMenu(wxCommandEvent& event);

private:
    // Leaves the native entry's overwrite mode, if anything switched it on.
    void KeepInsertMode();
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
