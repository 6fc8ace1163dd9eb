// The local FTP server of the download tests: tests/download/ftp_server.py,
// run with the system python3 on 127.0.0.1 and a free port, serving a
// temporary folder. Started and stopped by the test itself.
#ifndef TESTS_DOWNLOAD_FTPTESTSERVER_H
#define TESTS_DOWNLOAD_FTPTESTSERVER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "TestFiles.h"
#include <string>
#include <vector>

#ifndef FTP_SERVER_SCRIPT
#error FTP_SERVER_SCRIPT must name tests/download/ftp_server.py
#endif

extern char** environ;

// A fresh temporary folder, removed with the object.
struct CTempFolder {
    std::string path;
    CTempFolder()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "lindownXXXXXX").string();
        path = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~CTempFolder()
    {
        std::error_code ec;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

inline std::string RandomBytes(size_t n, unsigned seed = 1)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = char(gen() & 0xFF);
    return s;
}

class CFtpTestServer {
public:
    static constexpr const char* kUser = "dovemalin";
    static constexpr const char* kPassword = "KWpom5270#";

    // Serves root; extra arguments go to the script (--lie NAME=SIZE, --slow NAME).
    bool Start(const std::string& root, const std::vector<std::string>& extra = {})
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        std::vector<std::string> args = {"/usr/bin/python3", FTP_SERVER_SCRIPT, root, kUser, kPassword};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        const int rc = posix_spawn(&m_pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        if (rc != 0) {
            ::close(fds[0]);
            m_pid = -1;
            return false;
        }
        // First line: the port. Generous time-out for a busy machine.
        std::string line;
        pollfd p{fds[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && ::poll(&p, 1, 30000) > 0) {
            char buf[64];
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0)
                break;
            line.append(buf, size_t(n));
        }
        ::close(fds[0]);
        m_nPort = std::atoi(line.c_str());
        return m_nPort > 0;
    }

    void Stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
    }

    ~CFtpTestServer() { Stop(); }

    int Port() const { return m_nPort; }

private:
    pid_t m_pid = -1;
    int m_nPort = 0;
};

// A port on 127.0.0.1 where nothing listens (bound, then released).
inline int ClosedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

#endif
