#include "KOSMessageConnection.h"

#include <unistd.h>

#include <new>
#include <system_error>
#include <vector>

#include "KOSCoreGlobals.h"
#include "KOSEventTriggerImpl.h"
#include "KOSThreadManagerImpl.h"
#include "kpl/interlocked.h"
#include "kpl/socketowner.h"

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
    if (!listening && m_writeLimit != 0 && !m_writer.joinable()) {
        try {
            m_writer = std::thread([this] { WriterLoop(); });
        } catch (const std::system_error&) {
            m_writeLimit = 0; // written by the caller's thread then
        }
    }
    if (!kcore::g_threadFactory->CreateThread(this, u"Message Bus Thread", 3, 0, &m_thread)) return false;
    AddRef(); // the thread's, released when Run ends
    if (!m_thread->Start()) {
        Release();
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

bool KOSMessageBusConnection::SendAll(KOSMessageBusPacket* packet)
{
    const uint8_t* bytes = packet->GetBytes();
    const uint32_t size = KOSLoadLittleEndianU32(bytes);
    uint32_t done = 0;
    while (done < size) {
        uint32_t sent = 0;
        if (!m_socket->Send(bytes + done, size - done, &sent) || sent == 0) return false;
        done += sent;
    }
    return true;
}

bool KOSMessageBusConnection::Write(KOSMessageBusPacket* packet)
{
    if (!m_open || packet == nullptr) return false;
    if (m_writeLimit == 0) {
        if (SendAll(packet)) return true;
        Fail();
        return false;
    }
    const uint32_t size = KOSLoadLittleEndianU32(packet->GetBytes());
    {
        std::lock_guard lock(m_writeLock);
        // A peer that leaves this much unread is dropped; one packet alone always fits.
        if (m_outgoing.empty() || m_outgoingBytes + size <= m_writeLimit) {
            packet->AddRef();
            m_outgoing.push_back(packet);
            m_outgoingBytes += size;
            m_writeReady.notify_all();
            return true;
        }
    }
    Fail();
    return false;
}

void KOSMessageBusConnection::WriterLoop()
{
    for (;;) {
        KOSMessageBusPacket* packet = nullptr;
        {
            std::unique_lock lock(m_writeLock);
            m_writeReady.wait(lock, [&] { return !m_open || !m_outgoing.empty(); });
            if (!m_open) return;
            packet = m_outgoing.front();
        }
        const bool sent = SendAll(packet);
        {
            std::lock_guard lock(m_writeLock);
            m_outgoing.pop_front();
            m_outgoingBytes -= KOSLoadLittleEndianU32(packet->GetBytes());
        }
        packet->Release();
        if (!sent) {
            Fail();
            return;
        }
    }
}

void KOSMessageBusConnection::Close()
{
    if (m_open.exchange(false)) m_socket->Close();
    {
        std::lock_guard lock(m_heldLock);
        m_heldChanged.notify_all();
    }
    {
        std::lock_guard lock(m_writeLock);
        m_writeReady.notify_all();
    }
    if (m_writer.joinable() && m_writer.get_id() != std::this_thread::get_id()) m_writer.join();
    {
        std::lock_guard lock(m_writeLock);
        for (KOSMessageBusPacket* packet : m_outgoing) packet->Release();
        m_outgoing.clear();
        m_outgoingBytes = 0;
    }
    if (m_thread != nullptr) {
        m_thread->Stop();
        KOSSafeRelease(m_thread);
    }
}

uint32_t KOSMessageBusConnection::Run()
{
    // Start took a reference for the thread; when it is the last one, the destructor runs here
    // and its Close returns at once on this thread.
    for (;;) {
        bool more = m_listening ? AcceptStep() : ReadStep();
        if (!more) break;
        if (kcore::g_threadManager != nullptr) kcore::g_threadManager->Yield(false);
    }
    Release();
    return 0;
}

bool KOSMessageBusConnection::AcceptStep()
{
    // Closed between two steps: the closing is still reported, since the bus counts on it.
    if (!m_open) {
        Fail();
        return false;
    }
    KOSSocket* accepted = nullptr;
    if (!m_socket->Listen(-1) || !m_socket->Accept(nullptr, nullptr, &accepted)) {
        Fail();
        return false;
    }
    // Loopback ports are open to every user of the machine: only the user's own processes join.
    uint32_t peerAddress = 0, peerPort = 0, localAddress = 0, localPort = 0, owner = 0;
    if (!accepted->GetPeerAddress(&peerAddress, &peerPort) || !accepted->GetLocalAddress(&localAddress, &localPort) ||
        !kpl::GetTcpSocketOwner(peerAddress, peerPort, localAddress, localPort, &owner) || owner != geteuid()) {
        accepted->Close();
        accepted->Release();
        return true;
    }
    KOSMessageBusConnection* connection = Create(accepted);
    accepted->Release();
    if (connection != nullptr) {
        KOSCastMessageBusEvent(m_source, KOS_MESSAGE_BUS_GROUP_CONNECTION, KOS_MESSAGE_BUS_CODE_CONNECTED,
                               connection, 0);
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
    // Closed between two steps or while waiting for room: the closing is still reported, since
    // the bus counts on one report from every connection it closes.
    if (!WaitForRoom()) {
        Fail();
        return false;
    }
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
    CastPacket(packet);
    packet->Release();
    return true;
}

void KOSMessageBusConnection::Fail()
{
    m_open = false;
    m_socket->Close();
    KOSCastMessageBusEvent(m_source, KOS_MESSAGE_BUS_GROUP_CONNECTION, KOS_MESSAGE_BUS_CODE_CLOSED,
                           static_cast<KOSInterface*>(this), 0);
}

bool KOSMessageBusConnection::WaitForRoom()
{
    std::unique_lock lock(m_heldLock);
    m_heldChanged.wait(lock, [&] { return !m_open || m_readLimit == 0 || m_heldBytes <= m_readLimit; });
    return m_open;
}

void KOSMessageBusConnection::ReleaseHeld(uint32_t bytes)
{
    std::lock_guard lock(m_heldLock);
    m_heldBytes -= bytes;
    m_heldChanged.notify_all();
}

// Keeps a received packet (and the connection that counts it) alive until its event is gone,
// then gives its bytes back to the connection's read limit.
class KOSMessageBusReadTrigger final : public KOSEventTriggerCallback {
public:
    KOSMessageBusReadTrigger(KOSMessageBusConnection* connection, KOSMessageBusPacket* packet, uint32_t bytes)
        : m_connection(connection), m_packet(packet), m_bytes(bytes)
    {
        m_connection->AddRef();
        m_packet->AddRef();
    }
    void OnTriggered() override
    {
        m_connection->ReleaseHeld(m_bytes);
        m_packet->Release();
        m_connection->Release();
        delete this;
    }

private:
    KOSMessageBusConnection* m_connection;
    KOSMessageBusPacket* m_packet;
    uint32_t m_bytes;
};

void KOSMessageBusConnection::CastPacket(KOSMessageBusPacket* packet)
{
    if (kcore::g_eventFactory == nullptr) return;
    KOS_MESSAGE_BUS_EVENT_DATA record{};
    record.size = sizeof record;
    record.code = KOSMakeEventCode(kcore::g_messageBusEventType, KOS_MESSAGE_BUS_GROUP_PACKET,
                                   KOS_MESSAGE_BUS_CODE_RECEIVED);
    record.context = m_source;
    record.accessor = KOSEventAccessor;
    record.subject = static_cast<KOSInterface*>(packet);
    record.subjectAccessor = KOSEventAccessor;
    record.value = GetId();
    const uint32_t bytes = KOSLoadLittleEndianU32(packet->GetBytes());
    {
        std::lock_guard lock(m_heldLock);
        m_heldBytes += bytes;
    }
    auto* trigger = new (std::nothrow) KOSMessageBusReadTrigger(this, packet, bytes);
    KOSEvent* event = nullptr;
    if (trigger == nullptr || !kcore::g_eventFactory->CreateTriggerEvent(&record, trigger, &event)) {
        if (trigger != nullptr) trigger->OnTriggered();
        else ReleaseHeld(bytes);
        return;
    }
    m_source->Cast(event);
    event->Release();
}

bool KOSCastMessageBusEvent(KOSEventSource* source, uint32_t group, uint32_t code, KOSInterface* subject,
                            int32_t value)
{
    if (kcore::g_eventFactory == nullptr || source == nullptr) return false;
    KOS_MESSAGE_BUS_EVENT_DATA record{};
    record.size = group == KOS_MESSAGE_BUS_GROUP_PACKET ? sizeof(KOS_MESSAGE_BUS_EVENT_DATA)
                                                         : sizeof(KOS_OBJECT_EVENT_DATA);
    record.code = KOSMakeEventCode(kcore::g_messageBusEventType, group, code);
    record.context = source;
    record.accessor = KOSEventAccessor;
    record.subject = subject;
    record.subjectAccessor = KOSEventAccessor;
    record.value = value;
    auto* trigger = new (std::nothrow) KOSMessageBusTrigger(subject);
    if (trigger == nullptr) return false;
    KOSEvent* event = nullptr;
    if (!kcore::g_eventFactory->CreateTriggerEvent(&record, trigger, &event)) {
        delete trigger;
        return false;
    }
    const bool cast = source->Cast(event);
    event->Release();
    return cast;
}
