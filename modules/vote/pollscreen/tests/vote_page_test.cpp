// The vote page of the settings window: its controls from the shared vote settings, what OK,
// Cancel and Apply do, a lost device's raised hands, and the toolbar's way to it.
#include "KVMVoteSettingsWindow.h"
#include "KVMVoteViewToolbarImpl.h"
#include "PollScreenTest.h"
#include "StandInApplications.h"
#include "kws/KWSButtonWindow.h"
#include "kws/KWSSystemWindow.h"
#include "kws/KWSWindowTable.h"

using namespace pollscreen_test;

namespace {

class VotePage : public PollScreen {
protected:
    bool WithSettingsPage() const override { return true; }
    static KDKPtr<KWSSystemWindow> SettingsWindow()
    {
        KDKPtr<KWSSystemWindow> settings;
        EXPECT_TRUE(KDKWindowSystem->GetSystemWindow(&settings));
        return settings;
    }
    // A control of this test's page (the settings window may still hold an earlier test's page
    // under the same name until its window is gone).
    template <class T>
    KDKPtr<T> Control(const char16_t* name, const GUID& id)
    {
        KDKPtr<KWSWindow> element;
        KDKPtr<T> control;
        if (module->SettingsPage() != nullptr && module->SettingsPage()->GetWindow()->GetElement(name, true, &element) &&
            element.IsValid())
            element->QueryInterface(&id, reinterpret_cast<void**>(&control));
        return control;
    }
    KDKPtr<KWSListWindow> Modes() { return Control<KWSListWindow>(u"DROP_DOWN_BUTTONS", IID_KWSListWindow); }
    KDKPtr<KWSButtonWindow> Box(const char16_t* name) { return Control<KWSButtonWindow>(name, IID_KWSButtonWindow); }
    static uint16_t Item(const char16_t* name) { return KDKWindowTable->GetCommandID(name); }
    static void Press(uint16_t command)
    {
        ASSERT_TRUE(KDKWindowSystem->PostCommand(SettingsWindow().Get(), command));
        PumpUntil([] { return true; });
    }
    // The page's controls as (mode item, show score, capture image).
    std::tuple<uint16_t, bool, bool> Shown()
    {
        return {Modes()->GetSelectedItem(), Box(u"CHECK_BOX_SHOW_SCORE")->IsChecked(),
                Box(u"CHECK_BOX_CAPTURE_IMAGE")->IsChecked()};
    }
    static std::tuple<uint32_t, bool, bool> Stored()
    {
        KVMMessageObject* settings = KVMVoteView().settings.Get();
        return {settings->GetButtonsMode(), settings->GetSelfPacedShowScore(), settings->GetCaptureImage()};
    }
    // The stored values reach the settings object through the bus.
    static bool StoredBecomes(const std::tuple<uint32_t, bool, bool>& wanted)
    {
        return PumpUntil([&] { return Stored() == wanted; }, 5);
    }
};

TEST_F(VotePage, ThePageShowsTheDefaultsAndCancelPutsThemBack)
{
    // The settings program finds the page by its name.
    ASSERT_NE(module->SettingsPage(), nullptr);
    KDKPtr<KWSWindow> page;
    ASSERT_TRUE(SettingsWindow()->GetElement(u"PROPERTY_VOTE_SETTINGS_WINDOW", true, &page));
    EXPECT_EQ(page->GetID(), module->SettingsPage()->GetWindow()->GetID());
    ASSERT_TRUE(Modes().IsValid());
    EXPECT_EQ(Shown(), std::make_tuple(Item(u"ITEM_BUTTONS_MULTICOLOR"), true, true));

    Modes()->SetSelectedItem(Item(u"ITEM_BUTTONS_OFF"));
    Box(u"CHECK_BOX_SHOW_SCORE")->SetChecked(false);
    Box(u"CHECK_BOX_CAPTURE_IMAGE")->SetChecked(false);
    Press(2);
    EXPECT_EQ(Shown(), std::make_tuple(Item(u"ITEM_BUTTONS_MULTICOLOR"), true, true));
    Settle();
    EXPECT_EQ(Stored(), std::make_tuple(1u, true, true));
}

TEST_F(VotePage, ApplyAndOkStoreAllThreeValues)
{
    struct Case {
        const char16_t* item;
        bool showScore, captureImage;
        uint16_t command;
        uint32_t mode;
    };
    const Case cases[] = {{u"ITEM_BUTTONS_OFF", false, true, 3, 0},
                          {u"ITEM_BUTTONS_COLOR", true, false, 1, 2},
                          {u"ITEM_BUTTONS_MULTICOLOR", false, false, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Modes()->SetSelectedItem(Item(c.item));
        Box(u"CHECK_BOX_SHOW_SCORE")->SetChecked(c.showScore);
        Box(u"CHECK_BOX_CAPTURE_IMAGE")->SetChecked(c.captureImage);
        Press(c.command);
        EXPECT_TRUE(StoredBecomes(std::make_tuple(c.mode, c.showScore, c.captureImage)))
            << std::get<0>(Stored()) << std::get<1>(Stored()) << std::get<2>(Stored());
    }
    // A value changed elsewhere is stored again from the page, unchanged control or not.
    KVMVoteView().settings->SetCaptureImage(true);
    KVMVoteView().settings->SetButtonsMode(2);
    ASSERT_TRUE(StoredBecomes(std::make_tuple(2u, false, true)));
    Press(3);
    EXPECT_TRUE(StoredBecomes(std::make_tuple(1u, false, false)));
    // No selection stores 2.
    Modes()->ClearSelection();
    Press(3);
    EXPECT_TRUE(StoredBecomes(std::make_tuple(2u, false, false)));
}

TEST_F(VotePage, ALostDeviceLowersEveryRaisedHand)
{
    ConnectUnit();
    // The page hears of the device through its manager's event host: a device gone before that
    // was ever seen connected is nothing the page knew of.
    ASSERT_NE(module->SettingsPage(), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return module->SettingsPage()->Manager()->IsDeviceConnected(); }, 10));
    KVMVoteView().settings->SetRaisedHand(3, true);
    KVMVoteView().settings->SetRaisedHand(7, true);
    auto raised = [] {
        int n = 0;
        for (const auto& [handset, up] : KVMVoteView().settings->GetRaisedHands()) n += up ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(PumpUntil([&] { return raised() == 2; }, 10));
    unit->Disconnect();
    EXPECT_TRUE(PumpUntil([&] { return raised() == 0; }, 10));
}

TEST_F(VotePage, TheToolbarsSettingsButtonStartsTheSettingsProgramOnThePage)
{
    StandInApplication settings(u"KavraSettings", u"Settings", {});
    StandInApplicationManager applications;
    const KDKPtr<KOSApplicationManager> saved = KDKApplicationManager;
    KVMVoteViewManagerImpl* manager = NewManager(&host);
    KDKPtr<KVMVoteViewToolbar> made;
    made.Attach(new KVMVoteViewToolbarImpl(0x23, nullptr, manager, window.Get()));
    auto* toolbar = static_cast<KVMVoteViewToolbarImpl*>(made.Get());
    KDKApplicationManager = KDKPtr<KOSApplicationManager>(&applications);
    toolbar->OnCommand(nullptr, toolbar->GetCommand(u"BUTTON_SETTINGS")); // not registered: nothing
    applications.applications = {&settings};
    toolbar->OnCommand(nullptr, toolbar->GetCommand(u"BUTTON_SETTINGS"));
    KDKApplicationManager = saved;
    EXPECT_EQ(settings.launches, (std::vector<std::u16string>{u"\"<SETTINGS PROPERTY_VOTE_SETTINGS_WINDOW>\""}));
}

} // namespace
