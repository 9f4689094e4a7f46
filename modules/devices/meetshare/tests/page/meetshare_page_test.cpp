// The bridge's page of the settings window, with the module in a system-process core on the
// headless display: the devices it lists and how that list follows the device manager, the box
// and drop-down it shows, and what OK, Apply and Cancel do with the bridge's settings.
#include <unistd.h>

#include <chrono>

#include "../MeetFakes.h"
#include "GuiQueue.h"
#include "IdleDeviceSystem.h"
#include "KOSModuleNetMeetingImpl.h"
#include "OverlayRoot.h"
#include "kdk/KDKHelpDeclarations.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kpl/registry.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"

namespace {

HeadlessTestCore pageCore;

class PageCoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        pageCore.Start("meetsharepage", 55000, {"framekit.so", "paintkit.so"}, 1,
                       {IID_KWSWindowManager, IID_KWSWindowFactory, IID_KWSWindowSystem, IID_KGSGraphicsFactory,
                        IID_KGSGraphicsManager},
                       [](TemporaryInstall& install) {
                           EXPECT_EQ(kpl::RegSetHivePath(kpl::HKEY_LOCAL_MACHINE, install.Root() + "/machine.db"),
                                     kpl::ERROR_SUCCESS);
                       });
    }
    void TearDown() override { pageCore.Stop(); }
};

const bool kPageEnvironment = [] {
    ::testing::AddGlobalTestEnvironment(new PageCoreEnvironment);
    return true;
}();

template <class T>
KDKPtr<T> Held(T* object)
{
    KDKPtr<T> held;
    held.Attach(object);
    return held;
}

class SettingsPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(pageCore.root, nullptr);
        ASSERT_TRUE(KDKConnectCore(pageCore.root, nullptr));
        devices.Attach(new MeetDeviceManager);
        overlay.Attach(new OverlayRoot(pageCore.root));
        overlay->Set(IID_KCSDeviceManager, devices.Get());
        overlay->Set(IID_KCSPenManager, Held(new IdlePens).Get());
        overlay->Set(IID_KCSDeviceFactory, Held(new IdleDeviceFactory).Get());
        overlay->Set(IID_KCSPenFactory, Held(new IdlePenFactory).Get());
        overlay->Set(IID_KISManager, nullptr);
        overlay->Set(IID_KDKHelpService, nullptr);
    }
    void TearDown() override
    {
        StopModule();
        devices.Release();
        overlay.Release();
        KDKDisconnectCore();
    }
    void StartModule()
    {
        module = new KOSModuleNetMeetingImpl(overlay.Get());
        ASSERT_TRUE(module->Initialize());
        ASSERT_TRUE(module->Start());
        ASSERT_NE(module->Page(), nullptr);
    }
    void StopModule()
    {
        if (module == nullptr) return;
        // Settings stay in the test's hive: each test starts from the defaults.
        module->Bridge()->SetDevice({u"", u""});
        module->Bridge()->SetEnabled(true);
        module->Stop();
        module->Uninitialize();
        module->Release();
        module = nullptr;
        PumpUntil([] { return true; });
    }
    static KDKPtr<KWSSystemWindow> SettingsWindow()
    {
        KDKPtr<KWSSystemWindow> window;
        EXPECT_TRUE(KDKWindowSystem.IsValid() && KDKWindowSystem->GetSystemWindow(&window));
        return window;
    }
    template <class T>
    static KDKPtr<T> Element(const char16_t* name, const GUID& id)
    {
        KDKPtr<KWSWindow> page, window;
        KDKPtr<T> typed;
        if (SettingsWindow()->GetElement(u"PROPERTY_NETMEETING", true, &page) && page.IsValid() &&
            page->GetElement(name, true, &window) && window.IsValid())
            window->QueryInterface(&id, reinterpret_cast<void**>(&typed));
        return typed;
    }
    KDKPtr<KWSButtonWindow> Box() { return Element<KWSButtonWindow>(u"CHECK_ENABLE", IID_KWSButtonWindow); }
    KDKPtr<KWSListWindow> DropDown() { return Element<KWSListWindow>(u"DROP_DOWN_DEVICE", IID_KWSListWindow); }
    std::vector<std::u16string> Items()
    {
        std::vector<std::u16string> texts;
        KDKPtr<KWSListWindow> list = DropDown();
        for (uint16_t i = 0; list.IsValid() && i < list->GetItemCount(); ++i) {
            KDKPtr<KOSString> text;
            if (list->GetItemText(list->GetItemID(i), &text) && text.IsValid()) texts.emplace_back(text->GetBuffer());
        }
        return texts;
    }
    uint16_t ItemNamed(const std::u16string& name)
    {
        KDKPtr<KWSListWindow> list = DropDown();
        for (uint16_t i = 0; list.IsValid() && i < list->GetItemCount(); ++i) {
            KDKPtr<KOSString> text;
            const uint16_t id = list->GetItemID(i);
            if (list->GetItemText(id, &text) && text.IsValid() && name == text->GetBuffer()) return id;
        }
        return 0;
    }
    void Press(uint16_t command)
    {
        ASSERT_TRUE(KDKWindowSystem->PostCommand(SettingsWindow().Get(), command));
        PumpUntil([] { return true; });
    }

    KDKPtr<MeetDeviceManager> devices;
    KDKPtr<OverlayRoot> overlay;
    KOSModuleNetMeetingImpl* module = nullptr;
};

