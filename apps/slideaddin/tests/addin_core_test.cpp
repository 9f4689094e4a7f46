// The add-in's process plumbing: the host-thread window that runs only queued calls, the stand-by
// command and file-type services, and the bounded repair of a missing shared registration.
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "KVMAddinCore.h"
#include "KVMModelModule.h"
#include "KVMRegistrationRepair.h"
#include "SlideAddinTest.h"

namespace {

std::atomic<int> calls{0};
std::atomic<std::thread::id> callThread;

bool Count(void* argument)
{
    calls += *static_cast<int*>(argument);
    callThread = std::this_thread::get_id();
    return true;
}

bool Forbidden(void*)
{
    calls += 1000;
    return true;
}

} // namespace

TEST(HostThreadQueue, RunsQueuedCallsOnItsThreadAndNothingAMessageCarries)
{
    KVMHostThreadQueue queue;
    ASSERT_TRUE(queue.Create());
    calls = 0;
    int one = 1;
    // From the window's own thread the call runs at once.
    ASSERT_TRUE(queue.Run(&Count, &one));
    EXPECT_EQ(calls, 1);

    // From another thread it runs on the window's thread, which serves the sent message.
    std::atomic<bool> done{false};
    std::thread other([&] {
        queue.Run(&Count, &one);
        done = true;
    });
    const uint64_t deadline = kpl::GetTickCount64() + 20000;
    while (!done && kpl::GetTickCount64() < deadline) SlidePump(5);
    other.join();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(callThread.load(), std::this_thread::get_id());

    // Message 1025 from anyone, with a function and an argument in its words, calls nothing.
    kpl::PostMessage(queue.Window(), KVMHostThreadQueue::kRunMessage, reinterpret_cast<kpl::WPARAM>(&Forbidden),
                     reinterpret_cast<kpl::LPARAM>(&one));
    kpl::SendMessage(queue.Window(), KVMHostThreadQueue::kRunMessage, reinterpret_cast<kpl::WPARAM>(&Forbidden),
                     reinterpret_cast<kpl::LPARAM>(&one));
    SlidePump(20);
    EXPECT_EQ(calls, 2);
    queue.Destroy();
    EXPECT_FALSE(queue.Run(&Count, &one));
}

TEST(StandByServices, SucceedWithoutDoingAnythingAndAnswerTheirIds)
{
    KOSRequired required;
    KCECommandManager* commands = required.Commands();
    KCEFileTypeManager* files = required.FileTypes();
    EXPECT_TRUE(commands->RegisterCommand(u"X", nullptr));
    EXPECT_TRUE(commands->ExecuteCommand(u"anything", nullptr));
    EXPECT_TRUE(commands->ExecuteCommandFile(u"/nowhere.kos"));
    EXPECT_TRUE(files->OpenFile(u"/nowhere.xyz"));
    KOSList* list = reinterpret_cast<KOSList*>(&required);
    EXPECT_FALSE(commands->GetCommands(&list));
    EXPECT_EQ(list, nullptr);
    list = reinterpret_cast<KOSList*>(&required);
    EXPECT_FALSE(files->GetFileTypes(&list));
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(commands->AddRef(), 1u);
    EXPECT_EQ(files->Release(), 1u);

    void* face = nullptr;
    EXPECT_TRUE(files->QueryInterface(&IID_KCECommandManager, &face));
    EXPECT_EQ(face, static_cast<void*>(commands));
    EXPECT_TRUE(commands->QueryInterface(&IID_KOSInterface, &face));
    EXPECT_EQ(face, static_cast<void*>(commands));
    EXPECT_TRUE(commands->QueryInterface(&IID_KCEFileTypeManager, &face));
    EXPECT_EQ(face, static_cast<void*>(files));
    EXPECT_FALSE(commands->QueryInterface(&IID_KOSRoot, &face));
    EXPECT_EQ(face, nullptr);
}

