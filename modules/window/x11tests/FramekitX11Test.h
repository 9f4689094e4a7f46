// Tests of the window module on the X display: the core is loaded from a temporary install once
// for each test suite (`Suite::kInstallName` names the install), and every test is skipped when
// there is no X display.
#pragma once

#include <gtest/gtest.h>

#include "FramekitHost.h"
#include "TemporaryInstall.h"
#include "kpl/display.h"

template <class Suite>
class FramekitX11Test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        kpl::SelectDisplayBackend(kpl::DisplayBackend::X11);
        if (kpl::CurrentDisplayBackend() != kpl::DisplayBackend::X11) return;
        install = new TemporaryInstall(Suite::kInstallName, KAVRA_STAGE_DIR);
        host = new FramekitHost;
        started = host->Start(install->Install());
    }
    static void TearDownTestSuite()
    {
        if (host != nullptr) host->Stop();
        delete host;
        delete install;
        host = nullptr;
        install = nullptr;
    }
    void SetUp() override
    {
        if (kpl::CurrentDisplayBackend() != kpl::DisplayBackend::X11) GTEST_SKIP() << "no X display";
        ASSERT_TRUE(started);
    }

    static inline TemporaryInstall* install = nullptr;
    static inline FramekitHost* host = nullptr;
    static inline bool started = false;
};
