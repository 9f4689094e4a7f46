// KOSMessageBusHost: the message bus of the system process. Listens on 127.0.0.1 (the first free
// port from the base port on), publishes the port in the rendezvous, gives every connected
// process an id, keeps the registry of names and relays packets between processes. Its own
// process's message objects see every relayed packet on the bus's event source.
//
// One thread serves every connection: it reads whatever each socket holds, cuts the packets out
// and relays each one at once; a second one accepts new connections, asks the kernel who owns
// each one's other end and hands those of the own user over at once, while the rest of the
// waiting connections are still being checked. A packet goes out on the thread that relays it (this
// thread, or the caller of Send) while the connection's socket takes it; what the socket does not
// take waits in the connection's queue, bounded, and this thread sends the queue with one
// gathering write when the socket has room again, outside the route lock (what is routed
// meanwhile queues behind). A peer never makes the host wait for it. After a turn that served a
// connection the host thread polls for a moment before it sleeps (machines of four cores or more).
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "KOSMessagePacket.h"
#include "KOSRef.h"
#include "KOSRefCounted.h"
#include "kos/KOSMessageBus.h"
#include "kos/KOSService.h"
#include "kos/KOSThread.h"

class KOSSocketFactory;

class KOSMessageBusHost final : public KOSRefCounted<KOSMessageBus, KOSAtomicCount>,
                                public KOSThreadCallback,
                                public KOSServiceCallback {
public:
    // The host serves its descriptors itself; `sockets` is not used. Null when the event source
    // cannot be made.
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
    // Start fails (and leaves the bus stopped) when the host thread cannot be made.
    bool Start() override;
    bool Stop() override;
    // The host thread.
    uint32_t Run() override;

    // The port the host listens on; -1 while stopped.
    int32_t GetPort();

    // The bytes the host keeps for one connection that its process has not read yet; a process
    // that falls further behind is disconnected instead of stalling every other one.
    static constexpr uint32_t kWriteLimit = 16u * 1024u * 1024u;
    // How long the bytes of one packet may take to arrive before the connection is dropped
    // (KAVRA_BUS_PACKET_TIMEOUT_MS sets another, for tests).
    static constexpr std::chrono::milliseconds kPacketTimeout{10000};
    // The bytes of unfinished packets the host keeps for all connections together. Beyond it a
    // connection with an unfinished packet is not read until others have finished theirs or were
    // dropped, except the one holding the most, so that a packet of the largest size always gets
    // through.
    static constexpr uint64_t kPartialLimit = 64u * 1024u * 1024u;
    // Ids one connection may have the registry make (new names and anonymous ids), and the names
    // the registry keeps in all; a request beyond either is answered with no id (-1).
    static constexpr uint32_t kIdsPerConnection = 4096;
    static constexpr size_t kNamesInAll = 65536;

private:
    struct Peer;
    class Acceptor;

    KOSMessageBusHost();
    ~KOSMessageBusHost() override;

    // The accepting thread: waits for connections and hands those of the own user to the host
    // thread, until the stop.
    void AcceptLoop();
    // On the host thread: serves the connections the accepting thread handed over.
    void AdoptAccepted();
    void ReadFrom(const std::shared_ptr<Peer>& peer);
    // On the host thread: sends what waits in the peer's queue (the socket has room), outside the
    // route lock.
    void Flush(Peer& peer);
    // Drops the peer and announces it gone with the ids it owned.
    void ClosePeer(int32_t id);
    // Drops peers whose unfinished packet has waited longer than the time-out.
    void DropStalledPeers();
    void OnPacket(KOSMessageBusPacket* packet, int32_t from);
    void Register(KOSMessageBusPacket* packet, int32_t from);
    // Under m_registryLock.
    int32_t Registry(const std::u16string& name, bool owned, int32_t owner);
    // Under m_registryLock: a connection speaks for an id it registered only while no other
    // connection (nor the own process) owns that id.
    bool MaySpeakFor(int32_t connection, int32_t id) const;
    // On the host thread: counts the peer's unfinished packet in the bytes of all; true when the
    // peer is to wait with reading until the others have made room.
    bool OverPartialLimit(Peer& peer);
    // The host thread's: the most bytes one peer's unfinished packet holds.
    size_t MostHeld() const;
    // -1: every process (the own process's message objects in the same order, cast outside the
    // route lock); else one connection.
    // `sender`: the connection the packet came from, -1 for the bus and the own process.
    void Route(KOSMessageBusPacket* packet, int32_t target, int32_t sender = KOS_MESSAGE_BUS_ID_NONE);
    // Under m_routeLock.
    void WriteTo(Peer& peer, KOSMessageBusPacket* packet);
    // Ends the deferral of a read's writes: the packets are cast on the bus's source in the order
    // they were routed, then each connection that got packets sends them at once.
    void FlushDeferred();
    // Under m_routeLock: true when the caller is to cast what waits (nobody else does).
    bool ClaimCasts();
    // Casts the waiting packets one by one, outside the route lock, until none is left or `limit`
    // are cast; then the host thread is woken for the rest.
    void CastQueued(size_t limit);
    void FailPeer(Peer& peer);
    // The queue of one connection, with each entry counted against the connection it came from.
    void Enqueue(Peer& peer, KOSMessageBusPacket* packet, uint32_t bytes);
    void DropQueue(Peer& peer);
    void Uncharge(int32_t sender, uint32_t charged);
    void UpdateEvents(Peer& peer);
    // On the host thread: reads again from connections whose pause is over or whose packets have
    // mostly left the others' queues.
    void ResumeReading();
    void WatchOutput(Peer& peer, bool watch);
    void SendGone(int32_t id);
    void Wake();
    void CloseDescriptors();

    KOSRef<KOSEventSource> m_busSource;
    std::chrono::milliseconds m_packetTimeout;

    // Lock A: the id counter, the names and the owned ids.
    std::mutex m_registryLock;
    uint32_t m_counter = 0;
    std::map<std::u16string, int32_t> m_names;
    std::map<int32_t, std::vector<int32_t>> m_owned;
    // Every id a connection was handed (its own, and each it registered): the only ids its
    // packets may name as their source.
    std::map<int32_t, std::set<int32_t>> m_speaksFor;
    // The owner of each owned name: the first connection that registered it owned (until it
    // closes), or KOS_MESSAGE_BUS_ID_BUS for the own process's.
    std::map<int32_t, int32_t> m_ownerOf;
    // Ids each connection had the registry make.
    std::map<int32_t, uint32_t> m_made;

    // Lock B: running, held through the start; Send looks at it before it routes.
    std::mutex m_runLock;
    bool m_running = false;
    int32_t m_port = -1;

    KOSRef<KOSThread> m_thread;
    KOSRef<KOSThread> m_acceptThread;
    std::unique_ptr<Acceptor> m_acceptor;
    int m_listenFd = -1;
    int m_epollFd = -1;
    int m_wakeFd = -1;       // wakes the host thread
    int m_acceptStopFd = -1; // ends the accepting thread
    std::mutex m_acceptedLock;
    std::vector<int> m_accepted; // under m_acceptedLock: checked connections not yet served
    std::atomic<bool> m_stopping{false}; // the host thread reads it after a wake-up

    // Routing: the connections and everything written to them. Changed only by the host thread.
    std::recursive_mutex m_routeLock;
    std::map<int32_t, std::shared_ptr<Peer>> m_peers;
    bool m_deferWrites = false;                     // while the host thread relays one read's packets
    std::vector<std::shared_ptr<Peer>> m_deferred; // connections with writes waiting for its end
    // Packets for the own process's listeners, cast on the bus's source in the order routed by
    // one thread at a time (`m_casting`), outside the route lock: a listener that answers at once
    // does not wait for the lock, and a thread that waits for a packet is not woken into it.
    std::deque<KOSRef<KOSMessageBusPacket>> m_casts;
    bool m_casting = false;
    std::thread::id m_hostThread; // under m_routeLock
    std::set<int32_t> m_partial; // the host thread's: peers with an unfinished packet
    std::set<int32_t> m_paused;  // under m_routeLock: peers not read for a moment
    uint64_t m_partialBytes = 0; // the host thread's: bytes held in all peers' unfinished packets
    int32_t m_routeSender = KOS_MESSAGE_BUS_ID_NONE; // under m_routeLock: whose packet is routed
    uint8_t* m_readBuffer = nullptr; // the host thread's
};
