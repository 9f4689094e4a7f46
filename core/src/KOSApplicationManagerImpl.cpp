#include "KOSApplicationManagerImpl.h"

#include <new>

#include "KOSCoreGlobals.h"
#include "KOSEventCasterControlImpl.h"
#include "KOSListImpl.h"
#include "kos/KOSFileSystem.h"
#include "kpl/process.h"

KOSApplicationManagerImpl* KOSApplicationManagerImpl::Create(const KOSApplicationContext& context)
{
    auto* manager = new (std::nothrow) KOSApplicationManagerImpl(context);
    if (manager != nullptr && !manager->m_caster) {
        manager->Release();
        return nullptr;
    }
    return manager;
}

KOSApplicationManagerImpl::KOSApplicationManagerImpl(const KOSApplicationContext& context)
    : m_context(context), m_caster(KOSEventCasterControlImpl::Create())
{
}

void KOSApplicationManagerImpl::Setup()
{
    KOSRef<KOSFileSystem> files;
    KOSRef<KOSList> names;
    if (m_context.system == nullptr || !m_context.system->GetFileSystem(files.out()) ||
        !files->ChangeDirectory(KOS_FOLDER_APPS) || !files->GetFiles(u"*.kmf", names.out(), 0) || !names)
        return;
    KOSInterface* item = nullptr;
    while (names->TakeHead(&item)) {
        KOSRef<KOSString> name;
        item->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(name.out()));
        item->Release();
        KOSRef<KOSString> path;
        if (!name || !files->GetFullPath(name->GetBuffer(), path.out()) || !path) continue;
        KOSRef<KOSApplicationImpl> application(KOSApplicationImpl::Create(m_context));
        if (!application || !application->SetupFromPackage(path->GetBuffer())) {
            KOS_LOG("KOSApplicationManagerImpl", 1044, "KOSApplicationManagerImpl::Setup", 2, this,
                    u"Failed to initialize app '%ls'", path->GetBuffer());
            continue;
        }
        std::lock_guard lock(m_lock);
        const std::u16string key = application->SystemName();
        m_applications[key] = std::move(application);
    }
    // The service callback (publishing the own instance, mirroring other processes' instances)
    // arrives with the message bus.
}

void KOSApplicationManagerImpl::Shutdown()
{
    std::map<std::u16string, KOSRef<KOSApplicationImpl>> applications;
    {
        std::lock_guard lock(m_lock);
        applications.swap(m_applications);
    }
}

bool KOSApplicationManagerImpl::GetApplications(KOSList** out, uint32_t)
{
    if (out == nullptr) return false;
    *out = nullptr;
    KOSRef<KOSListImpl> list(KOSListImpl::Create());
    if (!list) return false;
    std::lock_guard lock(m_lock);
    for (auto& [name, application] : m_applications) list->AddTail(application.get());
    *out = list.release();
    return true;
}

bool KOSApplicationManagerImpl::GetApplication(const char16_t* systemName, KOSApplication** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (systemName == nullptr) return false;
    std::lock_guard lock(m_lock);
    auto it = m_applications.find(systemName);
    if (it == m_applications.end()) return false;
    it->second->AddRef();
    *out = it->second.get();
    return true;
}

bool KOSApplicationManagerImpl::GetCurrentApplication(KOSApplicationInstance** out)
{
    return FindInstance(kpl::GetCurrentProcessId(), out);
}

bool KOSApplicationManagerImpl::FindInstance(uint32_t processId, KOSApplicationInstance** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    std::lock_guard lock(m_lock);
    for (auto& [name, application] : m_applications)
        if (application->FindInstance(processId, out)) return true;
    return false;
}

bool KOSApplicationManagerImpl::RemoveInstances(bool wait)
{
    std::lock_guard lock(m_lock);
    bool all = true;
    for (auto& [name, application] : m_applications) all = application->RemoveInstances(wait) && all;
    return all;
}
