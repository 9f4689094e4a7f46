// The modeless dialog window: a system dialog box made at construction, shown by its style, whose
// keys the application's own message loop hands to the dialog manager, whose children enter and
// leave the tab order as they are laid out, and which closes like any other window.
#include "KWSDialogWindowImpl.h"
#include "LayoutTestSupport.h"
#include "kpl/controls.h"
#include "kws/KWSDialogWindow.h"

using namespace kpl;

namespace {

HWND HandleOf(KWSWindow* window)
{
    KWSWindowCoreImpl* core = CoreOf(window);
    return core != nullptr ? core->GetHandle() : nullptr;
}

std::u16string ClassOf(HWND hwnd)
{
    char16_t name[256] = {};
    GetClassName(hwnd, name, 256);
    return name;
}

void Tap(WORD vk, bool shift = false)
{
    if (shift) Key(VK_SHIFT);
    Key(vk);
    Key(vk, true);
    if (shift) Key(VK_SHIFT, true);
    Drain();
}

struct ModelessDialog : LayoutTest {
    KWSDialogWindow* Make(uint32_t style, const char16_t* text = u"Tools", KWSWindow* parent = nullptr)
    {
        KWSDialogWindow* dialog = nullptr;
        EXPECT_TRUE(Framekit::host->Factory()->CreateDialogWindow(text, 40, 50, 200, 150, style, 0, parent, &dialog));
        if (dialog != nullptr) made.push_back(dialog);
        Drain();
        return dialog;
    }
    KWSWindow* Button(KWSWindow* parent, const char16_t* name, uint16_t id, uint32_t style = KWS_STYLE_FORWARD_EVENTS)
    {
        KWSWindow* button = nullptr;
        EXPECT_TRUE(Framekit::host->Factory()->CreateButtonWindow(name, 0, 0, 0, 0, style, 0, parent, id, name, &button));
        if (button != nullptr) made.push_back(button);
        return button;
    }
};

} // namespace

TEST_F(ModelessDialog, IsASystemDialogBoxShownAtOnceOnlyWithTheVisibleStyle)
{
    KDKPtr<KOSEventCasterControl> managerCaster;
    ASSERT_TRUE(Framekit::host->Manager()->GetEventCaster(&managerCaster));
    EventLog states;
    ASSERT_TRUE(managerCaster->AddListener(states.listener.Get()));

    KWSDialogWindow* shown = Make(KWS_STYLE_VISIBLE | KWS_STYLE_CAPTION);
    KWSDialogWindow* hidden = Make(KWS_STYLE_CAPTION);
    ASSERT_TRUE(shown && hidden);
    EXPECT_TRUE(shown->IsVisible());
    EXPECT_FALSE(hidden->IsVisible());
    EXPECT_TRUE(hidden->SetVisible(true));
    EXPECT_TRUE(hidden->IsVisible());
    EXPECT_EQ(shown->GetType(), KWS_TYPE_DIALOG);
    EXPECT_EQ(ClassOf(HandleOf(shown)), KWSDialogWindowImpl::kDialogClass);
    EXPECT_NE(GetWindowLong(HandleOf(shown), GWL_EXSTYLE) & WS_EX_CONTROLPARENT, 0);
    KDKPtr<KWSLayoutWindow> layoutFace;
    KDKPtr<KWSDialogWindow> dialogFace;
    EXPECT_TRUE(shown->QueryInterface(&IID_KWSLayoutWindow, reinterpret_cast<void**>(&layoutFace)));
    EXPECT_TRUE(shown->QueryInterface(&IID_KWSDialogWindow, reinterpret_cast<void**>(&dialogFace)));
    // The dialog box's initialisation reaches only its dialog procedure: no dialog-initialised event.
    for (const Seen& seen : states.Take(KWS_FAMILY_STATE)) EXPECT_NE(seen.code, KWS_STATE_DIALOG_INITIALISED);
    managerCaster->RemoveListener(states.listener.Get());

    // The template holds at most 1023 characters of the title.
    const std::u16string longTitle(2000, u'x');
    KWSDialogWindow* titled = Make(0, longTitle.c_str());
    ASSERT_NE(titled, nullptr);
    KDKPtr<KOSString> text;
    ASSERT_TRUE(titled->GetText(&text));
    EXPECT_EQ(std::u16string(text->GetBuffer()), std::u16string(1023, u'x'));
}

