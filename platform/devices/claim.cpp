#include "claim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "kpl/folders.h"
#include "kpl/text.h"

namespace kpl {

DeviceClaim::~DeviceClaim()
{
    if (m_fd >= 0) close(m_fd);
}

bool DeviceClaim::Take(const std::string& file)
{
    if (file.empty() || m_fd >= 0) return false;
    m_fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0) return false;
    if (flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        close(m_fd);
        m_fd = -1;
        return false;
    }
    return true;
}

std::string DeviceClaimFile(const char* prefix, const std::string& path)
{
    std::u16string folder;
    if (!GetRuntimeFolder(folder)) return {};
    std::string name;
    for (const char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.';
        name += plain ? c : '_';
    }
    return ToUtf8(folder) + "/" + prefix + "-" + name + ".lock";
}

} // namespace kpl
