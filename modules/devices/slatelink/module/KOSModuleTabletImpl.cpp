#include "KOSModuleTabletImpl.h"

#include "kbs/KBSDeviceSource.h"
#include "kdk/KDKCore.h"
#include "kws/KWSWindowSystem.h"

KOSRECT KSAWindowSystemPointer::GetPrimaryMonitorRect()
{
    if (!KDKWindowSystem.IsValid()) return KOSRECT{0, 0, 0, 0};
    return KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_FULL, KWS_MONITOR_PRIMARY);
}

void KSAWindowSystemPointer::SendMouseDown(uint8_t key, float x, float y)
{
    if (KDKWindowSystem.IsValid()) KDKWindowSystem->SendMouseDown(key, x, y);
}

void KSAWindowSystemPointer::SendMouseUp(uint8_t key, float x, float y)
{
    if (KDKWindowSystem.IsValid()) KDKWindowSystem->SendMouseUp(key, x, y);
}

void KSAWindowSystemPointer::SendMouseMove(uint8_t key, float x, float y)
{
    if (KDKWindowSystem.IsValid()) KDKWindowSystem->SendMouseMove(key, x, y);
}

KOSModuleTabletImpl::KOSModuleTabletImpl(KOSRoot* root) : KDKModuleObject(root, nullptr)
{
    // Graphics, window and device systems; graphics and window may be missing.
    Setup(KDK_MODULE_SYSTEM_PROCESS, this,
          KDK_SYSTEM_GRAPHICS | KDK_SYSTEM_WINDOW | KDK_SYSTEM_DEVICE | (KDK_SYSTEM_GRAPHICS | KDK_SYSTEM_WINDOW) << 16);
}

KOSModuleTabletImpl::~KOSModuleTabletImpl() = default;

bool KOSModuleTabletImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"Tablet Module", out);
}

bool KOSModuleTabletImpl::GetDescription(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateString(u"This module contains the Tablet Module.", out);
}

bool KOSModuleTabletImpl::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetRequiredInterfaces(out);
}

bool KOSModuleTabletImpl::GetOptionalInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetOptionalInterfaces(out) &&
           KDKAppendInterfaceId(*out, IID_KHDHubFactory);
}

bool KOSModuleTabletImpl::GetProvidedInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && CreateInterfaceList(out);
}

bool KOSModuleTabletImpl::AddRequiredInterfaces(KOSList* wanted, uint32_t)
{
    KDKModule::AddRequiredInterfaces(wanted);
    return true;
}

bool KOSModuleTabletImpl::Initialize()
{
    if (!InitializeImpl(nullptr)) return false;
    m_eventType = KDKEventFactory->GetEventType(&KSA_EVENT_TYPE_TABLET);
    return true;
}

bool KOSModuleTabletImpl::Uninitialize()
{
    Stop();
    UninitializeImpl();
    return true;
}

bool KOSModuleTabletImpl::Start()
{
    if (m_manager.IsValid()) return true;
    // This desktop has no tablet input of its own for the pen to defer to.
    m_manager.Attach(KSATabletManagerImpl::Create(&m_pointer, m_eventType, [] { return false; }));
    if (!m_manager.IsValid()) return false;
    KDKPtr<KOSEventSource> source;
    m_manager->GetEventSource(&source);
    m_listener.Attach(KSATabletEventListener::Create(source.Get(), m_eventType));
    return m_listener.IsValid();
}

bool KOSModuleTabletImpl::Stop()
{
    m_listener.Release();
    m_manager.Release();
    return true;
}
