// The core's trigger callbacks: each keeps one object alive until the trigger event that carries a
// pointer to it has been released by every queue and listener, then releases the object and
// deletes itself.
#pragma once

#include "kos/KOSEvent.h"

// Takes over a reference the caller already owns.
class KOSReleaseTriggerImpl final : public KOSEventTriggerCallback {
public:
    explicit KOSReleaseTriggerImpl(KOSInterface* object) : m_object(object) {}
    ~KOSReleaseTriggerImpl() override
    {
        if (m_object != nullptr) m_object->Release();
    }
    void OnTriggered() override { delete this; }

private:
    KOSInterface* m_object;
};

// Adds a reference of its own.
class KOSMessageBusTrigger final : public KOSEventTriggerCallback {
public:
    explicit KOSMessageBusTrigger(KOSInterface* object) : m_object(object)
    {
        if (m_object != nullptr) m_object->AddRef();
    }
    ~KOSMessageBusTrigger() override
    {
        if (m_object != nullptr) m_object->Release();
    }
    void OnTriggered() override { delete this; }

private:
    KOSInterface* m_object;
};
