// The window core: creation on the GUI thread, owners, references and closing, text and style.
#include <thread>

#include "FramekitTest.h"
#include "KWSWindowImpl.h"
#include "kpl/menu.h"
#include "kpl/monitor.h"

using namespace kpl;

namespace {

::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new FramekitEnvironment);

// A generic window whose native creation always fails.
class UnmadeWindow final : public KWSWindowBase<KWSWindow> {
public:
    UnmadeWindow() : KWSWindowBase(KWS_CORE_NATIVE_TEXT)
    {
        Create(this, KWS_STYLE_VISIBLE, KWS_TYPE_WINDOW, u"x", 0, 0, 10, 10, 0, nullptr, true, nullptr, 0, 0, 0);
    }
    HWND CreateWindowEx(DWORD, const char16_t*, const char16_t*, DWORD, int, int, int, int, HWND) override
    {
        return nullptr;
    }
};

// An unframed window of the default class.
class UnframedWindow final : public KWSWindowBase<KWSWindow> {
public:
    UnframedWindow() : KWSWindowBase(KWS_CORE_NATIVE_TEXT)
    {
        Create(this, KWS_STYLE_VISIBLE, KWS_TYPE_WINDOW, u"u", 0, 0, 30, 30, 0, nullptr, false, nullptr, 0, 0, 0);
    }
};

// A window without a native window of its own, registered like the common dialogs.
class RegisteredWindow final : public KWSWindowBase<KWSWindow> {
public:
    explicit RegisteredWindow(bool* deleted) : KWSWindowBase(KWS_CORE_NATIVE_TEXT), m_deleted(deleted)
    {
        registered = Register(0x80004, this);
    }
    bool registered = false;

private:
    ~RegisteredWindow() override { *m_deleted = true; }
    bool* m_deleted;
};

// The windows the window manager lists now.
std::vector<KOSInterface*> ListedWindows()
{
    KDKPtr<KOSList> list;
    EXPECT_TRUE(Framekit::host->Manager()->GetWindows(0, 0, &list, KWS_WINDOWS_ALL));
    std::vector<KOSInterface*> out;
    KDKPtr<KOSEnumeration> walk;
    list->GetEnumeration(&walk);
    while (walk->HasMoreElements()) {
        KOSInterface* item = nullptr;
        walk->GetNextElement(&item);
        out.push_back(item);
    }
    return out;
}

bool Listed(KWSWindow* window)
{
    for (KOSInterface* item : ListedWindows())
        if (item == static_cast<KOSInterface*>(window)) return true;
    return false;
}

// A native window class of its own, as a platform dialog would have: counts what reaches it.
int g_foreignMessages = 0;
LRESULT ForeignProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CHAR) ++g_foreignMessages;
    return DefWindowProc(hwnd, message, wParam, lParam);
}

HWND MakeForeignWindow(HWND owner, int x, int y, int w, int h)
{
    static const bool registeredClass = [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = &ForeignProc;
        wc.lpszClassName = u"Foreign Test Window";
        return RegisterClass(&wc) != 0;
    }();
    EXPECT_TRUE(registeredClass);
    return kpl::CreateWindowEx(0, u"Foreign Test Window", u"foreign", WS_POPUP | WS_VISIBLE, x, y, w, h, owner,
                               nullptr, nullptr, nullptr);
}

} // namespace

