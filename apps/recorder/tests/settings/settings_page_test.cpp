// The recorder's shared settings in the system process, with the real settings window on the
// headless display: the page shows the stored values, OK and Apply write all three to the
// registry, Cancel shows the stored ones again, the recorder's "editable" flag switches the
// lists, and values that are too short are not read. The module records the codec step once.
#include <gtest/gtest.h>

#include <cstring>

#include "GuiQueue.h"
#include "HeadlessTestCore.h"
#include "KOSModuleImpl.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKSettings.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kpl/registry.h"
#include "kws/KWSListWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

HeadlessTestCore hostCore;

class CoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        hostCore.Start("recordersettings", 53000, {"framekit.so", "paintkit.so"}, 1,
                       {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem, IID_KGSGraphicsFactory,
                        IID_KGSGraphicsManager},
                       [](TemporaryInstall& install) {
                           EXPECT_EQ(kpl::RegSetHivePath(kpl::HKEY_LOCAL_MACHINE, install.Root() + "/machine.db"),
                                     kpl::ERROR_SUCCESS);
                       });
    }
    void TearDown() override { hostCore.Stop(); }
};

const bool kEnvironment = [] {
    ::testing::AddGlobalTestEnvironment(new CoreEnvironment);
    return true;
}();

constexpr const char16_t* kNames[3] = {u"Audio Quality", u"Video Quality", u"Video Format"};

class RecorderSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(hostCore.root, nullptr);
        ASSERT_TRUE(KDKConnectCore(hostCore.root, nullptr));
        Forget(KOS_REGISTRY_ROOT_USER);
        user = KDKOpenSettings(KOS_REGISTRY_ROOT_USER, KOS_REGISTRY_SECTION_APPLICATIONS, KSA_RECORDER_SETTINGS_KEY);
        ASSERT_TRUE(user.IsValid());
    }
    void TearDown() override
    {
        if (module != nullptr) {
            module->Stop();
            module->Uninitialize();
            module->Release();
            module = nullptr;
            PumpUntil([] { return true; });
        }
        user.Release();
        KDKDisconnectCore();
    }
    // Removes the node Applications\Recorder of the hive `kind`.
    static void Forget(uint32_t kind)
    {
        KDKPtr<KOSRegistry> applications = KDKOpenSettings(kind, KOS_REGISTRY_SECTION_APPLICATIONS, nullptr);
        ASSERT_TRUE(applications.IsValid());
        applications->DeleteKey(KSA_RECORDER_SETTINGS_KEY, true);
    }
    void StartModule()
    {
        module = new KOSModuleImpl(hostCore.root);
        ASSERT_TRUE(module->Initialize());
        ASSERT_TRUE(module->Start());
        ASSERT_NE(module->Page(), nullptr);
        ASSERT_TRUE(module->Page()->IsCreated());
    }
    void Store(const char16_t* name, const void* bytes, uint32_t size)
    {
        ASSERT_TRUE(KDKWriteSettingBytes(user.Get(), name, bytes, size));
    }
    std::vector<uint32_t> Stored()
    {
        std::vector<uint32_t> values;
        for (const char16_t* name : kNames) {
            uint32_t v = 0xFFFFFFFF;
            KDKReadSettingBytes(user.Get(), name, &v, 4);
            values.push_back(v);
        }
        return values;
    }
    // The value each list shows (its selected item's index), -1 for none.
    std::vector<int> Shown()
    {
        std::vector<int> shown;
        for (size_t i = 0; i < 3; ++i) {
            KWSListWindow* list = module->Page()->List(i);
            int value = -1;
            for (uint32_t v = 0; list != nullptr && v < 4; ++v)
                if (module->Page()->ItemId(i, v) != KWS_NO_COMMAND_ID &&
                    list->GetSelectedItem() == module->Page()->ItemId(i, v))
                    value = static_cast<int>(v);
            shown.push_back(value);
        }
        return shown;
    }
    void Select(size_t list, uint32_t value) { module->Page()->List(list)->SetSelectedItem(module->Page()->ItemId(list, value)); }
    void Press(uint16_t command)
    {
        KDKPtr<KWSSystemWindow> settings;
        ASSERT_TRUE(KDKWindowSystem->GetSystemWindow(&settings));
        ASSERT_TRUE(KDKWindowSystem->PostCommand(settings.Get(), command));
        PumpUntil([] { return true; });
    }

    KOSModuleImpl* module = nullptr;
    KDKPtr<KOSRegistry> user;
};

} // namespace

