#include "KOSDatabaseManagerImpl.h"

#include <cassert>
#include <new>
#include <utility>

#include "KOSSQLiteDatabaseFactoryImpl.h"

KOSDatabaseManagerImpl* KOSDatabaseManagerImpl::Create()
{
    auto* manager = new (std::nothrow) KOSDatabaseManagerImpl();
    if (manager == nullptr) return nullptr;
    // Without memory for the engine the manager still works: CreateDatabase answers false.
    KOSRef<KOSSQLiteDatabaseFactoryImpl> sqlite(KOSSQLiteDatabaseFactoryImpl::Create());
    if (sqlite) manager->RegisterFactory(KOS_DATABASE_ENGINE_SQLITE, sqlite.get());
    return manager;
}

uint32_t KOSDatabaseManagerImpl::AddRef()
{
    assert(m_refCount.value > 0 && "AddRef on a destroyed object");
    return m_refCount.Increment();
}

uint32_t KOSDatabaseManagerImpl::Release()
{
    assert(m_refCount.value > 0 && "Release on a destroyed object");
    const uint32_t n = m_refCount.Decrement();
    if (n == 0) delete this;
    return n;
}

bool KOSDatabaseManagerImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr) return false;
    if (*id == IID_KOSDatabaseFactory)
        *out = static_cast<KOSDatabaseFactory*>(this);
    else if (*id == IID_KOSDatabaseManager || *id == IID_KOSInterface)
        *out = static_cast<KOSDatabaseManager*>(this);
    else
        return false;
    AddRef();
    return true;
}

bool KOSDatabaseManagerImpl::CreateDatabase(const char16_t* engine, KOSDatabase** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (engine == nullptr) return false;
    KOSRef<KOSDatabaseFactoryImpl> factory;
    {
        std::lock_guard lock(m_lock);
        auto it = m_engines.find(std::u16string_view(engine));
        if (it == m_engines.end()) return false;
        factory = KOSRef<KOSDatabaseFactoryImpl>::Hold(it->second.get());
    }
    // Outside the lock: an engine factory may take its time.
    return factory->CreateDatabase(out) && *out != nullptr;
}

bool KOSDatabaseManagerImpl::RegisterFactory(const char16_t* engine, KOSDatabaseFactoryImpl* factory)
{
    if (engine == nullptr || factory == nullptr) return false;
    KOSRef<KOSDatabaseFactoryImpl> held = KOSRef<KOSDatabaseFactoryImpl>::Hold(factory);
    try {
        std::u16string name(engine);
        std::lock_guard lock(m_lock);
        // A replaced factory leaves in `held` and is released after the lock.
        std::swap(m_engines[std::move(name)], held);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool KOSDatabaseManagerImpl::UnregisterFactory(const char16_t* engine)
{
    if (engine == nullptr) return true;
    KOSRef<KOSDatabaseFactoryImpl> removed;
    std::lock_guard lock(m_lock);
    auto it = m_engines.find(std::u16string_view(engine));
    if (it != m_engines.end()) {
        removed = std::move(it->second);
        m_engines.erase(it);
    }
    return true;
}
