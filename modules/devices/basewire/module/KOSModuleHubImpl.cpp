#include "KOSModuleHubImpl.h"

#include "kdk/KDKCore.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSSystem.h"
#include "kpl/text.h"

namespace {

// The module's own folder in the install's system folder, where the firmware images lie.
std::string FirmwareFolder()
{
    KDKPtr<KOSFileSystem> files;
    KDKPtr<KOSString> path;
    if (!KDKSystem.IsValid() || !KDKSystem->GetFileSystem(&files) || !files->ChangeDirectory(KOS_FOLDER_SYSTEM) ||
        !files->GetFullPath(u"basewire", &path))
        return {};
    return kpl::ToUtf8(path->GetBuffer());
}

} // namespace

KOSModuleHubImpl::KOSModuleHubImpl(KOSRoot* root) : KDKModuleObject(root, nullptr) { Setup(0, this, 0); }

bool KOSModuleHubImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"Hardware Hub Protocol 1.0", out);
}

bool KOSModuleHubImpl::GetDescription(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateString(u"This module contains the hub hardware protocol version 1.0.", out);
}

bool KOSModuleHubImpl::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetRequiredInterfaces(out) &&
           KDKAppendInterfaceId(*out, IID_KBSDeviceSource);
}

bool KOSModuleHubImpl::GetOptionalInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetOptionalInterfaces(out);
}

bool KOSModuleHubImpl::GetProvidedInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && CreateInterfaceList(out) &&
           KDKAppendInterfaceId(*out, IID_KBSHubProtocolFactory);
}

bool KOSModuleHubImpl::AddRequiredInterfaces(KOSList* wanted, uint32_t)
{
    KDKModule::AddRequiredInterfaces(wanted);
    return true;
}

bool KOSModuleHubImpl::Initialize()
{
    if (!InitializeImpl(nullptr)) return false;
    KDKPtr<KOSInterface> service;
    if (!KDKRoot->GetService(&IID_KBSDeviceSource, &service) || !service.IsValid() ||
        !service->QueryInterface(&IID_KBSDeviceSource, reinterpret_cast<void**>(&m_source))) {
        Uninitialize();
        return false;
    }
    m_factory.Attach(new KBSHubProtocolFactoryImpl(FirmwareFolder()));
    if (!m_source->AddHubProtocolFactory(m_factory.Get())) {
        Uninitialize();
        return false;
    }
    return true;
}

bool KOSModuleHubImpl::Uninitialize()
{
    if (m_source.IsValid() && m_factory.IsValid()) m_source->RemoveHubProtocolFactory(m_factory.Get());
    m_factory.Release();
    m_source.Release();
    UninitializeImpl();
    return true;
}
