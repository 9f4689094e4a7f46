#include "KOSMessageBusHost.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <deque>
#include <new>
#include <thread>
#include <utility>

#include "KOSBusRendezvous.h"
#include "KOSCoreGlobals.h"
#include "KOSMessageFramer.h"
#include "kos/KOSSocket.h"
#include "kpl/socketowner.h"
#include "kpl/thread.h"

namespace {

// Keys of the host thread's epoll entries besides the connections, whose key is their id.
constexpr uint64_t kWakeKey = 1ull << 40;
constexpr size_t kReadSize = 64 * 1024;
// Reads of one connection per turn, so that one busy peer cannot hold up the others.
constexpr int kReadsPerTurn = 4;
// Packets gathered into one write.
constexpr int kGather = 64;
// Connections waiting to be accepted. A burst of processes starting at once all get through at
// once; yet the queue is short enough that a connection at its end waits only milliseconds while
// another user's processes keep it full (a client whose attempt finds it full tries again at
// once, see KOSConnectBusHost).
constexpr int kListenBacklog = 512;
// After the process ran out of descriptors, accepting waits this long before it tries again.
constexpr int kAcceptPauseMs = 100;
// A connection whose packets fill the others' queues beyond this is read again only after a
// pause, so that a flood reaches slow readers at a bounded rate instead of burying what the
// others send behind it.
constexpr uint64_t kRelayLimit = 4u * 1024u * 1024u;
constexpr std::chrono::milliseconds kReadPause{100};
// Packets a thread of the process that sends casts to the process's listeners at most, its own
// first; what others route meanwhile is left to the host thread.
constexpr size_t kCastsPerSend = 16;
// After a turn that served a connection the host thread looks again for this long before it
// sleeps: the answer to what it just relayed mostly comes back within it, and a sleeping thread's
// wake-up (on another core, often from its idle state) costs as much as the relay itself. Only
// with this many usable cores, so that the look never takes the core the answering process needs.
constexpr std::chrono::microseconds kSpin{50};
constexpr unsigned kSpinCores = 4;

std::chrono::milliseconds PacketTimeout()
{
    if (const char* text = std::getenv("KAVRA_BUS_PACKET_TIMEOUT_MS")) {
        char* end = nullptr;
        const unsigned long ms = std::strtoul(text, &end, 10);
        if (end != text && *end == '\0' && ms > 0 && ms <= 3600000) return std::chrono::milliseconds(ms);
    }
    return KOSMessageBusHost::kPacketTimeout;
}

} // namespace

// One client connection. The descriptor is closed only by the host thread, under the route lock,
// after the peer left the map; the framer is the host thread's, everything else is under the
// route lock.
struct KOSMessageBusHost::Peer {
    Peer(int f, int32_t i) : fd(f), id(i) {}
    int fd;
    int32_t id;
    KOSMessageFramer framer;
    struct Queued {
        KOSRef<KOSMessageBusPacket> packet;
        int32_t sender;   // the connection whose packet it is, or -1
        uint32_t charged; // bytes counted in the sender's `relayed`
    };
    std::deque<Queued> out;  // not yet taken by the socket
    uint32_t outOffset = 0;  // bytes of the first one already sent
    uint64_t outBytes = 0;   // bytes waiting in `out`
    uint64_t relayed = 0;    // bytes of this connection's packets waiting in the others' queues
    std::chrono::steady_clock::time_point pausedUntil{}; // reading paused (the host thread's)
    size_t held = 0;            // bytes of its unfinished packet counted in m_partialBytes
    bool waitsForRoom = false;  // paused until the unfinished packets of all fit the limit again
    bool readPaused = false;
    bool watchingOutput = false;
    bool deferred = false; // its packets wait for the end of the host thread's read
    bool failed = false;   // shut down; the host thread drops it at its next turn
    bool sending = false;  // the host thread sends the queue outside the route lock
};

class KOSMessageBusHost::Acceptor final : public KOSThreadCallback {
public:
    explicit Acceptor(KOSMessageBusHost* host) : m_host(host) {}
    uint32_t Run() override
    {
        m_host->AcceptLoop();
        return 0;
    }

private:
    KOSMessageBusHost* m_host;
};

