// The message bus between two processes: this process is the system process (a whole core with
// the bus host), a buspeer process is the client that echoes every packet sent to a name.
// RoundTrip: one packet there and its echo back, one at a time, both ends listening with hooks of
// the bus's source (on the thread that receives the packet). RoundTripHosted: the same with both
// ends listening through an event host, as message objects do. Throughput: a window of packets
// in flight, counted when their echoes are back. RoundTripStalledPeer: the round trip while
// another connection has stopped reading what the host writes to it. JoinDuringForeignChurn:
// new connections of the own user asking for their id while processes of another user connect
// and close as fast as they can (root only). MessageObjectCreation: a client message object made
// in the echoing process until its host object, in a second such process, has answered.
//
// The floor: the same two patterns over a plain loopback TCP connection (TCP_NODELAY) between
// this process and a child that echoes what it reads. After the runs the medians of the bus are
// printed as ratios to the floor's. Each round trip is timed on its own: the round trips report
// the median, the 99th percentile, the worst and the mean of their single round trips
// (`rt_median_us`, `rt_p99_us`, `rt_max_us`, `rt_mean_us`), and the comparison puts the median
// round trip of all repetitions beside the floor's, the goal being at most twice it (the mean per
// iteration that Google Benchmark prints is carried by the tail on a busy machine). The
// ctx_switches counter is the context switches of both
// processes per packet that came back, ctx_waits those where a thread waited (the rest are
// preemptions by other load): getrusage in each bus process, /proc for the floor's child, which
// is single-threaded.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "KOSBusRendezvous.h"
#include "KOSCoreImpl.h"
#include "KOSMessagePacket.h"
#include "KOSRefCounted.h"
#include "WaitTimes.h"
#include "kos/KOSMessageBus.h"
#include "kpl/named.h"
#include "kpl/text.h"

extern char** environ;

namespace {

// Counts the echoes (code 501) to one id and wakes the waiter only once its count is reached.
class Counter final : public KOSEventListenerCallback {
public:
    explicit Counter(const int32_t& to) : m_to(to) {}
    void OnEvent(KOSEvent* event) override
    {
        const KOS_MESSAGE_OBJECT_EVENT_DATA* r = KOSGetMessageObjectRecord(event);
        if (r == nullptr || r->messageCode != 501 || r->targetId != m_to) return;
        {
            std::lock_guard lock(mutex);
            if (++echoes != wanted) return;
        }
        changed.notify_all();
    }
    uint64_t Count()
    {
        std::lock_guard lock(mutex);
        return echoes;
    }
    void WaitFor(uint64_t count)
    {
        std::unique_lock lock(mutex);
        wanted = count;
        changed.wait(lock, [&] { return echoes >= count; });
    }

private:
    const int32_t& m_to;
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t echoes = 0;
    uint64_t wanted = 0;
};

// The counter as a hook of the bus's source: it counts on the thread that relays the packet.
class CounterHook final : public KOSRefCounted<KOSEventHook, KOSAtomicCount> {
public:
    explicit CounterHook(Counter& counter) : m_counter(counter) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(static_cast<KOSEventHook*>(this), id, out, IID_KOSInterface);
    }
    bool OnEvent(KOSEvent* event) override
    {
        m_counter.OnEvent(event);
        return true;
    }

private:
    Counter& m_counter;
};

// Sends a line to a peer process and reads its lines until one starts with `answer`, which it
// returns (empty when the peer's output ends first).
std::string PeerCommand(int toPeer, int fromPeer, const char* line, const std::string& answer)
{
    if (write(toPeer, line, std::strlen(line)) < 0) std::abort();
    std::string got;
    char c;
    while (read(fromPeer, &c, 1) == 1) {
        if (c != '\n') {
            got.push_back(c);
            continue;
        }
        if (got.rfind(answer, 0) == 0) return got;
        got.clear();
    }
    return {};
}