TEST(WindowCore, ARegisteredCoreHasANumberIsListedAndLeavesTheManagerAtTwo)
{
    KWSWindow* other = MakeWindow(0, 0, 40, 40);
    bool deleted = false;
    auto* window = new RegisteredWindow(&deleted);
    ASSERT_TRUE(window->registered);
    EXPECT_FALSE(window->Register(0x80004, window)); // once only
    EXPECT_EQ(window->GetType(), 0x80004u);
    EXPECT_NE(window->GetID(), other->GetID());
    EXPECT_TRUE(Listed(window));
    EXPECT_FALSE(window->IsCreated());

    // It has a caster, but no native window: marshalled operations fail at once.
    EventLog log;
    EXPECT_TRUE(window->AddListener(log.listener.Get()));
    EXPECT_TRUE(window->HasListener(log.listener.Get()));
    EXPECT_FALSE(window->SetVisible(true));
    EXPECT_FALSE(window->SetText(u"x"));
    EXPECT_FALSE(window->CoreSetMenu(other));
    float w = 1, h = 1;
    window->GetSize(&w, &h);
    EXPECT_EQ(w, 0.f);
    EXPECT_EQ(h, 0.f);
    EXPECT_EQ(window->RunModal(other), 0xFFFFFFFFu);
    EXPECT_TRUE(window->RemoveListener(log.listener.Get()));

    // The creator's release (4 to 3) closes nothing; the count then falls to 2 and the manager
    // lets it go.
    window->Release();
    Drain();
    EXPECT_TRUE(deleted);
    EXPECT_FALSE(Listed(window));
    other->Release();
    Drain();
}

TEST(WindowCore, SubclassAdoptsAForeignWindowUntilItIsDestroyedAndPlaceWindowCentresIt)
{
    KWSWindow* owner = MakeWindow(300, 200, 600, 400);
    bool deleted = false;
    auto* window = new RegisteredWindow(&deleted);
    EventLog log;
    ASSERT_TRUE(window->AddListener(log.listener.Get()));

    for (int run = 0; run < 2; ++run) { // a core adopts one window after another
        const HWND foreign = MakeForeignWindow(CoreOf(owner)->GetHandle(), 0, 0, 200, 100);
        ASSERT_NE(foreign, nullptr);
        EXPECT_FALSE(window->Subclass(nullptr));
        ASSERT_TRUE(window->Subclass(foreign));
        EXPECT_FALSE(window->Subclass(foreign)); // already has a window
        EXPECT_TRUE(window->IsCreated());
        EXPECT_EQ(KWSWindowCoreImpl::FindCore(foreign), window);
        EXPECT_EQ(window->GetHandle(), foreign);
        KWSWindow* got = nullptr;
        ASSERT_TRUE(window->GetOwner(&got));
        EXPECT_EQ(got, owner);
        if (got != nullptr) got->Release();

        // Events of the foreign window reach the listeners; its own procedure still runs.
        g_foreignMessages = 0;
        SendMessage(foreign, WM_CHAR, u'q', 0);
        EXPECT_EQ(log.Take(KWS_FAMILY_INPUT), (std::vector<Seen>{{KWS_FAMILY_INPUT, KWS_INPUT_CHARACTER, u'q'}}));
        EXPECT_EQ(g_foreignMessages, 1);

        // Centred over the owner's frame.
        window->PlaceWindow(0x22);
        RECT placed{}, around{};
        GetWindowRect(foreign, &placed);
        GetWindowRect(CoreOf(owner)->GetHandle(), &around);
        EXPECT_NEAR((placed.left + placed.right) / 2, (around.left + around.right) / 2, 1);
        EXPECT_NEAR((placed.top + placed.bottom) / 2, (around.top + around.bottom) / 2, 1);

        // Its end leaves the core without a window, registered and alive.
        DestroyWindow(foreign);
        Drain();
        EXPECT_EQ(log.Take(KWS_FAMILY_STATE).back(), (Seen{KWS_FAMILY_STATE, KWS_STATE_DESTROYED}));
        EXPECT_FALSE(window->IsCreated());
        EXPECT_EQ(KWSWindowCoreImpl::FindCore(foreign), nullptr);
        EXPECT_FALSE(window->SetVisible(true));
        EXPECT_FALSE(window->GetOwner(&got));
        EXPECT_FALSE(deleted);
        EXPECT_TRUE(Listed(window));
    }
    window->RemoveListener(log.listener.Get());
    window->Release();
    Drain();
    EXPECT_TRUE(deleted);
    owner->Release();
    Drain();
}

