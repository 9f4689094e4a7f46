#include "KOSModuleImpl.h"

#include "KBSDeviceSourceImpl.h"
#include "KBSModuleState.h"
#include "kdk/KDKCore.h"

namespace {

KDKPtr<KOSInterface> Optional(const GUID& id)
{
    KDKPtr<KOSInterface> service;
    if (KDKRoot.IsValid()) KDKRoot->GetService(&id, &service);
    return service;
}

} // namespace

KOSModuleImpl::KOSModuleImpl(KOSRoot* root) : KDKModuleObject(root, nullptr)
{
    Setup(KDK_MODULE_SYSTEM_PROCESS, this, KDK_SYSTEM_DEVICE | (KDK_SYSTEM_DEVICE << 16));
    m_systemProcess = root != nullptr && (root->GetFlags() & KOS_CORE_SYSTEM_PROCESS) != 0;
}

KOSModuleImpl::~KOSModuleImpl() = default;

bool KOSModuleImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"Byte Stream Device Source", out);
}

bool KOSModuleImpl::GetDescription(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateString(u"This module contains the byte stream device source.", out);
}

bool KOSModuleImpl::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetRequiredInterfaces(out);
}

bool KOSModuleImpl::GetOptionalInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKModule::GetOptionalInterfaces(out)) return false;
    return KDKAppendInterfaceId(*out, IID_KHDHubManager) && KDKAppendInterfaceId(*out, IID_KHDHubFactory) &&
           KDKAppendInterfaceId(*out, IID_KVDDeviceManager) && KDKAppendInterfaceId(*out, IID_KVDDeviceFactory);
}

bool KOSModuleImpl::GetProvidedInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && CreateInterfaceList(out) && KDKAppendInterfaceId(*out, IID_KBSDeviceSource);
}

bool KOSModuleImpl::AddRequiredInterfaces(KOSList* wanted, uint32_t)
{
    KDKAppendInterfaceId(wanted, IID_KBSConnection);
    KDKAppendInterfaceId(wanted, IID_KBSProtocolFactory);
    KDKAppendInterfaceId(wanted, IID_KBSHubProtocolFactory);
    KDKAppendInterfaceId(wanted, IID_KBSVoteProtocolFactory);
    KDKModule::AddRequiredInterfaces(wanted);
    return true;
}

bool KOSModuleImpl::Initialize()
{
    // Only the system process owns the hardware; elsewhere the devices are mirrors.
    if (!m_systemProcess || !InitializeImpl(nullptr)) return false;
    KBSModuleState& state = KBSModule();
    state.deviceEventType = KDKEventFactory->GetEventType(&KCS_EVENT_TYPE_DEVICE);
    state.voteEventType = KDKEventFactory->GetEventType(&KVD_EVENT_TYPE_VOTE_DEVICE);
    state.hubEventType = KDKEventFactory->GetEventType(&KHD_EVENT_TYPE_HUB_DEVICE);
    state.hubFactory = Optional(IID_KHDHubFactory);
    state.hubManager = Optional(IID_KHDHubManager);
    state.voteFactory = Optional(IID_KVDDeviceFactory);
    state.voteManager = Optional(IID_KVDDeviceManager);
    m_source = KBSDeviceSourceImpl::Create();
    if (m_source == nullptr ||
        !KDKRoot->RegisterService(&IID_KBSDeviceSource, static_cast<KBSDeviceSource*>(m_source))) {
        Uninitialize();
        return false;
    }
    return true;
}

bool KOSModuleImpl::Uninitialize()
{
    if (m_source != nullptr) {
        KDKPtr<KOSInterface> held;
        if (KDKRoot.IsValid() && KDKRoot->GetService(&IID_KBSDeviceSource, &held) &&
            held.Get() == static_cast<KBSDeviceSource*>(m_source))
            KDKRoot->UnregisterService(&IID_KBSDeviceSource);
        m_source->Release();
        m_source = nullptr;
    }
    KBSModuleState& state = KBSModule();
    state.hubFactory.Release();
    state.hubManager.Release();
    state.voteFactory.Release();
    state.voteManager.Release();
    UninitializeImpl();
    return true;
}

bool KOSModuleImpl::Start() { return m_source != nullptr && m_source->Start(); }

bool KOSModuleImpl::Stop() { return m_source != nullptr && m_source->Stop(); }