TEST_F(SettingsPageTest, ListsAnyDeviceThenEachConnectedTopLevelDevice)
{
    devices->Add(1);
    devices->Add(2)->connected = false;
    devices->Add(3)->relationship = 4;
    devices->Add(4);
    StartModule();
    EXPECT_EQ(Items(), (std::vector<std::u16string>{u"Any device", u"Board 1", u"Board 4"}));
    ASSERT_TRUE(Box().IsValid());
    EXPECT_TRUE(Box()->IsChecked());
    EXPECT_TRUE(DropDown()->IsEnabled());
    EXPECT_EQ(DropDown()->GetSelectedItem(), ItemNamed(u"Any device"));

    // The list follows the device manager.
    MeetDevice* added = devices->Add(5);
    devices->Notice(KCS_DEVICE_ADDED, added);
    ASSERT_TRUE(PumpUntil([&] { return Items().size() == 4; }));
    devices->Notice(KCS_DEVICE_REMOVED, devices->devices[0].Get());
    ASSERT_TRUE(PumpUntil([&] { return Items().size() == 3; }));
    EXPECT_EQ(Items(), (std::vector<std::u16string>{u"Any device", u"Board 4", u"Board 5"}));
}

TEST_F(SettingsPageTest, ApplyStoresTheChoiceAndCancelShowsTheStoredState)
{
    devices->Add(1);
    devices->Add(2);
    StartModule();
    KDKPtr<KWSSystemWindow> window = SettingsWindow();
    window->SetApplyEnabled(false);

    // Choosing a device marks the page changed; Apply hands it to the bridge.
    ASSERT_TRUE(DropDown()->SetSelectedItem(ItemNamed(u"Board 2")));
    module->Page()->OnSelectionChanged(DropDown().Get());
    EXPECT_TRUE(window->IsApplyEnabled());
    Press(KSASettingsDlg::kCommandApply);
    EXPECT_EQ(module->Bridge()->GetDevice().key, u"0x00000002-0x00000000");
    EXPECT_EQ(module->Bridge()->GetDevice().name, u"Board 2");

    // Unchecking disables the drop-down; Cancel shows the stored state again.
    Box()->SetChecked(false);
    module->Page()->OnCheckChanged(Box().Get());
    EXPECT_FALSE(DropDown()->IsEnabled());
    Press(KSASettingsDlg::kCommandCancel);
    EXPECT_TRUE(Box()->IsChecked());
    EXPECT_TRUE(DropDown()->IsEnabled());
    EXPECT_TRUE(module->Bridge()->IsEnabled());

    // OK with the box cleared switches the bridge off.
    Box()->SetChecked(false);
    Press(KSASettingsDlg::kCommandOk);
    EXPECT_FALSE(module->Bridge()->IsEnabled());

    // The configured device keeps its item while it is away.
    devices->Notice(KCS_DEVICE_REMOVED, devices->devices[1].Get());
    devices->Notice(KCS_DEVICE_REMOVED, devices->devices[0].Get());
    ASSERT_TRUE(PumpUntil([&] { return Items().size() == 2; }));
    EXPECT_EQ(Items(), (std::vector<std::u16string>{u"Any device", u"Board 2"}));
}

} // namespace