TEST(WindowCore, MenuBarsBelongToFramedWindowsOnly)
{
    KWSWindow* framed = MakeWindow(0, 0, 100, 80);
    ASSERT_NE(CoreOf(framed)->GetFrameHandle(), nullptr);
    KWSWindow* menu = MakeWindow(0, 0, 10, 10);
    EXPECT_TRUE(CoreOf(framed)->CoreSetMenu(menu));
    EXPECT_EQ(CoreOf(framed)->GetMenuWindow(), menu);
    EXPECT_TRUE(CoreOf(framed)->CoreSetMenu(nullptr));
    auto* unframed = new UnframedWindow;
    ASSERT_TRUE(unframed->IsCreated());
    EXPECT_EQ(unframed->GetFrameHandle(), nullptr);
    EXPECT_FALSE(unframed->CoreSetMenu(menu));
    EXPECT_EQ(unframed->GetMenuWindow(), nullptr);
    unframed->Release();
    menu->Release();
    framed->Release();
    Drain();
}

TEST(WindowCore, TopLevelWindowsGetAHiddenOwnerUnlessTheyAreApplicationWindows)
{
    KWSWindow* plain = MakeWindow(10, 10, 100, 80);
    KWSWindow* app = MakeWindow(10, 10, 100, 80, KWS_STYLE_VISIBLE | KWS_STYLE_APP_WINDOW);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(app, nullptr);
    const HWND hidden = CoreOf(plain)->GetHiddenOwner();
    ASSERT_NE(hidden, nullptr);
    EXPECT_FALSE(IsWindowVisible(hidden));
    EXPECT_EQ(GetWindow(CoreOf(plain)->GetHandle(), GW_OWNER), hidden);
    EXPECT_EQ(CoreOf(app)->GetHiddenOwner(), nullptr);
    EXPECT_EQ(GetWindow(CoreOf(app)->GetHandle(), GW_OWNER), nullptr);
    // Framed: the inner window is a child of the frame, and both lead to the core.
    EXPECT_EQ(GetParent(CoreOf(plain)->GetWindowHandle()), CoreOf(plain)->GetFrameHandle());
    EXPECT_EQ(KWSWindowCoreImpl::FindCore(CoreOf(plain)->GetWindowHandle()), CoreOf(plain));

    // A child window with the tool-window style is a popup owned by its parent, not a child.
    KWSWindow* tool = MakeWindow(0, 0, 20, 20, KWS_STYLE_VISIBLE | KWS_STYLE_TOOL_WINDOW, plain);
    ASSERT_NE(tool, nullptr);
    EXPECT_NE(GetWindowLong(CoreOf(tool)->GetHandle(), GWL_STYLE) & WS_POPUP, 0);
    EXPECT_EQ(GetWindow(CoreOf(tool)->GetHandle(), GW_OWNER), CoreOf(plain)->GetHandle()); // owners are top-level

    const HWND plainFrame = CoreOf(plain)->GetHandle();
    tool->Release();
    app->Release();
    plain->Release();
    Drain();
    EXPECT_FALSE(IsWindow(plainFrame));
    EXPECT_FALSE(IsWindow(hidden));

    // Destroyed directly rather than closed, a window still takes its hidden owner along (left
    // behind, the owner kept the default class registered after the window system stopped).
    KWSWindow* direct = MakeWindow(10, 10, 100, 80);
    ASSERT_NE(direct, nullptr);
    const HWND directOwner = CoreOf(direct)->GetHiddenOwner();
    ASSERT_NE(directOwner, nullptr);
    EXPECT_TRUE(DestroyWindow(CoreOf(direct)->GetHandle()));
    EXPECT_FALSE(IsWindow(directOwner));
    direct->Release();
    Drain();
}

