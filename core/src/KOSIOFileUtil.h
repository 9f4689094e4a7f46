// File-system helpers shared by the file and zip streams: stream names to paths, the existence
// test before an Open without create, and opening a buffered C file over a close-on-exec
// descriptor.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kcore {

// The UTF-8 path of a UTF-16 stream name; a null name is the empty path. False when the name
// cannot be encoded (it ends in a lone high surrogate).
bool PathFromName(const char16_t* name, std::string& path);

// 0 when something exists at `path`; KOS_IO_ERROR_NOT_FOUND when nothing does;
// KOS_IO_ERROR_CANNOT_OPEN when the test itself is refused (a folder on the way is not readable).
uint32_t ProbeExisting(const std::string& path);

// Opens `path` with the open(2) `flags` (O_CLOEXEC is added; a new file gets 0666 less the
// umask) and wraps it in a C file with the matching fopen `mode`. A folder is refused. Null on
// failure, with errno set.
FILE* OpenStdioFile(const std::string& path, int flags, const char* mode);

// A C file with the fopen `mode` over a close-on-exec duplicate of `fd`, which must be a plain
// file; null on failure, with errno set. `fd` stays open and the caller's.
FILE* DuplicateStdioFile(int fd, const char* mode);

} // namespace kcore
