#include "LINEdit.h"

#include <wx/menu.h>

#include <memory>

#ifdef MORWICK_USE_GTK
#include <gtk/gtk.h>
#endif

namespace {

#ifdef MORWICK_USE_GTK
// The entry's key binding for Insert (and keypad Insert): swallowed, so the
// entry stays in insert mode.
void StopToggleOverwrite(GtkEntry* entry, gpointer)
{
    g_signal_stop_emission_by_name(entry, "toggle-overwrite");
}
#endif

} // namespace

CLINEditBase::CLINEditBase(LinEditKind kind, wxWindow* parent, wxWindowID id, const wxPoint& pos,
                           const wxSize& size)
    : CRuleEdit(parent, id, std::make_unique<CLinEditRule>(kind), wxEmptyString, pos, size, wxBORDER_SUNKEN)
{
#ifdef MORWICK_USE_GTK
    if (GTK_IS_ENTRY(GetHandle()))
        g_signal_connect(GetHandle(), "toggle-overwrite", G_CALLBACK(StopToggleOverwrite), nullptr);
#endif
    KeepInsertMode();
    Bind(wxEVT_KEY_DOWN, &CLINEditBase::OnKeyDown, this);
    Bind(wxEVT_CONTEXT_MENU, &CLINEditBase::OnContextMenu, this);
    Bind(wxEVT_MENU, &CLINEditBase::OnEditMenu, this, wxID_CUT);
    Bind(wxEVT_MENU, &CLINEditBase::OnEditMenu, this, wxID_COPY);
    Bind(wxEVT_MENU, &CLINEditBase::OnEditMenu, this, wxID_PASTE);
    Bind(wxEVT_MENU, &CLINEditBase::OnEditMenu, this, wxID_DELETE);
    Bind(wxEVT_MENU, &CLINEditBase::OnEditMenu, this, wxID_SELECTALL);
}

void CLINEditBase::KeepInsertMode()
{
#ifdef MORWICK_USE_GTK
    if (GTK_IS_ENTRY(GetHandle()) && gtk_entry_get_overwrite_mode(GTK_ENTRY(GetHandle())))
        gtk_entry_set_overwrite_mode(GTK_ENTRY(GetHandle()), FALSE);
#endif
}

void CLINEditBase::OnKeyDown(wxKeyEvent& event)
{
    // Before the entry handles the key: an overwriting entry would remove
    // the character after the caret before the typed one arrives.
    KeepInsertMode();
    event.Skip();
}

wxMenu* CLINEditBase::CreateEditMenu()
{
    long from = 0, to = 0;
    GetSelection(&from, &to);
    const bool bSelected = from != to;
    auto* menu = new wxMenu;
    menu->Append(wxID_CUT, wxString::FromUTF8("剪切(&T)"))->Enable(bSelected && IsEditable());
    menu->Append(wxID_COPY, wxString::FromUTF8("复制(&C)"))->Enable(bSelected);
    menu->Append(wxID_PASTE, wxString::FromUTF8("粘贴(&P)"))->Enable(IsEditable());
    menu->Append(wxID_DELETE, wxString::FromUTF8("删除(&D)"))->Enable(bSelected && IsEditable());
    menu->AppendSeparator();
    menu->Append(wxID_SELECTALL, wxString::FromUTF8("全选(&A)"))->Enable(!IsEmpty());
    return menu;
}

void CLINEditBase::OnContextMenu(wxContextMenuEvent& event)
{
    // The edit's own menu, not the dialog's: the event stops here.
    std::unique_ptr<wxMenu> menu(CreateEditMenu());
    wxPoint pos = event.GetPosition();
    pos = pos == wxDefaultPosition ? wxPoint(0, GetSize().y) : ScreenToClient(pos);
    PopupMenu(menu.get(), pos);
}

void CLINEditBase::OnEditMenu(wxCommandEvent& event)
{
    // The same paths as the keys: the rule shapes the result.
    long from = 0, to = 0;
    GetSelection(&from, &to);
    switch (event.GetId()) {
    case wxID_CUT:
        Cut();
        break;
    case wxID_COPY:
        Copy();
        break;
    case wxID_PASTE:
        Paste();
        break;
    case wxID_DELETE:
        if (from != to)
            Remove(from, to);
        break;
    case wxID_SELECTALL:
        SelectAll();
        break;
    }
}
