#include "KOSThreadCoreImpl.h"

#include <mutex>
#include <new>

#include "KOSCoreGlobals.h"
#include "KOSCrashHandler.h"
#include "KOSEventCasting.h"
#include "KOSStringImpl.h"
#include "KOSThreadEventImpl.h"
#include "KOSThreadManagerImpl.h"
#include "kpl/interlocked.h"
#include "kpl/text.h"
#include "kpl/thread.h"

namespace {

constexpr uint32_t kNoOsThread = 0xFFFFFFFF;
constexpr uint32_t kSuspendFailed = 0xFFFFFFFF;

// The OS level of a thread priority; false for values outside 0..6, which are not applied.
bool OsPriority(int32_t priority, int& level)
{
    static constexpr int levels[] = {
        kpl::THREAD_PRIORITY_IDLE,         kpl::THREAD_PRIORITY_LOWEST,  kpl::THREAD_PRIORITY_BELOW_NORMAL,
        kpl::THREAD_PRIORITY_NORMAL,       kpl::THREAD_PRIORITY_ABOVE_NORMAL,
        kpl::THREAD_PRIORITY_HIGHEST,      kpl::THREAD_PRIORITY_TIME_CRITICAL,
    };
    if (priority < 0 || priority > 6) return false;
    level = levels[priority];
    return true;
}

} // namespace

bool KOSThreadCoreImpl::Create(KOSThreadCallback* callback, const char16_t* name, int32_t priority, uint32_t flags,
                               KOSThread** out)
{
    *out = nullptr;
    if (callback == nullptr) return false;
    KOSRef<KOSThreadCoreImpl> thread(new (std::nothrow) KOSThreadCoreImpl(callback, priority, flags));
    if (!thread) return false;
    thread->m_finished.reset(KOSThreadEventImpl::Create(false, false));
    const bool system = thread->IsSystem();
    thread->m_name.reset(KOSStringImpl::Create(system || name == nullptr ? (system ? u"System Thread" : u"") : name));
    if (!thread->m_finished || !thread->m_name) return false;
    if (!system) {
        if (KOSEventFactory* factory = kcore::g_eventFactory) {
            if (!factory->CreateEventSource(thread.get(), nullptr, thread->m_source.out())) return false;
        }
        if (KOSThreadManagerImpl* manager = kcore::g_threadManager) manager->Register(thread.get());
    }
    *out = thread.release();
    return true;
}

KOSThreadCoreImpl::KOSThreadCoreImpl(KOSThreadCallback* callback, int32_t priority, uint32_t flags)
    : m_callback(callback), m_flags(flags), m_state(flags), m_priority(priority)
{
}

KOSThreadCoreImpl::~KOSThreadCoreImpl()
{
    if (m_handle != nullptr) kpl::CloseHandle(m_handle);
}

uint32_t KOSThreadCoreImpl::AddRef() { return m_refCount.AddRef(); }

uint32_t KOSThreadCoreImpl::Release()
{
    KOSRegisteredCount::Released r = m_refCount.Release();
    if (r.count == 0) {
        delete this;
        return 0;
    }
    if (r.endsRegistration) {
        // Only the manager's references are left. Keep the manager alive until it has finished:
        // the last of the thread's references may go, and the thread with it, inside Unregister.
        KOSRef<KOSThreadManagerImpl> manager(m_manager.release());
        if (manager) manager->Unregister(this);
    }
    return r.count;
}

bool KOSThreadCoreImpl::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(this, id, out, IID_KOSThread, IID_KOSInterface);
}

void KOSThreadCoreImpl::SetRegistered(uint32_t id, KOSThreadManagerImpl* manager)
{
    m_id = id;
    m_manager = KOSRef<KOSThreadManagerImpl>::Hold(manager);
    m_refCount.SetRegistered();
}

bool KOSThreadCoreImpl::EndRegistration() { return m_refCount.EndRegistration(); }

KOSThreadManagerImpl* KOSThreadCoreImpl::TakeManager() { return m_manager.release(); }

uint32_t KOSThreadCoreImpl::GetState()
{
    std::lock_guard lock(m_lock);
    return m_state;
}

bool KOSThreadCoreImpl::SetState(uint32_t clearMask, uint32_t setMask)
{
    // Each step reads the state under the lock but runs outside it: Stop waits for the body,
    // which takes the lock when it ends.
    if ((setMask & KOS_THREAD_RUNNING) && !(GetState() & KOS_THREAD_RUNNING) && !Start()) return false;
    if ((setMask & KOS_THREAD_SUSPENDED) && !(GetState() & KOS_THREAD_SUSPENDED) && !Suspend()) return false;
    if ((clearMask & KOS_THREAD_SUSPENDED) && (GetState() & KOS_THREAD_SUSPENDED) && !Resume()) return false;
    if ((clearMask & KOS_THREAD_RUNNING) && (GetState() & KOS_THREAD_RUNNING) && !Stop()) return false;
    return true;
}

bool KOSThreadCoreImpl::Start()
{
    bool bodyReferenceUnused = false;
    {
        std::lock_guard lock(m_lock);
        if (m_state & KOS_THREAD_RUNNING) return true;
        if (m_handle != nullptr) { // the handle of an earlier run that nobody joined
            kpl::CloseHandle(m_handle);
            m_handle = nullptr;
        }
        // The body's reference is taken here, before the OS thread exists: the creator may
        // release the thread as soon as Start returns.
        AddRef();
        uint32_t osId = 0;
        kpl::HANDLE handle = kpl::CreateThread(&ThreadProc, this, &osId);
        if (handle != nullptr) {
            m_handle = handle;
            m_osId = osId;
            ApplyPriorityLocked();
            m_state = (m_state | KOS_THREAD_RUNNING) & ~KOS_THREAD_SUSPENDED;
            // Cast before the body can end, so that "started" always precedes "ended".
            Cast(0);
            Cast(1);
            Cast(4);
        } else {
            bodyReferenceUnused = true;
        }
    }
    if (bodyReferenceUnused) Release();
    return true;
}

