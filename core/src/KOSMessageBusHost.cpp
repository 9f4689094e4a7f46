#include "KOSMessageBusHost.h"

#include <cstring>
#include <new>

#include "KOSBusRendezvous.h"
#include "KOSCoreGlobals.h"
#include "kos/KOSSocket.h"

namespace {

KOSMessageBusConnection* SubjectConnection(const KOS_EVENT_DATA* data)
{
    auto* record = static_cast<const KOS_OBJECT_EVENT_DATA*>(data);
    return static_cast<KOSMessageBusConnection*>(static_cast<KOSInterface*>(record->subject));
}

KOSMessageBusPacket* SubjectPacket(const KOS_EVENT_DATA* data)
{
    auto* record = static_cast<const KOS_OBJECT_EVENT_DATA*>(data);
    return static_cast<KOSMessageBusPacket*>(static_cast<KOSInterface*>(record->subject));
}

} // namespace

KOSMessageBusHost* KOSMessageBusHost::Create(KOSSocketFactory* sockets)
{
    if (kcore::g_eventFactory == nullptr) return nullptr;
    // The bus event type is asked for first, so that it is number 0 in every process.
    kcore::g_messageBusEventType = kcore::g_eventFactory->GetEventType(&KOS_EVENT_TYPE_MESSAGE_BUS);
    KOSEventSource* source = nullptr;
    auto* host = new (std::nothrow) KOSMessageBusHost(sockets, nullptr);
    if (host == nullptr) return nullptr;
    if (!kcore::g_eventFactory->CreateEventSource(static_cast<KOSMessageBus*>(host), nullptr, &source)) {
        host->Release();
        return nullptr;
    }
    host->m_busSource.reset(source);
    return host;
}

KOSMessageBusHost::KOSMessageBusHost(KOSSocketFactory* sockets, KOSEventSource* busSource)
    : m_sockets(sockets), m_busSource(busSource)
{
}

bool KOSMessageBusHost::GetEventSource(KOSEventSource** out)
{
    if (out == nullptr || !m_busSource) return false;
    m_busSource->AddRef();
    *out = m_busSource.get();
    return true;
}

int32_t KOSMessageBusHost::GetPort()
{
    std::lock_guard lock(m_runLock);
    return m_running ? m_port : -1;
}

int32_t KOSMessageBusHost::LookupId(const char16_t* name, bool owned)
{
    std::lock_guard lock(m_registryLock);
    return Registry(name != nullptr ? std::u16string(name) : std::u16string(), owned, KOS_MESSAGE_BUS_ID_NONE);
}

int32_t KOSMessageBusHost::Registry(const std::u16string& name, bool owned, int32_t owner)
{
    int32_t id;
    if (name.empty()) {
        id = static_cast<int32_t>(m_counter++);
        if (owner != KOS_MESSAGE_BUS_ID_NONE) m_owned[owner].push_back(id); // anonymous ids are owned
        return id;
    }
    auto it = m_names.find(name);
    if (it == m_names.end()) it = m_names.emplace(name, static_cast<int32_t>(m_counter++)).first;
    id = it->second;
    if (owned && owner != KOS_MESSAGE_BUS_ID_NONE) m_owned[owner].push_back(id);
    return id;
}

bool KOSMessageBusHost::Send(const void* payload, uint32_t length, int32_t source, int32_t target, uint32_t code)
{
    if (source == KOS_MESSAGE_BUS_ID_NONE || target == KOS_MESSAGE_BUS_ID_NONE) return false;
    KOSRef<KOSMessageBusPacket> packet(KOSMessageBusPacket::Create(source, target, code, payload, length));
    if (!packet) return false;
    std::lock_guard lock(m_runLock);
    if (!m_running) return false;
    return KOSCastMessageBusEvent(m_listenerSource.get(), KOS_MESSAGE_BUS_GROUP_PACKET, KOS_MESSAGE_BUS_CODE_WRITE,
                                  packet.get(), KOS_MESSAGE_BUS_ID_NONE);
}

