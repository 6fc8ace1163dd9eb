// Detached Ed25519 signatures of downloaded files (libsodium): a file is
// accepted only when its signature file holds a valid signature of the
// file's whole content under the configured public key.
#ifndef TARVEL_NWSIGNATURE_H
#define TARVEL_NWSIGNATURE_H

#include <string>

enum class NwSignResult {
    Valid,
    NoKey,        // no public key configured: the file cannot be verified
    BadKey,       // the configured key is not 64 hexadecimal digits
    NoSignature,  // the signature file is missing or not a signature
    Unreadable,   // the file itself cannot be read
    Invalid       // the signature does not match
};

// The signature file holds the 64 signature bytes, raw or as 128
// hexadecimal digits (surrounding white space ignored).
NwSignResult NwVerifyFileSignature(const std::string& strFile, const std::string& strSigFile,
                                   const std::string& strPublicKeyHex);

// Hexadecimal text of bytes and back (tests and tools sign with these).
std::string NwToHex(const unsigned char* p, size_t n);
bool NwFromHex(const std::string& text, unsigned char* out, size_t n);

#endif
