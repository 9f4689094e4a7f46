#include "KOMWindowManagerImpl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <new>

#include "KOMEditorGlobals.h"
#include "KOMMessageManagerImpl.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKGeometry.h"
#include "kdk/KDKModule.h"
#include "kws/KWSWindow.h"
#include "kws/KWSWindowEvents.h"
#include "kws/KWSWindowSystem.h"

namespace {

constexpr float kStripTolerance = 0.0001f;
constexpr uint32_t kNotificationCode = 0xFFFF00;
// At most this many records are taken from a value: more windows than any desktop shows.
constexpr uint32_t kMaxRecords = 4096;

// The local event a client casts on the message object's source to make a notification.
struct KOM_WINDOW_NOTIFY_EVENT : KOS_EVENT_DATA {
    uint8_t payload[KOM_WINDOW_NOTIFICATION_SIZE];
};

bool Same(float a, float b) { return std::fabs(a - b) < kStripTolerance; }
bool HasArea(const KOSRECT& r) { return !Same(r.right - r.left, 0) && !Same(r.bottom - r.top, 0); }
float GetArea(const KOSRECT& r)
{
    const float w = r.right - r.left, h = r.bottom - r.top;
    return w > 0 && h > 0 ? w * h : 0;
}
bool Equal(const KOSRECT& a, const KOSRECT& b)
{
    return Same(a.left, b.left) && Same(a.top, b.top) && Same(a.right, b.right) && Same(a.bottom, b.bottom);
}
bool AllDiffer(const KOSRECT& a, const KOSRECT& b)
{
    return !Same(a.left, b.left) && !Same(a.top, b.top) && !Same(a.right, b.right) && !Same(a.bottom, b.bottom);
}

void PutRecord(uint8_t* out, const KOM_WINDOW_GLOBAL& r)
{
    std::memcpy(out + 0, &r.kind, 4);
    std::memcpy(out + 4, &r.processId, 4);
    std::memcpy(out + 8, &r.windowId, 4);
    std::memcpy(out + 12, &r.rect.left, 4);
    std::memcpy(out + 16, &r.rect.top, 4);
    std::memcpy(out + 20, &r.rect.right, 4);
    std::memcpy(out + 24, &r.rect.bottom, 4);
}

KOM_WINDOW_GLOBAL GetRecord(const uint8_t* in)
{
    KOM_WINDOW_GLOBAL r{};
    std::memcpy(&r.kind, in + 0, 4);
    std::memcpy(&r.processId, in + 4, 4);
    std::memcpy(&r.windowId, in + 8, 4);
    std::memcpy(&r.rect.left, in + 12, 4);
    std::memcpy(&r.rect.top, in + 16, 4);
    std::memcpy(&r.rect.right, in + 20, 4);
    std::memcpy(&r.rect.bottom, in + 24, 4);
    return r;
}

bool MakeData(const std::vector<uint8_t>& bytes, KOSData** out)
{
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateData(bytes.data(), static_cast<uint32_t>(bytes.size()), false, out);
}

uint32_t OwnProcessId() { return KDKSystem.IsValid() ? KDKSystem->GetProcessId() : 0; }

} // namespace

std::vector<uint8_t> KOMEncodeWindowTable(const std::vector<KOM_WINDOW_GLOBAL>& table)
{
    const auto count = static_cast<uint32_t>(table.size());
    std::vector<uint8_t> bytes(4 + KOM_WINDOW_RECORD_SIZE * std::max<size_t>(table.size(), 1), 0);
    std::memcpy(bytes.data(), &count, 4);
    for (size_t i = 0; i < table.size(); ++i) PutRecord(bytes.data() + 4 + KOM_WINDOW_RECORD_SIZE * i, table[i]);
    return bytes;
}

