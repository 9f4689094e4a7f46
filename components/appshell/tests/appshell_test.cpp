// The application shell: program helpers, the command line a program hands the core, and whole
// programs run on a core from a temporary install (kavra-shelltest, started as real processes).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KOSCommandLine.h"
#include "KOSRef.h"
#include <dlfcn.h>

#include "kos/KOSApplication.h"
#include "kos/KOSCore.h"
#include "kos/KOSSystem.h"
#include "KOSObjectFactoryImpl.h"
#include "ProgramRunFixture.h"
#include "kdk/KDKApplication.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKProgramHelpers.h"
#include "kpl/handle.h"
#include "kpl/named.h"
#include "kpl/process.h"
#include "kpl/text.h"
#include "kpl/window.h"

namespace {

TEST(ProgramHelpers, ParseHex16)
{
    // The SDK's strings need the core's object factory.
    KDKObjectFactory.Attach(KOSObjectFactoryImpl::Create());
    ASSERT_TRUE(KDKObjectFactory.IsValid());
    uint8_t bytes[16];
    auto fill = [&] { std::fill(std::begin(bytes), std::end(bytes), 0xAB); };
    // Only exactly 32 characters are read.
    for (const char16_t* text : {u"0123456789abcdef0123456789abcde", u"0123456789abcdef0123456789abcdef0"}) {
        fill();
        KDKParseHex16(KDKString(text), bytes);
        for (uint8_t b : bytes) EXPECT_EQ(b, 0xAB);
    }
    fill();
    KDKParseHex16(KDKString(u"00FF7f10A5000000000000000000000E"), bytes);
    const uint8_t expected[16] = {0x00, 0xFF, 0x7F, 0x10, 0xA5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0E};
    EXPECT_TRUE(std::equal(std::begin(bytes), std::end(bytes), std::begin(expected)));
    // A pair that does not start with a digit is 0; one whose second character is not a digit
    // is the first digit's value.
    fill();
    KDKParseHex16(KDKString(u"zzAg0000000000000000000000000000"), bytes);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 0x0A);
    KDKObjectFactory.Release();
}

TEST(ProgramHelpers, ParseAndCompareVersions)
{
    struct Case {
        const char16_t* text;
        KDK_VERSION version;
    };
    const Case cases[] = {
        {u"3,00,0,0", {3, 0, 0, 0}},
        {u"1,2,3,4", {1, 2, 4, 3}},
        {u"5", {5, 0, 0, 0}},
        {u"x", {0, 0, 0, 0}},
        {u"7,8,x,9", {7, 8, 0, 0}},
    };
    for (const Case& c : cases) {
        KDK_VERSION v{9, 9, 9, 9};
        EXPECT_EQ(KDKParseVersion(&v, c.text), &v);
        EXPECT_EQ(std::vector<uint32_t>({v.part1, v.part2, v.part3, v.part4}),
                  std::vector<uint32_t>({c.version.part1, c.version.part2, c.version.part3, c.version.part4}));
    }
    KDK_VERSION a, b, c;
    KDKParseVersion(&a, u"1,2,3,4");
    KDKParseVersion(&b, u"1,2,9,4");
    KDKParseVersion(&c, u"1,2,3,5");
    EXPECT_EQ(KDKCompareVersion(a, b), 0); // the third number lands in part 4, not compared
    EXPECT_EQ(KDKCompareVersion(a, c), -1);
    EXPECT_EQ(KDKCompareVersion(c, a), 1);
    // Parts compare as unsigned numbers.
    KDK_VERSION negative, one;
    KDKParseVersion(&negative, u"-1");
    KDKParseVersion(&one, u"1");
    EXPECT_EQ(KDKCompareVersion(negative, one), 1);
}

// What the core makes of the command line a program builds from its arguments.
std::vector<std::string> ShellParsed(const std::u16string& line, std::vector<std::string>* brackets = nullptr)
{
    std::vector<std::string> arguments;
    KOS_COMMAND_LINE* parsed = KOSParseCommandLine(line.c_str());
    if (parsed == nullptr) return arguments;
    for (uint32_t i = 0; i < parsed->argumentCount; ++i) arguments.push_back(kpl::ToUtf8(parsed->arguments[i]));
    for (uint32_t i = 0; i < parsed->bracketCount && brackets != nullptr; ++i)
        brackets->push_back(kpl::ToUtf8(parsed->bracketArguments[i]));
    KOSFreeCommandLine(parsed);
    return arguments;
}

