// Events: the record every event starts with, the event objects that carry a record, the queues,
// sources, casters, listeners and event hosts that move them, timers, and the event factory that
// makes all of them.
//
// Two roads: casting on a KOSEventSource pushes the event into every attached queue, and an event
// host's thread later hands it to the listeners registered with the host for that source;
// casting on a KOSEventCasterControl calls its listeners at once on the casting thread.
#pragma once

#include "kos/KOSInterface.h"

KOS_DEFINE_ID(IID_KOSEventFactory, "{E4BC32C6-3C98-44E7-AC34-FFA7A788D32D}");
KOS_DEFINE_ID(IID_KOSEvent, "{DBEE69E8-0E42-4C9E-A3D1-0825031C937D}");
KOS_DEFINE_ID(IID_KOSWaitEvent, "{6E6CD339-9194-11D4-9E5B-004005A3A330}");
KOS_DEFINE_ID(IID_KOSEventQueue, "{6A2C521B-E057-4B85-880B-050112848DF7}");
KOS_DEFINE_ID(IID_KOSEventSource, "{EEF0F399-BDEA-450F-A745-715C9DAE0333}");
KOS_DEFINE_ID(IID_KOSEventProcessor, "{E8FDF6CB-D3E4-4983-95F1-6EAC9602486B}");
KOS_DEFINE_ID(IID_KOSEventListener, "{872EFD4F-8EBC-4F05-9DD6-7E05189D1B18}");
KOS_DEFINE_ID(IID_KOSEventHost, "{A782AEC8-4478-4539-8EBE-94BF7A0D82A9}");
KOS_DEFINE_ID(IID_KOSEventCaster, "{AF184528-CB3C-4DCA-8CB9-857C95742A82}");
KOS_DEFINE_ID(IID_KOSTimerEventSource, "{7B5E3816-300F-4E6A-8CD7-E6C7AAB7E270}");

// The event types of the core. The core asks for them in this order at start-up, so every process
// numbers them alike: 0 to 6.
KOS_DEFINE_ID(KOS_EVENT_TYPE_MESSAGE_BUS, "{C320357C-88DD-44AC-8D29-F27C062B9661}");
KOS_DEFINE_ID(KOS_EVENT_TYPE_THREAD, "{BF3CBC99-7435-4325-930B-E03F5DCE572D}");
KOS_DEFINE_ID(KOS_EVENT_TYPE_SERVICE, "{6ADBBCF7-6D01-4167-B775-E5F18BFB35B2}");
KOS_DEFINE_ID(KOS_EVENT_TYPE_SYSTEM, "{64F63A65-1A0C-4FA8-AC2E-B8BBB30A1C72}");
KOS_DEFINE_ID(KOS_EVENT_TYPE_MESSAGE_OBJECT, "{D76DFD25-5C7F-4EC9-A5AD-895F56784FCB}");
KOS_DEFINE_ID(KOS_EVENT_TYPE_APPLICATION, "{81D9EAA8-6720-40A4-AE48-54D58563ACAF}");
KOS_DEFINE_ID(KOS_EVENT_TYPE_APPLICATION_MANAGER_SETUP, "{7F62E540-07C6-4103-8A22-2D9A84CDCD19}");

// An event code: bits 16-27 the low 12 bits of the type number, bits 8-15 the group, bits 0-7 the
// code. Compare the type with the number KOSEventFactory::GetEventType gave for the GUID.
constexpr uint32_t KOSMakeEventCode(uint32_t typeNumber, uint32_t group, uint32_t code)
{
    return (typeNumber & 0xFFF) << 16 | (group & 0xFF) << 8 | (code & 0xFF);
}
constexpr uint32_t KOSEventTypeOf(uint32_t eventCode) { return (eventCode >> 16) & 0xFFF; }
constexpr uint32_t KOSEventGroupOf(uint32_t eventCode) { return (eventCode >> 8) & 0xFF; }
constexpr uint32_t KOSEventCodeOf(uint32_t eventCode) { return eventCode & 0xFF; }

// An accessor answers the object paired with it: asked with what = 1 it names that object, any
// other question answers null.
using KOSEventAccessorProc = void* (*)(void* context, uint32_t what);

