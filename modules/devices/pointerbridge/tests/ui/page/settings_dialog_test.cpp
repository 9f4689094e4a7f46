// The interactive page in the real settings window of a system-process core on the headless
// display, against an interactive manager of the test's own that records what the page asks of
// it: the lists it shows, what Apply, Defaults and Cancel send, and the buttons that follow the
// usable devices.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "CoreTestHelpers.h"
#include "GuiQueue.h"
#include "HeadlessTestCore.h"
#include "KISRefCounted.h"
#include "UnusedInteractiveOperations.h"
#include "kcs/KCSDevice.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kos/KOSObjectFactory.h"
#include "kpl/format.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowManager.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"
#include "ui/KISSettingsDlg.h"

namespace {

HeadlessTestCore dialogCore;

class DialogCoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        dialogCore.Start("interactivepage", 59600, {"stylusmgr.so", "framekit.so", "paintkit.so"}, KOS_CORE_SYSTEM_PROCESS,
                         {IID_KCSDeviceManager, IID_KCSDeviceFactory, IID_KCSPenFactory, IID_KWSWindowManager,
                          IID_KWSWindowFactory, IID_KWSWindowSystem, IID_KGSGraphicsFactory, IID_KGSGraphicsManager},
                         [](TemporaryInstall& install) {
                             std::filesystem::copy(std::string(KAVRA_STAGE_DIR) + "/devices",
                                                   install.Install() + "/devices");
                         });
        ASSERT_NE(dialogCore.root, nullptr);
        ASSERT_TRUE(KDKConnectCore(dialogCore.root, u"pointerbridge.krf"));
        ASSERT_TRUE(KDKConnectGraphics());
        ASSERT_TRUE(KDKConnectWindowSystem());
        ASSERT_TRUE(KDKConnectDevice());
        KDKEventManager::Startup();
    }
    void TearDown() override
    {
        KDKEventManager::Shutdown();
        KDKDisconnectDevice();
        KDKDisconnectWindowSystem();
        KDKDisconnectGraphics();
        KDKDisconnectCore();
        dialogCore.Stop();
    }
};

const bool kDialogEnvironment = [] {
    ::testing::AddGlobalTestEnvironment(new DialogCoreEnvironment);
    return true;
}();

// An interactive manager with a command table, the user's bindings and the flags; every change
// the page asks for is written to `calls`.
class RecordingManager final : public KISRefCounted<UnusedInteractiveOperations> {
public:
    bool GetCommands(KOSList** out) override
    {
        KDKPtr<KOSList> list;
        if (!KDKObjectFactory->CreateList(&list)) return None(out);
        for (const auto& [name, text] : commands) list->AddTail(String(name).Get());
        *out = list.Get();
        (*out)->AddRef();
        return true;
    }
    bool GetCommand(const char16_t* name, KOSString** out) override
    {
        for (const auto& [command, text] : commands)
            if (command == name) return Give(text, out);
        return None(out);
    }
    bool GetPenCommand(uint32_t key, KOSString** out) override { return Bound(0, key, out); }
    bool GetStylusCommand(uint32_t key, KOSString** out) override { return Bound(1, key, out); }
    bool GetEraserCommand(float width, KOSString** out) override
    {
        return Bound(2, static_cast<uint32_t>(width * 100 + 0.5f), out);
    }
    bool GetFunctionCommand(uint32_t key, KOSString** out) override { return Bound(3, key, out); }
    bool SetPenCommand(uint32_t key, const char16_t* command, uint32_t flags) override
    {
        return Set("SetPenCommand", 0, key, command, flags);
    }
    bool SetFunctionCommand(uint32_t key, const char16_t* command, uint32_t flags) override
    {
        return Set("SetFunctionCommand", 3, key, command, flags);
    }
    uint32_t GetFlags() override { return flags; }
    bool ModifyFlags(uint32_t clear, uint32_t set) override
    {
        calls.push_back(kpl::Format(u"ModifyFlags(%u, %u)", clear, set));
        flags = (flags & ~clear) | set;
        return true;
    }
    bool Calibrate() override
    {
        calls.push_back(u"Calibrate");
        return true;
    }
    bool IsEnabled() override { return (flags & KIS_FLAG_ENABLED) != 0; }
    bool SetEnabled(bool on) override
    {
        calls.push_back(on ? u"SetEnabled(1)" : u"SetEnabled(0)");
        return true;
    }