std::vector<KOM_WINDOW_GLOBAL> KOMDecodeWindowTable(const void* data, uint32_t size)
{
    std::vector<KOM_WINDOW_GLOBAL> table;
    if (data == nullptr || size < 4) return table;
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t count = 0;
    std::memcpy(&count, bytes, 4);
    const uint32_t held = (size - 4) / KOM_WINDOW_RECORD_SIZE;
    count = std::min({count, held, kMaxRecords});
    table.reserve(count);
    for (uint32_t i = 0; i < count; ++i) table.push_back(GetRecord(bytes + 4 + KOM_WINDOW_RECORD_SIZE * i));
    return table;
}

std::vector<uint8_t> KOMEncodeWindowNotification(uint32_t op, const KOM_WINDOW_GLOBAL& record)
{
    std::vector<uint8_t> bytes(KOM_WINDOW_NOTIFICATION_SIZE, 0);
    std::memcpy(bytes.data(), &op, 4);
    PutRecord(bytes.data() + 4, record);
    return bytes;
}

bool KOMDecodeWindowNotification(const void* data, uint32_t size, uint32_t* op, KOM_WINDOW_GLOBAL* record)
{
    if (data == nullptr || size < KOM_WINDOW_NOTIFICATION_SIZE) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    std::memcpy(op, bytes, 4);
    *record = GetRecord(bytes + 4);
    return true;
}

KOSRECT KOMLargestFreeStrip(KOSRECT a, KOSRECT b, KOSRECT screen)
{
    const KOSRECT strips[4] = {
        {a.left, a.top, b.left, a.bottom},   // left
        {b.right, a.top, a.right, a.bottom}, // right
        {a.left, a.top, a.right, b.top},     // top
        {a.left, b.bottom, a.right, a.bottom}, // bottom
    };
    KOSRECT taken{0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        if (!KDKRectsIntersect(strips[i], screen)) continue;
        bool greatest = true;
        for (int j = 0; j < 4; ++j)
            if (j != i && !(GetArea(strips[i]) > GetArea(strips[j]))) greatest = false;
        if (greatest) {
            taken = strips[i];
            break;
        }
    }
    if (Same(taken.right - taken.left, 0) || Same(taken.bottom - taken.top, 0)) return a;
    return taken;
}

// ---- The manager ---------------------------------------------------------------------------------

KOMWindowManagerImpl::Guard::Guard(KOMWindowManagerImpl& owner) : m_owner(owner)
{
    {
        std::lock_guard lock(owner.m_objectLock);
        m_object = owner.m_object;
    }
    if (m_object.IsValid()) m_object->Lock();
    owner.m_lock.lock();
}

KOMWindowManagerImpl::Guard::~Guard()
{
    m_owner.m_lock.unlock();
    if (m_object.IsValid()) m_object->Unlock();
}

KOMWindowManagerImpl* KOMWindowManagerImpl::Create(KOSMessageFactory* factory)
{
    if (!KDKEventFactory.IsValid()) return nullptr;
    auto* manager = new (std::nothrow) KOMWindowManagerImpl();
    if (manager == nullptr) return nullptr;
    manager->m_factory = factory;
    if (!KDKEventFactory->CreateEventListener(manager, false, &manager->m_listener)) {
        manager->Release();
        return nullptr;
    }
    if (KDKWindowSystem.IsValid()) manager->m_commandId = KDKWindowSystem->AllocateCommandID();
    return manager;
}

KOMWindowManagerImpl::~KOMWindowManagerImpl()
{
    if (m_commandId != 0xFFFF && KDKWindowSystem.IsValid()) KDKWindowSystem->FreeCommandID(m_commandId);
    m_local.clear();
    m_table.clear();
    m_listener.Release();
    m_object.Release();
}

void KOMWindowManagerImpl::CreateMessageObject(uint32_t kind)
{
    KOSMessageFactory* factory = m_factory != nullptr ? m_factory : KDKMessageFactory.Get();
    if (factory == nullptr) return;
    const uint32_t ids[] = {0};
    KDKPtr<KOSMessageObject> object;
    if (!factory->CreateMessageObject(u"KOMWindowManager", kind, this, ids, 1, &object)) return;
    {
        std::lock_guard lock(m_lock);
        m_host = kind == KOS_MESSAGE_OBJECT_HOST;
    }
    std::lock_guard lock(m_objectLock);
    m_object = object;
}

