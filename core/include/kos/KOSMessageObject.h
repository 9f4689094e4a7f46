// Named message objects: a small set of numbered values and a stream of notifications shared
// between processes over the message bus. One process creates the host object of a name, any
// number of processes create client objects of it. The values and notifications are opaque bytes
// that the creator's KOSMessageObjectCallback turns into data and back.
//
// Message codes of the objects (packet code field; payloads little-endian):
//   client -> host (source the client's own id, target the object id):
//     0 begin a value batch, 1 one value (value record), 2 commit, 3 hello, 4 notification
//   host -> every process (source and target the object id):
//     0x10000 begin a batch, 0x10001 one value, 0x10002 apply the batch, 0x10004 notification,
//     0x10005 the host object has (re)registered its name
//   host -> one client (target the client's own id): 0x10003 answer to hello
// Value record: u32 value id, u32 size, size bytes, 3 unused bytes (payload length size + 11).
// Notification record: u32 size, size bytes, 3 unused bytes (payload length size + 7).
#pragma once

#include "kos/KOSEvent.h"
#include "kos/KOSString.h"

KOS_DEFINE_ID(IID_KOSMessageFactory, "{11BD35E0-BD6C-4B12-A8D1-D0EF87BE0854}");
KOS_DEFINE_ID(IID_KOSMessageObject, "{AFC4DC35-A5AC-4411-946D-D068CB2CA904}");

// Kinds of KOSMessageFactory::CreateMessageObject.
inline constexpr uint32_t KOS_MESSAGE_OBJECT_HOST = 0;
inline constexpr uint32_t KOS_MESSAGE_OBJECT_CLIENT = 1;

// Implemented by the creator of a message object; not counted: the creator keeps it alive while
// the object exists.
class KOSMessageObjectCallback {
public:
    virtual ~KOSMessageObjectCallback() = default;
    // Applies a received value: in a client when a host batch ends, in the host at a commit.
    // The result is not used by the objects.
    virtual bool SetValue(uint32_t id, const void* data, uint32_t size) = 0;
    // The value to send; one reference for the caller. False skips the id.
    virtual bool GetValue(uint32_t id, KOSData** out) = 0;
    // Client: the bus or the host object went away.
    virtual void OnDisconnected() = 0;
    // Client: the host object answered again after the first time.
    virtual void OnConnected() = 0;
    // Turns an event cast on the object into notification data (one reference); false sends
    // nothing.
    virtual bool CreateNotificationData(KOSEvent* event, KOSData** out) = 0;
    // Turns received notification data into an event to cast locally (one reference).
    virtual bool CreateNotificationEvent(const void* data, uint32_t size, KOSEvent** out) = 0;
};

class KOSMessageObject : public KOSInterface {
public:
    // Takes the object lock (re-entrant on the same thread). Values marked changed until the
    // outermost Unlock travel as one batch.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // A copy of the name, one reference.
    virtual bool GetName(KOSString** out) = 0;
    // The bus id of the name, -1 until known.
    virtual int32_t GetId() = 0;
    virtual bool IsClient() = 0;
    virtual void SetValueChanged(uint32_t id) = 0;
    // The object's source: events cast on it become notifications for every process. One
    // reference for the caller.
    virtual bool GetEventSource(KOSEventSource** out) = 0;
};

class KOSMessageFactory : public KOSInterface {
public:
    // Kind 0: the host object of `name`, serving the value ids given; kind 1: a client object
    // (ids unused). Blocks: a host until its name is registered, a client until a host object of
    // the name has answered or the bus is lost. One reference in `out`; false (out null) for any
    // other kind, when the object cannot be made, and for a client that no host object of the
    // name answered within 10 s.
    virtual bool CreateMessageObject(const char16_t* name, uint32_t kind, KOSMessageObjectCallback* callback,
                                     const uint32_t* ids, uint32_t count, KOSMessageObject** out) = 0;
};
