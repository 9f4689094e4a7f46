#include "KWSWindowManagerImpl.h"

#include <algorithm>

#include "KWSModuleState.h"
#include "KWSWindowEventRaise.h"
#include "kdk/KDKCore.h"

// Holds the manager's own reference on a removed window until the window-removed event is gone.
class KWSWindowManagerImpl::RemovedTrigger final : public KOSEventTriggerCallback {
public:
    RemovedTrigger(KWSWindowManagerImpl* manager, KWSWindow* window) : m_manager(manager), m_window(window)
    {
        m_manager->AddRef();
    }
    void OnTriggered() override
    {
        m_window->Release();
        {
            std::lock_guard lock(m_manager->m_lock);
            --m_manager->m_liveCount;
        }
        m_manager->Release();
        delete this;
    }

private:
    KWSWindowManagerImpl* m_manager;
    KWSWindow* m_window;
};

KWSWindowManagerImpl::KWSWindowManagerImpl()
{
    if (KDKEventFactory.IsValid()) {
        KDKEventFactory->CreateEventCaster(&m_caster);
        KDKEventFactory->CreateEventListener(this, false, &m_listener);
    }
}

KWSWindowManagerImpl::~KWSWindowManagerImpl() = default;

uint32_t KWSWindowManagerImpl::AddRef() { return ++m_refCount; }

uint32_t KWSWindowManagerImpl::Release()
{
    const uint32_t count = --m_refCount;
    if (count == 0) delete this;
    return count;
}

bool KWSWindowManagerImpl::QueryInterface(const GUID* id, void** out)
{
    if (*id == IID_KOSInterface || *id == IID_KWSWindowManager) {
        AddRef();
        *out = static_cast<KWSWindowManager*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

bool KWSWindowManagerImpl::AddWindow(KWSWindow* window, uint32_t* number)
{
    {
        std::lock_guard lock(m_lock);
        *number = m_nextNumber++;
        ++m_liveCount;
        window->AddRef(); // the list's
        m_windows.push_back(window);
        window->AddRef(); // the manager's own
        if (m_listener.IsValid()) window->AddListener(m_listener.Get());
    }
    KWSRaiseWindowAdded(window, m_caster.Get());
    return true;
}

bool KWSWindowManagerImpl::RemoveWindow(KWSWindow* window)
{
    {
        std::lock_guard lock(m_lock);
        auto at = std::find(m_windows.begin(), m_windows.end(), window);
        if (at == m_windows.end()) return false;
        m_windows.erase(at);
    }
    window->Release(); // the list's
    if (m_listener.IsValid()) window->RemoveListener(m_listener.Get());
    KWSRaiseWindowRemoved(window, m_caster.Get(), new RemovedTrigger(this, window));
    return true;
}

uint32_t KWSWindowManagerImpl::GetLiveCount()
{
    std::lock_guard lock(m_lock);
    return m_liveCount;
}

bool KWSWindowManagerImpl::GetWindows(uint32_t required, uint32_t excluded, KOSList** out, uint32_t kind)
{
    *out = nullptr;
    if (!KDKObjectFactory.IsValid()) return false;
    std::lock_guard lock(m_lock);
    KDKPtr<KOSList> list;
    if (!KDKObjectFactory->CreateList(&list)) return false;
    for (KWSWindow* window : m_windows) {
        if (required != 0 || excluded != 0) {
            const uint32_t style = window->GetStyle();
            if ((style & required) != required || (style & excluded) != 0) continue;
        }
        if (kind == KWS_WINDOWS_ALL) list->AddTail(window);
    }
    *out = list.Get();
    (*out)->AddRef();
    return true;
}

bool KWSWindowManagerImpl::GetEventCaster(KOSEventCasterControl** out)
{
    *out = m_caster.Get();
    if (*out != nullptr) (*out)->AddRef();
    return true;
}

void KWSWindowManagerImpl::OnEvent(KOSEvent* event)
{
    const KOS_EVENT_DATA* data = event->GetData();
    if (KOSEventTypeOf(data->code) != (KWSModule().windowEventType & 0xFFF)) return;
    if (KOSEventGroupOf(data->code) != KWS_FAMILY_STATE) return;
    const auto* record = static_cast<const KWS_WINDOW_EVENT_DATA*>(data);
    auto* window = static_cast<KWSWindow*>(record->windowAccessor(record->window, 1));
    KWSRecastWindowEvent(static_cast<uint8_t>(KOSEventCodeOf(data->code)), window, m_caster.Get());
}
