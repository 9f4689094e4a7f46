// The palette's applications menu over a stand-in application manager: the manifests'
// "TOOL_MENU" positions, the more-tools submenu, separators, the command line of ",word", the
// disabled bar without entries, and launching a chosen entry.
#include <map>

#include "ToolsTest.h"
#include "kos/KOSApplication.h"
#include "kos/KOSObjectFactory.h"
#include "kws/KWSListWindow.h"
#include "kws/KWSToolBarWindow.h"

namespace {

KDKPtr<KOSString> MenuString(const std::u16string& text)
{
    KDKPtr<KOSString> s;
    KDKObjectFactory->CreateString(text.c_str(), &s);
    return s;
}

// One manifest: a system name, a display name and its PARAM values; records its launches.
class MenuApplication final : public KOSApplication {
public:
    MenuApplication(std::u16string id, std::u16string name, std::map<std::u16string, std::u16string> params)
        : id(std::move(id)), name(std::move(name)), params(std::move(params))
    {
    }
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID* iid, void** out) override
    {
        *out = (*iid == IID_KOSApplication || *iid == IID_KOSInterface) ? this : nullptr;
        return *out != nullptr;
    }
    bool AddListener(KOSEventListener*) override { return true; }
    bool RemoveListener(KOSEventListener*) override { return true; }
    bool HasListener(KOSEventListener*) override { return false; }
    uint32_t GetFlags() override { return KOS_APPLICATION_SYSINSTANCE; }
    bool GetSystemName(KOSString** out) override { return Give(id, out); }
    bool GetName(KOSString** out) override { return Give(name, out); }
    bool GetManifestPath(KOSString** out) override { return Give(u"", out); }
    bool GetTarget(KOSString** out) override { return Give(u"", out); }
    bool GetAttribute(const char16_t* key, KOSString** out) override
    {
        auto it = params.find(key);
        *out = nullptr;
        return it != params.end() && Give(it->second, out);
    }
    bool FindInstance(uint32_t, KOSApplicationInstance**) override { return false; }
    bool GetInstances(KOSList** out) override { return KDKObjectFactory->CreateList(out); }
    bool RemoveInstances(bool) override { return true; }
    bool Launch(const char16_t* commandLine, KOSApplicationInstance** out) override
    {
        launches.push_back(commandLine != nullptr ? commandLine : u"(none)");
        *out = nullptr;
        return false;
    }

    std::u16string id, name;
    std::map<std::u16string, std::u16string> params;
    std::vector<std::u16string> launches;

private:
    static bool Give(const std::u16string& text, KOSString** out)
    {
        KDKPtr<KOSString> s = MenuString(text);
        *out = s.Get();
        if (*out != nullptr) (*out)->AddRef();
        return *out != nullptr;
    }
};

class MenuApplicationManager final : public KOSApplicationManager {
public:
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID* iid, void** out) override
    {
        *out = (*iid == IID_KOSApplicationManager || *iid == IID_KOSInterface) ? this : nullptr;
        return *out != nullptr;
    }
    bool AddListener(KOSEventListener*) override { return true; }
    bool RemoveListener(KOSEventListener*) override { return true; }
    bool HasListener(KOSEventListener*) override { return false; }
    bool GetApplications(KOSList** out, uint32_t) override
    {
        if (!KDKObjectFactory->CreateList(out)) return false;
        for (MenuApplication* a : applications) (*out)->AddTail(a);
        return true;
    }
    bool GetApplication(const char16_t* systemName, KOSApplication** out) override
    {
        *out = nullptr;
        for (MenuApplication* a : applications)
            if (a->id == systemName) *out = a;
        return *out != nullptr;
    }
    bool GetCurrentApplication(KOSApplicationInstance**) override { return false; }
    bool FindInstance(uint32_t, KOSApplicationInstance**) override { return false; }
    bool RemoveInstances(bool) override { return true; }

    std::vector<MenuApplication*> applications;
};

} // namespace

