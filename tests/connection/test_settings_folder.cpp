// Where the settings files live: "AppInfo/" next to the program when it can
// be written there, else under the user's configuration folder.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "AppInfoPath.h"
#include "LinOpInfo.h"

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for one scope (unset when value is null).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (m_had) m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had = false;
    std::string m_old;
};

// Runs fn as an unprivileged user when the test runs as root (root may
// write every folder, so the read-only cases mean nothing for root) and
// returns what it returned; "" with skip set when that cannot be done.
std::string AsUnprivileged(const std::function<std::string()>& fn, bool& skip)
{
    skip = false;
    if (geteuid() != 0) return fn();
    const passwd* pw = getpwnam("nobody");
    const uid_t uid = pw ? pw->pw_uid : 65534;
    const gid_t gid = pw ? pw->pw_gid : 65534;
    int fds[2];
    if (pipe(fds) != 0) {
        skip = true;
        return "";
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0)
            _exit(3);
        const std::string out = fn();
        if (write(fds[1], out.data(), out.size()) != static_cast<ssize_t>(out.size())) _exit(4);
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) skip = true;
    return out;
}

struct FolderCase {
    const char* name;
    mode_t programMode;  // the program's folder
    int appInfo;         // 0: none, 1: a folder, 2: a plain file
    mode_t appInfoMode;  // when a folder
    bool nextToProgram;  // expected: "AppInfo/" next to the program
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class SettingsFolder : public ::testing::TestWithParam<FolderCase> {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/lin_folder_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        chmod(root.c_str(), 0755); // reachable by the unprivileged user
        program = root / "opt" / "tarvel";
        config = root / "config";
        fs::create_directories(program);
        fs::create_directories(config);
    }
    void TearDown() override
    {
        std::error_code ec;
        for (const auto& p : {program / "AppInfo", program})
            if (fs::is_directory(p, ec)) fs::permissions(p, fs::perms::owner_all, ec);
        fs::remove_all(root, ec);
    }
    fs::path root, program, config;
};

TEST_P(SettingsFolder, NextToTheProgramOnlyWhenItCanBeWritten)
{
    const FolderCase& c = GetParam();
    if (c.appInfo == 1) {
        fs::create_directory(program / "AppInfo");
        chmod((program / "AppInfo").c_str(), c.appInfoMode);
    } else if (c.appInfo == 2) {
        std::ofstream(program / "AppInfo") << "x";
    }
    chmod(program.c_str(), c.programMode);

    ScopedEnv xdg("XDG_CONFIG_HOME", config.c_str());
    const std::string folder = program.string();
    bool skip = false;
    const std::string got = AsUnprivileged([&] { return LinSettingsFile(folder); }, skip);
    if (skip)
        GTEST_SKIP() << "run as root, and no unprivileged user can be taken here (root writes every folder): the "
                        "settings folder an ordinary user gets in this case is not checked";
    const std::string expect = c.nextToProgram ? folder + "/AppInfo/LINInfo.ini"
                                               : config.string() + "/Tarvel/AppInfo/LINInfo.ini";
    EXPECT_EQ(got, expect);
    // With or without a trailing slash on the program's folder.
    EXPECT_EQ(AsUnprivileged([&] { return LinSettingsFile(folder + "/"); }, skip), expect);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, SettingsFolder,
    ::testing::Values(
        // A build or a portable copy: everything writable.
        FolderCase{"WritableNoAppInfo", 0777, 0, 0, true},
        FolderCase{"WritableAppInfo", 0777, 1, 0777, true},
        // An installed program: its folder belongs to root.
        FolderCase{"ReadOnlyNoAppInfo", 0555, 0, 0, false},
        FolderCase{"ReadOnlyAppInfoReadOnly", 0555, 1, 0555, false},
        // A writable AppInfo in a read-only folder is still used.
        FolderCase{"ReadOnlyWithWritableAppInfo", 0555, 1, 0777, true},
        // A read-only AppInfo in a writable folder is not.
        FolderCase{"WritableWithReadOnlyAppInfo", 0777, 1, 0555, false},
        // "AppInfo" as a plain file in a writable folder: the place stays,
        // and the save reports that it cannot write there.
        FolderCase{"AppInfoIsAFile", 0777, 2, 0, true}),
    [](const ::testing::TestParamInfo<FolderCase>& i) { return std::string(i.param.name); });

TEST(SettingsFolderConfig, XdgConfigHomeThenHomeDotConfig)
{
    // The program's folder does not exist: always the configuration folder.
    const std::string missing = "/nonexistent/lin/program";
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "/x/cfg/");
        ScopedEnv home("HOME", "/home/u");
        EXPECT_EQ(LinSettingsFile(missing), "/x/cfg/Tarvel/AppInfo/LINInfo.ini");
    }
    struct Case {
        const char* xdg;
        const char* home;
        const char* expect;
    };
    const Case cases[] = {
        {nullptr, "/home/u", "/home/u/.config/Tarvel/AppInfo/LINInfo.ini"},
        {"", "/home/u/", "/home/u/.config/Tarvel/AppInfo/LINInfo.ini"},
        {"relative/cfg", "/home/u", "/home/u/.config/Tarvel/AppInfo/LINInfo.ini"}, // not absolute: ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xdg ? c.xdg : "(unset)");
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(LinSettingsFile(missing), c.expect);
    }
    // Without $HOME (or with one that is no absolute path) the home folder
    // comes from the password database, never from a folder all users
    // share.
    const passwd* pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr) << "the running user has no entry in the password database";
    const std::string home = pw->pw_dir;
    for (const char* h : {static_cast<const char*>(nullptr), "", "relative/home"}) {
        SCOPED_TRACE(h ? h : "HOME unset");
        ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
        ScopedEnv noHome("HOME", h);
        EXPECT_EQ(UserHomeFolder(), home);
        EXPECT_EQ(LinSettingsFile(missing), home + (home.back() == '/' ? "" : "/") + ".config/Tarvel/AppInfo/LINInfo.ini");
        EXPECT_NE(LinSettingsFile(missing).rfind("/tmp/", 0), 0u);
    }
    // The same rule for any file of any program.
    ScopedEnv xdg("XDG_CONFIG_HOME", "/x/cfg");
    EXPECT_EQ(AppInfoFile(missing, "Morwick", "AppData.ini"), "/x/cfg/Morwick/AppInfo/AppData.ini");
    EXPECT_EQ(AppDataRoot(missing, "Tarvel"), "/x/cfg/Tarvel/");
}

} // namespace