void KOMWindowManagerImpl::ReleaseMessageObject()
{
    KDKPtr<KOSMessageObject> object;
    std::lock_guard lock(m_objectLock);
    object = std::move(m_object);
    m_object.Release();
}

bool KOMWindowManagerImpl::HasMessageObject()
{
    std::lock_guard lock(m_objectLock);
    return m_object.IsValid();
}

std::vector<KOM_WINDOW_GLOBAL> KOMWindowManagerImpl::Table()
{
    std::lock_guard lock(m_lock);
    return m_table;
}

KOSRECT KOMWindowManagerImpl::GetPlacementRect(KWSWindow* window)
{
    const uint32_t show = window->GetShowState();
    if (!window->IsVisible() || show == KWS_SHOW_MINIMIZED || show == KWS_SHOW_MAXIMIZED || window->IsFullScreen())
        return {0, 0, 0, 0};
    float x = 0, y = 0, w = 0, h = 0;
    window->GetPosition(&x, &y);
    window->GetSize(&w, &h);
    return {x, y, x + w, y + h};
}

KOMWindowManagerImpl::Local* KOMWindowManagerImpl::FindLocal(KWSWindow* window)
{
    for (Local& local : m_local)
        if (local.window == window) return &local;
    return nullptr;
}

void KOMWindowManagerImpl::MarkChanged()
{
    std::lock_guard lock(m_objectLock);
    if (m_object.IsValid()) m_object->SetValueChanged(0);
}

bool KOMWindowManagerImpl::AddWindow(KWSWindow* window, uint32_t kind)
{
    if (window == nullptr) return false;
    const KOSRECT rect = GetPlacementRect(window);
    bool host = false;
    {
        Guard guard(*this);
        m_local.push_back({kind, window, 0, rect});
        host = m_host;
    }
    if (m_listener.IsValid()) window->AddListener(m_listener.Get());
    if (!HasMessageObject()) return true;
    if (host) AddSharedRecord({kind, OwnProcessId(), window->GetID(), rect});
    else if (HasArea(rect)) NotifyHost(window, 0);
    return true;
}

bool KOMWindowManagerImpl::RemoveWindow(KWSWindow* window, uint32_t kind)
{
    if (window == nullptr) return false;
    bool found = false;
    bool host = false;
    const uint32_t id = window->GetID();
    {
        Guard guard(*this);
        for (auto it = m_local.begin(); it != m_local.end(); ++it) {
            if (it->window->GetID() == id) {
                m_local.erase(it);
                found = true;
                break;
            }
        }
        host = m_host;
    }
    if (m_listener.IsValid()) window->RemoveListener(m_listener.Get());
    if (!HasMessageObject()) return found;
    const KOM_WINDOW_GLOBAL record{kind, OwnProcessId(), id, {0, 0, 0, 0}};
    if (host) RemoveSharedRecord(record);
    else if (found) SendNotification(record, 1);
    return found;
}

bool KOMWindowManagerImpl::NotifyHost(KWSWindow* window, uint32_t op)
{
    const uint32_t self = OwnProcessId();
    const uint32_t id = window->GetID();
    uint32_t kind = 0;
    {
        Guard guard(*this);
        const Local* local = FindLocal(window);
        if (local == nullptr) return false;
        kind = local->kind;
        bool inTable = false;
        for (const KOM_WINDOW_GLOBAL& g : m_table)
            if (g.windowId == id && g.processId == self) inTable = true;
        if ((op == 0 && inTable) || (op == 1 && !inTable)) return false;
    }
    const KOSRECT rect = op == 1 ? KOSRECT{0, 0, 0, 0} : GetPlacementRect(window);
    return SendNotification({kind, self, id, rect}, op);
}

