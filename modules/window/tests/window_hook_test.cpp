// The GUI thread's message hook and idle queue, and painting through the drawing context.
#include "FramekitTest.h"
#include "KWSWindowImpl.h"
#include "kdk/KDKPtr.h"
#include "kgs/KGSGraphics.h"
#include "kws/KWSFormattedEditWindow.h"

using namespace kpl;

namespace {

// A generic window that counts its idle notifications.
class IdleCounter final : public KWSWindowBase<KWSWindow> {
public:
    IdleCounter() : KWSWindowBase(KWS_CORE_NATIVE_TEXT)
    {
        Create(this, KWS_STYLE_VISIBLE, KWS_TYPE_WINDOW, u"", 0, 0, 30, 30, 0, nullptr, false, nullptr, 0, 0, 0);
    }
    uint32_t PreTranslate(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        if (message == KWS_MSG_IDLE) ++notifications;
        return KWSWindowCoreImpl::PreTranslate(hwnd, message, wParam, lParam, result);
    }
    int notifications = 0;
};

} // namespace

TEST(MessageHook, TwoIdleRequestsGiveTwoNotificationsOnceTheThreadIsIdle)
{
    auto* window = new IdleCounter;
    ASSERT_TRUE(window->IsCreated());
    Drain();
    PostMessage(window->GetHandle(), KWS_MSG_QUEUE_IDLE, 0, 0);
    PostMessage(window->GetHandle(), KWS_MSG_QUEUE_IDLE, 0, 0);
    // Only the two requests are dispatched here: a loaded machine may let the idle timer fall
    // due meanwhile, and its tick must not run before the check.
    MSG msg{};
    while (PeekMessage(&msg, window->GetHandle(), KWS_MSG_QUEUE_IDLE, KWS_MSG_QUEUE_IDLE, PM_REMOVE))
        DispatchMessage(&msg);
    EXPECT_EQ(window->notifications, 0); // the notification waits for the idle timer
    const uint64_t end = GetTickCount64() + 10000;
    while (window->notifications < 2 && GetTickCount64() < end) Drain();
    EXPECT_EQ(window->notifications, 2);
    Drain();
    EXPECT_EQ(window->notifications, 2) << "each request is answered once";
    window->Release();
    Drain();
}

TEST(MessageHook, HotKeysBecomeCommandsExceptWhileTheLeftButtonIsDownOrWhenDisabled)
{
    KWSWindow* window = MakeWindow(300, 300, 100, 100);
    ASSERT_TRUE(window->AddHotKey(6 /* A */, true, false, false, 501));
    ASSERT_TRUE(window->AddHotKey(7 /* B */, false, false, false, 502));
    ASSERT_TRUE(window->RemoveHotKey(7, false, false, false));
    EventLog log;
    window->AddListener(log.listener.Get());
    SetFocus(CoreOf(window)->GetWindowHandle());
    Drain();
    auto press = [](std::initializer_list<WORD> keys) {
        for (WORD k : keys) Key(k);
        for (auto k = std::rbegin(keys); k != std::rend(keys); ++k) Key(*k, true);
        Drain();
    };
    const std::vector<Seen> command{{KWS_FAMILY_COMMAND, KWS_COMMAND_COMMAND, 501}};

    press({VK_CONTROL, 'A'});
    EXPECT_EQ(log.Take(KWS_FAMILY_COMMAND), command);
    press({'B'});
    EXPECT_TRUE(log.Take(KWS_FAMILY_COMMAND).empty()); // removed

    Mouse(0, 350, 350);
    Mouse(MOUSEEVENTF_LEFTDOWN, 350, 350);
    Drain();
    press({VK_CONTROL, 'A'});
    EXPECT_TRUE(log.Take(KWS_FAMILY_COMMAND).empty());
    Mouse(MOUSEEVENTF_LEFTUP, 350, 350);
    Drain();

    ASSERT_TRUE(window->SetHotKeysEnabled(false));
    press({VK_CONTROL, 'A'});
    EXPECT_TRUE(log.Take(KWS_FAMILY_COMMAND).empty());
    ASSERT_TRUE(window->SetHotKeysEnabled(true));
    press({VK_CONTROL, 'A'});
    EXPECT_EQ(log.Take(KWS_FAMILY_COMMAND), command);
    window->Release();
    Drain();
}

