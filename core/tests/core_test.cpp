// The core library as a program sees it: loaded by path, CreateCore, the root's services, runs.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kos/KOSCore.h"
#include "kos/KOSEvent.h"
#include "kos/KOSObjectFactory.h"
#include "kos/KOSService.h"
#include "kos/KOSSystem.h"
#include "kpl/registry.h"
#include "kpl/text.h"
#include "TemporaryInstall.h"
#include "TestObjects.h"

namespace fs = std::filesystem;

namespace {

const std::string kCoreLibrary = std::string(KAVRA_STAGE_DIR) + "/libkavracore.so";

// Loads the core from an install tree of the suite's own, a copy of the staged library in a
// temporary folder, so that the core's settings and folders (the machine hive in <install>/var,
// the user's hive, data and runtime folders) land in temporary folders too.
class CoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_temporary = new TemporaryInstall("kavracore", KAVRA_STAGE_DIR);
        s_root = s_temporary->Root();
        s_install = s_temporary->Install();
    }
    static void TearDownTestSuite()
    {
        delete s_temporary;
        s_temporary = nullptr;
    }

    void SetUp() override
    {
        handle = dlopen((s_install + "/libkavracore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        createCore = reinterpret_cast<KOSCreateCoreProc>(dlsym(handle, "CreateCore"));
        ASSERT_NE(createCore, nullptr);
    }
    void TearDown() override
    {
        if (handle) dlclose(handle);
    }

    static inline TemporaryInstall* s_temporary = nullptr;
    static inline std::string s_root, s_install;
    void* handle = nullptr;
    KOSCreateCoreProc createCore = nullptr;
};

TEST_F(CoreTest, OneCorePerProcessAndItsRootHandsOutTheObjectFactory)
{
    KOSCore* core = createCore(2);
    ASSERT_NE(core, nullptr);
    KOSCore* again = createCore(1); // flags of a second call are ignored
    EXPECT_EQ(again, core);
    KOSRoot* root = core->GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetFlags(), 2u);

    KOSInterface* service = nullptr;
    ASSERT_TRUE(root->GetService(&IID_KOSObjectFactory, &service));
    auto* factory = static_cast<KOSObjectFactory*>(service);
    KOSString* s = nullptr;
    ASSERT_TRUE(factory->CreateString(u"hello", &s));
    EXPECT_EQ(s->GetLength(), 5u);
    s->Release();
    factory->Release();

    void* query = nullptr;
    EXPECT_TRUE(core->QueryInterface(&IID_KOSCore, &query));
    EXPECT_EQ(core->Release(), 2u); // the query's reference
    root->Release();
    EXPECT_EQ(again->Release(), 1u);
    EXPECT_EQ(core->Release(), 0u);

    // After the last release a new core is built.
    KOSCore* fresh = createCore(2);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->Release(), 0u);
}

struct Recorder {
    std::vector<uintptr_t> codes;
    static bool Callback(void* context, uint32_t kind, KOS_APPLICATION_MESSAGE* message)
    {
        EXPECT_EQ(kind, KOS_APP_KIND_CORE_NOTIFICATION);
        static_cast<Recorder*>(context)->codes.push_back(message->code);
        return true;
    }
};

TEST_F(CoreTest, PlaceholdersExpandFromTheCorePackages)
{
    KOSCore* core = createCore(2);
    ASSERT_NE(core, nullptr);
    KOSRoot* root = core->GetRoot();
    KOSInterface* service = nullptr;
    ASSERT_TRUE(root->GetService(&IID_KOSObjectFactory, &service));
    KOSString* expanded = nullptr;
    ASSERT_TRUE(static_cast<KOSObjectFactory*>(service)->ExpandString(u"%PRODUCT% uses %DEFAULT_FONT%", &expanded));
    EXPECT_EQ(std::u16string(expanded->GetBuffer()), u"KavraSuite uses DejaVu Sans");
    expanded->Release();
    service->Release();
    root->Release();
    EXPECT_EQ(core->Release(), 0u);
}

TEST_F(CoreTest, RunNotifiesTheStartAndStopSequences)
{
    KOSCore* core = createCore(2);
    ASSERT_NE(core, nullptr);
    struct Case {
        uint32_t flags;
        std::vector<uintptr_t> start, stop;
    } cases[] = {
        {0, {0, 2, 6, 10}, {1, 3, 7, 11}},
        {KOS_START_SERVICES, {0, 2, 6, 4, 8, 10}, {1, 5, 9, 3, 7, 11}},
    };
    for (const Case& c : cases) {
        Recorder r;
        ASSERT_TRUE(core->StartDefault(c.flags, &Recorder::Callback, &r));
        EXPECT_EQ(r.codes, c.start);
        EXPECT_FALSE(core->Start(c.flags, &Recorder::Callback, &r, nullptr, 0)); // already active
        EXPECT_EQ(r.codes, c.start);
        r.codes.clear();
        EXPECT_TRUE(core->Stop());
        EXPECT_EQ(r.codes, c.stop);
        EXPECT_FALSE(core->Stop());
    }
    EXPECT_EQ(core->Release(), 0u);
}