TEST(WindowCore, TheCreatorsReleaseClosesAndAVetoKeepsTheWindow)
{
    KWSWindow* window = MakeWindow(20, 20, 100, 80);
    ASSERT_NE(window, nullptr);
    const HWND frame = CoreOf(window)->GetHandle();
    EventLog log;
    int closeRequests = 0;
    log.onEvent = [&](KOSEvent* event) {
        const KOS_EVENT_DATA* data = event->GetData();
        if (KOSEventGroupOf(data->code) == KWS_FAMILY_CLOSE) {
            ++closeRequests;
            *static_cast<const KWS_CLOSE_EVENT_DATA*>(data)->veto = true;
        }
    };
    ASSERT_TRUE(window->AddListener(log.listener.Get()));

    window->Release(); // 4 -> 3: a close request
    Drain();
    EXPECT_EQ(closeRequests, 1);
    ASSERT_TRUE(IsWindow(frame)); // vetoed: still there, still usable
    EXPECT_TRUE(window->IsVisible());

    log.onEvent = nullptr;
    EXPECT_TRUE(window->Close());
    Drain();
    EXPECT_FALSE(IsWindow(frame));
    EXPECT_EQ(log.Take(KWS_FAMILY_STATE).back(), (Seen{KWS_FAMILY_STATE, KWS_STATE_DESTROYED}));
}

TEST(WindowCore, AFailedNativeCreationLeavesTheWindowNotCreated)
{
    const uint32_t live = Framekit::host->Manager()->GetLiveCount();
    auto* window = new UnmadeWindow;
    EXPECT_FALSE(window->IsCreated());
    EXPECT_EQ(window->GetHandle(), nullptr);
    EXPECT_EQ(window->GetStyle(), 0u);
    EXPECT_FALSE(window->SetVisible(true));
    EXPECT_FALSE(window->Close());
    EXPECT_EQ(Framekit::host->Manager()->GetLiveCount(), live); // never registered
    EXPECT_EQ(window->Release(), 0u);                            // the creator's reference was the only one
}

TEST(WindowCore, AWindowCreatedFromAWorkerThreadExistsWhenTheCallReturns)
{
    KWSWindow* made = nullptr;
    bool existed = false;
    uint32_t ownerThread = 0;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        Framekit::host->Factory()->CreateWindow(u"From a worker", 5, 5, 60, 40, KWS_STYLE_VISIBLE, 0, nullptr, &made);
        if (made != nullptr) {
            existed = IsWindow(CoreOf(made)->GetHandle());
            ownerThread = GetWindowThreadProcessId(CoreOf(made)->GetHandle(), nullptr);
        }
        done = true;
    });
    while (!done) FramekitHost::Pump(5); // the GUI thread serves the worker's call
    worker.join();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(existed);
    EXPECT_EQ(ownerThread, GetCurrentThreadId()); // made on the GUI thread
    made->Release();
    Drain();
}

TEST(WindowCore, NativeCaptionsDropAmpersandsAndTrailingDots)
{
    KWSWindow* window = MakeWindow(0, 0, 50, 50);
    ASSERT_TRUE(window->SetText(u"&Save as..."));
    char16_t caption[64] = {};
    GetWindowText(CoreOf(window)->GetHandle(), caption, 64);
    EXPECT_EQ(std::u16string(caption), u"Save as");
    KDKPtr<KOSString> text;
    ASSERT_TRUE(window->GetText(&text));
    EXPECT_EQ(std::u16string(text->GetBuffer()), u"Save as");
    window->Release();
    Drain();
}

