#include "KOSMessageBusClient.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "KOSBusRendezvous.h"
#include "KOSCoreGlobals.h"
#include "KOSSystemImpl.h"
#include "kos/KOSApplication.h"
#include "kos/KOSSocket.h"
#include "kpl/interlocked.h"

namespace {

template <class T>
T* Subject(const KOS_EVENT_DATA* data)
{
    return static_cast<T*>(static_cast<KOSInterface*>(static_cast<const KOS_OBJECT_EVENT_DATA*>(data)->subject));
}

constexpr uint32_t kRetryMilliseconds = 500;
// How long one connection attempt to a host that published its port may take.
constexpr int kConnectLimitMs = 3000;

} // namespace

KOSMessageBusClient* KOSMessageBusClient::Create(KOSSocketFactory* sockets)
{
    if (kcore::g_eventFactory == nullptr || kcore::g_threadFactory == nullptr) return nullptr;
    kcore::g_messageBusEventType = kcore::g_eventFactory->GetEventType(&KOS_EVENT_TYPE_MESSAGE_BUS);
    KOSRef<KOSMessageBusClient> client(new (std::nothrow) KOSMessageBusClient(sockets));
    if (!client ||
        !kcore::g_eventFactory->CreateEventSource(static_cast<KOSMessageBus*>(client.get()), nullptr,
                                                  client->m_busSource.out()) ||
        !kcore::g_threadFactory->CreateThreadEvent(false, false, client->m_connectedSignal.out()))
        return nullptr;
    return client.release();
}

KOSMessageBusClient::KOSMessageBusClient(KOSSocketFactory* sockets) : m_sockets(sockets) {}

void KOSMessageBusClient::SetApplicationManager(KOSApplicationManager* manager)
{
    std::lock_guard lock(m_lockA);
    m_applications = manager;
}

bool KOSMessageBusClient::GetEventSource(KOSEventSource** out)
{
    if (out == nullptr) return false;
    m_busSource->AddRef();
    *out = m_busSource.get();
    return true;
}

int32_t KOSMessageBusClient::GetClientId() { return kpl::InterlockedCompareExchange(&m_ownId, 0, 0); }

bool KOSMessageBusClient::IsConnected()
{
    std::lock_guard lock(m_lockA);
    return m_connected;
}

int32_t KOSMessageBusClient::LookupId(const char16_t* name, bool owned)
{
    return Register(name, owned, Write::ThroughBusThread);
}

bool KOSMessageBusClient::Send(const void* payload, uint32_t length, int32_t source, int32_t target, uint32_t code)
{
    if (source == KOS_MESSAGE_BUS_ID_SELF) source = GetClientId();
    if (source == KOS_MESSAGE_BUS_ID_NONE || target == KOS_MESSAGE_BUS_ID_NONE) return false;
    KOSRef<KOSMessageBusPacket> packet(KOSMessageBusPacket::Create(source, target, code, payload, length));
    if (!packet) return false;
    KOSRef<KOSMessageBusConnection> connection;
    {
        std::lock_guard lock(m_lockA);
        if (!m_connected) return false;
        connection = KOSRef<KOSMessageBusConnection>::Hold(m_connection.get());
    }
    // Written from this thread: the host always reads, so the socket takes it at once, and a
    // failed write closes the connection, whose closing the bus thread handles as ever.
    return connection->Write(packet.get());
}

void KOSMessageBusClient::AttachTimer(KOSEventQueue* queue)
{
    std::lock_guard lock(m_lockC);
    if (m_timerUsers++ == 0) {
        KOS_EVENT_DATA record{};
        record.size = sizeof record;
        record.code = KOSMakeEventCode(kcore::g_messageBusEventType, KOS_MESSAGE_BUS_GROUP_TIMER,
                                       KOS_MESSAGE_BUS_CODE_RETRY);
        if (kcore::g_eventFactory->CreateEvent(&record, m_tick.out()) &&
            kcore::g_eventFactory->CreateTimerEventSource(nullptr, kRetryMilliseconds, true, m_tick.get(),
                                                          m_timer.out()))
            m_timer->Start();
    }
    if (m_timer) m_timer->AddQueue(queue);
}

void KOSMessageBusClient::SetRetryInterval(uint32_t milliseconds)
{
    std::lock_guard lock(m_lockC);
    if (m_timer && m_timer->GetInterval() != milliseconds) m_timer->SetInterval(milliseconds);
}

void KOSMessageBusClient::DetachTimer(KOSEventQueue* queue)
{
    std::lock_guard lock(m_lockC);
    if (m_timer) m_timer->RemoveQueue(queue);
    if (m_timerUsers > 0 && --m_timerUsers == 0) {
        if (m_timer) m_timer->Stop();
        m_timer.reset();
        m_tick.reset();
    }
}

