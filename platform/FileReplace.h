// Replacing a file as a whole: the new content goes to a temporary file in
// the same folder, is flushed to disk and then renamed over the old file, so
// a failed write leaves the old file as it was and readers never see half a
// file.
#ifndef PLATFORM_FILEREPLACE_H
#define PLATFORM_FILEREPLACE_H

#include <cstddef>
#include <functional>
#include <string>

#include <sys/stat.h>

// The program's own reasons (the system's come from SystemErrorText,
// ErrorText.h).
extern const char* const kReasonNotRegular;   // "不是普通文件"
extern const char* const kReasonReadOnly;     // "文件是只读的"
extern const char* const kReasonForeignLink;  // a link another user planted in a shared folder
extern const char* const kReasonForeignFile;  // another user's file in a shared sticky folder
extern const char* const kReasonNotFolder;    // "不是文件夹"
extern const char* const kReasonFolderOwner;  // a folder of another user
extern const char* const kReasonFolderShared; // a folder others may write

// "文件大于N字节": a file above the size limit of N bytes.
std::string FileTooLargeReason(std::size_t maxSize);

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

// Opens file for reading without ever blocking on it and without opening
// anything else (a FIFO or a device would block a plain open, a serial port
// would be set going): links are followed as ResolveLinks follows them, the
// file at the end is looked at first, and only a regular file of at most
// maxSize bytes is opened (the one looked at: never through a link). Returns the descriptor (blocking mode, close-on-exec), or -1
// with the reason in *pReason; *pMissing tells a missing file apart.
int OpenRegularFile(const std::string& file, std::size_t maxSize, std::string* pReason = nullptr,
                    bool* pMissing = nullptr);

// Reads a whole file opened as OpenRegularFile opens it. A file that grows
// past maxSize while it is read is a failed read too.
FileReadResult ReadRegularFile(const std::string& file, std::size_t maxSize, std::string& content,
                               std::string* pReason = nullptr);

// The file a write of `file` goes to: the path itself, or, when it is a
// symbolic link, the file the chain of links finally names (which may not
// exist yet). A link is followed only where the kernel would follow it for
// a program with protected links: in a folder that is sticky and that
// everybody may write (/tmp and the like), only a link of the running user
// (the file-system user) or of the folder's owner; a link another user
// planted there is refused (kReasonForeignLink). "" with the reason when a
// link is refused, cannot be read or the chain is too long.
std::string ResolveLinks(const std::string& file, std::string* pReason = nullptr);

// The folder-trust rule for a folder a program keeps its own files in (its
// settings): every component of the path is followed as the kernel follows
// protected links (see ResolveLinks: a link in a sticky folder that everybody
// may write only when it is the running user's or that folder's owner's),
// and the folder it ends at, and every folder on the way to it, must belong
// to the running user (the file-system user) or to root, and must not be
// writable by its group or by everybody unless it is sticky (else another
// user could swap what follows it after the check). A tail of the path that does not exist yet passes
// (the program makes it itself). False with the component and why in
// *pReason ("PATH：why").
bool IsTrustedFolder(const std::string& folder, std::string* pReason = nullptr);

// The kernel's rule for protected regular files: an existing regular file in
// a sticky folder that its group or everybody may write is opened for
// writing only when it belongs to the running user or to the folder's owner
// (applied for group-writable folders too, as the stricter setting does).
// folder and file are the stats of the two; true when the write may go on.
bool MayWriteExistingFile(const struct stat& folder, const struct stat& file);

// What an update makes of a file's content: called with how the file was
// read (Missing: content is empty) and its content, changes the content in
// place; returns false with a short reason to write nothing.
using FileEdit = std::function<bool(FileReadResult state, std::string& content, std::string& reason)>;

// One read-modify-write of a small file, the rule every settings file and
// every file the user chose to overwrite follows:
// - a symbolic link is written through as ResolveLinks follows it: the file
//   it names is replaced and the link stays a link;
// - the read and the write hold an exclusive lock (flock) on the file's
//   folder, so two programs updating files of the same folder never lose
//   each other's changes (waits at most a few seconds for the other);
// - only a missing file or a regular file of at most maxSize bytes is read
//   (never blocking: a FIFO or a device is refused), and a file that could
//   not be read is never replaced;
// - an existing file without any write permission bit, or that the caller
//   may not write, is never replaced, not even by root;
// - the new content is written as ReplaceFileContent writes it (the file
//   keeps its owner, group and mode).
// Returns false with the reason in *pReason when nothing was written.
bool UpdateFile(const std::string& file, std::size_t maxSize, const FileEdit& edit,
                std::string* pReason = nullptr);

// Whether UpdateFile would replace an existing file (links followed as it
// follows them): false with the reason for a read-only file, one the caller
// may not write, or a link it refuses. For a file too large to be read.
bool MayReplaceFile(const std::string& file, std::string& reason);

// A new file beside a target, made to replace it. The file is created
// exclusively and privately (mode 0600, never through a name that exists
// already, a planted link included); where the file system allows it, it
// has no name at all until it is put in place, so a program killed while
// writing it leaves nothing behind. Elsewhere its name is short and fixed in
// length whatever the target's (a target of the longest name the file
// system allows still has one): a dot, "lin-", eight hexadecimal digits
// made from the target's name, "-" and six random letters or digits. The
// file is locked (flock) while it is open, and what killed programs left of
// earlier replacements of the same target (regular files of the running
// user named so, that no program holds locked) is removed first. Returns the descriptor (close-on-exec)
// and, for a named file, its name in tempName ("" while unnamed); -1 with
// errno set on failure.
int OpenTempBeside(const std::string& file, std::string& tempName);

// Ends a file of OpenTempBeside and closes fd. With bKeep, the file is given
// the target's owner, group and mode (a regular file at that name; the owner
// as far as the running user may give it, always for root; a new file gets
// 0666 less the umask), flushed to disk and renamed over file, and the
// folder is flushed after the rename so the new name survives a power loss;
// without bKeep, or when any of that before the rename fails, the file is
// removed. Returns 0 or the errno of the failure (a failed flush of the
// folder is told too, though the new file is then in place).
int CloseTempBeside(int fd, std::string& tempName, const std::string& file, bool bKeep);

// Test seam: called with the temporary's name once a replacement has named
// it, right before the rename (a test stops the program there).
extern void (*g_pfnTempNamedHook)(const std::string& tempName);

// Test seam: true makes OpenTempBeside take a named file, as it does on a
// file system without unnamed ones.
extern bool g_bTempNamedOnly;

#endif
