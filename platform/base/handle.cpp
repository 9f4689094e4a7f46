#include <algorithm>
#include <chrono>
#include <condition_variable>

#include "kobject.h"

namespace kpl {

namespace {
thread_local uint32_t t_lastError = ERROR_SUCCESS;
}

uint32_t GetLastError() { return t_lastError; }
void SetLastError(uint32_t error) { t_lastError = error; }

namespace detail {

// ---- handle table ---------------------------------------------------------------------------
// A handle is (generation << 32) | (slot + 1). The generation changes whenever a slot is freed,
// so a stale handle no longer matches its slot. Generations stay below 2^31 so that no handle
// collides with the pseudo handles (-1, -2).
namespace {

struct Slot {
    KernelObject* object = nullptr;
    uint32_t generation = 1;
};

struct HandleTable {
    std::mutex lock;
    std::vector<Slot> slots;
    std::vector<uint32_t> free;
};

// Never destroyed: threads may still close handles while the process exits.
HandleTable& Table()
{
    static HandleTable* table = new HandleTable;
    return *table;
}

bool Decode(HANDLE handle, uint32_t& index, uint32_t& generation)
{
    auto value = reinterpret_cast<uintptr_t>(handle);
    uint32_t low = static_cast<uint32_t>(value & 0xFFFFFFFFu);
    generation = static_cast<uint32_t>(value >> 32);
    if (low == 0 || generation == 0 || generation >= 0x80000000u) return false;
    index = low - 1;
    return true;
}

} // namespace

HANDLE InsertHandle(KernelObject* object)
{
    HandleTable& t = Table();
    std::lock_guard lk(t.lock);
    uint32_t index;
    if (!t.free.empty()) {
        index = t.free.back();
        t.free.pop_back();
    } else {
        index = static_cast<uint32_t>(t.slots.size());
        t.slots.emplace_back();
    }
    Slot& s = t.slots[index];
    s.object = object;
    uintptr_t value = (static_cast<uintptr_t>(s.generation) << 32) | (index + 1u);
    return reinterpret_cast<HANDLE>(value);
}

Ref<KernelObject> LookupHandle(HANDLE handle)
{
    if (handle == kCurrentThreadPseudoHandle) {
        if (KernelObject* self = CurrentThreadObject()) return Ref<KernelObject>::Share(self);
        SetLastError(ERROR_INVALID_HANDLE);
        return {};
    }
    uint32_t index, generation;
    if (Decode(handle, index, generation)) {
        HandleTable& t = Table();
        std::lock_guard lk(t.lock);
        if (index < t.slots.size() && t.slots[index].generation == generation && t.slots[index].object)
            return Ref<KernelObject>::Share(t.slots[index].object);
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return {};
}

// ---- dispatcher -----------------------------------------------------------------------------

struct Waiter {
    DispatcherObject* const* objects;
    size_t count;
    bool waitAll;
    int satisfied = -1; // index of the object that satisfied a wait-any; 0 for wait-all
    std::condition_variable wake;
};

namespace {

bool TrySatisfyLocked(Waiter& w)
{
    if (w.waitAll) {
        for (size_t i = 0; i < w.count; ++i)
            if (!w.objects[i]->IsSignalledLocked()) return false;
        for (size_t i = 0; i < w.count; ++i) w.objects[i]->AcquireLocked();
        w.satisfied = 0;
        return true;
    }
    for (size_t i = 0; i < w.count; ++i) {
        if (w.objects[i]->IsSignalledLocked()) {
            w.objects[i]->AcquireLocked();
            w.satisfied = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

} // namespace

std::mutex& DispatcherObject::Lock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

void DispatcherObject::WakeWaitersLocked()
{
    for (Waiter* w : m_waiters) {
        if (!IsSignalledLocked()) break;
        if (w->satisfied >= 0) continue;
        if (TrySatisfyLocked(*w)) w->wake.notify_one();
    }
}

uint32_t DispatcherObject::Wait(uint32_t milliseconds)
{
    DispatcherObject* self = this;
    return WaitForDispatcherObjects(&self, 1, false, milliseconds);
}

uint32_t WaitForDispatcherObjects(DispatcherObject* const* objects, size_t count, bool waitAll,
                                  uint32_t milliseconds)
{
    std::unique_lock lk(DispatcherObject::Lock());
    Waiter w{objects, count, waitAll, -1, {}};
    if (TrySatisfyLocked(w)) return WAIT_OBJECT_0 + static_cast<uint32_t>(w.satisfied);
    if (milliseconds == 0) return WAIT_TIMEOUT;

    for (size_t i = 0; i < count; ++i) objects[i]->m_waiters.push_back(&w);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (w.satisfied < 0) {
        if (milliseconds == INFINITE) {
            w.wake.wait(lk);
        } else if (w.wake.wait_until(lk, deadline) == std::cv_status::timeout) {
            break;
        }
    }
    for (size_t i = 0; i < count; ++i) {
        auto& list = objects[i]->m_waiters;
        list.erase(std::remove(list.begin(), list.end(), &w), list.end());
    }
    return w.satisfied >= 0 ? WAIT_OBJECT_0 + static_cast<uint32_t>(w.satisfied) : WAIT_TIMEOUT;
}

} // namespace detail

using namespace detail;

bool CloseHandle(HANDLE handle)
{
    if (handle == kCurrentThreadPseudoHandle) return true;
    uint32_t index, generation;
    KernelObject* object = nullptr;
    if (Decode(handle, index, generation)) {
        HandleTable& t = Table();
        std::lock_guard lk(t.lock);
        if (index < t.slots.size() && t.slots[index].generation == generation && t.slots[index].object) {
            Slot& s = t.slots[index];
            object = std::exchange(s.object, nullptr);
            s.generation = s.generation + 1 < 0x80000000u ? s.generation + 1 : 1;
            t.free.push_back(index);
        }
    }
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    object->Release(); // outside the table lock: destruction may take other locks
    return true;
}

uint32_t WaitForSingleObject(HANDLE handle, uint32_t milliseconds)
{
    Ref<KernelObject> object = LookupHandle(handle);
    if (!object) return WAIT_FAILED;
    return object->Wait(milliseconds);
}

uint32_t WaitForMultipleObjects(uint32_t count, const HANDLE* handles, bool waitAll, uint32_t milliseconds)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<Ref<KernelObject>> held;
    std::vector<DispatcherObject*> objects;
    held.reserve(count);
    objects.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        Ref<KernelObject> object = LookupHandle(handles[i]);
        if (!object) return WAIT_FAILED;
        if (!object->IsDispatcherObject()) {
            KPL_UNSUPPORTED("named objects in WaitForMultipleObjects");
            SetLastError(ERROR_NOT_SUPPORTED);
            return WAIT_FAILED;
        }
        objects.push_back(static_cast<DispatcherObject*>(object.get()));
        held.push_back(std::move(object));
    }
    if (waitAll) {
        std::vector<DispatcherObject*> sorted = objects;
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return WAIT_FAILED;
        }
    }
    return WaitForDispatcherObjects(objects.data(), objects.size(), waitAll, milliseconds);
}

} // namespace kpl