bool KOMWindowManagerImpl::SendNotification(const KOM_WINDOW_GLOBAL& record, uint32_t op)
{
    KDKPtr<KOSMessageObject> object;
    {
        std::lock_guard lock(m_objectLock);
        object = m_object;
    }
    KDKPtr<KOSEventSource> source;
    if (!object.IsValid() || !KDKEventFactory.IsValid() || !object->GetEventSource(&source) || !source.IsValid())
        return false;
    KOM_WINDOW_NOTIFY_EVENT data{};
    data.size = sizeof data;
    data.code = kNotificationCode | (op & 0xFF);
    data.context = source.Get();
    data.accessor = KOSEventAccessor;
    const std::vector<uint8_t> payload = KOMEncodeWindowNotification(op, record);
    std::memcpy(data.payload, payload.data(), payload.size());
    KDKPtr<KOSEvent> event;
    return KDKEventFactory->CreateEvent(&data, &event) && source->Cast(event.Get());
}

bool KOMWindowManagerImpl::CreateNotificationData(KOSEvent* event, KOSData** out)
{
    *out = nullptr;
    const KOS_EVENT_DATA* record = event != nullptr ? event->GetData() : nullptr;
    {
        std::lock_guard lock(m_lock);
        if (m_host) return false;
    }
    if (record == nullptr || KOSEventTypeOf(record->code) != 0xFF || KOSEventGroupOf(record->code) != 0xFF ||
        record->size < sizeof(KOM_WINDOW_NOTIFY_EVENT))
        return false;
    const auto* notify = static_cast<const KOM_WINDOW_NOTIFY_EVENT*>(record);
    return MakeData(std::vector<uint8_t>(notify->payload, notify->payload + KOM_WINDOW_NOTIFICATION_SIZE), out);
}

bool KOMWindowManagerImpl::CreateNotificationEvent(const void* data, uint32_t size, KOSEvent** out)
{
    *out = nullptr;
    uint32_t op = 0;
    KOM_WINDOW_GLOBAL record{};
    {
        std::lock_guard lock(m_lock);
        if (!m_host) return false;
    }
    if (!KOMDecodeWindowNotification(data, size, &op, &record)) return false;
    if (op == 0) AddSharedRecord(record);
    else if (op == 1) RemoveSharedRecord(record);
    return false;
}

void KOMWindowManagerImpl::AddSharedRecord(const KOM_WINDOW_GLOBAL& record)
{
    Guard guard(*this);
    // One record a window: a window that is added again replaces its earlier record, which a
    // later removal would otherwise leave behind.
    std::erase_if(m_table, [&](const KOM_WINDOW_GLOBAL& g) {
        return g.processId == record.processId && g.windowId == record.windowId;
    });
    m_table.push_back(record);
    PurgeGoneProcesses();
    MarkChanged();
}

bool KOMWindowManagerImpl::RemoveSharedRecord(const KOM_WINDOW_GLOBAL& record)
{
    Guard guard(*this);
    bool removed = false;
    for (auto it = m_table.begin(); it != m_table.end(); ++it) {
        if (it->processId == record.processId && it->windowId == record.windowId) {
            m_table.erase(it);
            removed = true;
            break;
        }
    }
    PurgeGoneProcesses();
    if (removed) MarkChanged();
    return removed;
}

void KOMWindowManagerImpl::PurgeGoneProcesses()
{
    std::map<uint32_t, bool> known;
    for (auto it = m_table.begin(); it != m_table.end();) {
        auto [entry, fresh] = known.try_emplace(it->processId, false);
        if (fresh) entry->second = IsProcessRunning(it->processId);
        if (entry->second) {
            ++it;
        } else {
            it = m_table.erase(it);
            MarkChanged();
        }
    }
}

bool KOMWindowManagerImpl::IsProcessRunning(uint32_t processId)
{
    return processRunning ? processRunning(processId) : KOMIsApplicationRunning(processId);
}

bool KOMWindowManagerImpl::GetValue(uint32_t id, KOSData** out)
{
    *out = nullptr;
    if (id != 0) return false;
    std::lock_guard lock(m_lock);
    return MakeData(KOMEncodeWindowTable(m_table), out);
}

