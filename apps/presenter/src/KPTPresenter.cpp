#include "KPTPresenter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSString.h"
#include "kos/KOSObjectFactory.h"
#include "kos/KOSSystem.h"
#include "kpl/folders.h"
#include "kpl/text.h"
#include "kws/KWSWindowSystem.h"

namespace {

KPTTool* g_tool = nullptr;
KPTToolFactory g_factory = nullptr;

bool DeleteToolThunk(void*) { return KPTDeleteToolOnMainThread(); }
bool CreateToolThunk(void*) { return KPTCreateToolOnMainThread(g_factory); }

} // namespace

std::string KPTPresenceLock::Path()
{
    std::u16string folder;
    if (!kpl::GetRuntimeFolder(folder)) return {};
    return kpl::ToUtf8(folder) + "/presentation-tool.lock";
}

bool KPTPresenceLock::Acquire()
{
    if (m_fd >= 0) return false;
    const std::string path = Path();
    if (path.empty()) return false;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // flock locks belong to the open file: a second Acquire in the same process fails too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void KPTPresenceLock::Release()
{
    if (m_fd < 0) return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

KPTPresenceLock& KPTSharedLock()
{
    static KPTPresenceLock lock;
    return lock;
}

KPTTool* KPTCurrentTool() { return g_tool; }

void KPTForgetTool(KPTTool* tool)
{
    if (g_tool == tool) g_tool = nullptr;
}

uint32_t KPTToolManager::AddRef() { return __atomic_add_fetch(&m_count, 1, __ATOMIC_SEQ_CST); }

uint32_t KPTToolManager::Release()
{
    const uint32_t count = __atomic_sub_fetch(&m_count, 1, __ATOMIC_SEQ_CST);
    if (count == 0) delete this;
    return count;
}

bool KPTToolManager::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    if (id != nullptr && *id == IID_KOSInterface) {
        AddRef();
        *out = static_cast<KOSInterface*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

KPTToolManager::~KPTToolManager()
{
    if (KDKSystem.IsValid() && KDKSystem->SendApplicationMessage(&DeleteToolThunk, nullptr)) return;
    KPTDeleteToolOnMainThread();
}

bool KPTCreateToolOnMainThread(KPTToolFactory factory)
{
    if (g_tool != nullptr || factory == nullptr) return true;
    KPTTool* tool = factory();
    if (tool == nullptr) return true;
    g_tool = tool;
    if (!tool->Create()) {
        KPTForgetTool(tool);
        delete tool;
    }
    return true;
}

bool KPTDeleteToolOnMainThread()
{
    KPTTool* tool = g_tool;
    g_tool = nullptr;
    delete tool;
    return true;
}

bool KPTHasCloseCommand(const KOS_COMMAND_LINE* arguments)
{
    if (arguments == nullptr) return false;
    for (uint32_t i = 0; i < arguments->bracketCount; ++i) {
        const char16_t* command = arguments->bracketArguments != nullptr ? arguments->bracketArguments[i] : nullptr;
        // Exact comparison: "close" is not the command.
        if (command != nullptr && std::u16string_view(command) == u"CLOSE") return true;
    }
    return false;
}

void KPTEndProgram()
{
    KPTSharedLock().Release();
    if (KDKSystem.IsValid()) KDKSystem->RequestShutdown(0);
}

bool KPTApplicationCallback::OnAppStart(KOS_COMMAND_LINE*)
{
    // The other presentation tool (or this one) runs: end without a window or a message.
    if (!KPTSharedLock().Acquire()) return false;
    if (KDKRoot.IsValid()) KDKRoot->GetService(&IID_KWSWindowSystem, &m_windowSystem);
    m_manager = new KPTToolManager;
    g_factory = m_factory;
    if (!KDKSystem.IsValid() || !KDKSystem->SendApplicationMessage(&CreateToolThunk, m_manager))
        KPTCreateToolOnMainThread(m_factory);
    return true;
}

bool KPTApplicationCallback::OnAppStop()
{
    if (m_windowSystem != nullptr) {
        m_windowSystem->Release();
        m_windowSystem = nullptr;
    }
    if (m_manager != nullptr) {
        KPTToolManager* manager = m_manager;
        m_manager = nullptr;
        manager->Release();
    }
    KPTSharedLock().Release();
    return true;
}

bool KPTApplicationCallback::OnAppCommand(KOS_COMMAND_LINE* arguments)
{
    if (arguments == nullptr) return false;
    if (KPTHasCloseCommand(arguments) && KDKSystem.IsValid()) KDKSystem->RequestShutdown(0);
    return true;
}

KOSRegistry* KPTOpenToolSettings(const char16_t* subKey)
{
    KOSRegistry* registry = nullptr;
    if (!KDKSystem.IsValid() || !KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_USER, &registry) || registry == nullptr)
        return nullptr;
    if (!registry->Open(KOS_REGISTRY_SECTION_APPLICATIONS, subKey) &&
        !registry->Create(KOS_REGISTRY_SECTION_APPLICATIONS, subKey)) {
        registry->Release();
        return nullptr;
    }
    return registry;
}

bool KPTSetSettingInt(KOSRegistry* registry, const char16_t* name, int32_t value)
{
    if (registry == nullptr || !KDKObjectFactory.IsValid()) return false;
    uint8_t bytes[4];
    const auto u = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(u >> (8 * i));
    KOSData* data = nullptr;
    if (!KDKObjectFactory->CreateData(bytes, 4, false, &data) || data == nullptr) return false;
    registry->SetValue(name, data);
    data->Release();
    return true;
}

bool KPTGetSettingInt(KOSRegistry* registry, const char16_t* name, int32_t& value)
{
    if (registry == nullptr) return false;
    KOSObject* object = nullptr;
    if (!registry->GetValue(name, &object) || object == nullptr) return false;
    auto* data = dynamic_cast<KOSData*>(object);
    bool ok = false;
    if (data != nullptr && data->GetSize() >= 4 && data->GetBuffer() != nullptr) {
        const auto* bytes = static_cast<const uint8_t*>(data->GetBuffer());
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(bytes[i]) << (8 * i);
        value = static_cast<int32_t>(u);
        ok = true;
    }
    object->Release();
    return ok;
}