TEST(GenericWindow, PaintEventsDrawThroughTheDrawingContext)
{
    for (uint32_t buffer : {0u, static_cast<uint32_t>(KWS_STYLE_DOUBLE_BUFFER)}) {
        KWSWindow* window = MakeWindow(0, 0, 60, 40, KWS_STYLE_VISIBLE | buffer);
        EventLog log;
        int paints = 0;
        log.onEvent = [&](KOSEvent* event) {
            const KOS_EVENT_DATA* data = event->GetData();
            if (KOSEventGroupOf(data->code) != KWS_FAMILY_COMMAND || KOSEventCodeOf(data->code) != 0) return;
            const auto* paint = static_cast<const KWS_PAINT_EVENT_DATA*>(data);
            ++paints;
            paint->graphics->FillRectangle(0, 0, 60, 40, 0xFFFFFFFF);
            paint->graphics->FillRectangle(10, 10, 20, 20, 0xFF0000FF);
        };
        window->AddListener(log.listener.Get());
        ASSERT_TRUE(window->Redraw(KWS_REDRAW_NOW, nullptr));
        Drain();
        EXPECT_GE(paints, 1) << "buffer " << buffer;
        WindowImage image{};
        ASSERT_TRUE(GetWindowImage(CoreOf(window)->GetHandle(), &image));
        auto at = [&](int x, int y) { return image.pixels[y * (image.stride / 4) + x]; };
        EXPECT_EQ(at(15, 15), 0xFF0000FFu) << "buffer " << buffer;
        EXPECT_EQ(at(40, 30), 0xFFFFFFFFu) << "buffer " << buffer;
        window->RemoveListener(log.listener.Get());
        window->Release();
        Drain();
    }
}

TEST(MessageHook, KeysForAWindowWithADisabledAncestorNeverArrive)
{
    KWSWindow* dialog = MakeWindow(300, 300, 120, 100);
    KWSWindow* control = MakeWindow(10, 10, 40, 20, KWS_STYLE_VISIBLE, dialog);
    ASSERT_NE(control, nullptr);
    EventLog log;
    control->AddListener(log.listener.Get());
    // Posted to the control itself, so that only the hook decides, wherever the focus is.
    const HWND target = CoreOf(control)->GetWindowHandle();
    auto typeA = [target] {
        PostMessage(target, WM_KEYDOWN, 'A', 0x001E0001);
        PostMessage(target, WM_KEYUP, 'A', static_cast<LPARAM>(0xC01E0001u));
        Drain();
    };
    const std::vector<Seen> keys{{KWS_FAMILY_INPUT, KWS_INPUT_KEY_DOWN, 6},
                                 {KWS_FAMILY_INPUT, KWS_INPUT_CHARACTER, 'a'},
                                 {KWS_FAMILY_INPUT, KWS_INPUT_KEY_UP, 6}};
    typeA();
    EXPECT_EQ(log.Take(KWS_FAMILY_INPUT), keys);
    // A modal child open: the dialog is disabled, and its control gets no keys.
    EnableWindow(CoreOf(dialog)->GetHandle(), false);
    typeA();
    EXPECT_TRUE(log.Take(KWS_FAMILY_INPUT).empty());
    EnableWindow(CoreOf(dialog)->GetHandle(), true);
    typeA();
    EXPECT_EQ(log.Take(KWS_FAMILY_INPUT), keys);
    control->RemoveListener(log.listener.Get());
    control->Release();
    dialog->Release();
    Drain();
}