uint32_t KOSThreadCoreImpl::ThreadProc(void* argument)
{
    // Carries the reference Start took for the body.
    auto* self = static_cast<KOSThreadCoreImpl*>(argument);
    {
        std::lock_guard lock(self->m_lock); // Start has finished its changes
    }
    if (!self->IsSystem()) kpl::SetThreadDescription(kpl::GetCurrentThread(), kpl::ToUtf8(self->m_name->GetBuffer()));
    // An alternate signal stack, so that even a stack overflow on this thread is reported.
    kcore::PrepareThreadForCrashReports();
    try {
        self->m_callback->Run();
    } catch (...) {
        // A body that throws ends like one that returns.
    }
    {
        std::lock_guard lock(self->m_lock);
        self->m_state &= ~(KOS_THREAD_RUNNING | KOS_THREAD_SUSPENDED);
        self->m_osId = kNoOsThread;
        self->Cast(0);
        self->Cast(1);
        self->Cast(3);
        self->m_finished->Set();
    }
    self->Release();
    return 0;
}

bool KOSThreadCoreImpl::Stop()
{
    kpl::HANDLE handle = nullptr;
    {
        std::lock_guard lock(m_lock);
        if (!(m_state & KOS_THREAD_RUNNING)) {
            if (m_handle != nullptr) {
                kpl::CloseHandle(m_handle);
                m_handle = nullptr;
            }
            return true;
        }
        // On the thread itself there is nothing to wait for; the handle stays for a later Stop.
        if (m_osId == kpl::GetCurrentThreadId()) return true;
        handle = m_handle;
    }
    kpl::ResumeThread(handle); // a suspended body could never end
    kpl::WaitForSingleObject(handle, kpl::INFINITE);
    std::lock_guard lock(m_lock);
    if (m_handle == handle) {
        kpl::CloseHandle(m_handle);
        m_handle = nullptr;
    }
    return true;
}

bool KOSThreadCoreImpl::Suspend()
{
    std::unique_lock lock(m_lock);
    if (!(m_state & KOS_THREAD_RUNNING) || (m_state & KOS_THREAD_SUSPENDED)) return true;
    if (m_osId == kpl::GetCurrentThreadId()) {
        // A thread that suspends itself parks inside SuspendThread: announce it first and park
        // with the lock free, so that another thread can resume it.
        m_state |= KOS_THREAD_SUSPENDED;
        Cast(0);
        Cast(1);
        Cast(4);
        kpl::HANDLE handle = m_handle;
        lock.unlock();
        if (kpl::SuspendThread(handle) == kSuspendFailed) {
            lock.lock();
            m_state &= ~KOS_THREAD_SUSPENDED;
        }
        return true;
    }
    if (kpl::SuspendThread(m_handle) != kSuspendFailed) {
        m_state |= KOS_THREAD_SUSPENDED;
        Cast(0);
        Cast(1);
        Cast(4);
    }
    return true;
}

bool KOSThreadCoreImpl::Resume()
{
    std::lock_guard lock(m_lock);
    if (!(m_state & KOS_THREAD_SUSPENDED)) return true;
    if (kpl::ResumeThread(m_handle) != kSuspendFailed) {
        m_state &= ~KOS_THREAD_SUSPENDED;
        Cast(0);
        Cast(1);
        Cast(5);
    }
    return true;
}

bool KOSThreadCoreImpl::SetPriority(int32_t priority)
{
    std::lock_guard lock(m_lock);
    if (priority == m_priority) return true;
    m_priority = priority;
    if (m_state & KOS_THREAD_RUNNING) ApplyPriorityLocked();
    Cast(0);
    Cast(6);
    return true;
}

int32_t KOSThreadCoreImpl::GetPriority()
{
    std::lock_guard lock(m_lock);
    return m_priority;
}

void KOSThreadCoreImpl::ApplyPriorityLocked()
{
    // Linux lets an unprivileged thread lower its priority but not raise it again: such a change
    // fails, is not reported, and leaves the OS priority as it was.
    int level = 0;
    if (m_handle != nullptr && OsPriority(m_priority, level)) kpl::SetThreadPriority(m_handle, level);
}

bool KOSThreadCoreImpl::GetName(KOSString** out)
{
    *out = nullptr;
    if (IsSystem()) return false;
    KOSObject* copy = nullptr;
    if (!m_name->Clone(&copy)) return false;
    *out = static_cast<KOSString*>(copy);
    return true;
}

bool KOSThreadCoreImpl::IsRunning()
{
    std::lock_guard lock(m_lock);
    return (m_state & KOS_THREAD_RUNNING) != 0;
}

void KOSThreadCoreImpl::Sleep(uint32_t milliseconds) { kpl::Sleep(milliseconds); }

void KOSThreadCoreImpl::Yield(bool sleepOneMillisecond) { kpl::Sleep(sleepOneMillisecond ? 1 : 0); }

bool KOSThreadCoreImpl::IsCurrentThread()
{
    std::lock_guard lock(m_lock);
    return m_osId != kNoOsThread && m_osId == kpl::GetCurrentThreadId();
}

bool KOSThreadCoreImpl::GetEventSource(KOSEventSource** out)
{
    *out = m_source.get();
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

void KOSThreadCoreImpl::Cast(uint8_t code)
{
    if (m_source) KOSCastThreadEvent(m_source.get(), this, code);
}
