// The manager in the system process: its folders, the installed components and installed list
// it reads, the update frequency kept by the scheduler's task, and the "Restarted" value.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "ManagerTest.h"
#include "kce/KCEFileTypeManager.h"
#include "kns/KNSNetworkIO.h"

namespace {

std::vector<std::u16string> Names(KCMComponentManager* manager, uint32_t mask)
{
    std::vector<std::u16string> names;
    KDKPtr<KOSList> list;
    EXPECT_TRUE(manager->GetComponents(mask, &list, true));
    for (const KDKPtr<KCMComponent>& c : KCMComponentList(list.Get())) {
        KDKPtr<KOSString> name;
        c->GetName(&name);
        names.emplace_back(name->GetBuffer());
    }
    return names;
}

TEST_F(ManagerTest, UpdateFrequencyIsTheTasksRecurrence)
{
    Load();
    EXPECT_EQ(manager->GetUpdateFrequency(), 0u);
    KDKPtr<KCETaskFactory> factory = RootService<KCETaskFactory>(managerCore.root, IID_KCETaskFactory);
    KDKPtr<KCETask> task;
    ASSERT_TRUE(factory->CreateTask(&KCM_UPDATE_TASK_ID, u"x", u"", module->Manager(), &task));
    KDKPtr<KOSString> name;
    task->GetName(&name);
    EXPECT_EQ(std::u16string(name->GetBuffer()), u"Update Check");

    struct Case {
        uint32_t set;
        uint32_t read;
        int32_t type;
        int32_t unit;
    } const cases[] = {
        {5, 5, KCE_RECUR_DAILY, 1}, {2, 2, KCE_RECUR_WEEKLY, 1}, {3, 3, KCE_RECUR_MONTHLY, 1},
        {4, 4, KCE_RECUR_MONTHLY, 3}, {1, 0, 0, 1}, {5, 5, KCE_RECUR_DAILY, 1}, {0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(manager->SetUpdateFrequency(c.set));
        EXPECT_EQ(manager->GetUpdateFrequency(), c.read) << c.set;
        int32_t type = -1, unit = -1;
        task->GetRecurrence(&type, &unit);
        EXPECT_EQ(type, c.type) << c.set;
        EXPECT_EQ(unit, c.unit) << c.set;
    }
    // Above 5 nothing changes.
    EXPECT_TRUE(manager->SetUpdateFrequency(5));
    EXPECT_TRUE(manager->SetUpdateFrequency(6));
    EXPECT_EQ(manager->GetUpdateFrequency(), 5u);

    // A restart keeps a daily task daily.
    task.Release();
    Unload();
    Load();
    EXPECT_EQ(manager->GetUpdateFrequency(), 5u);
}

TEST_F(ManagerTest, InstalledComponentsAndList)
{
    const std::filesystem::path installed = System() / "plugincatalog" / "installed";
    Write(installed / "suite.kcd",
          Kcd("Suite", "5,0,0,1",
              "<ABSTRACT>(KavraSuite 5) the suite</ABSTRACT><IMPLEMENTATION><OS VALUE=\"Linux\">"
              "<OSVERSION VALUE=\"0,0,0,0\"/></OS><DEPENDENCY ACTION=\"GROUP\"><SOFTPKG NAME=\"Notebook\" "
              "VERSION=\"1,0,0,0\"/></DEPENDENCY></IMPLEMENTATION>"));
    Write(installed / "notebook.kcd", Kcd("Notebook", "1,0,0,0"));
    Write(installed / "broken.kcd", "<SOFTPKG NAME=\"Broken\">");
    Write(installed / "installed_components.xml",
          "<INSTALLED_SOFTWARE VERSION=\"1.0\"><COMPONENT NAME=\"Suite\"><FILE LOCATION=\"bin/notebook\"/>"
          "</COMPONENT></INSTALLED_SOFTWARE>");
    // Left-overs of an earlier run are removed at start.
    Write(System() / "plugincatalog" / "updates" / "old.kcd", Kcd("Old", "1,0,0,0"));
    Write(System() / "plugincatalog" / "packages" / "old.zip", "x");
    const std::filesystem::path installFolder = managerCore.install->Install();
    std::filesystem::create_directories(installFolder / "update-staging" / "install" / "x");
    // The install program lies beside the staging tree and stays.
    Write(installFolder / "install", "#!/bin/sh\n");

    Load();
    EXPECT_TRUE(module->Manager()->AreFoldersReady());
    EXPECT_EQ(Names(manager.Get(), KCM_STATE_INSTALLED), (std::vector<std::u16string>{u"Notebook", u"Suite"}));
    EXPECT_TRUE(Names(manager.Get(), KCM_STATE_UPDATE | KCM_STATE_AVAILABLE).empty());
    EXPECT_EQ(module->Manager()->InstalledFiles(), (KCMInstalledFiles{{u"Suite", {u"bin/notebook"}}}));
    EXPECT_EQ(module->Manager()->SuiteTitle(), u"KavraSuite 5");
    EXPECT_FALSE(std::filesystem::exists(System() / "plugincatalog" / "updates" / "old.kcd"));
    EXPECT_FALSE(std::filesystem::exists(System() / "plugincatalog" / "packages" / "old.zip"));
    EXPECT_FALSE(std::filesystem::exists(installFolder / "update-staging"));
    EXPECT_TRUE(std::filesystem::is_regular_file(installFolder / "install"));
    // The temporary install is the test's own: the process may write it.
    EXPECT_TRUE(module->Manager()->IsAdministrator());
}

TEST_F(ManagerTest, OldModuleFolderMovedIntoPlace)
{
    Write(System() / "kcm_plugincatalog" / "installed" / "suite.kcd", Kcd("Suite", "1,0,0,0"));
    Load();
    EXPECT_FALSE(std::filesystem::exists(System() / "kcm_plugincatalog"));
    EXPECT_TRUE(std::filesystem::exists(System() / "plugincatalog" / "installed" / "suite.kcd"));
    for (const char* folder : {"updates", "packages"})
        EXPECT_TRUE(std::filesystem::is_directory(System() / "plugincatalog" / folder)) << folder;
    EXPECT_EQ(Names(manager.Get(), KCM_STATE_INSTALLED), (std::vector<std::u16string>{u"Suite"}));
}

TEST_F(ManagerTest, RestartedReadAndWrittenBack)
{
    struct Case {
        const char* what;
        std::optional<std::string> stored;
    } const cases[] = {
        {"absent", std::nullopt},
        {"prepared", std::string("\x01", 1)},
        {"empty", std::string()},
        {"not prepared", std::string("\x00", 1)},
    };
    for (const Case& c : cases) {
        KDKPtr<KOSRegistry> registry;
        KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_MACHINE, &registry);
        if (registry->Open(KOS_REGISTRY_SECTION_SYSTEM, u"KCM")) registry->DeleteKey(u"Component Manager", true);
        if (c.stored) SetRestarted(*c.stored);
        Load();
        EXPECT_FALSE(module->Manager()->IsUpdatePrepared()) << c.what;
        Unload();
        EXPECT_EQ(Restarted(), std::optional<std::string>(std::string("\x00", 1))) << c.what;
    }
}

} // namespace

