// Test helpers for the process environment the platform and the core read: environment variables
// and the settings hives, each set for the life of a guard and put back afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "kpl/error.h"
#include "kpl/registry.h"
#include "RemoveTestTree.h"

// Sets (or unsets, with nullopt) an environment variable for the life of the guard.
class EnvGuard {
public:
    EnvGuard(const char* name, std::optional<std::string> value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) m_old = old;
        value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;
    ~EnvGuard() { m_old ? setenv(m_name, m_old->c_str(), 1) : unsetenv(m_name); }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// Both settings hives in a fresh temporary folder for the life of the object; the folder is
// removed and the hives are unset afterwards.
class TemporaryHives {
public:
    explicit TemporaryHives(const std::string& stem)
    {
        std::string folder = ::testing::TempDir() + stem + ".XXXXXX";
        if (mkdtemp(folder.data()) == nullptr) {
            ADD_FAILURE() << "cannot make " << folder;
            return;
        }
        m_folder = folder;
        EXPECT_EQ(kpl::RegSetHivePath(kpl::HKEY_CURRENT_USER, m_folder + "/user.db"), kpl::ERROR_SUCCESS);
        EXPECT_EQ(kpl::RegSetHivePath(kpl::HKEY_LOCAL_MACHINE, m_folder + "/machine.db"), kpl::ERROR_SUCCESS);
    }
    ~TemporaryHives()
    {
        kpl::RegSetHivePath(kpl::HKEY_CURRENT_USER, "");
        kpl::RegSetHivePath(kpl::HKEY_LOCAL_MACHINE, "");
        if (!m_folder.empty()) RemoveTestTree(m_folder);
    }
    TemporaryHives(const TemporaryHives&) = delete;
    TemporaryHives& operator=(const TemporaryHives&) = delete;

    const std::string& Folder() const { return m_folder; }

private:
    std::string m_folder;
};
