// Edit of the send dialog's numbers: it takes decimal digits only. A typed
// character other than a digit is refused, and so is a paste or a drop that
// would bring anything but digits; the text then stays as it was, with its
// selection (the rule is CNumberRule's).
#ifndef TARVEL_SEND_NUMBEREDIT_H
#define TARVEL_SEND_NUMBEREDIT_H

#include "RuleEdit.h"

class CNumberEdit : public CRuleEdit {
public:
    CNumberEdit(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize);
};

#endif
