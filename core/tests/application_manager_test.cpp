// Applications read from the manifest packages of an install's apps folder, launching their
// programs, and the bookkeeping of instances with their start and end events.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CoreServicesTestEnv.h"
#include "KOSApplicationManagerImpl.h"
#include "KOSMessagePacket.h"
#include "KOSResourceFactoryImpl.h"
#include "KOSZipFileIOImpl.h"
#include "ResourceTestEnv.h"
#include "kpl/format.h"
#include "kpl/handle.h"
#include "kpl/process.h"

namespace {

std::string Narrow(const std::u16string& text) { return kpl::ToUtf8(text); }

std::string Text(KOSString* s) { return s != nullptr ? Narrow(s->GetBuffer()) : "<null>"; }

// Counts the failure lines logged while it is installed.
class CountingLog final : public KOSDebug {
public:
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID*, void** out) override
    {
        *out = nullptr;
        return false;
    }
    bool Log(const char*, uint32_t, const char*, uint32_t level, uint32_t, uint32_t, const void*,
             const char16_t* format, ...) override
    {
        va_list args;
        va_start(args, format);
        std::u16string text = kpl::FormatV(format, args);
        va_end(args);
        std::lock_guard lock(m_mutex);
        if (level == 2) lines.push_back(Narrow(text));
        return true;
    }
    bool LogText(const char*, uint32_t, const char*, uint32_t, uint32_t, uint32_t, const void*, const char*) override
    {
        return true;
    }
    std::vector<std::string> lines;

private:
    std::mutex m_mutex;
};