TEST(WindowCore, ModifyStyleRefusesTheBufferBitsAndSwitchesHotKeys)
{
    KWSWindow* window = MakeWindow(0, 0, 50, 50, KWS_STYLE_VISIBLE | KWS_STYLE_DOUBLE_BUFFER);
    EXPECT_EQ(window->GetStyle() & (KWS_STYLE_DOUBLE_BUFFER | KWS_STYLE_WHOLE_BUFFER), KWS_STYLE_DOUBLE_BUFFER);
    EXPECT_FALSE(window->ModifyStyle(0, KWS_STYLE_WHOLE_BUFFER));
    EXPECT_FALSE(window->ModifyStyle(KWS_STYLE_DOUBLE_BUFFER | KWS_STYLE_TOPMOST, 0));
    EXPECT_FALSE(window->IsTopMost());

    EXPECT_TRUE(window->ModifyStyle(0, KWS_STYLE_HOT_KEYS_DISABLED));
    EXPECT_FALSE(window->AreHotKeysEnabled());
    EXPECT_NE(window->GetStyle() & KWS_STYLE_HOT_KEYS_DISABLED, 0u);
    EXPECT_TRUE(window->ModifyStyle(KWS_STYLE_HOT_KEYS_DISABLED, 0));
    EXPECT_TRUE(window->AreHotKeysEnabled());

    EXPECT_TRUE(window->ModifyStyle(0, KWS_STYLE_TOPMOST | KWS_STYLE_CAPTION));
    EXPECT_TRUE(window->IsTopMost());
    EXPECT_NE(window->GetStyle() & KWS_STYLE_CAPTION, 0u);
    // Creation-only bits are left alone.
    EXPECT_TRUE(window->ModifyStyle(0, KWS_STYLE_KEEP_IN_WORK_AREA));
    EXPECT_EQ(window->GetStyle() & KWS_STYLE_KEEP_IN_WORK_AREA, 0u);
    window->Release();
    Drain();
}

TEST(WindowCore, BringForwardTakesOneStepAndIsTrueAtTheTop)
{
    KWSWindow* low = MakeWindow(0, 0, 50, 50, KWS_STYLE_VISIBLE | KWS_STYLE_APP_WINDOW);
    KWSWindow* high = MakeWindow(0, 0, 50, 50, KWS_STYLE_VISIBLE | KWS_STYLE_APP_WINDOW);
    ASSERT_TRUE(high->BringToFront());
    EXPECT_EQ(GetWindow(CoreOf(low)->GetHandle(), GW_HWNDPREV), CoreOf(high)->GetHandle());
    EXPECT_TRUE(low->BringForward());
    EXPECT_EQ(GetWindow(CoreOf(high)->GetHandle(), GW_HWNDPREV), CoreOf(low)->GetHandle());
    low->Release();
    high->Release();
    Drain();
}

TEST(WindowCore, ChildrenForwardTheirEventsToTheParentWhileAskedTo)
{
    KWSWindow* parent = MakeWindow(0, 0, 200, 200);
    KWSWindow* child = MakeWindow(10, 10, 50, 50, KWS_STYLE_VISIBLE | KWS_STYLE_FORWARD_EVENTS, parent);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetParent(CoreOf(child)->GetHandle()), CoreOf(parent)->GetWindowHandle());
    KWSWindow* got = nullptr;
    ASSERT_TRUE(child->GetParent(&got));
    EXPECT_EQ(got, parent);
    got->Release();
    EXPECT_NE(child->GetStyle() & KWS_STYLE_FORWARD_EVENTS, 0u);
    EXPECT_EQ(parent->GetElementCount(), 1u);
    KWSWindow* element = nullptr;
    ASSERT_TRUE(parent->GetElement(u"Test", false, &element)); // the parent's own text comes first
    EXPECT_EQ(element, parent);
    element->Release();

    EventLog log;
    parent->AddListener(log.listener.Get());
    child->SetMaximumSize(40, 40);
    EXPECT_EQ(log.Take(KWS_FAMILY_STATE), (std::vector<Seen>{{KWS_FAMILY_STATE, KWS_STATE_MAXIMUM_SIZE}}));
    ASSERT_TRUE(child->ModifyStyle(KWS_STYLE_FORWARD_EVENTS, 0));
    child->SetMaximumSize(30, 30);
    EXPECT_TRUE(log.Take(KWS_FAMILY_STATE).empty());

    // Without a parent the child becomes a top-level popup; its owner stays.
    ASSERT_TRUE(child->SetParent(nullptr));
    EXPECT_FALSE(child->GetParent(&got));
    EXPECT_NE(GetWindowLong(CoreOf(child)->GetHandle(), GWL_STYLE) & WS_POPUP, 0);
    EXPECT_EQ(parent->GetElementCount(), 0u);
    ASSERT_TRUE(child->GetOwner(&got));
    EXPECT_EQ(got, parent);
    got->Release();
    parent->RemoveListener(log.listener.Get());
    child->Release();
    parent->Release();
    Drain();
}

