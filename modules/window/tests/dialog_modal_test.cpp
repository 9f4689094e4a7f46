// The modal dialog window: its template, its faces, runs over an owner (disabled meanwhile) and
// without one, close requests, keyboard navigation among its children, a dialog built from a
// window table's LAYOUT entry and runs asked for from other threads.
//
// A run is driven from inside its own modal loop: the dialog-initialised event starts a thread
// timer, and each tick runs the next step of a script, so the loop dispatches what a step posted
// before the next one looks at it.
#include <cstring>
#include <functional>
#include <thread>

#include "KWSModalDialogWindowImpl.h"
#include "KWSModuleValues.h"
#include "KWSWindowTableImpl.h"
#include "LayoutTestSupport.h"
#include "kpl/controls.h"
#include "kpl/process.h"
#include "kws/KWSDialogWindow.h"
#include "kws/KWSModalDialogWindow.h"

using namespace kpl;

namespace {

// What a run answers when its script left it running.
constexpr uint32_t kStuck = 0xDEAD;

// The top-level windows of this process (the desktop lists other programs' too), counted on the
// GUI thread.
size_t TopLevelWindowCount()
{
    size_t count = 0;
    KWSRunOnGuiThread([&] {
        kpl::EnumWindows(
            [](kpl::HWND hwnd, kpl::LPARAM counter) -> kpl::BOOL {
                kpl::DWORD process = 0;
                kpl::GetWindowThreadProcessId(hwnd, &process);
                if (process == kpl::GetCurrentProcessId()) ++*reinterpret_cast<size_t*>(counter);
                return TRUE;
            },
            reinterpret_cast<kpl::LPARAM>(&count));
    });
    return count;
}

struct Script {
    static inline std::vector<std::function<void()>> steps;
    static inline KWSModalDialogWindow* dialog = nullptr;
    static inline UINT_PTR timer = 0;
    static inline int idleTicks = 0;

    static void Tick(HWND, UINT, UINT_PTR, DWORD)
    {
        if (!steps.empty()) {
            const std::function<void()> step = steps.front();
            steps.erase(steps.begin());
            step();
        } else if (++idleTicks == 300) {
            dialog->EndModal(kStuck);
        }
    }
};

bool IsDialogInitialised(KOSEvent* event)
{
    const uint32_t code = event->GetData()->code;
    return KOSEventGroupOf(code) == KWS_FAMILY_STATE && KOSEventCodeOf(code) == KWS_STATE_DIALOG_INITIALISED;
}

// Runs the dialog over `owner` with the script; the steps run on the GUI thread.
uint32_t RunScript(KWSModalDialogWindow* dialog, KWSWindow* owner, std::vector<std::function<void()>> steps)
{
    EventLog starter;
    starter.onEvent = [](KOSEvent* event) {
        if (IsDialogInitialised(event) && Script::timer == 0) Script::timer = SetTimer(nullptr, 0, 10, &Script::Tick);
    };
    EXPECT_TRUE(dialog->AddListener(starter.listener.Get()));
    Script::steps = std::move(steps);
    Script::dialog = dialog;
    Script::idleTicks = 0;
    Script::timer = 0;
    const uint32_t result = dialog->DoModal(owner);
    KWSRunOnGuiThread([] { KillTimer(nullptr, Script::timer); }); // a thread timer of the GUI thread
    Script::timer = 0;
    dialog->RemoveListener(starter.listener.Get());
    EXPECT_TRUE(Script::steps.empty()) << "the run ended before its script";
    Script::steps.clear();
    return result;
}

KDKPtr<KWSModalDialogWindow> MakeDialog(uint32_t style = KWS_STYLE_CAPTION | KWS_STYLE_SYSTEM_MENU,
                                        const char16_t* caption = u"Settings", float width = 100, float height = 80)
{
    KDKPtr<KWSModalDialogWindow> dialog;
    EXPECT_TRUE(Framekit::host->Factory()->CreateModalDialogWindow(caption, 10, 20, width, height, style, 0x22,
                                                                   &dialog));
    return dialog;
}

HWND HandleOf(KWSWindow* window)
{
    KWSWindowCoreImpl* core = CoreOf(window);
    return core != nullptr ? core->GetWindowHandle() : nullptr;
}

std::u16string TextOf(KWSWindow* window)
{
    KDKPtr<KOSString> text;
    if (!window->GetText(&text) || !text.IsValid()) return u"<none>";
    return text->GetBuffer();
}

// Refuses every close request while `refuse` is set, and counts the requests.
struct CloseGuard {
    CloseGuard()
    {
        log.onEvent = [this](KOSEvent* event) {
            const KOS_EVENT_DATA* data = event->GetData();
            if (KOSEventGroupOf(data->code) != KWS_FAMILY_CLOSE) return;
            ++requests;
            if (refuse) *static_cast<const KWS_CLOSE_EVENT_DATA*>(data)->veto = true;
        };
    }
    EventLog log;
    bool refuse = true;
    int requests = 0;
};

struct ModalDialog : LayoutTest {
    void TearDown() override
    {
        Drain();
        LayoutTest::TearDown();
    }
};

} // namespace

