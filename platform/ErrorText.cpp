#include "ErrorText.h"

#include <atomic>
#include <cstring>

#include <locale.h>

namespace {

// The messages locale of UseUserMessageLocale, with UTF-8 characters so the
// reasons fit the program's own texts whatever the user's character set.
std::atomic<locale_t> g_messages{static_cast<locale_t>(0)};

} // namespace

void UseUserMessageLocale()
{
    if (g_messages.load()) return;
    locale_t base = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!base) return;
    locale_t loc = ::newlocale(LC_MESSAGES_MASK, "", base);
    if (!loc) {
        ::freelocale(base);
        return;
    }
    locale_t none = static_cast<locale_t>(0);
    if (!g_messages.compare_exchange_strong(none, loc)) ::freelocale(loc);
}

std::string SystemErrorText(int err)
{
    if (const locale_t loc = g_messages.load()) return ::strerror_l(err, loc);
    // Without the user's locale: the C library's words in the process's
    // locale, through the thread-safe call.
    char buf[256];
    const char* text = ::strerror_r(err, buf, sizeof buf);
    return text ? text : std::string();
}
