// The download settings file and the signature check of downloaded files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FtpTestServer.h"
#include "NotChecked.h"
#include "NwDownSettings.h"
#include "NwSignature.h"
#include "TestSigning.h"
#include "Watchdog.h"

namespace {

// Loads the template named by NW_SETTINGS_TEMPLATE and checks every default it must supply: the
// login, the server, port 21, the name encoding, both remote names, an empty public key and TLS
// off.
TEST(NwDownSettings, ShippedFileHoldsTheLoginAndNames)
{
    t_NwDownSettings s;
    ASSERT_EQ(LoadNwDownSettings(NW_SETTINGS_TEMPLATE, s), FileReadResult::Read);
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
    // The brace list fills the server fields in order: address, port, user, password, name
    // encoding, TLS. The password holds '#', ';' and '=', so the round trip checks that the saver
    // writes them in a form the loader reads back whole.
    s.server = {"ftp.example.test", 2121, "u", "p#;=x", "UTF-8", true};
    s.strPublicKey = std::string(64, 'a');
    // The AppInfo subfolder does not exist in the fresh temporary folder, so a successful save
    // must have created it.
    const std::string file = dir / "AppInfo/NwSoftDown.ini";
    ASSERT_TRUE(SaveNwDownSettings(file, s));
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Only the owner may read or write the saved file, which holds the password and the key.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    t_NwDownSettings r;
    ASSERT_EQ(LoadNwDownSettings(file, r), FileReadResult::Read);
    EXPECT_EQ(r.server.strServer, s.server.strServer);
    EXPECT_EQ(r.server.nPort, 2121);
    EXPECT_EQ(r.server.strPassword, "p#;=x");
    EXPECT_EQ(r.server.strNameEncoding, "UTF-8");
    EXPECT_TRUE(r.server.bRequireTLS);
    EXPECT_EQ(r.strPublicKey, s.strPublicKey);

    // The section is written in lower case and the key has spaces around '=', yet the address is
    // still read. The port 99999 is above 65535 and is refused.
    WriteAll(dir / "part.ini", "[server]\naddress = 10.0.0.1\nport=99999\n");
    t_NwDownSettings p;
    ASSERT_EQ(LoadNwDownSettings(dir / "part.ini", p), FileReadResult::Read);
    EXPECT_EQ(p.server.strServer, "10.0.0.1");
    EXPECT_EQ(p.server.nPort, 21); // out of range: kept
    // Keys absent from the file keep the values the struct starts with, such as the remote names.
    EXPECT_EQ(p.strDevRemoteFile, "/Fennick.qxa");
    // A path that does not exist gives Missing rather than Failed. The struct is reused, and the
    // result alone is checked.
    EXPECT_EQ(LoadNwDownSettings(dir / "none.ini", p), FileReadResult::Missing);
}

TEST(NwDownSettings, OnlyRegularSmallFilesAreReadAndNothingBlocks)
{
    CTempFolder dir;
    const std::string good = "[Server]\nAddress=10.1.2.3\n";
    // The valid text is 26 bytes ("[Server]\n" is 9, the address line is 17). Adding 1048576
    // filler bytes gives 1048602 bytes, which is over the limit.
    WriteAll(dir / "big.ini", good + std::string(1024 * 1024, ';'));
    // The newlines pad the file to exactly 1048576 bytes, so a file of the limit's own size is
    // still read.
    WriteAll(dir / "limit.ini", good + std::string(1024 * 1024 - good.size(), '\n'));
    // The FIFO has no writer, the symlink to it leads to the FIFO, and the link to /dev/zero gives
    // endless bytes. A plain open and read of any of them could wait or never finish.
    ASSERT_EQ(::mkfifo((dir / "fifo.ini").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero.ini");
    std::filesystem::create_symlink(dir / "fifo.ini", dir / "fifolink.ini");
    std::filesystem::create_directory(dir / "dir.ini");
    // Each row gives a file name, the result expected, and the reason text expected back. A null
    // reason means the reason is not compared.
    struct {
        const char* name;
        FileReadResult result;
        const char* reason;
    } cases[] = {
        {"fifo.ini", FileReadResult::Failed, "不是普通文件"},
        {"fifolink.ini", FileReadResult::Failed, "不是普通文件"},
        {"zero.ini", FileReadResult::Failed, "不是普通文件"},
        {"dir.ini", FileReadResult::Failed, "不是普通文件"},
        {"big.ini", FileReadResult::Failed, "文件大于1048576字节"},
        {"limit.ini", FileReadResult::Read, ""},
        {"none.ini", FileReadResult::Missing, nullptr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        t_NwDownSettings s;
        std::string reason;
        FileReadResult r = FileReadResult::Read;
        // The lambda writes r by reference, and the label names the file being read.
        RunOnWatchdog(std::string("reading ") + c.name, [&] { r = LoadNwDownSettings(dir / c.name, s, &reason); });
        EXPECT_EQ(r, c.result);
        if (c.reason) {
            EXPECT_EQ(reason, c.reason);
        }
        // Only a successful read fills the address. Every refused or missing file leaves the
        // settings at their empty default.
        EXPECT_EQ(s.server.strServer, r == FileReadResult::Read ? "10.1.2.3" : "");
        // What the dialog says: the file by its full path, and why.
        const std::string file = dir / c.name, said = NwDownSettingsError(file, r, reason);
        if (r == FileReadResult::Read)
            EXPECT_EQ(said, "");
        else if (r == FileReadResult::Missing)
            EXPECT_EQ(said, "找不到下载设置文件 " + file);
        else
            EXPECT_EQ(said, "无法读取下载设置文件 " + file + ": " + reason);
    }
}

// The file holds the login and the key that vouches for what is run: it is
// read only from a folder nobody else may change.
TEST(NwDownSettings, NotReadFromAFolderOthersMayChange)
{
    // Only the folder's owner and mode change between rows. The settings file inside keeps the
    // same content throughout.
    CTempFolder dir;
    const std::string folder = dir / "AppInfo";
    std::filesystem::create_directory(folder);
    WriteAll(folder + "/NwSoftDown.ini", "[Server]\nAddress=10.1.2.3\n");
    struct {
        const char* what;
        mode_t mode;
        uid_t owner;
        const char* reason; // null: read
    } cases[] = {
        {"the user's", 0755, ::geteuid(), nullptr},
        {"the user's, sticky and everybody's", 01777, ::geteuid(), nullptr},
        {"the user's, group may write", 0775, ::geteuid(), kReasonFolderShared},
        {"the user's, everybody may write", 0777, ::geteuid(), kReasonFolderShared},
        {"another user's", 0755, 65534, kReasonFolderOwner},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Giving the folder to another user needs privilege. When the chown fails, the row is
        // reported as not checked and skipped.
        if (::chown(folder.c_str(), c.owner, gid_t(-1)) != 0) {
            TellNotChecked("not root", std::string("a download settings file in a folder ") + c.what + ",");
            continue;
        }
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        t_NwDownSettings s;
        std::string reason;
        const FileReadResult r = LoadNwDownSettings(folder + "/NwSoftDown.ini", s, &reason);
        if (c.reason) {
            EXPECT_EQ(r, FileReadResult::Failed);
            // The reason is the folder path, then a full-width colon, then the fixed reason
            // constant for that case.
            EXPECT_EQ(reason, folder + "：" + c.reason);
            EXPECT_EQ(s.server.strServer, "");
        } else {
            EXPECT_EQ(r, FileReadResult::Read);
            EXPECT_EQ(s.server.strServer, "10.1.2.3");
        }
    }
    // Returns the folder to the user before the temporary folder is removed. A failure here is
    // ignored, since the folder then was never given away.
    if (::chown(folder.c_str(), ::geteuid(), gid_t(-1)) != 0) {
        // the folder was never given away
    }
}

TEST(NwSignature, CoversTheNameAndTheBytes)
{
    const CTestKey key, other;
    CTempFolder dir;
    // The changed byte at offset 150000 lies well inside the data. The check must hash every piece
    // to catch it.
    const std::string data = RandomBytes(200 * 1024 + 3); // more than one piece
    WriteAll(dir / "f", data);
    std::string tampered = data;
    // Flipping a single low bit is enough to make the signature fail.
    tampered[150000] ^= 1;
    WriteAll(dir / "t", tampered);
    WriteAll(dir / "empty", "");
    const std::string sig = key.Sign("Fennick.qxa", data);
    // The hex form is 128 characters: 64 signature bytes at two digits each.
    const std::string hex = NwToHex(reinterpret_cast<const unsigned char*>(sig.data()), sig.size());
    // The plain detached signature of the bytes alone, as files were signed before.
    unsigned char plain[crypto_sign_BYTES];
    // A standard Ed25519 signature of the bytes alone is refused. The check expects the prehashed
    // form over the name, a zero byte and the bytes, which differs in both scheme and input.
    crypto_sign_detached(plain, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(), key.sk);
    struct {
        const char* what;
        const char* file;
        std::string name, sig, key;
        NwSignResult result;
    } cases[] = {
        {"raw", "f", "Fennick.qxa", sig, key.PublicHex(), NwSignResult::Valid},
        {"hex with line end", "f", "Fennick.qxa", hex + "\n", key.PublicHex(), NwSignResult::Valid},
        {"hex with CR LF, key with spaces", "f", "Fennick.qxa", hex + "\r\n", " " + key.PublicHex() + "\n",
         NwSignResult::Valid},
        {"another name", "f", "Ostrel安装.exe", sig, key.PublicHex(), NwSignResult::Invalid},
        {"name with a leading slash is another name", "f", "/Fennick.qxa", sig, key.PublicHex(),
         NwSignResult::Invalid},
        {"changed bytes", "t", "Fennick.qxa", sig, key.PublicHex(), NwSignResult::Invalid},
        {"empty file", "empty", "Fennick.qxa", sig, key.PublicHex(), NwSignResult::Invalid},
        {"another key", "f", "Fennick.qxa", sig, other.PublicHex(), NwSignResult::Invalid},
        {"signature of the bytes alone", "f", "Fennick.qxa", std::string(reinterpret_cast<char*>(plain), 64),
         key.PublicHex(), NwSignResult::Invalid},
        {"no key", "f", "Fennick.qxa", sig, "", NwSignResult::NoKey},
        {"bad key", "f", "Fennick.qxa", sig, "12zz", NwSignResult::BadKey},
        {"short signature", "f", "Fennick.qxa", "abc", key.PublicHex(), NwSignResult::NoSignature},
        {"truncated hex", "f", "Fennick.qxa", hex.substr(0, 127), key.PublicHex(), NwSignResult::NoSignature},
        {"signature text too long", "f", "Fennick.qxa", hex + std::string(3, '\n'), key.PublicHex(),
         NwSignResult::NoSignature},
        {"unreadable file", "none", "Fennick.qxa", sig, key.PublicHex(), NwSignResult::Unreadable},
    };
    // Trailing "\n" (129 characters) and "\r\n" (130) are accepted. Three newlines (131), 127 hex
    // digits and a 3-byte string all give NoSignature. An empty key gives NoKey, while a key with
    // non-hex digits gives BadKey.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The file "none" does not exist, so fd is -1, and the check must report Unreadable for
        // it.
        const int fd = ::open((dir / c.file).c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(NwVerifyFileSignature(fd, c.name, c.sig, c.key), c.result);
        if (fd >= 0)
            ::close(fd);
    }
    // The program's own signing makes what the check accepts.
    const int fd = ::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC);
    unsigned char own[kNwSignatureBytes];
    // Ed25519 signing is deterministic, so the program's own signing of the same name and bytes
    // must give exactly the bytes libsodium gave.
    ASSERT_TRUE(NwSignFile(fd, "Fennick.qxa", key.sk, own));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(own), sizeof own), sig);
    // With the cancel flag already set, the check returns Cancelled instead of a verdict.
    const std::atomic<int> cancel{1};
    EXPECT_EQ(NwVerifyFileSignature(fd, "Fennick.qxa", sig, key.PublicHex(), &cancel), NwSignResult::Cancelled);
    ::close(fd);
    // Every leading slash is removed, while inner slashes stay: "//sub/a.exe" becomes "sub/a.exe".
    EXPECT_EQ(NwSignedName("/Fennick.qxa"), "Fennick.qxa");
    EXPECT_EQ(NwSignedName("//sub/a.exe"), "sub/a.exe");
}

} // namespace
