// KVDMasterDeviceImpl: the one device that merges every listed unit whose UID is not -1 under
// one handset numbering (each unit's handsets start at its handset base). It relays the units'
// connection changes, responses (renumbered) and assessment events on its own source; started and
// stopped are cast once for all the units it started.
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "KVDRefCounted.h"
#include "kdk/KDKPtr.h"
#include "kvd/KVDDevice.h"

class KVDDeviceImpl;

class KVDMasterDeviceImpl final : public KVDRefCounted<KVDDevice, IID_KVDDevice>, public KOSEventListenerCallback {
public:
    // `host`: the system process's (assessments are not refused while started).
    static KVDMasterDeviceImpl* Create(bool host);

    bool GetName(KOSString** out) override;
    void SetName(const char16_t*) override {}
    uint32_t GetUnitCode() override { return KVD_MASTER_ID; }
    uint32_t GetDeviceID() override { return KVD_MASTER_ID; }
    uint32_t GetUID() override { return KVD_MASTER_ID; }
    uint32_t GetCapabilities() override;
    uint32_t GetButtons() override;
    uint32_t GetUnitCount() override;
    bool QueryDeviceInterface(const GUID*, void** out) override;
    bool Disconnect() override { return false; }
    bool Connect(KVDDeviceCallback*, KOSInterface*) override { return false; }
    bool IsConnected() override;
    bool StartAssessment(KVDAssessment* assessment) override;
    bool StopAssessment() override;
    bool GetResponses(uint32_t handset, KOSCollection** out) override;
    bool UpdateFeedback(KOSCollection* feedback, uint32_t flag) override;
    bool GetEventSource(KOSEventSource** out) override;

    // KOSEventListenerCallback: the units' events.
    void OnEvent(KOSEvent* event) override;

    // The manager merges a listed unit in and takes it out again (a counted reference meanwhile).
    void AddUnit(KVDDeviceImpl* unit);
    void RemoveUnit(KVDDeviceImpl* unit);

private:
    explicit KVDMasterDeviceImpl(bool host) : m_host(host) {}
    ~KVDMasterDeviceImpl() override;
    std::vector<KDKPtr<KVDDeviceImpl>> Units();
    // The merged unit whose handsets hold `handset`.
    KDKPtr<KVDDeviceImpl> UnitOf(uint32_t handset);
    void CastConnectionChanged();

    bool m_host;
    KDKPtr<KOSEventSource> m_source;
    std::recursive_mutex m_lock;
    std::vector<KDKPtr<KVDDeviceImpl>> m_units;
    KDKPtr<KOSEventListener> m_listener;
    KDKPtr<KOSEventHost> m_eventHost;
    // Units started through the master: whether each has reported its start.
    std::map<KVDDevice*, bool> m_started;
};