KOSMessageBusHost* KOSMessageBusHost::Create(KOSSocketFactory*)
{
    if (kcore::g_eventFactory == nullptr) return nullptr;
    // The bus event type is asked for first, so that it is number 0 in every process.
    kcore::g_messageBusEventType = kcore::g_eventFactory->GetEventType(&KOS_EVENT_TYPE_MESSAGE_BUS);
    auto* host = new (std::nothrow) KOSMessageBusHost();
    if (host == nullptr) return nullptr;
    if (!kcore::g_eventFactory->CreateEventSource(static_cast<KOSMessageBus*>(host), nullptr,
                                                  host->m_busSource.out())) {
        host->Release();
        return nullptr;
    }
    return host;
}

KOSMessageBusHost::KOSMessageBusHost() : m_packetTimeout(PacketTimeout()) {}

KOSMessageBusHost::~KOSMessageBusHost()
{
    for (int fd : {m_listenFd, m_epollFd, m_wakeFd, m_acceptStopFd})
        if (fd >= 0) ::close(fd);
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
    const bool connection = owner != KOS_MESSAGE_BUS_ID_NONE;
    // What a connection has the registry make counts against its share; names stay for the life
    // of the host, so they also count against the share of all.
    const auto mayMake = [&] { return !connection || m_made[owner] < kIdsPerConnection; };
    int32_t id;
    if (name.empty()) {
        if (!mayMake()) return KOS_MESSAGE_BUS_ID_NONE;
        id = static_cast<int32_t>(m_counter++);
        if (connection) {
            ++m_made[owner];
            m_owned[owner].push_back(id); // anonymous ids are owned
        }
        return id;
    }
    auto it = m_names.find(name);
    if (it == m_names.end()) {
        if (m_names.size() >= kNamesInAll || !mayMake()) return KOS_MESSAGE_BUS_ID_NONE;
        it = m_names.emplace(name, static_cast<int32_t>(m_counter++)).first;
        if (connection) ++m_made[owner];
    }
    id = it->second;
    // A name has one owner at a time: another connection asking for it owned gets its id, but
    // neither its ownership nor the announcement of it gone when that connection closes.
    if (owned && m_ownerOf.emplace(id, connection ? owner : KOS_MESSAGE_BUS_ID_BUS).second && connection)
        m_owned[owner].push_back(id);
    return id;
}

bool KOSMessageBusHost::MaySpeakFor(int32_t connection, int32_t id) const
{
    auto owner = m_ownerOf.find(id);
    return owner == m_ownerOf.end() || owner->second == connection;
}

bool KOSMessageBusHost::Send(const void* payload, uint32_t length, int32_t source, int32_t target, uint32_t code)
{
    if (source == KOS_MESSAGE_BUS_ID_NONE || target == KOS_MESSAGE_BUS_ID_NONE) return false;
    KOSRef<KOSMessageBusPacket> packet(KOSMessageBusPacket::Create(source, target, code, payload, length));
    if (!packet) return false;
    {
        std::lock_guard lock(m_runLock);
        if (!m_running) return false;
    }
    // Routed outside the run lock, which a cast may take. A stop meanwhile leaves nothing to write
    // to but closed connections, which are skipped.
    Route(packet.get(), KOS_MESSAGE_BUS_ID_NONE);
    return true;
}

