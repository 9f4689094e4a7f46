#include "KOSIOFileUtil.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kos/KOSIO.h"
#include "kpl/text.h"

namespace kcore {

bool PathFromName(const char16_t* name, std::string& path)
{
    if (name == nullptr) {
        path.clear();
        return true;
    }
    return kpl::Utf16ToUtf8(std::u16string_view(name), path);
}

uint32_t ProbeExisting(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return 0;
    return (errno == ENOENT || errno == ENOTDIR) ? KOS_IO_ERROR_NOT_FOUND : KOS_IO_ERROR_CANNOT_OPEN;
}

namespace {

// `fd` as a C file with the fopen `mode`. A folder, or anything but a plain file where
// `plainOnly`, is refused; `fd` is closed whenever no file is made, errno telling why.
FILE* Wrap(int fd, const char* mode, bool plainOnly)
{
    struct stat st;
    int refused = 0;
    if (::fstat(fd, &st) != 0)
        refused = errno;
    else if (S_ISDIR(st.st_mode))
        refused = EISDIR;
    else if (plainOnly && !S_ISREG(st.st_mode))
        refused = EINVAL;
    FILE* file = refused == 0 ? ::fdopen(fd, mode) : nullptr;
    if (file == nullptr) {
        if (refused == 0) refused = errno;
        ::close(fd);
        errno = refused;
    }
    return file;
}

} // namespace

FILE* OpenStdioFile(const std::string& path, int flags, const char* mode)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    return fd < 0 ? nullptr : Wrap(fd, mode, false);
}

FILE* DuplicateStdioFile(int fd, const char* mode)
{
    const int own = fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    return own < 0 ? nullptr : Wrap(own, mode, true);
}

} // namespace kcore