// Starts an echoing client process of the install in `install`, its commands written to
// `*toPeer` and its answers read from `*fromPeer`. KAVRA_BUSPEER names another build's echoing
// process, to compare builds by turns.
void SpawnPeer(const std::string& install, pid_t* pid, int* toPeer, int* fromPeer)
{
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    const char* other = std::getenv("KAVRA_BUSPEER");
    std::string program = other != nullptr ? other : KAVRA_BUSPEER, role = "client", folder = install;
    char* argv[] = {program.data(), role.data(), folder.data(), nullptr};
    if (posix_spawn(pid, program.c_str(), &actions, nullptr, argv, environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    *toPeer = in[1];
    *fromPeer = out[0];
}

// The host core, the echoing client process and the name both use.
struct Bus {
    Bus()
    {
        char folder[] = "/tmp/kavra-bus-bench.XXXXXX";
        root = mkdtemp(folder);
        for (const char* sub : {"install", "config", "data", "runtime", "tmp"})
            std::filesystem::create_directories(root + "/" + sub);
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
        setenv("TMPDIR", (root + "/tmp").c_str(), 1);
        setenv("KAVRA_BUS_RENDEZVOUS", ("kavra-bus-bench-" + std::to_string(getpid())).c_str(), 1);
        setenv("KAVRA_BUS_PORT", "38000", 1);

        core = new KOSCoreImpl(KOS_CORE_SYSTEM_PROCESS, kpl::FromUtf8(root + "/install"));
        core->StartDefault(KOS_START_SERVICES, nullptr, nullptr);
        KOSRef<KOSRoot> registry(core->GetRoot());
        KOSInterface* service = nullptr;
        registry->GetService(&IID_KOSMessageBus, &service);
        bus.reset(static_cast<KOSMessageBus*>(service));
        registry->GetService(&IID_KOSEventFactory, &service);
        KOSRef<KOSEventFactory> events(static_cast<KOSEventFactory*>(service));
        id = bus->LookupId(u"bench", false);
        hostedId = bus->LookupId(u"bench-hosted", false);
        // Packets that claim the bus itself as source are not handed to message objects: the
        // benchmark speaks from an id of its own.
        self = bus->LookupId(nullptr, true);
        KOSRef<KOSEventSource> source;
        bus->GetEventSource(source.out());
        source->QueryInterface(&IID_KOSEventProcessor, reinterpret_cast<void**>(processor.out()));
        hook.reset(new CounterHook(counter));
        processor->AddHook(hook.get());
        events->CreateEventListener(&hostedCounter, false, listener.out());
        events->CreateEventHost(host.out());

        SpawnPeer(root + "/install", &peer, &toPeer, &fromPeer);
        Command("start\n", "started");
        // The start returns after half a second even when the peer is not connected yet (a slow
        // check of who made the connection on a busy machine): an echo set up before would
        // never answer.
        for (int attempt = 0; Command("id\n", "id") == "id -1"; ++attempt) {
            if (attempt == 300) {
                std::fprintf(stderr, "the echoing process did not connect to the bus\n");
                std::abort();
            }
            usleep(100 * 1000);
        }
        Command("hookecho bench\n", "hookechoing");
    }
    ~Bus()
    {
        Command("stop\n", "stopped");
        waitpid(peer, nullptr, 0);
        KOSRef<KOSEventSource> source;
        bus->GetEventSource(source.out());
        processor->RemoveHook(hook.get());
        hook.reset();
        processor.reset();
        host.reset();
        listener.reset();
        bus.reset();
        core->Stop();
        core->Release();
        std::filesystem::remove_all(root);
        const std::string name = std::getenv("KAVRA_BUS_RENDEZVOUS");
        kpl::UnlinkNamedObject(kpl::NamedKind::Mutex, name);
        kpl::UnlinkNamedObject(kpl::NamedKind::Section, name);
    }
    // Sends a line and reads until an answer starting with `answer` arrives, which it returns.
    std::string Command(const char* line, const std::string& answer)
    {
        return PeerCommand(toPeer, fromPeer, line, answer);
    }

    std::string root;
    KOSCoreImpl* core = nullptr;
    KOSRef<KOSMessageBus> bus;
    KOSRef<KOSEventListener> listener;
    KOSRef<KOSEventHost> host;
    KOSRef<KOSEventProcessor> processor;
    KOSRef<CounterHook> hook;
    int32_t id = -1;       // echoed by a hook in the peer, counted by a hook here
    int32_t hostedId = -1; // echoed by a listener on an event host there, counted by one here
    Counter counter{id};
    Counter hostedCounter{hostedId};
    int32_t self = -1;
    pid_t peer = -1;
    int toPeer = -1, fromPeer = -1;
};

Bus* g_bus = nullptr;

Bus& TheBus()
{
    if (g_bus == nullptr) g_bus = new Bus();
    return *g_bus;
}

// Context switches of a process: all of them, and those where it waited (the rest are
// preemptions, which other load on the cores adds).
struct Switches {
    long all = 0, waits = 0;
};

Switches OwnSwitches()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {usage.ru_nvcsw + usage.ru_nivcsw, usage.ru_nvcsw};
}

Switches ReadSwitches(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    Switches total;
    for (std::string line; std::getline(status, line);) {
        if (line.find("ctxt_switches:") == std::string::npos) continue;
        const long n = std::stol(line.substr(line.find(':') + 1));
        total.all += n;
        if (line.rfind("voluntary_", 0) == 0) total.waits += n;
    }
    return total;
}

Switches PeerSwitches(Bus& b)
{
    const std::string line = "rusage\n";
    if (write(b.toPeer, line.data(), line.size()) < 0) std::abort();
    std::string got;
    char c;
    while (read(b.fromPeer, &c, 1) == 1) {
        if (c != '\n') {
            got.push_back(c);
            continue;
        }
        if (got.rfind("rusage ", 0) == 0) {
            size_t end = 0;
            const long all = std::stol(got.substr(7), &end);
            return {all, std::stol(got.substr(7 + end))};
        }
        got.clear();
    }
    return {};
}

// Context switches of both processes per packet back, from `before` (own, peer's) on.
void CountSwitches(benchmark::State& state, std::pair<Switches, Switches> before, Switches own, Switches peer,
                   double perIteration)
{
    const double packets = static_cast<double>(state.iterations()) * perIteration;
    if (packets <= 0) return;
    state.counters["ctx_switches"] =
        static_cast<double>(own.all - before.first.all + peer.all - before.second.all) / packets;
    state.counters["ctx_waits"] =
        static_cast<double>(own.waits - before.first.waits + peer.waits - before.second.waits) / packets;
}

// The single round trips in microseconds of every run of a benchmark ("RoundTrip/16"), for the
// closing comparison.
std::map<std::string, std::vector<double>> g_roundTrips;

using RoundTripClock = std::chrono::steady_clock;

double MicrosSince(RoundTripClock::time_point start)
{
    return std::chrono::duration<double, std::micro>(RoundTripClock::now() - start).count();
}

// The run's single round trips as counters, kept for the comparison under `name`.
void ReportRoundTrips(benchmark::State& state, const std::string& name, std::vector<double>& micros)
{
    ReportWaits(state, "rt", micros, "_us");
    std::vector<double>& all = g_roundTrips[name + "/" + std::to_string(state.range(0))];
    all.insert(all.end(), micros.begin(), micros.end());
}

void BusRoundTrip(benchmark::State& state, Bus& b, Counter& counter, int32_t target, const std::string& name)
{
    std::string payload(static_cast<size_t>(state.range(0)), 'x');
    std::vector<double> micros;
    micros.reserve(1 << 16);
    const std::pair<Switches, Switches> before{OwnSwitches(), PeerSwitches(b)};
    for (auto _ : state) {
        const RoundTripClock::time_point start = RoundTripClock::now();
        const uint64_t next = counter.Count() + 1;
        b.bus->Send(payload.data(), static_cast<uint32_t>(payload.size()), b.self, target, 500);
        counter.WaitFor(next);
        micros.push_back(MicrosSince(start));
    }
    const Switches own = OwnSwitches();
    CountSwitches(state, before, own, PeerSwitches(b), 1);
    state.SetItemsProcessed(state.iterations());
    ReportRoundTrips(state, name, micros);
}

// Both ends listen with hooks of the bus's source: the packet is handled on the thread that
// receives it.
void RoundTrip(benchmark::State& state)
{
    Bus& b = TheBus();
    BusRoundTrip(state, b, b.counter, b.id, "RoundTrip");
}
BENCHMARK(RoundTrip)->Arg(16)->Arg(4096)->UseRealTime()->Repetitions(5);

// Both ends listen through an event host, as message objects do: one more thread each way.
void RoundTripHosted(benchmark::State& state)
{
    Bus& b = TheBus();
    // Listening only while it runs: every packet on the bus wakes these hosts.
    KOSRef<KOSEventSource> source;
    b.bus->GetEventSource(source.out());
    b.host->AddListener(source.get(), b.listener.get());
    b.Command("echo bench-hosted\n", "echoing");
    BusRoundTrip(state, b, b.hostedCounter, b.hostedId, "RoundTripHosted");
    b.Command("unecho\n", "unechoed");
    b.host->RemoveListener(source.get(), b.listener.get());
}
BENCHMARK(RoundTripHosted)->Arg(16)->UseRealTime()->Repetitions(5);

void Throughput(benchmark::State& state)
{
    Bus& b = TheBus();
    std::string payload(static_cast<size_t>(state.range(0)), 'x');
    constexpr uint64_t kWindow = 256;
    const std::pair<Switches, Switches> before{OwnSwitches(), PeerSwitches(b)};
    for (auto _ : state) {
        const uint64_t start = b.counter.Count();
        for (uint64_t i = 0; i < kWindow; ++i)
            b.bus->Send(payload.data(), static_cast<uint32_t>(payload.size()), b.self, b.id, 500);
        b.counter.WaitFor(start + kWindow);
    }
    const Switches own = OwnSwitches();
    CountSwitches(state, before, own, PeerSwitches(b), kWindow);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kWindow));
}
BENCHMARK(Throughput)->Arg(16)->Arg(4096)->UseRealTime()->Repetitions(5);

