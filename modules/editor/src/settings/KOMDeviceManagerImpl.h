// KOMDeviceManagerImpl: answers whether a capture device is attached to a document anywhere on
// the desktop (the message manager keeps that table) and carries the source on which the message
// manager announces changes of it. It casts nothing itself.
#pragma once

#include "KOMEditorCounted.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMEditorServices.h"
#include "kom/KOMMessageManager.h"

class KOMDeviceManagerImpl final : public KOMEditorCounted<KOMDeviceManager> {
public:
    // Null without an event factory.
    static KOMDeviceManagerImpl* Create();
    bool QueryInterface(const GUID* id, void** out) override
    {
        return Answer(this, id, out, IID_KOMDeviceManager, IID_KOSInterface);
    }
    // False for a null device, before the message manager exists, and for a device whose key
    // cannot be read.
    bool IsDeviceInUse(KCSDevice* device) override;
    bool GetEventSource(KOSEventSource** out) override;

private:
    KOMDeviceManagerImpl() = default;
    KDKPtr<KOSEventSource> m_source;
};

// The key under which the message manager lists a device: the product id of its class, its
// device id and its net id. False when the device cannot tell them.
bool KOMGetDeviceKey(KCSDevice* device, KOM_DEVICE_ID* out);
