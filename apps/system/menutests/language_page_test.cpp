// The Languages page of the settings window: the languages the package offers, the language in
// effect, storing a choice and the restart question, Cancel, Apply, and a package without layouts.
// The core runs with "xx_yy" stored (no resources, so French from the environment is in effect).
#include <gtest/gtest.h>

#include "KOSLanguageSettingsDlg.h"
#include "KOSSystemMenuEventListener.h"
#include "SystemMenuTest.h"
#include "kpl/msgbox.h"
#include "kws/KWSListWindow.h"

namespace {

class LanguagePage : public ::testing::Test {
protected:
    void TearDown() override
    {
        page.reset();
        kpl::SetMessageBoxScript({});
        if (settings.IsValid()) settings->SetVisible(false);
        settings.Release();
        StoreLocale(u"xx_yy");
        EXPECT_TRUE(MenuCoreEnvironment::Connect(u"app_applet.krf"));
    }

    // Makes the page from `package`; message boxes are answered `answer` and recorded.
    void Make(const char16_t* package, int answer = kpl::IDNO)
    {
        ASSERT_TRUE(MenuCoreEnvironment::Connect(package));
        ASSERT_TRUE(KDKWindowSystem->GetSystemWindow(&settings));
        kpl::SetMessageBoxScript([this, answer](const kpl::MessageBoxRequest& request) {
            questions.push_back(request.text);
            return answer;
        });
        StoreLocale(u"xx_yy");
        page = std::make_unique<KOSLanguageSettingsDlg>(shutdowns.Function());
        ASSERT_TRUE(page->IsCreated());
    }
    uint16_t IdOf(const std::u16string& locale)
    {
        for (const auto& [id, language] : page->Languages())
            if (language.localeId == locale) return id;
        ADD_FAILURE() << "no entry for " << kpl::ToUtf8(locale);
        return 0;
    }
    void Select(const std::u16string& locale)
    {
        ASSERT_TRUE(page->DropDown()->SetSelectedItem(IdOf(locale)));
        page->OnSelectionChanged(page->DropDown());
    }
    void Press(uint16_t button) { KDKWindowSystem->SendCommand(settings.Get(), button, KWS_SENDCOMMAND_SEND); }
    std::vector<std::u16string> Entries()
    {
        std::vector<std::u16string> texts;
        KWSListWindow* list = page->DropDown();
        for (uint16_t i = 0; i < list->GetItemCount(); ++i) {
            KDKPtr<KOSString> text;
            list->GetItemText(list->GetItemID(i), &text);
            texts.push_back(text.IsValid() ? text->GetBuffer() : u"");
        }
        return texts;
    }

