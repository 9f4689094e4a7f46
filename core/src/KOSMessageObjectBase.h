// What the host and client message objects share: the name, the creator's callback, the object
// lock with its nesting depth and pending ids, the object's event source (filtered by the object)
// and the listener that the object's own event host calls for every message-object event cast on
// the bus's event source.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "KOSRef.h"
#include "KOSRefCounted.h"
#include "kos/KOSMessageBus.h"
#include "kos/KOSMessageObject.h"

// Value record: u32 id, u32 size, data; notification record: u32 size, data. Both end with 3
// unused bytes. A record whose size does not fit its payload is refused.
struct KOSMessageValue {
    uint32_t id;
    const uint8_t* data;
    uint32_t size;
};
bool KOSReadValueRecord(const uint8_t* payload, uint32_t length, KOSMessageValue* out);
bool KOSReadNotificationRecord(const uint8_t* payload, uint32_t length, const uint8_t** data, uint32_t* size);
std::vector<uint8_t> KOSMakeValueRecord(uint32_t id, const void* data, uint32_t size);
std::vector<uint8_t> KOSMakeNotificationRecord(const void* data, uint32_t size);

class KOSMessageObjectBase : public KOSRefCounted<KOSMessageObject, KOSAtomicCount>,
                             public KOSEventSourceCallback,
                             public KOSEventListenerCallback {
public:
    // Codes of the message objects.
    enum Code : uint32_t {
        BatchBegin = 0, BatchValue = 1, BatchCommit = 2, Hello = 3, Notify = 4,
        HostBatchBegin = 0x10000, HostBatchValue = 0x10001, HostBatchEnd = 0x10002, HelloAnswer = 0x10003,
        HostNotify = 0x10004, HostAnnounce = 0x10005,
    };
    // The most values one batch may gather while it is received; a longer batch is dropped whole.
    static constexpr size_t kMaxBatchValues = 4096;

    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(static_cast<KOSMessageObject*>(this), id, out, IID_KOSMessageObject, IID_KOSInterface);
    }
    void Lock() override;
    bool GetName(KOSString** out) override;
    int32_t GetId() override { return m_objectId.load(); }
    void SetValueChanged(uint32_t id) override;
    bool GetEventSource(KOSEventSource** out) override;

    // Registers the listener for the bus's source and runs the creation event: a connection
    // notification (code 1) handled on the object's event host before this returns.
    bool Attach();

protected:
    KOSMessageObjectBase(KOSMessageBus* bus, const char16_t* name, KOSMessageObjectCallback* callback);
    ~KOSMessageObjectBase() override;
    // Takes the object's listener off the bus's source, waiting for a delivery under way. The
    // most derived destructor calls it first: a bus event delivered while the base destructor
    // runs would reach an object whose own part is already gone.
    void StopListening();
    // Makes the source, the listener and the event host; false when one cannot be made.
    bool Construct();
    void RunCreationEvent();
    // Whether a message-object event cast on the bus's source can concern this object: from the
    // bus itself, or addressed to the object's id or to another id it answers to (AdmitsOwn).
    // Called on the casting thread for every packet; reads only atomics.
    bool Admits(const KOS_MESSAGE_OBJECT_EVENT_DATA* record) const;
    // Whether packets to `target` concern the object besides those to its own id: a client
    // object's answers come to its process's id, and pass while that is unknown.
    virtual bool AdmitsOwn(int32_t) const { return false; }
    // Sends the pending ids as a batch (begin, one record each, end) with these codes; under
    // the object lock.
    void SendPending(int32_t source, uint32_t begin, uint32_t value, uint32_t end);
    bool Send(const void* payload, uint32_t length, int32_t source, int32_t target, uint32_t code);
    // Turns received notification data into an event cast on the object's source.
    void CastNotification(const uint8_t* payload, uint32_t length);

    KOSMessageBus* m_bus; // counted
    std::u16string m_name;
    KOSMessageObjectCallback* m_callback; // not counted
    std::atomic<int32_t> m_objectId{KOS_MESSAGE_BUS_ID_NONE};
    std::recursive_mutex m_lock; // the object lock
    uint32_t m_depth = 0;
    std::vector<uint32_t> m_pending;
    KOSRef<KOSEventSource> m_source;
    KOSRef<KOSEventListener> m_listener;
    KOSRef<KOSEventHost> m_host;
    KOSRef<KOSEventSource> m_busSource;
};
