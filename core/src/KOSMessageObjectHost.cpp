#include "KOSMessageObjectHost.h"

#include <new>

#include "KOSMessagePacket.h"

KOSMessageObjectHost* KOSMessageObjectHost::Create(KOSMessageBus* bus, const char16_t* name,
                                                   KOSMessageObjectCallback* callback, const uint32_t* ids,
                                                   uint32_t count)
{
    if (bus == nullptr) return nullptr;
    KOSRef<KOSMessageObjectHost> object(new (std::nothrow) KOSMessageObjectHost(bus, name, callback));
    if (!object || !object->Construct()) return nullptr;
    if (ids != nullptr) object->m_declared.assign(ids, ids + count);
    if (!object->Attach()) return nullptr;
    return object.release();
}

void KOSMessageObjectHost::Unlock()
{
    if (m_depth > 0 && --m_depth == 0 && !m_pending.empty()) {
        const int32_t id = m_objectId.load();
        SendPending(id, HostBatchBegin, HostBatchValue, HostBatchEnd);
    }
    m_lock.unlock();
}

bool KOSMessageObjectHost::FilterEvent(KOSEvent* event)
{
    KOSRef<KOSData> data;
    if (m_callback != nullptr && m_callback->CreateNotificationData(event, data.out()) && data) {
        std::vector<uint8_t> record = KOSMakeNotificationRecord(data->GetBuffer(), data->GetSize());
        const int32_t id = m_objectId.load();
        Send(record.data(), static_cast<uint32_t>(record.size()), id, id, HostNotify);
    }
    return true; // delivered locally too
}

void KOSMessageObjectHost::OnEvent(KOSEvent* event)
{
    const KOS_MESSAGE_OBJECT_EVENT_DATA* record = KOSGetMessageObjectRecord(event);
    if (record == nullptr) return;
    const uint8_t* payload = KOSMessageObjectPayload(record);
    const int32_t id = m_objectId.load();
    const int32_t sender = record->sourceId;
    if (id != KOS_MESSAGE_BUS_ID_NONE && record->targetId == id) {
        switch (record->messageCode) {
        case BatchBegin: {
            std::lock_guard lock(m_requestLock);
            if (m_requests.size() < kMaxOpenBatches || m_requests.count(sender) != 0) m_requests[sender].clear();
            break;
        }
        case BatchValue: {
            std::lock_guard lock(m_requestLock);
            auto it = m_requests.find(sender);
            if (it == m_requests.end()) break;
            if (it->second.size() >= kMaxBatchValues)
                m_requests.erase(it);
            else
                it->second.push_back(KOSRef<KOSEvent>::Hold(event));
            break;
        }
        case BatchCommit:
            Commit(sender);
            break;
        case Hello:
            AnswerHello(sender);
            break;
        case Notify:
            CastNotification(payload, record->payloadLength);
            break;
        default:
            break;
        }
        return;
    }
    if (sender != KOS_MESSAGE_BUS_ID_BUS) return;
    if (record->messageCode == KOS_MESSAGE_BUS_LOST) {
        m_objectId.store(KOS_MESSAGE_BUS_ID_NONE);
        std::lock_guard lock(m_requestLock);
        m_requests.clear();
    } else if (record->messageCode == KOS_MESSAGE_BUS_CONNECTED) {
        const int32_t registered = m_bus->LookupId(m_name.c_str(), true);
        m_objectId.store(registered);
        Send(nullptr, 0, registered, registered, HostAnnounce);
    } else if (record->messageCode == KOS_MESSAGE_BUS_ID_GONE && record->payloadLength >= 4) {
        const int32_t gone = static_cast<int32_t>(KOSLoadLittleEndianU32(payload));
        std::lock_guard lock(m_requestLock);
        m_requests.erase(gone);
    }
}

void KOSMessageObjectHost::Commit(int32_t sender)
{
    std::vector<KOSRef<KOSEvent>> values;
    {
        std::lock_guard lock(m_requestLock);
        auto it = m_requests.find(sender);
        if (it == m_requests.end()) return;
        values = std::move(it->second);
        m_requests.erase(it);
    }
    if (values.empty()) return;
    // Through Lock and Unlock: values the callback marks changed while it applies the batch
    // travel as a batch of their own when the lock is left.
    Lock();
    const int32_t id = m_objectId.load();
    Send(nullptr, 0, id, id, HostBatchBegin);
    for (auto& value : values) {
        const KOS_MESSAGE_OBJECT_EVENT_DATA* record = KOSGetMessageObjectRecord(value.get());
        KOSMessageValue parsed;
        if (record == nullptr ||
            !KOSReadValueRecord(KOSMessageObjectPayload(record), record->payloadLength, &parsed))
            continue; // a record too short for its fields is skipped
        if (m_callback != nullptr) m_callback->SetValue(parsed.id, parsed.data, parsed.size);
        std::vector<uint8_t> out = KOSMakeValueRecord(parsed.id, parsed.data, parsed.size);
        Send(out.data(), static_cast<uint32_t>(out.size()), id, id, HostBatchValue);
    }
    Send(nullptr, 0, id, id, HostBatchEnd);
    Unlock();
}

void KOSMessageObjectHost::AnswerHello(int32_t sender)
{
    Lock();
    for (uint32_t declared : m_declared) SetValueChanged(declared);
    Unlock();
    const int32_t id = m_objectId.load();
    Send(nullptr, 0, id, sender, HelloAnswer);
}