class ApplicationsMenuTest : public ToolsTest {
protected:
    void Connect()
    {
        root = new OverlayRoot(toolsCore.root);
        root->Set(IID_KOSApplicationManager, &manager);
        ConnectThrough(root);
    }
    void TearDown() override
    {
        ToolsTest::TearDown();
        if (root != nullptr) root->Release();
    }
    // The applications button's tool bar.
    KDKPtr<KWSTreeWindow> Menu(KSAToolsWindow* palette)
    {
        KDKPtr<KWSWindow> area, row;
        KDKPtr<KWSTreeWindow> tree;
        KWSWindow* bar = palette->ApplicationsBar();
        if (bar->GetElementAt(0, &area) && area->GetElementAt(0, &row))
            row->QueryInterface(&IID_KWSTreeWindow, reinterpret_cast<void**>(&tree));
        return tree;
    }
    std::u16string Text(KWSTreeWindow* tree, uint16_t id)
    {
        KDKPtr<KOSString> s;
        return tree->GetItemText(id, &s) && s.IsValid() ? std::u16string(s->GetBuffer(), s->GetLength()) : u"";
    }

    OverlayRoot* root = nullptr;
    MenuApplicationManager manager;
};

TEST_F(ApplicationsMenuTest, PositionsSubmenuSeparatorsAndCommands)
{
    MenuApplication gallery(u"Gallery", u"Gallery", {{u"TOOL_MENU", u"0x01,IMPORT"}});
    MenuApplication recorder(u"Recorder", u"Recorder", {{u"TOOL_MENU", u"0x05"}});
    MenuApplication launch(u"Launch", u"Launch Pad", {{u"TOOL_MENU", u"0x00"}});
    MenuApplication markup(u"Markup", u"Markup", {{u"TOOL_MENU", u"0x01"}});
    MenuApplication hidden(u"Hidden", u"Hidden", {{u"TOOL_MENU", u"0xFF"}});
    MenuApplication broken(u"Broken", u"Broken", {{u"TOOL_MENU", u"0x"}});
    MenuApplication plain(u"Plain", u"Plain", {});
    manager.applications = {&broken, &gallery, &hidden, &launch, &markup, &plain, &recorder};
    Connect();
    KSAToolsWindow* palette = MakePalette();
    KDKPtr<KWSTreeWindow> menu = Menu(palette);
    ASSERT_TRUE(menu.IsValid());
    const uint16_t apps = KSAToolsWindow::ItemId(u"TOOLBAR_ITEM_APPLICATIONS");
    // 0x00, separator, the two of 0x01 in list order, separator, then the more-tools submenu
    // holding 0x05.
    ASSERT_EQ(menu->GetChildCount(apps), 6);
    const std::vector<std::u16string> texts = {u"Launch Pad", u"", u"Gallery", u"Markup", u"", u"More Tools"};
    for (uint16_t i = 0; i < 6; ++i) EXPECT_EQ(Text(menu.Get(), menu->GetChildItem(apps, i)), texts[i]) << i;
    const uint16_t more = menu->GetChildItem(apps, 5);
    ASSERT_EQ(menu->GetChildCount(more), 1);
    EXPECT_EQ(Text(menu.Get(), menu->GetChildItem(more, 0)), u"Recorder");
    EXPECT_TRUE(palette->ApplicationsBar()->IsEnabled());

    // Choosing entries starts them with their command lines; the separator and the submenu start
    // nothing.
    palette->OnCommand(palette->Window(), menu->GetChildItem(apps, 2));
    palette->OnCommand(palette->Window(), menu->GetChildItem(apps, 0));
    palette->OnCommand(palette->Window(), menu->GetChildItem(apps, 1));
    palette->OnCommand(palette->Window(), more);
    EXPECT_EQ(gallery.launches, std::vector<std::u16string>{u"\"<IMPORT>\""});
    EXPECT_EQ(launch.launches, std::vector<std::u16string>{u"(none)"});
    EXPECT_TRUE(markup.launches.empty());
    palette->Release();
}

TEST_F(ApplicationsMenuTest, NoUsableEntryDisablesTheBar)
{
    MenuApplication hidden(u"Hidden", u"Hidden", {{u"TOOL_MENU", u"0xFF"}});
    MenuApplication plain(u"Plain", u"Plain", {});
    manager.applications = {&hidden, &plain};
    Connect();
    KSAToolsWindow* palette = MakePalette();
    EXPECT_FALSE(palette->ApplicationsBar()->IsEnabled());
    EXPECT_TRUE(palette->MenuEntries().empty());
    palette->Release();
}
