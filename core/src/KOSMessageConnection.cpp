#include "KOSMessageConnection.h"

#include <unistd.h>

#include <algorithm>
#include <new>

#include "KOSCoreGlobals.h"
#include "KOSEventTriggerImpl.h"
#include "kpl/interlocked.h"
#include "kpl/socketowner.h"

namespace {
// What the reader holds back at most; beyond it, its writes go out at once.
constexpr size_t kHoldLimit = 256 * 1024;
} // namespace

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

bool KOSMessageBusConnection::SendAll(const uint8_t* bytes, size_t size)
{
    size_t done = 0;
    while (done < size) {
        uint32_t sent = 0;
        const auto part = static_cast<uint32_t>(std::min<size_t>(size - done, UINT32_MAX));
        if (!m_socket->Send(bytes + done, part, &sent) || sent == 0) return false;
        done += sent;
    }
    return true;
}

bool KOSMessageBusConnection::SendHeld()
{
    if (m_held.empty()) return true;
    const bool sent = SendAll(m_held.data(), m_held.size());
    m_held.clear();
    return sent;
}

bool KOSMessageBusConnection::Write(KOSMessageBusPacket* packet)
{
    if (!m_open || packet == nullptr) return false;
    const uint8_t* bytes = packet->GetBytes();
    const uint32_t size = KOSLoadLittleEndianU32(bytes);
    {
        std::lock_guard lock(m_writeLock);
        if (m_holding && IsReaderThread() && m_held.size() + size <= kHoldLimit) {
            m_held.insert(m_held.end(), bytes, bytes + size);
            return true;
        }
        if (SendHeld() && SendAll(bytes, size)) return true;
    }
    Fail();
    return false;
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
    // Start took a reference for the thread; when it is the last one, the destructor runs here
    // and its Close returns at once on this thread.
    m_reader.store(std::this_thread::get_id());
    while (m_listening ? AcceptStep() : ReadStep()) {
    }
    m_reader.store(std::thread::id());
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

bool KOSMessageBusConnection::ReadStep()
{
    // Closed between two steps: the closing is still reported, since the bus counts on one
    // report from every connection it closes.
    constexpr uint32_t kReadSize = 64 * 1024;
    if (!m_open) {
        Fail();
        return false;
    }
    if (!m_readBuffer) m_readBuffer.reset(new (std::nothrow) uint8_t[kReadSize]);
    uint32_t received = 0;
    if (!m_readBuffer || !m_socket->Receive(m_readBuffer.get(), kReadSize, &received) || received == 0) {
        Fail();
        return false;
    }
    // Sizes come from another process: the framer refuses one that cannot be a packet's.
    {
        std::lock_guard lock(m_writeLock);
        m_holding = true;
    }
    const bool valid = m_framer.Feed(m_readBuffer.get(), received, [this](KOSMessageBusPacket* packet) {
        if (m_handler)
            m_handler(this, packet);
        else
            CastReceived(packet);
    });
    bool sent;
    {
        std::lock_guard lock(m_writeLock);
        m_holding = false;
        sent = SendHeld();
    }
    if (!valid || !sent) {
        Fail();
        return false;
    }
    return true;
}

void KOSMessageBusConnection::CastReceived(KOSMessageBusPacket* packet)
{
    KOSCastMessageBusEvent(m_source, KOS_MESSAGE_BUS_GROUP_PACKET, KOS_MESSAGE_BUS_CODE_RECEIVED, packet, GetId());
}

void KOSMessageBusConnection::Fail()
{
    m_open = false;
    m_socket->Close();
    KOSCastMessageBusEvent(m_source, KOS_MESSAGE_BUS_GROUP_CONNECTION, KOS_MESSAGE_BUS_CODE_CLOSED,
                           static_cast<KOSInterface*>(this), 0);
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
