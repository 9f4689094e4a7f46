// The notification-area menu of the system program: its entries from the applications'
// manifests, the table's limit, the icon, Exit following the activities, and the commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "kpl/menu.h"
#include "kpl/window.h"

#include "KOSSystemMenuEventListener.h"
#include "PumpMessages.h"
#include "ShellCommand.h"
#include "SystemMenuTest.h"
#include "kdk/KDKMediaFunctions.h"
#include "kgs/KGSImage.h"

namespace {

// The application manager, showing only the applications whose system names start with a prefix.
class FilteredApplications final : public KOSApplicationManager {
public:
    FilteredApplications(KOSApplicationManager* manager, std::u16string prefix)
        : m_manager(manager), m_prefix(std::move(prefix))
    {
    }
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID* id, void** out) override
    {
        *out = nullptr;
        if (*id != IID_KOSApplicationManager && *id != IID_KOSInterface) return false;
        *out = static_cast<KOSApplicationManager*>(this);
        return true;
    }
    bool AddListener(KOSEventListener* listener) override { return m_manager->AddListener(listener); }
    bool RemoveListener(KOSEventListener* listener) override { return m_manager->RemoveListener(listener); }
    bool HasListener(KOSEventListener* listener) override { return m_manager->HasListener(listener); }
    bool GetApplications(KOSList** out, uint32_t flags) override
    {
        KDKPtr<KOSList> all;
        KDKPtr<KOSEnumeration> each;
        if (!m_manager->GetApplications(&all, flags) || !KDKObjectFactory->CreateList(out) ||
            !all->GetEnumeration(&each))
            return false;
        while (each->HasMoreElements()) {
            KOSInterface* element = nullptr;
            KDKPtr<KOSApplication> application;
            KDKPtr<KOSString> name;
            if (!each->GetNextElement(&element) ||
                !element->QueryInterface(&IID_KOSApplication, reinterpret_cast<void**>(&application)) ||
                !application->GetSystemName(&name))
                continue;
            if (std::u16string(name->GetBuffer()).rfind(m_prefix, 0) == 0) (*out)->AddTail(application.Get());
        }
        return true;
    }
    bool GetApplication(const char16_t* name, KOSApplication** out) override
    {
        return m_manager->GetApplication(name, out);
    }
    bool GetCurrentApplication(KOSApplicationInstance** out) override { return m_manager->GetCurrentApplication(out); }
    bool FindInstance(uint32_t id, KOSApplicationInstance** out) override { return m_manager->FindInstance(id, out); }
    bool RemoveInstances(bool wait) override { return m_manager->RemoveInstances(wait); }

private:
    KOSApplicationManager* m_manager;
    std::u16string m_prefix;
};


// One menu item as the test reads it: its text ("-" for a separator) and whether it has a picture.
struct Item {
    std::u16string text;
    bool image;
    bool operator==(const Item&) const = default;
};
void PrintTo(const Item& item, std::ostream* out) { *out << kpl::ToUtf8(item.text) << (item.image ? "+img" : ""); }

class SystemMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(MenuCoreEnvironment::Connect(u"app_applet.krf"));
        m_real = KDKApplicationManager;
        std::filesystem::remove(g_menuCore.install->Root() + "/launched");
    }
    void TearDown() override
    {
        listener.reset();
        KDKApplicationManager = m_real;
    }

    // Builds the menu over the applications whose names start with `prefix`.
    void Build(const std::u16string& prefix)
    {
        m_filtered = std::make_unique<FilteredApplications>(m_real.Get(), prefix);
        KDKApplicationManager = KDKPtr<KOSApplicationManager>(m_filtered.get());
        listener = std::make_unique<KOSSystemMenuEventListener>(shutdowns.Function());
        ASSERT_TRUE(listener->IsSetUp());
    }
    std::vector<Item> Items()
    {
        std::vector<Item> items;
        KWSMenuWindow* menu = listener->Menu();
        for (uint16_t i = 0; i < menu->GetItemCount(); ++i) {
            const uint16_t id = menu->GetItemID(i);
            KDKPtr<KOSString> text;
            KDKPtr<KGSImage> image;
            menu->GetItemImage(id, &image);
            items.push_back({menu->GetItemText(id, &text) ? std::u16string(text->GetBuffer()) : u"-", image.IsValid()});
        }
        return items;
    }
    // Chooses a menu command the way the icon's menu delivers it: as the settings window's command.
    void Choose(uint16_t id)
    {
        KDKPtr<KWSSystemWindow> settings;
        ASSERT_TRUE(KDKWindowSystem->GetSystemWindow(&settings));
        KDKWindowSystem->SendCommand(settings.Get(), id, KWS_SENDCOMMAND_SEND);
    }
    uint16_t RowOf(const std::u16string& name)
    {
        for (const KOS_SYSTEM_MENU_ROW& row : listener->Table())
            if (row.systemName == name) return row.commandId;
        ADD_FAILURE() << "no row for " << kpl::ToUtf8(name);
        return 0;
    }
    std::string Launched()
    {
        const std::string path = g_menuCore.install->Root() + "/launched";
        for (int i = 0; i < 200 && !std::filesystem::exists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return ReadFile(path);
    }

    ShutdownRecorder shutdowns;
    std::unique_ptr<KOSSystemMenuEventListener> listener;

private:
    KDKPtr<KOSApplicationManager> m_real;
    std::unique_ptr<FilteredApplications> m_filtered;
};

