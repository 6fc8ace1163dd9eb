/*
 * Checks and makes Ed25519ph signatures with libsodium's streaming state. HashFile feeds the name,
 * a zero byte and the file's bytes into that state, and NwVerifyFileSignature and NwSignFile both
 * finish it, so signer and checker hash the same message. Verification parses the key, then the
 * signature, before it reads the file, so bad text is reported without touching fd.
 */
#include "NwSignature.h"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

// These checks stop a build against a libsodium whose sizes differ from the header's fixed
// constants.
static_assert(kNwSignatureBytes == crypto_sign_BYTES, "signature size");
static_assert(kNwPublicKeyBytes == crypto_sign_PUBLICKEYBYTES, "public key size");
static_assert(kNwSecretKeyBytes == crypto_sign_SECRETKEYBYTES, "secret key size");

namespace {

// Pieces the file is read in.
constexpr size_t kPiece = 64 * 1024;

std::string Trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    // Example: "  ab\n" gives b = 2 and last = 3, so the length is 2 and the result is "ab".
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Feeds the signed message of the file open as fd into state: the name, a
// zero byte, then the file's bytes from its start.
NwSignResult HashFile(crypto_sign_state& state, int fd, const std::string& strName,
                      const std::atomic<int>* pCancel)
{
    crypto_sign_init(&state);
    crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(strName.data()), strName.size());
    const unsigned char zero = 0;
    crypto_sign_update(&state, &zero, 1);
    std::vector<unsigned char> piece(kPiece);
    // pread at an explicit offset starts at byte 0 whatever fd's position is, and leaves that
    // position unchanged.
    for (off_t at = 0;;) {
        // The flag is checked before each piece, so at most one 64 KiB piece is read after it is
        // set.
        if (pCancel && pCancel->load())
            return NwSignResult::Cancelled;
        const ssize_t n = ::pread(fd, piece.data(), piece.size(), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return NwSignResult::Unreadable;
        // Valid here only means the whole file was fed in; the caller still has to finish the
        // signature.
        if (n == 0)
            return NwSignResult::Valid;
        crypto_sign_update(&state, piece.data(), size_t(n));
        at += n;
    }
}

} // namespace

std::string NwSignedName(const std::string& strRemoteFile)
{
    const size_t start = strRemoteFile.find_first_not_of('/');
    // Example: "//a/b.qxa" becomes "a/b.qxa"; a name made only of slashes becomes empty.
    return start == std::string::npos ? std::string() : strRemoteFile.substr(start);
}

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
    // The length must match exactly, so white space is not allowed here; callers trim first.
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

bool NwParseSignature(const std::string& strText, unsigned char* pSig)
{
    if (strText.size() > kNwMaxSignatureFile)
        return false;
    // Exactly 64 bytes is taken as a raw signature even if it looks like hex. A hex signature
    // needs 128 digits.
    if (strText.size() == kNwSignatureBytes) {
        std::copy(strText.begin(), strText.end(), pSig);
        return true;
    }
    // Example: 128 digits followed by "\r\n" is 130 bytes; trimming leaves the 128 digits.
    return NwFromHex(Trim(strText), pSig, kNwSignatureBytes);
}

NwSignResult NwParsePublicKey(const std::string& strPublicKeyHex, unsigned char* pKey)
{
    const std::string keyText = Trim(strPublicKeyHex);
    // White space alone counts as NoKey, not BadKey, so a missing key can be told apart from a
    // malformed one.
    if (keyText.empty())
        return NwSignResult::NoKey;
    return NwFromHex(keyText, pKey, kNwPublicKeyBytes) ? NwSignResult::Valid : NwSignResult::BadKey;
}

NwSignResult NwVerifyFileSignature(int fd, const std::string& strName, const std::string& strSigText,
                                   const std::string& strPublicKeyHex, const std::atomic<int>* pCancel)
{
    unsigned char key[kNwPublicKeyBytes];
    const NwSignResult keyResult = NwParsePublicKey(strPublicKeyHex, key);
    if (keyResult != NwSignResult::Valid)
        return keyResult;
    unsigned char sig[kNwSignatureBytes];
    if (!NwParseSignature(strSigText, sig))
        return NwSignResult::NoSignature;
    // If the library cannot start, the file is refused as Invalid.
    if (sodium_init() < 0)
        return NwSignResult::Invalid;
    if (fd < 0)
        return NwSignResult::Unreadable;
    crypto_sign_state state;
    const NwSignResult read = HashFile(state, fd, strName, pCancel);
    if (read != NwSignResult::Valid)
        return read;
    return crypto_sign_final_verify(&state, sig, key) == 0 ? NwSignResult::Valid : NwSignResult::Invalid;
}

bool NwSignFile(int fd, const std::string& strName, const unsigned char* pSecretKey, unsigned char* pSig)
{
    if (sodium_init() < 0 || fd < 0)
        return false;
    crypto_sign_state state;
    if (HashFile(state, fd, strName, nullptr) != NwSignResult::Valid)
        return false;
    return crypto_sign_final_create(&state, pSig, nullptr, pSecretKey) == 0;
}
