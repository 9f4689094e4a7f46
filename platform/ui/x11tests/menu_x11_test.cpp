// Menus under a real X server: a popup opens as its own top-most X window and an item is picked
// with a click injected through XTest; F10 typed with xdotool opens a window's menu bar.
#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include "kpl/display.h"
#include "kpl/input.h"
#include "kpl/menu.h"
#include "kpl/thread.h"
#include "kpl/monitor.h"
#include "kpl/time.h"
#include "kpl/window.h"
#include "OwnWindow.h"
#include "ShellCommand.h"

using namespace kpl;

namespace {

constexpr UINT_PTR kClickTimer = 5;
HWND g_popupSeen = nullptr;
RECT g_popupRect{};
bool g_clicked = false;

void XTestClick(int x, int y)
{
    INPUT in[3]{};
    for (INPUT& i : in) {
        i.type = INPUT_MOUSE;
        i.mi.dx = static_cast<LONG>(std::lround(x * 65535.0 / GetSystemMetrics(SM_CXSCREEN)));
        i.mi.dy = static_cast<LONG>(std::lround(y * 65535.0 / GetSystemMetrics(SM_CYSCREEN)));
        i.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
    }
    in[1].mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
    in[2].mi.dwFlags |= MOUSEEVENTF_LEFTUP;
    EXPECT_EQ(SendInput(3, in, sizeof(INPUT)), 3u);
}

// Once the menu shows (the timer runs inside the menu's loop), clicks its second item.
LRESULT OwnerProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_TIMER && w == kClickTimer) {
        HWND popup = FindOwnWindow(POPUPMENU_CLASS);
        if (popup && IsWindowVisible(popup) && !g_clicked) {
            g_clicked = true;
            g_popupSeen = popup;
            GetWindowRect(popup, &g_popupRect);
            XTestClick(g_popupRect.left + 30, g_popupRect.top + 1 + 20 + 10);
        }
        return 0;
    }
    if (m == WM_MEASUREITEM) {
        auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
        mis->itemWidth = 120;
        mis->itemHeight = 20;
        return TRUE;
    }
    if (m == WM_DRAWITEM) return TRUE;
    return DefWindowProc(h, m, w, l);
}

TEST(X11Menu, PopupMenuItemPickedWithAnXTestClick)
{
    SelectDisplayBackend(DisplayBackend::X11);
    if (CurrentDisplayBackend() != DisplayBackend::X11) GTEST_SKIP() << "no X display";

    const std::u16string cls = u"kpl.x11.menu.owner";
    WNDCLASSEX wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = cls.c_str();
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
    ASSERT_NE(RegisterClassEx(&wc), 0);
    HWND owner = CreateWindowEx(0, cls.c_str(), u"menu owner", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    SetForegroundWindow(owner);

    HMENU menu = CreatePopupMenu();
    for (UINT id : {501u, 502u, 503u}) ASSERT_TRUE(AppendMenuW(menu, MF_OWNERDRAW, id, nullptr));
    SetTimer(owner, kClickTimer, 100, nullptr);
    const uint64_t start = GetTickCount64();
    const BOOL chosen = TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_NONOTIFY, 150, 150, owner, nullptr);
    KillTimer(owner, kClickTimer);

    EXPECT_TRUE(g_clicked) << "the menu never showed";
    EXPECT_EQ(chosen, 502);
    EXPECT_LT(GetTickCount64() - start, 10000u);
    EXPECT_EQ(g_popupRect.left, 150);
    EXPECT_EQ(g_popupRect.top, 150);
    EXPECT_FALSE(IsWindow(g_popupSeen)); // closed with the tracking
    DestroyMenu(menu);
    DestroyWindow(owner);
}

constexpr UINT_PTR kBarTimer = 6;
RECT g_barPopupRect{};
bool BarPopupSeen() { return g_barPopupRect.right > g_barPopupRect.left; }