// A parent that goes while somebody still holds its child: the child goes with it, and the
// parent's end does not wait for it.
TEST(WindowCore, APeerHoldingAChildDoesNotStopItsParentFromGoing)
{
    KWSWindow* parent = MakeWindow(0, 0, 200, 200);
    KWSWindow* child = MakeWindow(10, 10, 50, 50, KWS_STYLE_VISIBLE, parent);
    ASSERT_NE(child, nullptr);
    child->AddRef();
    const HWND parentHandle = CoreOf(parent)->GetWindowHandle();
    parent->Release();
    Drain();
    EXPECT_FALSE(IsWindow(parentHandle));
    child->Release();
    child->Release();
    Drain();
}

TEST(WindowCore, KeepInWorkAreaSnapsToTheEdgesWithinTenPixels)
{
    RECT work{};
    ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
    KWSWindow* window = MakeWindow(100, 100, 200, 100, KWS_STYLE_VISIBLE | KWS_STYLE_KEEP_IN_WORK_AREA);
    KWSWindow* free = MakeWindow(100, 100, 200, 100);
    const struct {
        float x, y;
        float expectedX, expectedY;
    } cases[] = {
        {static_cast<float>(work.left + 9), static_cast<float>(work.top + 50), static_cast<float>(work.left),
         static_cast<float>(work.top + 50)},
        {static_cast<float>(work.left + 10), static_cast<float>(work.top + 10), static_cast<float>(work.left + 10),
         static_cast<float>(work.top + 10)},
        {static_cast<float>(work.right - 205), static_cast<float>(work.bottom - 95), static_cast<float>(work.right - 200),
         static_cast<float>(work.bottom - 100)},
        {-500, 5000, static_cast<float>(work.left), static_cast<float>(work.bottom - 100)},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(window->SetPosition(c.x, c.y));
        ASSERT_TRUE(free->SetPosition(c.x, c.y));
        RECT kept{}, moved{};
        GetWindowRect(CoreOf(window)->GetHandle(), &kept);
        GetWindowRect(CoreOf(free)->GetHandle(), &moved);
        EXPECT_EQ(kept.left, c.expectedX) << c.x << ", " << c.y;
        EXPECT_EQ(kept.top, c.expectedY) << c.x << ", " << c.y;
        EXPECT_EQ(moved.left, static_cast<LONG>(c.x)); // without the style nothing snaps
    }
    window->Release();
    free->Release();
    Drain();
}

TEST(WindowCore, EnablingAndShowStatesReportTheStateReached)
{
    KWSWindow* window = MakeWindow(0, 0, 80, 60, 0); // hidden
    const struct {
        const char* what;
        std::function<bool()> call;
        bool result;
    } steps[] = {
        {"disable an enabled window", [&] { return window->SetEnabled(false); }, true},
        {"disable again", [&] { return window->SetEnabled(false); }, true},
        {"enable", [&] { return window->SetEnabled(true); }, true},
        {"minimize a hidden window", [&] { return window->SetShowState(KWS_SHOW_MINIMIZED); }, true},
        {"maximize", [&] { return window->SetShowState(KWS_SHOW_MAXIMIZED); }, true},
        {"restore", [&] { return window->SetShowState(KWS_SHOW_RESTORE); }, true},
        {"an unknown state", [&] { return window->SetShowState(7); }, false},
    };
    for (const auto& step : steps) EXPECT_EQ(step.call(), step.result) << step.what;
    EXPECT_TRUE(window->IsEnabled());
    EXPECT_EQ(window->GetShowState(), KWS_SHOW_NORMAL);
    ASSERT_TRUE(window->SetShowState(KWS_SHOW_MINIMIZED));
    EXPECT_EQ(window->GetShowState(), KWS_SHOW_MINIMIZED);
    float width = -1, height = -1;
    window->GetSize(&width, &height);
    EXPECT_EQ(width, 0); // a minimized window has no size
    EXPECT_EQ(height, 0);
    window->Release();
    Drain();
}

