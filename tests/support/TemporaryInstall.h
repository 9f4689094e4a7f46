// A temporary install tree of the suite for tests that load the core the way a program does: a
// copy of the staged core library and resource packages, with the user's folders (XDG_*, TMPDIR)
// and the user's settings hive pointed into it while it exists, so that nothing the core writes
// lands in the real home folder or the staged install.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <list>
#include <string>
#include <utility>

#include "TestEnvironment.h"
#include "kpl/error.h"
#include "kpl/registry.h"

class TemporaryInstall {
public:
    // `stem` names the temporary folder; `stage` is the staged install tree to copy from.
    TemporaryInstall(const std::string& stem, const std::string& stage)
    {
        namespace fs = std::filesystem;
        std::string root = ::testing::TempDir() + stem + ".XXXXXX";
        if (mkdtemp(root.data()) == nullptr) {
            ADD_FAILURE() << "cannot make " << root;
            return;
        }
        m_root = root;
        m_install = root + "/install";
        fs::create_directories(m_install + "/system");
        fs::copy_file(stage + "/libkavracore.so", m_install + "/libkavracore.so");
        fs::copy(stage + "/resources", m_install + "/resources");
        for (const auto& [name, sub] : {std::pair{"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
                                        {"XDG_RUNTIME_DIR", "runtime"}, {"TMPDIR", "tmp"}}) {
            fs::create_directory(root + "/" + sub);
            m_environment.emplace_back(name, root + "/" + sub);
        }
        EXPECT_EQ(kpl::RegSetHivePath(kpl::HKEY_CURRENT_USER, root + "/user.db"), kpl::ERROR_SUCCESS);
    }

    ~TemporaryInstall()
    {
        kpl::RegSetHivePath(kpl::HKEY_CURRENT_USER, "");
        kpl::RegSetHivePath(kpl::HKEY_LOCAL_MACHINE, "");
        m_environment.clear();
        if (!m_root.empty()) RemoveTestTree(m_root);
    }

    TemporaryInstall(const TemporaryInstall&) = delete;
    TemporaryInstall& operator=(const TemporaryInstall&) = delete;

    // The temporary folder holding the install and the user's folders.
    const std::string& Root() const { return m_root; }
    // The install tree: libkavracore.so, system/, resources/.
    const std::string& Install() const { return m_install; }

private:
    std::string m_root;
    std::string m_install;
    std::list<EnvGuard> m_environment;
};
