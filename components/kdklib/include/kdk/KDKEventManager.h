// KDKEventManager: joins a window's thread with the event-host thread and with one worker thread.
//
// - Marshalling: events of the sources attached to the manager arrive on the event-host thread,
//   are queued, and are handed to the target listener on the window thread.
// - Processing: one long operation at a time runs on the "Event Manager Processing Thread", while
//   the owner's top-level window may be disabled and the system counts an activity.
// - Calls back: the worker runs a function on the window thread and waits until it has run.
//
// The window thread learns of work through three command ids shared by every manager of the
// deliverable (Startup allocates them); the owner window hands each of its window events to
// HandleWindowEvent first and stops when it answers true. A deliverable that uses the manager
// attaches the window system.
//
// Threads: the event host runs OnEvent; the window thread runs HandleWindowEvent,
// StartProcessing, EndProcessing and the posted calls; the worker runs Run, PostCall,
// WaitForCall and polls IsProcessing. End the processing (Cancel, then let the done command
// arrive) before the last Release: the destructor joins a running worker.
#pragma once

#include <cstdint>

#include "kdk/KDKArray.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKPtr.h"
#include "kws/KWSWindow.h"

// The functions the manager runs: a processing function on the worker, a posted call on the
// window thread. Their results are not used.
using KDKProcessFunction = bool (*)(void* data);

// One call posted by the worker, stored by value in the pending calls.
struct KDK_PROCESS_DATA {
    uint32_t id;
    KDKProcessFunction function;
    void* data;
    KOSThreadEvent* completion; // the reference made at posting; released with the record
    uint8_t pending;            // 1 until the window thread takes the call
};

// The record of KDKEventManager::CounterCall: operation 0 sets *counter to value, 1 adds one,
// 2 takes one away.
struct KDK_COUNTER_DATA {
    uint32_t* counter;
    uint32_t operation;
    uint32_t value;
};

class KDKEventManager final : public KOSInterface, public KOSEventListenerCallback, public KOSThreadCallback {
public:
    // Allocate and free the three command ids (queue, call, done, in this order) and take and
    // give back the event host and the window event type. Startup runs before the first manager
    // is used, Shutdown after the last one is gone, on the thread that starts and stops services.
    static void Startup();
    static void Shutdown();

    // Count 1; keeps a reference to `owner` and `target` (the listener the queued events go to);
    // makes the listener, the queue and the lock.
    KDKEventManager(KWSWindow* owner, KOSEventListener* target);
    KDKEventManager(const KDKEventManager&) = delete;
    KDKEventManager& operator=(const KDKEventManager&) = delete;

    uint32_t AddRef() override;
    uint32_t Release() override;
    // Answers the KOSInterface id only.
    bool QueryInterface(const GUID* id, void** out) override;

    // Events of `source` now reach the manager (through the process's event host), or no longer.
    bool Attach(KOSEventSource* source);
    bool Detach(KOSEventSource* source);

    // Event host: queues the event and tells the owner's thread.
    void OnEvent(KOSEvent* event) override;

    // Window thread: true when `windowEvent` was `manager`'s queue or call command for its owner
    // and has been handled; the done command ends the processing and answers false.
    static bool HandleWindowEvent(KOSEvent* windowEvent, KDKEventManager* manager);

    // Window thread: runs function(data) on a new worker; with `disableWindow` the owner's
    // top-level window is disabled until the processing ends. False while a worker exists, and
    // when the worker cannot be made (nothing then changes).
    bool StartProcessing(KDKProcessFunction function, void* data, bool disableWindow);
    // True from StartProcessing until Cancel or EndProcessing.
    bool IsProcessing();
    // True from a StartProcessing that disabled the owner's window until EndProcessing enables it
    // again (also after Cancel, while the worker winds down).
    bool HoldsWindowDisabled();
    // Asks the running function, which polls IsProcessing, to return.
    void Cancel();
    // Worker: queues function(data) for the window thread; answers the call's id.
    static uint32_t PostCall(KDKEventManager* manager, KDKProcessFunction function, void* data);
    // Worker: waits until the call has run; at once when it is no longer pending. Always true.
    bool WaitForCall(uint32_t id);
    // Worker: changes the hold count by one on the window thread and waits for it.
    void AdjustHoldCount(bool decrement);
    bool IsHoldCountZero();
    // Window thread: joins the worker, enables the top-level window again when it was disabled,
    // redraws the owner and ends the activity. Nothing without a worker.
    void EndProcessing();

    // The worker's body.
    uint32_t Run() override;

    // Window thread: applies a KDK_COUNTER_DATA; true.
    static bool CounterCall(void* record);
    // EndProcessing of the manager `manager`, for SendApplicationMessage.
    static bool EndProcessingOnMainThread(void* manager);

private:
    ~KDKEventManager() override;

    // The pending calls, with the core array's removal.
    class PendingCalls : public KDKArray<KDK_PROCESS_DATA> {
    public:
        void RemoveAt(uint32_t index)
        {
            if (KOSArray* a = Ensure()) a->RemoveAt(index);
        }
    };

    bool HandleQueueCommand();
    bool HandleCallCommand();
    void SendCommand(uint16_t command);

    int32_t m_refCount = 1;
    KDKPtr<KOSEventListener> m_listener;
    KDKPtr<KWSWindow> m_owner;
    KDKPtr<KOSEventListener> m_target;
    KDKPtr<KOSEventQueue> m_queue;
    KDKPtr<KOSThreadSync> m_lock; // guards the fields from m_worker to m_pending
    KDKPtr<KOSThread> m_worker;
    bool m_processing = false;
    uint32_t m_holdCount = 0; // changed on the window thread only, read anywhere
    KDKProcessFunction m_function = nullptr;
    void* m_data = nullptr;
    bool m_windowDisabled = false;
    uint32_t m_nextCallId = 0;
    PendingCalls m_pending;

    static uint16_t s_queueCommand;
    static uint16_t s_callCommand;
    static uint16_t s_doneCommand;
    static KOSEventHost* s_eventHost;
    static uint32_t s_windowEventType;
};
