#include "kdk/KDKModule.h"

#include <algorithm>
#include <cassert>

#include "KDKModuleIds.h"
#include "KDKServiceUtil.h"

namespace {

// The systems of the flag word, in the order they are listed and attached, with the line and
// message logged when a required one cannot be attached.
struct SystemEntry {
    uint32_t bit;
    bool (*add)(KOSList*);
    bool (*attach)();
    void (*detach)();
    uint32_t line;
    const char16_t* message;
};

bool ConnectHelp()
{
    KDKHelpSystem.Attach(KDKGetServiceAs<KDKHelpService>(KDKRoot.Get(), IID_KDKHelpService));
    return KDKHelpSystem.IsValid();
}

void DisconnectHelp() { KDKHelpSystem.Release(); }

constexpr SystemEntry kSystems[] = {
    {KDK_SYSTEM_GRAPHICS, KDKAddGraphicsInterfaces, KDKConnectGraphics, KDKDisconnectGraphics, 330,
     u"Module initialization failed (Failed loading graphics system)"},
    {KDK_SYSTEM_WINDOW, KDKAddWindowInterfaces, KDKConnectWindowSystem, KDKDisconnectWindowSystem, 346,
     u"Module initialization failed (Failed loading window system)"},
    {KDK_SYSTEM_MULTIMEDIA, KDKAddMultimediaInterfaces, KDKConnectMultimedia, KDKDisconnectMultimedia, 362,
     u"Module initialization failed (Failed loading multimedia system)"},
    {KDK_SYSTEM_HELP, KDKAddHelpInterfaces, ConnectHelp, DisconnectHelp, 378,
     u"Module initialization failed (Failed loading help system)"},
    {KDK_SYSTEM_DEVICE, KDKAddDeviceInterfaces, KDKConnectDevice, KDKDisconnectDevice, 394,
     u"Module initialization failed (Failed loading device system)"},
};

bool Tolerated(uint32_t flags, uint32_t bit) { return (flags & (bit << 16)) != 0; }

bool Holds(const std::vector<GUID>& ids, const GUID& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

} // namespace

KDKModule::KDKModule(KOSRoot* root, const char16_t* packageName) : m_connected(KDKConnectCore(root, packageName)) {}

KDKModule::~KDKModule()
{
    assert(m_refCount <= 1 && "module destroyed while referenced");
    KDKDisconnectCore();
}

bool KDKModule::ProvidesClass(const GUID* id)
{
    return (m_attributes & KDK_MODULE_SYSTEM_PROCESS) != 0 && id != nullptr && *id == KOS_SYSTEM_PROCESS_MODULE_ID;
}

void KDKModule::Setup(uint32_t attributes, KOSModule* owner, uint32_t systemFlags)
{
    m_attributes = attributes;
    m_owner = owner;
    m_systemFlags = systemFlags;
}

uint32_t KDKModule::AddRef()
{
    assert(m_refCount > 0 && "AddRef on a destroyed module");
    return ++m_refCount;
}

uint32_t KDKModule::Release()
{
    assert(m_refCount > 0 && "Release on a destroyed module");
    const uint32_t count = --m_refCount;
    if (count == 0) delete this;
    return count;
}

bool KDKModule::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (m_owner == nullptr || id == nullptr) return false;
    if (*id != IID_KOSInterface && *id != IID_KOSModule) return false;
    AddRef();
    *out = m_owner;
    return true;
}

bool KDKModule::GetSystemInterfaces(bool optional, KOSList** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    KOSList* list = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&list) || list == nullptr) return false;
    for (const SystemEntry& system : kSystems)
        if ((m_systemFlags & system.bit) != 0 && Tolerated(m_systemFlags, system.bit) == optional) system.add(list);
    *out = list;
    return true;
}

bool KDKModule::GetRequiredInterfaces(KOSList** out) { return GetSystemInterfaces(false, out); }

bool KDKModule::GetOptionalInterfaces(KOSList** out) { return GetSystemInterfaces(true, out); }

bool KDKModule::CreateInterfaceList(KOSList** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateList(out) && *out != nullptr;
}

bool KDKModule::InitializeImpl(const char16_t* packageName)
{
    if (!m_connected) return false;

    if (packageName != nullptr) {
        // The package the constructor opened stays the module's.
        if (KDKModuleResource.IsValid()) return false;
        if (KDKResourceFactory->OpenResource(packageName, KOS_RESOURCE_DOCUMENT, &KDKModuleResource) &&
            KDKModuleResource.IsValid()) {
            KDKPtr<KOSResourceProperty> strings;
            if (KDKModuleResource->GetProperty(KOS_RESOURCE_STRINGTABLE, &strings) && strings.IsValid())
                strings->QueryInterface(&IID_KOSStringTable, reinterpret_cast<void**>(&KDKModuleStringTable));
            m_packageOpened = true;
        } else {
            KDKModuleResource.Release();
            m_connected = false;
        }
    }

    // Every system is attempted, so one call logs every missing required system.
    for (const SystemEntry& system : kSystems) {
        if ((m_systemFlags & system.bit) == 0) continue;
        const bool attached = system.attach();
        if (Tolerated(m_systemFlags, system.bit)) continue;
        m_connected = m_connected && attached;
        if (!attached && KDKDebug.IsValid())
            KDKDebug->Log("KDKModule", system.line, "KDKModule::InitializeImpl", KOS_LOG_FAILURE, KOS_LOG_RING, 0,
                          nullptr, system.message);
    }

    if (!m_connected) UninitializeImpl();
    return m_connected;
}

bool KDKModule::UninitializeImpl()
{
    if (m_packageOpened) {
        KDKModuleResource.Release();
        KDKModuleStringTable.Release();
        m_packageOpened = false;
    }
    for (const SystemEntry& system : kSystems)
        if ((m_systemFlags & system.bit) != 0) system.detach();
    return true;
}

bool KDKModule::GetModuleInfo(KOS_MODULE_INFO** out)
{
    if (out == nullptr) return false;
    *out = m_moduleInfo;
    return m_moduleInfo != nullptr;
}

bool KDKModule::ProvidesAnyOf(KOSList* wanted)
{
    if (m_owner == nullptr) return false;
    const std::vector<GUID> ids = KDKReadIds(wanted);
    for (const GUID& id : ids)
        if (ProvidesClass(&id)) return true;
    KDKPtr<KOSList> provided;
    if (!m_owner->GetProvidedInterfaces(&provided, 1) || !provided.IsValid()) return false;
    for (const GUID& id : KDKReadIds(provided.Get()))
        if (Holds(ids, id)) return true;
    return false;
}

bool KDKModule::AddRequiredInterfaces(KOSList* wanted)
{
    if (m_owner == nullptr || wanted == nullptr) return false;
    // The ids the list held on entry: an id the module requires twice is appended twice.
    const std::vector<GUID> held = KDKReadIds(wanted);
    KDKPtr<KOSList> required;
    if (!m_owner->GetRequiredInterfaces(&required, 1) || !required.IsValid()) return false;
    KDKPtr<KOSEnumeration> items;
    if (!required->GetEnumeration(&items) || !items.IsValid()) return false;
    bool added = false;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr; // borrowed from the required list
        GUID id;
        if (!items->GetNextElement(&item) || !KDKReadId(item, id) || Holds(held, id)) continue;
        wanted->AddTail(item);
        added = true;
    }
    return added;
}
