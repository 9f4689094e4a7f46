// The text tools tests' stand-ins: a keyboard that is open or not and records starts and closes,
// and a core on the headless display with the window and graphics modules whose SDK is connected
// to the program's package.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "HeadlessTestCore.h"
#include "PumpMessages.h"
#include "KSAScribepadIds.h"
#include "KSAWritingPadWindow.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKSettings.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kom/KOMTypes.h"
#include "kos/KOSRegistry.h"
#include "kpl/display.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"

inline HeadlessTestCore scribepadCore;

class ScribepadEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        scribepadCore.Start("scribepad", 58400, {"framekit.so", "paintkit.so", "docmodel.so"}, 2,
                            {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem, IID_KGSGraphicsFactory,
                             IID_KGSGraphicsManager, IID_KOMObjectFactory});
    }
    void TearDown() override
    {
        KDKDisconnectCore();
        scribepadCore.Stop();
    }
};

inline const bool kScribepadEnvironmentAdded = [] {
    ::testing::AddGlobalTestEnvironment(new ScribepadEnvironment);
    return true;
}();

// The stand-in keyboard: its window id while open.
struct ScribepadFakeKeyboard {
    uint32_t window = 0;
    bool startSucceeds = true;
    bool opensOnStart = false;
    // Set when the started keyboard ended with a failure; taken once.
    bool startFailed = false;
    int starts = 0, errors = 0, ends = 0;
    std::vector<KSA_KEYBOARD_FAILURE> reasons;
    std::vector<uint32_t> closes;
};

// The SDK connected to the core's root and the program's package; one headless monitor of
// 1280 x 1024 with a 40-pixel bar at the bottom; no settings stored.
class ScribepadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(scribepadCore.root, nullptr);
        ASSERT_TRUE(KDKConnectCore(scribepadCore.root, u"app_scribepad.krf"));
        ASSERT_TRUE(KDKConnectGraphics());
        ASSERT_TRUE(KDKConnectWindowSystem());
        KDKEventManager::Startup();
        kpl::SetHeadlessMonitors({{{0, 0, 1280, 1024}, {0, 0, 1280, 984}}});
        KDKWindowSystem->SetDefaultMonitor(KWS_MONITOR_PRIMARY);
        ForgetSettings();
    }
    void TearDown() override
    {
        PumpWindowMessages(10);
        ForgetSettings();
        KDKEventManager::Shutdown();
        KDKDisconnectWindowSystem();
        KDKDisconnectGraphics();
        KDKDisconnectCore();
    }
    static void ForgetSettings()
    {
        KDKPtr<KOSRegistry> registry;
        if (KDKSystem.IsValid() && KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_USER, &registry) && registry.IsValid() &&
            registry->Open(KOS_REGISTRY_SECTION_APPLICATIONS, u""))
            registry->DeleteKey(KSA_SCRIBEPAD_SETTINGS_KEY, true);
    }
    static KDKPtr<KOSRegistry> Settings()
    {
        return KDKOpenSettings(KOS_REGISTRY_ROOT_USER, KOS_REGISTRY_SECTION_APPLICATIONS, KSA_SCRIBEPAD_SETTINGS_KEY);
    }
    static void StoreTool(uint32_t tool) { ASSERT_TRUE(KDKSetSettingValue(Settings(), KSA_SCRIBEPAD_CURRENT_TOOL, tool)); }
    static uint32_t StoredTool()
    {
        uint32_t tool = 0xFFFFFFFF;
        KDKGetSettingValue(Settings(), KSA_SCRIBEPAD_CURRENT_TOOL, tool);
        return tool;
    }
    KSA_SCRIBEPAD_LINKS Links()
    {
        KSA_SCRIBEPAD_LINKS links;
        links.findKeyboard = [this] { return keyboard.window; };
        links.startKeyboard = [this] {
            ++keyboard.starts;
            if (keyboard.startSucceeds && keyboard.opensOnStart) keyboard.window = 0x600001;
            return keyboard.startSucceeds;
        };
        links.keyboardStartFailed = [this] { return std::exchange(keyboard.startFailed, false); };
        links.closeKeyboard = [this](uint32_t window) {
            keyboard.closes.push_back(window);
            keyboard.window = 0;
        };
        links.endKeyboard = [this] { ++keyboard.ends; };
        links.recognizerAvailable = [this] { return recognizer; };
        links.keyboardError = [this](KWSWindow*, KSA_KEYBOARD_FAILURE why) {
            ++keyboard.errors;
            keyboard.reasons.push_back(why);
        };
        links.showHelp = [this](const char16_t*) { ++helps; };
        links.requestShutdown = [this] { ++shutdowns; };
        return links;
    }
    std::unique_ptr<KSAWritingPadWindow> MakePad()
    {
        auto pad = std::make_unique<KSAWritingPadWindow>(Links());
        PumpWindowMessages(10);
        return pad;
    }
    // The tray menu's top-level ids in order.
    static std::vector<uint16_t> MenuItems(KSAWritingPadWindow* pad)
    {
        std::vector<uint16_t> ids;
        KWSMenuWindow* menu = pad->Menu();
        if (menu == nullptr) return ids;
        for (uint16_t i = 0; i < menu->GetChildCount(KWS_TREE_ROOT); ++i) ids.push_back(menu->GetChildItem(KWS_TREE_ROOT, i));
        return ids;
    }

    ScribepadFakeKeyboard keyboard;
    bool recognizer = false;
    int helps = 0, shutdowns = 0;
};

// Typing and recognition recorded: each text typed with its line-feed rule, and the number of
// strokes of each recognition, which reads "hello ".
class ScribepadTypingTest : public ScribepadTest {
protected:
    KSA_SCRIBEPAD_LINKS Links()
    {
        KSA_SCRIBEPAD_LINKS links = ScribepadTest::Links();
        links.typeText = [this](std::u16string_view text, bool lineFeedAsSpace) {
            typed.emplace_back(std::u16string(text), lineFeedAsSpace);
        };
        links.recognizeStrokes = [this](const std::vector<KDKPtr<KOMObject>>& strokes) {
            recognized.push_back(strokes.size());
            return std::u16string(u"hello ");
        };
        return links;
    }

    std::vector<std::pair<std::u16string, bool>> typed;
    std::vector<size_t> recognized;
};