// The standard accessor: the context itself for what = 1, else null.
inline void* KOSEventAccessor(void* context, uint32_t what) { return what == 1 ? context : nullptr; }

// The header of every event record; the event's own fields follow it in the same block.
// Records stay inside the process, so the pointers are plain pointers.
struct KOS_EVENT_DATA {
    uint32_t size;                 // of the whole record in bytes, this header included
    uint32_t code;                 // KOSMakeEventCode
    void* context;                 // the event source the event comes from, or null
    KOSEventAccessorProc accessor; // asked accessor(context, 1) for the source
};

// The record of the core's thread, service and application events: the object the event is
// about, read through its accessor with what = 1.
struct KOS_OBJECT_EVENT_DATA : KOS_EVENT_DATA {
    void* subject;
    KOSEventAccessorProc subjectAccessor;
};

class KOSEvent : public KOSInterface {
public:
    // The record's event code.
    virtual uint32_t GetType() = 0;
    // The event's own copy of the record. Written only before the event is cast; receivers
    // treat it as read-only.
    virtual KOS_EVENT_DATA* GetData() = 0;
};

// An event whose sender can wait until every queue and listener has let go of it.
class KOSWaitEvent : public KOSEvent {
public:
    // Returns once every holder but one (the sender) has released the event; at once when
    // nobody else ever held it.
    virtual void Wait() = 0;
};

// Called when a trigger event's last reference is gone: after the whole delivery, on the thread
// that dropped that reference. Not reference counted; the trigger event neither counts nor
// deletes it.
class KOSEventTriggerCallback {
public:
    virtual ~KOSEventTriggerCallback() = default;
    virtual void OnTriggered() = 0;
};

// The code a listener runs. Not reference counted: the object that implements it owns its
// listener and keeps itself alive while the listener is registered.
class KOSEventListenerCallback {
public:
    virtual ~KOSEventListenerCallback() = default;
    virtual void OnEvent(KOSEvent* event) = 0;
};

// A source's filter: false stops the cast before any hook or queue sees the event.
class KOSEventSourceCallback {
public:
    virtual ~KOSEventSourceCallback() = default;
    virtual bool FilterEvent(KOSEvent* event) = 0;
};

// A hook of a source: called for every cast before the queues; false stops the cast.
class KOSEventHook : public KOSInterface {
public:
    virtual bool OnEvent(KOSEvent* event) = 0;
};

// An unbounded FIFO of events, holding one reference per entry. A null entry is allowed: it is
// how a dispatching thread is told to stop.
class KOSEventQueue : public KOSInterface {
public:
    virtual bool Push(KOSEvent* event) = 0;
    // Waits without limit for an entry and hands over the queue's reference. False (out null)
    // for a null entry or a wake-up that finds the queue empty.
    virtual bool WaitPop(KOSEvent** out) = 0;
    // The oldest entry with a reference added for the caller; it stays queued. False (out null)
    // when the queue is empty.
    virtual bool Peek(KOSEvent** out) = 0;
};

class KOSEventSource : public KOSInterface {
public:
    // Attaching a queue adds a reference to the source's owner (when it has one), so the owner
    // lives while anybody listens; detaching releases it.
    virtual bool AddQueue(KOSEventQueue* queue) = 0;
    virtual bool RemoveQueue(KOSEventQueue* queue) = 0;
    virtual bool HasQueue(KOSEventQueue* queue) = 0;
    // Pushes the event into every attached queue in the order they were added. False when the
    // filter or a hook stopped it, or a push failed.
    virtual bool Cast(KOSEvent* event) = 0;
};

// The hooks of a source (its second interface).
class KOSEventProcessor : public KOSInterface {
public:
    virtual bool AddHook(KOSEventHook* hook) = 0;
    virtual bool RemoveHook(KOSEventHook* hook) = 0;
};

// What objects that cast synchronously expose to their listeners.
class KOSEventCaster : public KOSInterface {
public:
    virtual bool AddListener(class KOSEventListener* listener) = 0;
    virtual bool RemoveListener(KOSEventListener* listener) = 0;
    virtual bool HasListener(KOSEventListener* listener) = 0;
};