TEST(WindowCore, PlacementFlagsPositionTheWindowInItsParentOrOnTheScreen)
{
    KWSWindow* parent = MakeWindow(100, 100, 200, 200);
    KWSWindow* child = nullptr;
    ASSERT_TRUE(Framekit::host->Factory()->CreateWindow(u"c", 0, 0, 50, 40, KWS_STYLE_VISIBLE, 0x22, parent, &child));
    float x = -1, y = -1;
    child->GetPosition(&x, &y);
    RECT client{};
    GetClientRect(CoreOf(parent)->GetWindowHandle(), &client);
    EXPECT_EQ(x, (client.right - 50) / 2); // centred in the parent's client area
    EXPECT_EQ(y, (client.bottom - 40) / 2);

    RECT work{};
    ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
    KWSWindow* corner = nullptr;
    ASSERT_TRUE(Framekit::host->Factory()->CreateWindow(u"d", 0, 0, 50, 40, KWS_STYLE_VISIBLE, 0x44, nullptr, &corner));
    corner->GetPosition(&x, &y);
    EXPECT_EQ(x, work.right - 50); // bottom right of the primary work area
    EXPECT_EQ(y, work.bottom - 40);
    for (KWSWindow* w : {child, corner, parent}) w->Release();
    Drain();
}

TEST(WindowCore, DuringShutDownCloseWaitsUntilTheWindowIsGone)
{
    for (const bool shuttingDown : {false, true}) {
        KWSModule().shuttingDown = shuttingDown ? +[] { return true; } : +[] { return false; };
        KWSWindow* window = MakeWindow(0, 0, 40, 40);
        const HWND frame = CoreOf(window)->GetHandle();
        window->Release(); // the creator's release closes
        EXPECT_EQ(IsWindow(frame), !shuttingDown) << "shutting down " << shuttingDown;
        Drain();
        EXPECT_FALSE(IsWindow(frame));
    }
    KWSModule().shuttingDown = nullptr;
}

TEST(WindowCore, FullScreenCoversTheMonitorAndComesBack)
{
    KWSWindow* window = MakeWindow(50, 60, 100, 80, KWS_STYLE_VISIBLE | KWS_STYLE_CAPTION);
    const HWND frame = CoreOf(window)->GetHandle();
    RECT before{};
    GetWindowRect(frame, &before);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfo(MonitorFromWindow(frame, MONITOR_DEFAULTTONEAREST), &info));

    ASSERT_TRUE(window->SetFullScreen(true, KWS_MONITOR_OF_WINDOW));
    EXPECT_TRUE(window->IsFullScreen());
    EXPECT_TRUE(window->SetFullScreen(true, KWS_MONITOR_OF_WINDOW)); // already
    RECT full{};
    GetWindowRect(frame, &full);
    EXPECT_EQ(full.left, info.rcMonitor.left);
    EXPECT_EQ(full.right, info.rcMonitor.right);
    EXPECT_EQ(full.bottom, info.rcMonitor.bottom);
    EXPECT_TRUE(window->IsVisible());
    EXPECT_EQ(window->GetStyle() & KWS_STYLE_CAPTION, 0u);
    EXPECT_FALSE(window->SetBounds(0, 0, 10, 10));
    EXPECT_FALSE(window->ModifyStyle(0, KWS_STYLE_TOPMOST));
    EXPECT_TRUE(window->ModifyStyle(0, KWS_STYLE_COLLECT_POINTS)); // core-only bits still change

    ASSERT_TRUE(window->SetFullScreen(false, 0));
    EXPECT_FALSE(window->IsFullScreen());
    RECT after{};
    GetWindowRect(frame, &after);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right, before.right);
    EXPECT_EQ(after.bottom, before.bottom);
    EXPECT_TRUE(window->IsVisible());
    EXPECT_NE(window->GetStyle() & KWS_STYLE_CAPTION, 0u);
    window->Release();
    Drain();
}

