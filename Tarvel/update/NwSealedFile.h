// The bytes of a downloaded file as they were checked: a copy in memory that
// nobody can change any more, the program itself included (a sealed memfd).
// What runs or is flashed after a download is read from this copy, never
// again through the file's name, which anyone allowed to write the folder
// could have pointed elsewhere meanwhile.
#ifndef TARVEL_NWSEALEDFILE_H
#define TARVEL_NWSEALEDFILE_H

#include <string>

class CNwSealedFile {
public:
    CNwSealedFile() = default;
    ~CNwSealedFile() { Close(); }
    CNwSealedFile(CNwSealedFile&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    CNwSealedFile& operator=(CNwSealedFile&& other) noexcept;
    CNwSealedFile(const CNwSealedFile&) = delete;
    CNwSealedFile& operator=(const CNwSealedFile&) = delete;

    // Copies the whole file open as fdSource (from its start, whatever its
    // position) and seals the copy against writing, growing and shrinking.
    // strName names the copy for the system (/proc/PID/fd). False with
    // errno set (nothing kept) on failure.
    bool CopyFrom(int fdSource, const std::string& strName);

    // The copy's descriptor (close-on-exec, read and write, but sealed);
    // -1 when there is none.
    int Fd() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }
    void Close();

private:
    int m_fd = -1;
};

#endif
