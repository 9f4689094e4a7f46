// The picker tests' setting: a core on the headless display (on the X display in the program built
// with KAVRA_PICKER_ON_X11) with the staged window and graphics modules, the SDK connected to the
// picker's test package (and a package without the message box copied beside it).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "HeadlessTestCore.h"
#include "PickerSupport.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"

inline HeadlessTestCore pickerCore;

#ifdef KAVRA_PICKER_ON_X11
inline constexpr kpl::DisplayBackend kPickerBackend = kpl::DisplayBackend::X11;
#else
inline constexpr kpl::DisplayBackend kPickerBackend = kpl::DisplayBackend::Headless;
#endif

// Whether the core runs: on the X display only when there is one.
inline bool PickerCoreRuns() { return pickerCore.root != nullptr; }

class PickerEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (kPickerBackend == kpl::DisplayBackend::X11 && std::getenv("DISPLAY") == nullptr) return;
        pickerCore.backend = kPickerBackend;
        pickerCore.Start("toolspicker", 54000, {"framekit.so", "paintkit.so"}, 2,
                         {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem, IID_KGSGraphicsFactory,
                          IID_KGSGraphicsManager},
                         [](TemporaryInstall& install) {
                             for (const char* package : {"toolspicker_test.krf", "toolspicker_no_layout.krf"})
                                 std::filesystem::copy_file(
                                     std::string(KAVRA_TEST_BINARY_DIR) + "/resources/" + package,
                                     install.Install() + "/resources/" + package);
                         });
        ASSERT_NE(pickerCore.root, nullptr);
        ASSERT_TRUE(KDKConnectCore(pickerCore.root, u"toolspicker_test.krf"));
        ASSERT_TRUE(KDKConnectGraphics());
        ASSERT_TRUE(KDKConnectWindowSystem());
    }
    void TearDown() override
    {
        if (!PickerCoreRuns()) return;
        KDKDisconnectWindowSystem();
        KDKDisconnectGraphics();
        KDKDisconnectCore();
        pickerCore.Stop();
    }
};

inline const bool kPickerEnvironmentAdded = [] {
    ::testing::AddGlobalTestEnvironment(new PickerEnvironment);
    return true;
}();