TEST_F(RecorderSettings, ThePageShowsTheStoredValuesAndTheDefaultsForMissingOrShortOnes)
{
    // Nothing stored: 2, 3, 1.
    StartModule();
    EXPECT_EQ(Shown(), (std::vector<int>{2, 3, 1}));
    module->Stop();
    module->Uninitialize();
    module->Release();
    module = nullptr;
    // The module's end disconnected the SDK.
    ASSERT_TRUE(KDKConnectCore(hostCore.root, nullptr));
    user = KDKOpenSettings(KOS_REGISTRY_ROOT_USER, KOS_REGISTRY_SECTION_APPLICATIONS, KSA_RECORDER_SETTINGS_KEY);

    // Video format 1 (compact), video quality 0; the audio value only 2 bytes long: not read.
    const uint32_t format = 1, quality = 0;
    const uint16_t shortValue = 3;
    Store(u"Video Format", &format, 4);
    Store(u"Video Quality", &quality, 4);
    Store(u"Audio Quality", &shortValue, 2);
    StartModule();
    EXPECT_EQ(Shown(), (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(module->Page()->List(2)->GetSelectedItem(), KDKWindowTable->GetCommandID(u"ITEM_VIDEO_FORMAT_MICROSOFT"));
    module->Settings()->Lock();
    EXPECT_EQ(module->Settings()->AudioQuality(), 2u);
    module->Settings()->Unlock();
}

TEST_F(RecorderSettings, ApplyAndOkWriteAllThreeCancelShowsTheStoredOnes)
{
    StartModule();
    // Apply without a change writes the three values.
    Press(KSARecorderSettingsWindow::kCommandApply);
    EXPECT_EQ(Stored(), (std::vector<uint32_t>{2, 3, 1}));

    // A choice, then Cancel: the stored values show again and nothing is written.
    Select(0, 0);
    Select(1, 2);
    Press(KSARecorderSettingsWindow::kCommandCancel);
    EXPECT_EQ(Shown(), (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(Stored(), (std::vector<uint32_t>{2, 3, 1}));

    // The same choice with OK: stored, and held by the shared settings.
    Select(0, 3);
    Select(1, 2);
    Select(2, 0);
    Press(KSARecorderSettingsWindow::kCommandOk);
    EXPECT_EQ(Stored(), (std::vector<uint32_t>{3, 2, 0}));
    module->Settings()->Lock();
    EXPECT_EQ(module->Settings()->VideoQuality(), 2u);
    module->Settings()->Unlock();
}

TEST_F(RecorderSettings, TheRecordersFlagSwitchesTheListsAndShortValuesFromTheBusAreIgnored)
{
    StartModule();
    KSAMessageSettings* settings = module->Settings();
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(module->Page()->List(i)->IsEnabled()) << i;
    const uint8_t recording = 0, idle = 1;
    settings->Lock();
    EXPECT_FALSE(settings->SetValue(RECORDER_SETTING_EDITABLE, &recording, 1));
    settings->Unlock();
    for (size_t i = 0; i < 3; ++i) EXPECT_FALSE(module->Page()->List(i)->IsEnabled()) << i;
    settings->Lock();
    settings->SetValue(RECORDER_SETTING_EDITABLE, &idle, 1);
    // A value of 2 bytes for a 4-byte setting: refused, the value kept.
    const uint16_t shortValue = 0;
    EXPECT_FALSE(settings->SetValue(RECORDER_SETTING_VIDEO_QUALITY, &shortValue, 2));
    EXPECT_EQ(settings->VideoQuality(), 3u);
    const uint32_t quality = 1;
    EXPECT_TRUE(settings->SetValue(RECORDER_SETTING_VIDEO_QUALITY, &quality, 4));
    EXPECT_EQ(settings->VideoQuality(), 1u);
    settings->Unlock();
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(module->Page()->List(i)->IsEnabled()) << i;
    EXPECT_EQ(Stored()[1], 1u);
}

TEST_F(RecorderSettings, TheCodecStepIsRecordedOnce)
{
    Forget(KOS_REGISTRY_ROOT_MACHINE);
    KOSModuleImpl::InstallCodec();
    KDKPtr<KOSRegistry> machine =
        KDKOpenSettings(KOS_REGISTRY_ROOT_MACHINE, KOS_REGISTRY_SECTION_APPLICATIONS, KSA_RECORDER_SETTINGS_KEY);
    ASSERT_TRUE(machine.IsValid());
    uint8_t installed = 0;
    EXPECT_TRUE(KDKReadSettingBytes(machine.Get(), u"TSCC Codec", &installed, 1));
    EXPECT_EQ(installed, 1);
    // A stored 1 is left alone; a stored 0 counts as not done.
    const uint8_t zero = 0;
    ASSERT_TRUE(KDKWriteSettingBytes(machine.Get(), u"TSCC Codec", &zero, 1));
    KOSModuleImpl::InstallCodec();
    EXPECT_TRUE(KDKReadSettingBytes(machine.Get(), u"TSCC Codec", &installed, 1));
    EXPECT_EQ(installed, 1);
}
