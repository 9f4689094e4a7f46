// KOSMessageObjectHost: the host object of a name. Holds the authoritative values (through its
// creator's callback), answers every client's hello with all of them, applies and re-broadcasts
// the clients' batches, and relays notifications to every process.
#pragma once

#include <map>
#include <mutex>

#include "KOSMessageObjectBase.h"

class KOSMessageObjectHost final : public KOSMessageObjectBase {
public:
    // Blocks until the creation event has registered the name. Null when it cannot be made.
    static KOSMessageObjectHost* Create(KOSMessageBus* bus, const char16_t* name, KOSMessageObjectCallback* callback,
                                        const uint32_t* ids, uint32_t count);

    // The most clients' batches open at once; a batch begun beyond it is ignored.
    static constexpr size_t kMaxOpenBatches = 256;

    void Unlock() override;
    bool IsClient() override { return false; }
    bool FilterEvent(KOSEvent* event) override;
    void OnEvent(KOSEvent* event) override;

private:
    KOSMessageObjectHost(KOSMessageBus* bus, const char16_t* name, KOSMessageObjectCallback* callback)
        : KOSMessageObjectBase(bus, name, callback)
    {
    }
    ~KOSMessageObjectHost() override { StopListening(); }

    void Commit(int32_t sender);
    void AnswerHello(int32_t sender);

    std::vector<uint32_t> m_declared;
    std::mutex m_requestLock;
    std::map<int32_t, std::vector<KOSRef<KOSEvent>>> m_requests; // under m_requestLock
};
