// Signatures of downloaded files (libsodium, Ed25519ph): a file is accepted
// only when its signature file holds a valid signature, under the configured
// public key, of the message
//     remote name (UTF-8, without the leading "/"), one zero byte, the file's bytes
// so a signature made for one file is never accepted for another. The file
// is read in pieces: memory use does not grow with its size.
#ifndef TARVEL_NWSIGNATURE_H
#define TARVEL_NWSIGNATURE_H

#include <atomic>
#include <cstddef>
#include <string>

enum class NwSignResult {
    Valid,
    NoKey,        // no public key configured: the file cannot be verified
    BadKey,       // the configured key is not 64 hexadecimal digits
    NoSignature,  // the signature file is missing or not a signature
    Unreadable,   // the file itself cannot be read
    Invalid,      // the signature does not match
    Cancelled     // stopped before the end (the downloader is going away)
};

constexpr std::size_t kNwSignatureBytes = 64;
constexpr std::size_t kNwPublicKeyBytes = 32;
constexpr std::size_t kNwSecretKeyBytes = 64;
// The largest signature file taken: 128 hexadecimal digits and a line end
// (64 raw bytes are shorter). Anything larger is refused unread.
constexpr std::size_t kNwMaxSignatureFile = 130;

// The name a file is signed under: its remote name without leading "/".
std::string NwSignedName(const std::string& strRemoteFile);

// The signature text: exactly 64 raw bytes, or 128 hexadecimal digits with
// surrounding white space.
bool NwParseSignature(const std::string& strText, unsigned char* pSig);

// The configured key: 64 hexadecimal digits (surrounding white space ignored).
NwSignResult NwParsePublicKey(const std::string& strPublicKeyHex, unsigned char* pKey);

// Checks the file open as fd (read from its start) against the signature
// text. *pCancel, when given and set, stops the check between pieces.
NwSignResult NwVerifyFileSignature(int fd, const std::string& strName, const std::string& strSigText,
                                   const std::string& strPublicKeyHex,
                                   const std::atomic<int>* pCancel = nullptr);

// Signs the file open as fd under strName with a 64-byte secret key; false
// when the file cannot be read.
bool NwSignFile(int fd, const std::string& strName, const unsigned char* pSecretKey, unsigned char* pSig);

// Hexadecimal text of bytes and back (tests and tools sign with these).
std::string NwToHex(const unsigned char* p, size_t n);
bool NwFromHex(const std::string& text, unsigned char* out, size_t n);

#endif