TEST(ModalDialogTemplate, StylesPositionAndTitleFollowTheDialogsSettings)
{
    struct Case {
        uint32_t style;
        DWORD native;
        DWORD ex;
    };
    const DWORD always = WS_POPUP | DS_MODALFRAME | WS_CLIPCHILDREN;
    const Case cases[] = {
        {0, always, WS_EX_CONTROLPARENT},
        {KWS_STYLE_CAPTION | KWS_STYLE_SYSTEM_MENU | KWS_STYLE_VISIBLE, always | WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
         WS_EX_CONTROLPARENT},
        {KWS_STYLE_SIZING_FRAME | KWS_STYLE_DISABLED, always | WS_THICKFRAME | WS_DISABLED, WS_EX_CONTROLPARENT},
        {KWS_STYLE_TOOL_WINDOW | KWS_STYLE_APP_WINDOW, always, WS_EX_CONTROLPARENT | WS_EX_TOOLWINDOW},
        {KWS_STYLE_APP_WINDOW, always, WS_EX_CONTROLPARENT | WS_EX_APPWINDOW},
        {KWS_STYLE_CLIENT_EDGE | KWS_STYLE_TOPMOST, always, WS_EX_CONTROLPARENT | WS_EX_CLIENTEDGE | WS_EX_TOPMOST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        KDKPtr<KWSModalDialogWindow> dialog = MakeDialog(c.style);
        auto* impl = dynamic_cast<KWSModalDialogWindowImpl*>(dialog.Get());
        ASSERT_NE(impl, nullptr);
        const KWSDialogTemplate made = impl->BuildTemplate();
        DLGTEMPLATE header{};
        std::memcpy(&header, made.Get(), sizeof(header));
        EXPECT_EQ(header.style, c.native);
        EXPECT_EQ(header.dwExtendedStyle, c.ex);
        EXPECT_EQ(header.cdit, 0);
    }

    // Fractions are cut toward zero; the 16-bit fields keep the low bits of what does not fit.
    KDKPtr<KWSModalDialogWindow> dialog;
    ASSERT_TRUE(Framekit::host->Factory()->CreateModalDialogWindow(u"Hi", -3.7f, 70000.f, 300.9f, 4e12f, 0, 0, &dialog));
    const KWSDialogTemplate made = dynamic_cast<KWSModalDialogWindowImpl*>(dialog.Get())->BuildTemplate();
    DLGTEMPLATE header{};
    std::memcpy(&header, made.Get(), sizeof(header));
    EXPECT_EQ(header.x, -3);
    EXPECT_EQ(header.y, static_cast<int16_t>(70000 & 0xFFFF));
    EXPECT_EQ(header.cx, 300);
    EXPECT_EQ(header.cy, static_cast<int16_t>(0x7FFFFFFF & 0xFFFF)); // clamped to the 32-bit range first
    const auto* words = reinterpret_cast<const uint16_t*>(made.Get());
    EXPECT_EQ(words[9], 0);  // no menu
    EXPECT_EQ(words[10], 0); // the system dialog class
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(words + 11)), u"Hi");
    EXPECT_EQ(KWSDialogTemplate::SizeFor(2), 28u);
    EXPECT_EQ(KWSDialogTemplate::SizeFor(0), 24u);
    KDKPtr<KWSModalDialogWindow> untitled;
    ASSERT_TRUE(Framekit::host->Factory()->CreateModalDialogWindow(nullptr, 0, 0, 0, 0, 0, 0, &untitled));
    const KWSDialogTemplate empty = dynamic_cast<KWSModalDialogWindowImpl*>(untitled.Get())->BuildTemplate();
    EXPECT_EQ(empty.storage.size() * 4, 24u);
    EXPECT_EQ(reinterpret_cast<const uint16_t*>(empty.Get())[11], 0); // an empty, terminated title
}