namespace {

TEST_F(ManagerTest, CheckRunsOnTheWorker)
{
    Load();
    EXPECT_FALSE(module->Manager()->HasWorker());
    ManagerEvents events(manager.Get());
    manager->CheckForUpdates();
    EXPECT_TRUE(module->Manager()->HasWorker());
    // Check started, then error 3: the module names no update site.
    EXPECT_TRUE(WaitUntil([&] { return events.Codes().size() == 2; }, 10));
    EXPECT_EQ(events.Codes(), (std::vector<uint32_t>{0x0000, 0x0200}));
    EXPECT_EQ(events.Errors(), (std::vector<uint32_t>{KCM_ERROR_NO_UPDATE_SITE}));
    // The scheduler's due task asks for a check the same way.
    EXPECT_TRUE(module->Manager()->OnTaskDue(&KCM_UPDATE_TASK_ID));
    EXPECT_TRUE(module->Manager()->OnTaskDue(&IID_KCMComponentManager)); // another task: nothing
    EXPECT_TRUE(WaitUntil([&] { return events.Codes().size() == 4; }, 10));
    // Stop ends the worker.
    EXPECT_TRUE(module->Manager()->Stop());
    EXPECT_FALSE(module->Manager()->HasWorker());
    EXPECT_EQ(events.Codes().size(), 4u);
}

} // namespace

namespace {

TEST_F(ManagerTest, ModuleObject)
{
    Load();
    KDKPtr<KOSString> text;
    ASSERT_TRUE(module->GetName(&text));
    EXPECT_EQ(std::u16string(text->GetBuffer()), u"Component Manager");
    KDKPtr<KOSList> ids;
    ASSERT_TRUE(module->GetProvidedInterfaces(&ids, 0));
    EXPECT_EQ(ids->GetCount(), 1u);
    ASSERT_TRUE(module->GetRequiredInterfaces(&ids, 0));
    // In the system process: the scheduler, the file-type manager and the network streams (the
    // loader selects the network module only through this list).
    std::vector<GUID> required;
    KDKPtr<KOSEnumeration> items;
    ids->GetEnumeration(&items);
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        KDKPtr<KOSData> id;
        if (items->GetNextElement(&item) && item != nullptr &&
            item->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&id)) && id->GetSize() == sizeof(GUID))
            required.push_back(*static_cast<const GUID*>(id->GetBuffer()));
    }
    for (const GUID& wanted : {IID_KCETaskFactory, IID_KCEFileTypeManager, IID_KNSNetworkIOFactory})
        EXPECT_NE(std::find(required.begin(), required.end(), wanted), required.end());
    // Uninitialize takes the service out of the root.
    manager.Release();
    module->Stop();
    module->Uninitialize();
    EXPECT_FALSE(RootService<KCMComponentManager>(managerCore.root, IID_KCMComponentManager).IsValid());
}

} // namespace

