// Critical sections: re-entrant locks owned by one thread, as Windows critical sections.
// Notes: no spin count and no debug info; a leave by a thread that does not own the lock is
// outside the contract (asserted in debug builds through the mutex).
#pragma once

#include <mutex>

namespace kpl {

class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() { m_mutex.lock(); }
    bool TryEnter() { return m_mutex.try_lock(); }
    void Leave() { m_mutex.unlock(); }

    // BasicLockable, so std::lock_guard / std::scoped_lock work on it.
    void lock() { Enter(); }
    void unlock() { Leave(); }

private:
    std::recursive_mutex m_mutex;
};

} // namespace kpl
