// KBSDeviceImpl: one attached capture device. Its thread "Byte Stream Capture Device" reads the
// protocol's results for as long as the link lives and casts them as pen and command events on
// the device object; when the link is lost it ends every open stroke, disconnects the device and
// gives the link back to the device source.
#pragma once

#include <vector>

#include "kbs/KBSDeviceSource.h"
#include "kcs/KCSDevice.h"
#include "khd/KHDHub.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSThread.h"

class KBSDeviceSourceImpl;

class KBSDeviceImpl final : public KOSThreadCallback {
public:
    // Keeps the link, the protocol and the device (null: no device object, the thread only holds
    // the link until it is lost) and starts the thread; the object deletes itself when its thread
    // ends. False when the thread cannot be started (the object is then gone and the link given
    // back). With a device it shows in the hub view (`info`, may be null, goes with it).
    static bool Start(KBSDeviceSourceImpl* source, KBSConnection* link, KBSProtocol* protocol, KCSDevice* device,
                      KOSInterface* info = nullptr);

    uint32_t Run() override;

private:
    KBSDeviceImpl(KBSDeviceSourceImpl* source, KBSConnection* link, KBSProtocol* protocol, KCSDevice* device,
                  KOSInterface* info);
    ~KBSDeviceImpl() override = default;
    void RaisePenEvent(uint32_t phase, KCSPen* pen, int32_t flags, float x, float y);
    void RaiseCommand(int32_t command);

    KDKPtr<KBSDeviceSourceImpl> m_source;
    KDKPtr<KOSThread> m_thread;
    KDKPtr<KBSConnection> m_link;
    KDKPtr<KBSProtocol> m_protocol;
    KDKPtr<KCSDevice> m_device;
    KDKPtr<KOSEventSource> m_eventSource;
    std::vector<KDKPtr<KCSPen>> m_pens;
    // The device's entry in the hub view, while the thread runs.
    KDKPtr<KHDDevice> m_hubViewEntry;
};
