#include "KOSServiceCoreImpl.h"

#include <mutex>
#include <new>

#include "KOSCoreGlobals.h"
#include "KOSEventCasting.h"
#include "KOSServiceManagerImpl.h"
#include "KOSStringImpl.h"
#include "kpl/interlocked.h"

namespace {

bool CopyText(KOSString* text, KOSString** out)
{
    *out = nullptr;
    KOSObject* copy = nullptr;
    if (text == nullptr || !text->Clone(&copy)) return false;
    *out = static_cast<KOSString*>(copy);
    return true;
}

} // namespace

bool KOSServiceCoreImpl::Create(const char16_t* name, const char16_t* description, KOSServiceCallback* callback,
                                uint32_t state, KOSService** out)
{
    *out = nullptr;
    KOSRef<KOSServiceCoreImpl> service(new (std::nothrow) KOSServiceCoreImpl(callback, state));
    if (!service) return false;
    service->m_name.reset(KOSStringImpl::Create(name != nullptr ? name : u""));
    service->m_description.reset(KOSStringImpl::Create(description != nullptr ? description : u""));
    if (!service->m_name || !service->m_description) return false;
    if (KOSEventFactory* factory = kcore::g_eventFactory) {
        if (!factory->CreateEventSource(service.get(), nullptr, service->m_source.out())) return false;
    }
    if (KOSServiceManagerImpl* manager = kcore::g_serviceManager) manager->Register(service.get());
    *out = service.release();
    return true;
}

KOSServiceCoreImpl::KOSServiceCoreImpl(KOSServiceCallback* callback, uint32_t state)
    : m_callback(callback), m_state(state)
{
}

KOSServiceCoreImpl::~KOSServiceCoreImpl() = default;

uint32_t KOSServiceCoreImpl::AddRef() { return m_refCount.AddRef(); }

uint32_t KOSServiceCoreImpl::Release()
{
    KOSRegisteredCount::Released r = m_refCount.Release();
    if (r.count == 0) {
        delete this;
        return 0;
    }
    if (r.endsRegistration) {
        KOSRef<KOSServiceManagerImpl> manager(m_manager.release());
        if (manager) manager->Unregister(this);
    }
    return r.count;
}

bool KOSServiceCoreImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSService, IID_KOSInterface);
}

void KOSServiceCoreImpl::SetRegistered(uint32_t id, KOSServiceManagerImpl* manager)
{
    m_id = id;
    m_manager = KOSRef<KOSServiceManagerImpl>::Hold(manager);
    m_refCount.SetRegistered();
}

bool KOSServiceCoreImpl::EndRegistration() { return m_refCount.EndRegistration(); }

KOSServiceManagerImpl* KOSServiceCoreImpl::TakeManager() { return m_manager.release(); }

uint32_t KOSServiceCoreImpl::GetState()
{
    std::lock_guard lock(m_lock);
    return m_state;
}

bool KOSServiceCoreImpl::SetState(uint32_t clearMask, uint32_t setMask)
{
    if ((setMask & KOS_SERVICE_RUNNING) && !IsRunning()) return Start();
    if ((clearMask & KOS_SERVICE_RUNNING) && IsRunning()) return Stop();
    return true;
}

bool KOSServiceCoreImpl::Start()
{
    std::lock_guard lock(m_lock);
    if (m_state & KOS_SERVICE_RUNNING) return true;
    if (m_callback != nullptr && !m_callback->Start()) return true; // refused: nothing changes
    m_state |= KOS_SERVICE_RUNNING;
    Cast(0);
    Cast(1);
    Cast(2);
    return true;
}

bool KOSServiceCoreImpl::Stop()
{
    std::lock_guard lock(m_lock);
    if (!(m_state & KOS_SERVICE_RUNNING)) return true;
    if (m_callback != nullptr && !m_callback->Stop()) return true;
    m_state &= ~KOS_SERVICE_RUNNING;
    Cast(0);
    Cast(1);
    Cast(3);
    return true;
}

bool KOSServiceCoreImpl::GetName(KOSString** out) { return CopyText(m_name.get(), out); }

bool KOSServiceCoreImpl::GetDescription(KOSString** out) { return CopyText(m_description.get(), out); }

bool KOSServiceCoreImpl::IsRunning()
{
    std::lock_guard lock(m_lock);
    return (m_state & KOS_SERVICE_RUNNING) != 0;
}

bool KOSServiceCoreImpl::GetEventSource(KOSEventSource** out)
{
    *out = m_source.get();
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

void KOSServiceCoreImpl::Cast(uint8_t code)
{
    if (m_source) KOSCastServiceEvent(m_source.get(), this, code);
}