TEST(SystemMenuValue, PositionAndArgument)
{
    struct Case {
        const char16_t* value;
        int position; // -1: no entry
        const char16_t* argument;
    } cases[] = {
        {u"0x10", 0x10, u""},        {u"0x2", 2, u""},          {u"0x0a", 10, u""},
        {u"0xFF", -1, u""},          {u"0xff,x", -1, u""},      {u"10", -1, u""},
        {u"", -1, u""},              {u"0x", -1, u""},          {u"0xg1", -1, u""},
        {u"0x05,a b", 5, u"\"<a b>\""}, {u"0x1,a,b", 1, u"\"<a,b>\""}, {u"0x01,", 1, u"\"<>\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kpl::ToUtf8(c.value));
        const auto parsed = KOSParseSystemMenu(c.value);
        ASSERT_EQ(parsed.has_value(), c.position >= 0);
        if (!parsed) continue;
        EXPECT_EQ(parsed->position, c.position);
        EXPECT_EQ(parsed->argument, c.argument);
    }
}

TEST_F(SystemMenu, EntriesAreGroupedByPositionThenTheFixedOnesFollow)
{
    Build(u"t_");
    const std::vector<Item> expected{
        {u"t_alpha", true}, {u"-", false}, {u"t_args", true}, {u"-", false}, {u"t_beta", true},
        {u"t_gamma", false}, {u"-", false}, {u"Settings", true}, {u"Help", true}, {u"-", false},
        {u"Exit", true},
    };
    EXPECT_EQ(Items(), expected) << "0xFF, \"10\" and no value give no entry; the product name is removed";
    ASSERT_EQ(listener->Table().size(), 6u) << "four entries and the two separators between groups";
    EXPECT_EQ(listener->Table()[1].systemName, u"");
    EXPECT_EQ(listener->Table()[2].argument, u"\"<a b>\"");

    KDKPtr<KWSSystemWindow> settings;
    ASSERT_TRUE(KDKWindowSystem->GetSystemWindow(&settings));
    KDKPtr<KWSMenuWindow> trayMenu;
    ASSERT_TRUE(settings->GetTrayIconMenu(KOSSystemMenuEventListener::kTrayIcon, &trayMenu));
    EXPECT_EQ(trayMenu->GetID(), listener->Menu()->GetID()) << "the menu is the product icon's";
}

TEST_F(SystemMenu, WithoutEntriesOnlyTheFixedOnes)
{
    Build(u"nothing");
    EXPECT_EQ(Items(), (std::vector<Item>{{u"Settings", true}, {u"Help", true}, {u"-", false}, {u"Exit", true}}));
    EXPECT_TRUE(listener->Table().empty());
}

TEST_F(SystemMenu, RowsBeyondTheTableAreLeftOut)
{
    Build(u"m_");
    ASSERT_EQ(listener->Table().size(), KOSSystemMenuEventListener::kMaxRows);
    // 20 entries, a separator, 10 entries, a separator: the third group does not fit.
    const std::vector<Item> items = Items();
    ASSERT_EQ(items.size(), 32u + 5u);
    EXPECT_EQ(items[20].text, u"-");
    EXPECT_EQ(items[31].text, u"-");
    EXPECT_EQ(items[30].text, u"m_29");
    EXPECT_EQ(items[32].text, u"-") << "the separator before Settings";
}

TEST_F(SystemMenu, TheIconShowsThePackagePicture)
{
    Build(u"t_");
    // The system process's icons stay hidden until the product icon has a picture.
    KDKPtr<KWSSystemWindow> settings;
    ASSERT_TRUE(KDKWindowSystem->GetSystemWindow(&settings));
    KDKPtr<KWSSystemTrayWindow> tray;
    ASSERT_TRUE(KDKWindowSystem->GetSystemTrayWindow(&tray));
    EXPECT_TRUE(tray->IsVisible());
}

// The shipped programs' manifests name the pictures the menu shows beside them: pictures of the
// programs, not a letter on one colour.
TEST_F(SystemMenu, TheShippedProgramsHaveTheirPictures)
{
    int pictures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(KAVRA_STAGE_DIR) + "/apps")) {
        const std::string manifest = RunCommand("unzip -p '" + entry.path().string() + "' manifest.xml 2>/dev/null");
        const std::string param = "<PARAM NAME=\"ICON\">";
        const size_t at = manifest.find(param);
        if (at == std::string::npos) continue;
        const size_t start = at + param.size(), end = manifest.find('<', start);
        const std::string name = manifest.substr(start, end - start);
        KDKPtr<KGSImage> image;
        ASSERT_TRUE(KDKLoadPackageImage(kpl::FromUtf8(entry.path().string()).c_str(), kpl::FromUtf8(name).c_str(), &image))
            << entry.path();
        KDKPtr<KGSBitmapImage> bitmap;
        ASSERT_TRUE(image->QueryInterface(&IID_KGSBitmapImage, reinterpret_cast<void**>(&bitmap)));
        std::vector<uint32_t> pixels(static_cast<size_t>(bitmap->GetWidth()) * bitmap->GetHeight());
        ASSERT_TRUE(bitmap->GetPixels(pixels.data()));
        std::set<uint32_t> colours(pixels.begin(), pixels.end());
        EXPECT_GT(colours.size(), 16u) << entry.path() << ": " << colours.size() << " colours";
        ++pictures;
    }
    EXPECT_GE(pictures, 7);
}