    std::vector<std::pair<std::u16string, std::u16string>> commands{
        {u"KIS_CMD_0x93", u"Left Click"},
        {u"KIS_CMD_0x00", u"Move Pointer"},
        {u"KIS_CMD_CTRL_0x1A", u"Zoom"},
        {u"PAGE_NEW", u"New %PRODUCT% Page"},
    };
    // (kind, key) -> command; an empty command is bound to nothing.
    std::map<std::pair<int, uint32_t>, std::u16string> bindings;
    uint32_t flags = 0;
    std::vector<std::u16string> calls;

private:
    static KDKPtr<KOSString> String(const std::u16string& text)
    {
        KDKPtr<KOSString> s;
        KDKObjectFactory->CreateString(text.c_str(), &s);
        return s;
    }
    static bool Give(const std::u16string& text, KOSString** out)
    {
        KDKPtr<KOSString> s = String(text);
        *out = s.Get();
        if (*out != nullptr) (*out)->AddRef();
        return *out != nullptr;
    }
    bool Bound(int kind, uint32_t key, KOSString** out)
    {
        const auto it = bindings.find({kind, key});
        return it != bindings.end() ? Give(it->second, out) : None(out);
    }
    bool Set(const char* what, int kind, uint32_t key, const char16_t* command, uint32_t flags)
    {
        calls.push_back(kpl::Format(u"%hs(%u, %ls, %u)", what, key, command == nullptr ? u"null" : command, flags));
        if (command == nullptr)
            bindings.erase({kind, key});
        else
            bindings[{kind, key}] = command;
        return true;
    }
};

class InteractivePageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(dialogCore.root, nullptr);
        manager.Attach(new RecordingManager);
    }
    void TearDown() override
    {
        page.reset();
        for (auto& d : devices)
            while (d->IsConnected() && d->Disconnect()) {
            }
        devices.clear();
        PumpUntil([] { return true; });
    }
    void MakePage()
    {
        page = std::make_unique<KISSettingsDlg>(manager.Get(), KDKDeviceManager.Get());
        ASSERT_TRUE(page->IsCreated());
    }
    static KDKPtr<KWSSystemWindow> SettingsWindow()
    {
        KDKPtr<KWSSystemWindow> window;
        EXPECT_TRUE(KDKWindowSystem->GetSystemWindow(&window));
        return window;
    }
    template <class T>
    static KDKPtr<T> Element(const char16_t* name, const GUID& id)
    {
        KDKPtr<KWSWindow> pageWindow, window;
        KDKPtr<T> typed;
        if (SettingsWindow()->GetElement(u"PROPERTY_INTERACTIVE", true, &pageWindow) && pageWindow.IsValid() &&
            pageWindow->GetElement(name, true, &window) && window.IsValid())
            window->QueryInterface(&id, reinterpret_cast<void**>(&typed));
        return typed;
    }
    static KDKPtr<KWSListWindow> List(const char16_t* name) { return Element<KWSListWindow>(name, IID_KWSListWindow); }
    static KDKPtr<KWSButtonWindow> Box(const char16_t* name) { return Element<KWSButtonWindow>(name, IID_KWSButtonWindow); }
    static KDKPtr<KWSWindow> Button(const char16_t* name)
    {
        KDKPtr<KWSWindow> pageWindow, button;
        if (SettingsWindow()->GetElement(u"PROPERTY_INTERACTIVE", true, &pageWindow) && pageWindow.IsValid())
            pageWindow->GetElement(name, true, &button);
        return button;
    }
    static std::vector<std::u16string> Items(const char16_t* list)
    {
        std::vector<std::u16string> texts;
        KDKPtr<KWSListWindow> l = List(list);
        for (uint16_t i = 0; l.IsValid() && i < l->GetItemCount(); ++i) {
            KDKPtr<KOSString> text;
            if (l->GetItemText(l->GetItemID(i), &text) && text.IsValid()) texts.emplace_back(text->GetBuffer());
        }
        return texts;
    }
    static std::u16string SelectedText(const char16_t* list)
    {
        KDKPtr<KWSListWindow> l = List(list);
        KDKPtr<KOSString> text;
        if (!l.IsValid() || !l->GetItemText(l->GetSelectedItem(), &text) || !text.IsValid()) return u"";
        return text->GetBuffer();
    }
    // Selects the item with `text` as the user does (the list then tells the page).
    void Choose(const char16_t* list, const std::u16string& text)
    {
        KDKPtr<KWSListWindow> l = List(list);
        ASSERT_TRUE(l.IsValid());
        for (uint16_t i = 0; i < l->GetItemCount(); ++i) {
            KDKPtr<KOSString> item;
            if (l->GetItemText(l->GetItemID(i), &item) && item.IsValid() && text == item->GetBuffer()) {
                ASSERT_TRUE(l->SetSelectedItem(l->GetItemID(i)));
                page->OnSelectionChanged(l.Get());
                return;
            }
        }
        FAIL() << "no item " << kpl::ToUtf8(text);
    }
    void Press(uint16_t command)
    {
        ASSERT_TRUE(KDKWindowSystem->PostCommand(SettingsWindow().Get(), command));
        PumpUntil([] { return true; });
    }
    std::vector<std::u16string> TakeCalls() { return std::exchange(manager->calls, {}); }

    KDKPtr<RecordingManager> manager;
    std::unique_ptr<KISSettingsDlg> page;
    std::vector<KDKPtr<KCSDevice>> devices;
};

