#include "NwSealedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif
#ifndef MFD_NOEXEC_SEAL
#define MFD_NOEXEC_SEAL 0x0008U
#endif

namespace {

// A new memfd that may be sealed. Kernels that know about executable memfds
// are asked for one (an installer runs from it); older ones do not know the
// flag; where the system forbids executable memfds the copy is made
// non-executable (an installer then fails to start, a device image loads).
int NewSealableMemfd(const std::string& strName)
{
    // The name is only a label; the kernel takes at most 249 bytes.
    const std::string label = strName.substr(0, 200);
    const unsigned base = MFD_CLOEXEC | MFD_ALLOW_SEALING;
    for (const unsigned extra : {MFD_EXEC, 0u, MFD_NOEXEC_SEAL}) {
        const int fd = ::memfd_create(label.c_str(), base | extra);
        if (fd >= 0 || (errno != EINVAL && errno != EACCES))
            return fd;
    }
    return -1;
}

} // namespace

CNwSealedFile& CNwSealedFile::operator=(CNwSealedFile&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

void CNwSealedFile::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool CNwSealedFile::CopyFrom(int fdSource, const std::string& strName)
{
    Close();
    const int fd = NewSealableMemfd(strName);
    if (fd < 0)
        return false;
    std::vector<char> buf(256 * 1024);
    off_t at = 0;
    bool ok = true;
    for (;;) {
        const ssize_t n = ::pread(fdSource, buf.data(), buf.size(), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(fd, buf.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            ok = w > 0;
            done += w > 0 ? w : 0;
        }
        if (!ok)
            break;
        at += n;
    }
    if (ok)
        ok = ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
    if (!ok) {
        const int err = errno ? errno : EIO;
        ::close(fd);
        errno = err;
        return false;
    }
    m_fd = fd;
    return true;
}