TEST_F(SystemMenu, ExitIsDisabledWhileActivitiesRun)
{
    Build(u"t_");
    KWSMenuWindow* menu = listener->Menu();
    const uint16_t exit = listener->ExitCommand();
    auto exitEnabled = [&](bool enabled) {
        return PumpWindowMessagesUntil([&] { return menu->IsItemEnabled(exit) == enabled; }, 2000);
    };
    EXPECT_TRUE(menu->IsItemEnabled(exit));
    KDKSystem->BeginActivity();
    KDKSystem->BeginActivity();
    EXPECT_TRUE(exitEnabled(false));
    KDKSystem->EndActivity();
    PumpWindowMessages(100);
    EXPECT_FALSE(menu->IsItemEnabled(exit)) << "one activity still runs";
    KDKSystem->EndActivity();
    EXPECT_TRUE(exitEnabled(true));
}

// What the open menu showed of Exit, read by a timer while the menu is tracked.
struct OpenMenuProbe {
    static inline KWSMenuWindow* menu = nullptr;
    static inline uint16_t exit = 0;
    static inline int seen = -1; // -1: the timer never ran while the menu was open
    static void Tick(kpl::HWND, kpl::UINT, kpl::UINT_PTR id, kpl::DWORD)
    {
        kpl::KillTimer(nullptr, id);
        if (menu->IsVisible()) seen = menu->IsItemEnabled(exit) ? 1 : 0;
        kpl::EndMenu();
    }
};

TEST_F(SystemMenu, OpeningTheMenuIsNoActivityForExit)
{
    Build(u"t_");
    KDKPtr<KWSSystemWindow> settings;
    ASSERT_TRUE(KDKWindowSystem->GetSystemWindow(&settings));
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "an activity runs" : "idle");
        if (busy) KDKSystem->BeginActivity();
        OpenMenuProbe::menu = listener->Menu();
        OpenMenuProbe::exit = listener->ExitCommand();
        OpenMenuProbe::seen = -1;
        PumpWindowMessages(50);
        kpl::SetTimer(nullptr, 0, 30, &OpenMenuProbe::Tick);
        settings->ShowPopupMenu(listener->Menu(), 10, 10);
        EXPECT_EQ(OpenMenuProbe::seen, busy ? 0 : 1);
        PumpWindowMessages(50);
        EXPECT_EQ(listener->Menu()->IsItemEnabled(listener->ExitCommand()), !busy) << "after the menu closed";
        if (busy) KDKSystem->EndActivity();
        EXPECT_TRUE(PumpWindowMessagesUntil(
            [&] { return listener->Menu()->IsItemEnabled(listener->ExitCommand()); }, 2000));
    }
}

TEST_F(SystemMenu, CommandsOfTheMenu)
{
    HelpRecorder help;
    ASSERT_TRUE(g_menuCore.root->RegisterService(&IID_KDKHelpService, &help));
    Build(u"t_");
    KDKPtr<KWSSystemWindow> settings;
    ASSERT_TRUE(KDKWindowSystem->GetSystemWindow(&settings));
    settings->SetVisible(false);

    Choose(listener->SettingsCommand());
    EXPECT_TRUE(settings->IsVisible());
    settings->SetVisible(false);
    Choose(listener->HelpCommand());
    EXPECT_EQ(help.topics, std::vector<std::u16string>{u"Introduction/About.htm"});
    Choose(0xFFF0); // matches nothing
    EXPECT_TRUE(shutdowns.flags.empty());
    Choose(listener->ExitCommand());
    EXPECT_EQ(shutdowns.flags, std::vector<int>{KOS_SHUTDOWN_REMOVE_INSTANCES}) << "Exit closes the suite's programs too";

    Choose(RowOf(u"t_args"));
    EXPECT_EQ(Launched(), "t_args <a b>\n") << "the argument reaches the program as one bracket command";
    std::filesystem::remove(g_menuCore.install->Root() + "/launched");
    Choose(RowOf(u"t_alpha"));
    EXPECT_EQ(Launched(), "t_alpha \n");
    g_menuCore.root->UnregisterService(&IID_KDKHelpService);
}

} // namespace
