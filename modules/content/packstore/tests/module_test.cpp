// The local repository module as a program's core loads it: a core from a temporary install whose
// system folder holds the staged content model, repository, document and graphics modules, asked
// for the repository factory. What the module registers and adds, the folder it chooses, its
// start-up recovery of a killed import, and a pack imported by one program and found by the next
// (this test program started again as each of them, with the install's core).
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include "HeadlessTestCore.h"
#include "RepositoryTest.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kom/KOMTypes.h"

extern char** environ;

namespace {

const GUID kWanted[] = {IID_KICRepositoryFactory, IID_KGSGraphicsFactory};
const char* const kModules[] = {"assetmodel.so", "packstore.so", "docmodel.so", "paintkit.so"};

KDKPtr<KICRepositoryManager> ManagerOf(KOSRoot* root)
{
    KDKPtr<KICRepositoryManager> manager;
    if (root != nullptr) root->GetService(&IID_KICRepositoryManager, reinterpret_cast<KOSInterface**>(&manager));
    return manager;
}

template <class Get>
std::vector<KOSInterface*> Listed(KOSRoot* root, Get get)
{
    KDKPtr<KOSList> list;
    KDKPtr<KICRepositoryManager> manager = ManagerOf(root);
    if (!manager.IsValid() || !(manager.Get()->*get)(&list, 0)) return {};
    return Items<KOSInterface>(list.Get());
}

std::string RepositoryName(KOSInterface* repository)
{
    KDKPtr<KOSString> name;
    static_cast<KICRepository*>(repository)->GetName(&name);
    return Text(name.Get());
}

// ---- The two programs of the end-to-end test ----------------------------------------------------
// KAVRA_PACKSTORE_PEER ("import" or "list") makes this program one of them: it starts the core of
// the install KAVRA_PACKSTORE_INSTALL names, works through the repository manager's first
// repository and prints what it saw, one record a line, before the tests would run.

bool PeerCallback(void*, uint32_t kind, KOS_APPLICATION_MESSAGE* message)
{
    if (kind != KOS_APP_KIND_APPLICATION_MESSAGE) return true;
    auto function = reinterpret_cast<bool (*)(void*)>(message->code);
    return function(reinterpret_cast<void*>(message->word1));
}

bool PrintProgress(KIC_IMPORT_PROGRESS* progress)
{
    std::cout << "progress " << progress->Phase << " "
              << (progress->PackName != nullptr ? kpl::ToUtf8(progress->PackName) : std::string("(none)")) << "\n";
    return true;
}

int PeerWork(const std::string& mode, KICRepository* repository)
{
    if (mode == "import") {
        const char* pack = std::getenv("KAVRA_PACKSTORE_PACK");
        if (pack == nullptr) return 10;
        const bool imported = repository->Import(kpl::FromUtf8(pack).c_str(), PrintProgress);
        std::cout << "imported " << imported << "\n";
        return 0;
    }
    KDKPtr<KICKnowledgeBase> knowledge;
    KDKPtr<KICAssetBase> assetBase;
    if (!repository->GetKnowledgeBase(&knowledge) || !repository->GetAssetBase(&assetBase)) return 11;
    KDKPtr<KOSList> subjects, pictures;
    if (knowledge->GetSubjects(u"en_us", 5, 7, &subjects, 0))
        for (KOSString* subject : Items<KOSString>(subjects.Get())) std::cout << "subject " << Text(subject) << "\n";
    if (assetBase->GetAssets(u"DOG", KICPackAssetType(1, 1, 2), 0, u"en_us", &pictures, 0))
        for (KICItem* asset : Items<KICItem>(pictures.Get()))
            std::cout << "picture " << Name(asset, KIC_NAME_KEY) << " " << Name(asset, u"en_us") << "\n";
    return 0;
}

int RunPeer(const std::string& mode)
{
    const char* install = std::getenv("KAVRA_PACKSTORE_INSTALL");
    if (install == nullptr || !kpl::SelectDisplayBackend(kpl::DisplayBackend::Headless)) return 2;
    void* library = dlopen((std::string(install) + "/libkavracore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return 3;
    auto create = reinterpret_cast<KOSCreateCoreProc>(dlsym(library, "CreateCore"));
    KOSCore* core = create != nullptr ? create(2) : nullptr;
    if (core == nullptr || !core->Start(KOS_START_SERVICES, PeerCallback, nullptr, kWanted, 2)) return 4;
    int result = 5;
    {
        KDKPtr<KOSRoot> root;
        root.Attach(core->GetRoot());
        const std::vector<KOSInterface*> repositories = Listed(root.Get(), &KICRepositoryManager::GetRepositories);
        std::cout << "repositories " << repositories.size() << "\n";
        if (!repositories.empty()) result = PeerWork(mode, static_cast<KICRepository*>(repositories.front()));
    }
    std::cout.flush();
    if (!core->Stop()) result = 6;
    core->Release();
    return result;
}

const bool kPeerChecked = [] {
    if (const char* mode = std::getenv("KAVRA_PACKSTORE_PEER")) std::_Exit(RunPeer(mode));
    return true;
}();

struct PeerRun {
    int status = -1; // the exit status, -1 when it did not end normally within the limit
    std::vector<std::string> lines;
};

// Starts this test program as the peer `mode` over `install` and waits for it (60 s at most).
PeerRun StartPeer(const std::string& mode, const std::string& install, const std::string& pack,
                  const std::string& output)
{
    PeerRun run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back("KAVRA_PACKSTORE_PEER=" + mode);
    env.push_back("KAVRA_PACKSTORE_INSTALL=" + install);
    env.push_back("KAVRA_PACKSTORE_PACK=" + pack);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pid_t reaped = 0;
    while ((reaped = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (reaped == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    } else if (reaped == pid && WIFEXITED(status)) {
        run.status = WEXITSTATUS(status);
    }
    std::ifstream in(output);
    for (std::string line; std::getline(in, line);) run.lines.push_back(line);
    return run;
}

// ---- The module in a core of the install --------------------------------------------------------

class PackStoreModuleTest : public ImportTest {
protected:
    void TearDown() override
    {
        if (started) {
            std::error_code error;
            std::filesystem::permissions(Common() + "/kavra/content", std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, error);
            core.Stop();
        }
        ImportTest::TearDown();
    }
    // Starts a core over an install holding `modules`; `prepare` runs on the install first.
    void Start(std::vector<const char*> modules = {std::begin(kModules), std::end(kModules)},
               const std::function<void(TemporaryInstall&)>& prepare = {})
    {
        started = true;
        core.Start("packstore", 57300, {}, 2, {std::begin(kWanted), std::end(kWanted)},
                   [&](TemporaryInstall& install) {
                       for (const char* module : modules)
                           std::filesystem::copy_file(std::string(KAVRA_STAGE_DIR) + "/system/" + module,
                                                      install.Install() + "/system/" + module);
                       if (prepare) prepare(install);
                   });
    }
    std::string Common() const { return core.install ? core.install->Install() + "/var" : std::string(); }
    // The module object named `name` among the root's active modules.
    KOSModule* ActiveModule(const std::string& name)
    {
        KDKPtr<KOSList> modules;
        if (core.root == nullptr || !core.root->GetModules(&modules, 0)) return nullptr;
        for (KOSModule* module : Items<KOSModule>(modules.Get())) {
            KDKPtr<KOSString> moduleName;
            if (module->GetName(&moduleName) && Text(moduleName.Get()) == name) return module;
        }
        return nullptr;
    }
    bool Registered(const GUID& id)
    {
        KDKPtr<KOSInterface> service;
        return core.root != nullptr && core.root->GetService(&id, &service);
    }
    // A database with one installed pack in `folder` (made with its assets folder).
    void InstalledPack(const std::string& contentFolder, const std::string& description)
    {
        const std::string pack = Pack(description);
        assets = contentFolder + "/assets";
        database = contentFolder + "/contentrepository.db";
        std::filesystem::create_directories(assets);
        ASSERT_TRUE(Import(pack)) << Logged();
    }

    HeadlessTestCore core;
    bool started = false;
};

TEST_F(PackStoreModuleTest, RegistersTheFactoryAndAddsOneRepository)
{
    Start();
    ASSERT_NE(core.root, nullptr);
    KOSModule* module = ActiveModule("Local Repository");
    ASSERT_NE(module, nullptr);
    KDKPtr<KOSList> provided, required;
    ASSERT_TRUE(module->GetProvidedInterfaces(&provided, 0));
    EXPECT_EQ(provided->GetCount(), 4u);
    // The loader pulls in the content model and the document model through these.
    ASSERT_TRUE(module->GetRequiredInterfaces(&required, 0));
    std::vector<GUID> ids;
    for (KOSData* id : Items<KOSData>(required.Get())) ids.push_back(*static_cast<const GUID*>(id->GetBuffer()));
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(ids[ids.size() - 2], IID_KICRepositoryManager);
    EXPECT_EQ(ids.back(), IID_KOMSerializerManager);
    EXPECT_NE(ActiveModule("Content Model"), nullptr) << "the content model came with the repository";

    KDKPtr<KOSInterface> factory;
    ASSERT_TRUE(core.root->GetService(&IID_KICRepositoryFactory, &factory));
    const std::vector<KOSInterface*> factories = Listed(core.root, &KICRepositoryManager::GetRepositoryFactories);
    EXPECT_NE(std::find(factories.begin(), factories.end(), factory.Get()), factories.end());
    const std::vector<KOSInterface*> repositories = Listed(core.root, &KICRepositoryManager::GetRepositories);
    ASSERT_EQ(repositories.size(), 1u);
    EXPECT_EQ(RepositoryName(repositories[0]), Common() + "/kavra/content/contentrepository.db");
    EXPECT_TRUE(std::filesystem::is_directory(Common() + "/kavra/content/assets"));
    // Not in the root: only through the manager.
    EXPECT_FALSE(Registered(IID_KICRepository));

    KDKPtr<KOSInterface> repository(repositories[0]);
    ASSERT_TRUE(core.root->DeactivateModule(module));
    EXPECT_FALSE(Registered(IID_KICRepositoryFactory));
    const std::vector<KOSInterface*> after = Listed(core.root, &KICRepositoryManager::GetRepositoryFactories);
    EXPECT_EQ(std::find(after.begin(), after.end(), factory.Get()), after.end());
    const std::vector<KOSInterface*> still = Listed(core.root, &KICRepositoryManager::GetRepositories);
    EXPECT_NE(std::find(still.begin(), still.end(), repository.Get()), still.end());
}

// Without the content model in the install the module does not start and registers nothing.
TEST_F(PackStoreModuleTest, NoStartWithoutTheContentModel)
{
    Start({"packstore.so", "docmodel.so", "paintkit.so"});
    ASSERT_NE(core.root, nullptr);
    EXPECT_EQ(ActiveModule("Local Repository"), nullptr);
    EXPECT_FALSE(Registered(IID_KICRepositoryFactory));
    EXPECT_FALSE(std::filesystem::exists(Common() + "/kavra/content/contentrepository.db"));
}

// Where the repository goes: the install's common folder when it can be written, else this
// user's data folder; neither: no start and nothing registered.
TEST_F(PackStoreModuleTest, ChoosesItsFolder)
{
    const struct {
        const char* name;
        bool commonIsFile, userIsFile;
        const char* expected; // "common", "user" or "" (no repository)
    } cases[] = {
        {"a writable install", false, false, "common"},
        {"the common folder a plain file", true, false, "user"},
        {"both plain files", true, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string userData;
        Start({std::begin(kModules), std::end(kModules)}, [&](TemporaryInstall& install) {
            userData = install.Root() + "/data";
            if (c.commonIsFile) std::ofstream(install.Install() + "/var") << "x";
            if (c.userIsFile) {
                std::filesystem::remove_all(userData);
                std::ofstream(userData) << "x";
            }
        });
        ASSERT_NE(core.root, nullptr);
        const std::vector<KOSInterface*> repositories = Listed(core.root, &KICRepositoryManager::GetRepositories);
        const std::string expected = std::string(c.expected) == "common" ? Common() + "/kavra/content/contentrepository.db"
                                     : std::string(c.expected) == "user" ? userData + "/kavra/content/contentrepository.db"
                                                                        : std::string();
        if (expected.empty()) {
            EXPECT_TRUE(repositories.empty());
            EXPECT_FALSE(Registered(IID_KICRepositoryFactory));
            EXPECT_EQ(ActiveModule("Local Repository"), nullptr);
        } else {
            ASSERT_EQ(repositories.size(), 1u);
            EXPECT_EQ(RepositoryName(repositories[0]), expected);
            EXPECT_TRUE(Registered(IID_KICRepositoryFactory));
        }
        core.Stop();
        started = false;
    }
}

// A common folder holding a database this user cannot write: used, answering queries, refusing
// imports. (Root ignores the modes: not run as root.)
TEST_F(PackStoreModuleTest, ReadOnlyCommonRepository)
{
    if (geteuid() == 0) GTEST_SKIP() << "root writes every folder";
    std::string shared;
    Start({std::begin(kModules), std::end(kModules)}, [&](TemporaryInstall& install) {
        shared = install.Install() + "/var/kavra/content";
        InstalledPack(shared, R"({"facts":[{"entity":"A","attr":"B","value":"C"}]})");
        chmod(shared.c_str(), 0555);
    });
    ASSERT_NE(core.root, nullptr);
    const std::vector<KOSInterface*> repositories = Listed(core.root, &KICRepositoryManager::GetRepositories);
    ASSERT_EQ(repositories.size(), 1u);
    EXPECT_EQ(RepositoryName(repositories[0]), shared + "/contentrepository.db");
    auto* repository = static_cast<KICRepository*>(repositories[0]);
    KDKPtr<KICKnowledgeBase> knowledge;
    ASSERT_TRUE(repository->GetKnowledgeBase(&knowledge));
    KDKPtr<KOSList> subjects;
    ASSERT_TRUE(knowledge->GetSubjects(u"en_us", 0, 99, &subjects, 0));
    EXPECT_EQ(subjects->GetCount(), 1u);
    const RepositoryState before = State();
    EXPECT_FALSE(repository->Import(kpl::FromUtf8(Pack(R"({"name":"OTHER"})")).c_str(), nullptr));
    EXPECT_EQ(State(), before);
}

// The start finishes what a killed import left: the journal is resolved.
TEST_F(PackStoreModuleTest, StartResolvesAKilledImport)
{
    std::string shared;
    Start({std::begin(kModules), std::end(kModules)}, [&](TemporaryInstall& install) {
        shared = install.Install() + "/var/kavra/content";
        InstalledPack(shared, R"({"name":"P","version":"2"})");
        // Killed after the commit: the journal is still there.
        std::ofstream(shared + "/import.journal") << "P\n2\n";
    });
    ASSERT_NE(core.root, nullptr);
    EXPECT_FALSE(std::filesystem::exists(shared + "/import.journal"));
    EXPECT_EQ(Sql("SELECT Name || ' ' || Version FROM ContentPack"), "P 2");
}

// One program imports a pack through the manager's first repository; another, started
// afterwards, finds its subjects and pictures through the knowledge base and the asset base.
TEST_F(PackStoreModuleTest, ImportInOneProgramQueriesInTheNext)
{
    const std::string pack = Pack(R"({"name":"ROAD","assets":[{"id":"ROAD-0001-2A19","name":"DOG","tags":["DOG"]}],
        "facts":[{"entity":"DOG","attr":"IS","value":"ANIMAL","subject":"SCIENCE","min":5,"max":7}],
        "strings":{"en_us":[["DOG","dog"],["IS","is"],["ANIMAL","animal"],["SCIENCE","science"]]}})");
    // The install the two programs share, with a bus and named objects of the test's own.
    TemporaryInstall install("packstore-road", KAVRA_STAGE_DIR);
    for (const char* module : kModules)
        std::filesystem::copy_file(std::string(KAVRA_STAGE_DIR) + "/system/" + module,
                                   install.Install() + "/system/" + module);
    const std::string rendezvous = "kavra-packstore-road-" + std::to_string(getpid());
    EnvGuard bus("KAVRA_BUS_RENDEZVOUS", rendezvous);
    EnvGuard port("KAVRA_BUS_PORT", std::to_string(57800 + (getpid() % 1000) * 10));
    EnvGuard objects("KPL_OBJECT_NAMESPACE", rendezvous);

    const PeerRun importer = StartPeer("import", install.Install(), pack, folder + "/import.out");
    ASSERT_EQ(importer.status, 0) << "the importing program";
    std::string phases;
    size_t records = 0;
    std::vector<std::string> other;
    for (const std::string& line : importer.lines) {
        unsigned phase = 0;
        char name[64] = {};
        if (std::sscanf(line.c_str(), "progress %u %63s", &phase, name) == 2) {
            ++records;
            if (phases.empty() || phases.back() != char('0' + phase)) phases += char('0' + phase);
            EXPECT_STREQ(name, "ROAD") << line;
        } else {
            other.push_back(line);
        }
    }
    EXPECT_EQ(phases, "1234");
    EXPECT_GE(records, 4u);
    EXPECT_EQ(other, (std::vector<std::string>{"repositories 1", "imported 1"}));
    EXPECT_TRUE(std::filesystem::exists(install.Install() + "/var/kavra/content/contentrepository.db"));

    const PeerRun reader = StartPeer("list", install.Install(), "", folder + "/list.out");
    ASSERT_EQ(reader.status, 0) << "the listing program";
    EXPECT_EQ(reader.lines, (std::vector<std::string>{"repositories 1", "subject SCIENCE", "picture DOG dog"}));
    kpl::UnlinkNamedObject(kpl::NamedKind::Mutex, rendezvous);
    kpl::UnlinkNamedObject(kpl::NamedKind::Section, rendezvous);
}

} // namespace