// Service start: binds the first free port from the base port on, listens and publishes it.
bool KOSMessageBusHost::Start()
{
    std::lock_guard lock(m_runLock);
    if (m_running) return true;
    if (m_sockets == nullptr || kcore::g_eventFactory == nullptr || kcore::g_threadFactory == nullptr) return false;
    KOSRef<KOSSocket> socket;
    if (!m_sockets->CreateTcpSocket(socket.out())) return false;
    const uint32_t base = KOSBusBasePort();
    int32_t port = -1;
    for (uint32_t p = base; p < base + KOS_BUS_PORT_COUNT && p <= 0xFFFF; ++p) {
        // Listening here, not only in the accepting thread, makes a port that another process
        // has bound but not yet listened on count as taken.
        if (socket->Bind(KOS_SOCKET_LOOPBACK_ADDRESS, p) && socket->Listen(-1)) {
            port = static_cast<int32_t>(p);
            break;
        }
        if (socket->GetLastError() != KOS_SOCKET_ERROR_ADDRESS_IN_USE) {
            // A socket that bound but could not listen cannot bind again: take a fresh one.
            if (!m_sockets->CreateTcpSocket(socket.out())) return false;
        }
    }
    if (port == -1) return false;

    m_listener.reset(KOSMessageBusConnection::Create(socket.get()));
    if (!m_listener || !kcore::g_eventFactory->CreateEventQueue(m_queue.out()) ||
        !m_listener->GetEventSource(m_listenerSource.out()) || !m_listenerSource->AddQueue(m_queue.get())) {
        m_listener.reset();
        m_listenerSource.reset();
        m_queue.reset();
        return false;
    }
    m_listener->SetId(KOS_MESSAGE_BUS_ID_BUS);
    {
        std::lock_guard connections(m_connectionsLock);
        m_listenerClosed = false;
    }
    m_running = true;
    m_port = port;
    m_listener->Start(true);
    if (kcore::g_threadFactory->CreateThread(this, u"Message Bus Thread", KOS_THREAD_PRIORITY_NORMAL, 0,
                                             m_thread.out()))
        m_thread->Start();
    KOSPublishBusPort(port);
    return true;
}

bool KOSMessageBusHost::Stop()
{
    {
        std::lock_guard lock(m_runLock);
        if (!m_running) return true;
        m_running = false;
        m_port = -1;
    }
    KOSPublishBusPort(-1);
    // The listener's closing reaches the host thread, which closes every client connection and
    // announces them gone.
    m_listener->Close();
    {
        std::unique_lock lock(m_connectionsLock);
        m_noConnections.wait(lock, [&] { return m_listenerClosed && m_connectionCount == 0; });
    }
    m_listenerSource->RemoveQueue(m_queue.get());
    m_queue->Push(nullptr);
    if (m_thread) m_thread->Stop();
    m_thread.reset();
    m_listenerSource.reset();
    m_listener.reset();
    m_queue.reset();
    return true;
}

uint32_t KOSMessageBusHost::Run()
{
    KOSRef<KOSEventQueue> queue = KOSRef<KOSEventQueue>::Hold(m_queue.get());
    KOSForEachBusEvent(queue.get(), [this](uint32_t group, uint32_t code, const KOS_EVENT_DATA* data) {
        if (group == KOS_MESSAGE_BUS_GROUP_CONNECTION && code == KOS_MESSAGE_BUS_CODE_CONNECTED) {
            OnConnected(SubjectConnection(data));
        } else if (group == KOS_MESSAGE_BUS_GROUP_CONNECTION && code == KOS_MESSAGE_BUS_CODE_CLOSED) {
            OnClosed(SubjectConnection(data));
        } else if (group == KOS_MESSAGE_BUS_GROUP_PACKET && data->size >= sizeof(KOS_MESSAGE_BUS_EVENT_DATA)) {
            const int32_t value = static_cast<const KOS_MESSAGE_BUS_EVENT_DATA*>(data)->value;
            if (code == KOS_MESSAGE_BUS_CODE_RECEIVED)
                OnPacket(SubjectPacket(data), value);
            else if (code == KOS_MESSAGE_BUS_CODE_WRITE)
                Route(SubjectPacket(data), value);
        }
    });
    return 0;
}

void KOSMessageBusHost::OnConnected(KOSMessageBusConnection* connection)
{
    {
        std::lock_guard lock(m_connectionsLock);
        if (m_listenerClosed) {
            // Accepted just before the listener closed: the host is stopping.
            connection->Close();
            return;
        }
    }
    int32_t id;
    {
        std::lock_guard lock(m_registryLock);
        id = static_cast<int32_t>(m_counter++);
    }
    connection->SetId(id);
    m_connections[id] = KOSRef<KOSMessageBusConnection>::Hold(connection);
    {
        std::lock_guard lock(m_connectionsLock);
        ++m_connectionCount;
    }
    KOSRef<KOSEventSource> source;
    if (connection->GetEventSource(source.out())) source->AddQueue(m_queue.get());
    connection->SetReadLimit(kReadLimit);
    connection->SetWriteLimit(kWriteLimit);
    connection->Start(false);
}

