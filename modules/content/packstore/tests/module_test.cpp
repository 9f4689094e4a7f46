// The staged local repository module on the test core's root (with the staged content model and
// graphics modules): what it registers and adds, the folder it chooses, and its start-up
// recovery of a killed import.
#include <sys/stat.h>
#include <sys/wait.h>

#include "RepositoryTest.h"
#include "kom/KOMTypes.h"

namespace {

bool Registered(const GUID& id)
{
    KDKPtr<KOSInterface> service;
    return ContentTestCore::Get().root->GetService(&id, &service);
}

KDKPtr<KICRepositoryManager> Manager()
{
    KDKPtr<KICRepositoryManager> manager;
    ContentTestCore::Get().root->GetService(&IID_KICRepositoryManager, reinterpret_cast<KOSInterface**>(&manager));
    return manager;
}

template <class Get>
std::vector<KOSInterface*> Listed(Get get)
{
    KDKPtr<KOSList> list;
    KDKPtr<KICRepositoryManager> manager = Manager();
    if (!manager.IsValid() || !(manager.Get()->*get)(&list, 0)) return {};
    return Items<KOSInterface>(list.Get());
}

class PackStoreModuleTest : public ImportTest {
protected:
    void SetUp() override
    {
        ImportTest::SetUp();
        ASSERT_TRUE(ContentServices());
        common = ContentTestCore::Get().folder + "/var";
        std::filesystem::remove_all(common + "/kavra");
        userData = folder + "/user";
        std::filesystem::create_directories(userData);
        setenv("XDG_DATA_HOME", userData.c_str(), 1);
        load = StagedModuleEntry(KAVRA_STAGE_DIR, "packstore.so");
        ASSERT_NE(load, nullptr) << dlerror();
    }
    void TearDown() override
    {
        if (module != nullptr) {
            module->Uninitialize();
            module->Release();
        }
        KDKConnectCore(ContentTestCore::Get().root, nullptr);
        setenv("XDG_DATA_HOME", ContentTestCore::Get().folder.c_str(), 1);
        std::error_code error;
        std::filesystem::permissions(common + "/kavra/content", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, error);
        if (!std::filesystem::is_directory(common)) {
            std::filesystem::remove(common);
            std::filesystem::create_directories(common);
        }
        std::filesystem::remove_all(common + "/kavra");
        ImportTest::TearDown();
    }
    // Loads and initialises a new module object; the repositories it added.
    bool Start(std::vector<KOSInterface*>* added = nullptr)
    {
        const size_t before = Listed(&KICRepositoryManager::GetRepositories).size();
        if (!load(ContentTestCore::Get().root, &module)) return false;
        const bool ok = module->Initialize();
        KDKConnectCore(ContentTestCore::Get().root, nullptr);
        const std::vector<KOSInterface*> now = Listed(&KICRepositoryManager::GetRepositories);
        if (added != nullptr) added->assign(now.begin() + static_cast<std::ptrdiff_t>(before), now.end());
        return ok;
    }
    static std::string RepositoryName(KOSInterface* repository)
    {
        KDKPtr<KOSString> name;
        static_cast<KICRepository*>(repository)->GetName(&name);
        return Text(name.Get());
    }