// The root's service of one interface, with a reference for the test.
template <class T>
Held<T> Service(KOSCore* core, const GUID& id)
{
    Held<KOSRoot> root(core->GetRoot());
    KOSInterface* service = nullptr;
    EXPECT_TRUE(root->GetService(&id, &service));
    return Held<T>(static_cast<T*>(service));
}

TEST_F(CoreTest, TheCoreNumbersItsEventTypesInItsFixedOrder)
{
    KOSCore* core = createCore(2);
    ASSERT_NE(core, nullptr);
    {
        Held<KOSEventFactory> events = Service<KOSEventFactory>(core, IID_KOSEventFactory);
        ASSERT_TRUE(events);
        const GUID* types[] = {&KOS_EVENT_TYPE_MESSAGE_BUS,    &KOS_EVENT_TYPE_THREAD,
                               &KOS_EVENT_TYPE_SERVICE,        &KOS_EVENT_TYPE_SYSTEM,
                               &KOS_EVENT_TYPE_MESSAGE_OBJECT, &KOS_EVENT_TYPE_APPLICATION,
                               &KOS_EVENT_TYPE_APPLICATION_MANAGER_SETUP};
        for (uint32_t number = 0; number < std::size(types); ++number)
            EXPECT_EQ(events->GetEventType(types[number]), number);
        const GUID fresh = kpl::MakeGuid("{00000000-1111-2222-3333-444444444444}");
        EXPECT_EQ(events->GetEventType(&fresh), 7u);
    }
    EXPECT_EQ(core->Release(), 0u);
}

// Records the notifications of a run and the threads they arrived on.
struct ThreadedRecorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uintptr_t> codes;
    std::vector<std::thread::id> threads;

    static bool Callback(void* context, uint32_t kind, KOS_APPLICATION_MESSAGE* message)
    {
        auto* self = static_cast<ThreadedRecorder*>(context);
        std::lock_guard lock(self->mutex);
        self->codes.push_back(message->code);
        self->threads.push_back(std::this_thread::get_id());
        self->changed.notify_all();
        return true;
    }
    bool WaitFor(uintptr_t code)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10),
                                [&] { return !codes.empty() && codes.back() == code; });
    }
    std::vector<uintptr_t> Take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(codes, {});
    }
};

size_t RunningServices(KOSCore* core)
{
    Held<KOSServiceManager> services = Service<KOSServiceManager>(core, IID_KOSServiceManager);
    Held<KOSList> running;
    EXPECT_TRUE(services->GetServices(KOS_SERVICE_RUNNING, 0, running.out(), 0));
    return running->GetCount();
}

TEST_F(CoreTest, ARunOnTheCoreThreadNotifiesFromThatThread)
{
    KOSCore* core = createCore(2);
    ASSERT_NE(core, nullptr);
    struct Case {
        uint32_t flags;
        std::vector<uintptr_t> start, stop;
        size_t runningServices;
    } cases[] = {
        {KOS_START_THREAD, {0, 2, 6, 10}, {1, 3, 7, 11}, 0},
        {KOS_START_THREAD | KOS_START_SERVICES, {0, 2, 6, 4, 8, 10}, {1, 5, 9, 3, 7, 11}, 1},
    };
    for (const Case& c : cases) {
        ThreadedRecorder r;
        ASSERT_TRUE(core->StartDefault(c.flags, &ThreadedRecorder::Callback, &r));
        ASSERT_TRUE(r.WaitFor(10));
        EXPECT_EQ(r.Take(), c.start);
        EXPECT_EQ(RunningServices(core), c.runningServices); // "System Services" during a run with services
        EXPECT_FALSE(core->Start(c.flags, &ThreadedRecorder::Callback, &r, nullptr, 0));
        EXPECT_TRUE(core->Stop());
        EXPECT_FALSE(core->Stop());
        ASSERT_TRUE(r.WaitFor(11));
        EXPECT_EQ(r.Take(), c.stop);
        EXPECT_EQ(RunningServices(core), 0u);
        for (std::thread::id id : r.threads) {
            EXPECT_EQ(id, r.threads.front());
            EXPECT_NE(id, std::this_thread::get_id());
        }
    }
    EXPECT_EQ(core->Release(), 0u);
}

