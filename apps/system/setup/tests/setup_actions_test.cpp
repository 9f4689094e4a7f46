// The installer actions with a scripted installer session: properties, log, questions and
// messages are recorded; the running system program, the programs started and the clock are
// played by the test. The machine hive is a temporary one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "TestEnvironment.h"
#include "kpl/text.h"
#include "ksa/KSAInstallerContext.h"

namespace fs = std::filesystem;
using namespace ksa;

namespace {

class ScriptedContext : public KSAInstallerContext {
public:
    bool GetProperty(std::string_view name, std::string& value) override
    {
        const auto found = properties.find(std::string(name));
        if (found == properties.end()) return false;
        value = found->second;
        return true;
    }
    bool SetProperty(std::string_view name, std::string_view value) override
    {
        properties[std::string(name)] = value;
        return true;
    }
    bool SetTargetPath(std::string_view folder, std::string_view path) override
    {
        targetPaths[std::string(folder)] = path;
        return true;
    }
    void Log(std::string_view text) override { log += std::string(text) + "\n"; }
    int Ask(std::string_view text, int buttons) override
    {
        questions.push_back({std::string(text), buttons});
        return answer;
    }
    bool ProcessMessage(uint32_t kind, const std::vector<int>& fields) override
    {
        messages.push_back({kind, fields});
        return messagesWork;
    }
    std::string UIText(std::string_view key) override { return "<" + std::string(key) + ">"; }

    std::vector<int> SystemProgramProcesses(const std::string& folder) override
    {
        processFolders.push_back(folder);
        return running;
    }
    bool SystemProgramReady(const std::string&) override { return readyAt >= 0 && now >= static_cast<uint64_t>(readyAt); }
    bool SetupPassRunning(const std::string&) override { return passUntil >= 0 && now < static_cast<uint64_t>(passUntil); }
    bool RunAndWait(const std::string& program, const std::vector<std::string>& arguments, int uid,
        uint32_t limitMs) override
    {
        runs.push_back({program, arguments, uid, limitMs});
        if (onRun) onRun(arguments);
        return true;
    }
    int ProcessUser(int pid) override { return pid / 100; }
    void Sleep(uint32_t ms) override { now += ms; }

