#include "ToolkitLanguage.h"

#include <clocale>
#include <cstring>

#include <wx/intl.h>
#include <wx/translation.h>
#include <wx/uilocale.h>

void UseUserLanguageForToolkitTexts()
{
    // GTK translates its own buttons through the messages category, which
    // the toolkit leaves at "C" when it starts. Without a language of the
    // user's (or without that locale on the system) nothing changes.
    const char* messages = std::setlocale(LC_MESSAGES, "");
    if (!messages || std::strcmp(messages, "C") == 0 || std::strncmp(messages, "C.", 2) == 0 ||
        std::strcmp(messages, "POSIX") == 0) {
        std::setlocale(LC_MESSAGES, "C");
        return;
    }
    // Translations come out in the character set of the characters
    // category: UTF-8, as the toolkit and the program's texts are (in "C"
    // they would turn into question marks, and GLib fails on the system's
    // reasons it cannot convert).
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) {
        std::setlocale(LC_MESSAGES, "C");
        return;
    }
    auto* translations = new wxTranslations;
    translations->SetLanguage(wxUILocale::GetLanguageCanonicalName(wxUILocale::GetSystemLanguage()));
    translations->AddStdCatalog();
    wxTranslations::Set(translations);
}
