#include "KOSModuleImpl.h"

#include <new>

#include "kos/KOSString.h"

namespace {

// The module's two services, process-wide.
KDKPtr<KICRepositoryManagerImpl> g_manager;
KDKPtr<KICItemFactoryImpl> g_itemFactory;

// Unregisters `id` when the root still holds `service` under it.
void Unregister(const GUID& id, KOSInterface* service)
{
    KDKPtr<KOSInterface> held;
    if (KDKRoot.IsValid() && KDKRoot->GetService(&id, &held) && held.Get() == service) KDKRoot->UnregisterService(&id);
}

} // namespace

KOSModuleImpl::KOSModuleImpl(KOSRoot* root) : KDKModuleObject(root, nullptr)
{
    Setup(0, this, 0);
}

bool KOSModuleImpl::GetName(KOSString** out) { return KICNewString(u"Content Model", out); }

bool KOSModuleImpl::GetDescription(KOSString** out)
{
    return KICNewString(u"This module contains the Content Model.", out);
}

bool KOSModuleImpl::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetRequiredInterfaces(out);
}

bool KOSModuleImpl::GetOptionalInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetOptionalInterfaces(out);
}

bool KOSModuleImpl::GetProvidedInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && CreateInterfaceList(out) &&
           KDKAppendInterfaceId(*out, IID_KICRepositoryManager) && KDKAppendInterfaceId(*out, IID_KICItemFactory);
}

bool KOSModuleImpl::Initialize()
{
    if (!InitializeImpl(nullptr)) return false;
    g_manager.Attach(new (std::nothrow) KICRepositoryManagerImpl());
    g_itemFactory.Attach(new (std::nothrow) KICItemFactoryImpl());
    if (!g_manager.IsValid() || !g_itemFactory.IsValid() ||
        !KDKRoot->RegisterService(&IID_KICRepositoryManager, g_manager.Get()) ||
        !KDKRoot->RegisterService(&IID_KICItemFactory, g_itemFactory.Get())) {
        Uninitialize();
        return false;
    }
    return true;
}

bool KOSModuleImpl::Uninitialize()
{
    if (g_itemFactory.IsValid()) {
        Unregister(IID_KICItemFactory, g_itemFactory.Get());
        g_itemFactory.Release();
    }
    if (g_manager.IsValid()) {
        Unregister(IID_KICRepositoryManager, g_manager.Get());
        g_manager.Release();
    }
    return UninitializeImpl();
}
