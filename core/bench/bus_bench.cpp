// The message bus between two processes: this process is the system process (a whole core with
// the bus host), a buspeer process is the client that echoes every packet sent to a name.
// RoundTrip: one packet there and its echo back, one at a time. Throughput: a window of packets
// in flight, counted when their echoes are back.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>

#include "KOSCoreImpl.h"
#include "KOSMessagePacket.h"
#include "kos/KOSMessageBus.h"
#include "kpl/named.h"
#include "kpl/text.h"

extern char** environ;

namespace {

class Counter final : public KOSEventListenerCallback {
public:
    void OnEvent(KOSEvent* event) override
    {
        const KOS_MESSAGE_OBJECT_EVENT_DATA* r = KOSGetMessageObjectRecord(event);
        if (r == nullptr || r->messageCode != 501) return;
        std::lock_guard lock(mutex);
        ++echoes;
        changed.notify_all();
    }
    void WaitFor(uint64_t count)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return echoes >= count; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t echoes = 0;
};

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
        // Packets that claim the bus itself as source are not handed to message objects: the
        // benchmark speaks from an id of its own.
        self = bus->LookupId(nullptr, true);
        KOSRef<KOSEventSource> source;
        bus->GetEventSource(source.out());
        events->CreateEventListener(&counter, false, listener.out());
        events->CreateEventHost(host.out());
        host->AddListener(source.get(), listener.get());

        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
        std::string program = KAVRA_BUSPEER, role = "client", install = root + "/install";
        char* argv[] = {program.data(), role.data(), install.data(), nullptr};
        if (posix_spawn(&peer, program.c_str(), &actions, nullptr, argv, environ) != 0) std::abort();
        close(in[0]);
        close(out[1]);
        toPeer = in[1];
        fromPeer = out[0];
        Command("start\n", "started");
        Command("echo bench\n", "echoing");
    }
    ~Bus()
    {
        Command("stop\n", "stopped");
        waitpid(peer, nullptr, 0);
        KOSRef<KOSEventSource> source;
        bus->GetEventSource(source.out());
        host->RemoveListener(source.get(), listener.get());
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
    // Sends a line and reads until an answer starting with `answer` arrives.
    void Command(const char* line, const std::string& answer)
    {
        if (write(toPeer, line, std::strlen(line)) < 0) std::abort();
        std::string got;
        char c;
        while (read(fromPeer, &c, 1) == 1) {
            if (c != '\n') {
                got.push_back(c);
                continue;
            }
            if (got.rfind(answer, 0) == 0) return;
            got.clear();
        }
    }

    std::string root;
    KOSCoreImpl* core = nullptr;
    KOSRef<KOSMessageBus> bus;
    KOSRef<KOSEventListener> listener;
    KOSRef<KOSEventHost> host;
    Counter counter;
    int32_t id = -1;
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

void RoundTrip(benchmark::State& state)
{
    Bus& b = TheBus();
    std::string payload(static_cast<size_t>(state.range(0)), 'x');
    for (auto _ : state) {
        uint64_t next;
        {
            std::lock_guard lock(b.counter.mutex);
            next = b.counter.echoes + 1;
        }
        b.bus->Send(payload.data(), static_cast<uint32_t>(payload.size()), b.self, b.id, 500);
        b.counter.WaitFor(next);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RoundTrip)->Arg(16)->Arg(4096)->UseRealTime();

void Throughput(benchmark::State& state)
{
    Bus& b = TheBus();
    std::string payload(static_cast<size_t>(state.range(0)), 'x');
    constexpr uint64_t kWindow = 256;
    for (auto _ : state) {
        uint64_t start;
        {
            std::lock_guard lock(b.counter.mutex);
            start = b.counter.echoes;
        }
        for (uint64_t i = 0; i < kWindow; ++i)
            b.bus->Send(payload.data(), static_cast<uint32_t>(payload.size()), b.self, b.id, 500);
        b.counter.WaitFor(start + kWindow);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kWindow));
}
BENCHMARK(Throughput)->Arg(16)->Arg(4096)->UseRealTime();

} // namespace

// The echoing process and the rendezvous go with the benchmarks.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_bus;
    return 0;
}