// Service start: binds the first free port from the base port on, listens and publishes it.
bool KOSMessageBusHost::Start()
{
    std::lock_guard lock(m_runLock);
    if (m_running) return true;
    if (kcore::g_threadFactory == nullptr) return false;
    const uint32_t base = KOSBusBasePort();
    int32_t port = -1;
    int listenFd = -1;
    for (uint32_t p = base; p < base + KOS_BUS_PORT_COUNT && p <= 0xFFFF; ++p) {
        listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (listenFd < 0) return false;
        int on = 1;
        ::setsockopt(listenFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on); // accepted sockets inherit it
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(KOS_SOCKET_LOOPBACK_ADDRESS);
        address.sin_port = htons(static_cast<uint16_t>(p));
        // Listening here makes a port that another process has bound but not yet listened on
        // count as taken.
        if (::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listenFd, kListenBacklog) == 0) {
            port = static_cast<int32_t>(p);
            break;
        }
        ::close(listenFd);
        listenFd = -1;
    }
    if (port == -1) return false;

    m_epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_acceptStopFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_listenFd = listenFd;
    m_acceptor = std::make_unique<Acceptor>(this);
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.u64 = kWakeKey;
    m_stopping = false;
    const bool ready =
        m_epollFd >= 0 && m_wakeFd >= 0 && m_acceptStopFd >= 0 &&
        ::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_wakeFd, &wake) == 0 &&
        kcore::g_threadFactory->CreateThread(this, u"Message Bus Thread", KOS_THREAD_PRIORITY_NORMAL, 0,
                                             m_thread.out()) &&
        kcore::g_threadFactory->CreateThread(m_acceptor.get(), u"Message Bus Thread", KOS_THREAD_PRIORITY_NORMAL, 0,
                                             m_acceptThread.out()) &&
        m_thread->Start();
    if (!ready) {
        // Without its threads nobody would serve the port, and the stop would wait for nothing.
        m_thread.reset();
        m_acceptThread.reset();
        CloseDescriptors();
        return false;
    }
    if (!m_acceptThread->Start()) {
        m_acceptThread.reset();
        m_stopping = true;
        Wake();
        m_thread->Stop();
        m_thread.reset();
        CloseDescriptors();
        return false;
    }
    m_running = true;
    m_port = port;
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
        m_stopping = true;
    }
    KOSPublishBusPort(-1);
    // No more clients; then the host thread closes every client connection, announces them gone
    // and ends.
    const uint64_t one = 1;
    if (::write(m_acceptStopFd, &one, sizeof one) < 0) {
        // The counter is full: the accepting thread is told already.
    }
    m_acceptThread->Stop();
    m_acceptThread.reset();
    Wake();
    m_thread->Stop();
    m_thread.reset();
    CloseDescriptors();
    return true;
}

void KOSMessageBusHost::CloseDescriptors()
{
    {
        std::lock_guard lock(m_acceptedLock);
        for (int fd : m_accepted) ::close(fd);
        m_accepted.clear();
    }
    for (int* fd : {&m_listenFd, &m_epollFd, &m_wakeFd, &m_acceptStopFd}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

void KOSMessageBusHost::Wake()
{
    const uint64_t one = 1;
    if (m_wakeFd >= 0 && ::write(m_wakeFd, &one, sizeof one) < 0) {
        // The counter is full: a wake-up is pending anyway.
    }
}

uint32_t KOSMessageBusHost::Run()
{
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kReadSize]);
    m_readBuffer = buffer.get();
    {
        std::lock_guard lock(m_routeLock);
        m_hostThread = std::this_thread::get_id();
    }
    epoll_event events[64];
    bool stopping = false;
    const bool spinning = kpl::UsableCores() >= kSpinCores;
    bool spin = false;
    while (!stopping && m_readBuffer != nullptr) {
        int timeout =
            m_partial.empty() ? -1 : static_cast<int>(std::clamp<int64_t>(m_packetTimeout.count() / 4, 10, 1000));
        if (!m_paused.empty()) timeout = timeout < 0 ? 10 : std::min(timeout, 10);
        int n = 0;
        if (spin) {
            const auto until = std::chrono::steady_clock::now() + kSpin;
            do {
                n = ::epoll_wait(m_epollFd, events, 64, 0);
            } while (n == 0 && std::chrono::steady_clock::now() < until);
        }
        if (n == 0) n = ::epoll_wait(m_epollFd, events, 64, timeout);
        if (n < 0 && errno != EINTR) break;
        spin = n > 0 && spinning;
        // What one wake-up brings is relayed together: each connection gets its share of the
        // packets (and gone notices) in one write at the end.
        {
            std::lock_guard lock(m_routeLock);
            m_deferWrites = true;
        }
        for (int i = 0; i < n; ++i) {
            const uint64_t key = events[i].data.u64;
            if (key == kWakeKey) {
                uint64_t count;
                while (::read(m_wakeFd, &count, sizeof count) > 0) {
                }
                AdoptAccepted();
                stopping = m_stopping;
                continue;
            }
            auto it = m_peers.find(static_cast<int32_t>(static_cast<uint32_t>(key)));
            if (it == m_peers.end()) continue;
            std::shared_ptr<Peer> peer = it->second;
            if ((events[i].events & (EPOLLHUP | EPOLLERR)) != 0 && peer->waitsForRoom) {
                // Gone while it was held back: its packet can never end.
                ClosePeer(peer->id);
                continue;
            }
            if ((events[i].events & EPOLLOUT) != 0) Flush(*peer);
            if ((events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP)) != 0) ReadFrom(peer);
        }
        if (!m_partial.empty()) DropStalledPeers();
        FlushDeferred();
        if (!m_paused.empty()) ResumeReading();
    }
    // The stop: every connected client is closed and announced gone to the own process (the
    // others are closed too, so nothing is written to them any more).
    std::vector<int32_t> ids;
    {
        std::lock_guard lock(m_routeLock);
        for (const auto& [id, peer] : m_peers) {
            ids.push_back(id);
            FailPeer(*peer);
        }
    }
    for (int32_t id : ids) ClosePeer(id);
    m_readBuffer = nullptr;
    return 0;
}

