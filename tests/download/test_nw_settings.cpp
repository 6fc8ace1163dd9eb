// The download settings file and the signature check of downloaded files.
#include <gtest/gtest.h>

#include <sodium.h>
#include <sys/stat.h>

#include "FtpTestServer.h"
#include "NwDownSettings.h"
#include "NwSignature.h"

namespace {

TEST(NwDownSettings, ShippedFileHoldsTheLoginAndNames)
{
    t_NwDownSettings s;
    ASSERT_TRUE(LoadNwDownSettings(NW_SETTINGS_TEMPLATE, s));
    EXPECT_EQ(s.server.strUser, "dovemalin");
    EXPECT_EQ(s.server.strPassword, "KWpom5270#");
    EXPECT_EQ(s.server.strServer, "127.0.0.1");
    EXPECT_EQ(s.server.nPort, 21);
    EXPECT_EQ(s.server.strNameEncoding, "GBK");
    EXPECT_EQ(s.strAppRemoteFile, "/Ostrel安装.exe");
    EXPECT_EQ(s.strDevRemoteFile, "/Fennick.qxa");
    EXPECT_EQ(s.strPublicKey, "");
    EXPECT_FALSE(s.server.bRequireTLS);
}

TEST(NwDownSettings, RoundTripOwnerOnlyAndMissingKeysKeepValues)
{
    CTempFolder dir;
    t_NwDownSettings s;
    s.server = {"ftp.example.test", 2121, "u", "p#;=x", "UTF-8", true};
    s.strPublicKey = std::string(64, 'a');
    const std::string file = dir / "AppInfo/NwSoftDown.ini";
    ASSERT_TRUE(SaveNwDownSettings(file, s));
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    t_NwDownSettings r;
    ASSERT_TRUE(LoadNwDownSettings(file, r));
    EXPECT_EQ(r.server.strServer, s.server.strServer);
    EXPECT_EQ(r.server.nPort, 2121);
    EXPECT_EQ(r.server.strPassword, "p#;=x");
    EXPECT_EQ(r.server.strNameEncoding, "UTF-8");
    EXPECT_TRUE(r.server.bRequireTLS);
    EXPECT_EQ(r.strPublicKey, s.strPublicKey);

    WriteAll(dir / "part.ini", "[server]\naddress = 10.0.0.1\nport=99999\n");
    t_NwDownSettings p;
    ASSERT_TRUE(LoadNwDownSettings(dir / "part.ini", p));
    EXPECT_EQ(p.server.strServer, "10.0.0.1");
    EXPECT_EQ(p.server.nPort, 21); // out of range: kept
    EXPECT_EQ(p.strDevRemoteFile, "/Fennick.qxa");
    EXPECT_FALSE(LoadNwDownSettings(dir / "none.ini", p));
}

TEST(NwSignature, Cases)
{
    ASSERT_GE(sodium_init(), 0);
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    unsigned char pk2[crypto_sign_PUBLICKEYBYTES], sk2[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    crypto_sign_keypair(pk2, sk2);
    CTempFolder dir;
    const std::string data = RandomBytes(5000);
    WriteAll(dir / "f", data);
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk);
    WriteAll(dir / "raw.sig", std::string(reinterpret_cast<char*>(sig), sizeof sig));
    WriteAll(dir / "hex.sig", NwToHex(sig, sizeof sig) + "\n");
    std::string tampered = data;
    tampered[4000] ^= 1;
    WriteAll(dir / "t", tampered);
    WriteAll(dir / "short.sig", "abc");
    const std::string key = NwToHex(pk, sizeof pk);
    struct {
        const char* file;
        const char* sig;
        std::string key;
        NwSignResult result;
    } cases[] = {
        {"f", "raw.sig", key, NwSignResult::Valid},
        {"f", "hex.sig", " " + key + "\n", NwSignResult::Valid},
        {"t", "raw.sig", key, NwSignResult::Invalid},
        {"f", "raw.sig", NwToHex(pk2, sizeof pk2), NwSignResult::Invalid},
        {"f", "raw.sig", "", NwSignResult::NoKey},
        {"f", "raw.sig", "12zz", NwSignResult::BadKey},
        {"f", "none.sig", key, NwSignResult::NoSignature},
        {"f", "short.sig", key, NwSignResult::NoSignature},
        {"none", "raw.sig", key, NwSignResult::Unreadable},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.sig);
        EXPECT_EQ(NwVerifyFileSignature(dir / c.file, dir / c.sig, c.key), c.result);
    }
}

} // namespace
