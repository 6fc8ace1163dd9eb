#include "TextCodec.h"

#include <cerrno>
#include <iconv.h>

namespace {

// One conversion of the whole text. With bReplace, a byte that does not
// begin a character of `from` (or begins one cut off at the end) becomes
// "?" and the conversion goes on after it; *pReplaced tells whether any
// did. Without it such a byte, or a character `to` has no form for, fails
// the conversion.
bool Convert(const std::string& text, const char* from, const char* to, std::string& out, bool bReplace,
             bool* pReplaced)
{
    out.clear();
    if (pReplaced) *pReplaced = false;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string result;
    result.resize(text.size() * 4 + 16);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* dst = &result[0];
    size_t outLeft = result.size();
    auto grow = [&] {
        size_t used = static_cast<size_t>(dst - result.data());
        result.resize(result.size() * 2);
        dst = &result[0] + used;
        outLeft = result.size() - used;
    };
    bool ok = true;
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) == static_cast<size_t>(-1)) {
            if (errno == E2BIG) {
                grow();
                continue;
            }
            // EILSEQ (not a character, or no form in the target) or EINVAL
            // (a character cut off at the end).
            if (!bReplace) {
                ok = false;
                break;
            }
            if (outLeft < 1) grow();
            *dst++ = '?';
            --outLeft;
            ++in;
            --inLeft;
            if (pReplaced) *pReplaced = true;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    while (ok && iconv(cd, nullptr, nullptr, &dst, &outLeft) == static_cast<size_t>(-1)) {
        if (errno != E2BIG)
            ok = false;
        else
            grow();
    }
    iconv_close(cd);
    if (!ok)
        return false;
    result.resize(static_cast<size_t>(dst - result.data()));
    out.swap(result);
    return true;
}

} // namespace

bool ConvertText(const std::string& text, const char* from, const char* to, std::string& out)
{
    return Convert(text, from, to, out, false, nullptr);
}

bool Utf8ToGbk(const std::string& utf8, std::string& out)
{
    return ConvertText(utf8, "UTF-8", "GBK", out);
}

bool GbkToUtf8(const std::string& gbk, std::string& out)
{
    return ConvertText(gbk, "GBK", "UTF-8", out);
}

bool GbkToUtf8Replacing(const std::string& gbk, std::string& out)
{
    bool replaced = false;
    if (!Convert(gbk, "GBK", "UTF-8", out, true, &replaced))
        return false;
    return !replaced;
}
