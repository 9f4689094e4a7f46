#include <atomic>
#include <climits>

#include <sys/mman.h>

#include "futex.h"
#include "kpl/named.h"
#include "named_internal.h"

namespace kpl {
namespace detail {
namespace {

// The shared-memory layout of a named event. The state word is also the futex the waiters
// sleep on, so no lock is shared between processes and a process that dies at any point
// leaves the event usable.
struct EventBlock {
    uint32_t magic;
    uint32_t layout;
    uint32_t manualReset;
    uint32_t state; // bit 0: signalled; bits 1-31: count of SetEvent calls on a manual event
};
constexpr uint32_t kEventMagic = 0x5456454B; // "KEVT"

class NamedEventObject final : public KernelObject {
public:
    explicit NamedEventObject(EventBlock* block) : KernelObject(ObjectType::NamedEvent), m_block(block) {}
    ~NamedEventObject() override { munmap(m_block, sizeof(EventBlock)); }

    uint32_t Wait(uint32_t milliseconds) override
    {
        const bool manual = m_block->manualReset != 0;
        std::atomic_ref<uint32_t> state(m_block->state);
        timespec deadline{};
        if (milliseconds != INFINITE && milliseconds != 0) deadline = MonotonicDeadline(milliseconds);
        const uint32_t entry = state.load();
        for (;;) {
            uint32_t s = state.load();
            if (manual) {
                // A SetEvent after the wait began releases it even if the event was reset since.
                if ((s & 1) || (s >> 1) != (entry >> 1)) return WAIT_OBJECT_0;
            } else if (s & 1) {
                if (state.compare_exchange_strong(s, s & ~1u)) return WAIT_OBJECT_0;
                continue;
            }
            if (milliseconds == 0 || (milliseconds != INFINITE && DeadlinePassed(deadline))) return WAIT_TIMEOUT;
            FutexWait(&m_block->state, s, milliseconds == INFINITE ? nullptr : &deadline, FutexScope::Shared);
        }
    }

    void Set()
    {
        std::atomic_ref<uint32_t> state(m_block->state);
        if (m_block->manualReset) {
            uint32_t s = state.load();
            do {
                if (s & 1) return;
            } while (!state.compare_exchange_weak(s, (((s >> 1) + 1) << 1) | 1));
            FutexWake(&m_block->state, INT_MAX, FutexScope::Shared);
        } else if ((state.fetch_or(1) & 1) == 0) {
            FutexWake(&m_block->state, 1, FutexScope::Shared);
        }
    }

    void Reset() { std::atomic_ref<uint32_t>(m_block->state).fetch_and(~1u); }

private:
    EventBlock* const m_block;
};

} // namespace

HANDLE CreateNamedEvent(EventReset reset, bool initiallySignalled, std::string_view name)
{
    auto init = [&](void* view, size_t) {
        auto* block = static_cast<EventBlock*>(view);
        block->manualReset = reset == EventReset::Manual ? 1 : 0;
        block->state = initiallySignalled ? 1 : 0;
        block->layout = sizeof(EventBlock);
        block->magic = kEventMagic;
    };
    void* view = nullptr;
    int systemError = 0;
    ShmStatus status = CreateOrOpenShm(NamedKind::Event, name, sizeof(EventBlock), init, &view, &systemError);
    if (status != ShmStatus::Created && status != ShmStatus::Opened) {
        SetLastError(ErrorForShmStatus(status, systemError));
        return nullptr;
    }
    auto* block = static_cast<EventBlock*>(view);
    if (block->magic != kEventMagic || block->layout != sizeof(EventBlock)) {
        munmap(view, sizeof(EventBlock));
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HANDLE handle = InsertHandle(new NamedEventObject(block));
    SetLastError(status == ShmStatus::Opened ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

bool SetNamedEvent(KernelObject* event)
{
    static_cast<NamedEventObject*>(event)->Set();
    return true;
}

bool ResetNamedEvent(KernelObject* event)
{
    static_cast<NamedEventObject*>(event)->Reset();
    return true;
}

} // namespace detail

bool PinnedSetEvent(PinnedObject* event)
{
    auto* object = reinterpret_cast<detail::KernelObject*>(event);
    if (object == nullptr || object->Type() != detail::ObjectType::NamedEvent) return false;
    return detail::SetNamedEvent(object);
}

} // namespace kpl
