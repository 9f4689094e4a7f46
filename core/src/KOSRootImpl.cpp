#include "KOSRootImpl.h"

#include <algorithm>
#include <new>
#include <set>

#include "KOSCoreGlobals.h"
#include "KOSIdList.h"
#include "KOSListImpl.h"

namespace {

// Holds a temporary 16-byte key for one map operation.
class IdKey {
public:
    explicit IdKey(const GUID* id) : m_data(KOSMakeIdData(*id)) {}
    ~IdKey() { KOSSafeRelease(m_data); }
    IdKey(const IdKey&) = delete;
    IdKey& operator=(const IdKey&) = delete;
    KOSData* get() const { return m_data; }

private:
    KOSData* m_data;
};

bool Contains(const std::vector<GUID>& ids, const GUID& id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// Index of the first module after `from` that provides one of `missing` (each missing id in turn
// compared with each provided id); -1 when none does.
ptrdiff_t FindProvider(const std::vector<KOSModule*>& modules, size_t from, const std::vector<GUID>& missing)
{
    for (size_t j = from + 1; j < modules.size(); ++j) {
        std::vector<GUID> provided = KOSModuleIdList(modules[j], KOSModuleIds::Provided);
        for (const GUID& id : missing)
            if (Contains(provided, id)) return static_cast<ptrdiff_t>(j);
    }
    return -1;
}

// Moves modules[j] to the place just before modules[i] (j > i).
void MoveBefore(std::vector<KOSModule*>& modules, size_t i, size_t j)
{
    std::rotate(modules.begin() + static_cast<ptrdiff_t>(i), modules.begin() + static_cast<ptrdiff_t>(j),
                modules.begin() + static_cast<ptrdiff_t>(j) + 1);
}

// Moves every module of `list` into a vector, keeping the list's references.
std::vector<KOSModule*> TakeModules(KOSList* list)
{
    std::vector<KOSModule*> modules;
    KOSInterface* item = nullptr;
    while (list->TakeHead(&item)) modules.push_back(static_cast<KOSModule*>(item));
    return modules;
}

} // namespace

KOSRootImpl* KOSRootImpl::Create(uint32_t flags)
{
    auto* root = new (std::nothrow) KOSRootImpl(flags);
    if (root == nullptr) return nullptr;
    root->m_services = KOSMapImpl::Create();
    root->m_activeModules = KOSListImpl::Create();
    root->m_serviceLock = KOSThreadSyncImpl::Create();
    root->m_moduleLock = KOSThreadSyncImpl::Create();
    if (!root->m_services || !root->m_activeModules || !root->m_serviceLock || !root->m_moduleLock) {
        root->Release();
        return nullptr;
    }
    return root;
}

KOSRootImpl::~KOSRootImpl()
{
    KOSSafeRelease(m_serviceLock);
    KOSSafeRelease(m_moduleLock);
    KOSSafeRelease(m_services);
    KOSSafeRelease(m_activeModules);
}

bool KOSRootImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSRoot, IID_KOSInterface);
}

bool KOSRootImpl::GetService(const GUID* id, KOSInterface** out)
{
    *out = nullptr;
    IdKey key(id);
    if (key.get() == nullptr) return false;
    KOSScopedLock lock(m_serviceLock);
    KOSInterface* service = nullptr;
    if (!m_services->Lookup(key.get(), &service) || service == nullptr) return false;
    service->AddRef();
    *out = service;
    return true;
}

bool KOSRootImpl::RegisterService(const GUID* id, KOSInterface* service)
{
    IdKey key(id);
    if (key.get() == nullptr) return false;
    KOSScopedLock lock(m_serviceLock);
    KOSInterface* existing = nullptr;
    if (m_services->Lookup(key.get(), &existing)) return false;
    m_services->SetAt(key.get(), service);
    return true;
}

bool KOSRootImpl::UnregisterService(const GUID* id)
{
    IdKey key(id);
    if (key.get() == nullptr) return false;
    KOSInterface* service = nullptr;
    {
        KOSScopedLock lock(m_serviceLock);
        if (!m_services->Lookup(key.get(), &service)) return false;
        // Keep the service alive past the lock: its destruction may call back into the root.
        KOSHold(service);
        m_services->RemoveKey(key.get());
    }
    KOSDrop(service);
    return true;
}

bool KOSRootImpl::IsRegistered(const GUID& id)
{
    IdKey key(&id);
    if (key.get() == nullptr) return false;
    KOSScopedLock lock(m_serviceLock);
    KOSInterface* service = nullptr;
    return m_services->Lookup(key.get(), &service);
}

