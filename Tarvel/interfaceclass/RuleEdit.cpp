#include "RuleEdit.h"

#include <wx/clipbrd.h>

#include <algorithm>

#ifdef TRACE_USE_GTK
#include <gtk/gtk.h>
#endif

namespace {

#ifdef TRACE_USE_GTK
const char* const kComposing = "lin-composing";

GtkEditable* EditableOf(const wxTextCtrl* edit)
{
    GtkWidget* w = edit->GetHandle();
    return w && GTK_IS_ENTRY(w) ? GTK_EDITABLE(w) : nullptr;
}

// The entry shows a composition of its input method, or none.
void OnPreeditChanged(GtkEntry* entry, gchar* preedit, gpointer)
{
    g_object_set_data(G_OBJECT(entry), kComposing, GINT_TO_POINTER(preedit && *preedit ? 1 : 0));
}

// The entry takes out the selection for a character its input method
// committed (it does so before the character is inserted): the selection
// stays, and the edit decides the character over it.
void OnDeleteText(GtkEditable* editable, gint nStart, gint nEnd, gpointer data)
{
    const auto* edit = static_cast<const wxTextCtrl*>(data);
    gint from = 0, to = 0;
    if (edit->m_imKeyEvent && gtk_editable_get_selection_bounds(editable, &from, &to) && from == nStart &&
        to == nEnd)
        g_signal_stop_emission_by_name(editable, "delete-text");
}
#endif

} // namespace

void KeepCompositionKeys(wxTextCtrl* edit)
{
#ifdef TRACE_USE_GTK
    GtkEditable* editable = EditableOf(edit);
    if (!editable)
        return;
    g_signal_connect(editable, "preedit-changed", G_CALLBACK(OnPreeditChanged), nullptr);
    edit->Bind(wxEVT_CHAR_HOOK, [edit](wxKeyEvent& event) {
        const int code = event.GetKeyCode();
        if (!IsComposing(edit) || (code != WXK_ESCAPE && code != WXK_RETURN && code != WXK_NUMPAD_ENTER)) {
            event.Skip();
            return;
        }
        // Handled here, so the dialog does not see it: the key goes to the
        // entry's input method, as the toolkit passes a key the program
        // leaves alone (what it commits reaches the field as a character).
        GdkEvent* key = gtk_get_current_event();
        if (key && key->type == GDK_KEY_PRESS) {
            edit->m_imKeyEvent = &key->key;
            gtk_entry_im_context_filter_keypress(GTK_ENTRY(EditableOf(edit)), &key->key);
            edit->m_imKeyEvent = nullptr;
        }
        if (key)
            gdk_event_free(key);
    });
#else
    (void)edit;
#endif
}

bool IsComposing(const wxTextCtrl* edit)
{
#ifdef TRACE_USE_GTK
    GtkEditable* editable = EditableOf(edit);
    return editable && g_object_get_data(G_OBJECT(editable), kComposing) != nullptr;
#else
    (void)edit;
    return false;
#endif
}

wxString ClipboardText()
{
    wxString pasted;
    if (wxTheClipboard->Open()) {
        if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) || wxTheClipboard->IsSupported(wxDF_TEXT)) {
            wxTextDataObject data;
            if (wxTheClipboard->GetData(data))
                pasted = data.GetText();
        }
        wxTheClipboard->Close();
    }
    return pasted;
}

CRuleEdit::CRuleEdit(wxWindow* parent, wxWindowID id, std::unique_ptr<CEditRule> rule, const wxString& text,
                     const wxPoint& pos, const wxSize& size, long style)
    : wxTextCtrl(parent, id, wxString(), pos, size, style), m_keeper(std::move(rule))
{
    Bind(wxEVT_KEY_DOWN, &CRuleEdit::OnKeyDown, this);
    Bind(wxEVT_CHAR, &CRuleEdit::OnChar, this);
    Bind(wxEVT_TEXT, &CRuleEdit::OnText, this);
    Bind(wxEVT_TEXT_PASTE, &CRuleEdit::OnPaste, this);
    KeepCompositionKeys(this);
#ifdef TRACE_USE_GTK
    if (GtkEditable* editable = EditableOf(this))
        g_signal_connect(editable, "delete-text", G_CALLBACK(OnDeleteText), this);
#endif
    ChangeValue(text);
}

CRuleEdit::~CRuleEdit()
{
#ifdef TRACE_USE_GTK
    if (m_nReselect)
        g_source_remove(m_nReselect);
#endif
}

int CRuleEdit::TypedBy(const wxKeyEvent& event)
{
#ifdef TRACE_USE_GTK
    // The key's own symbol, Shift and the level included (the key event's
    // Unicode key is the unshifted one when the key goes down).
    return static_cast<int>(gdk_keyval_to_unicode(event.GetRawKeyCode()));
#else
    return static_cast<int>(event.GetUnicodeKey());
#endif
}

void CRuleEdit::Select(int nFrom, int nTo)
{
#ifdef TRACE_USE_GTK
    if (GtkEditable* editable = EditableOf(this)) {
        // The entry's caret is at the selection's second end.
        if (m_nCaretAtKey == nFrom)
            gtk_editable_select_region(editable, nTo, nFrom);
        else
            gtk_editable_select_region(editable, nFrom, nTo);
        return;
    }
#endif
    SetSelection(nFrom, nTo);
}