    struct Run {
        std::string program;
        std::vector<std::string> arguments;
        int uid;
        uint32_t limitMs;
    };
    std::map<std::string, std::string> properties;
    std::map<std::string, std::string> targetPaths;
    std::string log;
    std::vector<std::pair<std::string, int>> questions;
    int answer = KSA_ANSWER_CANCEL;
    std::vector<std::pair<uint32_t, std::vector<int>>> messages;
    bool messagesWork = true;
    std::vector<int> running;
    std::vector<std::string> processFolders;
    int64_t readyAt = -1;
    int64_t passUntil = -1;  // the set-up pass runs until then; -1: never
    std::vector<Run> runs;
    std::function<void(const std::vector<std::string>&)> onRun;
    uint64_t now = 0;
};

void WriteProductValue(const char16_t* name, const std::u16string& value)
{
    kpl::HKEY key = nullptr;
    ASSERT_EQ(kpl::RegCreateKeyEx(kpl::HKEY_LOCAL_MACHINE, u"Software\\kavra\\Tarnel", 0, kpl::KEY_ALL_ACCESS, &key),
        kpl::ERROR_SUCCESS);
    ASSERT_EQ(kpl::RegSetValueEx(key, name, kpl::REG_SZ, value.c_str(),
                  static_cast<uint32_t>((value.size() + 1) * sizeof(char16_t))),
        kpl::ERROR_SUCCESS);
    kpl::RegCloseKey(key);
}

void Touch(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

// A temporary folder, removed afterwards.
class Folder {
public:
    Folder()
    {
        std::string path = ::testing::TempDir() + "setupactions.XXXXXX";
        if (mkdtemp(path.data()) != nullptr) m_path = path;
    }
    ~Folder() { fs::remove_all(m_path); }
    const fs::path& Path() const { return m_path; }
    std::string Slash() const { return m_path.string() + "/"; }

private:
    fs::path m_path;
};

// What a package puts in its install folder, and what a user may have put beside it.
void MakeInstall(const fs::path& folder)
{
    for (const char* file : {"kavracore", "libkavracore.so", "notebook", "system/plugincatalog.so",
             "apps/system.kmf", "shortcuts/Shutdown.kos", "resources/kos_oem.krf", "kavra-setup"})
        Touch(folder / file);
}

} // namespace

TEST(SetupActions, CheckForPreviousVersion)
{
    struct Case {
        const char* name;
        std::optional<std::u16string> version;
        int result;
        const char* logged;
    };
    const Case cases[] = {
        {"newer installed", u"3.5", KSA_USER_EXIT, "can not upgrade"},
        {"equal", u"3.4", KSA_SUCCESS, "current installer version greater"},
        {"older installed", u"2.9", KSA_SUCCESS, "current installer version greater"},
        {"missing", std::nullopt, KSA_SUCCESS, "No reg entry for installer version"},
        {"garbled counts as 0.0", u"three", KSA_SUCCESS, "current installer version greater"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryHives hives("setupactions");
        WriteProductValue(u"InstallLocation", u"/opt/kavra/");
        if (c.version) WriteProductValue(u"Version", *c.version);
        ScriptedContext context;
        context.properties["ProductVersion"] = "3.4";
        context.properties["INSTALLDIR"] = "/elsewhere/";
        EXPECT_EQ(CheckForPreviousVersionSilent(&context), c.result);
        EXPECT_NE(context.log.find(c.logged), std::string::npos) << context.log;
        EXPECT_NE(context.log.find("Previous Location: /opt/kavra/"), std::string::npos);
        if (c.result == KSA_USER_EXIT) {
            ASSERT_EQ(context.questions.size(), 1u);
            EXPECT_EQ(context.questions[0], std::make_pair(std::string("<NewerVersionInstalled>"), KSA_BUTTONS_OK));
            EXPECT_EQ(context.properties["INSTALLDIR"], "/elsewhere/");
            EXPECT_EQ(context.properties.count("KAVRAINSTALLED"), 0u);
        } else {
            EXPECT_TRUE(context.questions.empty());
            EXPECT_EQ(context.properties["INSTALLDIR"], "/opt/kavra/");
            EXPECT_EQ(context.properties["KAVRAINSTALLED"], "1");
        }
    }
}

TEST(SetupActions, CheckForPreviousVersionUIAsksAndWithoutAnInstallDoesNothing)
{
    TemporaryHives hives("setupactions");
    ScriptedContext context;
    context.properties["ProductVersion"] = "3.4";
    EXPECT_EQ(CheckForPreviousVersionUI(&context), KSA_SUCCESS);
    EXPECT_TRUE(context.questions.empty());
    EXPECT_EQ(context.properties.count("KAVRAINSTALLED"), 0u);

    WriteProductValue(u"InstallLocation", u"/opt/kavra/");
    EXPECT_EQ(CheckForPreviousVersionUI(&context), KSA_USER_EXIT);
    ASSERT_EQ(context.questions.size(), 1u);
    EXPECT_EQ(context.questions[0], std::make_pair(std::string("<UPGRADE>"), KSA_BUTTONS_OK_CANCEL));
    context.answer = KSA_ANSWER_OK;
    EXPECT_EQ(CheckForPreviousVersionUI(&context), KSA_SUCCESS);
    EXPECT_EQ(context.properties["KAVRAINSTALLED"], "1");
    EXPECT_EQ(UpgradePreviousVersion(&context), KSA_SUCCESS);
}

TEST(SetupActions, CheckAndCorrectInstallDirectory)
{
    Folder install;
    Touch(install.Path() / "kavracore");
    struct Case {
        std::string folder;
        std::optional<std::string> target;
    };
    const Case cases[] = {
        {"/opt/a%b;c/", "/opt/abc/KavraSuite/"},
        {"/opt/KavraSuite/", std::nullopt},
        {install.Slash(), std::nullopt},
        {install.Path().string() + "/%", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        ScriptedContext context;
        context.properties = {{"INSTALLDIR", c.folder}, {"ProductName", "KavraSuite"}};
        EXPECT_EQ(CheckAndCorrectInstallDirectory(&context), KSA_SUCCESS);
        if (c.target)
            EXPECT_EQ(context.targetPaths["INSTALLDIR"], *c.target);
        else
            EXPECT_TRUE(context.targetPaths.empty());
    }
}

TEST(SetupActions, HideCancelButtonSendsTheCommonData)
{
    ScriptedContext context;
    EXPECT_EQ(HideCancelButton(&context), KSA_SUCCESS);
    ASSERT_EQ(context.messages.size(), 1u);
    EXPECT_EQ(context.messages[0].first, 0x0B000000u);
    EXPECT_EQ(context.messages[0].second, (std::vector<int>{2, 0}));
    context.messagesWork = false;
    EXPECT_EQ(HideCancelButton(&context), KSA_FAILURE);
}

TEST(SetupActions, InstallKCDFile)
{
    Folder install;
    MakeInstall(install.Path());
    const fs::path descriptor = install.Path() / "system/plugincatalog/install/app_kavrasuite.kcd";
    const fs::path installed = install.Path() / "system/plugincatalog/installed/installed_components.xml";
    Touch(descriptor);

    // The system program comes up, installs the components and ends when told.
    ScriptedContext context;
    context.properties["CustomActionData"] = install.Slash();
    context.readyAt = 700;
    context.running = {4242};
    context.onRun = [&](const std::vector<std::string>& arguments) {
        if (arguments.back().ends_with("Shutdown.kos"))
            context.running.clear();
        else
            Touch(installed);
    };
    EXPECT_EQ(InstallKCDFileSilent(&context), KSA_SUCCESS);
    ASSERT_EQ(context.runs.size(), 2u);
    EXPECT_EQ(context.runs[0].program, install.Slash() + "kavracore");
    // The switch and the descriptor are two arguments.
    EXPECT_EQ(context.runs[0].arguments, (std::vector<std::string>{"-silent", descriptor.string()}));
    EXPECT_EQ(context.runs[1].arguments, (std::vector<std::string>{install.Slash() + "shortcuts/Shutdown.kos"}));
    EXPECT_EQ(context.now, 700u);
    EXPECT_FALSE(fs::exists(descriptor.parent_path()));
    EXPECT_TRUE(fs::exists(install.Path() / "kavracore"));
    EXPECT_NE(context.log.find("Silent Install"), std::string::npos);

    // The interactive form leaves the switch out.
    Touch(descriptor);
    ScriptedContext ui;
    ui.properties["CustomActionData"] = install.Slash();
    ui.readyAt = 0;
    EXPECT_EQ(InstallKCDFileUI(&ui), KSA_SUCCESS);
    EXPECT_EQ(ui.runs[0].arguments, (std::vector<std::string>{descriptor.string()}));

    // No installed list: the components failed, the files go again.
    fs::remove(installed);
    Touch(descriptor);
    ScriptedContext failed;
    failed.properties["CustomActionData"] = install.Slash();
    failed.readyAt = 0;
    EXPECT_EQ(InstallKCDFileSilent(&failed), KSA_FAILURE);
    EXPECT_FALSE(fs::exists(install.Path() / "kavracore"));
    EXPECT_FALSE(fs::exists(install.Path() / "system"));

    // Installed by a package manager: a failed run leaves its files for it (its configure may run
    // again).
    Touch(install.Path() / "kavracore");
    Touch(descriptor);
    ScriptedContext packaged;
    packaged.properties["CustomActionData"] = install.Slash();
    packaged.properties["KAVRAPACKAGED"] = "1";
    packaged.readyAt = 0;
    EXPECT_EQ(InstallKCDFileSilent(&packaged), KSA_FAILURE);
    EXPECT_TRUE(fs::exists(install.Path() / "kavracore"));

    // No descriptor (an earlier run removed it): nothing runs and nothing is cleaned up.
    fs::remove_all(descriptor.parent_path());
    ScriptedContext again;
    again.properties["CustomActionData"] = install.Slash();
    again.readyAt = 0;
    EXPECT_EQ(InstallKCDFileSilent(&again), KSA_FAILURE);
    EXPECT_TRUE(again.runs.empty());
    EXPECT_TRUE(fs::exists(install.Path() / "kavracore"));
    EXPECT_NE(again.log.find("no descriptor"), std::string::npos);

    // Without an install folder nothing runs.
    ScriptedContext without;
    EXPECT_EQ(InstallKCDFileSilent(&without), KSA_SUCCESS);
    EXPECT_TRUE(without.runs.empty());
    EXPECT_NE(without.log.find("Could not get target directory"), std::string::npos);
}

TEST(SetupActions, InstallKCDFileWaitsBoundedForTheSystemProgram)
{
    Folder install;
    MakeInstall(install.Path());
    Touch(install.Path() / "system/plugincatalog/installed/installed_components.xml");
    const fs::path descriptor = install.Path() / "system/plugincatalog/install/app_kavrasuite.kcd";
    Touch(descriptor);

    // It never sets its ready flag: 120 s, then the shut-down is still sent, and the install fails.
    ScriptedContext never;
    never.properties["CustomActionData"] = install.Slash();
    EXPECT_EQ(InstallKCDFileSilent(&never), KSA_FAILURE);
    EXPECT_EQ(never.now, KSA_READY_WAIT_MS);
    ASSERT_EQ(never.runs.size(), 2u);
    EXPECT_TRUE(never.runs[1].arguments.back().ends_with("shortcuts/Shutdown.kos"));
    // Neither start is awaited without limit: a system program with nothing to install runs on.
    EXPECT_EQ(never.runs[0].limitMs, KSA_READY_WAIT_MS);
    EXPECT_EQ(never.runs[1].limitMs, KSA_END_WAIT_MS);

    // It never ends: 30 s after the shut-down command.
    Touch(descriptor);
    ScriptedContext stays;
    stays.properties["CustomActionData"] = install.Slash();
    stays.readyAt = 0;
    stays.running = {4242};
    EXPECT_EQ(InstallKCDFileSilent(&stays), KSA_FAILURE);
    EXPECT_EQ(stays.now, KSA_END_WAIT_MS);
    // A failed wait does not remove the install.
    EXPECT_TRUE(fs::exists(install.Path() / "kavracore"));

    // A long set-up pass (5 min): the ready flag is awaited until 120 s after it ends.
    struct Case {
        const char* what;
        int64_t passUntil, readyAt;
        int result;
        uint64_t now;
    } cases[] = {
        {"ready after the pass", 300000, 360000, KSA_SUCCESS, 360000},
        {"never ready after the pass", 300000, -1, KSA_FAILURE, 300000 - 100 + KSA_READY_WAIT_MS},
        {"a pass that never ends", KSA_SETUP_PASS_WAIT_MS * 2, -1, KSA_FAILURE, KSA_SETUP_PASS_WAIT_MS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Touch(descriptor);
        ScriptedContext context;
        context.properties["CustomActionData"] = install.Slash();
        context.passUntil = c.passUntil;
        context.readyAt = c.readyAt;
        EXPECT_EQ(InstallKCDFileSilent(&context), c.result);
        EXPECT_EQ(context.now, c.now);
        EXPECT_EQ(context.runs.size(), 2u) << "the shut-down is sent";
    }
}

// The set-up pass on this machine: a program directly in the install folder started with
// "-install" among its arguments.
TEST(SetupActions, TheSetupPassIsAProgramOfTheInstallStartedWithTheInstallSwitch)
{
    Folder install;
    fs::create_directories(install.Path() / "system");
    for (const fs::path& copy : {install.Path() / "gallery", install.Path() / "system/helper"})
        fs::copy_file("/bin/sh", copy);
    struct Started {
        std::vector<std::string> arguments;
        bool pass;
    } programs[] = {
        {{(install.Path() / "gallery").string(), "-c", "sleep 30; true", "-install"}, true},
        {{(install.Path() / "gallery").string(), "-c", "sleep 30; true", "-silent"}, false},
        {{(install.Path() / "system/helper").string(), "-c", "sleep 30; true", "-install"}, false},
        {{"/bin/sh", "-c", "sleep 30; true", "-install"}, false},
    };
    ScriptedContext context;
    EXPECT_FALSE(context.KSAInstallerContext::SetupPassRunning(install.Slash()));
    for (const Started& program : programs) {
        SCOPED_TRACE(program.arguments.front() + " " + program.arguments.back());
        std::vector<char*> argv;
        std::vector<std::string> words = program.arguments;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            execv(argv[0], argv.data());
            _exit(127);
        }
        // Until the process runs the program (its exe is the copy, not the test).
        const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
        const fs::path runs = fs::canonical(program.arguments.front());
        std::error_code error;
        for (int i = 0; i < 500 && fs::read_symlink(exe, error) != runs; ++i) usleep(10000);
        EXPECT_EQ(context.KSAInstallerContext::SetupPassRunning(install.Slash()), program.pass);
        EXPECT_EQ(context.KSAInstallerContext::SetupPassRunning(install.Path().string()), program.pass);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    EXPECT_FALSE(context.KSAInstallerContext::SetupPassRunning(install.Slash()));
}

// The machine's own wait for a started program: until it ends, or until the limit, after which
// the program runs on.
TEST(SetupActions, RunAndWaitEndsAtItsLimit)
{
    // A program that ends: awaited on the real clock.
    struct RealClock : ScriptedContext {
        void Sleep(uint32_t ms) override { KSAInstallerContext::Sleep(ms); }
    } real;
    const std::string marker = ::testing::TempDir() + "setupactions-ran-" + std::to_string(getpid());
    fs::remove(marker);
    EXPECT_TRUE(real.KSAInstallerContext::RunAndWait("/bin/sh", {"-c", "sleep 0.3; touch '" + marker + "'"}, -1, 60000));
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_TRUE(real.log.empty());
    fs::remove(marker);

    // One that does not end within the limit, on the scripted clock.
    ScriptedContext context;
    EXPECT_TRUE(context.KSAInstallerContext::RunAndWait("/bin/sleep", {"2"}, -1, 300));
    EXPECT_EQ(context.now, 300u);
    EXPECT_NE(context.log.find("/bin/sleep still runs after"), std::string::npos);

    EXPECT_FALSE(context.KSAInstallerContext::RunAndWait("/nonexistent/program", {}, -1, 300));
}

TEST(SetupActions, ShutdownKavraStopsEveryUsersSystemProgram)
{
    Folder install;
    ScriptedContext context;
    context.properties["INSTALLDIR"] = install.Slash();
    context.running = {1001, 1002, 2001};  // users 10 and 20
    context.onRun = [&](const std::vector<std::string>&) {
        if (context.runs.size() == 2) context.running.clear();
    };
    EXPECT_EQ(ShutdownKavra(&context), KSA_SUCCESS);
    ASSERT_EQ(context.runs.size(), 2u);
    EXPECT_EQ(context.runs[0].uid, 10);
    EXPECT_EQ(context.runs[1].uid, 20);
    EXPECT_EQ(context.runs[0].program, install.Slash() + "kavracore");
    EXPECT_TRUE(context.questions.empty());
    EXPECT_EQ(context.processFolders.front(), install.Slash());

    // One that stays: after 25 looks the user is asked, and Cancel stops the install.
    ScriptedContext stays;
    stays.properties["INSTALLDIR"] = install.Slash();
    stays.running = {1001};
    EXPECT_EQ(ShutdownKavra(&stays), KSA_USER_EXIT);
    EXPECT_EQ(stays.now, 25u * 200u);
    ASSERT_EQ(stays.questions.size(), 1u);
    EXPECT_EQ(stays.questions[0].first, "<ShutdownKavra>");

    // Nothing running: nothing sent.
    ScriptedContext idle;
    idle.properties["INSTALLDIR"] = install.Slash();
    EXPECT_EQ(ShutdownKavra(&idle), KSA_SUCCESS);
    EXPECT_TRUE(idle.runs.empty());
    EXPECT_EQ(ShutdownTabletDriver(&idle), KSA_SUCCESS);
}

TEST(SetupActions, CleanUpActsOnlyInAnInstallFolder)
{
    Folder outside;
    Touch(outside.Path() / "keep/file");
    Folder notInstall;
    Touch(notInstall.Path() / "system/file");
    Touch(notInstall.Path() / "notebook");
    Folder linked;
    fs::create_directory_symlink(notInstall.Path(), linked.Path() / "install");
    Folder fakeCore;
    Touch(fakeCore.Path() / "system/file");
    fs::create_symlink(outside.Path() / "keep/file", fakeCore.Path() / "kavracore");

    ScriptedContext context;
    for (const std::string& folder : {std::string("/"), std::string(), notInstall.Slash(),
             (linked.Path() / "install").string(), fakeCore.Slash()}) {
        SCOPED_TRACE(folder);
        EXPECT_FALSE(KSACleanUp(&context, folder));
    }
    EXPECT_TRUE(fs::exists(notInstall.Path() / "system/file"));
    EXPECT_TRUE(fs::exists(notInstall.Path() / "notebook"));
    EXPECT_TRUE(fs::exists(fakeCore.Path() / "system/file"));

    // Inside an install a link among the entries goes, never what it points to.
    Folder install;
    MakeInstall(install.Path());
    fs::create_directory_symlink(outside.Path() / "keep", install.Path() / "help");
    EXPECT_TRUE(KSACleanUp(&context, install.Path().string()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(install.Path() / "help")));
    EXPECT_TRUE(fs::exists(outside.Path() / "keep/file"));
}

TEST(SetupActions, UninstallKavraLeavesNoListedEntry)
{
    Folder install;
    MakeInstall(install.Path());
    Touch(install.Path() / "users-notes.txt");
    ScriptedContext context;
    context.properties["CustomActionData"] = install.Slash();
    EXPECT_EQ(UninstallKavra(&context), KSA_SUCCESS);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(install.Path())) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"users-notes.txt"});

    ScriptedContext without;
    EXPECT_EQ(UninstallKavra(&without), KSA_SUCCESS);
    EXPECT_NE(without.log.find("UninstallKavra: Could not get target directory"), std::string::npos);
}
