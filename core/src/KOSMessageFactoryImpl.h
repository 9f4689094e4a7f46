// KOSMessageFactoryImpl: the core service that makes named message objects on the process's
// message bus.
#pragma once

#include <mutex>

#include "KOSRefCounted.h"
#include "kos/KOSMessageBus.h"
#include "kos/KOSMessageObject.h"

class KOSMessageFactoryImpl final : public KOSRefCounted<KOSMessageFactory, KOSAtomicCount> {
public:
    static KOSMessageFactoryImpl* Create();

    // The bus the objects talk through; not counted here (each object counts it), cleared by
    // the core before the bus goes.
    void SetMessageBus(KOSMessageBus* bus);

    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KOSMessageFactory, IID_KOSInterface);
    }
    bool CreateMessageObject(const char16_t* name, uint32_t kind, KOSMessageObjectCallback* callback,
                             const uint32_t* ids, uint32_t count, KOSMessageObject** out) override;

private:
    KOSMessageFactoryImpl() = default;
    ~KOSMessageFactoryImpl() override = default;

    std::mutex m_lock;
    KOSMessageBus* m_bus = nullptr; // under m_lock
};