void CRuleEdit::ReselectAfterEntry()
{
#ifdef TRACE_USE_GTK
    // Before any further event: the next key goes to the selection shown.
    if (!m_nReselect)
        m_nReselect = g_idle_add_full(G_PRIORITY_HIGH, reinterpret_cast<GSourceFunc>(&CRuleEdit::Reselect), this,
                                      nullptr);
#endif
}

int CRuleEdit::Reselect(void* self)
{
    auto* edit = static_cast<CRuleEdit*>(self);
    edit->m_nReselect = 0;
    const EditState& s = edit->m_keeper.Shown();
    if (edit->GetValue().ToStdWstring() == s.text && edit->Now() != s)
        edit->Select(s.nFrom, s.nTo);
    return 0;
}

EditState CRuleEdit::Now() const
{
    long from = 0, to = 0;
    GetSelection(&from, &to);
    return EditState{GetValue().ToStdWstring(), static_cast<int>(from), static_cast<int>(to)};
}

void CRuleEdit::DoSetValue(const wxString& value, int flags)
{
    long from = 0, to = 0;
    GetSelection(&from, &to);
    const std::wstring fitted = Rule().Fit(value.ToStdWstring());
    const long len = static_cast<long>(fitted.size());
    from = std::min(from, len);
    to = std::min(to, len);
    // Known before the change notification runs.
    m_keeper.Show(EditState{fitted, static_cast<int>(from), static_cast<int>(to)});
    wxTextCtrl::DoSetValue(wxString(fitted), flags);
    SetSelection(from, to);
}

void CRuleEdit::Refit()
{
    const EditState now = Now();
    const EditOutcome r = Rule().Normalize(now.text, now.nFrom);
    Show(r.text == now.text ? now : EditState{r.text, r.nCaret, r.nCaret}, false);
}

void CRuleEdit::Show(const EditState& s, bool bNotify)
{
    m_keeper.Show(s);
    const bool bText = GetValue().ToStdWstring() != s.text;
    if (bText)
        wxTextCtrl::DoSetValue(wxString(s.text), bNotify ? SetValue_SendEvent : SetValue_NoEvent);
    // A selection shown as it stands is left alone (with its caret end).
    if (bText || Now() != s)
        Select(s.nFrom, s.nTo);
}

void CRuleEdit::OnKeyDown(wxKeyEvent& event)
{
    // What the edit shows as the key goes down: the entry may change it
    // before the character arrives.
    m_keeper.Show(Now());
    m_nCaretAtKey = static_cast<int>(GetInsertionPoint());
    // While an input method composes, every key is the input method's; what
    // it commits comes as a character and is decided then.
    if (IsComposing(this)) {
        event.Skip();
        return;
    }
    // A character the rule refuses never reaches the entry, which would
    // take the selection out for it first.
    const int key = TypedBy(event);
    if (key >= 32 && key != EDIT_KEY_DELETE && !event.ControlDown() && !event.AltDown() && !event.MetaDown() &&
        !Rule().Type(m_keeper.Shown(), key).bTaken)
        return;
    event.Skip();
}

void CRuleEdit::OnChar(wxKeyEvent& event)
{
    int key = static_cast<int>(event.GetUnicodeKey());
    const int code = event.GetKeyCode();
    if (code == WXK_DELETE || code == WXK_NUMPAD_DELETE)
        key = EDIT_KEY_DELETE;
    else if (code == WXK_BACK)
        key = EDIT_KEY_BACKSPACE;
    const bool bRemoval = key == EDIT_KEY_BACKSPACE || key == EDIT_KEY_DELETE;
    // Caret keys, Tab, Enter, Escape and shortcuts keep their usual work
    // (a cut or a word deleted comes back as a change of the text).
    if (key == WXK_NONE || (key < 32 && !bRemoval) || event.ControlDown() || event.AltDown() ||
        event.MetaDown() || (bRemoval && event.GetModifiers() != wxMOD_NONE)) {
        event.Skip();
        return;
    }
    // The character is never inserted by the entry itself. The owner hears
    // of a change only when the text differs from what the user saw.
    const EditState now = Now();
    const std::wstring before = now.text == m_keeper.Shown().text ? now.text : m_keeper.Shown().text;
    const EditState s = m_keeper.Type(now, key);
    Show(s, s.text != before);
#ifdef TRACE_USE_GTK
    if (m_imKeyEvent && s.nFrom != s.nTo)
        ReselectAfterEntry();
#endif
}

void CRuleEdit::OnText(wxCommandEvent& event)
{
    event.Skip();
    const EditState now = Now();
    if (now.text == m_keeper.Shown().text)
        return;
    // Changed by the entry itself: read as the rule takes it.
    Show(m_keeper.Changed(now), false);
}

void CRuleEdit::OnPaste(wxClipboardTextEvent&)
{
    // The entry never pastes by itself: a paste the rule refuses changes
    // nothing.
    const EditState now = Now();
    const EditState s = m_keeper.Paste(now, ClipboardText().ToStdWstring());
    if (s != now)
        Show(s, true);
}
