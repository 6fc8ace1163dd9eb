#include "TextCodec.h"

#include <cerrno>
#include <iconv.h>

bool ConvertText(const std::string& text, const char* from, const char* to, std::string& out)
{
    out.clear();
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string result;
    result.resize(text.size() * 4 + 16);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* dst = &result[0];
    size_t outLeft = result.size();
    bool ok = true;
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) == static_cast<size_t>(-1)) {
            if (errno == E2BIG) {
                size_t used = static_cast<size_t>(dst - result.data());
                result.resize(result.size() * 2);
                dst = &result[0] + used;
                outLeft = result.size() - used;
                continue;
            }
            ok = false; // EILSEQ (no form in the target) or EINVAL (cut sequence)
            break;
        }
    }
    if (ok && iconv(cd, nullptr, nullptr, &dst, &outLeft) == static_cast<size_t>(-1))
        ok = false;
    iconv_close(cd);
    if (!ok)
        return false;
    result.resize(static_cast<size_t>(dst - result.data()));
    out.swap(result);
    return true;
}

bool Utf8ToGbk(const std::string& utf8, std::string& out)
{
    return ConvertText(utf8, "UTF-8", "GBK", out);
}

bool GbkToUtf8(const std::string& gbk, std::string& out)
{
    return ConvertText(gbk, "GBK", "UTF-8", out);
}
