// Opening a name as a file without waiting on what it leads to: a named
// pipe blocks an open until its other end comes, a device or a socket gives
// no file's bytes. Readers and writers of files go through here.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

// What a name whose mode is Mode leads to when it is no plain file, in the
// words a refusal gives: "It is a named pipe, not a plain file".
std::string NotPlainFileWords(mode_t mode);

// The words of NotPlainFileWords when FileName leads (through any links) to
// something that is neither a plain file nor a folder; empty otherwise, a
// missing name included.
std::string NotPlainFileReason(const std::string& fileName);

// Opens FileName with Flags (O_RDONLY, O_WRONLY or O_RDWR and the like; no
// O_CREAT) when it is a plain file or a link to one, at once whatever it
// leads to. The descriptor, or -1 with errno set; Refusal then holds the
// words for a name that is no plain file (and errno is EINVAL), and is
// empty for the system's own failures (errno tells them). A folder gives
// -1 and EISDIR.
int OpenPlainFile(const std::string& fileName, int flags, std::string& refusal);

}  // namespace platform