// Service start: an attempt at once, then every 500 ms; returns once connected or after 500 ms.
bool KOSMessageBusClient::Start()
{
    if (m_thread || kcore::g_eventFactory == nullptr || kcore::g_threadFactory == nullptr) return true;
    {
        std::lock_guard lock(m_lockA);
        m_stopping = false;
    }
    if (!kcore::g_eventFactory->CreateEventQueue(m_queue.out())) return true;
    {
        std::lock_guard lock(m_lockC);
        m_timerAttached = true;
    }
    AttachTimer(m_queue.get());
    {
        std::lock_guard lock(m_lockC);
        if (m_tick) m_queue->Push(m_tick.get()); // the immediate attempt
    }
    m_connectedSignal->Reset();
    if (kcore::g_threadFactory->CreateThread(this, u"Message Bus Thread", KOS_THREAD_PRIORITY_NORMAL, 0,
                                             m_thread.out()))
        m_thread->Start();
    m_connectedSignal->Wait(kRetryMilliseconds);
    return true;
}

bool KOSMessageBusClient::Stop()
{
    if (!m_thread) return true;
    {
        std::lock_guard lock(m_lockA);
        m_stopping = true;
        // Its reader's closing reaches the bus thread, which casts the loss notification and
        // does not arm the timer again.
        if (m_connected) m_connection->Close();
    }
    bool detach = false;
    {
        std::lock_guard lock(m_lockC);
        detach = m_timerAttached;
        m_timerAttached = false;
    }
    if (detach) DetachTimer(m_queue.get());
    m_queue->Push(nullptr);
    m_thread->Stop();
    m_thread.reset();
    m_queue.reset();
    return true;
}

uint32_t KOSMessageBusClient::Run()
{
    KOSRef<KOSEventQueue> queue = KOSRef<KOSEventQueue>::Hold(m_queue.get());
    KOSForEachBusEvent(queue.get(), [this](uint32_t group, uint32_t code, const KOS_EVENT_DATA* data) {
        if (group == KOS_MESSAGE_BUS_GROUP_TIMER) {
            ConnectAttempt();
        } else if (group == KOS_MESSAGE_BUS_GROUP_PACKET && code == KOS_MESSAGE_BUS_CODE_RECEIVED) {
            OnPacket(Subject<KOSMessageBusPacket>(data));
            TryDirectDelivery();
        } else if (group == KOS_MESSAGE_BUS_GROUP_PACKET && code == KOS_MESSAGE_BUS_CODE_WRITE) {
            bool connected;
            {
                std::lock_guard lock(m_lockA);
                connected = m_connected;
            }
            if (connected) m_connection->Write(Subject<KOSMessageBusPacket>(data));
        } else if (group == KOS_MESSAGE_BUS_GROUP_CONNECTION && code == KOS_MESSAGE_BUS_CODE_CLOSED) {
            OnClosed(Subject<KOSMessageBusConnection>(data));
        }
    });
    return 0;
}

void KOSMessageBusClient::LaunchSystemProgram()
{
    // The system program is launched at the first attempt that reaches no host, then again only
    // after a growing wait, so a system program that cannot become the host is not started twice
    // a second.
    const auto now = std::chrono::steady_clock::now();
    if (m_launchDelay.count() != 0 && now < m_nextLaunch) return;
    if (kcore::g_system != nullptr && kcore::g_system->IsShuttingDown()) return;
    if (m_applications == nullptr) return;
    KOSRef<KOSApplication> application;
    if (!m_applications->GetApplication(SYSTEM_APP_ID, application.out())) return;
    KOSRef<KOSApplicationInstance> instance;
    application->Launch(nullptr, instance.out());
    m_launchDelay = m_launchDelay.count() == 0 ? kFirstLaunchDelay : std::min(m_launchDelay * 2, kLongestLaunchDelay);
    m_nextLaunch = now + m_launchDelay;
    m_launchedAt = now;
}

void KOSMessageBusClient::LaunchSystemProgramEarly()
{
    std::lock_guard lock(m_lockA);
    if (m_thread || m_stopping || m_connected || m_launchDelay.count() != 0) return;
    if (KOSReadBusPort() == -1) LaunchSystemProgram();
}

void KOSMessageBusClient::ConnectAttempt()
{
    std::lock_guard lock(m_lockA);
    if (m_stopping || m_connected) return;
    // The system program is launched only while no host can be reached: with a host answering,
    // a second system program would only find the first and end.
    if (Connect()) return;
    LaunchSystemProgram();
    // A launched system program publishes its port a few hundred milliseconds later: the next
    // half-second tick would leave this program waiting for up to that long after it.
    const bool watching = m_launchedAt != std::chrono::steady_clock::time_point{} &&
                          std::chrono::steady_clock::now() - m_launchedAt < kLaunchWatch;
    SetRetryInterval(watching ? kLaunchPollMilliseconds : kRetryMilliseconds);
}