TEST(MessageHook, AWindowWithoutHotKeysUsesItsAncestorsSaveForTheKeysItsEditUses)
{
    constexpr uint8_t kA = 6, kS = 24, kF1 = 127;
    KWSWindow* frame = MakeWindow(300, 300, 300, 200);
    ASSERT_TRUE(frame->AddHotKey(kS, true, false, false, 601));
    ASSERT_TRUE(frame->AddHotKey(kA, true, false, false, 602));
    ASSERT_TRUE(frame->AddHotKey(kF1, false, false, false, 603));
    // Made after the hot keys were added, as an in-place editor is: neither has any.
    KWSWindow* holder = MakeWindow(10, 10, 260, 150, KWS_STYLE_VISIBLE, frame);
    KWSWindow* edit = nullptr;
    ASSERT_TRUE(Framekit::host->Factory()->CreateFormattedEditWindowDefault(u"late", 10, 10, 200, 80,
                                                                            KWS_STYLE_VISIBLE, 0, holder, u"", &edit));
    KDKPtr<KWSFormattedEditWindow> rich;
    ASSERT_TRUE(edit->QueryInterface(&IID_KWSFormattedEditWindow, reinterpret_cast<void**>(&rich)));
    EventLog log;
    frame->AddListener(log.listener.Get());
    auto press = [](std::initializer_list<WORD> keys) {
        for (WORD k : keys) Key(k);
        for (auto k = std::rbegin(keys); k != std::rend(keys); ++k) Key(*k, true);
        Drain();
    };
    const struct {
        KWSWindow* focus;
        std::initializer_list<WORD> keys;
        uint16_t command; // 0: none
    } cases[] = {
        {holder, {VK_CONTROL, 'A'}, 602}, // no edit: every hot key of the frame
        {edit, {VK_CONTROL, 'S'}, 601},
        {edit, {VK_F1}, 603},
        {edit, {VK_CONTROL, 'A'}, 0},     // the edit selects its text itself
    };
    for (const auto& c : cases) {
        rich->SetWindowText(u"abc");
        rich->SetSelection(0, 0);
        SetFocus(CoreOf(c.focus)->GetWindowHandle());
        Drain();
        log.Take(KWS_FAMILY_COMMAND);
        press(c.keys);
        const std::vector<Seen> expected =
            c.command != 0 ? std::vector<Seen>{{KWS_FAMILY_COMMAND, KWS_COMMAND_COMMAND, c.command}} : std::vector<Seen>{};
        EXPECT_EQ(log.Take(KWS_FAMILY_COMMAND), expected) << "command " << c.command;
    }
    int32_t start = -1, end = -1;
    rich->GetSelection(&start, &end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 3) << "Ctrl+A did not reach the edit";
    frame->RemoveListener(log.listener.Get());
    rich.Release();
    edit->Release();
    holder->Release();
    frame->Release();
    Drain();
}

TEST(MessageHook, TheLastHotKeyPressedWhileTheTopLevelWindowIsDisabledRunsOnceItIsEnabled)
{
    constexpr uint8_t kQ = 22, kS = 24;
    KWSWindow* frame = MakeWindow(300, 300, 300, 200);
    KWSWindow* child = MakeWindow(10, 10, 100, 100, KWS_STYLE_VISIBLE, frame);
    for (KWSWindow* w : {frame, child}) {
        ASSERT_TRUE(w->AddHotKey(kQ, true, false, false, 701));
        ASSERT_TRUE(w->AddHotKey(kS, true, false, false, 702));
    }
    EventLog log;
    frame->AddListener(log.listener.Get());
    SetFocus(CoreOf(child)->GetWindowHandle());
    Drain();
    auto press = [](WORD key) {
        Key(VK_CONTROL);
        Key(key);
        Key(key, true);
        Key(VK_CONTROL, true);
        Drain();
    };
    const HWND root = CoreOf(frame)->GetHandle();
    // A worker holds the window disabled: the keys do nothing while it runs.
    EnableWindow(root, false);
    press('S');
    press('Q');
    EXPECT_TRUE(log.Take(KWS_FAMILY_COMMAND).empty());
    // Enabled and at once disabled again (another worker): the key waits on.
    EnableWindow(root, true);
    EnableWindow(root, false);
    Drain();
    EXPECT_TRUE(log.Take(KWS_FAMILY_COMMAND).empty());
    EnableWindow(root, true);
    Drain();
    const std::vector<Seen> quit{{KWS_FAMILY_COMMAND, KWS_COMMAND_COMMAND, 701}};
    EXPECT_EQ(log.Take(KWS_FAMILY_COMMAND), quit);
    // Once only.
    EnableWindow(root, false);
    EnableWindow(root, true);
    Drain();
    EXPECT_TRUE(log.Take(KWS_FAMILY_COMMAND).empty());
    frame->RemoveListener(log.listener.Get());
    child->Release();
    frame->Release();
    Drain();
}
