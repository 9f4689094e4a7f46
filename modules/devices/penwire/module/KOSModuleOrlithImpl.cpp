#include "KOSModuleOrlithImpl.h"

#include "kdk/KDKCore.h"

bool KBSOrlithProtocolFactoryImpl::CreateProtocol(KBSProtocol** out)
{
    auto* protocol = new KBSOrlithProtocolImpl;
    // The module's reference keeps the settings while any protocol runs: the device source
    // closes its protocols before the modules go.
    if (KOMSettingsManager* manager = settings)
        protocol->SetOverrideLaunchButton([manager] { return manager->GetOverrideLaunchButton(); });
    *out = protocol;
    return true;
}

KOSModuleOrlithImpl::KOSModuleOrlithImpl(KOSRoot* root) : KDKModuleObject(root, nullptr) { Setup(0, this, 0); }

bool KOSModuleOrlithImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"Hardware Orlith Protocol 1.0", out);
}

bool KOSModuleOrlithImpl::GetDescription(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateString(u"This module contains the orlith hardware protocol version 1.0.", out);
}

bool KOSModuleOrlithImpl::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetRequiredInterfaces(out) &&
           KDKAppendInterfaceId(*out, IID_KBSDeviceSource);
}

bool KOSModuleOrlithImpl::GetOptionalInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetOptionalInterfaces(out);
}

bool KOSModuleOrlithImpl::GetProvidedInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && CreateInterfaceList(out) &&
           KDKAppendInterfaceId(*out, IID_KBSProtocolFactory);
}

bool KOSModuleOrlithImpl::AddRequiredInterfaces(KOSList* wanted, uint32_t)
{
    KDKModule::AddRequiredInterfaces(wanted);
    return true;
}

bool KOSModuleOrlithImpl::Initialize()
{
    if (!InitializeImpl(nullptr)) return false;
    KDKPtr<KOSInterface> service;
    if (!KDKRoot->GetService(&IID_KBSDeviceSource, &service) || !service.IsValid() ||
        !service->QueryInterface(&IID_KBSDeviceSource, reinterpret_cast<void**>(&m_source))) {
        Uninitialize();
        return false;
    }
    // The editor's settings exist only in processes with the editor.
    KDKPtr<KOSInterface> settings;
    if (KDKRoot->GetService(&IID_KOMSettingsManager, &settings) && settings.IsValid())
        settings->QueryInterface(&IID_KOMSettingsManager, reinterpret_cast<void**>(&m_settings));
    m_factory.Attach(new KBSOrlithProtocolFactoryImpl);
    m_factory->settings = m_settings.Get();
    if (!m_source->AddProtocolFactory(m_factory.Get())) {
        Uninitialize();
        return false;
    }
    return true;
}

bool KOSModuleOrlithImpl::Uninitialize()
{
    if (m_source.IsValid() && m_factory.IsValid()) m_source->RemoveProtocolFactory(m_factory.Get());
    if (m_factory.IsValid()) m_factory->settings = nullptr;
    m_factory.Release();
    m_settings.Release();
    m_source.Release();
    UninitializeImpl();
    return true;
}
