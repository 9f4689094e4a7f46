// The fixture of the tests that run whole programs on the shell (kavra-shelltest, started as
// real processes) in an install of their own.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TemporaryInstall.h"
#include "TestEnvironment.h"
#include "kpl/handle.h"
#include "kpl/process.h"
#include "kpl/text.h"

namespace fs = std::filesystem;

// Programs on the shell in an install of their own, with the SDK's test modules P and U.
class ProgramRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_install = std::make_unique<TemporaryInstall>("appshell", KAVRA_STAGE_DIR);
        const std::string install = m_install->Install();
        fs::copy(std::string(KAVRA_KDK_TEST_MODULES) + "/resources", install + "/resources",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        for (const char* module : {"P.so", "U.so"})
            fs::copy_file(std::string(KAVRA_KDK_TEST_MODULES) + "/system/" + module, install + "/system/" + module);
        m_program = install + "/kavra-shelltest";
        fs::copy_file(KAVRA_SHELLTEST_PROGRAM, m_program);
        m_log = m_install->Root() + "/events.log";
        m_appId = "org.kavra.shelltest." + std::to_string(kpl::GetCurrentProcessId()) + "." +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_environment.emplace_back("KAVRA_SHELLTEST_LOG", m_log);
        m_environment.emplace_back("KAVRA_SHELLTEST_APPID", m_appId);
    }

    void TearDown() override
    {
        for (kpl::HANDLE process : m_processes) {
            if (process == nullptr) continue;
            uint32_t code = 0;
            if (kpl::GetExitCodeProcess(process, &code) && code == kpl::STILL_ACTIVE) {
                kpl::TerminateProcess(process, 1);
                kpl::WaitForSingleObject(process, 5000);
            }
            kpl::CloseHandle(process);
        }
        m_environment.clear();
        m_install.reset();
    }

    kpl::HANDLE Start(const std::vector<std::string>& arguments)
    {
        kpl::HANDLE process = kpl::SpawnProcess(m_program, arguments);
        EXPECT_NE(process, nullptr);
        m_processes.push_back(process);
        return process;
    }

    // The exit code, or -1 when the process has not ended within 20 s.
    static int Wait(kpl::HANDLE process)
    {
        if (kpl::WaitForSingleObject(process, 20000) != kpl::WAIT_OBJECT_0) return -1;
        uint32_t code = 0;
        kpl::GetExitCodeProcess(process, &code);
        return static_cast<int>(code);
    }

    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::ifstream file(m_log);
        for (std::string line; std::getline(file, line);) lines.push_back(line);
        return lines;
    }

    bool HasLine(const std::string& wanted) const
    {
        for (const std::string& line : Lines())
            if (line == wanted) return true;
        return false;
    }

    // Waits up to 20 s for a line to be logged.
    bool WaitForLine(const std::string& wanted) const { return WaitForLineWithin(wanted, 20000); }

    bool WaitForLineWithin(const std::string& wanted, int milliseconds) const
    {
        for (int waited = 0;; waited += 50) {
            if (HasLine(wanted)) return true;
            if (waited >= milliseconds) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // The lines that start with `prefix`, in order.
    // Writes apps/<name>.kmf declaring the application `id` with this install's test program, or
    // with `target` (a file name in the install).
    void Manifest(const std::string& name, const std::string& id, bool systemInstance,
                  const std::string& target = "kavra-shelltest")
    {
        const std::string folder = m_install->Root() + "/manifest." + name;
        fs::create_directories(folder);
        std::ofstream(folder + "/manifest.xml")
            << "<APPLICATION SYSNAME=\"" << id << "\" NAME=\"" << name << "\" "
            << (systemInstance ? "SYSINSTANCE=\"yes\" " : "") << "TARGET=\"%SYSTEM_OS%::" << target << "\"/>";
        fs::create_directories(m_install->Install() + "/apps");
        kpl::HANDLE pack = kpl::SpawnProcess(KAVRA_KRFPACK, {folder, m_install->Install() + "/apps/" + name + ".kmf"});
        ASSERT_NE(pack, nullptr);
        m_processes.push_back(pack);
        ASSERT_EQ(Wait(pack), 0);
    }

    std::vector<std::string> LinesStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& line : Lines())
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        return found;
    }

    std::unique_ptr<TemporaryInstall> m_install;
    std::list<EnvGuard> m_environment;
    std::vector<kpl::HANDLE> m_processes;
    std::string m_program, m_log, m_appId;
};