void WritePackage(const std::string& path, const std::vector<std::pair<std::u16string, std::string>>& entries)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    KOSRef<KOSZipFileIOImpl> zip(KOSZipFileIOImpl::Create());
    ASSERT_TRUE(zip->Open(kpl::FromUtf8(path).c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
    for (const auto& [name, bytes] : entries) {
        ASSERT_TRUE(zip->OpenEntry(name.c_str()));
        if (!bytes.empty()) {
            ASSERT_TRUE(zip->Write(bytes.data(), 1, static_cast<uint32_t>(bytes.size()), nullptr));
        }
        ASSERT_TRUE(zip->CloseEntry());
    }
    ASSERT_TRUE(zip->Close());
}

class ApplicationManagerTest : public CoreServicesTest {
protected:
    void SetUp() override
    {
        CoreServicesTest::SetUp();
        savedLog = kcore::g_debug;
        kcore::g_debug = &log;
        std::filesystem::create_directories(install.Path("tools"));
        std::filesystem::create_directories(install.Path("system"));
        resources.reset(KOSResourceFactoryImpl::Create());
        resources->SetRoot(env.root.get());
    }
    void TearDown() override
    {
        if (manager) manager->Shutdown();
        manager.reset();
        resources->SetRoot(nullptr);
        resources.reset();
        kcore::g_debug = savedLog;
        CoreServicesTest::TearDown();
    }

    void Manifest(const std::string& file, const std::string& xml,
                  std::vector<std::pair<std::u16string, std::string>> more = {})
    {
        more.insert(more.begin(), {u"manifest.xml", xml});
        WritePackage(install.Path("apps/" + file), more);
    }

    void Load()
    {
        manager.reset(KOSApplicationManagerImpl::Create({env.system.get(), resources.get(), env.objects.get()}));
        ASSERT_TRUE(manager);
        manager->Setup();
    }

    KOSRef<KOSApplicationImpl> App(const char16_t* systemName)
    {
        KOSRef<KOSApplication> application;
        manager->GetApplication(systemName, application.out());
        return KOSRef<KOSApplicationImpl>(static_cast<KOSApplicationImpl*>(application.release()));
    }

    TempFolder install;
    ResourceServices env{install.Wide(), u"en_us"};
    KOSRef<KOSResourceFactoryImpl> resources;
    KOSRef<KOSApplicationManagerImpl> manager;
    CountingLog log;
    KOSDebug* savedLog = nullptr;
};

TEST_F(ApplicationManagerTest, ManifestsAreReadIntoApplications)
{
    const std::string tools = install.Path("tools"), system = install.Path("system");
    struct Case {
        std::string file, xml;
        std::u16string sysName;
        std::string name, target;
        uint32_t flags;
        std::map<std::u16string, std::string> params;
    } cases[] = {
        {"pen.kmf", R"(<APPLICATION SYSNAME="pen" NAME="Pen" TARGET="%SYSTEM_TOOLS%::pen::pen.exe"/>)", u"pen",
         "Pen", tools + "/pen/pen.exe", 0, {}},
        {"sys.kmf",
         R"(<APPLICATION SYSNAME="sys" NAME="APP_TITLE" SYSINSTANCE="yes" TARGET="%SYSTEM_SYSTEM%::a%SYSTEM_SYSTEM%">)"
         R"(<RESOURCE><STRINGTABLE><STRING NAME="APP_TITLE">System Title</STRING></STRINGTABLE></RESOURCE>)"
         R"(<PARAM NAME="LAUNCH">one</PARAM><PARAM NAME="LAUNCH">two</PARAM><PARAM NAME="ICON"><![CDATA[x.png]]></PARAM>)"
         R"(<PARAM>nameless</PARAM><PARAM NAME="EMPTY"/></APPLICATION>)",
         u"sys", "System Title", system + "/a" + system, KOS_APPLICATION_SYSINSTANCE, {{u"LAUNCH", "two"}}},
        {"case.kmf", R"(<APPLICATION SYSNAME="case" NAME="NOT_IN_TABLE" SYSINSTANCE="Yes" TARGET="%NATIVE_OS%::x"/>)",
         u"case", "NOT_IN_TABLE", "%NATIVE_OS%/x", 0, {}},
    };
    for (const Case& c : cases) Manifest(c.file, c.xml);
    Load();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        KOSRef<KOSApplicationImpl> application = App(c.sysName.c_str());
        ASSERT_TRUE(application);
        KOSRef<KOSString> name, target, path, sysName;
        ASSERT_TRUE(application->GetName(name.out()));
        ASSERT_TRUE(application->GetTarget(target.out()));
        ASSERT_TRUE(application->GetManifestPath(path.out()));
        ASSERT_TRUE(application->GetSystemName(sysName.out()));
        EXPECT_EQ(Text(name.get()), c.name);
        EXPECT_EQ(Text(target.get()), c.target);
        EXPECT_EQ(Text(path.get()), install.Path("apps/" + c.file));
        EXPECT_EQ(sysName->GetBuffer(), c.sysName);
        EXPECT_EQ(application->GetFlags(), c.flags);
        for (const char16_t* param : {u"LAUNCH", u"ICON", u"EMPTY", u""}) {
            KOSRef<KOSString> value;
            auto it = c.params.find(param);
            EXPECT_EQ(application->GetAttribute(param, value.out()), it != c.params.end()) << Narrow(param);
            if (it != c.params.end()) {
                EXPECT_EQ(Text(value.get()), it->second);
            }
        }
    }
    KOSRef<KOSList> all;
    ASSERT_TRUE(manager->GetApplications(all.out(), 0));
    std::vector<std::string> order;
    for (uint32_t i = 0; i < all->GetCount(); ++i) {
        KOSInterface* item = nullptr;
        all->TakeHead(&item);
        KOSRef<KOSApplication> application(static_cast<KOSApplication*>(item));
        KOSRef<KOSString> sysName;
        application->GetSystemName(sysName.out());
        order.push_back(Text(sysName.get()));
        --i;
    }
    EXPECT_EQ(order, (std::vector<std::string>{"case", "pen", "sys"}));
    for (const std::string& line : log.lines) EXPECT_EQ(line.rfind("Failed", 0), std::string::npos) << line;
}

TEST_F(ApplicationManagerTest, MalformedPackagesAreLeftOutAndLogged)
{
    const std::string longName(KOSApplicationImpl::kMaxSystemName + 1, 'n');
    const std::pair<std::string, std::string> bad[] = {
        {"noroot.kmf", R"(<APP SYSNAME="a" NAME="A" TARGET="t"/>)"},
        {"nosys.kmf", R"(<APPLICATION NAME="A" TARGET="t"/>)"},
        {"noname.kmf", R"(<APPLICATION SYSNAME="b" TARGET="t"/>)"},
        {"notarget.kmf", R"(<APPLICATION SYSNAME="c" NAME="C"/>)"},
        {"long.kmf", "<APPLICATION SYSNAME=\"" + longName + "\" NAME=\"L\" TARGET=\"t\"/>"},
        {"broken.kmf", R"(<APPLICATION SYSNAME="d" NAME="D" TARGET="t">)"},
    };
    for (const auto& [file, xml] : bad) Manifest(file, xml);
    WritePackage(install.Path("apps/empty.kmf"), {{u"other.xml", "<APPLICATION/>"}});
    WriteTextFile(install.Path("apps/notzip.kmf"), "not a zip archive");
    Manifest("good.kmf", R"(<APPLICATION SYSNAME="good" NAME="G" TARGET="t"/>)");
    Manifest("good.txt", R"(<APPLICATION SYSNAME="txt" NAME="T" TARGET="t"/>)");
    Load();

    KOSRef<KOSList> all;
    ASSERT_TRUE(manager->GetApplications(all.out(), 0));
    EXPECT_EQ(all->GetCount(), 1u);
    EXPECT_TRUE(App(u"good"));
    for (const char16_t* name : {u"a", u"b", u"c", u"d", u"txt", u""}) EXPECT_FALSE(App(name)) << Narrow(name);
    size_t failures = 0;
    for (const std::string& line : log.lines) failures += line.rfind("Failed to initialize app '", 0) == 0;
    EXPECT_EQ(failures, std::size(bad) + 2);
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), "Failed to get attribute 'TARGET'"), log.lines.end());
}