void KOSMessageBusHost::AcceptLoop()
{
    const uid_t own = ::geteuid();
    for (;;) {
        pollfd wait[2] = {{m_listenFd, POLLIN, 0}, {m_acceptStopFd, POLLIN, 0}};
        if (::poll(wait, 2, -1) < 0 && errno != EINTR) return;
        if ((wait[1].revents & POLLIN) != 0) return;
        for (;;) {
            sockaddr_in remote{};
            socklen_t length = sizeof remote;
            const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&remote), &length,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                // Out of descriptors: the waiting connection stays queued until some are free.
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                    ::poll(&wait[1], 1, kAcceptPauseMs);
                break;
            }
            if (m_stopping) {
                ::close(fd);
                return;
            }
            // Loopback ports are open to every user of the machine: only the user's own processes
            // join. A connection whose other end has closed already is dropped before anything
            // else; for the rest the kernel is asked about that connection's other end alone,
            // which a process must still hold.
            sockaddr_in local{};
            socklen_t localLength = sizeof local;
            uint32_t owner = 0;
            char first;
            if (::recv(fd, &first, 1, MSG_PEEK | MSG_DONTWAIT) == 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
                !kpl::GetTcpSocketOwner(ntohl(remote.sin_addr.s_addr), ntohs(remote.sin_port),
                                        ntohl(local.sin_addr.s_addr), ntohs(local.sin_port), &owner) ||
                owner != own) {
                // Reset at once: a refused connection leaves nothing behind in the host's tables.
                const linger reset{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
                ::close(fd);
                continue;
            }
            {
                std::lock_guard lock(m_acceptedLock);
                m_accepted.push_back(fd);
            }
            if (m_stopping) return;
            // Served now, not once every waiting connection has been checked.
            Wake();
        }
    }
}

void KOSMessageBusHost::AdoptAccepted()
{
    std::vector<int> accepted;
    {
        std::lock_guard lock(m_acceptedLock);
        accepted.swap(m_accepted);
    }
    for (int fd : accepted) {
        int32_t id;
        {
            std::lock_guard lock(m_registryLock);
            id = static_cast<int32_t>(m_counter++);
        }
        auto peer = std::make_shared<Peer>(fd, id);
        {
            std::lock_guard lock(m_routeLock);
            m_peers.emplace(id, peer);
        }
        epoll_event watch{};
        watch.events = EPOLLIN | EPOLLRDHUP;
        watch.data.u64 = static_cast<uint32_t>(id);
        if (::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, fd, &watch) != 0) ClosePeer(id);
    }
}

