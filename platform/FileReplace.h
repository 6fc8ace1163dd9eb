// Replacing a file as a whole: the new content goes to a temporary file in
// the same folder, is flushed to disk and then renamed over the old file, so
// a failed write leaves the old file as it was and readers never see half a
// file.
#ifndef PLATFORM_FILEREPLACE_H
#define PLATFORM_FILEREPLACE_H

#include <cstddef>
#include <string>

// Writes content as the whole of file. An existing file keeps its
// permissions; a new one gets 0666 less the umask. The folder must exist.
// Returns false (the old file unchanged, no temporary file left) on failure,
// with the system's reason in *pReason when given.
bool ReplaceFileContent(const std::string& file, const std::string& content,
                        std::string* pReason = nullptr);

// Renames file to the first free name of file + ".bad", file + ".bad1",
// file + ".bad2", ... (an existing file is never overwritten). Returns the
// new name, or "" when the file could not be renamed.
std::string KeepFileAside(const std::string& file);

enum class FileReadResult { Missing, Read, Failed };

// Opens file for reading without ever blocking on it (a FIFO or a device
// would block a plain open): only a regular file of at most maxSize bytes
// is opened. Returns the descriptor (blocking mode, close-on-exec), or -1
// with the reason in *pReason; *pMissing tells a missing file apart.
int OpenRegularFile(const std::string& file, std::size_t maxSize, std::string* pReason = nullptr,
                    bool* pMissing = nullptr);

// Reads a whole file opened as OpenRegularFile opens it. A file that grows
// past maxSize while it is read is a failed read too.
FileReadResult ReadRegularFile(const std::string& file, std::size_t maxSize, std::string& content,
                               std::string* pReason = nullptr);

#endif