TEST_F(CoreTest, DestroyingTheCoreEndsARunThatIsStillActiveOnTheCoreThread)
{
    KOSCore* core = createCore(2);
    ASSERT_NE(core, nullptr);
    ThreadedRecorder r;
    ASSERT_TRUE(core->StartDefault(KOS_START_THREAD | KOS_START_SERVICES, &ThreadedRecorder::Callback, &r));
    ASSERT_TRUE(r.WaitFor(10));
    r.Take();
    EXPECT_EQ(core->Release(), 0u); // joins the core thread, which has run the stop sequence
    EXPECT_EQ(r.Take(), (std::vector<uintptr_t>{1, 5, 9, 3, 7, 11}));
}

// A service callback that notes its calls and whether "System Services" was running then.
struct ModuleService : KOSServiceCallback {
    ModuleService(KOSCore* core, std::vector<std::string>* log, std::string name)
        : core(core), log(log), name(std::move(name))
    {
    }
    bool Start() override { return Note("+"); }
    bool Stop() override { return Note("-"); }
    bool Note(const char* what)
    {
        log->push_back(name + what + (RunningServices(core) > 0 ? "" : " (alone)"));
        return true;
    }
    KOSCore* core;
    std::vector<std::string>* log;
    std::string name;
};

TEST_F(CoreTest, ServicesMadeByModulesStartAfterSystemServicesAndStopBeforeIt)
{
    KOSCore* core = createCore(2);
    ASSERT_NE(core, nullptr);
    std::vector<std::string> log;
    ModuleService a(core, &log, "a"), b(core, &log, "b");
    {
        Held<KOSServiceFactory> factory = Service<KOSServiceFactory>(core, IID_KOSServiceFactory);
        Held<KOSService> first, second;
        ASSERT_TRUE(factory->CreateService(u"a", u"", &a, 0, first.out()));
        ASSERT_TRUE(factory->CreateService(u"b", u"", &b, 0, second.out()));
        ASSERT_TRUE(core->StartDefault(KOS_START_SERVICES, nullptr, nullptr));
        EXPECT_EQ(log, (std::vector<std::string>{"a+", "b+"}));
        ASSERT_TRUE(core->Stop());
        EXPECT_EQ(log, (std::vector<std::string>{"a+", "b+", "b-", "a-"}));
    }
    EXPECT_EQ(core->Release(), 0u);
}

TEST_F(CoreTest, TheSystemObjectIsRegisteredWithTheInstallFolderAndTheMachineHiveInTheInstall)
{
    KOSCore* core = createCore(2);
    ASSERT_NE(core, nullptr);
    {
        Held<KOSSystem> system = Service<KOSSystem>(core, IID_KOSSystem);
        ASSERT_TRUE(system);
        void* caster = nullptr;
        ASSERT_TRUE(system->QueryInterface(&IID_KOSEventCaster, &caster));
        EXPECT_EQ(caster, system.get());
        system->Release();

        Held<KOSFileSystem> files;
        ASSERT_TRUE(system->GetFileSystem(files.out()));
        Held<KOSString> folder;
        ASSERT_TRUE(files->GetCurrentDirectory(folder.out()));
        EXPECT_EQ(std::u16string(folder->GetBuffer()), kpl::FromUtf8(s_install));

        // The machine hive was pointed into the install before the system object made the
        // product key there.
        kpl::HKEY key = nullptr;
        EXPECT_EQ(kpl::RegOpenKeyEx(kpl::HKEY_LOCAL_MACHINE, u"Software\\kavra\\Tarnel", 0, kpl::KEY_READ, &key),
                  kpl::ERROR_SUCCESS);
        kpl::RegCloseKey(key);
        EXPECT_TRUE(fs::is_regular_file(s_install + "/var/registry.db"));
    }
    EXPECT_EQ(core->Release(), 0u);
}

// A system-wide install links its "var" to the machine's state folder: the machine hive is
// opened in the link's target.
TEST_F(CoreTest, TheMachineHiveIsOpenedThroughTheInstallsVarLink)
{
    const std::string var = s_install + "/var";
    const std::string moved = s_root + "/var-of-install";
    const std::string state = s_root + "/machine-state";
    std::error_code error;
    fs::remove_all(moved, error);
    fs::rename(var, moved, error); // the folder of the other tests, put back at the end
    fs::create_directories(state);
    fs::create_symlink(state, var);
    KOSCore* core = createCore(2);
    EXPECT_NE(core, nullptr);
    if (core != nullptr) {
        kpl::HKEY key = nullptr;
        EXPECT_EQ(kpl::RegOpenKeyEx(kpl::HKEY_LOCAL_MACHINE, u"Software\\kavra\\Tarnel", 0, kpl::KEY_READ, &key),
                  kpl::ERROR_SUCCESS);
        kpl::RegCloseKey(key);
        EXPECT_TRUE(fs::is_regular_file(state + "/registry.db"));
        EXPECT_EQ(core->Release(), 0u);
    }
    fs::remove(var);
    if (fs::exists(moved, error)) fs::rename(moved, var, error);
}

