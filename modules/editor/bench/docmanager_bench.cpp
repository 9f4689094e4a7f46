// A document manager opening and saving the benchmark notebook (100 pages, 50,000 ink strokes;
// BenchNotebook.h) on its worker, from the call to the end notice, while a probe asks the window
// thread every 10 ms for a turn: `stall_ms` is the longest the window thread left a probe waiting,
// until the end of the operation and of the replaced notebook's release after an open.
// `release_ms` is the longest that release went on after the open's end notice; `faults` the
// process's page faults per open or read (fresh memory the allocator hands out is one fault every
// 4 KiB, costly on virtual machines). The process's first open is timed apart (`first_ms`, its
// window-thread wait counted in `stall_ms`): it grows the heaps to hold two notebooks, the shown one
// and the one being read, which later opens find in place; the figure is the opens after it, as
// ink_bench's open is measured once its memory is in place.
// The core runs from a temporary install with the modules the editor needs, on the headless
// display.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../objectmodel/bench/BenchNotebook.h"
#include "DocumentRecorders.h"
#include "KOMDocumentManagerImpl.h"
#include "KOMEditorGlobals.h"
#include "KOMSettingsManagerImpl.h"
#include "WaitTimes.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKWindow.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kic/KICActivityWizard.h"
#include "kom/KOMTypes.h"
#include "kos/KOSCore.h"
#include "kpl/display.h"
#include "kpl/named.h"
#include "kpl/registry.h"
#include "kpl/text.h"
#include "kpl/time.h"
#include "kpl/window.h"
#include "kws/KWSWindowEvents.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"

