// The toolkit's own texts (message-box and file-dialog buttons, stock
// labels) in the user's language, with numbers and characters left as the
// programs read and write them. Each case runs in a child: a locale is the
// whole process's.
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <functional>
#include <string>

#include <glib.h>
#include <wx/init.h>
#include <wx/stockitem.h>

#include "ChildOutput.h"
#include "ChineseLocale.h"
#include "TempFolder.h"
#include "ToolkitLanguage.h"

namespace {

// What the toolkit would show, after the start's call, in a child whose
// environment prepare sets: GTK's OK button, the toolkit's Cancel label,
// then the numeric and character categories.
std::string ToolkitTextsIn(const std::function<void()>& prepare)
{
    return OutputOfChild([&] {
        prepare();
        wxInitializer init;
        UseUserLanguageForToolkitTexts();
        return std::string(g_dgettext("gtk30", "_OK")) + "|" +
               wxGetStockLabel(wxID_CANCEL, wxSTOCK_NOFLAGS).utf8_string() + "|" +
               std::setlocale(LC_NUMERIC, nullptr) + "|" + std::setlocale(LC_CTYPE, nullptr);
    });
}

} // namespace

class ToolkitLanguage : public TempFolderTest {};

TEST_F(ToolkitLanguage, ChineseUserGetsChineseButtonsAndKeepsNumbers)
{
    const std::filesystem::path locales = dir / "locales";
    if (!BuildChineseLocale(locales) || !std::filesystem::exists("/usr/share/locale/zh_CN/LC_MESSAGES/gtk30.mo") ||
        !std::filesystem::exists("/usr/share/locale/zh_CN/LC_MESSAGES/wxstd-3.2.mo"))
        GTEST_SKIP() << "no Chinese locale or catalogues here (localedef, wx3.2-i18n): the toolkit's texts in "
                        "Chinese are not checked";
    EXPECT_EQ(ToolkitTextsIn([&] { UseChineseLocaleFrom(locales); }), "确定(_O)|取消|C|C.UTF-8");
}

TEST_F(ToolkitLanguage, WithoutALanguageNothingChanges)
{
    for (const char* lang : {"", "C", "C.UTF-8", "POSIX", "xx_YY.UTF-8"}) {
        SCOPED_TRACE(lang);
        EXPECT_EQ(ToolkitTextsIn([&] {
                      ::unsetenv("LC_ALL");
                      ::unsetenv("LC_MESSAGES");
                      ::unsetenv("LANGUAGE");
                      if (*lang)
                          ::setenv("LANG", lang, 1);
                      else
                          ::unsetenv("LANG");
                  }),
                  "_OK|Cancel|C|C");
    }
}
