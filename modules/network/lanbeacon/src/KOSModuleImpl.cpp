#include "KOSModuleImpl.h"

#include <new>

#include "kos/KOSString.h"

namespace {

void UnregisterIfOurs(const GUID& id, KOSInterface* service)
{
    KDKPtr<KOSInterface> held;
    if (service != nullptr && KDKRoot.IsValid() && KDKRoot->GetService(&id, &held) && held.Get() == service)
        KDKRoot->UnregisterService(&id);
}

} // namespace

KOSModuleImpl::KOSModuleImpl(KOSRoot* root) : KDKModuleObject(root, nullptr) { Setup(KDK_MODULE_SYSTEM_PROCESS, this, 0); }

bool KOSModuleImpl::Stop()
{
    if (m_advertiser.IsValid()) m_advertiser->Stop();
    return true;
}

bool KOSModuleImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"Service Advertiser", out);
}

bool KOSModuleImpl::GetDescription(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateString(u"This module advertises meetings and other services across the network.", out);
}

bool KOSModuleImpl::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetRequiredInterfaces(out) &&
           KDKAppendInterfaceId(*out, IID_KNSNetworkServices);
}

bool KOSModuleImpl::GetOptionalInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetOptionalInterfaces(out);
}

bool KOSModuleImpl::GetProvidedInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && CreateInterfaceList(out) && KDKAppendInterfaceId(*out, IID_KNSServiceFactory) &&
           KDKAppendInterfaceId(*out, IID_KNSServiceAdvertiser);
}

bool KOSModuleImpl::Initialize()
{
    if (!InitializeImpl(nullptr)) return false;
    // Sockets must work at all.
    KDKPtr<KOSSocket> probe;
    KDKPtr<KOSInterface> network;
    bool ok = KDKSocketFactory.IsValid() && KDKSocketFactory->CreateUdpSocket(&probe) && probe.IsValid();
    probe.Release();
    ok = ok && KDKRoot->GetService(&IID_KNSNetworkServices, &network) && network.IsValid() &&
         network->QueryInterface(&IID_KNSNetworkServices, reinterpret_cast<void**>(&m_network));
    if (ok) m_advertiser.Attach(KNSServiceAdvertiserImpl::Create(m_network.Get()));
    if (m_advertiser.IsValid()) m_factory.Attach(new (std::nothrow) KNSServiceFactoryImpl(m_advertiser.Get()));
    if (!m_factory.IsValid() ||
        !KDKRoot->RegisterService(&IID_KNSServiceFactory, static_cast<KNSServiceFactory*>(m_factory.Get())) ||
        !KDKRoot->RegisterService(&IID_KNSServiceAdvertiser, static_cast<KNSServiceAdvertiser*>(m_advertiser.Get()))) {
        Uninitialize();
        return false;
    }
    return true;
}

bool KOSModuleImpl::Uninitialize()
{
    UnregisterIfOurs(IID_KNSServiceFactory, static_cast<KNSServiceFactory*>(m_factory.Get()));
    UnregisterIfOurs(IID_KNSServiceAdvertiser, static_cast<KNSServiceAdvertiser*>(m_advertiser.Get()));
    if (m_advertiser.IsValid()) m_advertiser->Stop();
    m_factory.Release();
    m_advertiser.Release();
    m_network.Release();
    return UninitializeImpl();
}
