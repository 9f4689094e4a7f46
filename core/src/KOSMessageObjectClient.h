// KOSMessageObjectClient: a client object of a name. Greets the host object (hello), applies the
// host's batches, sends its own value changes and notifications to the host, and tells its
// creator when the host goes away and comes back.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "KOSMessageObjectBase.h"
#include "kos/KOSThread.h"

class KOSMessageObjectClient final : public KOSMessageObjectBase {
public:
    // Blocks until a host object of the name has answered, the bus connection is lost or the
    // host's id is announced gone; also returns, disconnected, when the process has no bus
    // connection at the time (it greets the host once the connection comes). Null when it cannot
    // be made, and null when no host object of the name answers within 10 s.
    static KOSMessageObjectClient* Create(KOSMessageBus* bus, const char16_t* name, KOSMessageObjectCallback* callback);

    void Unlock() override;
    bool IsClient() override { return true; }
    bool FilterEvent(KOSEvent* event) override;
    void OnEvent(KOSEvent* event) override;

    bool IsConnected() const { return m_connected.load(); }

private:
    KOSMessageObjectClient(KOSMessageBus* bus, const char16_t* name, KOSMessageObjectCallback* callback)
        : KOSMessageObjectBase(bus, name, callback)
    {
    }
    ~KOSMessageObjectClient() override { StopListening(); }

    bool AdmitsOwn(int32_t target) const override
    {
        const int32_t own = m_ownId.load();
        return own == KOS_MESSAGE_BUS_ID_NONE || target == own;
    }
    void OnBus(const KOS_MESSAGE_OBJECT_EVENT_DATA* record);
    void Disconnect();
    void DiscardBatch();
    // Sets the creation signal, which stays set: creation is over (or was given up).
    void SignalCreation();

    std::atomic<int32_t> m_ownId{KOS_MESSAGE_BUS_ID_NONE};
    std::atomic<bool> m_connected{false};
    KOSRef<KOSThreadEvent> m_creationSignal;
    std::atomic<bool> m_creationSignalled{false}; // m_creationSignal was set
    std::mutex m_batchLock;
    bool m_batchOpen = false;                  // under m_batchLock
    std::vector<KOSRef<KOSEvent>> m_batch;     // under m_batchLock
    std::atomic<std::thread::id> m_dispatchThread{};
};