void KOSMessageBusHost::ReadFrom(const std::shared_ptr<Peer>& peer)
{
    {
        // What a peer that failed a write still sends is not relayed.
        std::lock_guard lock(m_routeLock);
        if (peer->failed) {
            ClosePeer(peer->id);
            return;
        }
    }
    if (OverPartialLimit(*peer)) return;
    // Beyond the bound a connection gets one read a turn, so that each may add little to it
    // before it is held back.
    const int reads = m_partialBytes > kPartialLimit ? 1 : kReadsPerTurn;
    for (int turn = 0; turn < reads; ++turn) {
        const ssize_t n = ::recv(peer->fd, m_readBuffer, kReadSize, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            ClosePeer(peer->id);
            return;
        }
        // Sizes come from another process: the framer refuses one that cannot be a packet's.
        const int32_t from = peer->id;
        if (!peer->framer.Feed(m_readBuffer, static_cast<size_t>(n),
                               [&](KOSMessageBusPacket* packet) { OnPacket(packet, from); })) {
            ClosePeer(from);
            return;
        }
        if (static_cast<size_t>(n) < kReadSize) break;
    }
    if (peer->framer.HasPartial())
        m_partial.insert(peer->id);
    else
        m_partial.erase(peer->id);
    if (OverPartialLimit(*peer)) return;
    std::lock_guard lock(m_routeLock);
    if (!peer->failed && peer->relayed > kRelayLimit) {
        peer->readPaused = true;
        peer->pausedUntil = std::chrono::steady_clock::now() + kReadPause;
        UpdateEvents(*peer);
        m_paused.insert(peer->id);
    }
}

size_t KOSMessageBusHost::MostHeld() const
{
    size_t most = 0;
    for (int32_t id : m_partial) {
        auto it = m_peers.find(id);
        if (it != m_peers.end()) most = std::max(most, it->second->held);
    }
    return most;
}

bool KOSMessageBusHost::OverPartialLimit(Peer& peer)
{
    const size_t held = peer.framer.Held();
    m_partialBytes = m_partialBytes - peer.held + held;
    peer.held = held;
    // The peer holding the most reads on: its packet ends, or it stalls and is dropped, and
    // either way makes room for the others.
    if (held == 0 || m_partialBytes <= kPartialLimit || held >= MostHeld()) return false;
    std::lock_guard lock(m_routeLock);
    if (peer.failed) return false;
    peer.waitsForRoom = true;
    peer.readPaused = true;
    UpdateEvents(peer);
    m_paused.insert(peer.id);
    return true;
}

void KOSMessageBusHost::ResumeReading()
{
    const auto now = std::chrono::steady_clock::now();
    const size_t most = m_partialBytes > kPartialLimit ? MostHeld() : 0;
    std::lock_guard lock(m_routeLock);
    for (auto id = m_paused.begin(); id != m_paused.end();) {
        auto it = m_peers.find(*id);
        if (it == m_peers.end()) {
            id = m_paused.erase(id);
            continue;
        }
        Peer& peer = *it->second;
        if (peer.waitsForRoom ? m_partialBytes <= kPartialLimit || peer.held >= most
                              : now >= peer.pausedUntil || peer.relayed <= kRelayLimit / 2) {
            if (peer.waitsForRoom) peer.framer.RestartWait(); // it was not read meanwhile
            peer.waitsForRoom = false;
            peer.readPaused = false;
            UpdateEvents(peer);
            id = m_paused.erase(id);
        } else {
            ++id;
        }
    }
}

void KOSMessageBusHost::DropStalledPeers()
{
    const auto now = std::chrono::steady_clock::now();
    std::vector<int32_t> stalled;
    for (int32_t id : m_partial) {
        auto it = m_peers.find(id);
        // A peer held back for room is not read: its packet waits for the host, not for it.
        if (it == m_peers.end() || !it->second->framer.HasPartial() || it->second->waitsForRoom) continue;
        if (now - it->second->framer.PartialSince() >= m_packetTimeout) stalled.push_back(id);
    }
    for (int32_t id : stalled) ClosePeer(id);
}

void KOSMessageBusHost::ClosePeer(int32_t id)
{
    m_partial.erase(id);
    std::shared_ptr<Peer> peer;
    {
        std::lock_guard lock(m_routeLock);
        auto it = m_peers.find(id);
        if (it == m_peers.end()) return;
        peer = std::move(it->second);
        m_peers.erase(it);
        m_partialBytes -= peer->held;
        peer->held = 0;
        peer->failed = true;
        DropQueue(*peer);
        ::epoll_ctl(m_epollFd, EPOLL_CTL_DEL, peer->fd, nullptr);
        ::close(peer->fd);
        peer->fd = -1;
    }
    SendGone(id);
    std::vector<int32_t> owned;
    {
        std::lock_guard lock(m_registryLock);
        auto list = m_owned.find(id);
        if (list != m_owned.end()) {
            owned = std::move(list->second);
            m_owned.erase(list);
        }
        for (int32_t x : owned) {
            auto owner = m_ownerOf.find(x);
            if (owner != m_ownerOf.end() && owner->second == id) m_ownerOf.erase(owner);
        }
        m_speaksFor.erase(id);
        m_made.erase(id);
    }
    for (int32_t x : owned) SendGone(x);
}