namespace {

using Clock = std::chrono::steady_clock;

// Page faults of the whole process so far (every thread's).
long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

bool BenchApplicationCallback(void*, uint32_t kind, KOS_APPLICATION_MESSAGE* message)
{
    if (kind != KOS_APP_KIND_APPLICATION_MESSAGE) return true;
    auto function = reinterpret_cast<bool (*)(void*)>(message->code);
    return function(reinterpret_cast<void*>(message->word1));
}

// Posts a command to the host window every 10 ms once the previous one was served, and keeps
// the longest wait.
class Probe final : public KOSEventListenerCallback {
public:
    explicit Probe(KWSWindow* host) : m_host(host)
    {
        m_command = KDKWindowSystem->AllocateCommandID();
        KDKEventFactory->CreateEventListener(this, false, &m_listener);
        m_host->AddListener(m_listener.Get());
    }
    ~Probe() override
    {
        m_host->RemoveListener(m_listener.Get());
        KDKWindowSystem->FreeCommandID(m_command);
    }
    void Start()
    {
        m_stop = false;
        m_longest = 0;
        m_thread = std::thread([this] {
            while (!m_stop) {
                m_served = false;
                const Clock::time_point posted = Clock::now();
                KDKWindowSystem->PostCommand(m_host, m_command);
                while (!m_served && !m_stop) std::this_thread::sleep_for(std::chrono::microseconds(200));
                const double waited = std::chrono::duration<double, std::milli>(Clock::now() - posted).count();
                if (m_served && waited > m_longest) m_longest = waited;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    // The longest wait, in ms.
    double Stop()
    {
        m_stop = true;
        m_thread.join();
        return m_longest;
    }
    void OnEvent(KOSEvent* event) override
    {
        const KOS_EVENT_DATA* data = event->GetData();
        if (KWSEventFamilyOf(data->code) == KWS_FAMILY_COMMAND && KWSEventCodeOf(data->code) == KWS_COMMAND_COMMAND &&
            static_cast<const KWS_COMMAND_EVENT_DATA*>(data)->command == m_command)
            m_served = true;
    }

private:
    KWSWindow* m_host;
    uint16_t m_command = 0;
    KDKPtr<KOSEventListener> m_listener;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_served{false};
    std::atomic<double> m_longest{0};
};

struct Bench {
    Bench()
    {
        namespace fs = std::filesystem;
        std::string folder = (fs::temp_directory_path() / "kavra-docmanager-bench.XXXXXX").string();
        if (mkdtemp(folder.data()) == nullptr) return;
        root = folder;
        const std::string stage = KAVRA_STAGE_DIR, install = root + "/install";
        fs::create_directories(install + "/system");
        fs::copy_file(stage + "/libkavracore.so", install + "/libkavracore.so");
        fs::copy(stage + "/resources", install + "/resources");
        for (const char* module : {"framekit.so", "paintkit.so", "docmodel.so", "mediakit.so", "helpview.so",
                                   "assetmodel.so", "packstore.so", "lessonbuilder.so"})
            fs::copy_file(stage + "/system/" + module, install + "/system/" + module);
        for (const auto& [name, sub] : {std::pair{"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
                                        {"XDG_RUNTIME_DIR", "runtime"}, {"TMPDIR", "tmp"}}) {
            fs::create_directory(root + "/" + sub);
            setenv(name, (root + "/" + sub).c_str(), 1);
        }
        kpl::RegSetHivePath(kpl::HKEY_CURRENT_USER, root + "/user.db");
        rendezvous = "kavra-docmanager-bench-" + std::to_string(getpid());
        setenv("KAVRA_BUS_RENDEZVOUS", rendezvous.c_str(), 1);
        setenv("KAVRA_BUS_PORT", std::to_string(50009 + (getpid() % 1000) * 10).c_str(), 1);
        kpl::SelectDisplayBackend(kpl::DisplayBackend::Headless);
        library = dlopen((install + "/libkavracore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        auto create = library != nullptr ? reinterpret_cast<KOSCreateCoreProc>(dlsym(library, "CreateCore")) : nullptr;
        core = create != nullptr ? create(2) : nullptr;
        if (core == nullptr) return;
        const GUID wanted[] = {IID_KWSWindowManager,   IID_KWSWindowFactory,         IID_KWSWindowSystem,
                               IID_KGSGraphicsFactory, IID_KGSGraphicsManager,       IID_KOMObjectFactory,
                               IID_KOMSerializerManager, IID_KOMInkRecognitionManager, IID_KICActivityWizardFactory};
        if (!core->Start(KOS_START_SERVICES, BenchApplicationCallback, nullptr, wanted, std::size(wanted))) return;
        coreRoot = core->GetRoot();
        if (!KDKConnectCore(coreRoot, u"canvasedit.krf") || !KDKConnectWindowSystem()) return;
        KOMResolveEditorEventTypes();
        KDKEventManager::Startup();
        KOMEditorState& state = KOMEditorModule();
        state.settingsManager.Attach(KOMSettingsManagerImpl::Create());
        KDKPtr<KOSInterface> service;
        KDKPtr<KOMObjectFactory> objects;
        if (coreRoot->GetService(&IID_KOMSerializerManager, &service))
            service->QueryInterface(&IID_KOMSerializerManager, reinterpret_cast<void**>(&state.serializerManager));
        if (coreRoot->GetService(&IID_KOMObjectFactory, &service))
            service->QueryInterface(&IID_KOMObjectFactory, reinterpret_cast<void**>(&objects));
        if (!objects.IsValid() || !state.serializerManager.IsValid()) return;

        path = kpl::FromUtf8(root + "/lesson.ink");
        {
            KDKPtr<KOMDocumentObject> notebook = MakeBenchNotebook(objects.Get());
            KDKPtr<KOSList> list;
            KDKObjectFactory->CreateList(&list);
            list->AddTail(notebook.Get());
            KDKPtr<KOMSerializer> ink;
            if (!state.serializerManager->GetSerializer(u"ink", &ink) ||
                ink->Save(list.Get(), path.c_str(), 0, 0, nullptr, nullptr, 1) != 0)
                return;
        }
        if (!KDKWindowFactory->CreateWindow(u"Notebook", 0, 0, 800, 600, KWS_STYLE_VISIBLE, 0, nullptr, &host)) return;
        manager.Attach(KOMDocumentManagerImpl::Create(u"Notebook", host.Get(), KOM_DM_OPEN));
        if (!manager.IsValid()) return;
        control.Attach(new RecordingControl());
        manager->AddControl(control.Get());
        probe = new Probe(host.Get());
        // Neither the host window's first paint (fonts, the painter's first surfaces) nor the
        // window thread's allocator sorting out the freed generated notebook (tens of thousands
        // of small blocks, merged on the first larger request: 30 to 60 ms) is the open's: both
        // are done before any figure is taken, as in a program whose window is on the screen
        // before a notebook is opened.
        const uint64_t settled = kpl::GetTickCount64() + 500;
        Serve([&] { return kpl::GetTickCount64() >= settled; });
        malloc_trim(0);
        ready = true;
    }
    ~Bench()
    {
        delete probe;
        if (manager.IsValid()) manager->RemoveControl(control.Get());
        manager.Release();
        if (host.IsValid()) {
            host->Close();
            Serve([&] { return !host->IsVisible(); });
        }
        host.Release();
        KDKEventManager::Shutdown();
        KOMClearEditorModule();
        KDKDisconnectWindowSystem();
        KDKDisconnectCore();
        if (coreRoot != nullptr) coreRoot->Release();
        if (core != nullptr) {
            core->Stop();
            core->Release();
        }
        if (library != nullptr) dlclose(library);
        kpl::RegSetHivePath(kpl::HKEY_CURRENT_USER, "");
        kpl::UnlinkNamedObject(kpl::NamedKind::Mutex, rendezvous);
        kpl::UnlinkNamedObject(kpl::NamedKind::Section, rendezvous);
        if (!root.empty()) std::filesystem::remove_all(root);
    }

    // Serves the window thread's messages until `done` holds.
    static void Serve(const std::function<bool()>& done)
    {
        const uint64_t end = kpl::GetTickCount64() + 120000;
        while (!done() && kpl::GetTickCount64() < end) {
            kpl::MSG message{};
            while (kpl::PeekMessage(&message, nullptr, 0, 0, kpl::PM_REMOVE)) {
                kpl::TranslateMessage(&message);
                kpl::DispatchMessage(&message);
            }
            kpl::MsgWaitForMultipleObjects(0, nullptr, false, 1, kpl::QS_ALLINPUT);
        }
    }
    struct Timing {
        double took = 0;     // s, from `start` to the end notice
        double longest = 0;  // ms, the probe's longest wait
        double released = 0; // ms, from the end notice until the replaced notebook is freed
    };
    // Runs `start`, then serves the window thread until the worker's end notice, the host window
    // is enabled again and the replaced notebook is freed.
    Timing Run(const std::function<void()>& start)
    {
        const size_t ends = control->log.Count("OnLoadEnd") + control->log.Count("OnSaveEnd");
        probe->Start();
        const Clock::time_point begin = Clock::now();
        start();
        Serve([&] { return control->log.Count("OnLoadEnd") + control->log.Count("OnSaveEnd") > ends; });
        const Clock::time_point ended = Clock::now();
        Serve([&] { return host->IsEnabled() && !manager->EventManager()->IsProcessing() && !manager->IsReleasing(); });
        Timing t;
        t.took = std::chrono::duration<double>(ended - begin).count();
        t.released = std::chrono::duration<double, std::milli>(Clock::now() - ended).count();
        t.longest = probe->Stop();
        return t;
    }

    std::string root;
    std::string rendezvous;
    void* library = nullptr;
    KOSCore* core = nullptr;
    KOSRoot* coreRoot = nullptr;
    std::u16string path;
    KDKPtr<KWSWindow> host;
    KDKPtr<KOMDocumentManagerImpl> manager;
    KDKPtr<RecordingControl> control;
    Probe* probe = nullptr;
    bool ready = false;
};

// Made by the first benchmark and let go at the end of main: the window thread's message queue
// belongs to the thread and is gone by the time static objects are destroyed, so a host window
// closed then would never be destroyed and the window module's stop would wait for it.
std::unique_ptr<Bench> g_bench;

Bench& Shared()
{
    if (!g_bench) g_bench = std::make_unique<Bench>();
    return *g_bench;
}

void BM_DocumentManagerOpen(benchmark::State& state)
{
    Bench& b = Shared();
    if (!b.ready) {
        state.SkipWithError("no core");
        return;
    }
    double stall = 0, released = 0;
    const Bench::Timing first = b.Run([&] { b.manager->Open(b.path.c_str(), 0); });
    stall = first.longest;
    released = first.released;
    const long faults = MinorFaults();
    std::vector<double> opens;
    for (auto _ : state) {
        const Bench::Timing t = b.Run([&] { b.manager->Open(b.path.c_str(), 0); });
        state.SetIterationTime(t.took);
        opens.push_back(t.took * 1000.0);
        stall = std::max(stall, t.longest);
        released = std::max(released, t.released);
    }
    ReportWaits(state, "open", opens, "_ms");
    state.counters["faults"] = static_cast<double>(MinorFaults() - faults) / static_cast<double>(state.iterations());
    KDKPtr<KOMDocumentObject> document;
    if (!b.manager->GetDocument(&document) || document->GetChildCount() != 100) state.SkipWithError("not opened");
    state.counters["stall_ms"] = stall;
    state.counters["release_ms"] = released;
    state.counters["first_ms"] = first.took * 1000.0;
}
BENCHMARK(BM_DocumentManagerOpen)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

// The notebook read by the native serializer alone, in the same process and with the same modules
// as the manager's open: the measure the open is compared with (each iteration frees the notebook
// read before, as ink_bench does).
void BM_SerializerRead(benchmark::State& state)
{
    Bench& b = Shared();
    KDKPtr<KOMSerializer> ink;
    if (!b.ready || !KOMEditorModule().serializerManager->GetSerializer(u"ink", &ink)) {
        state.SkipWithError("no core");
        return;
    }
    const long faults = MinorFaults();
    for (auto _ : state) {
        KDKPtr<KOSList> loaded;
        KDKObjectFactory->CreateList(&loaded);
        if (ink->Load(loaded.Get(), b.path.c_str(), nullptr, nullptr, 1) != 0) state.SkipWithError("read failed");
    }
    state.counters["faults"] = static_cast<double>(MinorFaults() - faults) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SerializerRead)->Unit(benchmark::kMillisecond)->Iterations(8);

// The probe alone: how long the window thread keeps a probe waiting with nothing to do.
void BM_WindowThreadIdle(benchmark::State& state)
{
    Bench& b = Shared();
    if (!b.ready) {
        state.SkipWithError("no core");
        return;
    }
    double stall = 0;
    for (auto _ : state) {
        b.probe->Start();
        const uint64_t end = kpl::GetTickCount64() + 1000;
        b.Serve([&] { return kpl::GetTickCount64() >= end; });
        stall = std::max(stall, b.probe->Stop());
        state.SetIterationTime(1.0);
    }
    state.counters["stall_ms"] = stall;
}
BENCHMARK(BM_WindowThreadIdle)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_DocumentManagerSave(benchmark::State& state)
{
    Bench& b = Shared();
    if (!b.ready) {
        state.SkipWithError("no core");
        return;
    }
    b.Run([&] { b.manager->Open(b.path.c_str(), 0); });
    double stall = 0;
    std::vector<double> saves;
    for (auto _ : state) {
        const Bench::Timing t = b.Run([&] { b.manager->SaveDocumentAs(false, false); });
        state.SetIterationTime(t.took);
        saves.push_back(t.took * 1000.0);
        stall = std::max(stall, t.longest);
    }
    ReportWaits(state, "save", saves, "_ms");
    state.counters["stall_ms"] = stall;
}
BENCHMARK(BM_DocumentManagerSave)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_bench.reset();
    return 0;
}