bool KOSMessageBusClient::Connect()
{
    const int32_t port = KOSReadBusPort();
    if (port == -1 || m_sockets == nullptr) return false;
    // Attempts the host's full queue dropped are repeated at once, not a second later.
    const int fd = KOSConnectBusHost(port, kConnectLimitMs);
    if (fd < 0) return false;
    KOSRef<KOSMessageBusConnection> connection(KOSMessageBusConnection::Create(fd));
    KOSRef<KOSEventSource> source;
    if (!connection || !connection->GetEventSource(source.out())) return false;
    connection->SetPacketHandler(
        [this](KOSMessageBusConnection* from, KOSMessageBusPacket* packet) { Receive(from, packet); });
    source->AddQueue(m_queue.get());
    if (!connection->Start()) {
        source->RemoveQueue(m_queue.get());
        return false;
    }
    m_connection = std::move(connection);
    m_connectionSource = std::move(source);
    bool detach = false;
    {
        std::lock_guard timer(m_lockC);
        detach = m_timerAttached;
        m_timerAttached = false;
    }
    if (detach) DetachTimer(m_queue.get());
    // Registrations that wait share the timer: the half-second tick again.
    SetRetryInterval(kRetryMilliseconds);
    m_connected = true;
    m_launchDelay = std::chrono::milliseconds(0);
    m_launchedAt = {};
    const int32_t id = Register(KOS_MESSAGE_BUS_CLIENT_ID_NAME, true, Write::Direct);
    kpl::InterlockedExchange(&m_ownId, id);
    m_connectedSignal->Set();
    KOSCastMessageObjectEvent(m_busSource.get(), KOS_MESSAGE_BUS_ID_BUS, KOS_MESSAGE_BUS_ID_ALL,
                              KOS_MESSAGE_BUS_CONNECTED, nullptr, 0);
    {
        std::lock_guard handoff(m_handoff);
        m_registered = true;
    }
    TryDirectDelivery();
    return true;
}

void KOSMessageBusClient::Receive(KOSMessageBusConnection* connection, KOSMessageBusPacket* packet)
{
    const KOS_MESSAGE_BUS_HEADER header = packet->GetHeader();
    // Answers to registrations always travel as events: a waiting registration reads them from
    // the connection's source.
    const bool answer = header.sourceId == KOS_MESSAGE_BUS_ID_BUS && header.code == KOS_MESSAGE_BUS_REGISTERED;
    {
        std::lock_guard lock(m_handoff);
        if (!m_direct || answer) {
            connection->CastReceived(packet);
            return;
        }
    }
    // Once direct, only this thread delivers the connection's packets, so the cast needs no
    // lock: hooks of the bus's source run in it and may send.
    OnPacket(packet);
}

void KOSMessageBusClient::TryDirectDelivery()
{
    std::lock_guard lock(m_handoff);
    if (m_direct || !m_registered) return;
    // The reader casts under the same lock: nothing can join the queue between this look and
    // the switch.
    KOSRef<KOSEvent> next;
    if (m_queue->Peek(next.out())) return;
    m_direct = true;
}

void KOSMessageBusClient::OnClosed(KOSMessageBusConnection* connection)
{
    KOSRef<KOSMessageBusConnection> closed;
    KOSRef<KOSEventSource> source;
    bool stopping;
    {
        std::lock_guard lock(m_lockA);
        // Only the current connection's closing counts.
        if (connection != m_connection.get()) return;
        m_connected = false;
        // The id was this host's: the next host gives its own, and drops a registration that
        // names an id it never gave.
        kpl::InterlockedExchange(&m_ownId, KOS_MESSAGE_BUS_ID_NONE);
        std::lock_guard handoff(m_handoff);
        m_registered = false;
        m_direct = false;
        stopping = m_stopping;
        closed = std::move(m_connection);
        source = std::move(m_connectionSource);
    }
    closed->Close();
    source->RemoveQueue(m_queue.get());
    closed.reset();
    source.reset();
    // Every event host listening to the bus has delivered the loss before attempts resume.
    KOSCastMessageObjectEvent(m_busSource.get(), KOS_MESSAGE_BUS_ID_BUS, KOS_MESSAGE_BUS_ID_ALL,
                              KOS_MESSAGE_BUS_LOST, nullptr, 0, KOSMessageObjectCast::Wait);
    if (stopping) return;
    bool attach = false;
    {
        std::lock_guard lock(m_lockC);
        attach = !m_timerAttached;
        m_timerAttached = true;
    }
    if (attach) AttachTimer(m_queue.get());
}