TEST_F(InteractivePageTest, ListsTheActionsAndTheCommandsByType)
{
    MakePage();
    EXPECT_EQ(Items(u"DROP_DOWN_ACTION"),
              (std::vector<std::u16string>{u"Pen tip", u"Pen button A", u"Pen button B", u"New page button",
                                           u"Copy page button", u"Print page button", u"Window size button",
                                           u"Launch button"}));
    KDKPtr<KOSString> product;
    ASSERT_TRUE(KDKObjectFactory->ExpandString(u"%PRODUCT%", &product));
    EXPECT_EQ(Items(u"DROP_DOWN_COMMAND"),
              (std::vector<std::u16string>{u"Default", u"Mouse: Left Click", u"Mouse: Move Pointer", u"Key: Zoom",
                                           u"Application: New " + std::u16string(product->GetBuffer()) + u" Page",
                                           u"Unassigned"}));
    EXPECT_EQ(SelectedText(u"DROP_DOWN_ACTION"), u"Pen tip");
    EXPECT_EQ(SelectedText(u"DROP_DOWN_COMMAND"), u"Default");
}

TEST_F(InteractivePageTest, UnassignedThenApplyBindsTheEmptyCommandOnceAndDefaultUnbinds)
{
    MakePage();
    Choose(u"DROP_DOWN_COMMAND", u"Unassigned");
    Press(KISSettingsDlg::kCommandApply);
    EXPECT_EQ(TakeCalls(), (std::vector<std::u16string>{u"ModifyFlags(6, 0)", u"SetPenCommand(2, , 0)"}));
    Press(KISSettingsDlg::kCommandApply);
    EXPECT_EQ(TakeCalls(), (std::vector<std::u16string>{u"ModifyFlags(6, 0)"})) << "a second Apply binds nothing";

    Choose(u"DROP_DOWN_COMMAND", u"Default");
    Press(KISSettingsDlg::kCommandOk);
    EXPECT_EQ(TakeCalls(), (std::vector<std::u16string>{u"ModifyFlags(6, 0)", u"SetPenCommand(2, null, 0)"}));
}

TEST_F(InteractivePageTest, ShowsTheBindingsAndCancelDropsTheChoices)
{
    manager->bindings[{0, 4}] = u"KIS_CMD_CTRL_0x1A";
    manager->bindings[{0, 8}] = u"NOT_IN_THE_TABLE";
    manager->bindings[{3, 0x40002}] = u"";
    manager->flags = KIS_FLAG_USE_PREVIOUS;
    MakePage();
    EXPECT_FALSE(Box(u"CHECK_ENABLE_ON_DEVICE_CONNECT")->IsChecked());
    EXPECT_TRUE(Box(u"CHECK_USE_PREVIOUS_SETTINGS")->IsChecked());
    const std::pair<const char16_t*, const char16_t*> shown[] = {
        {u"Pen tip", u"Default"},
        {u"Pen button A", u"Key: Zoom"},
        {u"Pen button B", u"Default"}, // a command the table does not list
        {u"Launch button", u"Unassigned"},
    };
    for (const auto& [action, command] : shown) {
        Choose(u"DROP_DOWN_ACTION", action);
        EXPECT_EQ(SelectedText(u"DROP_DOWN_COMMAND"), command) << kpl::ToUtf8(action);
    }

    // A choice Cancel drops is never sent, and a binding the list cannot show is kept.
    Choose(u"DROP_DOWN_ACTION", u"Pen button A");
    Choose(u"DROP_DOWN_COMMAND", u"Mouse: Left Click");
    Press(KISSettingsDlg::kCommandCancel);
    Press(KISSettingsDlg::kCommandApply);
    EXPECT_EQ(TakeCalls(), (std::vector<std::u16string>{u"ModifyFlags(4, 2)"}));

    // A choice Apply sends, for the action it was made for.
    Choose(u"DROP_DOWN_ACTION", u"New page button");
    Choose(u"DROP_DOWN_COMMAND", Items(u"DROP_DOWN_COMMAND")[4]);
    Press(KISSettingsDlg::kCommandApply);
    EXPECT_EQ(TakeCalls(), (std::vector<std::u16string>{u"ModifyFlags(4, 2)", u"SetFunctionCommand(0, PAGE_NEW, 0)"}));
}