// A listener list that its owner casts on: every listener is called on the casting thread, in the
// order added, before Cast returns. Listeners may add and remove listeners (themselves included)
// while they are called; removals take effect when the outermost cast ends.
class KOSEventCasterControl : public KOSEventCaster {
public:
    virtual bool Cast(KOSEvent* event) = 0;
};

class KOSEventListener : public KOSInterface {
public:
    // True when the listener serialises its callback with a lock of its own.
    virtual bool IsLocked() = 0;
    virtual void OnEvent(KOSEvent* event) = 0;
};

// A dispatching thread with its queue: delivers the events cast on the sources it listens to, one
// at a time in cast order, to the listeners registered for each event's source.
class KOSEventHost : public KOSInterface {
public:
    // The first listener for a source attaches the host's queue to the source; the last one
    // removed detaches it. A listener registered twice for one source is called once.
    virtual bool AddListener(KOSEventSource* source, KOSEventListener* listener) = 0;
    virtual bool RemoveListener(KOSEventSource* source, KOSEventListener* listener) = 0;
    virtual bool HasListener(KOSEventSource* source, KOSEventListener* listener) = 0;
};

// A source that casts its tick event at a fixed interval, once or repeatedly, from the timer
// thread of the process. Each tick writes the timer into the record's context (with the standard
// accessor) before the cast, so hosts deliver it to the listeners registered for the timer.
class KOSTimerEventSource : public KOSEventSource {
public:
    virtual uint32_t GetInterval() = 0;
    // A running timer is restarted with the new value; a stopped one only stores it.
    virtual bool SetInterval(uint32_t milliseconds) = 0;
    virtual bool IsRepeating() = 0;
    virtual bool SetRepeating(bool repeating) = 0;
    // True when running (already or now). False, and not running, when the timer service has not
    // started; a timer started after the service stopped is running but does not tick.
    virtual bool Start() = 0;
    // False when the timer was not running. After it returns no tick of this timer is cast.
    virtual bool Stop() = 0;
    virtual bool IsRunning() = 0;
    // Takes a reference to the new event (null allowed) and releases the old one.
    virtual bool SetTickEvent(KOSEvent* event) = 0;
    // The tick event with a reference for the caller; false (out null) when there is none.
    virtual bool GetTickEvent(KOSEvent** out) = 0;
};

// Every create operation hands out one reference through `out`; false with out null when memory
// runs out.
class KOSEventFactory : public KOSInterface {
public:
    virtual bool CreateEventQueue(KOSEventQueue** out) = 0;
    // Owner and filter may be null; neither is counted by the source itself.
    virtual bool CreateEventSource(KOSInterface* owner, KOSEventSourceCallback* filter, KOSEventSource** out) = 0;
    // A stopped timer; the tick event (may be null) gets a reference.
    virtual bool CreateTimerEventSource(KOSInterface* owner, uint32_t intervalMs, bool repeating, KOSEvent* tickEvent,
                                        KOSTimerEventSource** out) = 0;
    // The event keeps its own copy of record->size bytes of the record.
    virtual bool CreateEvent(const KOS_EVENT_DATA* record, KOSEvent** out) = 0;
    virtual bool CreateWaitEvent(const KOS_EVENT_DATA* record, KOSWaitEvent** out) = 0;
    virtual bool CreateTriggerEvent(const KOS_EVENT_DATA* record, KOSEventTriggerCallback* callback,
                                    KOSEvent** out) = 0;
    // The process's number for an event type: handed out from 0 in the order of first request.
    virtual uint32_t GetEventType(const GUID* type) = 0;
    // With `locked` the listener serialises its callback with a lock of its own.
    virtual bool CreateEventListener(KOSEventListenerCallback* callback, bool locked, KOSEventListener** out) = 0;
    virtual bool CreateEventCaster(KOSEventCasterControl** out) = 0;
    // A new host with its own dispatching thread, which runs while the core's services run.
    virtual bool CreateEventHost(KOSEventHost** out) = 0;
    // The process's default host; false when there is none.
    virtual bool GetEventHost(KOSEventHost** out) = 0;
};