    KOSLoadModuleProc load = nullptr;
    KOSModule* module = nullptr;
    std::string common, userData;
};

TEST_F(PackStoreModuleTest, RegistersTheFactoryAndAddsOneRepository)
{
    std::vector<KOSInterface*> added;
    ASSERT_TRUE(Start(&added));
    KDKPtr<KOSString> name;
    ASSERT_TRUE(module->GetName(&name));
    EXPECT_EQ(Text(name.Get()), "Local Repository");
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

    KDKPtr<KOSInterface> factory;
    ASSERT_TRUE(ContentTestCore::Get().root->GetService(&IID_KICRepositoryFactory, &factory));
    const std::vector<KOSInterface*> factories = Listed(&KICRepositoryManager::GetRepositoryFactories);
    EXPECT_NE(std::find(factories.begin(), factories.end(), factory.Get()), factories.end());
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(RepositoryName(added[0]), common + "/kavra/content/contentrepository.db");
    EXPECT_TRUE(std::filesystem::is_directory(common + "/kavra/content/assets"));
    // Not in the root: only through the manager.
    EXPECT_FALSE(Registered(IID_KICRepository));

    KDKPtr<KOSInterface> repository(added[0]);
    EXPECT_TRUE(module->Uninitialize());
    EXPECT_FALSE(Registered(IID_KICRepositoryFactory));
    const std::vector<KOSInterface*> after = Listed(&KICRepositoryManager::GetRepositoryFactories);
    EXPECT_EQ(std::find(after.begin(), after.end(), factory.Get()), after.end());
    const std::vector<KOSInterface*> repositories = Listed(&KICRepositoryManager::GetRepositories);
    EXPECT_NE(std::find(repositories.begin(), repositories.end(), repository.Get()), repositories.end());
}

// Where the repository goes: the install's common folder when it can be written, else this
// user's data folder; neither: no start and nothing registered.
TEST_F(PackStoreModuleTest, ChoosesItsFolder)
{
    // The common folder a plain file.
    std::filesystem::remove_all(common);
    std::ofstream(common) << "x";
    std::vector<KOSInterface*> added;
    ASSERT_TRUE(Start(&added));
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(RepositoryName(added[0]), userData + "/kavra/content/contentrepository.db");
    module->Uninitialize();
    module->Release();
    module = nullptr;

    // Both plain files.
    std::filesystem::remove_all(userData);
    std::ofstream(userData) << "x";
    const size_t factories = Listed(&KICRepositoryManager::GetRepositoryFactories).size();
    EXPECT_FALSE(Start(&added));
    EXPECT_TRUE(added.empty());
    EXPECT_FALSE(Registered(IID_KICRepositoryFactory));
    EXPECT_EQ(Listed(&KICRepositoryManager::GetRepositoryFactories).size(), factories);
}

// A common folder holding a database this user cannot write: used, answering queries, refusing
// imports. (Root ignores the modes: not run as root.)
TEST_F(PackStoreModuleTest, ReadOnlyCommonRepository)
{
    if (geteuid() == 0) GTEST_SKIP() << "root writes every folder";
    const std::string shared = common + "/kavra/content";
    std::filesystem::create_directories(shared + "/assets");
    {
        KDKPtr<KICLocalRepositoryImpl> writer;
        writer.Attach(new KICLocalRepositoryImpl(kpl::FromUtf8(shared + "/contentrepository.db").c_str(), false));
        ASSERT_TRUE(writer->Import(kpl::FromUtf8(Pack(R"({"facts":[{"entity":"A","attr":"B","value":"C"}]})")).c_str(),
                                   nullptr));
    }
    chmod(shared.c_str(), 0555);
    std::vector<KOSInterface*> added;
    ASSERT_TRUE(Start(&added));
    chmod(shared.c_str(), 0755);
    ASSERT_EQ(added.size(), 1u);
    auto* repository = static_cast<KICRepository*>(added[0]);
    KDKPtr<KICKnowledgeBase> knowledge;
    ASSERT_TRUE(repository->GetKnowledgeBase(&knowledge));
    KDKPtr<KOSList> subjects;
    ASSERT_TRUE(knowledge->GetSubjects(u"en_us", 0, 99, &subjects, 0));
    EXPECT_EQ(subjects->GetCount(), 1u);
    chmod(shared.c_str(), 0555);
    ContentTestCore::Get().log->entries.clear();
    EXPECT_FALSE(repository->Import(kpl::FromUtf8(Pack(R"({"name":"OTHER"})")).c_str(), nullptr));
    chmod(shared.c_str(), 0755);
    EXPECT_NE(Logged().find("Content repository is read-only ["), std::string::npos);
}

// The start finishes what a killed import left: the journal is resolved.
TEST_F(PackStoreModuleTest, StartResolvesAKilledImport)
{
    const std::string shared = common + "/kavra/content";
    std::filesystem::create_directories(shared + "/assets");
    {
        KDKPtr<KICLocalRepositoryImpl> writer;
        writer.Attach(new KICLocalRepositoryImpl(kpl::FromUtf8(shared + "/contentrepository.db").c_str(), false));
        ASSERT_TRUE(writer->Import(kpl::FromUtf8(Pack(R"({"name":"P","version":"2"})")).c_str(), nullptr));
    }
    // Killed after the commit: the journal is still there.
    std::ofstream(shared + "/import.journal") << "P\n2\n";
    ASSERT_TRUE(Start());
    EXPECT_FALSE(std::filesystem::exists(shared + "/import.journal"));
}

// Without the content model's repository manager the module does not start and registers nothing.
TEST_F(PackStoreModuleTest, NoStartWithoutTheRepositoryManager)
{
    ContentTestCore::Get().root->Set(IID_KICRepositoryManager, nullptr);
    const bool started = Start();
    ContentTestCore::Get().root->Forget(IID_KICRepositoryManager);
    EXPECT_FALSE(started);
    EXPECT_FALSE(Registered(IID_KICRepositoryFactory));
}

// One process imports a pack through the manager's first repository; another, started
// afterwards, finds its subjects and pictures through that process's own module.
TEST_F(PackStoreModuleTest, ImportInOneProcessQueriesInTheNext)
{
    const std::string pack = Pack(R"({"name":"ROAD","assets":[{"id":"ROAD-0001-2A19","name":"DOG","tags":["DOG"]}],
        "facts":[{"entity":"DOG","attr":"IS","value":"ANIMAL","subject":"SCIENCE","min":5,"max":7}],
        "strings":{"en_us":[["DOG","dog"],["IS","is"],["ANIMAL","animal"]]}})");
    const auto first = [&]() -> KICRepository* {
        const std::vector<KOSInterface*> repositories = Listed(&KICRepositoryManager::GetRepositories);
        return repositories.empty() ? nullptr : static_cast<KICRepository*>(repositories.back());
    };
    const pid_t importer = fork();
    if (importer == 0) {
        const bool ok = Start() && first() != nullptr && first()->Import(kpl::FromUtf8(pack).c_str(), RecordProgress);
        std::string phases;
        for (size_t r = 0; r < g_reports.size(); ++r) {
            const KIC_IMPORT_PROGRESS& report = g_reports[r];
            if (phases.empty() || phases.back() != char('0' + report.Phase)) phases += char('0' + report.Phase);
            if (g_reportPackNames[r] != u"ROAD") _exit(3);
        }
        _exit(!ok ? 1 : phases != "1234" ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(importer, &status, 0), importer);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "1: import failed, 2: phases out of order, 3: another pack's name";

    const pid_t reader = fork();
    if (reader == 0) {
        if (!Start() || first() == nullptr) _exit(1);
        KDKPtr<KICKnowledgeBase> knowledge;
        KDKPtr<KICAssetBase> assetBase;
        KDKPtr<KOSList> subjects, pictures;
        if (!first()->GetKnowledgeBase(&knowledge) || !first()->GetAssetBase(&assetBase)) _exit(1);
        if (!knowledge->GetSubjects(u"en_us", 5, 7, &subjects, 0) || subjects->GetCount() != 1) _exit(2);
        if (!assetBase->GetAssets(u"DOG", KICPackAssetType(1, 1, 2), 0, u"en_us", &pictures, 0) ||
            KeyNames(pictures.Get()) != "DOG")
            _exit(3);
        _exit(0);
    }
    ASSERT_EQ(waitpid(reader, &status, 0), reader);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no repository, 2: subjects, 3: pictures";
}

} // namespace
