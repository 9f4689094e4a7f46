// Kernel object handles: CloseHandle, WaitForSingleObject and WaitForMultipleObjects over the
// platform's waitable objects (threads, events, named mutexes and events).
// Notes: a HANDLE is an opaque table entry, so a closed or made-up handle fails with
// ERROR_INVALID_HANDLE instead of touching freed memory. Closing a handle does not cancel a
// wait in progress on it; the wait keeps the object alive until it returns.
#pragma once

#include <cstdint>
#include <utility>

#include "kpl/export.h"

namespace kpl {

using HANDLE = void*;

constexpr uint32_t INFINITE = 0xFFFFFFFF;

constexpr uint32_t WAIT_OBJECT_0 = 0x00000000;
constexpr uint32_t WAIT_ABANDONED = 0x00000080;
constexpr uint32_t WAIT_ABANDONED_0 = 0x00000080;
constexpr uint32_t WAIT_TIMEOUT = 0x00000102;
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFF;

constexpr uint32_t MAXIMUM_WAIT_OBJECTS = 64;

// CloseHandle: drops the handle's reference; the object lives on while others hold it.
// Notes: closing the pseudo handle of GetCurrentThread() does nothing and succeeds.
KPL_API bool CloseHandle(HANDLE handle);

// WaitForSingleObject: WAIT_OBJECT_0 when signalled (an auto-reset event is reset, a mutex is
// owned), WAIT_ABANDONED for a mutex whose owner died holding it (the caller now owns it),
// WAIT_TIMEOUT, or WAIT_FAILED with the last error set. 0 ms polls; INFINITE waits forever.
// Notes: time-outs run on the monotonic clock.
KPL_API uint32_t WaitForSingleObject(HANDLE handle, uint32_t milliseconds);

// WaitForMultipleObjects: wait-any returns WAIT_OBJECT_0 + the lowest signalled index;
// wait-all returns WAIT_OBJECT_0 once every object is signalled at the same moment, then
// acquires them all at once.
// Notes: only in-process objects (threads, unnamed events) can be waited on together; a
// named mutex or event fails with ERROR_NOT_SUPPORTED (asserts in debug builds). The same
// object twice in a wait-all fails with ERROR_INVALID_PARAMETER.
KPL_API uint32_t WaitForMultipleObjects(uint32_t count, const HANDLE* handles, bool waitAll,
                                        uint32_t milliseconds);

// Owns one handle and closes it on destruction.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : m_handle(handle) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        if (this != &other) reset(std::exchange(other.m_handle, nullptr));
        return *this;
    }

    HANDLE get() const { return m_handle; }
    // Gives up ownership; the caller closes the handle.
    HANDLE release() { return std::exchange(m_handle, nullptr); }
    void reset(HANDLE handle = nullptr)
    {
        if (m_handle) CloseHandle(m_handle);
        m_handle = handle;
    }
    explicit operator bool() const { return m_handle != nullptr; }

private:
    HANDLE m_handle = nullptr;
};

} // namespace kpl