// Once the bar's popup shows, notes where it is and closes the menu.
LRESULT BarOwnerProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_TIMER && w == kBarTimer) {
        HWND popup = FindOwnWindow(POPUPMENU_CLASS);
        if (popup && IsWindowVisible(popup) && !BarPopupSeen()) {
            GetWindowRect(popup, &g_barPopupRect);
            EndMenu();
        }
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

TEST(X11Menu, F10FromXdotoolOpensTheFirstMenuOfTheBar)
{
    SelectDisplayBackend(DisplayBackend::X11);
    if (CurrentDisplayBackend() != DisplayBackend::X11) GTEST_SKIP() << "no X display";
    if (RunCommandStatus("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";

    const std::u16string cls = u"kpl.x11.menubar.owner";
    WNDCLASSEX wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = BarOwnerProc;
    wc.lpszClassName = cls.c_str();
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
    ASSERT_NE(RegisterClassEx(&wc), 0);
    HWND owner = CreateWindowEx(0, cls.c_str(), u"menu bar owner", WS_POPUP | WS_VISIBLE, 200, 120, 300, 200,
                                nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    HMENU file = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuW(file, MF_STRING, 601, u"&Open"));
    HMENU bar = CreateMenu();
    ASSERT_TRUE(AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File"));
    ASSERT_TRUE(SetMenu(owner, bar));
    SetForegroundWindow(owner);
    UpdateWindow(owner);
    RECT item{};
    ASSERT_TRUE(GetMenuItemRect(owner, bar, 0, &item));

    SetTimer(owner, kBarTimer, 50, nullptr);
    EXPECT_EQ(RunCommandStatus("xdotool key F10"), 0);
    const uint64_t end = GetTickCount64() + 10000;
    while (!BarPopupSeen() && GetTickCount64() < end) {
        MsgWaitForMultipleObjects(0, nullptr, false, 20, QS_ALLINPUT);
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    KillTimer(owner, kBarTimer);

    ASSERT_TRUE(BarPopupSeen()) << "F10 opened no menu";
    EXPECT_EQ(g_barPopupRect.left, item.left);
    EXPECT_EQ(g_barPopupRect.top, item.bottom); // it hangs from the File item
    DestroyWindow(owner);
    DestroyMenu(bar);
    UnregisterClass(cls.c_str(), nullptr);
}

constexpr UINT_PTR kOutsideTimer = 7, kGiveUpTimer = 8;
const char* g_outsideAction = nullptr;
bool g_outsideDone = false;
bool g_gaveUp = false;

// Once the menu shows, acts with xdotool on the desktop, away from every window of this program;
// a menu still open long after is closed by the test itself.
LRESULT OutsideOwnerProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_TIMER && w == kOutsideTimer) {
        HWND popup = FindOwnWindow(POPUPMENU_CLASS);
        if (popup && IsWindowVisible(popup) && !g_outsideDone) {
            g_outsideDone = true;
            EXPECT_EQ(RunCommandStatus(std::string("xdotool mousemove 5 5 ") + g_outsideAction), 0);
        }
        return 0;
    }
    if (m == WM_TIMER && w == kGiveUpTimer) {
        g_gaveUp = true;
        EndMenu();
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

// A menu whose owner is a hidden window (as the tray icon's is): no window of the program is
// active nor has the display's focus, yet a press elsewhere on the screen or Escape closes it.
TEST(X11Menu, APopupMenuOfAHiddenOwnerClosesOnAPressOutsideAndOnEscape)
{
    SelectDisplayBackend(DisplayBackend::X11);
    if (CurrentDisplayBackend() != DisplayBackend::X11) GTEST_SKIP() << "no X display";
    if (RunCommandStatus("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool is not installed";

    const std::u16string cls = u"kpl.x11.menu.hidden.owner";
    WNDCLASSEX wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = OutsideOwnerProc;
    wc.lpszClassName = cls.c_str();
    ASSERT_NE(RegisterClassEx(&wc), 0);
    HWND owner = CreateWindowEx(0, cls.c_str(), u"tray owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    HMENU menu = CreatePopupMenu();
    for (UINT id : {701u, 702u}) ASSERT_TRUE(AppendMenuW(menu, MF_STRING, id, id == 701 ? u"First" : u"Second"));

    for (const char* action : {"click 1", "click 3", "key Escape"}) {
        SCOPED_TRACE(action);
        g_outsideAction = action;
        g_outsideDone = g_gaveUp = false;
        SetTimer(owner, kOutsideTimer, 50, nullptr);
        SetTimer(owner, kGiveUpTimer, 8000, nullptr);
        const BOOL chosen = TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_NONOTIFY, 300, 300, owner, nullptr);
        KillTimer(owner, kOutsideTimer);
        KillTimer(owner, kGiveUpTimer);
        EXPECT_TRUE(g_outsideDone) << "the menu never showed";
        EXPECT_FALSE(g_gaveUp) << "the menu stayed open";
        EXPECT_EQ(chosen, 0);
        EXPECT_EQ(FindOwnWindow(POPUPMENU_CLASS), nullptr);
    }
    DestroyMenu(menu);
    DestroyWindow(owner);
    UnregisterClass(cls.c_str(), nullptr);
}

} // namespace

namespace {

// Another client that types Escape the moment a window that no window manager handles maps on
// the screen: a teacher pressing the key as soon as a menu shows.
class EscapeOnMap {
public:
    EscapeOnMap()
    {
        m_c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_c)) return;
        const xcb_setup_t* setup = xcb_get_setup(m_c);
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, xcb_setup_roots_iterator(setup).data->root, XCB_CW_EVENT_MASK, &mask);
        const auto keys = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        xcb_get_keyboard_mapping_reply_t* map =
            xcb_get_keyboard_mapping_reply(m_c, xcb_get_keyboard_mapping(m_c, setup->min_keycode, keys), nullptr);
        if (map) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
            const int count = xcb_get_keyboard_mapping_keysyms_length(map);
            constexpr xcb_keysym_t kEscape = 0xff1b;
            for (int i = 0; i < count && m_escape == 0 && map->keysyms_per_keycode > 0; ++i)
                if (syms[i] == kEscape) m_escape = static_cast<uint8_t>(setup->min_keycode + i / map->keysyms_per_keycode);
            free(map);
        }
        free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); // watching from here on
        m_thread = std::thread([this] { Watch(); });
    }
    ~EscapeOnMap()
    {
        if (m_thread.joinable()) m_thread.join();
        if (m_c) xcb_disconnect(m_c);
    }
    bool Ok() const { return m_thread.joinable() && m_escape != 0; }
    bool Typed() const { return m_typed; }

private:
    void Watch()
    {
        const uint64_t end = GetTickCount64() + 10000;
        while (GetTickCount64() < end) {
            xcb_generic_event_t* e = xcb_poll_for_event(m_c);
            if (!e) {
                if (xcb_connection_has_error(m_c)) return;
                Sleep(1);
                continue;
            }
            const bool popup = (e->response_type & 0x7F) == XCB_MAP_NOTIFY &&
                               reinterpret_cast<xcb_map_notify_event_t*>(e)->override_redirect;
            free(e);
            if (!popup) continue;
            m_typed = true; // before the key: the menu may close before the server answers
            xcb_test_fake_input(m_c, XCB_KEY_PRESS, m_escape, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            xcb_test_fake_input(m_c, XCB_KEY_RELEASE, m_escape, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
            return;
        }
    }

    xcb_connection_t* m_c = nullptr;
    uint8_t m_escape = 0;
    std::atomic<bool> m_typed{false};
    std::thread m_thread;
};

constexpr UINT_PTR kLateTimer = 9;
bool g_lateGaveUp = false;

LRESULT LateOwnerProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_TIMER && w == kLateTimer) {
        g_lateGaveUp = true;
        EndMenu();
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

// Escape typed by another client the moment the popup maps, before the menu's loop has run,
// closes the menu: the key pressed once the menu is on the screen is the menu's, whether its owner
// has the display's focus or is hidden (as a tray icon's is) and another window has it.
TEST(X11Menu, EscapeTypedAsSoonAsThePopupShowsClosesIt)
{
    SelectDisplayBackend(DisplayBackend::X11);
    if (CurrentDisplayBackend() != DisplayBackend::X11) GTEST_SKIP() << "no X display";

    const std::u16string cls = u"kpl.x11.menu.escape.owner";
    WNDCLASSEX wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = LateOwnerProc;
    wc.lpszClassName = cls.c_str();
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
    ASSERT_NE(RegisterClassEx(&wc), 0);
    HMENU menu = CreatePopupMenu();
    for (UINT id : {801u, 802u}) ASSERT_TRUE(AppendMenuW(menu, MF_STRING, id, id == 801 ? u"First" : u"Second"));

    for (const bool shown : {true, false}) {
        HWND owner = CreateWindowEx(0, cls.c_str(), u"escape owner", WS_POPUP | (shown ? WS_VISIBLE : 0), 100, 100,
                                    300, 200, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(owner, nullptr);
        if (shown) SetForegroundWindow(owner);
        // Each round a new race between the key and the menu's taking of the keyboard.
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(std::string(shown ? "shown owner, round " : "hidden owner, round ") + std::to_string(round));
            EscapeOnMap typist;
            ASSERT_TRUE(typist.Ok());
            g_lateGaveUp = false;
            SetTimer(owner, kLateTimer, 8000, nullptr);
            const BOOL chosen = TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_NONOTIFY, 150, 150, owner, nullptr);
            KillTimer(owner, kLateTimer);
            EXPECT_TRUE(typist.Typed()) << "the menu never showed";
            EXPECT_FALSE(g_lateGaveUp) << "Escape did not close the menu";
            EXPECT_EQ(chosen, 0);
            if (HasFailure()) break;
        }
        DestroyWindow(owner);
        if (HasFailure()) break;
    }
    DestroyMenu(menu);
    UnregisterClass(cls.c_str(), nullptr);
}

} // namespace
