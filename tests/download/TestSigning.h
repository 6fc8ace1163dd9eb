// Signature files for the download tests, made with libsodium's own calls
// rather than the program's: Ed25519ph over the remote name (without the
// leading "/"), a zero byte, then the file's bytes.
#ifndef TESTS_DOWNLOAD_TESTSIGNING_H
#define TESTS_DOWNLOAD_TESTSIGNING_H

#include <sodium.h>

#include <string>

struct CTestKey {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    CTestKey()
    {
        if (sodium_init() >= 0)
            crypto_sign_keypair(pk, sk);
    }
    std::string PublicHex() const
    {
        static const char hex[] = "0123456789abcdef";
        std::string s;
        for (unsigned char c : pk) {
            s += hex[c >> 4];
            s += hex[c & 15];
        }
        return s;
    }
    // The 64 raw signature bytes of data served as name.
    std::string Sign(const std::string& name, const std::string& data) const
    {
        crypto_sign_state st;
        crypto_sign_init(&st);
        crypto_sign_update(&st, reinterpret_cast<const unsigned char*>(name.data()), name.size());
        const unsigned char zero = 0;
        crypto_sign_update(&st, &zero, 1);
        crypto_sign_update(&st, reinterpret_cast<const unsigned char*>(data.data()), data.size());
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_final_create(&st, sig, nullptr, sk);
        return std::string(reinterpret_cast<char*>(sig), sizeof sig);
    }
};

#endif