TEST_F(InteractivePageTest, DefaultsThenApplyUnbindsEveryBoundActionAndClearsTheFlags)
{
    manager->bindings[{0, 4}] = u"KIS_CMD_CTRL_0x1A";
    manager->bindings[{0, 8}] = u"NOT_IN_THE_TABLE";
    manager->bindings[{3, 0x20000}] = u"";
    manager->flags = KIS_FLAG_USE_PREVIOUS | KIS_FLAG_ENABLE_ON_CONNECT;
    MakePage();
    const uint16_t defaults = KDKWindowTable->GetCommandID(u"BUTTON_DEFAULTS");
    ASSERT_NE(defaults, 0xFFFF);
    KDKPtr<KWSWindow> pageWindow;
    ASSERT_TRUE(SettingsWindow()->GetElement(u"PROPERTY_INTERACTIVE", true, &pageWindow));
    ASSERT_TRUE(KDKWindowSystem->PostCommand(pageWindow.Get(), defaults));
    PumpUntil([] { return true; });
    EXPECT_FALSE(Box(u"CHECK_USE_PREVIOUS_SETTINGS")->IsChecked());
    Press(KISSettingsDlg::kCommandApply);
    EXPECT_EQ(TakeCalls(), (std::vector<std::u16string>{u"ModifyFlags(6, 0)", u"SetPenCommand(4, null, 0)",
                                                         u"SetPenCommand(8, null, 0)",
                                                         u"SetFunctionCommand(131072, null, 0)"}));
}

TEST_F(InteractivePageTest, CalibrateAndEnableFollowTheUsableDevices)
{
    MakePage();
    KDKPtr<KWSWindow> calibrate = Button(u"BUTTON_CALIBRATE");
    // Elements are found by their text, which the page set for the mode (off).
    KDKPtr<KWSWindow> enable = Button(u"Enable");
    ASSERT_TRUE(calibrate.IsValid() && enable.IsValid());
    EXPECT_FALSE(calibrate->IsEnabled());
    EXPECT_FALSE(enable->IsEnabled());

    // A board that connects, offered for interactive use.
    KDKPtr<KCSDevice> board;
    ASSERT_TRUE(KDKDeviceFactory->CreateDevice(0x00010002, 501, 0, &board));
    devices.push_back(board);
    board->ModifyStyle(0, KCS_STYLE_OFFERED);
    board->Connect(nullptr);
    ASSERT_TRUE(PumpUntil([&] { return calibrate->IsEnabled() && enable->IsEnabled(); }));

    KDKPtr<KWSWindow> pageWindow;
    ASSERT_TRUE(SettingsWindow()->GetElement(u"PROPERTY_INTERACTIVE", true, &pageWindow));
    for (const char16_t* button : {u"BUTTON_CALIBRATE", u"BUTTON_ENABLE"})
        ASSERT_TRUE(KDKWindowSystem->PostCommand(pageWindow.Get(), KDKWindowTable->GetCommandID(button)));
    PumpUntil([] { return true; });
    EXPECT_EQ(TakeCalls(), (std::vector<std::u16string>{u"Calibrate", u"SetEnabled(1)"}));

    while (board->IsConnected() && board->Disconnect()) {
    }
    ASSERT_TRUE(PumpUntil([&] { return !calibrate->IsEnabled() && !enable->IsEnabled(); }));
}

} // namespace