std::u16string ShellLineOf(std::vector<std::string> argv)
{
    argv.insert(argv.begin(), "prog");
    std::vector<char*> pointers;
    for (std::string& s : argv) pointers.push_back(s.data());
    return KDKMakeCommandLine(static_cast<int>(pointers.size()), pointers.data());
}

TEST(ProgramCommandLine, ArgumentsReachTheCoreAsTheyWere)
{
    const std::u16string line = ShellLineOf({"a", "-b", "x y", "<n>", "", "q\"uote"});
    EXPECT_EQ(kpl::ToUtf8(line), "a -b \"x y\" <n> \"\" \"q\\\"uote\"");
    std::vector<std::string> brackets;
    // Switches are left out, and so is the empty argument: it names nothing.
    EXPECT_EQ(ShellParsed(line, &brackets), (std::vector<std::string>{"a", "x y", "q\"uote"}));
    EXPECT_EQ(brackets, (std::vector<std::string>{"n"}));
}

// Both directions for single names: the line a program builds, and the name the core splits back.
TEST(ProgramCommandLine, NamesWithSpacesQuotesAndBackslashesTravelExactly)
{
    struct Case {
        std::string name;
        std::string line;
    };
    const Case cases[] = {
        {"lesson.ink", "lesson.ink"},
        {"my lesson.ink", "\"my lesson.ink\""},
        {"say \"hi\".ink", "\"say \\\"hi\\\".ink\""},
        {"\"", "\"\\\"\""},
        {"\"\"", "\"\\\"\\\"\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"ends\\", "ends\\"},
        {"ends in space\\", "\"ends in space\\\\\""},
        {"two\\\\ q\\\\", "\"two\\\\ q\\\\\\\\\""},
        {"<SETTINGS PAGE>", "\"<SETTINGS PAGE>\""},
        {"", "\"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string line = ShellLineOf({c.name, "next"});
        EXPECT_EQ(kpl::ToUtf8(line), c.line + " next");
        std::vector<std::string> brackets;
        std::vector<std::string> arguments = ShellParsed(line, &brackets);
        const bool bracket = c.name.size() >= 2 && c.name.front() == '<' && c.name.back() == '>';
        if (bracket) {
            EXPECT_EQ(brackets, std::vector<std::string>{c.name.substr(1, c.name.size() - 2)});
        } else if (!c.name.empty()) {
            ASSERT_FALSE(arguments.empty());
            EXPECT_EQ(arguments.front(), c.name);
            arguments.erase(arguments.begin());
        }
        EXPECT_EQ(arguments, std::vector<std::string>{"next"});
        // The quoted form splits back the same way, whether needed or not.
        EXPECT_EQ(ShellParsed(KDKQuoteArgument(kpl::FromUtf8(c.name)) + u" next", nullptr), ShellParsed(line));
    }
}

// The first instance starts with an empty command line, takes over a second instance's command
// line, and stops on a close request to its application window: the modules are uninitialized in
// reverse order and the program exits with 0.
TEST_F(ProgramRunTest, SecondInstanceHandsOverAndACloseRequestStopsTheRun)
{
    m_environment.emplace_back("KAVRA_SHELLTEST_WANT", "U");
    kpl::HANDLE first = Start({});
    ASSERT_TRUE(WaitForLine("start null")) << "the first instance did not start";

    kpl::HANDLE second = Start({"a", "-b", "x y", "<n>"});
    EXPECT_EQ(Wait(second), KDK_EXIT_OK);
    ASSERT_TRUE(WaitForLine("command a,x y|n"));
    EXPECT_EQ(LinesStartingWith("start").size(), 1u);

    kpl::HWND window = kpl::FindWindow(u"TarnelWindowClass", kpl::FromUtf8(m_appId).c_str());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(kpl::PostMessage(window, kpl::WM_CLOSE, 0, 0));
    EXPECT_EQ(Wait(first), KDK_EXIT_OK);
    EXPECT_TRUE(HasLine("stop"));
    // "module init <name> <greeting>": the order is what counts here.
    std::vector<std::string> modules;
    for (const std::string& line : LinesStartingWith("module")) {
        std::istringstream words(line);
        std::string module, call, name;
        words >> module >> call >> name;
        modules.push_back(module + " " + call + " " + name);
    }
    EXPECT_EQ(modules, (std::vector<std::string>{"module init P", "module init U", "module uninit U", "module uninit P"}));
    EXPECT_EQ(LinesStartingWith("notify"),
              (std::vector<std::string>{"notify 0", "notify 10", "notify 1", "notify 11"}));
}

// "-install" gives the install event instead of the start and ends the run; "-silent" runs as
// usual; both count only as whole switches, so a document path holding them is an argument.
TEST_F(ProgramRunTest, InstallAndSilentRuns)
{
    kpl::HANDLE install = Start({"-install"});
    EXPECT_EQ(Wait(install), KDK_EXIT_OK);
    EXPECT_TRUE(HasLine("install"));
    EXPECT_TRUE(LinesStartingWith("start").empty());
    EXPECT_TRUE(LinesStartingWith("stop").empty());

    kpl::HANDLE silent = Start({"-silent", "/tmp/notes-install.ink"});
    ASSERT_TRUE(WaitForLine("start /tmp/notes-install.ink|"));
    kpl::HANDLE quit = Start({"quit"});
    EXPECT_EQ(Wait(quit), KDK_EXIT_OK);
    EXPECT_EQ(Wait(silent), KDK_EXIT_OK);
    EXPECT_TRUE(HasLine("stop"));
    EXPECT_EQ(LinesStartingWith("install").size(), 1u);
}

// A program that refuses its start ends its run without a stop, with its own exit code.
TEST_F(ProgramRunTest, RefusedStartEndsTheRunWithAnExitCode)
{
    m_environment.emplace_back("KAVRA_SHELLTEST_REFUSE", "1");
    kpl::HANDLE program = Start({"doc"});
    EXPECT_EQ(Wait(program), KDK_EXIT_START_FAILED);
    EXPECT_TRUE(HasLine("start doc|"));
    EXPECT_FALSE(HasLine("stop"));
}

// A program that asks for its shut-down while it starts still hears of its stop, once.
TEST_F(ProgramRunTest, ShutDownRequestedDuringTheStart)
{
    m_environment.emplace_back("KAVRA_SHELLTEST_QUIT_AT_START", "1");
    EXPECT_EQ(Wait(Start({})), KDK_EXIT_OK);
    EXPECT_EQ(LinesStartingWith("start"), (std::vector<std::string>{"start null"}));
    EXPECT_EQ(LinesStartingWith("stop"), (std::vector<std::string>{"stop"}));
}

// A close request that reaches the program while its run starts (another program asking it to
// close a moment after starting it) is answered once it runs: it starts, stops and ends.
TEST_F(ProgramRunTest, ACloseRequestDuringTheStartEndsTheRunOnceItRuns)
{
    m_environment.emplace_back("KAVRA_SHELLTEST_EARLY_CLOSE", "1");
    EXPECT_EQ(Wait(Start({})), KDK_EXIT_OK);
    EXPECT_TRUE(HasLine("early close posted"));
    EXPECT_EQ(LinesStartingWith("start"), (std::vector<std::string>{"start null"}));
    EXPECT_EQ(LinesStartingWith("stop"), (std::vector<std::string>{"stop"}));
}

// A close request that reaches the program while it stops (the last of a busy program's close
// requests, say) leaves the stop to end the run: the services' stop is heard of before the end.
TEST_F(ProgramRunTest, ACloseRequestDuringTheStopLeavesTheStopToEndTheRun)
{
    m_environment.emplace_back("KAVRA_SHELLTEST_QUIT_AT_START", "1");
    m_environment.emplace_back("KAVRA_SHELLTEST_CLOSE_AT_STOP", "1");
    EXPECT_EQ(Wait(Start({})), KDK_EXIT_OK);
    EXPECT_TRUE(HasLine("late close posted"));
    EXPECT_TRUE(HasLine("notify 11")) << "the run ended before its services had stopped";
}

// The own instance of a program hands a command line to it as a second start would.
TEST_F(ProgramRunTest, ActivatingTheOwnInstance)
{
    Manifest("shelltest", m_appId, false);
    m_environment.emplace_back("KAVRA_SHELLTEST_ACTIVATE", "x y");
    m_environment.emplace_back("KAVRA_SHELLTEST_QUIT_AT_START", "1");
    EXPECT_EQ(Wait(Start({})), KDK_EXIT_OK);
    EXPECT_EQ(LinesStartingWith("command"), (std::vector<std::string>{"command |x y"}));
    EXPECT_TRUE(HasLine("activate true"));
}

// Launching an application and closing it again through the application manager: the launched
// program runs as the first instance of its own application, and Close(wait) asks its hidden
// application window to close and returns once the process has ended.
TEST_F(ProgramRunTest, LaunchingAndClosingAnotherApplication)
{
    const std::string other = m_appId + ".other";
    // The launched program inherits this environment: a script gives it its own identity.
    const std::string script = m_install->Install() + "/other.sh";
    std::ofstream(script) << "#!/bin/sh\nexport KAVRA_SHELLTEST_APPID='" << other
                          << "'\nunset KAVRA_SHELLTEST_CLOSE_APP KAVRA_SHELLTEST_QUIT_AT_START\nexec \"$(dirname \"$0\")/kavra-shelltest\" \"$@\"\n";
    fs::permissions(script, fs::perms::owner_all);
    Manifest("other", other, true, "other.sh");
    m_environment.emplace_back("KAVRA_SHELLTEST_CLOSE_APP", other);
    m_environment.emplace_back("KAVRA_SHELLTEST_QUIT_AT_START", "1");
    EXPECT_EQ(Wait(Start({})), KDK_EXIT_OK);
    EXPECT_TRUE(HasLine("close true"));
    // The other program started, heard of its stop and ended before Close returned.
    EXPECT_EQ(LinesStartingWith("start"), (std::vector<std::string>{"start null", "start null"}));
    EXPECT_EQ(LinesStartingWith("stop").size(), 2u);
    EXPECT_EQ(kpl::FindWindow(u"TarnelWindowClass", kpl::FromUtf8(other).c_str()), nullptr);
}

// A run that cannot take place ends with its own exit code: its application window could not be
// made, or it is a second instance whose command line found no first window to go to (the
// instance lock held, here by the test, with no window behind it). An exception that leaves the
// start ends the program with the error code.
TEST_F(ProgramRunTest, RunsThatCannotTakePlaceEndWithTheirExitCodes)
{
    {
        EnvGuard take("KAVRA_SHELLTEST_TAKE_CLASS", "1");
        EXPECT_EQ(Wait(Start({"doc"})), KDK_EXIT_START_FAILED);
    }
    {
        kpl::UniqueHandle lock(kpl::CreateMutex("instance." + m_appId));
        ASSERT_TRUE(lock);
        ASSERT_EQ(kpl::WaitForSingleObject(lock.get(), 0), kpl::WAIT_OBJECT_0);
        EXPECT_EQ(Wait(Start({"lost"})), KDK_EXIT_START_FAILED);
        kpl::ReleaseMutex(lock.get());
    }
    EXPECT_TRUE(LinesStartingWith("start").empty());
    {
        EnvGuard fail("KAVRA_SHELLTEST_THROW", "1");
        EXPECT_EQ(Wait(Start({})), KDK_EXIT_ERROR);
        EXPECT_EQ(LinesStartingWith("start"), (std::vector<std::string>{"start null"}));
    }
    // And the lock is free again for a run that ends normally.
    m_environment.emplace_back("KAVRA_SHELLTEST_QUIT_AT_START", "1");
    EXPECT_EQ(Wait(Start({})), KDK_EXIT_OK);
}

// Ids a program adds before the shell's start-up reach the core: the module providing U is
// activated.
TEST_F(ProgramRunTest, InterfacesAddedBeforeStartUpAreKept)
{
    m_environment.emplace_back("KAVRA_SHELLTEST_QUIT_AT_START", "1");
    EXPECT_EQ(Wait(Start({})), KDK_EXIT_OK);
    EXPECT_TRUE(LinesStartingWith("module init U").empty()) << "nothing else asks for U";
    m_environment.emplace_back("KAVRA_SHELLTEST_EARLY_WANT", "U");
    EXPECT_EQ(Wait(Start({})), KDK_EXIT_OK);
    EXPECT_EQ(LinesStartingWith("module init U").size(), 1u);
}

// A worker thread's function reaches the program's main thread while it runs its message loop.
TEST_F(ProgramRunTest, WorkerThreadsReachTheMainThread)
{
    m_environment.emplace_back("KAVRA_SHELLTEST_WORKER_SEND", "1");
    kpl::HANDLE program = Start({});
    ASSERT_TRUE(WaitForLine("worker sent true"));
    EXPECT_TRUE(HasLine("ran on main 1"));
    EXPECT_FALSE(HasLine("ran on main 0"));
    EXPECT_EQ(Wait(Start({"quit"})), KDK_EXIT_OK);
    EXPECT_EQ(Wait(program), KDK_EXIT_OK);
}

// A command line that reaches the program's window while its run is still starting joins the
// command line the start hands over. A normal run starts the services and records its instance;
// "-silent" does neither.
TEST_F(ProgramRunTest, EarlyCommandLinesAndSilentRuns)
{
    Manifest("shelltest", m_appId, false);
    m_environment.emplace_back("KAVRA_SHELLTEST_QUIT_AT_START", "1");
    m_environment.emplace_back("KAVRA_SHELLTEST_REPORT", "1");
    {
        EnvGuard early("KAVRA_SHELLTEST_EARLY_COMMAND", "more words");
        EXPECT_EQ(Wait(Start({"doc"})), KDK_EXIT_OK);
    }
    EXPECT_TRUE(HasLine("early posted"));
    EXPECT_EQ(LinesStartingWith("start"), (std::vector<std::string>{"start doc,more,words|"}));
    EXPECT_EQ(LinesStartingWith("instance"), (std::vector<std::string>{"instance recorded"}));
    const std::vector<std::string> normal = LinesStartingWith("services");
    ASSERT_EQ(normal.size(), 1u);
    EXPECT_NE(normal[0], "services 0");

    EXPECT_EQ(Wait(Start({"-silent", "doc"})), KDK_EXIT_OK);
    EXPECT_EQ(LinesStartingWith("services"), (std::vector<std::string>{normal[0], "services 0"}));
    EXPECT_EQ(LinesStartingWith("instance"), (std::vector<std::string>{"instance recorded", "instance none"}));
}

// The install's core library, loaded into this process as the system process's core, which
// hosts the message bus (under a rendezvous of its own) for the programs started while it lives.
class BusHostCore {
public:
    BusHostCore(const std::string& install, std::list<EnvGuard>& environment)
    {
        m_rendezvous = "kavra-shelltest-bus-" + std::to_string(kpl::GetCurrentProcessId());
        environment.emplace_back("KAVRA_BUS_RENDEZVOUS", m_rendezvous);
        environment.emplace_back("KAVRA_BUS_PORT", std::to_string(30000 + (kpl::GetCurrentProcessId() % 2000) * 10));
        m_library = dlopen((install + "/libkavracore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        auto create = m_library != nullptr ? reinterpret_cast<KOSCreateCoreProc>(dlsym(m_library, "CreateCore")) : nullptr;
        m_core = create != nullptr ? create(KOS_CORE_SYSTEM_PROCESS) : nullptr;
        if (m_core != nullptr) m_core->StartDefault(KOS_START_SERVICES, nullptr, nullptr);
    }
    ~BusHostCore()
    {
        if (m_core != nullptr) {
            m_core->Stop();
            m_core->Release();
        }
        if (m_library != nullptr) dlclose(m_library);
        kpl::UnlinkNamedObject(kpl::NamedKind::Mutex, m_rendezvous);
        kpl::UnlinkNamedObject(kpl::NamedKind::Section, m_rendezvous);
    }
    BusHostCore(const BusHostCore&) = delete;
    BusHostCore& operator=(const BusHostCore&) = delete;

    bool Running() const { return m_core != nullptr; }

    // A service of the core's root, held.
    template <class T>
    KOSRef<T> Service(const GUID& id)
    {
        KOSRef<KOSRoot> root(m_core->GetRoot());
        KOSInterface* service = nullptr;
        if (!root || !root->GetService(&id, &service)) return {};
        return KOSRef<T>(static_cast<T*>(service));
    }

private:
    std::string m_rendezvous;
    void* m_library = nullptr;
    KOSCore* m_core = nullptr;
};

// A program hands a command line over the bus to the running instance of another program, which
// takes it as a second start's command line.
TEST_F(ProgramRunTest, ActivatingAnotherProgramsInstanceThroughTheBus)
{
    Manifest("shelltest", m_appId, false);
    BusHostCore host(m_install->Install(), m_environment);
    ASSERT_TRUE(host.Running());
    kpl::HANDLE first = Start({});
    ASSERT_TRUE(WaitForLine("start null")) << "the first program did not start";
    {
        EnvGuard id("KAVRA_SHELLTEST_APPID", m_appId + ".other");
        EnvGuard activate("KAVRA_SHELLTEST_ACTIVATE_APP", m_appId);
        EnvGuard quit("KAVRA_SHELLTEST_QUIT_AT_START", "1");
        EXPECT_EQ(Wait(Start({})), KDK_EXIT_OK);
    }
    EXPECT_TRUE(HasLine("activate other true"));
    EXPECT_TRUE(WaitForLine("command |hello there")); // as the own instance hands it over
    EXPECT_EQ(Wait(Start({"quit"})), KDK_EXIT_OK);
    EXPECT_EQ(Wait(first), KDK_EXIT_OK);
    EXPECT_EQ(LinesStartingWith("command"), (std::vector<std::string>{"command |hello there", "command quit|"}));
}

// The system process's shut-down request with bit 1 closes the running instances that its
// application manager records, and waits for their end: afterwards none is recorded.
TEST_F(ProgramRunTest, TheSystemProcessesShutDownRemovesTheRecordedInstances)
{
    Manifest("shelltest", m_appId, true); // a system instance: asked to close through its application window
    BusHostCore host(m_install->Install(), m_environment);
    ASSERT_TRUE(host.Running());
    KOSRef<KOSApplicationManager> manager = host.Service<KOSApplicationManager>(IID_KOSApplicationManager);
    KOSRef<KOSSystem> system = host.Service<KOSSystem>(IID_KOSSystem);
    ASSERT_TRUE(manager && system);
    KOSRef<KOSApplication> application;
    ASSERT_TRUE(manager->GetApplication(kpl::FromUtf8(m_appId).c_str(), application.out()));
    auto recorded = [&] {
        KOSRef<KOSList> running;
        return application->GetInstances(running.out()) && running ? running->GetCount() : 0u;
    };

    kpl::HANDLE program = Start({});
    ASSERT_TRUE(WaitForLine("start null")) << "the program did not start";
    // The program's instance reaches the system process's records over the bus.
    for (int waited = 0; recorded() == 0 && waited < 20000; waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(recorded(), 1u);

    system->RequestShutdown(KOS_SHUTDOWN_REMOVE_INSTANCES);
    EXPECT_EQ(kpl::WaitForSingleObject(program, 0), kpl::WAIT_OBJECT_0) << "the request returns once the program ended";
    EXPECT_EQ(Wait(program), KDK_EXIT_OK);
    EXPECT_TRUE(HasLine("stop"));
    EXPECT_EQ(recorded(), 0u);
}

// Without a core library next to it a program ends at once with its own exit code.
TEST_F(ProgramRunTest, MissingCoreLibrary)
{
    fs::remove(m_install->Install() + "/libkavracore.so");
    EXPECT_EQ(Wait(Start({})), KDK_EXIT_NO_CORE);
    EXPECT_TRUE(Lines().empty());
}

} // namespace