namespace {

TEST_F(ManagerTest, OtherProcessesListButDoNotManage)
{
    Write(System() / "plugincatalog" / "installed" / "suite.kcd", Kcd("Suite", "1,0,0,0"));
    SetRestarted(std::string("\x01", 1));
    KDKPtr<KCMComponentManagerImpl> other;
    other.Attach(KCMComponentManagerImpl::Create(false));
    ASSERT_TRUE(other.IsValid());
    EXPECT_EQ(Names(other.Get(), KCM_STATE_INSTALLED), (std::vector<std::u16string>{u"Suite"}));
    EXPECT_EQ(other->GetUpdateFrequency(), 0u);
    EXPECT_FALSE(other->SetUpdateFrequency(5));
    EXPECT_FALSE(other->InstallComponents(nullptr, true));
    EXPECT_FALSE(other->CancelInstall());
    EXPECT_FALSE(other->IsAdministrator());
    KOS_DATETIME now{}, last{};
    KDKSystem->GetLocalTime(&now);
    other->GetLastUpdateCheckTime(&last);
    EXPECT_EQ(last.year, now.year);
    EXPECT_EQ(last.day, now.day);
    other->CheckForUpdates();
    EXPECT_FALSE(other->HasWorker());
    // Ending, it leaves the system process's "Restarted" alone.
    other.Release();
    EXPECT_EQ(Restarted(), std::optional<std::string>(std::string("\x01", 1)));
}

} // namespace

namespace {

TEST_F(ManagerTest, ClientCheckRequestReachesTheHost)
{
    Load();
    ManagerEvents events(manager.Get());
    // The manager of another program (here in the same process): its start makes a client.
    KDKPtr<KCMComponentManagerImpl> other;
    other.Attach(KCMComponentManagerImpl::Create(false));
    ASSERT_TRUE(other.IsValid());
    other->CheckForUpdates(); // before its start: nothing is sent
    ASSERT_TRUE(other->Start());
    other->CheckForUpdates();
    EXPECT_FALSE(other->HasWorker());
    EXPECT_TRUE(WaitUntil([&] { return events.Codes().size() == 2; }, 10));
    EXPECT_EQ(events.Codes(), (std::vector<uint32_t>{0x0000, 0x0200})); // started; no update site
    EXPECT_TRUE(module->Manager()->HasWorker());
    // After the host's stop a request reaches nobody.
    module->Manager()->Stop();
    other->CheckForUpdates();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(events.Codes().size(), 2u);
    EXPECT_FALSE(module->Manager()->HasWorker());
    other->Stop();
}

} // namespace

namespace {

TEST_F(ManagerTest, InstallingNeedsTheRightsToWriteTheInstallTree)
{
    // The install folder made read-only; a root test process also takes another real user id,
    // the one the access check asks about, while the manager is made.
    const std::filesystem::path install = managerCore.install->Install();
    std::filesystem::create_directories(System() / "plugincatalog" / "installed");
    std::filesystem::permissions(install, std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                              std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    const bool root = geteuid() == 0;
    // The other user may enter the private folder that holds the install.
    const std::filesystem::path top = managerCore.install->Root();
    const auto enter = std::filesystem::perms::group_exec | std::filesystem::perms::others_exec;
    if (root) {
        std::filesystem::permissions(top, enter, std::filesystem::perm_options::add);
        ASSERT_EQ(setresuid(65534, 0, 0), 0);
    }
    Load();
    if (root) {
        ASSERT_EQ(setresuid(0, 0, 0), 0);
        std::filesystem::permissions(top, enter, std::filesystem::perm_options::remove);
    }
    std::filesystem::permissions(install, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    ASSERT_TRUE(module->Manager()->AreFoldersReady());
    EXPECT_FALSE(module->Manager()->IsAdministrator());

    ManagerEvents events(manager.Get());
    KDKPtr<KOSList> installed;
    ASSERT_TRUE(manager->GetComponents(KCM_STATE_INSTALLED, &installed, true));
    EXPECT_FALSE(manager->InstallComponents(installed.Get(), true));
    EXPECT_TRUE(WaitUntil([&] { return events.Codes().size() == 1; }, 10));
    EXPECT_EQ(events.Codes(), (std::vector<uint32_t>{0x0200})); // group 2: an error
    EXPECT_EQ(events.Errors(), (std::vector<uint32_t>{KCM_ERROR_NOT_ADMINISTRATOR}));
    EXPECT_FALSE(module->Manager()->HasWorker());
}

} // namespace
