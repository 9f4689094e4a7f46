#include "kdk/KDKEventManager.h"

#include <atomic>

#include "kdk/KDKWindow.h"
#include "kdk/KDKWindowFunctions.h"

uint16_t KDKEventManager::s_queueCommand = 0;
uint16_t KDKEventManager::s_callCommand = 0;
uint16_t KDKEventManager::s_doneCommand = 0;
KOSEventHost* KDKEventManager::s_eventHost = nullptr;
uint32_t KDKEventManager::s_windowEventType = 0;

namespace {

// SendCommand flags: sent at once on the window's own thread, posted from any other.
constexpr uint32_t kSendOrPost = 3;
constexpr int32_t kNormalPriority = 3;

class ScopedLock {
public:
    explicit ScopedLock(KOSThreadSync* lock) : m_lock(lock)
    {
        if (m_lock != nullptr) m_lock->Lock();
    }
    ~ScopedLock()
    {
        if (m_lock != nullptr) m_lock->Unlock();
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    KOSThreadSync* m_lock;
};

} // namespace

void KDKEventManager::Startup()
{
    if (KDKWindowSystem.IsValid()) {
        s_queueCommand = KDKWindowSystem->AllocateCommandID();
        s_callCommand = KDKWindowSystem->AllocateCommandID();
        s_doneCommand = KDKWindowSystem->AllocateCommandID();
    }
    if (KDKEventFactory.IsValid()) {
        if (!KDKEventFactory->GetEventHost(&s_eventHost)) s_eventHost = nullptr;
        s_windowEventType = KDKEventFactory->GetEventType(&KWS_EVENT_TYPE_WINDOW);
    }
}

void KDKEventManager::Shutdown()
{
    if (KDKWindowSystem.IsValid()) {
        KDKWindowSystem->FreeCommandID(s_queueCommand);
        KDKWindowSystem->FreeCommandID(s_callCommand);
        KDKWindowSystem->FreeCommandID(s_doneCommand);
    }
    s_queueCommand = s_callCommand = s_doneCommand = 0;
    if (s_eventHost != nullptr) s_eventHost->Release();
    s_eventHost = nullptr;
}

KDKEventManager::KDKEventManager(KWSWindow* owner, KOSEventListener* target) : m_owner(owner), m_target(target)
{
    if (KDKEventFactory.IsValid()) {
        if (!KDKEventFactory->CreateEventListener(this, false, &m_listener)) m_listener.Release();
        if (!KDKEventFactory->CreateEventQueue(&m_queue)) m_queue.Release();
    }
    if (KDKThreadFactory.IsValid() && !KDKThreadFactory->CreateThreadSync(&m_lock)) m_lock.Release();
}

KDKEventManager::~KDKEventManager()
{
    // EndProcessing belongs on the main thread. When the application cannot be reached it runs
    // here, so that a worker still running is joined before the manager's memory goes.
    if (!KDKSystem.IsValid() || !KDKSystem->SendApplicationMessage(&EndProcessingOnMainThread, this)) EndProcessing();
    ScopedLock lock(m_lock.Get());
    for (uint32_t i = 0; i < m_pending.GetCount(); ++i) {
        const KDK_PROCESS_DATA call = m_pending.GetAt(i);
        if (call.completion != nullptr) call.completion->Release();
    }
    m_pending.Clear();
}

uint32_t KDKEventManager::AddRef()
{
    if (KDKThreadExchange.IsValid()) return static_cast<uint32_t>(KDKThreadExchange->Increment(&m_refCount));
    return static_cast<uint32_t>(std::atomic_ref<int32_t>(m_refCount).fetch_add(1) + 1);
}

uint32_t KDKEventManager::Release()
{
    const int32_t n = KDKThreadExchange.IsValid() ? KDKThreadExchange->Decrement(&m_refCount)
                                                  : std::atomic_ref<int32_t>(m_refCount).fetch_sub(1) - 1;
    if (n == 0) delete this;
    return static_cast<uint32_t>(n);
}

bool KDKEventManager::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    if (id != nullptr && *id == IID_KOSInterface) {
        AddRef();
        *out = static_cast<KOSInterface*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

bool KDKEventManager::Attach(KOSEventSource* source)
{
    return s_eventHost != nullptr && m_listener.IsValid() && s_eventHost->AddListener(source, m_listener.Get());
}

bool KDKEventManager::Detach(KOSEventSource* source)
{
    return s_eventHost != nullptr && m_listener.IsValid() && s_eventHost->RemoveListener(source, m_listener.Get());
}

void KDKEventManager::OnEvent(KOSEvent* event)
{
    if (!m_queue.IsValid() || !m_queue->Push(event)) return;
    SendCommand(s_queueCommand);
}

void KDKEventManager::SendCommand(uint16_t command)
{
    if (KDKWindowSystem.IsValid() && m_owner.IsValid()) KDKWindowSystem->SendCommand(m_owner.Get(), command, kSendOrPost);
}

bool KDKEventManager::HandleWindowEvent(KOSEvent* windowEvent, KDKEventManager* manager)
{
    if (windowEvent == nullptr || manager == nullptr) return false;
    const uint32_t code = windowEvent->GetType();
    if (KOSEventTypeOf(code) != (s_windowEventType & 0xFFF) || KWSEventFamilyOf(code) != KWS_FAMILY_COMMAND ||
        KWSEventCodeOf(code) != KWS_COMMAND_COMMAND)
        return false;
    const auto* record = static_cast<const KWS_COMMAND_EVENT_DATA*>(windowEvent->GetData());
    KWSWindow* window = KDKGetEventWindow(record);
    if (window == nullptr || !manager->m_owner.IsValid() || window->GetID() != manager->m_owner->GetID()) return false;

    const uint16_t command = record->command;
    if (command == s_queueCommand) return manager->HandleQueueCommand();
    if (command == s_callCommand) return manager->HandleCallCommand();
    if (command == s_doneCommand) {
        manager->EndProcessing();
        return false;
    }
    return false;
}

bool KDKEventManager::HandleQueueCommand()
{
    if (!m_queue.IsValid()) return true;
    KOSEvent* oldest = nullptr;
    while (m_queue->Peek(&oldest) && oldest != nullptr) {
        oldest->Release();
        KDKPtr<KOSEvent> event;
        if (m_queue->WaitPop(&event) && event.IsValid() && m_target.IsValid()) m_target->OnEvent(event.Get());
        oldest = nullptr;
    }
    return true;
}

bool KDKEventManager::HandleCallCommand()
{
    KDK_PROCESS_DATA call{};
    bool found = false;
    {
        ScopedLock lock(m_lock.Get());
        for (uint32_t i = 0; i < m_pending.GetCount(); ++i) {
            call = m_pending.GetAt(i);
            if (call.pending == 1) {
                call.pending = 0;
                m_pending.SetAt(i, call);
                found = true;
                break;
            }
        }
    }
    if (!found) return true;
    // The call may release the window that owns this manager: the manager, with the pending
    // calls' completions its destruction releases, stays until the call's end is recorded.
    const KDKPtr<KDKEventManager> self(this);
    if (call.function != nullptr) call.function(call.data);
    if (call.completion != nullptr) call.completion->Set();
    ScopedLock lock(m_lock.Get());
    if (call.completion != nullptr) call.completion->Release();
    for (uint32_t i = 0; i < m_pending.GetCount(); ++i) {
        if (m_pending.GetAt(i).id == call.id) {
            m_pending.RemoveAt(i);
            break;
        }
    }
    return true;
}

bool KDKEventManager::StartProcessing(KDKProcessFunction function, void* data, bool disableWindow)
{
    ScopedLock lock(m_lock.Get());
    if (m_worker.IsValid() || !KDKThreadFactory.IsValid()) return false;
    KDKPtr<KOSThread> worker;
    if (!KDKThreadFactory->CreateThread(this, u"Event Manager Processing Thread", kNormalPriority, 0, &worker) ||
        !worker.IsValid())
        return false;
    m_processing = true;
    m_function = function;
    m_data = data;
    if (disableWindow) {
        KDKPtr<KWSWindow> root;
        root.Attach(KDKGetRootWindow(m_owner.Get()));
        if (root.IsValid()) root->SetEnabled(false);
    }
    m_windowDisabled = disableWindow;
    if (KDKSystem.IsValid()) KDKSystem->BeginActivity();
    m_worker = worker;
    m_worker->Start();
    return true;
}

bool KDKEventManager::IsProcessing()
{
    ScopedLock lock(m_lock.Get());
    return m_processing;
}

bool KDKEventManager::HoldsWindowDisabled()
{
    ScopedLock lock(m_lock.Get());
    return m_windowDisabled;
}

void KDKEventManager::Cancel()
{
    ScopedLock lock(m_lock.Get());
    m_processing = false;
}

uint32_t KDKEventManager::Run()
{
    KDKProcessFunction function;
    void* data;
    {
        ScopedLock lock(m_lock.Get());
        function = m_function;
        data = m_data;
    }
    if (function != nullptr) function(data);
    SendCommand(s_doneCommand);
    return 0;
}

void KDKEventManager::EndProcessing()
{
    KDKPtr<KWSWindow> root;
    {
        ScopedLock lock(m_lock.Get());
        if (!m_worker.IsValid()) return;
        m_worker->Stop();
        m_worker.Release();
        if (m_windowDisabled) root.Attach(KDKGetRootWindow(m_owner.Get()));
        if (m_owner.IsValid()) m_owner->Redraw(1, nullptr);
        if (KDKSystem.IsValid()) KDKSystem->EndActivity();
        m_function = nullptr;
        m_data = nullptr;
        m_processing = false;
        m_windowDisabled = false;
    }
    // Last, and touching nothing of this manager: enabling the window lets a close request that
    // waited for it go on, which may close the window and let go of this manager.
    if (root.IsValid()) {
        root->SetEnabled(true);
        root->BringToForeground();
        root->SetFocus();
    }
}

uint32_t KDKEventManager::PostCall(KDKEventManager* manager, KDKProcessFunction function, void* data)
{
    if (manager == nullptr) return 0;
    KOSThreadEvent* completion = nullptr;
    if (KDKThreadFactory.IsValid() && KDKThreadFactory->CreateThreadEvent(false, false, &completion) &&
        completion != nullptr)
        completion->Reset();
    uint32_t id;
    {
        ScopedLock lock(manager->m_lock.Get());
        id = manager->m_nextCallId++;
        manager->m_pending.Add(KDK_PROCESS_DATA{id, function, data, completion, 1});
    }
    manager->SendCommand(s_callCommand);
    return id;
}

bool KDKEventManager::WaitForCall(uint32_t id)
{
    KOSThreadEvent* completion = nullptr;
    {
        ScopedLock lock(m_lock.Get());
        for (uint32_t i = 0; i < m_pending.GetCount(); ++i) {
            const KDK_PROCESS_DATA call = m_pending.GetAt(i);
            if (call.id == id) {
                completion = call.completion;
                if (completion != nullptr) completion->AddRef();
                break;
            }
        }
    }
    if (completion != nullptr) {
        completion->Wait(0);
        completion->Release();
    }
    return true;
}

void KDKEventManager::AdjustHoldCount(bool decrement)
{
    KDK_COUNTER_DATA record{&m_holdCount, decrement ? 2u : 1u, 0};
    WaitForCall(PostCall(this, &CounterCall, &record));
}

bool KDKEventManager::IsHoldCountZero() { return std::atomic_ref<uint32_t>(m_holdCount).load() == 0; }

bool KDKEventManager::CounterCall(void* record)
{
    auto* r = static_cast<KDK_COUNTER_DATA*>(record);
    if (r == nullptr || r->counter == nullptr) return true;
    std::atomic_ref<uint32_t> counter(*r->counter);
    switch (r->operation) {
    case 0: counter.store(r->value); break;
    case 1: counter.fetch_add(1); break;
    case 2: counter.fetch_sub(1); break;
    default: break;
    }
    return true;
}

bool KDKEventManager::EndProcessingOnMainThread(void* manager)
{
    if (manager != nullptr) static_cast<KDKEventManager*>(manager)->EndProcessing();
    return true;
}
