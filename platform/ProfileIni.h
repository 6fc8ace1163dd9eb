// Private-profile structure files: fixed-size records kept as one key of an
// INI file, the value being the record's bytes as upper-case hexadecimal
// text (two digits per byte, high digit first) followed by a checksum byte in
// the same form (low 8 bits of the sum of the record's bytes). Files written
// by the Windows calls of the same names read back unchanged, and the other
// sections and keys of a file are kept as they stand when a key is written.
#ifndef PLATFORM_PROFILEINI_H
#define PLATFORM_PROFILEINI_H

#include <cstddef>
#include <string>

// Settings files are small. A path that is not a regular file (a folder, a
// FIFO, a device, a link to one), or a file above this size, counts as
// unreadable: it is not read, and never overwritten. Reading and writing
// take time and memory linear in the file's size.
constexpr std::size_t kProfileMaxFileSize = 1024 * 1024;

// Reads the record stored under [section] key into data (size bytes). Returns
// false, leaving data untouched, when the file, the section or the key is
// missing, the file is unreadable, or the value is not 2*size+2 hexadecimal
// digits with a matching checksum. Section and key names compare without
// regard to case. A file that exists but could not be read (see above) puts
// the reason into *pUnreadable; otherwise it is left empty.
bool GetPrivateProfileStruct(const std::string& section, const std::string& key,
                             void* data, std::size_t size, const std::string& file,
                             std::string* pUnreadable = nullptr);

// The settings records are kept only in a folder that passes the folder-trust
// rule (IsTrustedFolder, FileReplace.h): every component of its path followed
// as the kernel follows protected links, the folder the running user's or
// root's and not writable by others unless sticky. In any other folder
// nothing is read or written, and the reason names the folder or link and
// why; a file there that the program cannot trust counts as unreadable.

// The folder of a file ("." for a bare name).
std::string FolderOf(const std::string& file);

// Makes a settings folder where it is missing (each new folder 0755 less the
// umask, never writable by others), checking it with IsTrustedFolder before
// and after. False with the
// reason when it is refused or cannot be made.
bool MakeSettingsFolder(const std::string& folder, std::string& reason);

// What the programs tell about a settings file: the lead text, the file and
// the reason (when there is one), each on a line of its own.
std::string ProfileFileMessage(const std::string& lead, const std::string& file, const std::string& reason);

// Writes the record under [section] key: the key's line is replaced where it
// stands, or added at the end of its section, or the section is added at the
// end of the file. Every other line stays as it was. The folder is made
// when it is missing (MakeSettingsFolder); the file is updated by UpdateFile (FileReplace.h): read
// and replaced as a whole under the folder's lock, so two programs writing
// different keys keep each other's, a failed write leaves the old file
// unchanged, and a symbolic link is written through to its file where the
// kernel would follow it (ResolveLinks, FileReplace.h). Returns
// false when the file could not be written, an existing file could not be
// read, or it has no write permission bits (left as it is for every user,
// root included); pReason then gets a short text of why.
bool WritePrivateProfileStruct(const std::string& section, const std::string& key,
                               const void* data, std::size_t size, const std::string& file,
                               std::string* pReason = nullptr);

// The stored text of a record (what WritePrivateProfileStruct writes as the
// key's value) and its reverse; the decoder accepts lower-case digits too.
std::string ProfileEncodeStruct(const void* data, std::size_t size);
bool ProfileDecodeStruct(const std::string& text, void* data, std::size_t size);

#endif