TEST_F(ModalDialog, ItsFacesShareOneWindowThatHasNoNativeWindowBeforeTheRun)
{
    KDKPtr<KWSModalDialogWindow> dialog = MakeDialog();
    ASSERT_TRUE(dialog.IsValid());
    KDKPtr<KWSDialogWindow> dialogFace;
    KDKPtr<KWSModalWindow> modalFace;
    KDKPtr<KWSLayoutWindow> layoutFace;
    ASSERT_TRUE(dialog->QueryInterface(&IID_KWSDialogWindow, reinterpret_cast<void**>(&dialogFace)));
    ASSERT_TRUE(dialog->QueryInterface(&IID_KWSModalWindow, reinterpret_cast<void**>(&modalFace)));
    EXPECT_FALSE(dialog->QueryInterface(&IID_KWSLayoutWindow, reinterpret_cast<void**>(&layoutFace)));
    EXPECT_FALSE(layoutFace.IsValid());
    for (KWSWindow* face : {static_cast<KWSWindow*>(dialog.Get()), static_cast<KWSWindow*>(dialogFace.Get()),
                            static_cast<KWSWindow*>(modalFace.Get())}) {
        EXPECT_EQ(face->GetType(), KWS_TYPE_MODAL_DIALOG);
        EXPECT_EQ(face->GetID(), dialog->GetID());
        EXPECT_EQ(CoreOf(face), CoreOf(dialog.Get()));
    }
    // Known to the window manager, yet without a native window until it runs.
    EXPECT_FALSE(dialog->IsVisible());
    KDKPtr<KOSString> text;
    EXPECT_FALSE(dialog->GetText(&text));
    KDKPtr<KWSWindow> button;
    ASSERT_TRUE(Framekit::host->Factory()->CreateButtonWindow(u"B", 0, 0, 10, 10, 0, 0, nullptr, 100, u"B", &button));
    EXPECT_FALSE(dialog->AddWindow(button.Get(), dialog.Get(), KWS_POSITION_INSIDE, nullptr));
    EXPECT_FALSE(dialogFace->SetObjectProperties(button.Get(), PixelSize(5, 5)));
    EXPECT_FALSE(dialog->SetDefaultButton(100));
    EXPECT_TRUE(dialog->EndModal(5)); // nothing runs: no effect
}