    ShutdownRecorder shutdowns;
    std::vector<std::u16string> questions;
    KDKPtr<KWSSystemWindow> settings;
    std::unique_ptr<KOSLanguageSettingsDlg> page;
};

TEST_F(LanguagePage, ThreeLanguagesGiveFourEntriesWithTheLanguageInEffectSelected)
{
    Make(u"languages.krf");
    EXPECT_EQ(Entries(), (std::vector<std::u16string>{u"System language", u"Deutsch", u"Français", u"Español"}));
    EXPECT_EQ(page->Languages().front().second.localeId, u"");
    EXPECT_EQ(page->DropDown()->GetSelectedItem(), IdOf(u"fr_fr"));
    EXPECT_EQ(page->CurrentId(), IdOf(u"fr_fr"));
    EXPECT_EQ(StoredLocale(), u"xx_yy") << "a choice that is offered stays as it is";
    // The page is listed in the settings window.
    KDKPtr<KWSWindow> list;
    ASSERT_TRUE(settings->GetElement(u"System Properties", true, &list));
    KDKPtr<KWSListWindow> pages;
    ASSERT_TRUE(list->QueryInterface(&IID_KWSListWindow, reinterpret_cast<void**>(&pages)));
    bool listed = false;
    for (uint16_t i = 0; i < pages->GetItemCount(); ++i) {
        KDKPtr<KOSString> text;
        listed |= pages->GetItemText(pages->GetItemID(i), &text) && std::u16string(text->GetBuffer()) == u"Languages";
    }
    EXPECT_TRUE(listed);
}

TEST_F(LanguagePage, AChoiceThatIsNotOfferedIsClearedAndTheSystemsLanguageSelected)
{
    Make(u"nofrench.krf");
    EXPECT_EQ(StoredLocale(), u"");
    EXPECT_EQ(page->DropDown()->GetSelectedItem(), IdOf(u""));
    EXPECT_EQ(page->CurrentId(), IdOf(u""));
}

TEST_F(LanguagePage, OkOnTheLanguageInEffectStoresItAgainWithoutAsking)
{
    Make(u"languages.krf");
    Press(KOSLanguageSettingsDlg::kCommandOk);
    EXPECT_EQ(StoredLocale(), u"fr_fr");
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(shutdowns.flags.empty());
}

TEST_F(LanguagePage, AChangeAsksToRestart)
{
    struct Case {
        uint16_t button;
        int answer;
        std::vector<int> shutdowns;
    } cases[] = {
        {KOSLanguageSettingsDlg::kCommandOk, kpl::IDYES, {3}},
        {KOSLanguageSettingsDlg::kCommandOk, kpl::IDNO, {}},
        {KOSLanguageSettingsDlg::kCommandApply, kpl::IDYES, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.button) + " " + std::to_string(c.answer));
        Make(u"languages.krf", c.answer);
        settings->SetVisible(true);
        Select(u"de_de");
        Press(c.button);
        EXPECT_EQ(StoredLocale(), u"de_de") << "stored whatever the answer";
        EXPECT_EQ(questions, std::vector<std::u16string>{u"The new language is used when the programs start again. "
                                                         u"Restart them now?"});
        EXPECT_EQ(shutdowns.flags, c.shutdowns);
        if (c.answer == kpl::IDYES) {
            EXPECT_FALSE(settings->IsVisible());
        }
        TearDown();
        questions.clear();
        shutdowns.flags.clear();
    }
}

TEST_F(LanguagePage, CancelSelectsTheLanguageInEffectAndStoresNothing)
{
    Make(u"languages.krf");
    Select(u"es_es");
    StoreLocale(u"ab_cd");
    Press(KOSLanguageSettingsDlg::kCommandCancel);
    EXPECT_EQ(page->DropDown()->GetSelectedItem(), IdOf(u"fr_fr"));
    EXPECT_EQ(StoredLocale(), u"ab_cd");
    EXPECT_TRUE(questions.empty());
}

TEST_F(LanguagePage, ASelectionChangeEnablesApply)
{
    Make(u"languages.krf");
    settings->SetApplyEnabled(false);
    Select(u"de_de");
    EXPECT_TRUE(settings->IsApplyEnabled());
}

TEST_F(LanguagePage, HelpShowsTheLanguageTopicOnlyWhileThePageIsShown)
{
    HelpRecorder help;
    ASSERT_TRUE(g_menuCore.root->RegisterService(&IID_KDKHelpService, &help));
    Make(u"languages.krf");
    Press(KOSLanguageSettingsDlg::kCommandHelp);
    EXPECT_TRUE(help.topics.empty()) << "the settings window is hidden";
    settings->SetVisible(true);
    settings->ShowPage(page->Page());
    Press(KOSLanguageSettingsDlg::kCommandHelp);
    EXPECT_EQ(help.topics, std::vector<std::u16string>{u"Customizing/Language Settings.htm"});
    g_menuCore.root->UnregisterService(&IID_KDKHelpService);
}

TEST_F(LanguagePage, WithoutAWindowTableThereIsNoPageAndTheMenuStillWorks)
{
    ASSERT_TRUE(MenuCoreEnvironment::Connect(u"nowindows.krf"));
    ShutdownRecorder menuShutdowns;
    KOSSystemMenuEventListener menu(menuShutdowns.Function());
    ASSERT_TRUE(menu.IsSetUp());
    ASSERT_NE(menu.LanguagePage(), nullptr);
    EXPECT_FALSE(menu.LanguagePage()->IsCreated());
    ASSERT_TRUE(KDKWindowSystem->GetSystemWindow(&settings));
    Press(menu.ExitCommand());
    EXPECT_EQ(menuShutdowns.flags, std::vector<int>{KOS_SHUTDOWN_REMOVE_INSTANCES});
}

} // namespace