std::vector<GUID> KOSRootImpl::RegisteredIds()
{
    std::vector<GUID> ids;
    KOSScopedLock lock(m_serviceLock);
    for (const auto& entry : m_services->GetEntries()) {
        auto* data = static_cast<KOSData*>(entry.first);
        if (data->GetSize() == sizeof(GUID)) ids.push_back(*static_cast<const GUID*>(data->GetBuffer()));
    }
    return ids;
}

bool KOSRootImpl::ActivateModule(KOSModule* module)
{
    if (module == nullptr) return false;
    KOSScopedLock lock(m_moduleLock);
    const auto& active = m_activeModules->Items();
    if (std::find(active.begin(), active.end(), static_cast<KOSInterface*>(module)) != active.end()) return false;
    for (const GUID& id : KOSModuleIdList(module, KOSModuleIds::Required))
        if (!IsRegistered(id)) return false;
    if (!module->Initialize()) return false;
    m_activeModules->AddTail(module);
    kcore::AddServiceCallback(module);
    return true;
}

bool KOSRootImpl::DeactivateModule(KOSModule* module)
{
    if (module == nullptr) return false;
    KOSScopedLock lock(m_moduleLock);
    const auto& active = m_activeModules->Items();
    if (std::find(active.begin(), active.end(), static_cast<KOSInterface*>(module)) == active.end()) return false;
    if (!module->Uninitialize()) return false;
    // The module's library may be freed after this: its service callback must not be called again.
    kcore::RemoveServiceCallback(module);
    m_activeModules->Remove(module);
    return true;
}

void KOSRootImpl::OrderModules(std::vector<KOSModule*>& modules)
{
    std::set<std::vector<KOSModule*>> seenOrders;
    for (;;) {
        // A cycle (each module moving the other in front of itself) repeats an earlier order.
        if (!seenOrders.insert(modules).second) return;

        std::vector<GUID> known = RegisteredIds();
        bool changed = false;
        for (size_t i = 0; i < modules.size() && !changed; ++i) {
            KOSModule* m = modules[i];
            std::vector<GUID> missing;
            for (const GUID& id : KOSModuleIdList(m, KOSModuleIds::Required))
                if (!Contains(known, id)) missing.push_back(id);
            if (!missing.empty()) {
                ptrdiff_t j = FindProvider(modules, i, missing);
                if (j >= 0) {
                    MoveBefore(modules, i, static_cast<size_t>(j));
                } else {
                    modules.erase(modules.begin() + static_cast<ptrdiff_t>(i));
                    m->Release();
                }
                changed = true;
                break;
            }
            missing.clear();
            for (const GUID& id : KOSModuleIdList(m, KOSModuleIds::Optional))
                if (!Contains(known, id)) missing.push_back(id);
            if (!missing.empty()) {
                ptrdiff_t j = FindProvider(modules, i, missing);
                if (j >= 0) {
                    MoveBefore(modules, i, static_cast<size_t>(j));
                    changed = true;
                    break;
                }
            }
            for (const GUID& id : KOSModuleIdList(m, KOSModuleIds::Provided)) known.push_back(id);
        }
        if (!changed) return;
    }
}

bool KOSRootImpl::ActivateModules(KOSList* modules, uint32_t flag)
{
    if (modules == nullptr) return false;
    std::vector<KOSModule*> ordered = TakeModules(modules);
    OrderModules(ordered);
    bool all = true;
    for (KOSModule* m : ordered) {
        if (!ActivateModule(m)) {
            modules->AddTail(m);
            all = false;
        }
        m->Release();
    }
    return all;
}

bool KOSRootImpl::DeactivateModules(KOSList* modules, uint32_t flag)
{
    if (modules == nullptr) return false;
    std::vector<KOSModule*> ordered = TakeModules(modules);
    OrderModules(ordered);
    bool all = true;
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
        if (!DeactivateModule(*it)) {
            modules->AddTail(*it);
            all = false;
        }
        (*it)->Release();
    }
    return all;
}

bool KOSRootImpl::GetModules(KOSList** out, uint32_t flag)
{
    KOSScopedLock lock(m_moduleLock);
    KOSObject* copy = nullptr;
    *out = nullptr;
    if (!m_activeModules->Clone(&copy) || copy == nullptr) return false;
    *out = static_cast<KOSList*>(copy);
    return true;
}