TEST_F(ModalDialog, ARunDisablesItsOwnerAndEndsWithTheResultGivenToEndModal)
{
    struct Case {
        bool ownerEnabled;
    };
    for (const Case c : {Case{true}, Case{false}}) {
        SCOPED_TRACE(c.ownerEnabled);
        KWSWindow* owner = MakeWindow(300, 300, 200, 150);
        ASSERT_NE(owner, nullptr);
        owner->SetEnabled(c.ownerEnabled);
        owner->BringToForeground();
        Drain();
        const bool wasActive = owner->IsActive();
        KDKPtr<KWSModalDialogWindow> dialog = MakeDialog();
        KDKPtr<KWSModalWindow> modalFace;
        ASSERT_TRUE(dialog->QueryInterface(&IID_KWSModalWindow, reinterpret_cast<void**>(&modalFace)));
        bool ownerDisabled = false, visible = false;
        uint32_t parentId = 0, nested = 0;
        const uint32_t result = RunScript(dialog.Get(), owner, {[&] {
            ownerDisabled = !owner->IsEnabled();
            visible = dialog->IsVisible();
            KDKPtr<KWSWindow> parent;
            if (dialog->GetParent(&parent) && parent.IsValid()) parentId = parent->GetID();
            nested = modalFace->DoModal(nullptr); // one run at a time
            dialog->EndModal(7);
        }});
        EXPECT_EQ(result, 7u);
        EXPECT_TRUE(ownerDisabled);
        EXPECT_TRUE(visible);
        EXPECT_EQ(parentId, owner->GetID());
        EXPECT_EQ(nested, 0xFFFFFFFFu);
        Drain();
        EXPECT_EQ(owner->IsEnabled(), c.ownerEnabled) << "the owner keeps the state it had";
        if (wasActive && c.ownerEnabled) {
            EXPECT_TRUE(owner->IsActive());
        }
        // Back without a native window; its number stays.
        EXPECT_FALSE(dialog->IsVisible());
        EXPECT_EQ(dialog->GetType(), KWS_TYPE_MODAL_DIALOG);
        owner->Release();
    }
}

TEST_F(ModalDialog, ClosingEndsTheRunWithCancelOnlyWhenNoListenerRefuses)
{
    KWSWindow* owner = MakeWindow(300, 300, 200, 150);
    KDKPtr<KWSModalDialogWindow> dialog = MakeDialog();
    CloseGuard guard;
    ASSERT_TRUE(dialog->AddListener(guard.log.listener.Get()));
    bool runningAfterRefusal = false, ownerDisabledAfterRefusal = false;
    const uint32_t result = RunScript(dialog.Get(), owner,
                                      {[&] { dialog->Close(); },
                                       [&] {
                                           runningAfterRefusal = dialog->IsVisible();
                                           ownerDisabledAfterRefusal = !owner->IsEnabled();
                                           guard.refuse = false;
                                           PostMessage(CoreOf(dialog.Get())->GetHandle(), WM_CLOSE, 0, 0);
                                       }});
    EXPECT_EQ(result, static_cast<uint32_t>(IDCANCEL));
    EXPECT_EQ(guard.requests, 2);
    EXPECT_TRUE(runningAfterRefusal);
    EXPECT_TRUE(ownerDisabledAfterRefusal);
    EXPECT_TRUE(owner->IsEnabled());
    EXPECT_FALSE(dialog->IsVisible());

    // The same object runs again after a close.
    guard.refuse = true;
    EXPECT_EQ(RunScript(dialog.Get(), owner, {[&] { dialog->EndModal(4); }}), 4u);
    dialog->RemoveListener(guard.log.listener.Get());
    owner->Release();
}

TEST_F(ModalDialog, WithoutAnOwnerNoWindowIsDisabledAndTheDialogComesToTheFront)
{
    KWSWindow* other = MakeWindow(300, 300, 200, 150);
    other->BringToForeground();
    Drain();
    KDKPtr<KWSModalDialogWindow> dialog = MakeDialog();
    bool otherEnabled = false, foreground = false, topMost = true, hasParent = true;
    const uint32_t result = RunScript(dialog.Get(), nullptr, {[&] {
        otherEnabled = other->IsEnabled();
        foreground = GetForegroundWindow() == CoreOf(dialog.Get())->GetHandle();
        topMost = dialog->IsTopMost(); // made top-most only to come to the front
        KDKPtr<KWSWindow> parent;
        hasParent = dialog->GetParent(&parent);
        dialog->EndModal(3);
    }});
    EXPECT_EQ(result, 3u);
    EXPECT_TRUE(otherEnabled);
    EXPECT_TRUE(foreground);
    EXPECT_FALSE(topMost);
    EXPECT_FALSE(hasParent);
    EXPECT_TRUE(other->IsEnabled());
    other->Release();
}

