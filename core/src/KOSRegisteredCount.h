#pragma once

#include <atomic>
#include <cstdint>

// The reference count of an object that a manager registers (threads, services). While the
// object is registered the manager holds three references, and a flag bit in the count says so.
// A release that leaves exactly the manager's three clears the flag in the same atomic step and
// may then end the registration: those references still keep the object alive. A flag kept
// beside the count could only be read after the decrement, when other holders may already have
// freed the object.
class KOSRegisteredCount {
public:
    struct Released {
        uint32_t count;         // what is left; 0: the caller deletes the object
        bool endsRegistration;  // only the manager's references are left: unregister now
    };

    uint32_t AddRef() { return Count(m_value.fetch_add(1, std::memory_order_relaxed) + 1); }

    Released Release()
    {
        int32_t n = m_value.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (n == (kRegistered | kManagerReferences)) {
            int32_t expected = n;
            if (m_value.compare_exchange_strong(expected, kManagerReferences, std::memory_order_acq_rel))
                return {static_cast<uint32_t>(kManagerReferences), true};
        }
        return {Count(n), false};
    }

    // Called once the manager has taken its three references.
    void SetRegistered() { m_value.fetch_or(kRegistered, std::memory_order_acq_rel); }

    // True for the one caller that ends the registration (the manager shutting down, or a release).
    bool EndRegistration() { return (m_value.fetch_and(~kRegistered, std::memory_order_acq_rel) & kRegistered) != 0; }

private:
    static constexpr int32_t kRegistered = 1 << 30;
    static constexpr int32_t kManagerReferences = 3;
    static uint32_t Count(int32_t value) { return static_cast<uint32_t>(value & ~kRegistered); }

    std::atomic<int32_t> m_value{1};
};
