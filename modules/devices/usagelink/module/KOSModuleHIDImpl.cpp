#include "KOSModuleHIDImpl.h"

#include "kdk/KDKCore.h"
#include "kos/KOSSystem.h"

namespace {

constexpr int kLinkCount = 4;

} // namespace

KOSModuleHIDImpl::KOSModuleHIDImpl(KOSRoot* root) : KDKModuleObject(root, nullptr) { Setup(0, this, 0); }

KOSModuleHIDImpl::~KOSModuleHIDImpl() = default;

bool KOSModuleHIDImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"HID Connection", out);
}

bool KOSModuleHIDImpl::GetDescription(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateString(u"This module contains the HID connection handler.", out);
}

bool KOSModuleHIDImpl::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetRequiredInterfaces(out) &&
           KDKAppendInterfaceId(*out, IID_KBSDeviceSource);
}

bool KOSModuleHIDImpl::GetOptionalInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetOptionalInterfaces(out);
}

bool KOSModuleHIDImpl::GetProvidedInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && CreateInterfaceList(out) && KDKAppendInterfaceId(*out, IID_KBSConnection);
}

bool KOSModuleHIDImpl::AddRequiredInterfaces(KOSList* wanted, uint32_t)
{
    KDKModule::AddRequiredInterfaces(wanted);
    return true;
}

bool KOSModuleHIDImpl::Initialize()
{
    if (!InitializeImpl(nullptr)) return false;
    KBSConnectionImpl::AllowOpening();
    m_systemType = KDKEventFactory->GetEventType(&KOS_EVENT_TYPE_SYSTEM);
    if (KDKEventFactory->CreateEventListener(this, false, &m_listener) && KDKSystem.IsValid())
        KDKSystem->AddListener(m_listener.Get());
    KDKPtr<KOSInterface> service;
    if (!KDKRoot->GetService(&IID_KBSDeviceSource, &service) ||
        !service->QueryInterface(&IID_KBSDeviceSource, reinterpret_cast<void**>(&m_source))) {
        Uninitialize();
        return false;
    }
    for (int i = 0; i < kLinkCount; ++i) {
        KDKPtr<KBSConnectionImpl> link;
        link.Attach(new KBSConnectionImpl);
        if (!m_source->AddConnection(link.Get())) {
            Uninitialize();
            return false;
        }
        m_links.push_back(link);
    }
    return true;
}

bool KOSModuleHIDImpl::Uninitialize()
{
    for (auto& link : m_links)
        if (m_source.IsValid()) m_source->RemoveConnection(link.Get());
    m_links.clear();
    m_source.Release();
    if (m_listener.IsValid() && KDKSystem.IsValid()) KDKSystem->RemoveListener(m_listener.Get());
    m_listener.Release();
    UninitializeImpl();
    return true;
}

void KOSModuleHIDImpl::OnEvent(KOSEvent* event)
{
    const KOS_EVENT_DATA* record = event->GetData();
    if (KOSEventTypeOf(record->code) != m_systemType || KOSEventGroupOf(record->code) != 0 ||
        KOSEventCodeOf(record->code) != KOS_SYSTEM_EVENT_SHUTDOWN)
        return;
    KBSConnectionImpl::RefuseOpening();
    for (auto& link : m_links) link->Close();
}