void KOSMessageBusClient::OnPacket(KOSMessageBusPacket* packet)
{
    const KOS_MESSAGE_BUS_HEADER header = packet->GetHeader();
    if (header.targetId == KOS_MESSAGE_BUS_ID_BUS) return;
    if (header.sourceId == KOS_MESSAGE_BUS_ID_BUS && header.code != KOS_MESSAGE_BUS_ID_GONE) return;
    KOSCastMessageObjectEvent(m_busSource.get(), packet);
}

int32_t KOSMessageBusClient::Register(const char16_t* name, bool owned, Write write)
{
    KOSRef<KOSEventSource> source;
    KOSRef<KOSMessageBusConnection> connection;
    {
        std::lock_guard lock(m_lockA);
        if (!m_connected) return KOS_MESSAGE_BUS_ID_NONE;
        source = KOSRef<KOSEventSource>::Hold(m_connectionSource.get());
        connection = KOSRef<KOSMessageBusConnection>::Hold(m_connection.get());
    }
    // A hook of the bus's source runs on the reader, which alone could bring the answer.
    if (connection->IsReaderThread()) return KOS_MESSAGE_BUS_ID_NONE;
    // The name must fit its 64-unit field with its terminator; a longer one is not sent.
    size_t length = 0;
    if (name != nullptr)
        while (name[length] != 0)
            if (++length >= KOS_MESSAGE_BUS_NAME_UNITS) return KOS_MESSAGE_BUS_ID_NONE;
    if (name == nullptr) owned = true;
    uint32_t tag;
    {
        std::lock_guard lock(m_lockB);
        tag = m_tag++;
    }
    uint8_t payload[KOS_MESSAGE_BUS_REQUEST_SIZE] = {};
    KOSStoreLittleEndianU32(payload, tag);
    for (size_t i = 0; i < length; ++i) {
        payload[4 + 2 * i] = static_cast<uint8_t>(name[i]);
        payload[5 + 2 * i] = static_cast<uint8_t>(name[i] >> 8);
    }
    payload[132] = owned ? 1 : 0;

    KOSRef<KOSEventQueue> queue;
    if (!kcore::g_eventFactory->CreateEventQueue(queue.out())) return KOS_MESSAGE_BUS_ID_NONE;
    source->AddQueue(queue.get());
    AttachTimer(queue.get());

    bool sent = false;
    if (write == Write::Direct) {
        KOSRef<KOSMessageBusPacket> packet(KOSMessageBusPacket::Create(GetClientId(), KOS_MESSAGE_BUS_ID_BUS,
                                                                       KOS_MESSAGE_BUS_REGISTER, payload,
                                                                       sizeof payload));
        std::lock_guard lock(m_lockA);
        if (packet && m_connected) sent = connection->Write(packet.get());
    } else {
        sent = Send(payload, sizeof payload, GetClientId(), KOS_MESSAGE_BUS_ID_BUS, KOS_MESSAGE_BUS_REGISTER);
    }

    int32_t result = KOS_MESSAGE_BUS_ID_NONE;
    bool waiting = sent;
    while (waiting) {
        KOSEvent* raw = nullptr;
        if (!queue->WaitPop(&raw) || raw == nullptr) break;
        KOSRef<KOSEvent> event(raw);
        const uint32_t type = event->GetType();
        if (KOSEventTypeOf(type) != kcore::g_messageBusEventType) continue;
        const uint32_t group = KOSEventGroupOf(type), code = KOSEventCodeOf(type);
        if (group == KOS_MESSAGE_BUS_GROUP_PACKET && code == KOS_MESSAGE_BUS_CODE_RECEIVED) {
            auto* packet = Subject<KOSMessageBusPacket>(event->GetData());
            const KOS_MESSAGE_BUS_HEADER header = packet->GetHeader();
            if (header.sourceId == KOS_MESSAGE_BUS_ID_BUS && header.code == KOS_MESSAGE_BUS_REGISTERED &&
                header.payloadLength >= 8 && KOSLoadLittleEndianU32(packet->GetPayload()) == tag) {
                result = static_cast<int32_t>(KOSLoadLittleEndianU32(packet->GetPayload() + 4));
                waiting = false;
            }
        } else if (group == KOS_MESSAGE_BUS_GROUP_CONNECTION && code == KOS_MESSAGE_BUS_CODE_CLOSED) {
            waiting = false;
        } else if (group == KOS_MESSAGE_BUS_GROUP_TIMER) {
            std::lock_guard lock(m_lockA);
            if (!m_connected || m_connection.get() != connection.get()) waiting = false;
        }
    }
    DetachTimer(queue.get());
    source->RemoveQueue(queue.get());
    return result;
}
