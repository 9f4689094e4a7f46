#include "KOSMessageConnection.h"

#include <new>
#include <vector>

#include "KOSCoreGlobals.h"
#include "KOSEventTriggerImpl.h"
#include "KOSThreadManagerImpl.h"
#include "kpl/interlocked.h"

KOSMessageBusConnection* KOSMessageBusConnection::Create(KOSSocket* socket)
{
    if (socket == nullptr || kcore::g_eventFactory == nullptr) return nullptr;
    KOSEventSource* source = nullptr;
    if (!kcore::g_eventFactory->CreateEventSource(nullptr, nullptr, &source)) return nullptr;
    auto* connection = new (std::nothrow) KOSMessageBusConnection(socket, source);
    if (connection == nullptr) source->Release();
    return connection;
}

KOSMessageBusConnection::KOSMessageBusConnection(KOSSocket* socket, KOSEventSource* source)
    : m_socket(socket), m_source(source)
{
    m_socket->AddRef();
}

KOSMessageBusConnection::~KOSMessageBusConnection()
{
    // On the reader thread (its step dropped the last reference) Stop returns at once.
    Close();
    KOSSafeRelease(m_socket);
    KOSSafeRelease(m_source);
}

bool KOSMessageBusConnection::QueryInterface(const GUID* id, void** out)
{
    return KOSAnswerQuery(static_cast<KOSInterface*>(this), id, out, IID_KOSInterface);
}

bool KOSMessageBusConnection::Start(bool listening)
{
    if (m_thread != nullptr || kcore::g_threadFactory == nullptr) return false;
    m_listening = listening;
    if (!kcore::g_threadFactory->CreateThread(this, u"Message Bus Thread", 3, 0, &m_thread)) return false;
    if (!m_thread->Start()) {
        KOSSafeRelease(m_thread);
        return false;
    }
    return true;
}

void KOSMessageBusConnection::SetId(int32_t id)
{
    if (kcore::g_threadExchange != nullptr)
        kcore::g_threadExchange->Exchange(&m_id, id);
    else
        kpl::InterlockedExchange(&m_id, id);
}

int32_t KOSMessageBusConnection::GetId() { return kpl::InterlockedCompareExchange(&m_id, 0, 0); }

bool KOSMessageBusConnection::GetEventSource(KOSEventSource** out)
{
    if (out == nullptr) return false;
    m_source->AddRef();
    *out = m_source;
    return true;
}

bool KOSMessageBusConnection::Write(KOSMessageBusPacket* packet)
{
    if (!m_open || packet == nullptr) return false;
    const uint8_t* bytes = packet->GetBytes();
    uint32_t size = KOSLoadLittleEndianU32(bytes);
    uint32_t done = 0;
    while (done < size) {
        uint32_t sent = 0;
        if (!m_socket->Send(bytes + done, size - done, &sent) || sent == 0) {
            Fail();
            return false;
        }
        done += sent;
    }
    return true;
}

void KOSMessageBusConnection::Close()
{
    if (m_open.exchange(false)) m_socket->Close();
    if (m_thread != nullptr) {
        m_thread->Stop();
        KOSSafeRelease(m_thread);
    }
}

uint32_t KOSMessageBusConnection::Run()
{
    for (;;) {
        // Each step holds a reference, so a released event cannot destroy the connection under
        // it; when the step's reference was the last one, the reader touches nothing more.
        AddRef();
        bool more = m_listening ? AcceptStep() : ReadStep();
        if (Release() == 0 || !more) return 0;
        if (kcore::g_threadManager != nullptr) kcore::g_threadManager->Yield(false);
    }
}

bool KOSMessageBusConnection::AcceptStep()
{
    if (!m_open) return false;
    KOSSocket* accepted = nullptr;
    if (!m_socket->Listen(-1) || !m_socket->Accept(nullptr, nullptr, &accepted)) {
        Fail();
        return false;
    }
    KOSMessageBusConnection* connection = Create(accepted);
    accepted->Release();
    if (connection != nullptr) {
        CastEvent(KOS_MESSAGE_BUS_GROUP_CONNECTION, KOS_MESSAGE_BUS_CODE_CONNECTED, connection, 0);
        connection->Release();
    }
    return true;
}

bool KOSMessageBusConnection::ReceiveAll(uint8_t* buffer, uint32_t size)
{
    uint32_t done = 0;
    while (done < size) {
        uint32_t received = 0;
        if (!m_socket->Receive(buffer + done, size - done, &received) || received == 0) return false;
        done += received;
    }
    return true;
}

bool KOSMessageBusConnection::ReadStep()
{
    if (!m_open) return false;
    uint8_t sizeBytes[4];
    if (!ReceiveAll(sizeBytes, 4)) {
        Fail();
        return false;
    }
    // The size comes from another process: refuse one that cannot hold a header or exceeds the
    // largest packet before allocating, and a payload length beyond the size after reading.
    uint32_t size = KOSLoadLittleEndianU32(sizeBytes);
    std::vector<uint8_t> buffer;
    if (!KOSIsValidMessageBusSize(size)) {
        Fail();
        return false;
    }
    try {
        buffer.resize(size);
    } catch (const std::bad_alloc&) {
        Fail();
        return false;
    }
    std::copy(sizeBytes, sizeBytes + 4, buffer.begin());
    KOSMessageBusPacket* packet = nullptr;
    if (!ReceiveAll(buffer.data() + 4, size - 4) ||
        (packet = KOSMessageBusPacket::FromBuffer(buffer.data(), size)) == nullptr) {
        Fail();
        return false;
    }
    CastEvent(KOS_MESSAGE_BUS_GROUP_PACKET, KOS_MESSAGE_BUS_CODE_RECEIVED, packet, GetId());
    packet->Release();
    return true;
}

void KOSMessageBusConnection::Fail()
{
    m_open = false;
    m_socket->Close();
    CastEvent(KOS_MESSAGE_BUS_GROUP_CONNECTION, KOS_MESSAGE_BUS_CODE_CLOSED, static_cast<KOSInterface*>(this), 0);
}

void KOSMessageBusConnection::CastEvent(uint32_t group, uint32_t code, KOSInterface* subject, int32_t value)
{
    if (kcore::g_eventFactory == nullptr) return;
    KOS_MESSAGE_BUS_EVENT_DATA record{};
    record.size = group == KOS_MESSAGE_BUS_GROUP_PACKET ? sizeof(KOS_MESSAGE_BUS_EVENT_DATA)
                                                         : sizeof(KOS_OBJECT_EVENT_DATA);
    record.code = KOSMakeEventCode(kcore::g_messageBusEventType, group, code);
    record.context = m_source;
    record.accessor = KOSEventAccessor;
    record.subject = subject;
    record.subjectAccessor = KOSEventAccessor;
    record.value = value;
    auto* trigger = new (std::nothrow) KOSMessageBusTrigger(subject);
    if (trigger == nullptr) return;
    KOSEvent* event = nullptr;
    if (!kcore::g_eventFactory->CreateTriggerEvent(&record, trigger, &event)) {
        delete trigger;
        return;
    }
    m_source->Cast(event);
    event->Release();
}