void KOSMessageBusHost::OnPacket(KOSMessageBusPacket* packet, int32_t from)
{
    if (m_peers.find(from) == m_peers.end()) return;
    const KOS_MESSAGE_BUS_HEADER header = packet->GetHeader();
    const bool registration = header.targetId == KOS_MESSAGE_BUS_ID_BUS && header.code == KOS_MESSAGE_BUS_REGISTER;
    if (header.sourceId == KOS_MESSAGE_BUS_ID_BUS) return; // no client speaks for the bus
    if (header.sourceId == KOS_MESSAGE_BUS_ID_NONE) {
        // A process without an id yet may only ask for one.
        if (!registration) return;
    } else if (header.sourceId != from) {
        // A client speaks only for itself and the ids it registered that no other connection
        // owns: a packet naming any other source (another process, a host object it does not
        // serve) is dropped.
        std::lock_guard lock(m_registryLock);
        auto ids = m_speaksFor.find(from);
        if (ids == m_speaksFor.end() || ids->second.count(header.sourceId) == 0 || !MaySpeakFor(from, header.sourceId))
            return;
    }
    if (header.targetId != KOS_MESSAGE_BUS_ID_BUS) {
        Route(packet, KOS_MESSAGE_BUS_ID_NONE, from);
    } else if (registration) {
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
        if (id != KOS_MESSAGE_BUS_ID_NONE && MaySpeakFor(from, id)) m_speaksFor[from].insert(id);
    }
    uint8_t answer[8];
    KOSStoreLittleEndianU32(answer, tag);
    KOSStoreLittleEndianU32(answer + 4, static_cast<uint32_t>(id));
    KOSRef<KOSMessageBusPacket> reply(
        KOSMessageBusPacket::Create(KOS_MESSAGE_BUS_ID_BUS, from, KOS_MESSAGE_BUS_REGISTERED, answer, sizeof answer));
    if (reply) Route(reply.get(), from);
}

void KOSMessageBusHost::Route(KOSMessageBusPacket* packet, int32_t target, int32_t sender)
{
    // One lock for all routing: every process sees the packets of one sender in the order sent,
    // and the packets of all senders in the same order.
    bool cast = false;
    size_t limit = SIZE_MAX;
    {
        std::lock_guard lock(m_routeLock);
        const int32_t outer = std::exchange(m_routeSender, sender);
        if (target == KOS_MESSAGE_BUS_ID_NONE) {
            for (auto& [id, peer] : m_peers) WriteTo(*peer, packet);
            // The own process's turn comes in the same order, outside the lock. While the host
            // thread relays a read, it casts when the read is done.
            m_casts.push_back(KOSRef<KOSMessageBusPacket>::Hold(packet));
            cast = !m_deferWrites && ClaimCasts();
            if (std::this_thread::get_id() != m_hostThread) limit = kCastsPerSend;
        } else {
            auto it = m_peers.find(target);
            if (it != m_peers.end()) WriteTo(*it->second, packet);
        }
        m_routeSender = outer;
    }
    if (cast) CastQueued(limit);
}

bool KOSMessageBusHost::ClaimCasts()
{
    if (m_casting || m_casts.empty()) return false;
    m_casting = true;
    return true;
}

void KOSMessageBusHost::CastQueued(size_t limit)
{
    for (size_t done = 0;; ++done) {
        KOSRef<KOSMessageBusPacket> packet;
        {
            std::lock_guard lock(m_routeLock);
            if (m_casts.empty()) {
                m_casting = false;
                return;
            }
            if (done >= limit) {
                m_casting = false;
                break;
            }
            packet = std::move(m_casts.front());
            m_casts.pop_front();
        }
        // Hooks run here may send: their packets are routed, and cast after these, at once.
        KOSCastMessageObjectEvent(m_busSource.get(), packet.get());
    }
    // Nobody is held casting what the others route meanwhile: the host thread casts the rest at
    // its next turn.
    std::lock_guard lock(m_runLock);
    if (m_running) Wake();
}