namespace {

// A stand-in unopkg: a shell script that lists `listed`, logs each call's arguments to a file
// and, for "add", sleeps `addSeconds` first.
class FakeUnopkg {
public:
    FakeUnopkg(const std::string& listed, int addSeconds, int listSeconds = 0)
    {
        m_folder = std::filesystem::temp_directory_path() /
                   ("slideaddin-unopkg-" + std::to_string(getpid()) + "-" + std::to_string(++s_count));
        std::filesystem::create_directories(m_folder);
        std::ofstream script(Program());
        script << "#!/bin/sh\n"
               << "echo \"$@\" >> '" << Log() << "'\n"
               // A hang is the script itself sleeping (exec): ending it leaves no child holding output.
               << "if [ \"$1\" = list ]; then " << Hang(listSeconds) << "printf '%s\\n' '" << listed << "'; exit 0; fi\n"
               << "if [ \"$1\" = add ]; then " << Hang(addSeconds) << "exit 0; fi\n"
               << "exit 3\n";
        script.close();
        chmod(Program().c_str(), 0755);
    }
    ~FakeUnopkg() { std::filesystem::remove_all(m_folder); }
    static std::string Hang(int seconds) { return seconds > 0 ? "exec sleep " + std::to_string(seconds) + "; " : ""; }
    std::string Program() const { return (m_folder / "unopkg").string(); }
    std::string Log() const { return (m_folder / "calls.log").string(); }
    std::string Calls() const
    {
        std::ifstream in(Log());
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    static inline int s_count = 0;
    std::filesystem::path m_folder;
};

} // namespace

TEST(RegistrationRepair, RunsOnlyAsRootOnlyWhenMissingAndNeverWaitsPastItsLimit)
{
    const std::string listed = "Identifier: org.kavra.slideaddin\n  Version: 1.0";
    {
        FakeUnopkg unopkg(listed, 0);
        EXPECT_EQ(KVMRepairRegistration({false, unopkg.Program(), "/x/slideaddin.oxt", 60000, ""}),
                  KVMRepairResult::NotRoot);
        EXPECT_EQ(unopkg.Calls(), "") << "a process that is not root runs nothing";
        EXPECT_EQ(KVMRepairRegistration({true, unopkg.Program(), "/x/slideaddin.oxt", 60000, ""}),
                  KVMRepairResult::Registered);
        EXPECT_EQ(unopkg.Calls(), "list --shared\n");
    }
    {
        FakeUnopkg unopkg("Identifier: org.kavra.slideaddin.other", 0);
        EXPECT_EQ(KVMRepairRegistration({true, unopkg.Program(), "/x/slide addin.oxt", 60000, ""}),
                  KVMRepairResult::Added);
        EXPECT_EQ(unopkg.Calls(), "list --shared\nadd --shared /x/slide addin.oxt\n");
    }
    {
        // An add that hangs is ended at the limit.
        FakeUnopkg unopkg("", 30);
        const uint64_t start = kpl::GetTickCount64();
        EXPECT_EQ(KVMRepairRegistration({true, unopkg.Program(), "/x/slideaddin.oxt", 300, ""}),
                  KVMRepairResult::TimedOut);
        EXPECT_LT(kpl::GetTickCount64() - start, 20000u);
    }
    {
        // So is a listing that hangs.
        FakeUnopkg unopkg(listed, 0, 30);
        const uint64_t start = kpl::GetTickCount64();
        EXPECT_EQ(KVMRepairRegistration({true, unopkg.Program(), "/x/slideaddin.oxt", 300, ""}),
                  KVMRepairResult::TimedOut);
        EXPECT_LT(kpl::GetTickCount64() - start, 20000u);
        EXPECT_EQ(unopkg.Calls(), "list --shared\n");
    }
    EXPECT_EQ(KVMRepairRegistration({true, "/nonexistent/unopkg", "/x/slideaddin.oxt", 300, ""}), KVMRepairResult::Failed);
}

TEST(RegistrationRepair, APackageInTheOfficesSharedCacheIsRegisteredWithoutAskingUnopkg)
{
    const std::filesystem::path cache =
        std::filesystem::temp_directory_path() / ("slideaddin-cache-" + std::to_string(getpid()));
    std::filesystem::remove_all(cache);
    std::filesystem::create_directories(cache / "uno_packages" / "lu1.tmp_" / "other.oxt");
    FakeUnopkg unopkg("", 0);
    // Another package in the cache: unopkg is asked, and adds ours.
    EXPECT_EQ(KVMRepairRegistration({true, unopkg.Program(), "/x/slideaddin.oxt", 60000, cache.string()}),
              KVMRepairResult::Added);
    EXPECT_EQ(unopkg.Calls(), "list --shared\nadd --shared /x/slideaddin.oxt\n");
    // Ours there, under its file name: nothing runs.
    std::filesystem::create_directories(cache / "uno_packages" / "lu2.tmp_" / "slideaddin.oxt");
    EXPECT_EQ(KVMRepairRegistration({true, unopkg.Program(), "/x/slideaddin.oxt", 60000, cache.string()}),
              KVMRepairResult::Registered);
    EXPECT_EQ(unopkg.Calls(), "list --shared\nadd --shared /x/slideaddin.oxt\n");
    EXPECT_FALSE(KVMSharedCacheHolds((cache / "missing").string(), "slideaddin.oxt"));
    std::filesystem::remove_all(cache);
}

TEST(RegistrationRepair, FindsTheIdentifierInAListing)
{
    EXPECT_TRUE(KVMListingHasPackage("All deployed shared extensions:\n\nIdentifier: org.kavra.slideaddin\r\n"));
    EXPECT_TRUE(KVMListingHasPackage("  Identifier:   org.kavra.slideaddin  \n"));
    EXPECT_FALSE(KVMListingHasPackage("Identifier: org.kavra.slideaddinx\n"));
    EXPECT_FALSE(KVMListingHasPackage("Name: org.kavra.slideaddin\n"));
    EXPECT_FALSE(KVMListingHasPackage(""));
}

TEST(RegistrationRepair, OnlyThePackageBuiltForThisInstallIsRegistered)
{
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("slideaddin-installs-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "install" / "system");
    std::filesystem::create_directories(root / "copy" / "system");
    const std::string system = (root / "install" / "system").string();
    EXPECT_TRUE(KVMPackageBelongsHere(system, (root / "install").string()));
    EXPECT_TRUE(KVMPackageBelongsHere(system, (root / "install" / ".").string()));
    EXPECT_FALSE(KVMPackageBelongsHere((root / "copy" / "system").string(), (root / "install").string()))
        << "a copied install carries another install's package";
    EXPECT_FALSE(KVMPackageBelongsHere(system, (root / "gone").string()));
    EXPECT_FALSE(KVMPackageBelongsHere(system, ""));
    // The install a package was made for is read beside it at run time, not built in.
    EXPECT_EQ(KVMPackageInstallFolder(system), "");
    std::ofstream(root / "install" / "system" / "slideaddin.install-folder") << (root / "install").string() << "\n";
    EXPECT_EQ(KVMPackageInstallFolder(system), (root / "install").string());
    EXPECT_TRUE(KVMPackageBelongsHere(system, KVMPackageInstallFolder(system)));
    std::filesystem::copy_file(root / "install" / "system" / "slideaddin.install-folder",
                               root / "copy" / "system" / "slideaddin.install-folder");
    EXPECT_FALSE(KVMPackageBelongsHere((root / "copy" / "system").string(),
                                       KVMPackageInstallFolder((root / "copy" / "system").string())));
    std::filesystem::remove_all(root);
}

// The office's copy of the package names the install it was made for; when that one is gone (a
// copy of the stage, the build moved away), the add-in takes the install the suite's programs
// last ran from, which each start leaves in the user's data folder.
TEST(SuiteRecord, TheAddinFindsTheInstallItsPackageNamesElseTheOneLastRun)
{
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("slideaddin-suites-" + std::to_string(getpid()));
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string savedData = saved != nullptr ? saved : "";
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    for (const char* install : {"built", "copy"}) {
        std::filesystem::create_directories(root / install);
        std::ofstream(root / install / "libkavracore.so") << "core";
    }
    std::filesystem::create_directories(root / "package");
    const std::string package = (root / "package").string();
    const std::string built = (root / "built").string(), copy = (root / "copy").string(),
                      gone = (root / "gone").string();
    ASSERT_EQ(KVMSuiteRecordPath(), (root / "data" / "kavra" / "slideaddin.suite-folder").string());

    std::vector<std::string> tried;
    EXPECT_EQ(KVMFindSuite(package, &tried), "") << "no package folder line, no record";
    EXPECT_TRUE(tried.empty());
    std::ofstream(root / "package" / "install-folder") << gone << "\n";
    EXPECT_EQ(KVMFindSuite(package, &tried), "");
    EXPECT_EQ(tried, std::vector<std::string>{gone}) << "the teacher is told where it looked";

    ASSERT_TRUE(KVMRecordSuite(copy));
    tried.clear();
    EXPECT_EQ(KVMFindSuite(package, &tried), copy) << "the package's install is gone: the one last run";
    std::ofstream(root / "package" / "install-folder") << built << "\r\n";
    EXPECT_EQ(KVMFindSuite(package), built) << "the package's own install comes first";
    std::filesystem::remove(root / "built" / "libkavracore.so");
    EXPECT_EQ(KVMFindSuite(package), copy) << "a folder without the suite's core is no install";
    ASSERT_TRUE(KVMRecordSuite(built));
    tried.clear();
    EXPECT_EQ(KVMFindSuite(package, &tried), "");
    EXPECT_EQ(tried, (std::vector<std::string>{built, built}));

    if (saved != nullptr) setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(root);
}