// A connection that never reads: the host writes every relayed packet to it too, and its
// socket is full from the start.
int g_stalled = -1;

void RoundTripStalledPeer(benchmark::State& state)
{
    Bus& b = TheBus();
    if (g_stalled < 0) {
        g_stalled = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int small = 4096;
        ::setsockopt(g_stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(KOSReadBusPort()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(g_stalled, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
        // Packets nobody answers, enough to fill what the sockets buffer on the way to it.
        std::string filler(4096, 'f');
        for (int i = 0; i < 512; ++i)
            b.bus->Send(filler.data(), static_cast<uint32_t>(filler.size()), b.self, b.id, 502);
        // One echo behind them: every process has handled the filler before the measure starts.
        const uint64_t next = b.counter.Count() + 1;
        b.bus->Send(filler.data(), 16, b.self, b.id, 500);
        b.counter.WaitFor(next);
    }
    BusRoundTrip(state, b, b.counter, b.id, "RoundTripStalledPeer");
}
BENCHMARK(RoundTripStalledPeer)->Arg(16)->UseRealTime()->Repetitions(5);

// ---- message objects ----

// A second echoing process, holding the host object that the first one's clients greet.
struct ObjectHostPeer {
    ObjectHostPeer(const std::string& install)
    {
        SpawnPeer(install, &pid, &toPeer, &fromPeer);
    }
    ~ObjectHostPeer()
    {
        Command("stop\n", "stopped");
        waitpid(pid, nullptr, 0);
        close(toPeer);
        close(fromPeer);
    }
    std::string Command(const char* line, const std::string& answer)
    {
        return PeerCommand(toPeer, fromPeer, line, answer);
    }
    pid_t pid = -1;
    int toPeer = -1, fromPeer = -1;
};
ObjectHostPeer* g_objectHost = nullptr;

// A client message object made in the echoing process until the host object (in another
// process) has answered its greeting, as a program makes several while it starts: single
// creations (`create_median_us` ...), each one replacing the one before.
void MessageObjectCreation(benchmark::State& state)
{
    Bus& b = TheBus();
    if (g_objectHost == nullptr) {
        g_objectHost = new ObjectHostPeer(b.root + "/install");
        g_objectHost->Command("start\n", "started");
        for (int attempt = 0; g_objectHost->Command("id\n", "id") == "id -1"; ++attempt) {
            if (attempt == 300) std::abort();
            usleep(100 * 1000);
        }
        if (g_objectHost->Command("host Board\n", "object").empty()) std::abort();
    }
    std::vector<double> micros;
    for (auto _ : state) {
        const RoundTripClock::time_point start = RoundTripClock::now();
        if (b.Command("client Board\n", "object").rfind("object failed", 0) == 0) {
            state.SkipWithError("the client object was not made");
            return;
        }
        micros.push_back(MicrosSince(start));
    }
    ReportWaits(state, "create", micros, "_us");
}
BENCHMARK(MessageObjectCreation)->UseRealTime()->Iterations(200)->Repetitions(3);

// ---- joins while another user churns connections ----

// A join of the own user: connect to the host, ask for the connection's id, read the answer.
// False when it takes longer than 10 s.
bool JoinOnce(int32_t port)
{
    // Connected as the client connects.
    const int fd = KOSConnectBusHost(port, 10000);
    if (fd < 0) return false;
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    uint8_t request[KOS_MESSAGE_BUS_REQUEST_SIZE] = {};
    const std::u16string name = KOS_MESSAGE_BUS_CLIENT_ID_NAME;
    for (size_t i = 0; i < name.size(); ++i) request[4 + 2 * i] = static_cast<uint8_t>(name[i]);
    KOSRef<KOSMessageBusPacket> packet(KOSMessageBusPacket::Create(KOS_MESSAGE_BUS_ID_NONE, KOS_MESSAGE_BUS_ID_BUS,
                                                                   KOS_MESSAGE_BUS_REGISTER, request, sizeof request));
    const uint32_t size = KOSLoadLittleEndianU32(packet->GetBytes());
    bool answered = false;
    if (::send(fd, packet->GetBytes(), size, MSG_NOSIGNAL) == static_cast<ssize_t>(size)) {
        // The answer is the first packet on a new connection: the header and an 8-byte payload.
        uint8_t answer[KOS_MESSAGE_BUS_OVERHEAD + 8];
        answered = ::recv(fd, answer, sizeof answer, MSG_WAITALL) == static_cast<ssize_t>(sizeof answer) &&
                   KOSLoadLittleEndianU32(answer + 12) == KOS_MESSAGE_BUS_REGISTERED;
    }
    ::close(fd);
    return answered;
}

// Joins of the own user while range(0) processes of another user connect to the host and close
// again as fast as they can. Needs root (each churner takes another user id in a child).
// foreign_per_second: the connections the churners made per second; join_max_ms: the slowest
// join of the run.
void JoinDuringForeignChurn(benchmark::State& state)
{
    if (::geteuid() != 0) {
        state.SkipWithError("needs root to make connections as another user");
        return;
    }
    TheBus();
    const int32_t port = KOSReadBusPort();
    int stop[2], counts[2];
    if (pipe(stop) != 0 || pipe(counts) != 0) std::abort();
    std::vector<pid_t> churners;
    for (int64_t i = 0; i < state.range(0); ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            ::close(stop[1]);
            if (::setgroups(0, nullptr) != 0 || ::setgid(54321) != 0 || ::setuid(54321) != 0) ::_exit(2);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(port));
            address.sin_addr.s_addr = htonl(KOS_SOCKET_LOOPBACK_ADDRESS);
            uint64_t made = 0;
            for (pollfd told{stop[0], POLLIN, 0}; ::poll(&told, 1, 0) == 0;) {
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) ++made;
                ::close(fd);
            }
            ::_exit(::write(counts[1], &made, sizeof made) == sizeof made ? 0 : 3);
        }
        churners.push_back(pid);
    }
    ::close(stop[0]);
    ::close(counts[1]);
    usleep(200 * 1000); // the churn is under way
    const auto start = std::chrono::steady_clock::now();
    double slowest = 0;
    int64_t failed = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        if (!JoinOnce(port)) ++failed;
        slowest = std::max(slowest,
                           std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() + 0.2;
    ::close(stop[1]);
    uint64_t total = 0;
    for (pid_t pid : churners) {
        waitpid(pid, nullptr, 0);
        uint64_t made = 0;
        if (::read(counts[0], &made, sizeof made) == sizeof made) total += made;
    }
    ::close(counts[0]);
    if (failed > 0) state.SkipWithError("joins failed");
    state.counters["foreign_per_second"] = static_cast<double>(total) / seconds;
    state.counters["join_max_ms"] = slowest;
}
BENCHMARK(JoinDuringForeignChurn)->Arg(0)->Arg(4)->UseRealTime()->MinTime(3.0)->Repetitions(3);

// ---- the floor: plain loopback TCP between two processes ----

struct Floor {
    pid_t child = -1;
    int fd = -1;
};
Floor g_floor;

// Forks the echoing child; called before any thread exists.
void StartFloor()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    g_floor.child = fork();
    if (g_floor.child == 0) {
        const int fd = ::accept(listener, nullptr, nullptr);
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) _exit(0);
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = ::send(fd, buffer + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
                if (w <= 0) _exit(0);
                done += w;
            }
        }
    }
    ::close(listener);
    g_floor.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(g_floor.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::connect(g_floor.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
}

void ReceiveFloor(size_t bytes)
{
    char buffer[65536];
    while (bytes > 0) {
        const ssize_t n = ::recv(g_floor.fd, buffer, std::min(bytes, sizeof buffer), 0);
        if (n <= 0) std::abort();
        bytes -= static_cast<size_t>(n);
    }
}

void FloorRoundTrip(benchmark::State& state)
{
    const std::string payload(static_cast<size_t>(state.range(0)), 'x');
    std::vector<double> micros;
    micros.reserve(1 << 16);
    const std::pair<Switches, Switches> before{OwnSwitches(), ReadSwitches(g_floor.child)};
    for (auto _ : state) {
        const RoundTripClock::time_point start = RoundTripClock::now();
        if (::send(g_floor.fd, payload.data(), payload.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(payload.size()))
            std::abort();
        ReceiveFloor(payload.size());
        micros.push_back(MicrosSince(start));
    }
    const Switches own = OwnSwitches();
    CountSwitches(state, before, own, ReadSwitches(g_floor.child), 1);
    state.SetItemsProcessed(state.iterations());
    ReportRoundTrips(state, "FloorRoundTrip", micros);
}
BENCHMARK(FloorRoundTrip)->Arg(16)->UseRealTime()->Repetitions(5);

void FloorThroughput(benchmark::State& state)
{
    const std::string payload(static_cast<size_t>(state.range(0)), 'x');
    constexpr int kWindow = 256;
    const std::pair<Switches, Switches> before{OwnSwitches(), ReadSwitches(g_floor.child)};
    for (auto _ : state) {
        for (int i = 0; i < kWindow; ++i)
            if (::send(g_floor.fd, payload.data(), payload.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(payload.size()))
                std::abort();
        ReceiveFloor(payload.size() * kWindow);
    }
    const Switches own = OwnSwitches();
    CountSwitches(state, before, own, ReadSwitches(g_floor.child), kWindow);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kWindow));
}
BENCHMARK(FloorThroughput)->Arg(16)->UseRealTime()->Repetitions(5);

// Keeps the medians of the runs for the closing comparison.
class MedianReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.aggregate_name != "median") continue;
            Median& m = medians[run.run_name.function_name + "/" + run.run_name.args];
            m.seconds = run.GetAdjustedRealTime();
            auto items = run.counters.find("items_per_second");
            if (items != run.counters.end()) m.perSecond = items->second;
            auto switches = run.counters.find("ctx_switches");
            if (switches != run.counters.end()) m.switches = switches->second;
            auto waits = run.counters.find("ctx_waits");
            if (waits != run.counters.end()) m.waits = waits->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    struct Median {
        double seconds = 0, perSecond = 0, switches = 0, waits = 0;
    };
    std::map<std::string, Median> medians;
};

