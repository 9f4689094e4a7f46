#include "KOSResourceFactoryImpl.h"

#include <mutex>
#include <new>

#include "KOSCoreGlobals.h"
#include "KOSRefCounted.h"
#include "KOSResourceImpl.h"
#include "KOSStringTableImpl.h"
#include "kos/KOSSystem.h"
#include "kpl/interlocked.h"
#include "kpl/files.h"
#include "kpl/text.h"

namespace {


// Where the package `name` is: the name itself when it names an existing file or folder
// (relative to the process's current folder), else the name in the install's resources folder.
// False when neither can be formed.
bool LocatePackage(KOSSystem* system, const char16_t* name, std::u16string& path)
{
    KOSRef<KOSFileSystem> fileSystem;
    if (system == nullptr || !system->GetFileSystem(fileSystem.out()) || !fileSystem) return false;
    uint32_t attributes = 0;
    if (kpl::GetFullPathName(name, path) && fileSystem->GetAttributes(path.c_str(), &attributes)) return true;
    KOSRef<KOSString> full;
    if (!fileSystem->ChangeDirectory(KOS_FOLDER_RESOURCES) || !fileSystem->GetFullPath(name, full.out())) return false;
    path = full->GetBuffer();
    return true;
}

} // namespace

KOSResourceFactoryImpl* KOSResourceFactoryImpl::Create() { return new (std::nothrow) KOSResourceFactoryImpl(); }

KOSResourceFactoryImpl::KOSResourceFactoryImpl()
{
    // Not counted: the registry must not keep its own owner alive.
    m_registry.emplace(KOS_RESOURCE_STRINGTABLE, static_cast<KOSResourcePropertyFactory*>(this));
}

KOSResourceFactoryImpl::~KOSResourceFactoryImpl()
{
    for (auto& [kind, factory] : m_registry) Forget(factory);
    m_registry.clear();
    // Expansion stops reading the tables this object held.
    if (kcore::g_oemStringTable == m_oemTable.get()) kcore::g_oemStringTable = nullptr;
    if (kcore::g_commonStringTable == m_commonTable.get()) kcore::g_commonStringTable = nullptr;
}

void KOSResourceFactoryImpl::Forget(KOSResourcePropertyFactory* factory)
{
    if (factory != nullptr && factory != static_cast<KOSResourcePropertyFactory*>(this)) factory->Release();
}

uint32_t KOSResourceFactoryImpl::AddRef() { return static_cast<uint32_t>(kpl::InterlockedIncrement(&m_refCount)); }

uint32_t KOSResourceFactoryImpl::Release()
{
    const int32_t count = kpl::InterlockedDecrement(&m_refCount);
    if (count == 0) delete this;
    return static_cast<uint32_t>(count);
}

bool KOSResourceFactoryImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr) return false;
    if (*id == IID_KOSResourceFactory || *id == IID_KOSInterface)
        *out = static_cast<KOSResourceFactory*>(this);
    else if (*id == IID_KOSResourcePropertyManager)
        *out = static_cast<KOSResourcePropertyManager*>(this);
    else if (*id == IID_KOSResourcePropertyFactory)
        *out = static_cast<KOSResourcePropertyFactory*>(this);
    else
        return false;
    AddRef();
    return true;
}

void KOSResourceFactoryImpl::SetRoot(KOSRoot* root) { m_root = root; }

bool KOSResourceFactoryImpl::SetOemStringTable(KOSStringTable* table)
{
    kcore::g_oemStringTable = table;
    m_oemTable = KOSRef<KOSStringTable>::Hold(table);
    return true;
}

bool KOSResourceFactoryImpl::SetCommonStringTable(KOSStringTable* table)
{
    kcore::g_commonStringTable = table;
    m_commonTable = KOSRef<KOSStringTable>::Hold(table);
    return true;
}

KOSStringTable* KOSResourceFactoryImpl::LoadCoreTable(const char16_t* package)
{
    KOSRef<KOSResource> resource;
    KOSRef<KOSResourceProperty> property;
    KOSStringTable* table = nullptr;
    if (OpenResource(package, KOS_RESOURCE_DOCUMENT, resource.out()) &&
        resource->GetProperty(KOS_RESOURCE_STRINGTABLE, property.out()))
        property->QueryInterface(&IID_KOSStringTable, reinterpret_cast<void**>(&table));
    return table;
}

void KOSResourceFactoryImpl::LoadCoreStringTables()
{
    // The OEM table is built while no core table is set, so its texts keep their placeholders;
    // the common table's are expanded against the OEM table.
    KOSRef<KOSStringTable> oem(LoadCoreTable(kOemPackage));
    SetOemStringTable(oem.get());
    KOSRef<KOSStringTable> common(LoadCoreTable(kCommonPackage));
    SetCommonStringTable(common.get());
}

bool KOSResourceFactoryImpl::OpenResource(const char16_t* name, const char16_t* documentName, KOSResource** out)
{
    *out = nullptr;
    if (name == nullptr) return false;
    KOSRef<KOSResourceImpl> resource(KOSResourceImpl::Create(m_root));
    if (!resource) return false;
    KOSRef<KOSSystem> system;
    if (m_root != nullptr) {
        KOSRef<KOSInterface> service;
        if (m_root->GetService(&IID_KOSSystem, service.out()) && service)
            service->QueryInterface(&IID_KOSSystem, reinterpret_cast<void**>(system.out()));
    }
    std::u16string path;
    // Without a path the resource is handed out unopened: no document, no properties.
    if (LocatePackage(system.get(), name, path) && !resource->Open(path, documentName, m_root, this)) return false;
    *out = resource.release();
    return true;
}

bool KOSResourceFactoryImpl::RegisterPropertyFactory(const char16_t* kind, KOSResourcePropertyFactory* factory)
{
    if (kind == nullptr) return true;
    if (factory != nullptr && factory != static_cast<KOSResourcePropertyFactory*>(this)) factory->AddRef();
    std::lock_guard lock(m_registryLock);
    auto [place, added] = m_registry.try_emplace(kind, factory);
    if (!added) {
        Forget(place->second);
        place->second = factory;
    }
    return true;
}

bool KOSResourceFactoryImpl::UnregisterPropertyFactory(const char16_t* kind)
{
    if (kind == nullptr) return true;
    std::lock_guard lock(m_registryLock);
    auto found = m_registry.find(kind);
    if (found != m_registry.end()) {
        Forget(found->second);
        m_registry.erase(found);
    }
    return true;
}

bool KOSResourceFactoryImpl::CreateProperty(KOSResource* resource, KOSResourceProperty** out)
{
    *out = KOSStringTableImpl::Build(resource);
    return *out != nullptr;
}

std::vector<std::pair<std::u16string, KOSRef<KOSResourceProperty>>>
KOSResourceFactoryImpl::CreateProperties(KOSResource* resource)
{
    std::vector<std::pair<std::u16string, KOSRef<KOSResourceProperty>>> properties;
    std::lock_guard lock(m_registryLock);
    // A copy of the registry, so that a factory may register or unregister while it is asked.
    std::vector<std::pair<std::u16string, KOSRef<KOSResourcePropertyFactory>>> factories;
    for (auto& [kind, factory] : m_registry)
        if (factory != nullptr) factories.emplace_back(kind, KOSRef<KOSResourcePropertyFactory>::Hold(factory));
    for (auto& [kind, factory] : factories) {
        KOSRef<KOSResourceProperty> property;
        if (factory->CreateProperty(resource, property.out()) && property)
            properties.emplace_back(kind, std::move(property));
    }
    return properties;
}
