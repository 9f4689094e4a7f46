#include "kpl/event.h"

#include "kobject.h"
#include "named_internal.h"

namespace kpl {
namespace detail {
namespace {

class EventObject final : public DispatcherObject {
public:
    EventObject(EventReset reset, bool signalled)
        : DispatcherObject(ObjectType::Event), m_manual(reset == EventReset::Manual), m_signalled(signalled)
    {
    }

    bool IsSignalledLocked() const override { return m_signalled; }
    void AcquireLocked() override
    {
        if (!m_manual) m_signalled = false;
    }

    void Set()
    {
        std::lock_guard lk(Lock());
        m_signalled = true;
        WakeWaitersLocked();
    }

    void Reset()
    {
        std::lock_guard lk(Lock());
        m_signalled = false;
    }

    void Pulse()
    {
        std::lock_guard lk(Lock());
        m_signalled = true;
        WakeWaitersLocked();
        m_signalled = false;
    }

private:
    const bool m_manual;
    bool m_signalled; // guarded by the dispatcher lock
};

enum class EventOp { Set, Reset, Pulse };

bool Apply(HANDLE handle, EventOp op)
{
    Ref<KernelObject> object = LookupHandle(handle);
    if (!object) return false;
    if (object->Type() == ObjectType::Event) {
        auto* event = static_cast<EventObject*>(object.get());
        switch (op) {
        case EventOp::Set: event->Set(); break;
        case EventOp::Reset: event->Reset(); break;
        case EventOp::Pulse: event->Pulse(); break;
        }
        return true;
    }
    if (object->Type() == ObjectType::NamedEvent) {
        switch (op) {
        case EventOp::Set: return SetNamedEvent(object.get());
        case EventOp::Reset: return ResetNamedEvent(object.get());
        case EventOp::Pulse:
            KPL_UNSUPPORTED("PulseEvent on a named event");
            SetLastError(ERROR_NOT_SUPPORTED);
            return false;
        }
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
}

} // namespace
} // namespace detail

using namespace detail;

HANDLE CreateEvent(EventReset reset, bool initiallySignalled, std::string_view name)
{
    if (!name.empty()) return CreateNamedEvent(reset, initiallySignalled, name);
    return InsertHandle(new EventObject(reset, initiallySignalled));
}

bool SetEvent(HANDLE event) { return Apply(event, EventOp::Set); }
bool ResetEvent(HANDLE event) { return Apply(event, EventOp::Reset); }
bool PulseEvent(HANDLE event) { return Apply(event, EventOp::Pulse); }

} // namespace kpl
