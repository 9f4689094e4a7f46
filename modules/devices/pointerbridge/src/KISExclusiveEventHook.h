// KISExclusiveEventHook: takes a device's events over while a calibration runs. Every device
// event is cast again on the hook's own source; pen and button events are then swallowed, so
// no other listener of the device sees them.
#pragma once

#include "KISRefCounted.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSEvent.h"

class KISExclusiveEventHook final : public KISRefCounted<KOSEventHook> {
public:
    // Hooks into `deviceSource` (kept with a reference). Count 1 for the caller; null on failure.
    static KISExclusiveEventHook* Create(KOSEventSource* deviceSource, uint32_t deviceType);

    bool OnEvent(KOSEvent* event) override;

    // The hook's own source, borrowed: valid while the hook lives.
    KOSEventSource* Source() const { return m_source.Get(); }
    // Takes the hook out of the device's processing; the owner calls it before its last release.
    void Detach();

private:
    KISExclusiveEventHook() = default;
    ~KISExclusiveEventHook() override = default;

    KDKPtr<KOSEventSource> m_deviceSource;
    KDKPtr<KOSEventSource> m_source;
    uint32_t m_deviceType = 0;
    bool m_attached = false;
};
