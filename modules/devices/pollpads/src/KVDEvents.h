// The module-wide state of pollpads and the helpers that cast vote device events.
#pragma once

#include <atomic>
#include <cstdint>

#include "KVDRefCounted.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSEvent.h"
#include "kvd/KVDDevice.h"

class KVDDeviceManagerImpl;

struct KVDModuleState {
    // The process's number of the vote device event family.
    uint32_t eventType = 0;
};

KVDModuleState& KVDModule();
uint32_t KVDEventCode(uint32_t group, uint32_t code);
// The group and code of an event of the family; false for any other event.
bool KVDEventOf(KOSEvent* event, uint32_t& group, uint32_t& code);

// Casts a device record (24 bytes) about `device` on `source`.
bool KVDCastDeviceEvent(KOSEventSource* source, KVDDevice* device, uint32_t group, uint32_t code,
                        KOSEventTriggerCallback* trigger = nullptr);
// Casts KVD_RESPONSE; the event holds `response` until it has been delivered.
bool KVDCastResponse(KOSEventSource* source, KVDDevice* device, KVDResponse* response);

// Holds one counted object and releases it once its trigger event has been delivered; deletes
// itself then.
class KOSObjectReleaseEventTriggerImpl final : public KOSEventTriggerCallback {
public:
    explicit KOSObjectReleaseEventTriggerImpl(KOSInterface* held) : m_held(held) {}
    void OnTriggered() override { delete this; }

private:
    KDKPtr<KOSInterface> m_held;
};
using KOSObjectEventTriggerImpl = KOSObjectReleaseEventTriggerImpl;

// Lets each started and stopped event of a device through once, whichever side reported it.
class KVDDeviceEventHook final : public KVDRefCounted<KOSEventHook, IID_KOSInterface> {
public:
    bool OnEvent(KOSEvent* event) override;

private:
    std::atomic<uint8_t> m_running{0};
};
