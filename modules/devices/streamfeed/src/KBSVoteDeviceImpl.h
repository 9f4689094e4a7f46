// KBSVoteDeviceImpl: one attached vote base unit. Its thread "Byte Stream Vote Device" connects
// the vote device to the protocol, turns the protocol's event blocks into vote device events
// (started, stopped, one response event per answer) until the link is lost, then disconnects the
// device and gives the link back. As the device's KVDDeviceCallback it turns the device's calls
// into the protocol's command blocks, on the caller's thread.
#pragma once

#include "kbs/KBSDeviceSource.h"
#include "kbs/KBSVoteProtocol.h"
#include "kdk/KDKPtr.h"
#include "khd/KHDHub.h"
#include "kos/KOSThread.h"
#include "kvd/KVDDevice.h"

class KBSDeviceSourceImpl;

class KBSVoteDeviceImpl final : public KOSThreadCallback, public KVDDeviceCallback {
public:
    // Keeps the link, the protocol and the device and starts the thread; the object deletes
    // itself when its thread ends. False when the thread cannot be started (the link is then
    // given back). `info` (the firmware records, may be null) goes to the hub view.
    static bool Start(KBSDeviceSourceImpl* source, KBSConnection* link, KBSVoteProtocol* protocol, KVDDevice* device,
                      KOSInterface* info, uint32_t eventType);

    uint32_t Run() override;

    bool SetOption(uint32_t value) override;
    bool Restart() override;
    bool StartAssessment(KVDAssessment* assessment) override;
    bool StopAssessment() override;
    bool UpdateFeedback(KOSCollection* feedback, uint32_t flag) override;

private:
    KBSVoteDeviceImpl(KBSDeviceSourceImpl* source, KBSConnection* link, KBSVoteProtocol* protocol, KVDDevice* device,
                      KOSInterface* info, uint32_t eventType);
    ~KBSVoteDeviceImpl() override = default;
    void Cast(uint32_t code);
    void CastResponses(const uint32_t* block);

    KDKPtr<KBSDeviceSourceImpl> m_source;
    KDKPtr<KOSThread> m_thread;
    KDKPtr<KBSConnection> m_link;
    KDKPtr<KBSVoteProtocol> m_protocol;
    KDKPtr<KVDDevice> m_device;
    KDKPtr<KOSEventSource> m_eventSource;
    KDKPtr<KHDDevice> m_hubViewEntry;
    KDKPtr<KVDDeviceFactory> m_factory;
    uint32_t m_eventType;
};
