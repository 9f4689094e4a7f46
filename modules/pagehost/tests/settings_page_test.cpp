// The notebook's page of the settings window: where it is listed, what its boxes show, and what
// OK, Cancel, Apply, Help and the defaults button do with the stored settings.
#include "PageHostTest.h"
#include "kws/KWSListWindow.h"

using namespace pagehost_test;

namespace {

const bool kPageHostEnvironment = [] {
    ::testing::AddGlobalTestEnvironment(new CoreEnvironment);
    return true;
}();

// The boxes' names in SetNotebookSettings order.
constexpr const char16_t* kBoxesInArgumentOrder[] = {
    u"CHECK_BOX_ANTIALIASING",      u"CHECK_BOX_AUTO_RECOVERY",       u"CHECK_BOX_AUDIO_FEEDBACK",
    u"CHECK_BOX_FULLSCREEN_BORDER", u"CHECK_BOX_CONNECT_ON_NEW",      u"CHECK_BOX_WAKE_ON_WRITE",
    u"CHECK_BOX_AUTO_DOWNLOAD_INK", u"CHECK_BOX_CLEAR_LOCAL_STORAGE", u"CHECK_BOX_TRASHCAN",
    u"CHECK_BOX_OVERRIDE_LAUNCH_BUTTON",
};

class SettingsPage : public PageHost {
protected:
    // The boxes' states in SetNotebookSettings order.
    SettingValues Boxes()
    {
        SettingValues states{};
        for (size_t i = 0; i < states.size(); ++i) {
            KDKPtr<KWSButtonWindow> box = Box(kBoxesInArgumentOrder[i]);
            EXPECT_TRUE(box.IsValid()) << i;
            states[i] = box.IsValid() && box->IsChecked();
        }
        return states;
    }
    // A command of the settings window's buttons (1 OK, 2 Cancel, 3 Apply, 4 Help), or of a
    // page's button, as a click delivers it; handled once the queue is served.
    void Press(KWSWindow* window, uint16_t command)
    {
        ASSERT_TRUE(KDKWindowSystem->PostCommand(window, command));
        PumpUntil([] { return true; });
    }
    void PressSettingsButton(uint16_t command) { Press(SettingsWindow().Get(), command); }
    void PressDefaults()
    {
        KDKPtr<KWSWindowTable> table = KDKWindowTable;
        ASSERT_TRUE(table.IsValid());
        Press(PageWindow().Get(), table->GetCommandID(u"BUTTON_NOTEBOOK_DEFAULTS"));
    }
};

SettingValues OneHot(size_t position)
{
    SettingValues values{};
    values[position] = true;
    return values;
}

TEST_F(SettingsPage, ThePageIsListedUnderItsTitleAndAnswersToItsSettingsName)
{
    StartModule();
    KDKPtr<KWSWindow> list;
    KDKPtr<KWSListWindow> pages;
    ASSERT_TRUE(SettingsWindow()->GetElement(u"System Properties", true, &list));
    ASSERT_TRUE(list->QueryInterface(&IID_KWSListWindow, reinterpret_cast<void**>(&pages)));
    std::vector<std::u16string> rows;
    for (uint16_t i = 0; i < pages->GetItemCount(); ++i) {
        KDKPtr<KOSString> text;
        if (pages->GetItemText(pages->GetItemID(i), &text) && text.IsValid()) rows.emplace_back(text->GetBuffer());
    }
    // The title "KavraSuite Notebook", listed without the product's name.
    EXPECT_NE(std::find(rows.begin(), rows.end(), u"Notebook"), rows.end());
    ASSERT_TRUE(PageWindow().IsValid());
    for (const char16_t* name : kBoxesInArgumentOrder) EXPECT_TRUE(Box(name).IsValid());

    KDKPtr<KWSSystemWindow> window = SettingsWindow();
    StopModule();
    KDKPtr<KWSWindow> gone;
    EXPECT_FALSE(window->GetElement(u"PROPERTY_NOTEBOOK_SETTINGS", true, &gone))
        << "the page leaves the settings window with the service";
}

TEST_F(SettingsPage, TheBoxesShowTheStoredSettingsWithoutMarkingAChange)
{
    settings->values = {true, false, true, false, false, true, false, true, true, false};
    StartModule();
    EXPECT_EQ(Boxes(), settings->values);
    EXPECT_TRUE(settings->stores.empty());
}

TEST_F(SettingsPage, DefaultsCheckNineBoxesClearTheTenthAndStoreNothingUntilCancelBringsTheStoredBack)
{
    settings->values = {false, false, false, false, false, false, false, false, false, true};
    StartModule();
    SettingsWindow()->SetApplyEnabled(false);
    PressDefaults();
    EXPECT_EQ(Boxes(), (SettingValues{true, true, true, true, true, true, true, true, true, false}));
    EXPECT_TRUE(settings->stores.empty());
    EXPECT_FALSE(SettingsWindow()->IsApplyEnabled()) << "boxes set from code mark no change";
    PressSettingsButton(KSANotebookSettingsDlg::kCommandCancel);
    EXPECT_EQ(Boxes(), settings->values);
    EXPECT_TRUE(settings->stores.empty());
    EXPECT_FALSE(SettingsWindow()->IsApplyEnabled());
}

TEST_F(SettingsPage, ApplyAndOkStoreTheBoxesOnceInArgumentOrderWithoutOriginator)
{
    StartModule();
    for (uint16_t command : {KSANotebookSettingsDlg::kCommandApply, KSANotebookSettingsDlg::kCommandOk}) {
        for (size_t position = 0; position < 10; ++position) {
            SCOPED_TRACE(testing::Message() << "command " << command << ", argument " << position + 1);
            // Another process stores one setting on: the page shows it, and its button stores it back.
            settings->Change(OneHot(position));
            ASSERT_TRUE(PumpUntil([&] { return Boxes() == OneHot(position); }));
            settings->stores.clear();
            settings->sources.clear();
            PressSettingsButton(command);
            ASSERT_EQ(settings->stores.size(), 1u);
            EXPECT_EQ(settings->stores[0], OneHot(position));
            EXPECT_EQ(settings->sources[0], nullptr);
        }
    }
}

TEST_F(SettingsPage, AnEditedBoxIsStoredByApplyAndDroppedByCancel)
{
    settings->values = OneHot(2);
    StartModule();
    KDKPtr<KWSButtonWindow> trash = Box(u"CHECK_BOX_TRASHCAN");
    ASSERT_TRUE(trash.IsValid());
    trash->SetChecked(true);
    EXPECT_TRUE(SettingsWindow()->IsApplyEnabled()) << "a changed box enables Apply";
    EXPECT_TRUE(settings->stores.empty());
    PressSettingsButton(KSANotebookSettingsDlg::kCommandCancel);
    EXPECT_EQ(Boxes(), OneHot(2));

    trash->SetChecked(true);
    PressSettingsButton(KSANotebookSettingsDlg::kCommandApply);
    SettingValues expected = OneHot(2);
    expected[8] = true; // the trash can is the ninth argument
    ASSERT_EQ(settings->stores.size(), 1u);
    EXPECT_EQ(settings->stores[0], expected);
}

TEST_F(SettingsPage, AChangeFromElsewhereReloadsTheBoxesAndKeepsTheChangedMark)
{
    StartModule();
    KDKPtr<KWSSystemWindow> window = SettingsWindow();
    for (bool edited : {true, false}) {
        SCOPED_TRACE(edited ? "with an unsaved edit" : "without edits");
        window->SetApplyEnabled(false);
        if (edited) Box(u"CHECK_BOX_CONNECT_ON_NEW")->SetChecked(!Box(u"CHECK_BOX_CONNECT_ON_NEW")->IsChecked());
        const SettingValues elsewhere = edited ? OneHot(7) : OneHot(3);
        settings->Change(elsewhere);
        ASSERT_TRUE(PumpUntil([&] { return Boxes() == elsewhere; })) << "the edit is lost";
        EXPECT_EQ(window->IsApplyEnabled(), edited);
    }
    EXPECT_TRUE(settings->stores.empty());
}

TEST_F(SettingsPage, HelpShowsTheTopicOnlyWhileThePageIsShown)
{
    StartModule();
    KDKPtr<KWSSystemWindow> window = SettingsWindow();
    window->SetVisible(false);
    PressSettingsButton(KSANotebookSettingsDlg::kCommandHelp);
    EXPECT_TRUE(help->topics.empty());

    window->SetVisible(true);
    window->ShowPage(PageWindow().Get());
    PumpUntil([] { return true; });
    ASSERT_TRUE(PageWindow()->IsVisible());
    PressSettingsButton(KSANotebookSettingsDlg::kCommandHelp);
    EXPECT_EQ(help->topics, std::vector<std::u16string>{u"Customizing/Notebook Settings.htm"});
    window->SetVisible(false);
    PumpUntil([] { return true; });
}

} // namespace
