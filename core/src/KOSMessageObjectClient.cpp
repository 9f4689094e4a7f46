#include "KOSMessageObjectClient.h"

#include <chrono>
#include <new>

#include "KOSCoreGlobals.h"
#include "KOSMessagePacket.h"

namespace {
constexpr uint32_t kHelloRepeatMilliseconds = 500;
// A host object that has not answered by then is taken as absent: a program whose system program
// lacks the module that serves the name starts without the object instead of waiting for ever.
// Hosts that the system program makes while it starts answer well within it.
constexpr std::chrono::milliseconds kHostWait{10000};
} // namespace

KOSMessageObjectClient* KOSMessageObjectClient::Create(KOSMessageBus* bus, const char16_t* name,
                                                       KOSMessageObjectCallback* callback)
{
    if (bus == nullptr || kcore::g_threadFactory == nullptr) return nullptr;
    KOSRef<KOSMessageObjectClient> object(new (std::nothrow) KOSMessageObjectClient(bus, name, callback));
    if (!object || !object->Construct() ||
        !kcore::g_threadFactory->CreateThreadEvent(false, false, object->m_creationSignal.out()) ||
        !object->Attach())
        return nullptr;
    // Each repetition takes new ids and greets again until the host answers, for a bounded time.
    const auto end = std::chrono::steady_clock::now() + kHostWait;
    while (!object->m_creationSignal->Wait(kHelloRepeatMilliseconds)) {
        if (std::chrono::steady_clock::now() >= end) return nullptr;
        object->RunCreationEvent();
    }
    return object.release();
}

void KOSMessageObjectClient::Unlock()
{
    if (m_depth > 0 && --m_depth == 0 && !m_pending.empty()) {
        SendPending(m_ownId.load(), BatchBegin, BatchValue, BatchCommit);
    }
    m_lock.unlock();
}

bool KOSMessageObjectClient::FilterEvent(KOSEvent* event)
{
    const std::thread::id dispatch = m_dispatchThread.load();
    if (dispatch == std::thread::id() || dispatch == std::this_thread::get_id()) return true;
    KOSRef<KOSData> data;
    if (m_callback != nullptr && m_callback->CreateNotificationData(event, data.out()) && data) {
        std::vector<uint8_t> record = KOSMakeNotificationRecord(data->GetBuffer(), data->GetSize());
        Send(record.data(), static_cast<uint32_t>(record.size()), m_ownId.load(), m_objectId.load(), Notify);
    }
    return false; // reaches the local listeners when it comes back from the host
}

void KOSMessageObjectClient::SignalCreation()
{
    m_creationSignalled.store(true);
    m_creationSignal->Set();
}

void KOSMessageObjectClient::DiscardBatch()
{
    std::lock_guard lock(m_batchLock);
    m_batchOpen = false;
    m_batch.clear();
}

void KOSMessageObjectClient::Disconnect()
{
    DiscardBatch();
    m_connected.store(false);
    SignalCreation();
    if (m_callback != nullptr) m_callback->OnDisconnected();
}

void KOSMessageObjectClient::OnEvent(KOSEvent* event)
{
    if (m_dispatchThread.load() == std::thread::id()) m_dispatchThread.store(std::this_thread::get_id());
    const KOS_MESSAGE_OBJECT_EVENT_DATA* record = KOSGetMessageObjectRecord(event);
    if (record == nullptr) return;
    const int32_t id = m_objectId.load(), own = m_ownId.load();
    if (id != KOS_MESSAGE_BUS_ID_NONE && record->targetId == id) {
        switch (record->messageCode) {
        case HostBatchBegin: {
            std::lock_guard lock(m_batchLock);
            m_batch.clear();
            m_batchOpen = true;
            break;
        }
        case HostBatchValue: {
            std::lock_guard lock(m_batchLock);
            if (!m_batchOpen) break;
            if (m_batch.size() >= kMaxBatchValues) {
                m_batchOpen = false;
                m_batch.clear();
            } else {
                m_batch.push_back(KOSRef<KOSEvent>::Hold(event));
            }
            break;
        }
        case HostBatchEnd: {
            std::lock_guard lock(m_batchLock);
            if (!m_batch.empty()) {
                std::lock_guard object(m_lock);
                for (auto& value : m_batch) {
                    const KOS_MESSAGE_OBJECT_EVENT_DATA* v = KOSGetMessageObjectRecord(value.get());
                    KOSMessageValue parsed;
                    if (v != nullptr && m_callback != nullptr &&
                        KOSReadValueRecord(KOSMessageObjectPayload(v), v->payloadLength, &parsed))
                        m_callback->SetValue(parsed.id, parsed.data, parsed.size);
                }
            }
            m_batch.clear();
            m_batchOpen = false;
            break;
        }
        case HostNotify:
            if (m_connected.load()) CastNotification(KOSMessageObjectPayload(record), record->payloadLength);
            break;
        case HostAnnounce:
            Send(nullptr, 0, own, id, Hello);
            break;
        default:
            break;
        }
        return;
    }
    if (own != KOS_MESSAGE_BUS_ID_NONE && record->targetId == own && record->messageCode == HelloAnswer) {
        m_connected.store(true);
        // The first answer ends the creation; a later one (after a disconnection) reconnects.
        if (m_creationSignalled.load()) {
            if (m_callback != nullptr) m_callback->OnConnected();
        } else {
            SignalCreation();
        }
        return;
    }
    if (record->sourceId == KOS_MESSAGE_BUS_ID_BUS) OnBus(record);
}

void KOSMessageObjectClient::OnBus(const KOS_MESSAGE_OBJECT_EVENT_DATA* record)
{
    switch (record->messageCode) {
    case KOS_MESSAGE_BUS_LOST:
        Disconnect();
        m_objectId.store(KOS_MESSAGE_BUS_ID_NONE);
        m_ownId.store(KOS_MESSAGE_BUS_ID_NONE);
        break;
    case KOS_MESSAGE_BUS_CONNECTED: {
        const int32_t own = m_bus->LookupId(nullptr, true);
        const int32_t id = m_bus->LookupId(m_name.c_str(), false);
        if (own == KOS_MESSAGE_BUS_ID_NONE || id == KOS_MESSAGE_BUS_ID_NONE) {
            m_ownId.store(KOS_MESSAGE_BUS_ID_NONE);
            m_objectId.store(KOS_MESSAGE_BUS_ID_NONE);
            // Without a bus connection there is nobody to wait for: creation ends
            // disconnected, and the next connection greets the host.
            SignalCreation();
            break;
        }
        m_ownId.store(own);
        m_objectId.store(id);
        // Greets whenever it has no host: a host object that registered while this process was
        // still reconnecting announced itself to nobody here.
        if (!m_connected.load()) Send(nullptr, 0, own, id, Hello);
        break;
    }
    case KOS_MESSAGE_BUS_ID_GONE:
        if (record->payloadLength >= 4 &&
            static_cast<int32_t>(KOSLoadLittleEndianU32(KOSMessageObjectPayload(record))) == m_objectId.load())
            Disconnect();
        break;
    default:
        break;
    }
}
