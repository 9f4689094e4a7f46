#include "KOSModuleBarImpl.h"

#include "kcs/KCSDeviceEvents.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kos/KOSFileSystem.h"
#include "kpl/text.h"

namespace {

KOS_DEFINE_ID(KBS_EVENT_TYPE_ENVIRONMENTAL_TEST, "{BF14AE70-D350-4357-B299-3315A8B3E181}");

// The folder of the update files: "barwire" in the installation's system folder.
std::string UpdateFolder()
{
    KDKPtr<KOSFileSystem> files;
    KDKPtr<KOSString> path;
    if (!KDKSystem.IsValid() || !KDKSystem->GetFileSystem(&files) || !files->ChangeDirectory(KOS_FOLDER_SYSTEM) ||
        !files->GetFullPath(u"barwire", &path))
        return {};
    return kpl::ToUtf8(path->GetBuffer());
}

} // namespace

KOSModuleBarImpl::KOSModuleBarImpl(KOSRoot* root) : KDKModuleObject(root, nullptr)
{
    // The graphics and window systems are tolerated: without them there is no download dialog.
    constexpr uint32_t kDialogSystems = KDK_SYSTEM_GRAPHICS | KDK_SYSTEM_WINDOW;
    Setup(0x30013, this, kDialogSystems | kDialogSystems << 16);
}

KOSModuleBarImpl::~KOSModuleBarImpl() = default;

bool KOSModuleBarImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"Hardware Protocol Version 3.0", out);
}

bool KOSModuleBarImpl::GetDescription(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateString(u"This module contains the hardware protocol version 3.0.", out);
}

bool KOSModuleBarImpl::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetRequiredInterfaces(out) &&
           KDKAppendInterfaceId(*out, IID_KBSDeviceSource);
}

bool KOSModuleBarImpl::GetOptionalInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetOptionalInterfaces(out);
}

bool KOSModuleBarImpl::GetProvidedInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && CreateInterfaceList(out) && KDKAppendInterfaceId(*out, IID_KBSProtocolFactory);
}

bool KOSModuleBarImpl::AddRequiredInterfaces(KOSList* wanted, uint32_t)
{
    KDKModule::AddRequiredInterfaces(wanted);
    return true;
}

bool KOSModuleBarImpl::Initialize()
{
    if (!InitializeImpl(u"barwire.krf")) return false;
    KDKEventFactory->GetEventType(&KBS_EVENT_TYPE_ENVIRONMENTAL_TEST);
    KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_LOCAL_STORAGE);
    KDKEventFactory->GetEventType(&KBS_EVENT_TYPE_LINK_LOST);
    KDKPtr<KOSInterface> service;
    if (!KDKRoot->GetService(&IID_KBSDeviceSource, &service) ||
        !service->QueryInterface(&IID_KBSDeviceSource, reinterpret_cast<void**>(&m_source))) {
        Uninitialize();
        return false;
    }
    m_factory.Attach(new KBSProtocolFactoryImpl(UpdateFolder(), nullptr));
    if (!m_source->AddProtocolFactory(m_factory.Get())) {
        Uninitialize();
        return false;
    }
    return true;
}

bool KOSModuleBarImpl::Uninitialize()
{
    if (m_factory.IsValid() && m_source.IsValid()) m_source->RemoveProtocolFactory(m_factory.Get());
    m_factory.Release();
    m_source.Release();
    UninitializeImpl();
    return true;
}