void KOSMessageBusHost::FlushDeferred()
{
    // The own process first: a thread of it that waits for one of these packets is woken before
    // the host writes to the other connections. What its listeners send meanwhile joins the
    // connections' queues behind the packets of the read.
    // Each step casts only what waits when it begins, so that a thread of the process that keeps
    // sending cannot hold the host thread casting while the read's writes wait.
    bool cast;
    size_t waiting;
    {
        std::lock_guard lock(m_routeLock);
        cast = ClaimCasts();
        waiting = m_casts.size();
    }
    if (cast) CastQueued(waiting);
    std::vector<std::shared_ptr<Peer>> deferred;
    {
        std::lock_guard lock(m_routeLock);
        m_deferWrites = false;
        deferred.swap(m_deferred);
        // Their queues hold the read's packets: what is routed to them from now on queues behind.
        for (const std::shared_ptr<Peer>& peer : deferred) peer->deferred = false;
    }
    for (const std::shared_ptr<Peer>& peer : deferred) Flush(*peer);
    deferred.clear();
    {
        std::lock_guard lock(m_routeLock);
        m_deferred.swap(deferred); // both empty: the vector's memory is used again
        // Sent meanwhile (by a listener above, or another thread): cast now.
        cast = ClaimCasts();
        waiting = m_casts.size();
    }
    if (cast) CastQueued(waiting);
}

