// KOMWindowManagerImpl: keeps document windows clear of the side windows of other processes. The
// windows of every process that can be arranged form one table, kept by the process that hosts
// the message object "KOMWindowManager" and mirrored by the others. When a client receives a new
// table, each of its document windows that overlaps another process's side window shrinks to the
// largest free strip beside it; once no side window is left in the table it gets its earlier
// rectangle back.
//
// Value 0, the table (little-endian, no gaps):
//   +0   u32 count
//   +4   count records of 28 bytes (KOM_WINDOW_GLOBAL):
//          +0 u32 kind (0 document, 1 side)  +4 u32 process id  +8 u32 window id
//          +12 f32 left  +16 f32 top  +20 f32 right  +24 f32 bottom
//   With count 0 the value is 32 bytes: the count and 28 zero bytes. A reader takes no more
//   records than the bytes hold, whatever the count says.
// Notification, client to host: +0 u32 op (0 add, 1 remove), +4 one record; 32 bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "KOMEditorCounted.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMWindowManager.h"
#include "kos/KOSEvent.h"
#include "kos/KOSGeometry.h"
#include "kos/KOSMessageObject.h"

struct KOM_WINDOW_GLOBAL {
    uint32_t kind;
    uint32_t processId;
    uint32_t windowId;
    KOSRECT rect;
};

inline constexpr uint32_t KOM_WINDOW_RECORD_SIZE = 28;
inline constexpr uint32_t KOM_WINDOW_NOTIFICATION_SIZE = 32;

// The bytes of value 0 for `table`.
std::vector<uint8_t> KOMEncodeWindowTable(const std::vector<KOM_WINDOW_GLOBAL>& table);
// The records of value 0; as many as both the count and the bytes allow.
std::vector<KOM_WINDOW_GLOBAL> KOMDecodeWindowTable(const void* data, uint32_t size);
// The 32 bytes of a notification.
std::vector<uint8_t> KOMEncodeWindowNotification(uint32_t op, const KOM_WINDOW_GLOBAL& record);
// False when fewer than 32 bytes are given.
bool KOMDecodeWindowNotification(const void* data, uint32_t size, uint32_t* op, KOM_WINDOW_GLOBAL* record);
// The strip of `a` beside `b` with the strictly greatest area that lies on the virtual screen
// `screen`, tried left, right, top, bottom; `a` itself when there is none.
KOSRECT KOMLargestFreeStrip(KOSRECT a, KOSRECT b, KOSRECT screen);

class KOMWindowManagerImpl final : public KOMEditorCounted<KOMWindowManager>,
                                   public KOSMessageObjectCallback,
                                   public KOSEventListenerCallback {
public:
    // Null without an event factory. `factory` makes the message object (the core's when null).
    static KOMWindowManagerImpl* Create(KOSMessageFactory* factory = nullptr);

    bool QueryInterface(const GUID* id, void** out) override
    {
        return Answer(this, id, out, IID_KOMWindowManager, IID_KOSInterface);
    }
    bool AddDocumentWindow(KWSWindow* window) override { return AddWindow(window, 0); }
    bool RemoveDocumentWindow(KWSWindow* window) override { return RemoveWindow(window, 0); }
    bool AddSideWindow(KWSWindow* window) override { return AddWindow(window, 1); }
    bool RemoveSideWindow(KWSWindow* window) override { return RemoveWindow(window, 1); }

    // Kind 0 (KOS_MESSAGE_OBJECT_HOST) hosts the table, kind 1 mirrors it.
    void CreateMessageObject(uint32_t kind);
    void ReleaseMessageObject();
    bool HasMessageObject();

    bool SetValue(uint32_t id, const void* data, uint32_t size) override;
    bool GetValue(uint32_t id, KOSData** out) override;
    void OnDisconnected() override {}
    void OnConnected() override {}
    bool CreateNotificationData(KOSEvent* event, KOSData** out) override;
    bool CreateNotificationEvent(const void* data, uint32_t size, KOSEvent** out) override;
    void OnEvent(KOSEvent* event) override;

    // The table (host) or its mirror (client).
    std::vector<KOM_WINDOW_GLOBAL> Table();
    // Whether a process is running; the application manager's instances unless set (tests).
    std::function<bool(uint32_t processId)> processRunning;

private:
    struct Local {
        uint32_t kind;
        KWSWindow* window; // not counted: a program removes its window before destroying it
        uint32_t flags;    // bit 0: shrunk by the manager, `rect` is the rectangle to restore
        KOSRECT rect;
    };
    // The manager's lock: the message object's recursive lock while there is one, with a lock of
    // its own beneath it for the lists.
    class Guard {
    public:
        explicit Guard(KOMWindowManagerImpl& owner);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        KOMWindowManagerImpl& m_owner;
        KDKPtr<KOSMessageObject> m_object;
    };

    KOMWindowManagerImpl() = default;
    ~KOMWindowManagerImpl() override;

    bool AddWindow(KWSWindow* window, uint32_t kind);
    bool RemoveWindow(KWSWindow* window, uint32_t kind);
    bool NotifyHost(KWSWindow* window, uint32_t op);
    bool SendNotification(const KOM_WINDOW_GLOBAL& record, uint32_t op);
    void AddSharedRecord(const KOM_WINDOW_GLOBAL& record);
    bool RemoveSharedRecord(const KOM_WINDOW_GLOBAL& record);
    void PurgeGoneProcesses();
    bool IsProcessRunning(uint32_t processId);
    void OnWindowMoved(KWSWindow* window);
    void ArrangeWindow(KWSWindow* window);
    Local* FindLocal(KWSWindow* window);
    static KOSRECT GetPlacementRect(KWSWindow* window);
    void MarkChanged();

    KOSMessageFactory* m_factory = nullptr;
    bool m_host = false;
    std::mutex m_objectLock; // guards m_object itself
    KDKPtr<KOSMessageObject> m_object;
    std::recursive_mutex m_lock;
    KDKPtr<KOSEventListener> m_listener;
    std::vector<Local> m_local;
    std::vector<KOM_WINDOW_GLOBAL> m_table;
    uint16_t m_commandId = 0xFFFF;
    bool m_arranging = false;
};
