// Runs the system program in a temporary install of its own: private user folders, a private
// bus rendezvous and a private namespace for named objects and windows, so that programs of
// tests running side by side (and the user's own desktop) never meet. The programs' windows are
// headless.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KOSRef.h"
#include "KOSZipFileIOImpl.h"
#include "ShellCommand.h"
#include "TemporaryInstall.h"
#include "kpl/named.h"
#include "kpl/text.h"

extern char** environ;

inline constexpr std::chrono::milliseconds kProgramWait{20000};

// Polls `probe` every 50 ms until it holds or the limit passes.
template <class F>
bool Eventually(F probe, std::chrono::milliseconds limit = kProgramWait)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!probe()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

class SystemProgramRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        static std::atomic<int> serial{0};
        m_namespace = "sys" + std::to_string(getpid()) + "-" + std::to_string(serial++);
        m_install = std::make_unique<TemporaryInstall>("sysprog", KAVRA_STAGE_DIR);
        for (const auto& [name, value] :
             {std::pair<const char*, std::string>{"KPL_OBJECT_NAMESPACE", m_namespace},
              {"KAVRA_BUS_RENDEZVOUS", "bus-" + m_namespace}, {"KAVRA_SYSTEM_TEST_LOG", Root() + "/log"},
              {"KPL_DISPLAY_BACKEND", "headless"}, {"XDG_DATA_DIRS", Root() + "/machine"}})
            m_env.emplace_back(name, value);
        // The machine's data folders are an empty one of the test's own: file types a package of
        // the suite installed on the machine registers would leave the user's to it.
        fs::create_directories(Root() + "/machine");
        // The freedesktop tools read only the user's folders of this install.
        for (const char* name : {"KAVRA_BUS_PORT", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID"})
            m_env.emplace_back(name, std::nullopt);
        const std::string stage = KAVRA_STAGE_DIR;
        for (const char* file : {"kavracore", "libkplatform.so", "apps/system.kmf", "shortcuts/Shutdown.kos"}) {
            fs::create_directories(fs::path(Install() + "/" + file).parent_path());
            fs::copy_file(stage + "/" + file, Install() + "/" + file);
        }
        fs::copy_file(KAVRA_SYSTEM_TEST_MODULE, Install() + "/system/systemtest.so");
    }
    void TearDown() override
    {
        std::error_code error;
        for (pid_t pid : m_started)
            if (pid > 0 && kill(pid, 0) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        // A program the run started in turn (an application chosen from a menu just before the
        // shutdown, on a slow machine) would outlive the test and hold its output open: every
        // process running a program of this install goes.
        const std::string own = std::filesystem::weakly_canonical(Install(), error).string() + "/";
        for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
            const std::string name = entry.path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::error_code linkError;
            const std::string exe = std::filesystem::read_symlink(entry.path() / "exe", linkError).string();
            if (!linkError && own.size() > 1 && exe.rfind(own, 0) == 0) kill(std::atoi(name.c_str()), SIGKILL);
        }
        // Every program of this install has ended: its named objects go with it.
        const std::string prefix = "kavra." + std::to_string(geteuid()) + "." + m_namespace + ".";
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error))
            if (entry.path().filename().string().rfind(prefix, 0) == 0) std::filesystem::remove(entry.path(), error);
        m_env.clear();
        m_install.reset();
    }

    const std::string& Root() const { return m_install->Root(); }
    const std::string& Install() const { return m_install->Install(); }

    // Copies the test program into the install under `name` and writes its manifest.
    void TestApplication(const std::string& name, const std::string& extra = " SYSINSTANCE=\"yes\"",
                         const std::string& params = "")
    {
        std::filesystem::copy_file(KAVRA_SYSTEM_TEST_APP, Install() + "/" + name,
                                   std::filesystem::copy_options::overwrite_existing);
        Manifest(name + ".kmf", "<APPLICATION SYSNAME=\"" + name + "\" NAME=\"" + name + "\" TARGET=\"" + Install() +
                                    "/" + name + "\"" + extra + ">" + params + "</APPLICATION>");
    }
    void Manifest(const std::string& file, const std::string& xml)
    {
        KOSRef<KOSZipFileIOImpl> zip(KOSZipFileIOImpl::Create());
        ASSERT_TRUE(zip->Open(kpl::FromUtf8(Install() + "/apps/" + file).c_str(), KOS_IO_WRITE | KOS_IO_CREATE));
        ASSERT_TRUE(zip->OpenEntry(u"manifest.xml"));
        ASSERT_TRUE(zip->Write(xml.data(), 1, static_cast<uint32_t>(xml.size()), nullptr));
        ASSERT_TRUE(zip->CloseEntry());
        ASSERT_TRUE(zip->Close());
    }

    // Starts the system program of the install with `arguments`, in `folder` (empty: the
    // install).
    pid_t Start(const std::vector<std::string>& arguments, const std::string& folder = {})
    {
        std::string program = Install() + "/kavracore";
        std::vector<char*> argv{program.data()};
        std::vector<std::string> copies(arguments);
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, (folder.empty() ? Install() : folder).c_str());
        pid_t pid = -1;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_GT(pid, 0);
        m_started.push_back(pid);
        return pid;
    }
    // The exit code of a started program, or -1 when it has not ended within the limit (or died
    // of a signal).
    int Wait(pid_t pid, std::chrono::milliseconds limit = kProgramWait)
    {
        int status = 0;
        const bool ended = Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
        if (!ended) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // "ready <pid> <flag>" of the system program's window, read by another process; "" without.
    std::string Probe() { return RunCommand(std::string(KAVRA_SYSTEM_TEST_APP) + " --probe"); }
    // Waits for the running system program to be ready; its process id, or 0.
    pid_t WaitReady()
    {
        pid_t pid = 0;
        Eventually([&] {
            std::istringstream in(Probe());
            std::string word;
            int flag = 0;
            return in >> word >> pid >> flag && flag == 1;
        });
        return pid;
    }

    std::vector<std::string> Log()
    {
        std::ifstream in(Root() + "/log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    bool Logged(const std::string& line)
    {
        return Eventually([&] {
            for (const std::string& l : Log())
                if (l == line) return true;
            return false;
        });
    }
    // The lines that start with `prefix`.
    std::vector<std::string> LogLines(const std::string& prefix)
    {
        std::vector<std::string> found;
        for (const std::string& l : Log())
            if (l.rfind(prefix, 0) == 0) found.push_back(l);
        return found;
    }

    // The bus host's rendezvous entry: port and process id (-1 when none published).
    std::pair<int32_t, int32_t> Rendezvous()
    {
        auto result = kpl::SharedSection::CreateOrOpen("bus-" + m_namespace, 8, [](void* view, size_t) {
            const int32_t none[2] = {-1, -1};
            std::memcpy(view, none, sizeof none);
        });
        int32_t entry[2] = {-1, -1};
        if (result.section) std::memcpy(entry, result.section->View(), sizeof entry);
        return {entry[0], entry[1]};
    }

    // The running processes whose program is the install's system program.
    std::vector<pid_t> SystemPrograms()
    {
        std::vector<pid_t> found;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::error_code e;
            if (std::filesystem::read_symlink(entry.path() / "exe", e).string() != Install() + "/kavracore") continue;
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            std::getline(stat, line);
            const size_t close = line.rfind(')');
            if (close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z') continue;
            found.push_back(std::stoi(name));
        }
        return found;
    }

    std::string m_namespace;
    std::unique_ptr<TemporaryInstall> m_install;
    std::list<EnvGuard> m_env;
    std::vector<pid_t> m_started;
};
