#include "KOSModuleVoteProtocolImpl.h"

#include "kdk/KDKCore.h"

KOSModuleVoteProtocolImpl::KOSModuleVoteProtocolImpl(KOSRoot* root) : KDKModuleObject(root, nullptr)
{
    Setup(0, this, KDK_SYSTEM_DEVICE);
}

bool KOSModuleVoteProtocolImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"Hardware Vote Protocol 1.0", out);
}

bool KOSModuleVoteProtocolImpl::GetDescription(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateString(u"This module contains the vote hardware protocol version 1.0.", out);
}

bool KOSModuleVoteProtocolImpl::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetRequiredInterfaces(out) &&
           KDKAppendInterfaceId(*out, IID_KBSDeviceSource);
}

bool KOSModuleVoteProtocolImpl::GetOptionalInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetOptionalInterfaces(out);
}

bool KOSModuleVoteProtocolImpl::GetProvidedInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && CreateInterfaceList(out) &&
           KDKAppendInterfaceId(*out, IID_KBSVoteProtocolFactory);
}

bool KOSModuleVoteProtocolImpl::AddRequiredInterfaces(KOSList* wanted, uint32_t)
{
    KDKModule::AddRequiredInterfaces(wanted);
    return true;
}

bool KOSModuleVoteProtocolImpl::Initialize()
{
    if (!InitializeImpl(nullptr)) return false;
    KDKPtr<KOSInterface> service;
    if (!KDKRoot->GetService(&IID_KBSDeviceSource, &service) || !service.IsValid() ||
        !service->QueryInterface(&IID_KBSDeviceSource, reinterpret_cast<void**>(&m_source))) {
        Uninitialize();
        return false;
    }
    m_factory.Attach(new KBSVoteProtocolFactoryImpl);
    if (!m_source->AddVoteProtocolFactory(m_factory.Get())) {
        Uninitialize();
        return false;
    }
    return true;
}

bool KOSModuleVoteProtocolImpl::Uninitialize()
{
    if (m_source.IsValid() && m_factory.IsValid()) m_source->RemoveVoteProtocolFactory(m_factory.Get());
    m_factory.Release();
    m_source.Release();
    UninitializeImpl();
    return true;
}