TEST(WindowCore, FullScreenOverTheVirtualScreenCoversEveryMonitor)
{
    SetHeadlessMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, {{1920, 0, 3200, 1200}, {1920, 0, 3200, 1200}}});
    KWSWindow* window = MakeWindow(50, 60, 100, 80, KWS_STYLE_CAPTION);
    const HWND frame = CoreOf(window)->GetHandle();
    RECT before{};
    GetWindowRect(frame, &before);
    ASSERT_TRUE(window->SetFullScreen(true, KWS_MONITOR_VIRTUAL_SCREEN));
    EXPECT_TRUE(window->IsFullScreen());
    RECT full{};
    GetWindowRect(frame, &full);
    EXPECT_EQ(full.left, 0);
    EXPECT_EQ(full.top, 0);
    EXPECT_EQ(full.right, 3200);
    EXPECT_EQ(full.bottom, 1200);
    // Leaving full screen keeps a hidden window hidden.
    window->SetVisible(false);
    ASSERT_TRUE(window->SetFullScreen(false, KWS_MONITOR_OF_WINDOW));
    EXPECT_FALSE(window->IsVisible());
    GetWindowRect(frame, &full);
    EXPECT_EQ(full.left, before.left);
    EXPECT_EQ(full.right, before.right);
    window->Release();
    Drain();
    SetHeadlessMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}});
}

namespace {

// The system-menu commands of a window, in menu order; 0 stands for a separator.
std::vector<UINT> SystemMenuIds(HWND hwnd)
{
    std::vector<UINT> ids;
    const HMENU menu = GetSystemMenu(hwnd, false);
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        const UINT id = GetMenuItemID(menu, i);
        ids.push_back(id == 0xFFFFFFFF ? 0 : id);
    }
    return ids;
}

bool Offers(const std::vector<UINT>& ids, WPARAM command)
{
    return std::find(ids.begin(), ids.end(), static_cast<UINT>(command)) != ids.end();
}

} // namespace

TEST(WindowCore, TheSystemMenuOffersOnlyWhatTheStyleHasAndFollowsStyleChanges)
{
    KWSWindow* window = MakeWindow(0, 0, 80, 60, KWS_STYLE_VISIBLE | KWS_STYLE_CAPTION);
    const HWND outer = CoreOf(window)->GetHandle();
    auto ids = SystemMenuIds(outer);
    for (WPARAM gone : {SC_MAXIMIZE, SC_MINIMIZE, SC_RESTORE}) EXPECT_FALSE(Offers(ids, gone)) << gone;
    ASSERT_FALSE(ids.empty());
    // No separator first, last or twice in a row.
    EXPECT_NE(ids.front(), 0u);
    EXPECT_NE(ids.back(), 0u);
    for (size_t i = 1; i < ids.size(); ++i) EXPECT_FALSE(ids[i] == 0 && ids[i - 1] == 0);

    ASSERT_TRUE(window->ModifyStyle(0, KWS_STYLE_MINIMIZE_BOX | KWS_STYLE_MAXIMIZE_BOX));
    ids = SystemMenuIds(outer);
    for (WPARAM back : {SC_MAXIMIZE, SC_MINIMIZE, SC_RESTORE}) EXPECT_TRUE(Offers(ids, back)) << back;
    ASSERT_TRUE(window->ModifyStyle(KWS_STYLE_MAXIMIZE_BOX, 0));
    ids = SystemMenuIds(outer);
    EXPECT_FALSE(Offers(ids, SC_MAXIMIZE));
    EXPECT_TRUE(Offers(ids, SC_RESTORE));
    window->Release();
    Drain();
}