struct ShutdownRecorder {
    std::vector<std::vector<uintptr_t>> calls; // kind, then the record's four words
    static bool Callback(void* context, uint32_t kind, KOS_APPLICATION_MESSAGE* message)
    {
        static_cast<ShutdownRecorder*>(context)->calls.push_back(
            {kind, message->code, message->word1, message->word2, message->word3});
        return true;
    }
};

bool Ignore(void*) { return true; }

TEST_F(CoreTest, ARunHandsItsCallbackToTheSystemObjectUntilItStops)
{
    struct Case {
        uint32_t createFlags;
        uintptr_t quitAll; // kept only in the system process
    } cases[] = {{2, 0}, {1, 1}};
    for (const Case& c : cases) {
        KOSCore* core = createCore(c.createFlags);
        ASSERT_NE(core, nullptr);
        {
            Held<KOSSystem> system = Service<KOSSystem>(core, IID_KOSSystem);
            ASSERT_TRUE(system);
            ShutdownRecorder r;
            ASSERT_TRUE(core->StartDefault(0, &ShutdownRecorder::Callback, &r));
            r.calls.clear();
            EXPECT_TRUE(system->RequestShutdown(KOS_SHUTDOWN_QUIT_ALL));
            EXPECT_EQ(r.calls, (std::vector<std::vector<uintptr_t>>{{0, 0x10000, c.quitAll, 0, 0}}));
            EXPECT_TRUE(core->Stop());
            r.calls.clear();
            EXPECT_FALSE(system->SendApplicationMessage(&Ignore, nullptr));
            EXPECT_TRUE(r.calls.empty());
        }
        EXPECT_EQ(core->Release(), 0u);
    }
}

TEST_F(CoreTest, ShutDownRemovesThisProcesssTemporaryFolderAndNothingElse)
{
    const std::string runtime = s_root + "/runtime/kavra";
    char name[32];
    std::snprintf(name, sizeof name, "kavra_0x%08x", static_cast<unsigned>(getpid()));
    const std::string mine = runtime + "/" + name;
    const std::string other = runtime + "/kavra_0x00000001";

    KOSCore* core = createCore(2);
    ASSERT_NE(core, nullptr);
    {
        Held<KOSSystem> system = Service<KOSSystem>(core, IID_KOSSystem);
        Held<KOSFileSystem> files;
        ASSERT_TRUE(system->GetFileSystem(files.out()));
        ASSERT_TRUE(files->ChangeDirectory(KOS_FOLDER_PROCESS_TEMP)); // made on first use
        fs::create_directories(mine + "/sub");
        std::ofstream(mine + "/sub/a.txt") << "a";
        fs::create_directories(other);
        std::ofstream(other + "/b.txt") << "b";
    }
    EXPECT_EQ(core->Release(), 0u);
    EXPECT_FALSE(fs::exists(mine));
    EXPECT_TRUE(fs::exists(other + "/b.txt"));

    // A link in the folder's place was not made by the core: it stays, and so does its target.
    fs::create_directories(s_root + "/elsewhere");
    std::ofstream(s_root + "/elsewhere/c.txt") << "c";
    fs::create_directory_symlink(s_root + "/elsewhere", mine);
    core = createCore(2);
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->Release(), 0u);
    EXPECT_TRUE(fs::is_symlink(mine));
    EXPECT_TRUE(fs::exists(s_root + "/elsewhere/c.txt"));
    fs::remove(mine);
    fs::remove_all(other);
}

TEST(CoreLibrary, ExportsOnlyCreateCore)
{
    std::string command = "nm -D --defined-only '" + kCoreLibrary + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_NE(pipe, nullptr);
    char line[1024];
    std::vector<std::string> ours;
    bool sawCreateCore = false;
    while (fgets(line, sizeof line, pipe.get())) {
        std::string symbol(line);
        symbol = symbol.substr(symbol.rfind(' ') + 1);
        symbol.erase(symbol.find_last_not_of("\n") + 1);
        if (symbol == "CreateCore") {
            sawCreateCore = true;
            continue;
        }
        ours.push_back(symbol);
    }
    EXPECT_TRUE(sawCreateCore);
    EXPECT_TRUE(ours.empty()) << "unexpected export: " << ours.front();
}

} // namespace