void KOSMessageBusHost::WriteTo(Peer& peer, KOSMessageBusPacket* packet)
{
    if (peer.failed) return;
    const uint8_t* bytes = packet->GetBytes();
    const uint32_t size = KOSLoadLittleEndianU32(bytes);
    uint32_t sent = 0;
    if (m_deferWrites && !peer.deferred && peer.out.empty()) {
        // Sent with the rest of the read's packets when the read is done.
        auto it = m_peers.find(peer.id);
        if (it != m_peers.end()) {
            peer.deferred = true;
            m_deferred.push_back(it->second);
        }
    }
    if (peer.deferred) {
        if (peer.outBytes + size > kWriteLimit && !peer.out.empty()) {
            FailPeer(peer);
            return;
        }
        if (peer.out.empty()) peer.outOffset = 0;
        Enqueue(peer, packet, size);
        return;
    }
    if (peer.out.empty() && !peer.sending) {
        // Idle: straight into the socket from this thread.
        ssize_t n;
        do {
            n = ::send(peer.fd, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        if (n == static_cast<ssize_t>(size)) return;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            FailPeer(peer);
            return;
        }
        sent = n > 0 ? static_cast<uint32_t>(n) : 0;
    } else if (peer.outBytes + size > kWriteLimit) {
        // A peer that leaves this much unread is dropped; one packet alone always fits.
        FailPeer(peer);
        return;
    }
    if (peer.out.empty()) peer.outOffset = sent;
    Enqueue(peer, packet, size - sent);
    // The host thread sending the queue goes on with this packet.
    if (!peer.sending) WatchOutput(peer, true);
}

void KOSMessageBusHost::Flush(Peer& peer)
{
    // The host thread alone sends a queue, and outside the route lock: a thread of the process
    // routing meanwhile (one woken by the packets just cast) is not held up by the socket. The
    // entries stay queued until the socket has taken them, so whatever is routed to the
    // connection meanwhile queues behind them; a queue dropped meanwhile (the peer failed) is not
    // counted again, and only this thread closes the descriptor.
    std::unique_lock lock(m_routeLock);
    while (!peer.failed && !peer.out.empty()) {
        iovec parts[kGather];
        KOSRef<KOSMessageBusPacket> held[kGather];
        int count = 0;
        size_t offered = 0;
        for (auto it = peer.out.begin(); it != peer.out.end() && count < kGather; ++it, ++count) {
            held[count] = KOSRef<KOSMessageBusPacket>::Hold(it->packet.get());
            const uint8_t* bytes = it->packet->GetBytes();
            const uint32_t skip = count == 0 ? peer.outOffset : 0;
            parts[count].iov_base = const_cast<uint8_t*>(bytes + skip);
            parts[count].iov_len = KOSLoadLittleEndianU32(bytes) - skip;
            offered += parts[count].iov_len;
        }
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = static_cast<size_t>(count);
        peer.sending = true;
        lock.unlock();
        ssize_t n;
        do {
            n = ::sendmsg(peer.fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        const int error = errno;
        lock.lock();
        peer.sending = false;
        if (peer.failed) return;
        if (n < 0) {
            if (error != EAGAIN && error != EWOULDBLOCK) {
                FailPeer(peer);
                return;
            }
            break; // the socket is full
        }
        auto left = static_cast<size_t>(n);
        peer.outBytes -= left;
        while (left > 0) {
            const size_t first = KOSLoadLittleEndianU32(peer.out.front().packet->GetBytes()) - peer.outOffset;
            if (left < first) {
                peer.outOffset += static_cast<uint32_t>(left);
                break;
            }
            left -= first;
            Uncharge(peer.out.front().sender, peer.out.front().charged);
            peer.out.pop_front();
            peer.outOffset = 0;
        }
        if (static_cast<size_t>(n) < offered) break; // the socket is full
    }
    // What the socket did not take goes when it has room again.
    WatchOutput(peer, !peer.failed && !peer.out.empty());
}

void KOSMessageBusHost::WatchOutput(Peer& peer, bool watch)
{
    if (peer.watchingOutput == watch) return;
    peer.watchingOutput = watch;
    UpdateEvents(peer);
}

void KOSMessageBusHost::FailPeer(Peer& peer)
{
    // The host thread sees the shut-down socket as closed at its next turn and drops the peer.
    peer.failed = true;
    DropQueue(peer);
    if (peer.fd >= 0) ::shutdown(peer.fd, SHUT_RDWR);
}

void KOSMessageBusHost::Uncharge(int32_t sender, uint32_t charged)
{
    if (charged == 0) return;
    auto it = m_peers.find(sender);
    if (it != m_peers.end()) it->second->relayed -= std::min<uint64_t>(charged, it->second->relayed);
}

void KOSMessageBusHost::DropQueue(Peer& peer)
{
    for (const Peer::Queued& entry : peer.out) Uncharge(entry.sender, entry.charged);
    peer.out.clear();
    peer.outBytes = 0;
}

void KOSMessageBusHost::Enqueue(Peer& peer, KOSMessageBusPacket* packet, uint32_t bytes)
{
    uint32_t charged = 0;
    if (m_routeSender != KOS_MESSAGE_BUS_ID_NONE && m_routeSender != peer.id) {
        auto it = m_peers.find(m_routeSender);
        if (it != m_peers.end()) {
            charged = bytes;
            it->second->relayed += bytes;
        }
    }
    peer.out.push_back({KOSRef<KOSMessageBusPacket>::Hold(packet), m_routeSender, charged});
    peer.outBytes += bytes;
}

void KOSMessageBusHost::UpdateEvents(Peer& peer)
{
    if (peer.fd < 0) return;
    epoll_event events{};
    events.events = (peer.readPaused ? 0u : EPOLLIN | EPOLLRDHUP) | (peer.watchingOutput ? EPOLLOUT : 0u);
    events.data.u64 = static_cast<uint32_t>(peer.id);
    ::epoll_ctl(m_epollFd, EPOLL_CTL_MOD, peer.fd, &events);
}

void KOSMessageBusHost::SendGone(int32_t id)
{
    uint8_t payload[4];
    KOSStoreLittleEndianU32(payload, static_cast<uint32_t>(id));
    KOSRef<KOSMessageBusPacket> packet(KOSMessageBusPacket::Create(KOS_MESSAGE_BUS_ID_BUS, KOS_MESSAGE_BUS_ID_ALL,
                                                                   KOS_MESSAGE_BUS_ID_GONE, payload, sizeof payload));
    if (packet) Route(packet.get(), KOS_MESSAGE_BUS_ID_NONE);
}
