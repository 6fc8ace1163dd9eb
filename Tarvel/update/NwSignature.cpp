#include "NwSignature.h"

#include <sodium.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {

bool ReadAll(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::string Trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

} // namespace

std::string NwToHex(const unsigned char* p, size_t n)
{
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += hex[p[i] >> 4];
        s += hex[p[i] & 15];
    }
    return s;
}

bool NwFromHex(const std::string& text, unsigned char* out, size_t n)
{
    if (text.size() != 2 * n)
        return false;
    auto digit = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < n; ++i) {
        const int hi = digit(text[2 * i]), lo = digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return true;
}

NwSignResult NwVerifyFileSignature(const std::string& strFile, const std::string& strSigFile,
                                   const std::string& strPublicKeyHex)
{
    const std::string keyText = Trim(strPublicKeyHex);
    if (keyText.empty())
        return NwSignResult::NoKey;
    unsigned char key[crypto_sign_PUBLICKEYBYTES];
    if (!NwFromHex(keyText, key, sizeof key))
        return NwSignResult::BadKey;
    if (sodium_init() < 0)
        return NwSignResult::Invalid;

    std::string sigText;
    if (!ReadAll(strSigFile, sigText))
        return NwSignResult::NoSignature;
    unsigned char sig[crypto_sign_BYTES];
    if (sigText.size() == sizeof sig) {
        std::copy(sigText.begin(), sigText.end(), sig);
    } else if (!NwFromHex(Trim(sigText), sig, sizeof sig)) {
        return NwSignResult::NoSignature;
    }
    std::string data;
    if (!ReadAll(strFile, data))
        return NwSignResult::Unreadable;
    if (crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                    key) != 0)
        return NwSignResult::Invalid;
    return NwSignResult::Valid;
}
