// KOSMessageBusHost: the message bus of the system process. Listens on 127.0.0.1 (the first free
// port from the base port on), publishes the port in the rendezvous, gives every connected
// process an id, keeps the registry of names and relays packets between processes. Its own
// process's message objects see every relayed packet on the bus's event source.
#pragma once

#include <condition_variable>
#include <map>
#include <set>
#include <mutex>
#include <string>
#include <vector>

#include "KOSMessageConnection.h"
#include "KOSRef.h"
#include "KOSRefCounted.h"
#include "kos/KOSMessageBus.h"
#include "kos/KOSService.h"

class KOSSocketFactory;

class KOSMessageBusHost final : public KOSRefCounted<KOSMessageBus, KOSAtomicCount>,
                                public KOSThreadCallback,
                                public KOSServiceCallback {
public:
    // `sockets` is not counted and must outlive the bus. Null when the event source cannot be made.
    static KOSMessageBusHost* Create(KOSSocketFactory* sockets);

    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(static_cast<KOSMessageBus*>(this), id, out, IID_KOSMessageBus, IID_KOSInterface);
    }
    int32_t LookupId(const char16_t* name, bool owned) override;
    int32_t GetClientId() override { return KOS_MESSAGE_BUS_ID_BUS; }
    bool Send(const void* payload, uint32_t length, int32_t source, int32_t target, uint32_t code) override;
    bool GetEventSource(KOSEventSource** out) override;

    // The service: binds, listens, publishes; stops, withdraws, closes every client connection.
    bool Start() override;
    bool Stop() override;
    // The host thread.
    uint32_t Run() override;

    // The port the host listens on; -1 while stopped.
    int32_t GetPort();

    // The bytes of received packets one connection may have waiting in the host before its
    // reader stops reading.
    static constexpr uint32_t kReadLimit = 4u * 1024u * 1024u;
    // The bytes the host keeps for one connection that its process has not read yet; a process
    // that falls further behind is disconnected instead of stalling every other one.
    static constexpr uint32_t kWriteLimit = 16u * 1024u * 1024u;

private:
    explicit KOSMessageBusHost(KOSSocketFactory* sockets, KOSEventSource* busSource);
    ~KOSMessageBusHost() override = default;

    void OnConnected(KOSMessageBusConnection* connection);
    void OnClosed(KOSMessageBusConnection* connection);
    void OnPacket(KOSMessageBusPacket* packet, int32_t from);
    void Register(KOSMessageBusPacket* packet, int32_t from);
    // Under m_registryLock.
    int32_t Registry(const std::u16string& name, bool owned, int32_t owner);
    // -1: every process (the own process's message objects first); else one connection.
    void Route(KOSMessageBusPacket* packet, int32_t target);
    void SendGone(int32_t id);

    KOSSocketFactory* m_sockets;
    KOSRef<KOSEventSource> m_busSource;

    // Lock A: the id counter, the names and the owned ids.
    std::mutex m_registryLock;
    uint32_t m_counter = 0;
    std::map<std::u16string, int32_t> m_names;
    std::map<int32_t, std::vector<int32_t>> m_owned;
    // Every id a connection was handed (its own, and each it registered): the only ids its
    // packets may name as their source.
    std::map<int32_t, std::set<int32_t>> m_speaksFor;

    // Lock B: running, held through the start and by Send.
    std::mutex m_runLock;
    bool m_running = false;
    int32_t m_port = -1;

    KOSRef<KOSThread> m_thread;
    KOSRef<KOSMessageBusConnection> m_listener;
    KOSRef<KOSEventSource> m_listenerSource;
    KOSRef<KOSEventQueue> m_queue;

    // Owned by the host thread; the count is also read by Stop.
    std::map<int32_t, KOSRef<KOSMessageBusConnection>> m_connections;
    std::mutex m_connectionsLock;
    std::condition_variable m_noConnections;
    size_t m_connectionCount = 0;  // under m_connectionsLock
    bool m_listenerClosed = false; // under m_connectionsLock: the host thread handled its closing
};