void KOSMessageBusHost::OnClosed(KOSMessageBusConnection* connection)
{
    const int32_t id = connection->GetId();
    if (id == KOS_MESSAGE_BUS_ID_BUS) {
        // The listener failed or was closed: every client connection follows; their readers
        // report their closing in turn.
        for (auto& [clientId, client] : m_connections) client->Close();
        std::lock_guard lock(m_connectionsLock);
        m_listenerClosed = true;
        m_noConnections.notify_all();
        return;
    }
    auto it = m_connections.find(id);
    if (it == m_connections.end() || it->second.get() != connection) return; // reported before
    KOSRef<KOSMessageBusConnection> held(std::move(it->second));
    m_connections.erase(it);
    held->Close();
    KOSRef<KOSEventSource> source;
    if (held->GetEventSource(source.out())) source->RemoveQueue(m_queue.get());
    SendGone(id);
    std::vector<int32_t> owned;
    {
        std::lock_guard lock(m_registryLock);
        auto list = m_owned.find(id);
        if (list != m_owned.end()) {
            owned = std::move(list->second);
            m_owned.erase(list);
        }
    }
    for (int32_t x : owned) SendGone(x);
    {
        std::lock_guard lock(m_registryLock);
        m_speaksFor.erase(id);
    }
    std::lock_guard lock(m_connectionsLock);
    if (--m_connectionCount == 0) m_noConnections.notify_all();
}

void KOSMessageBusHost::OnPacket(KOSMessageBusPacket* packet, int32_t from)
{
    if (m_connections.find(from) == m_connections.end()) return;
    const KOS_MESSAGE_BUS_HEADER header = packet->GetHeader();
    if (header.sourceId == KOS_MESSAGE_BUS_ID_BUS) return; // no client speaks for the bus
    // A client speaks only for itself and the ids it registered: a packet naming any other
    // source (another process, a host object it does not serve) is dropped.
    if (header.sourceId != from && header.sourceId != KOS_MESSAGE_BUS_ID_NONE) {
        std::lock_guard lock(m_registryLock);
        auto ids = m_speaksFor.find(from);
        if (ids == m_speaksFor.end() || ids->second.count(header.sourceId) == 0) return;
    }
    if (header.targetId != KOS_MESSAGE_BUS_ID_BUS) {
        Route(packet, KOS_MESSAGE_BUS_ID_NONE);
    } else if (header.code == KOS_MESSAGE_BUS_REGISTER) {
        Register(packet, from);
    }
}

void KOSMessageBusHost::Register(KOSMessageBusPacket* packet, int32_t from)
{
    const KOS_MESSAGE_BUS_HEADER header = packet->GetHeader();
    const uint8_t* payload = packet->GetPayload();
    // A request of another length, or a name that does not end within its field, is dropped.
    if (header.payloadLength != KOS_MESSAGE_BUS_REQUEST_SIZE) return;
    std::u16string name;
    bool terminated = false;
    for (uint32_t i = 0; i < KOS_MESSAGE_BUS_NAME_UNITS; ++i) {
        const char16_t unit = static_cast<char16_t>(payload[4 + 2 * i] | payload[5 + 2 * i] << 8);
        if (unit == 0) {
            terminated = true;
            break;
        }
        name.push_back(unit);
    }
    if (!terminated) return;
    const uint32_t tag = KOSLoadLittleEndianU32(payload);
    int32_t id = from;
    if (name != KOS_MESSAGE_BUS_CLIENT_ID_NAME) {
        std::lock_guard lock(m_registryLock);
        id = Registry(name, payload[132] != 0, from);
        m_speaksFor[from].insert(id);
    }
    uint8_t answer[8];
    KOSStoreLittleEndianU32(answer, tag);
    KOSStoreLittleEndianU32(answer + 4, static_cast<uint32_t>(id));
    KOSRef<KOSMessageBusPacket> reply(
        KOSMessageBusPacket::Create(KOS_MESSAGE_BUS_ID_BUS, from, KOS_MESSAGE_BUS_REGISTERED, answer, sizeof answer));
    if (reply) Route(reply.get(), from);
}

void KOSMessageBusHost::Route(KOSMessageBusPacket* packet, int32_t target)
{
    if (target == KOS_MESSAGE_BUS_ID_NONE) {
        KOSCastMessageObjectEvent(m_busSource.get(), packet);
        for (auto& [id, connection] : m_connections) connection->Write(packet);
        return;
    }
    auto it = m_connections.find(target);
    if (it != m_connections.end()) it->second->Write(packet);
}

void KOSMessageBusHost::SendGone(int32_t id)
{
    uint8_t payload[4];
    KOSStoreLittleEndianU32(payload, static_cast<uint32_t>(id));
    KOSRef<KOSMessageBusPacket> packet(KOSMessageBusPacket::Create(KOS_MESSAGE_BUS_ID_BUS, KOS_MESSAGE_BUS_ID_ALL,
                                                                   KOS_MESSAGE_BUS_ID_GONE, payload, sizeof payload));
    if (packet) Route(packet.get(), KOS_MESSAGE_BUS_ID_NONE);
}
