// KOSEventListenerCoreImpl: forwards events to its callback, inside a lock of its own when it was
// created locked (which serialises a listener that both a host and a caster call).
#pragma once

#include <memory>

#include "KOSRefCounted.h"
#include "kos/KOSEvent.h"
#include "kpl/critsec.h"

class KOSEventListenerCoreImpl final : public KOSRefCounted<KOSEventListener, KOSAtomicCount> {
public:
    // The callback is not counted: the object that implements it owns the listener.
    static KOSEventListenerCoreImpl* Create(KOSEventListenerCallback* callback, bool locked);

    bool QueryInterface(const GUID* id, void** out) override;
    bool IsLocked() override { return m_lock != nullptr; }
    void OnEvent(KOSEvent* event) override;

private:
    explicit KOSEventListenerCoreImpl(KOSEventListenerCallback* callback) : m_callback(callback) {}

    KOSEventListenerCallback* const m_callback;
    std::unique_ptr<kpl::CriticalSection> m_lock;
};
