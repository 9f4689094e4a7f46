// A test program's global environment for window code: it starts a HeadlessTestCore and connects
// the SDK to it as a window program does (the core with the program's resource package, the
// graphics, the window system and, when asked, the event manager); the tear-down lets them go
// in the reverse order and stops the core.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "HeadlessTestCore.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKModule.h"

class HeadlessWindowEnvironment : public ::testing::Environment {
public:
    // `start` calls core.Start with the modules and services the program needs; `package` is the
    // program's resource package.
    HeadlessWindowEnvironment(HeadlessTestCore& core, std::function<void(HeadlessTestCore&)> start,
                              const char16_t* package, bool eventManager)
        : m_core(core), m_start(std::move(start)), m_package(package), m_eventManager(eventManager)
    {
    }
    void SetUp() override
    {
        m_start(m_core);
        ASSERT_NE(m_core.root, nullptr);
        ASSERT_TRUE(KDKConnectCore(m_core.root, m_package));
        ASSERT_TRUE(KDKConnectGraphics());
        ASSERT_TRUE(KDKConnectWindowSystem());
        if (m_eventManager) KDKEventManager::Startup();
    }
    void TearDown() override
    {
        if (m_eventManager) KDKEventManager::Shutdown();
        KDKDisconnectWindowSystem();
        KDKDisconnectGraphics();
        KDKDisconnectCore();
        m_core.Stop();
    }

    // Registers the environment with the test program; for a namespace-scope initializer.
    static bool Add(HeadlessTestCore& core, std::function<void(HeadlessTestCore&)> start, const char16_t* package,
                    bool eventManager)
    {
        ::testing::AddGlobalTestEnvironment(
            new HeadlessWindowEnvironment(core, std::move(start), package, eventManager));
        return true;
    }

private:
    HeadlessTestCore& m_core;
    std::function<void(HeadlessTestCore&)> m_start;
    const char16_t* m_package;
    bool m_eventManager;
};
