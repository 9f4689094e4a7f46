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

FILE* OpenStdioFile(const std::string& path, int flags, const char* mode)
{
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat st;
    int refused = 0;
    if (::fstat(fd, &st) != 0)
        refused = errno;
    else if (S_ISDIR(st.st_mode))
        refused = EISDIR;
    if (refused != 0) {
        ::close(fd);
        errno = refused;
        return nullptr;
    }
    FILE* file = ::fdopen(fd, mode);
    if (file == nullptr) {
        int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return file;
}

} // namespace kcore
