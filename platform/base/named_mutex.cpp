#include <atomic>
#include <cerrno>
#include <cstring>

#include <pthread.h>
#include <sys/mman.h>

#include "futex.h"
#include "named_internal.h"

namespace kpl {
namespace detail {
namespace {

// The shared-memory layout of a named mutex. layout holds the block size, which changes with
// the C library's mutex size, so a build with another layout refuses the object.
struct MutexBlock {
    uint32_t magic;
    uint32_t layout;
    pthread_mutex_t mutex; // robust, recursive, process-shared
};
constexpr uint32_t kMutexMagic = 0x58544D4B; // "KMTX"

void InitMutexBlock(void* view, size_t)
{
    auto* block = static_cast<MutexBlock*>(view);
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&block->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    block->layout = sizeof(MutexBlock);
    block->magic = kMutexMagic;
}

class NamedMutexObject final : public KernelObject {
public:
    explicit NamedMutexObject(MutexBlock* block) : KernelObject(ObjectType::NamedMutex), m_block(block) {}

    ~NamedMutexObject() override
    {
        // The kernel marks a robust mutex abandoned through the owner's mapping of it; keep
        // that mapping while a wait of this handle still owns the mutex.
        if (m_owned.load() == 0) munmap(m_block, sizeof(MutexBlock));
    }

    uint32_t Wait(uint32_t milliseconds) override
    {
        int rc;
        if (milliseconds == 0) {
            rc = pthread_mutex_trylock(&m_block->mutex);
        } else if (milliseconds == INFINITE) {
            rc = pthread_mutex_lock(&m_block->mutex);
        } else {
            timespec deadline = MonotonicDeadline(milliseconds);
            rc = pthread_mutex_clocklock(&m_block->mutex, CLOCK_MONOTONIC, &deadline);
        }
        switch (rc) {
        case 0:
            m_owned.fetch_add(1);
            return WAIT_OBJECT_0;
        case EOWNERDEAD:
            // The owner ended while holding it: we own it now, as Windows hands over an
            // abandoned mutex.
            pthread_mutex_consistent(&m_block->mutex);
            m_owned.fetch_add(1);
            return WAIT_ABANDONED_0;
        case EBUSY:
        case ETIMEDOUT: return WAIT_TIMEOUT;
        case EAGAIN: // recursion limit
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return WAIT_FAILED;
        default: // ENOTRECOVERABLE: an owner released it without making it consistent
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    }

    bool Unlock()
    {
        if (pthread_mutex_unlock(&m_block->mutex) != 0) {
            SetLastError(ERROR_NOT_OWNER);
            return false;
        }
        m_owned.fetch_sub(1);
        return true;
    }

private:
    MutexBlock* const m_block;
    std::atomic<int> m_owned{0}; // acquisitions through this handle not yet released
};

} // namespace
} // namespace detail

using namespace detail;

HANDLE CreateMutex(std::string_view name)
{
    if (name.empty()) {
        KPL_UNSUPPORTED("unnamed mutex");
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    void* view = nullptr;
    int systemError = 0;
    ShmStatus status = CreateOrOpenShm(NamedKind::Mutex, name, sizeof(MutexBlock), InitMutexBlock, &view, &systemError);
    if (status != ShmStatus::Created && status != ShmStatus::Opened) {
        SetLastError(ErrorForShmStatus(status, systemError));
        return nullptr;
    }
    auto* block = static_cast<MutexBlock*>(view);
    if (block->magic != kMutexMagic || block->layout != sizeof(MutexBlock)) {
        munmap(view, sizeof(MutexBlock));
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HANDLE handle = InsertHandle(new NamedMutexObject(block));
    SetLastError(status == ShmStatus::Opened ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

bool ReleaseMutex(HANDLE mutex)
{
    Ref<KernelObject> object = LookupHandle(mutex);
    if (!object) return false;
    if (object->Type() != ObjectType::NamedMutex) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return static_cast<NamedMutexObject*>(object.get())->Unlock();
}

PinnedObject* PinNamedObject(HANDLE handle)
{
    Ref<KernelObject> object = LookupHandle(handle);
    if (!object) return nullptr;
    if (object->Type() != ObjectType::NamedMutex && object->Type() != ObjectType::NamedEvent) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return reinterpret_cast<PinnedObject*>(object.Leak());
}

void UnpinNamedObject(PinnedObject* object)
{
    if (object != nullptr) reinterpret_cast<KernelObject*>(object)->Release();
}

uint32_t PinnedWaitForMutex(PinnedObject* mutex, uint32_t milliseconds)
{
    auto* object = reinterpret_cast<KernelObject*>(mutex);
    if (object == nullptr || object->Type() != ObjectType::NamedMutex) return WAIT_FAILED;
    return object->Wait(milliseconds);
}

bool PinnedReleaseMutex(PinnedObject* mutex)
{
    auto* object = reinterpret_cast<KernelObject*>(mutex);
    if (object == nullptr || object->Type() != ObjectType::NamedMutex) return false;
    return static_cast<NamedMutexObject*>(object)->Unlock();
}

} // namespace kpl