TEST_F(ModalDialog, TabCyclesTheTabStopsEnterPressesTheDefaultButtonAndEscapeCancels)
{
    KDKPtr<KWSModalDialogWindow> dialog = MakeDialog();
    EventLog commands;
    ASSERT_TRUE(dialog->AddListener(commands.listener.Get()));
    KWSWindowFactory* factory = Framekit::host->Factory();
    KDKPtr<KWSWindow> apply, label, check, cancel;
    HWND applyHandle = nullptr, checkHandle = nullptr, cancelHandle = nullptr; // gone with the dialog
    auto tap = [](WORD vk, bool shift = false) {
        if (shift) Key(VK_SHIFT);
        Key(vk);
        Key(vk, true);
        if (shift) Key(VK_SHIFT, true);
    };
    std::vector<HWND> focus;
    auto noteFocus = [&] { focus.push_back(GetFocus()); };
    bool madeDefault = false, wrongKindRefused = false, unknownRefused = false, defaultStyle = false;
    bool tabStops = false, labelNoTabStop = false;
    const uint32_t result = RunScript(
        dialog.Get(), nullptr,
        {[&] {
             // Children are made once the dialog box exists; they forward their events to it.
             const uint32_t style = KWS_STYLE_FORWARD_EVENTS;
             KWSWindow* d = dialog.Get();
             ASSERT_TRUE(factory->CreateButtonWindow(u"Apply", 0, 0, 0, 0, style, 0, d, 100, u"Apply", &apply));
             ASSERT_TRUE(factory->CreateTextWindow(u"Label", 0, 0, 0, 0, style, 0, d, u"Label", &label));
             ASSERT_TRUE(factory->CreateCheckBoxWindow(u"Check", 0, 0, 0, 0, style, 0, d, 101, u"Check", &check));
             ASSERT_TRUE(factory->CreateButtonWindow(u"Cancel", 0, 0, 0, 0, style, 0, d, IDCANCEL, u"Cancel", &cancel));
             ASSERT_TRUE(dialog->AddWindow(apply.Get(), d, KWS_POSITION_INSIDE, nullptr));
             ASSERT_TRUE(dialog->AddWindow(label.Get(), apply.Get(), KWS_POSITION_BELOW, nullptr));
             ASSERT_TRUE(dialog->AddWindow(check.Get(), label.Get(), KWS_POSITION_BELOW, nullptr));
             ASSERT_TRUE(dialog->AddWindow(cancel.Get(), check.Get(), KWS_POSITION_BELOW, nullptr));
             applyHandle = HandleOf(apply.Get());
             checkHandle = HandleOf(check.Get());
             cancelHandle = HandleOf(cancel.Get());
             ASSERT_TRUE(dialog->UpdateLayout(true));
             tabStops = (GetWindowLong(HandleOf(apply.Get()), GWL_STYLE) & WS_TABSTOP) &&
                        (GetWindowLong(HandleOf(check.Get()), GWL_STYLE) & WS_TABSTOP);
             labelNoTabStop = (GetWindowLong(HandleOf(label.Get()), GWL_STYLE) & WS_TABSTOP) == 0;
             wrongKindRefused = !dialog->SetDefaultButton(101);
             unknownRefused = !dialog->SetDefaultButton(999) && !dialog->SetDefaultButtonByName(u"Label");
             madeDefault = dialog->SetDefaultButton(100);
             defaultStyle = (GetWindowLong(HandleOf(apply.Get()), GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
             noteFocus();
             tap(VK_TAB);
         },
         [&] {
             noteFocus();
             tap(VK_TAB);
         },
         [&] {
             noteFocus();
             tap(VK_TAB);
         },
         [&] {
             noteFocus();
             tap(VK_TAB, true);
         },
         [&] {
             noteFocus();
             commands.Clear();
             dialog->SetDefaultButton(100);
             tap(VK_RETURN);
         },
         [&] { tap(VK_ESCAPE); },
         [&] {
             // Escape is a command like any other: the program decides.
             EXPECT_TRUE(dialog->IsVisible());
             dialog->EndModal(IDCANCEL);
         }});
    EXPECT_EQ(result, static_cast<uint32_t>(IDCANCEL));
    EXPECT_TRUE(tabStops);
    EXPECT_TRUE(labelNoTabStop);
    EXPECT_TRUE(wrongKindRefused);
    EXPECT_TRUE(unknownRefused);
    EXPECT_TRUE(madeDefault);
    EXPECT_TRUE(defaultStyle);
    ASSERT_EQ(focus.size(), 5u);
    // Apply, Check (the label is skipped), Cancel, round to Apply, back to Cancel.
    EXPECT_EQ(focus[0], applyHandle);
    EXPECT_EQ(focus[1], checkHandle);
    EXPECT_EQ(focus[2], cancelHandle);
    EXPECT_EQ(focus[3], applyHandle);
    EXPECT_EQ(focus[4], cancelHandle);
    EXPECT_EQ(commands.Take(KWS_FAMILY_COMMAND),
              (std::vector<Seen>{{KWS_FAMILY_COMMAND, KWS_COMMAND_COMMAND, 100}, {KWS_FAMILY_COMMAND, KWS_COMMAND_COMMAND, IDCANCEL}}));
    dialog->RemoveListener(commands.listener.Get());
}

TEST_F(ModalDialog, ASizingFrameKeepsTheTemplateSizeOtherwiseTheDialogFitsItsContent)
{
    for (const uint32_t style : {uint32_t{KWS_STYLE_CAPTION | KWS_STYLE_SIZING_FRAME}, uint32_t{KWS_STYLE_CAPTION}}) {
        SCOPED_TRACE(style);
        KDKPtr<KWSModalDialogWindow> dialog = MakeDialog(style, u"Sized", 150, 100);
        float width = 0, height = 0;
        RunScript(dialog.Get(), nullptr, {[&] {
            dialog->GetSize(&width, &height);
            dialog->EndModal(1);
        }});
        // The template's size is read in dialog units, two pixels each without a font.
        if (style & KWS_STYLE_SIZING_FRAME) {
            EXPECT_EQ(std::pair(width, height), std::pair(300.f, 200.f));
        } else {
            EXPECT_NE(std::pair(width, height), std::pair(300.f, 200.f));
        }
    }
}

TEST_F(ModalDialog, ARunAskedForOnAnotherThreadWaitsUntilTheDialogEnds)
{
    KDKPtr<KWSModalDialogWindow> dialog = MakeDialog();
    std::atomic<bool> done{false};
    uint32_t result = 0;
    std::thread worker([&] {
        result = RunScript(dialog.Get(), nullptr, {[&] { EXPECT_FALSE(done.load()); }, [&] { dialog->EndModal(11); }});
        done = true;
    });
    while (!done) FramekitHost::Pump(10);
    worker.join();
    EXPECT_EQ(result, 11u);
}

namespace {

// A modal dialog of the test package's LAYOUT_PAGE entry.
struct TableDialog : ModalDialog, TestWindowTable {
    void SetUp() override
    {
        ModalDialog::SetUp();
        OpenTestTable();
    }
    void TearDown() override
    {
        CloseTestTable();
        ModalDialog::TearDown();
    }
};

} // namespace

TEST_F(TableDialog, ALayoutEntryFillsTheDialogEachTimeItOpens)
{
    CapturedLog log;
    KWSModalDialogWindow* dialog = nullptr;
    EXPECT_FALSE(table->CreateModalDialogWindow(u"NO_SUCH_LAYOUT", 0, 0, 0, 0, 0, 0, &dialog));
    EXPECT_EQ(dialog, nullptr);
    ASSERT_TRUE(table->CreateModalDialogWindow(u"LAYOUT_PAGE", 0, 0, 0, 0, KWS_STYLE_CAPTION, 0x22, &dialog));
    ASSERT_NE(dialog, nullptr);
    KWSLayoutCoreImpl* core = KWSLayoutCoreImpl::FromLayoutWindow(dialog);
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->GetLayoutName(), u"LAYOUT_PAGE");
    // Nothing is built before the dialog box exists; the table's STYLE is not read.
    EXPECT_EQ(dialog->GetElementCount(), 0u);
    EXPECT_EQ(dialog->GetStyle() & KWS_STYLE_SIZING_FRAME, 0u);

    const size_t windowsBefore = TopLevelWindowCount();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        std::u16string title;
        uint32_t elements = 0;
        Bounds ok{}, width{}, resized{};
        RunScript(dialog, nullptr, {[&] {
            title = TextOf(dialog);
            elements = dialog->GetElementCount();
            KDKPtr<KWSWindow> child;
            if (dialog->GetElement(u"LABEL_WIDTH", true, &child)) width = BoundsOf(child.Get());
            if (dialog->GetElement(u"BUTTON_OK", true, &child)) ok = BoundsOf(child.Get());
            // The dialog face reaches the properties the main interface lacks.
            KDKPtr<KWSDialogWindow> face;
            ASSERT_TRUE(dialog->QueryInterface(&IID_KWSDialogWindow, reinterpret_cast<void**>(&face)));
            EXPECT_TRUE(face->SetObjectProperties(child.Get(), PixelSize(77, 30)));
            EXPECT_TRUE(face->UpdateLayout(false));
            resized = BoundsOf(child.Get());
            dialog->EndModal(1);
        }});
        EXPECT_EQ(title, u"Page settings");
        EXPECT_GT(elements, 5u);
        // The first child lies inside the dialog, which answers to its own title.
        EXPECT_EQ(std::pair(width.x, width.y), std::pair(6.f, 6.f));
        EXPECT_GT(ok.width, 0);
        EXPECT_EQ(std::pair(resized.width, resized.height), std::pair(77.f, 30.f));
        EXPECT_EQ(dialog->GetElementCount(), 0u);
        EXPECT_EQ(TopLevelWindowCount(), windowsBefore) << "the children went with the dialog box";
    }
    dialog->Release();
}