void PrintComparison(const MedianReporter& reporter)
{
    auto find = [&](const std::string& name) {
        auto it = reporter.medians.find(name);
        return it == reporter.medians.end() ? MedianReporter::Median{} : it->second;
    };
    const auto bus = find("RoundTrip/16"), floor = find("FloorRoundTrip/16");
    const auto busRate = find("Throughput/16"), floorRate = find("FloorThroughput/16");
    const auto stalled = find("RoundTripStalledPeer/16"), hosted = find("RoundTripHosted/16");
    std::printf("\nsingle round trips of all repetitions (16-byte payload; median, 99th percentile, worst):\n");
    auto trips = [](const std::string& name) {
        auto it = g_roundTrips.find(name);
        return it == g_roundTrips.end() ? std::vector<double>{} : it->second;
    };
    const std::vector<double> busTrips = trips("RoundTrip/16"), floorTrips = trips("FloorRoundTrip/16");
    for (const auto& [name, label] : {std::pair<std::string, const char*>{"RoundTrip/16", "bus"},
                                      {"RoundTripHosted/16", "through event hosts"},
                                      {"RoundTripStalledPeer/16", "beside a stalled peer"},
                                      {"FloorRoundTrip/16", "floor (loopback TCP)"}}) {
        const std::vector<double> micros = trips(name);
        if (!micros.empty())
            std::printf("  %-22s %8.1f us %9.1f us %9.1f us  (%zu round trips)\n", label, WaitMedian(micros),
                        WaitQuantile(micros, 0.99), *std::max_element(micros.begin(), micros.end()), micros.size());
    }
    if (!busTrips.empty() && !floorTrips.empty())
        std::printf("  median round trip      %.2f x the floor's median, measured in this run (goal at most 2)\n",
                    WaitMedian(busTrips) / WaitMedian(floorTrips));
    std::printf("\nmedians of the repetitions' means, bus against the floor (16-byte payload):\n");
    if (floor.seconds > 0)
        std::printf("  round trip          %.1f x the floor (mean per iteration)\n", bus.seconds / floor.seconds);
    if (floorRate.perSecond > 0)
        std::printf("  throughput          %.0f %% of the floor (goal at least 40 %%)\n",
                    100.0 * busRate.perSecond / floorRate.perSecond);
    std::printf("  context switches    %.1f per round trip, %.1f of them waits (floor %.1f, goal at most 6)\n",
                bus.switches, bus.waits, floor.switches);
    if (floor.seconds > 0)
        std::printf("  through event hosts %.1f x the floor, %.1f context switches per round trip\n",
                    hosted.seconds / floor.seconds, hosted.switches);
    if (bus.seconds > 0 && stalled.seconds > 0)
        std::printf("  stalled peer        %.2f x the round trip without it (goal at most 2)\n",
                    stalled.seconds / bus.seconds);
}

} // namespace

// The echoing process and the rendezvous go with the benchmarks.
int main(int argc, char** argv)
{
    StartFloor();
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintComparison(reporter);
    benchmark::Shutdown();
    delete g_objectHost;
    delete g_bus;
    if (g_stalled >= 0) ::close(g_stalled);
    ::close(g_floor.fd);
    waitpid(g_floor.child, nullptr, 0);
    return 0;
}
