#include "KDKHelpServiceImpl.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "kpl/handle.h"
#include "kpl/process.h"
#include "kpl/text.h"

namespace {

// The first executable "xdg-open" in an absolute folder of PATH; empty when none.
std::string FindOpener()
{
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    std::string_view rest(path);
    while (!rest.empty()) {
        const size_t end = rest.find(':');
        const std::string_view folder = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (folder.empty() || folder.front() != '/') continue;
        std::string candidate = std::string(folder) + "/xdg-open";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

} // namespace

KDKHelpServiceImpl::KDKHelpServiceImpl(std::string helpFolder) : m_helpFolder(std::move(helpFolder)) {}

uint32_t KDKHelpServiceImpl::AddRef() { return ++m_count; }

uint32_t KDKHelpServiceImpl::Release()
{
    const uint32_t count = --m_count;
    if (count == 0) delete this;
    return count;
}

bool KDKHelpServiceImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KDKHelpService && *id != IID_KOSInterface)) return false;
    AddRef();
    *out = static_cast<KDKHelpService*>(this);
    return true;
}

std::string KDKHelpServiceImpl::TopicPath(const char16_t* topic) const
{
    namespace fs = std::filesystem;
    if (topic == nullptr || *topic == 0 || m_helpFolder.empty()) return {};
    const fs::path relative(kpl::ToUtf8(topic));
    if (relative.is_absolute() || relative.has_root_name()) return {};
    for (const fs::path& part : relative)
        if (part == "..") return {};
    const fs::path full = fs::path(m_helpFolder) / relative;
    std::error_code error;
    if (!fs::is_regular_file(full, error)) return {};
    return full.lexically_normal().string();
}

bool KDKHelpServiceImpl::ShowTopic(const char16_t* topic)
{
    const std::string path = TopicPath(topic);
    if (path.empty()) return false;
    const std::string opener = FindOpener();
    if (opener.empty()) return false;
    kpl::HANDLE process = kpl::SpawnProcess(opener, {path});
    if (process == nullptr) return false;
    kpl::CloseHandle(process);
    return true;
}
