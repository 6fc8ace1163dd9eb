// nwsign: makes the signing key of the download server's files and signs
// them the way the program checks them (NwSignature.h).
//
//   nwsign keygen SECRET_KEY_FILE
//       makes a key pair: the secret key goes to SECRET_KEY_FILE (a new
//       file, readable by its owner only); the public key is printed as the
//       line to put into NwSoftDown.ini, [Signature].
//   nwsign sign SECRET_KEY_FILE FILE [REMOTE_NAME]
//       writes FILE.sig (128 hexadecimal digits) for FILE served under
//       REMOTE_NAME (default: FILE's own name), e.g. "Fennick.qxa".
//   nwsign verify PUBLIC_KEY_HEX FILE [REMOTE_NAME]
//       checks FILE against FILE.sig as the program does.
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "FileReplace.h"
#include "NwSignature.h"

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: nwsign keygen SECRET_KEY_FILE\n"
                 "       nwsign sign SECRET_KEY_FILE FILE [REMOTE_NAME]\n"
                 "       nwsign verify PUBLIC_KEY_HEX FILE [REMOTE_NAME]\n");
    return 2;
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteNew(const std::string& path, const std::string& text, mode_t mode)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    return (::close(fd) == 0) && ok;
}

int KeyGen(const std::string& secretFile)
{
    unsigned char pk[kNwPublicKeyBytes], sk[kNwSecretKeyBytes];
    crypto_sign_keypair(pk, sk);
    if (!WriteNew(secretFile, NwToHex(sk, sizeof sk) + "\n", 0600)) {
        std::perror(secretFile.c_str());
        return 1;
    }
    sodium_memzero(sk, sizeof sk);
    std::printf("PublicKey=%s\n", NwToHex(pk, sizeof pk).c_str());
    return 0;
}

int Sign(const std::string& secretFile, const std::string& file, const std::string& name)
{
    std::string text, reason;
    unsigned char sk[kNwSecretKeyBytes];
    if (ReadRegularFile(secretFile, 4096, text, &reason) != FileReadResult::Read) {
        std::fprintf(stderr, "%s: %s\n", secretFile.c_str(), reason.empty() ? "missing" : reason.c_str());
        return 1;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (!NwFromHex(text, sk, sizeof sk)) {
        std::fprintf(stderr, "%s: not a secret key (128 hexadecimal digits)\n", secretFile.c_str());
        return 1;
    }
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    unsigned char sig[kNwSignatureBytes];
    const bool ok = fd >= 0 && NwSignFile(fd, name, sk, sig);
    sodium_memzero(sk, sizeof sk);
    if (fd >= 0)
        ::close(fd);
    if (!ok) {
        std::perror(file.c_str());
        return 1;
    }
    std::string reasonWrite;
    if (!ReplaceFileContent(file + ".sig", NwToHex(sig, sizeof sig) + "\n", &reasonWrite)) {
        std::fprintf(stderr, "%s.sig: %s\n", file.c_str(), reasonWrite.c_str());
        return 1;
    }
    std::printf("%s.sig: signed as \"%s\"\n", file.c_str(), name.c_str());
    return 0;
}

int Verify(const std::string& key, const std::string& file, const std::string& name)
{
    std::string sig, reason;
    if (ReadRegularFile(file + ".sig", kNwMaxSignatureFile, sig, &reason) != FileReadResult::Read) {
        std::fprintf(stderr, "%s.sig: %s\n", file.c_str(), reason.empty() ? "missing" : reason.c_str());
        return 1;
    }
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    const NwSignResult r = NwVerifyFileSignature(fd, name, sig, key);
    if (fd >= 0)
        ::close(fd);
    std::printf("%s\n", r == NwSignResult::Valid ? "valid" : "refused");
    return r == NwSignResult::Valid ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (sodium_init() < 0)
        return 1;
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "keygen" && argc == 3)
        return KeyGen(argv[2]);
    if ((cmd == "sign" || cmd == "verify") && (argc == 4 || argc == 5)) {
        const std::string name = NwSignedName(argc == 5 ? argv[4] : BaseName(argv[3]));
        return cmd == "sign" ? Sign(argv[2], argv[3], name) : Verify(argv[2], argv[3], name);
    }
    return Usage();
}