TEST_F(ApplicationManagerTest, LaunchStartsTheTargetWithItsArguments)
{
    const std::string script = install.Path("tools/echo.sh");
    WriteTextFile(script, "#!/bin/sh\nout=\"$1\"; shift\nprintf '%s|' \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    Manifest("plain.kmf", R"(<APPLICATION SYSNAME="plain" NAME="P" TARGET="%SYSTEM_TOOLS%::echo.sh"/>)");
    Manifest("sys.kmf", R"(<APPLICATION SYSNAME="sys" NAME="S" SYSINSTANCE="yes" TARGET="%SYSTEM_TOOLS%::echo.sh"/>)");
    Manifest("missing.kmf", R"(<APPLICATION SYSNAME="gone" NAME="G" SYSINSTANCE="yes" TARGET="%SYSTEM_TOOLS%::nope"/>)");
    Load();

    auto waitForFile = [](const std::string& path) {
        for (int i = 0; i < 500 && !std::filesystem::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ReadTextFile(path);
    };
    const std::string plainOut = install.Path("plain.out"), sysOut = install.Path("sys.out");
    KOSRef<KOSApplicationInstance> instance;
    EXPECT_FALSE(App(u"plain")->Launch(kpl::FromUtf8(plainOut + " \"a b\" c").c_str(), instance.out()));
    EXPECT_FALSE(instance);
    EXPECT_EQ(waitForFile(plainOut), "a b|c|");

    KOSRef<KOSApplicationImpl> sys = App(u"sys");
    ASSERT_TRUE(sys->Launch(kpl::FromUtf8(sysOut + " x").c_str(), instance.out()));
    ASSERT_TRUE(instance);
    EXPECT_NE(instance->GetProcessId(), 0xFFFFFFFFu);
    EXPECT_NE(instance->GetProcessId(), kpl::GetCurrentProcessId());
    KOSRef<KOSApplication> owner;
    ASSERT_TRUE(instance->GetApplication(owner.out()));
    EXPECT_EQ(owner.get(), static_cast<KOSApplication*>(sys.get()));
    EXPECT_TRUE(instance->WaitForExit(10000));
    EXPECT_EQ(waitForFile(sysOut), "x|");
    KOSRef<KOSList> listed;
    ASSERT_TRUE(sys->GetInstances(listed.out()));
    EXPECT_TRUE(listed->IsEmpty());
    KOSRef<KOSApplicationInstance> found;
    EXPECT_FALSE(manager->FindInstance(instance->GetProcessId(), found.out()));

    instance.reset();
    EXPECT_FALSE(App(u"gone")->Launch(nullptr, instance.out()));
    EXPECT_FALSE(instance);
}

// Closing another process's system instance asks its application window and waits for its end;
// a process without that window was asked nothing, so nothing is waited for.
TEST_F(ApplicationManagerTest, ClosingAnInstanceWithoutItsWindowDoesNotWait)
{
    Manifest("sys.kmf", R"(<APPLICATION SYSNAME="sys" NAME="S" SYSINSTANCE="yes" TARGET="t"/>)");
    Load();
    uint32_t processId = 0;
    kpl::UniqueHandle sleeper(kpl::SpawnProcess("/bin/sleep", {"30"}, {}, &processId));
    ASSERT_TRUE(sleeper);
    KOSRef<KOSApplicationInstance> other;
    ASSERT_TRUE(App(u"sys")->AddRemoteInstance(processId, other.out()));
    EXPECT_FALSE(other->Close(true));
    EXPECT_FALSE(other->WaitForExit(1)) << "Close returned only once the process had ended";
    EXPECT_FALSE(manager->RemoveInstances(true));
    EXPECT_FALSE(other->WaitForExit(1));
    kpl::TerminateProcess(sleeper.get(), 1);
    EXPECT_TRUE(other->WaitForExit(10000));
}

TEST_F(ApplicationManagerTest, InstancesAreAnnouncedAndRemoveThemselves)
{
    Manifest("me.kmf", R"(<APPLICATION SYSNAME="me" NAME="Me" TARGET="t"/>)");
    Load();
    KOSRef<KOSApplicationImpl> me = App(u"me");
    CodeListener events;
    ASSERT_TRUE(me->AddListener(events.listener()));

    KOSRef<KOSApplicationInstance> current;
    EXPECT_FALSE(manager->GetCurrentApplication(current.out()));
    KOSRef<KOSApplicationInstance> own, remote;
    ASSERT_TRUE(me->RegisterCurrentInstance(own.out()));
    // A process id that names no running process: listed as known, not as running.
    ASSERT_TRUE(me->AddRemoteInstance(0x7FFFFFF0u, remote.out()));
    EXPECT_EQ(events.CodesOf(kcore::g_applicationEventType, 0), (std::vector<uint32_t>{0, 0}));

    ASSERT_TRUE(manager->GetCurrentApplication(current.out()));
    EXPECT_EQ(current.get(), own.get());
    KOSRef<KOSList> running;
    ASSERT_TRUE(me->GetInstances(running.out()));
    ASSERT_EQ(running->GetCount(), 1u);
    KOSInterface* first = nullptr;
    running->GetHead(&first);
    EXPECT_EQ(first, static_cast<KOSInterface*>(own.get()));
    running.reset();
    EXPECT_FALSE(own->WaitForExit(1));
    EXPECT_FALSE(own->Activate(u"x")); // no application callback installed
    EXPECT_TRUE(remote->WaitForExit(1)); // gone

    current.reset();
    own.reset();
    EXPECT_EQ(events.CodesOf(kcore::g_applicationEventType, 0), (std::vector<uint32_t>{0, 0, 1}));
    EXPECT_FALSE(manager->GetCurrentApplication(current.out()));
    KOSRef<KOSApplicationInstance> found;
    ASSERT_TRUE(manager->FindInstance(0x7FFFFFF0u, found.out()));
    found.reset();
    remote.reset();
    EXPECT_EQ(events.CodesOf(kcore::g_applicationEventType, 0), (std::vector<uint32_t>{0, 0, 1, 1}));
    EXPECT_FALSE(manager->FindInstance(0x7FFFFFF0u, found.out()));
    EXPECT_TRUE(me->RemoveInstances(true));
    EXPECT_TRUE(me->RemoveListener(events.listener()));
}

// A program lists the instances in the order of the system process's table, which lists them in
// the order they announced themselves there: its own, recorded here before the table came, stands
// after one that announced itself earlier, as every other program lists them.
TEST_F(ApplicationManagerTest, InstancesAreListedInTheOrderOfTheSystemProcesssTable)
{
    Manifest("me.kmf", R"(<APPLICATION SYSNAME="me" NAME="Me" TARGET="t"/>)");
    Load();
    KOSRef<KOSApplicationImpl> me = App(u"me");
    KOSRef<KOSApplicationInstance> own;
    ASSERT_TRUE(me->RegisterCurrentInstance(own.out()));
    const pid_t earlier = fork(); // the other instance: a running process
    ASSERT_GE(earlier, 0);
    if (earlier == 0) {
        pause();
        _exit(0);
    }
    // The table: a count, then each record's name in 128 UTF-16 units and its process id.
    std::vector<uint8_t> table(4 + 2 * KOSApplicationManagerImpl::kInstanceRecordSize, 0);
    table[0] = 2;
    for (const auto& [index, process] : {std::pair{0u, static_cast<uint32_t>(earlier)},
                                       std::pair{1u, static_cast<uint32_t>(getpid())}}) {
        uint8_t* record = table.data() + 4 + index * KOSApplicationManagerImpl::kInstanceRecordSize;
        record[0] = 'm';
        record[2] = 'e';
        KOSStoreLittleEndianU32(record + 256, process);
    }
    manager->SetValue(0, table.data(), static_cast<uint32_t>(table.size()));
    KOSRef<KOSList> running;
    ASSERT_TRUE(me->GetInstances(running.out()));
    std::vector<uint32_t> order;
    KOSInterface* item = nullptr;
    while (running->TakeHead(&item)) {
        order.push_back(static_cast<KOSApplicationInstance*>(item)->GetProcessId());
        item->Release();
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{static_cast<uint32_t>(earlier), static_cast<uint32_t>(getpid())}));
    kill(earlier, SIGKILL);
    waitpid(earlier, nullptr, 0);
}

} // namespace
