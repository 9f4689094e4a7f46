// KOSThreadFactoryImpl: makes threads, critical sections, thread exchanges and thread events.
#pragma once

#include "KOSRefCounted.h"
#include "kos/KOSThread.h"

class KOSThreadFactoryImpl final : public KOSRefCounted<KOSThreadFactory, KOSAtomicCount> {
public:
    static KOSThreadFactoryImpl* Create();

    bool QueryInterface(const GUID* id, void** out) override;
    bool CreateThread(KOSThreadCallback* callback, const char16_t* name, int32_t priority, uint32_t flags,
                      KOSThread** out) override;
    bool CreateThreadSync(KOSThreadSync** out) override;
    bool CreateThreadExchange(KOSThreadExchange** out) override;
    bool CreateThreadEvent(bool autoReset, bool initiallySet, KOSThreadEvent** out) override;

private:
    KOSThreadFactoryImpl() = default;
};