bool KOMWindowManagerImpl::SetValue(uint32_t id, const void* data, uint32_t size)
{
    if (id != 0) return false;
    std::vector<KWSWindow*> windows;
    {
        Guard guard(*this);
        m_table = KOMDecodeWindowTable(data, size);
        for (const Local& local : m_local) windows.push_back(local.window);
        // Sent while the lock is held, as a removal waits for it: a window in the list is alive.
        if (KDKWindowSystem.IsValid() && m_commandId != 0xFFFF)
            for (KWSWindow* window : windows) KDKWindowSystem->SendCommand(window, m_commandId, KWS_SENDCOMMAND_SEND_OR_POST);
    }
    return true;
}

void KOMWindowManagerImpl::OnEvent(KOSEvent* event)
{
    const KOS_EVENT_DATA* record = event != nullptr ? event->GetData() : nullptr;
    if (record == nullptr || record->size < sizeof(KWS_WINDOW_EVENT_DATA) ||
        KOSEventTypeOf(record->code) != (KOMEventType(KOM_EVENT_WINDOW) & 0xFFF))
        return;
    KWSWindow* window = static_cast<const KWS_WINDOW_EVENT_DATA*>(record)->window;
    if (window == nullptr) return;
    const uint32_t family = KOSEventGroupOf(record->code);
    const uint32_t code = KOSEventCodeOf(record->code);
    if (family == KWS_FAMILY_STATE) {
        if (code == KWS_STATE_MOVED || code == KWS_STATE_CLIENT_SIZE) {
            OnWindowMoved(window);
        } else if (code == KWS_STATE_VISIBILITY || code == KWS_STATE_SIZE) {
            NotifyHost(window, HasArea(GetPlacementRect(window)) ? 0 : 1);
        } else if (code == KWS_STATE_DESTROYED) {
            NotifyHost(window, 1);
        }
    } else if (family == KWS_FAMILY_COMMAND && code == KWS_COMMAND_COMMAND &&
               record->size >= sizeof(KWS_COMMAND_EVENT_DATA) &&
               static_cast<const KWS_COMMAND_EVENT_DATA*>(record)->command == m_commandId) {
        ArrangeWindow(window);
    }
}

void KOMWindowManagerImpl::OnWindowMoved(KWSWindow* window)
{
    Guard guard(*this);
    if (m_arranging) return;
    Local* local = FindLocal(window);
    if (local == nullptr) return;
    // Moved on all four edges by the user: the earlier rectangle is no longer wanted back.
    if (AllDiffer(GetPlacementRect(window), local->rect)) local->flags = 0;
}

void KOMWindowManagerImpl::ArrangeWindow(KWSWindow* window)
{
    Guard guard(*this);
    Local* local = FindLocal(window);
    if (local == nullptr) return;
    const KOSRECT r = GetPlacementRect(window);
    KOSRECT n = r;
    bool sideSeen = false;
    const uint32_t self = OwnProcessId();
    if (local->kind != 1 && HasArea(r)) {
        const KOSRECT screen = KDKWindowSystem.IsValid()
                                   ? KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_FULL, KWS_MONITOR_VIRTUAL_SCREEN)
                                   : KOSRECT{0, 0, 0, 0};
        for (const KOM_WINDOW_GLOBAL& g : m_table) {
            if (HasArea(g.rect) && g.kind == 1) sideSeen = true;
            if (g.processId == self || g.kind == 0 || !HasArea(g.rect)) continue;
            if (KDKRectsIntersect(r, g.rect)) n = KOMLargestFreeStrip(n, g.rect, screen);
        }
    }
    if (!sideSeen && (local->flags & 1) != 0) {
        n = local->rect;
        local->flags = 0;
    }
    if (Equal(n, r)) return;
    if (sideSeen && (local->flags & 1) == 0) {
        local->rect = GetPlacementRect(window);
        local->flags |= 1;
    }
    m_arranging = true;
    window->SetBounds(n.left, n.top, n.right - n.left, n.bottom - n.top);
    m_arranging = false;
}