TEST_F(TableDialog, AModelessDialogIsFilledAtOnceAndKeepsItsOwnStyle)
{
    KWSDialogWindow* dialog = nullptr;
    EXPECT_FALSE(table->CreateDialogWindow(u"NO_SUCH_LAYOUT", 0, 0, 0, 0, 0, 0, nullptr, &dialog));
    EXPECT_EQ(dialog, nullptr);
    ASSERT_TRUE(table->CreateDialogWindow(u"LAYOUT_PAGE", 0, 0, 0, 0, KWS_STYLE_CAPTION, 0, nullptr, &dialog));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetType(), KWS_TYPE_DIALOG);
    EXPECT_EQ(dialog->GetStyle() & KWS_STYLE_SIZING_FRAME, 0u); // STYLE is not read
    EXPECT_EQ(TextOf(dialog), u"Page settings");
    EXPECT_EQ(KWSLayoutCoreImpl::FromLayoutWindow(dialog)->GetLayoutName(), u"LAYOUT_PAGE");
    KDKPtr<KWSWindow> ok, label;
    ASSERT_TRUE(dialog->GetElement(u"BUTTON_OK", true, &ok));
    ASSERT_TRUE(dialog->GetElement(u"LABEL_WIDTH", true, &label));
    // Laid out: buttons take part in the tab order, texts do not.
    EXPECT_NE(GetWindowLong(HandleOf(ok.Get()), GWL_STYLE) & WS_TABSTOP, 0);
    EXPECT_EQ(GetWindowLong(HandleOf(label.Get()), GWL_STYLE) & WS_TABSTOP, 0);
    KWS_LAYOUT_PROPERTIES properties{};
    EXPECT_TRUE(dialog->GetObjectProperties(ok.Get(), &properties));
    ok.Release();
    label.Release();
    made.push_back(dialog);
}