TEST_F(ModelessDialog, KeysInTheApplicationsLoopMoveTheFocusAndPressButtons)
{
    KWSDialogWindow* dialog = Make(KWS_STYLE_VISIBLE | KWS_STYLE_CAPTION);
    ASSERT_NE(dialog, nullptr);
    EventLog commands;
    ASSERT_TRUE(dialog->AddListener(commands.listener.Get()));
    KWSWindow* apply = Button(dialog, u"Apply", 100);
    KWSWindow* label = nullptr;
    ASSERT_TRUE(Framekit::host->Factory()->CreateTextWindow(u"Label", 0, 0, 0, 0, 0, 0, dialog, u"Label", &label));
    made.push_back(label);
    KWSWindow* close = Button(dialog, u"Close", IDCANCEL);
    ASSERT_TRUE(apply && label && close);
    ASSERT_TRUE(dialog->AddWindow(apply, dialog, KWS_POSITION_INSIDE, nullptr));
    ASSERT_TRUE(dialog->AddWindow(label, apply, KWS_POSITION_AFTER, nullptr));
    ASSERT_TRUE(dialog->AddWindow(close, label, KWS_POSITION_AFTER, nullptr));
    ASSERT_TRUE(dialog->UpdateLayout(false));
    Drain();

    ASSERT_TRUE(dialog->SetDefaultButtonByName(u"Apply"));
    EXPECT_EQ(GetFocus(), HandleOf(apply));
    EXPECT_EQ(GetWindowLong(HandleOf(apply), GWL_STYLE) & BS_TYPEMASK, static_cast<LONG>(BS_DEFPUSHBUTTON));
    Tap(VK_TAB);
    EXPECT_EQ(GetFocus(), HandleOf(close));
    Tap(VK_TAB);
    EXPECT_EQ(GetFocus(), HandleOf(apply));
    Tap(VK_TAB, true);
    EXPECT_EQ(GetFocus(), HandleOf(close));

    ASSERT_TRUE(dialog->SetDefaultButton(100));
    commands.Clear();
    Tap(VK_RETURN);
    Tap(VK_ESCAPE);
    EXPECT_EQ(commands.Take(KWS_FAMILY_COMMAND), (std::vector<Seen>{{KWS_FAMILY_COMMAND, KWS_COMMAND_COMMAND, 100},
                                                                     {KWS_FAMILY_COMMAND, KWS_COMMAND_COMMAND, IDCANCEL}}));
    EXPECT_TRUE(dialog->IsVisible()) << "Escape is a command; the program decides";
    dialog->RemoveListener(commands.listener.Get());
}

TEST_F(ModelessDialog, AChildLeavesTheTabOrderWhenItIsRemovedWhateverItHadBefore)
{
    KWSDialogWindow* dialog = Make(KWS_STYLE_VISIBLE);
    ASSERT_NE(dialog, nullptr);
    KWSWindow* button = Button(dialog, u"Go", 100, 0);
    KWSWindow* group = nullptr;
    ASSERT_TRUE(Framekit::host->Factory()->CreateGroupBoxWindow(u"Group", 0, 0, 0, 0, 0, 0, dialog, u"Group", &group));
    made.push_back(group);
    KWSDialogWindow* page = Make(0, u"Page", dialog); // a dialog inside the dialog
    ASSERT_TRUE(button && group && page);
    // The page starts with WS_EX_CONTROLPARENT (every dialog box has it) and the button with a
    // tab stop of its own.
    SetWindowLong(HandleOf(button), GWL_STYLE, GetWindowLong(HandleOf(button), GWL_STYLE) | WS_TABSTOP);

    struct Case {
        KWSWindow* child;
        bool tabStop;
        bool controlParent;
    };
    const Case cases[] = {{button, true, false}, {group, false, false}, {page, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.child->GetType());
        const HWND hwnd = HandleOf(c.child);
        const auto exBefore = GetWindowLong(hwnd, GWL_EXSTYLE) & WS_EX_CONTROLPARENT;
        ASSERT_TRUE(dialog->AddWindow(c.child, dialog, KWS_POSITION_INSIDE, nullptr));
        EXPECT_EQ((GetWindowLong(hwnd, GWL_STYLE) & WS_TABSTOP) != 0, c.tabStop);
        if (c.controlParent) {
            EXPECT_NE(GetWindowLong(hwnd, GWL_EXSTYLE) & WS_EX_CONTROLPARENT, 0);
        }
        ASSERT_TRUE(dialog->RemoveWindow(c.child));
        EXPECT_EQ(GetWindowLong(hwnd, GWL_STYLE) & WS_TABSTOP, 0);
        const auto exAfter = GetWindowLong(hwnd, GWL_EXSTYLE) & WS_EX_CONTROLPARENT;
        EXPECT_EQ(exAfter, c.controlParent ? 0 : exBefore);
    }
}

TEST_F(ModelessDialog, ClosingAsksTheListenersAndThenDestroysTheDialog)
{
    KDKPtr<KWSDialogWindow> dialog;
    ASSERT_TRUE(Framekit::host->Factory()->CreateDialogWindow(u"Closing", 40, 50, 200, 150, KWS_STYLE_VISIBLE, 0,
                                                              nullptr, &dialog));
    KWSWindow* button = Button(dialog.Get(), u"Go", 100);
    ASSERT_TRUE(dialog->AddWindow(button, dialog.Get(), KWS_POSITION_INSIDE, nullptr));
    bool refuse = true;
    EventLog log;
    log.onEvent = [&](KOSEvent* event) {
        const KOS_EVENT_DATA* data = event->GetData();
        if (KOSEventGroupOf(data->code) == KWS_FAMILY_CLOSE && refuse)
            *static_cast<const KWS_CLOSE_EVENT_DATA*>(data)->veto = true;
    };
    ASSERT_TRUE(dialog->AddListener(log.listener.Get()));
    ASSERT_TRUE(dialog->Close());
    Drain();
    EXPECT_TRUE(dialog->IsVisible());
    EXPECT_EQ(log.Take(KWS_FAMILY_CLOSE).size(), 1u);

    refuse = false;
    const HWND hwnd = HandleOf(dialog.Get());
    ASSERT_TRUE(dialog->Close());
    Drain();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(dialog->IsVisible());
    const std::vector<Seen> states = log.Take(KWS_FAMILY_STATE);
    EXPECT_NE(std::find(states.begin(), states.end(), Seen{KWS_FAMILY_STATE, KWS_STATE_DESTROYED}), states.end());
    // The layout was emptied when the dialog box went: the button is no longer laid out in it.
    KWS_LAYOUT_PROPERTIES properties{};
    KWSRunOnGuiThread([&] {
        EXPECT_FALSE(KWSLayoutCoreImpl::FromLayoutWindow(dialog.Get())->GetObjectProperties(button, &properties));
    });
    dialog->RemoveListener(log.listener.Get());
}
