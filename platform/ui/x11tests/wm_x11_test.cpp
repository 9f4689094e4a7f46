// Stacking and focus of the X11 backend's windows, the same with a window manager and without
// one: a window that never activates never takes the focus from another program; a top-most
// window stays above a full-screen window; a box owned by a full-screen window (top-most, or a
// caption-less popup) comes above it, offers no maximize, and its disabled owner takes no clicks; when a window that another program's window
// handed the focus to goes away, that window has the focus again. The cases run on the display
// as it is given: the test is meant to run both under a window manager and without one.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kpl/display.h"
#include "kpl/gdi.h"
#include "kpl/input.h"
#include "kpl/monitor.h"
#include "kpl/time.h"
#include "kpl/window.h"

using namespace kpl;

// Named: the program's files compile together.
namespace wm_test {

std::mutex g_lock;
std::vector<HWND> g_clicked; // windows that had WM_LBUTTONDOWN

LRESULT ClickProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_LBUTTONDOWN) {
        std::lock_guard lk(g_lock);
        g_clicked.push_back(h);
    }
    return DefWindowProc(h, m, w, l);
}

void PumpOnce()
{
    MsgWaitForMultipleObjects(0, nullptr, false, 10, QS_ALLINPUT);
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

// Pumps this thread's messages until `done` holds or `seconds` pass; whether it held.
bool PumpUntil(const std::function<bool()>& done, double seconds = 5)
{
    const uint64_t end = GetTickCount64() + static_cast<uint64_t>(seconds * 1000);
    while (GetTickCount64() < end) {
        if (done()) return true;
        PumpOnce();
    }
    return done();
}

// Pumps for `seconds` and says whether `holds` held all along (a thing that must not happen).
bool HoldsThroughout(const std::function<bool()>& holds, double seconds)
{
    const uint64_t end = GetTickCount64() + static_cast<uint64_t>(seconds * 1000);
    while (GetTickCount64() < end) {
        if (!holds()) return false;
        PumpOnce();
    }
    return holds();
}

// The test's own view of the display: another program's window, the focus, the screen's pixels,
// and the window manager.
class Display {
public:
    Display()
    {
        c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) return;
        screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        root = screen->root;
    }
    ~Display() { xcb_disconnect(c); }
    bool Ok() const { return screen != nullptr; }

    xcb_atom_t Atom(const char* name)
    {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = r != nullptr ? r->atom : XCB_NONE;
        free(r);
        return atom;
    }

    // A window manager names a window of its own on the root, which names itself (a property
    // left behind by one that ended names a window that is gone).
    bool HasWindowManager()
    {
        const xcb_atom_t check = Atom("_NET_SUPPORTING_WM_CHECK");
        const auto named = [&](xcb_window_t on) {
            xcb_get_property_reply_t* r =
                xcb_get_property_reply(c, xcb_get_property(c, 0, on, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
            xcb_window_t window = XCB_NONE;
            if (r != nullptr && xcb_get_property_value_length(r) == 4)
                window = *static_cast<const xcb_window_t*>(xcb_get_property_value(r));
            free(r);
            return window;
        };
        const xcb_window_t own = named(root);
        return own != XCB_NONE && named(own) == own;
    }
    xcb_window_t Focus()
    {
        xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        const xcb_window_t focus = r != nullptr ? r->focus : XCB_NONE;
        free(r);
        return focus;
    }
    std::string Title(xcb_window_t window)
    {
        xcb_get_property_reply_t* r =
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 256), nullptr);
        std::string title;
        if (r != nullptr)
            title.assign(static_cast<const char*>(xcb_get_property_value(r)),
                         static_cast<size_t>(xcb_get_property_value_length(r)));
        free(r);
        return title;
    }
    std::string FocusTitle() { return Title(Focus()); }
    // A screen pixel as 0xRRGGBB.
    uint32_t Pixel(int x, int y)
    {
        xcb_get_image_reply_t* r = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<int16_t>(x), static_cast<int16_t>(y), 1, 1, ~0u),
            nullptr);
        uint32_t pixel = 0xFFFFFFFF;
        if (r != nullptr && xcb_get_image_data_length(r) >= 4) {
            const uint8_t* d = xcb_get_image_data(r);
            pixel = (uint32_t(d[2]) << 16) | (uint32_t(d[1]) << 8) | d[0];
        }
        free(r);
        return pixel;
    }
    // A 32-bit property of a window, empty when it has none.
    std::vector<uint32_t> Property(xcb_window_t window, const char* name)
    {
        xcb_get_property_reply_t* r =
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
        std::vector<uint32_t> values;
        if (r != nullptr && r->format == 32) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
            values.assign(v, v + xcb_get_property_value_length(r) / 4);
        }
        free(r);
        return values;
    }
    // A top-level window titled `title` (a window manager's frame holds it one level down).
    xcb_window_t Find(const std::string& title)
    {
        std::function<xcb_window_t(xcb_window_t, int)> search = [&](xcb_window_t parent, int depth) -> xcb_window_t {
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr);
            if (tree == nullptr) return XCB_NONE;
            const xcb_window_t* children = xcb_query_tree_children(tree);
            xcb_window_t found = XCB_NONE;
            for (int i = 0; i < xcb_query_tree_children_length(tree) && found == XCB_NONE; ++i) {
                if (Title(children[i]) == title) found = children[i];
                else if (depth < 2) found = search(children[i], depth + 1);
            }
            free(tree);
            return found;
        };
        return search(root, 0);
    }

    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_window_t root = XCB_NONE;
};

// Another program's window with the keyboard focus, as a terminal the teacher types into.
class OtherProgram {
public:
    // `above`: the window asks to stay above the others (_NET_WM_STATE_ABOVE), as a top-most window does.
    explicit OtherProgram(const std::string& title, bool above = false)
    {
        c = xcb_connect(nullptr, nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        window = xcb_generate_id(c);
        const uint32_t values[] = {0x00FF00};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 900, 600, 300, 200, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            static_cast<uint32_t>(title.size()), title.data());
        // It takes the focus, and was typed into a moment ago.
        const uint32_t hints[9] = {1, 1, 0, 0, 0, 0, 0, 0, 0};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
        userTime = Atom("_NET_WM_USER_TIME");
        activeWindow = Atom("_NET_ACTIVE_WINDOW");
        Typed();
        if (above) {
            const xcb_atom_t state = Atom("_NET_WM_STATE_ABOVE");
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, Atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 1, &state);
        }
        xcb_map_window(c, window);
        xcb_flush(c);
    }
    ~OtherProgram() { xcb_disconnect(c); }
    bool Viewable()
    {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        const bool viewable = a != nullptr && a->map_state == XCB_MAP_STATE_VIEWABLE;
        free(a);
        return viewable;
    }
    // Takes the focus as a click would: through the window manager when there is one.
    void TakeFocus(bool managed)
    {
        Typed();
        if (managed) {
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = window;
            message.type = activeWindow;
            message.data.data32[0] = 2; // from a pager: the user asked for it
            message.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(c, 0, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&message));
        } else {
            xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        }
        xcb_flush(c);
    }
    bool Focused()
    {
        xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        const bool focused = r != nullptr && r->focus == window;
        free(r);
        return focused;
    }
    xcb_connection_t* c;
    xcb_window_t window;

private:
    xcb_atom_t Atom(const char* name)
    {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = r != nullptr ? r->atom : XCB_NONE;
        free(r);
        return atom;
    }
    // A user time, as a terminal sets one for each key typed.
    void Typed()
    {
        const uint32_t time = ++m_time;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, userTime, XCB_ATOM_CARDINAL, 32, 1, &time);
    }
    uint32_t m_time = 1000;
    xcb_atom_t userTime = XCB_NONE, activeWindow = XCB_NONE;
};

constexpr uint32_t kBlue = 0x0078D7;  // COLOR_HIGHLIGHT
constexpr uint32_t kBlack = 0x000000; // COLOR_WINDOWTEXT

HBRUSH SystemBrush(int index) { return reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(index + 1)); }

void RegisterClasses()
{
    static bool done = false;
    if (done) return;
    done = true;
    WNDCLASSEX wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = ClickProc;
    wc.lpszClassName = u"kpl.wm.blue";
    wc.hbrBackground = SystemBrush(COLOR_HIGHLIGHT);
    RegisterClassEx(&wc);
    wc.lpszClassName = u"kpl.wm.black";
    wc.hbrBackground = SystemBrush(COLOR_WINDOWTEXT);
    RegisterClassEx(&wc);
}

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

struct Context {
    Display& display;
    std::string name; // a prefix of the titles, unique to the case
    bool managed;     // a window manager runs
};

// A window that never activates, top-most with the layer's own caption (the tools palette) or
// plain and framed by the window manager, is shown while another program has the focus: the
// focus stays there, and the window manager is told that the window takes none.
void NoActivateWindowsNeverTakeTheFocus(Context& ctx)
{
    OtherProgram other(ctx.name + "-terminal");
    ASSERT_TRUE(PumpUntil([&] { return other.Viewable(); }));
    other.TakeFocus(ctx.managed);
    ASSERT_TRUE(PumpUntil([&] { return other.Focused(); }));
    // Like the program's windows, these have a hidden owner.
    HWND hiddenOwner = CreateWindowEx(0, u"kpl.wm.blue", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    struct Kind {
        const char* what;
        DWORD exStyle, style;
    };
    const Kind kinds[] = {
        {"palette", WS_EX_NOACTIVATE | WS_EX_TOPMOST | WS_EX_TOOLWINDOW, WS_CAPTION | WS_SYSMENU},
        {"framed", WS_EX_NOACTIVATE, WS_CAPTION | WS_SYSMENU},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.what);
        const std::string title = ctx.name + "-" + kind.what;
        HWND w = CreateWindowEx(kind.exStyle, u"kpl.wm.black", Wide(title).c_str(), kind.style, 100, 100, 200, 150,
                                hiddenOwner, nullptr, nullptr, nullptr);
        ASSERT_NE(w, nullptr);
        ShowWindow(w, SW_SHOW);
        xcb_window_t id = XCB_NONE;
        ASSERT_TRUE(PumpUntil([&] { return (id = ctx.display.Find(title)) != XCB_NONE && ctx.display.Pixel(150, 160) == kBlack; }));
        EXPECT_TRUE(HoldsThroughout([&] { return ctx.display.Focus() == other.window; }, 0.5))
            << "the focus went to \"" << ctx.display.FocusTitle() << "\"";
        const std::vector<uint32_t> hints = ctx.display.Property(id, "WM_HINTS");
        ASSERT_GE(hints.size(), 2u);
        EXPECT_TRUE(hints[0] & 1) << "no input hint";
        EXPECT_EQ(hints[1], 0u) << "the window says it takes the focus";
        // A click on it does not take the focus either.
        INPUT click[3]{};
        click[0].type = click[1].type = click[2].type = INPUT_MOUSE;
        click[0].mi.dx = 150 * 65535 / ctx.display.screen->width_in_pixels;
        click[0].mi.dy = 180 * 65535 / ctx.display.screen->height_in_pixels;
        click[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        click[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        click[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
        {
            std::lock_guard lk(g_lock);
            g_clicked.clear();
        }
        SendInput(3, click, sizeof(INPUT));
        EXPECT_TRUE(PumpUntil([&] {
            std::lock_guard lk(g_lock);
            return !g_clicked.empty();
        })) << "the click did not arrive";
        EXPECT_TRUE(HoldsThroughout([&] { return ctx.display.Focus() == other.window; }, 0.3))
            << "a click gave the focus to \"" << ctx.display.FocusTitle() << "\"";
        DestroyWindow(w);
    }
    DestroyWindow(hiddenOwner);
}

// A full-screen window opened after a top-most one, and activated, stays below it.
void TopMostWindowsStayAboveAFullScreenWindow(Context& ctx)
{
    const std::string title = ctx.name + "-palette";
    HWND palette = CreateWindowEx(WS_EX_NOACTIVATE | WS_EX_TOPMOST | WS_EX_TOOLWINDOW, u"kpl.wm.black",
                                  Wide(title).c_str(), WS_CAPTION | WS_SYSMENU, 100, 100, 200, 150, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(palette, nullptr);
    ShowWindow(palette, SW_SHOWNOACTIVATE);
    ASSERT_TRUE(PumpUntil([&] { return ctx.display.Pixel(150, 160) == kBlack; }));
    const int width = ctx.display.screen->width_in_pixels, height = ctx.display.screen->height_in_pixels;
    HWND full = CreateWindowEx(WS_EX_APPWINDOW, u"kpl.wm.blue", Wide(ctx.name + "-full").c_str(), 0, 0, 0, width, height,
                               nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(full, nullptr);
    ShowWindow(full, SW_SHOW);
    SetForegroundWindow(full);
    ASSERT_TRUE(PumpUntil([&] { return ctx.display.Pixel(width - 10, height - 10) == kBlue; }));
    ASSERT_TRUE(PumpUntil([&] { return ctx.display.FocusTitle() == ctx.name + "-full"; }))
        << "the full-screen window did not get the focus";
    EXPECT_TRUE(HoldsThroughout([&] { return ctx.display.Pixel(150, 160) == kBlack; }, 0.5))
        << "the full-screen window covers the top-most one";
    // Full screen as the window manager knows it, and still in place.
    const xcb_window_t id = ctx.display.Find(ctx.name + "-full");
    const std::vector<uint32_t> states = ctx.display.Property(id, "_NET_WM_STATE");
    const xcb_atom_t fullScreen = ctx.display.Atom("_NET_WM_STATE_FULLSCREEN");
    EXPECT_NE(std::find(states.begin(), states.end(), fullScreen), states.end());
    RECT r{};
    GetWindowRect(full, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    DestroyWindow(full);
    DestroyWindow(palette);
}

// A full-screen window opens a box and refuses input while it is open: the box shows above it and
// has the focus, and a click on the owner beside the box reaches nobody. The owner is a top-most
// window, or a caption-less popup (a program's own full screen, which a window manager would
// stack above every box it manages if it left the popup unmanaged). The box offers neither
// sizing, minimize nor maximize to the window manager.
void AModalBoxComesAboveItsOwner(Context& ctx)
{
    const int width = ctx.display.screen->width_in_pixels, height = ctx.display.screen->height_in_pixels;
    struct Owner {
        const char* what;
        DWORD exStyle, style;
    };
    const Owner owners[] = {{"top-most", WS_EX_TOPMOST, 0}, {"popup", 0, WS_POPUP}};
    for (const Owner& kind : owners) {
        SCOPED_TRACE(kind.what);
        const std::string ownerTitle = ctx.name + "-owner-" + kind.what;
        HWND owner = CreateWindowEx(kind.exStyle, u"kpl.wm.blue", Wide(ownerTitle).c_str(), kind.style, 0, 0, width,
                                    height, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(owner, nullptr);
        ShowWindow(owner, SW_SHOW);
        SetForegroundWindow(owner);
        ASSERT_TRUE(PumpUntil([&] { return ctx.display.Pixel(width / 2, height / 2) == kBlue; }));
        ASSERT_TRUE(PumpUntil([&] { return ctx.display.FocusTitle() == ownerTitle; }))
            << "the owner did not get the focus; it is on \"" << ctx.display.FocusTitle() << "\"";
        const std::string title = ctx.name + "-box-" + kind.what;
        HWND box = CreateWindowEx(WS_EX_DLGMODALFRAME, u"kpl.wm.black", Wide(title).c_str(),
                                  WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, width / 2 - 150, height / 2 - 100,
                                  300, 200, owner, nullptr, nullptr, nullptr);
        ASSERT_NE(box, nullptr);
        EnableWindow(owner, false);
        ShowWindow(box, SW_SHOW);
        EXPECT_TRUE(PumpUntil([&] { return ctx.display.Pixel(width / 2, height / 2 + 50) == kBlack; }))
            << "the box is not above its owner";
        EXPECT_TRUE(PumpUntil([&] { return ctx.display.FocusTitle() == title; }))
            << "the focus is on \"" << ctx.display.FocusTitle() << "\"";
        {
            std::lock_guard lk(g_lock);
            g_clicked.clear();
        }
        INPUT click[3]{};
        click[0].type = click[1].type = click[2].type = INPUT_MOUSE;
        click[0].mi.dx = 20 * 65535 / width;
        click[0].mi.dy = 20 * 65535 / height;
        click[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        click[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        click[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
        SendInput(3, click, sizeof(INPUT));
        EXPECT_TRUE(HoldsThroughout(
            [&] {
                std::lock_guard lk(g_lock);
                return g_clicked.empty();
            },
            0.5))
            << "the disabled owner took the click";
        EXPECT_TRUE(PumpUntil([&] { return ctx.display.FocusTitle() == title; }))
            << "after the click the focus is on \"" << ctx.display.FocusTitle() << "\"";
        EXPECT_EQ(ctx.display.Pixel(width / 2, height / 2 + 50), kBlack) << "the click put the owner above the box";

        // Motif hints: functions (flag 1) move and close only (no resize 2, minimize 8, maximize 16).
        const xcb_window_t id = ctx.display.Find(title);
        const std::vector<uint32_t> motif = ctx.display.Property(id, "_MOTIF_WM_HINTS");
        EXPECT_TRUE(motif.size() >= 2 && (motif[0] & 1) != 0) << "no functions in the Motif hints";
        if (motif.size() >= 2) {
            EXPECT_EQ(motif[1] & (2 | 8 | 16), 0u) << "the box offers sizing, minimize or maximize";
        }
        if (ctx.managed) {
            // What the window manager then offers (it may keep minimize for every window).
            const std::vector<uint32_t> allowed = ctx.display.Property(id, "_NET_WM_ALLOWED_ACTIONS");
            for (const char* action : {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                                       "_NET_WM_ACTION_RESIZE"})
                EXPECT_EQ(std::find(allowed.begin(), allowed.end(), ctx.display.Atom(action)), allowed.end()) << action;
        }
        EnableWindow(owner, true);
        DestroyWindow(box);
        DestroyWindow(owner);
        EXPECT_TRUE(PumpUntil([&] { return ctx.display.Find(ownerTitle) == XCB_NONE; }));
    }
}

// Another program's window has the focus when one of ours opens and takes it; when ours closes
// (hidden, or destroyed) the other program's window has it again.
void TheFocusGoesBackToTheOpener(Context& ctx)
{
    OtherProgram other(ctx.name + "-opener");
    ASSERT_TRUE(PumpUntil([&] { return other.Viewable(); }));
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "hidden");
        other.TakeFocus(ctx.managed);
        ASSERT_TRUE(PumpUntil([&] { return other.Focused(); }));
        const std::string title = ctx.name + (destroy ? "-settings-d" : "-settings-h");
        HWND settings = CreateWindowEx(0, u"kpl.wm.black", Wide(title).c_str(), WS_OVERLAPPEDWINDOW, 200, 200, 400, 300,
                                       nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(settings, nullptr);
        ShowWindow(settings, SW_SHOW);
        SetForegroundWindow(settings);
        ASSERT_TRUE(PumpUntil([&] { return ctx.display.FocusTitle() == title; }))
            << "the focus is on \"" << ctx.display.FocusTitle() << "\"";
        if (destroy) DestroyWindow(settings);
        else ShowWindow(settings, SW_HIDE);
        EXPECT_TRUE(PumpUntil([&] { return ctx.display.Focus() == other.window; }))
            << "the focus is on \"" << ctx.display.FocusTitle() << "\"";
        if (!destroy) DestroyWindow(settings);
    }
}

// A top-most bar that never activates (left out of the window manager's care) is shown, then
// another program shows a top-most window over it and activates it (the settings window the
// bar's gear opens): that window is seen above the bar. When the window manager activates a
// window that is not top-most the bar comes back above every window.
void AnotherProgramsTopMostWindowComesAboveOurs(Context& ctx)
{
    HWND bar = CreateWindowEx(WS_EX_NOACTIVATE | WS_EX_TOPMOST | WS_EX_TOOLWINDOW, u"kpl.wm.black",
                              Wide(ctx.name + "-bar").c_str(), WS_POPUP, 950, 650, 100, 100, nullptr, nullptr, nullptr,
                              nullptr);
    ASSERT_NE(bar, nullptr);
    ShowWindow(bar, SW_SHOWNOACTIVATE);
    ASSERT_TRUE(PumpUntil([&] { return ctx.display.Pixel(1000, 700) == kBlack; }));
    constexpr uint32_t kGreen = 0x00FF00; // the other program's window
    {
        OtherProgram settings(ctx.name + "-settings", true);
        ASSERT_TRUE(PumpUntil([&] { return settings.Viewable(); }));
        settings.TakeFocus(ctx.managed);
        // Where the window manager put it; the bar moves there (a change of the bar's keeps it below).
        xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
            ctx.display.c, xcb_translate_coordinates(ctx.display.c, settings.window, ctx.display.root, 150, 100), nullptr);
        ASSERT_NE(at, nullptr);
        const int x = at->dst_x, y = at->dst_y;
        free(at);
        ASSERT_TRUE(PumpUntil([&] { return ctx.display.Pixel(x, y) == kGreen; }));
        if (ctx.managed) {
            // The window manager names the window it activated; the program reads that change on
            // its own connection a moment later, and only then knows to keep the bar below it.
            const xcb_atom_t active = ctx.display.Atom("_NET_ACTIVE_WINDOW");
            ASSERT_TRUE(PumpUntil([&] {
                xcb_get_property_reply_t* r = xcb_get_property_reply(
                    ctx.display.c, xcb_get_property(ctx.display.c, 0, ctx.display.root, active, XCB_ATOM_WINDOW, 0, 1),
                    nullptr);
                const bool named = r != nullptr && xcb_get_property_value_length(r) == 4 &&
                                   *static_cast<const xcb_window_t*>(xcb_get_property_value(r)) == settings.window;
                free(r);
                return named;
            })) << "the window manager did not activate the other program's window";
            PumpUntil([] { return false; }, 0.2);
        }
        SetWindowPos(bar, nullptr, x - 50, y - 50, 100, 100, SWP_NOZORDER | SWP_NOACTIVATE);
        EXPECT_TRUE(HoldsThroughout([&] { return ctx.display.Pixel(x, y) == kGreen; }, 0.5))
            << "the bar covers the other program's top-most window";
        if (ctx.managed) {
            OtherProgram plain(ctx.name + "-plain");
            ASSERT_TRUE(PumpUntil([&] { return plain.Viewable(); }));
            plain.TakeFocus(true);
            EXPECT_TRUE(PumpUntil([&] { return ctx.display.Pixel(x, y) == kBlack; }))
                << "the bar stays below after a window that is not top-most was activated";
        }
    }
    DestroyWindow(bar);
}

} // namespace wm_test

TEST(WindowManager, StackingAndFocusRulesHoldWithAndWithoutAWindowManager)
{
    using namespace wm_test;
    SelectDisplayBackend(DisplayBackend::X11);
    if (CurrentDisplayBackend() != DisplayBackend::X11) GTEST_SKIP() << "no X display";
    wm_test::Display display;
    ASSERT_TRUE(display.Ok());
    RegisterClasses();
    struct Case {
        const char* name;
        void (*run)(Context&);
    };
    const Case cases[] = {
        {"no-activate", NoActivateWindowsNeverTakeTheFocus},
        {"top-most", TopMostWindowsStayAboveAFullScreenWindow},
        {"modal", AModalBoxComesAboveItsOwner},
        {"opener", TheFocusGoesBackToTheOpener},
        {"other-top-most", AnotherProgramsTopMostWindowComesAboveOurs},
    };
    const bool managed = display.HasWindowManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (managed ? " under a window manager" : " without a window manager"));
        Context ctx{display, std::string("kpl-wm-") + c.name + "-" + std::to_string(getpid()), managed};
        c.run(ctx);
    }
}

// Without a compositor nothing honours a window's opacity: a window made wholly transparent (to
// capture the screen behind it) is taken off the screen until it is opaque again.
TEST(WindowManager, AWhollyTransparentWindowLeavesTheScreenWithoutACompositor)
{
    using namespace wm_test;
    SelectDisplayBackend(DisplayBackend::X11);
    if (CurrentDisplayBackend() != DisplayBackend::X11) GTEST_SKIP() << "no X display";
    wm_test::Display display;
    ASSERT_TRUE(display.Ok());
    RegisterClasses();
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        display.c, xcb_get_selection_owner(display.c, display.Atom("_NET_WM_CM_S0")), nullptr);
    const bool compositor = owner != nullptr && owner->owner != XCB_NONE;
    free(owner);
    if (compositor) GTEST_SKIP() << "a compositor shows the window's opacity itself";
    const std::string title = "kpl-wm-transparent-" + std::to_string(getpid());
    HWND w = CreateWindowEx(WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, u"kpl.wm.black", Wide(title).c_str(),
                            WS_POPUP, 300, 300, 200, 150, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    ShowWindow(w, SW_SHOWNOACTIVATE);
    ASSERT_TRUE(PumpUntil([&] { return display.Pixel(400, 375) == kBlack; }));
    SetWindowLong(w, GWL_EXSTYLE, static_cast<LONG>(GetWindowLong(w, GWL_EXSTYLE) | WS_EX_LAYERED));
    SetLayeredWindowAttributes(w, 0, 0, LWA_ALPHA);
    const xcb_window_t id = display.Find(title);
    ASSERT_NE(id, XCB_NONE);
    const auto viewable = [&] {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(display.c, xcb_get_window_attributes(display.c, id), nullptr);
        const bool shown = a != nullptr && a->map_state == XCB_MAP_STATE_VIEWABLE;
        free(a);
        return shown;
    };
    EXPECT_TRUE(PumpUntil([&] { return !viewable(); })) << "the transparent window still shows";
    EXPECT_TRUE(IsWindowVisible(w));
    SetLayeredWindowAttributes(w, 0, 255, LWA_ALPHA);
    EXPECT_TRUE(PumpUntil([&] { return display.Pixel(400, 375) == kBlack; })) << "the window did not come back";
    DestroyWindow(w);
}

// A framed window lands where the program puts it, with a window manager as without one (its
// frame goes around it), and a window put back at the place read from it stays there. A window
// made over the whole work area is fitted so that the window manager's frame around it shows
// whole within the work area.
TEST(WindowManager, AFramedWindowLandsWhereItIsPutAndItsFrameFitsTheWorkArea)
{
    using namespace wm_test;
    SelectDisplayBackend(DisplayBackend::X11);
    if (CurrentDisplayBackend() != DisplayBackend::X11) GTEST_SKIP() << "no X display";
    wm_test::Display display;
    ASSERT_TRUE(display.Ok());
    RegisterClasses();
    const bool managed = display.HasWindowManager();
    const std::string name = "kpl-wm-place-" + std::to_string(getpid());
    // Where the server shows the window itself, in screen coordinates.
    const auto shown = [&](xcb_window_t id) {
        RECT r{};
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(display.c, xcb_get_geometry(display.c, id), nullptr);
        xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
            display.c, xcb_translate_coordinates(display.c, id, display.root, 0, 0), nullptr);
        if (g != nullptr && t != nullptr) r = RECT{t->dst_x, t->dst_y, t->dst_x + g->width, t->dst_y + g->height};
        free(g);
        free(t);
        return r;
    };
    const auto same = [](const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    const auto text = [](const RECT& r) {
        return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) + "," +
               std::to_string(r.bottom);
    };

    {
        SCOPED_TRACE(managed ? "placed, under a window manager" : "placed, without a window manager");
        const std::string title = name + "-placed";
        HWND w = CreateWindowEx(0, u"kpl.wm.black", Wide(title).c_str(), WS_OVERLAPPEDWINDOW, 300, 200, 400, 300,
                                nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(w, nullptr);
        ShowWindow(w, SW_SHOW);
        xcb_window_t id = XCB_NONE;
        ASSERT_TRUE(wm_test::PumpUntil([&] { return (id = display.Find(title)) != XCB_NONE && display.Pixel(500, 350) == kBlack; }));
        const RECT asked{300, 200, 700, 500};
        EXPECT_TRUE(wm_test::PumpUntil([&] { return same(shown(id), asked); }, 2)) << "shown at " << text(shown(id));
        RECT r{};
        GetWindowRect(w, &r);
        EXPECT_TRUE(same(r, asked)) << "the window says " << text(r);
        // Moved elsewhere, then to the place read from it: it stays there each time.
        for (int round = 0; round < 2; ++round) {
            SetWindowPos(w, nullptr, 340, 260, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
            const RECT moved{340, 260, 740, 560};
            EXPECT_TRUE(wm_test::PumpUntil([&] { return same(shown(id), moved); }, 2)) << "shown at " << text(shown(id));
            GetWindowRect(w, &r);
            SetWindowPos(w, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
            EXPECT_TRUE(wm_test::HoldsThroughout([&] { return same(shown(id), moved); }, 0.3))
                << "put back at its own place, it moved to " << text(shown(id));
            GetWindowRect(w, &r);
            EXPECT_TRUE(same(r, moved)) << "the window says " << text(r);
        }
        DestroyWindow(w);
    }

    {
        SCOPED_TRACE(managed ? "over the work area, under a window manager" : "over the work area, without one");
        RECT work{};
        ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
        const std::string title = name + "-work";
        HWND w = CreateWindowEx(0, u"kpl.wm.black", Wide(title).c_str(), WS_OVERLAPPEDWINDOW, work.left, work.top,
                                work.right - work.left, work.bottom - work.top, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(w, nullptr);
        ShowWindow(w, SW_SHOW);
        xcb_window_t id = XCB_NONE;
        ASSERT_TRUE(wm_test::PumpUntil([&] {
            return (id = display.Find(title)) != XCB_NONE && (!managed || display.Property(id, "_NET_FRAME_EXTENTS").size() == 4);
        }));
        std::vector<uint32_t> frame = managed ? display.Property(id, "_NET_FRAME_EXTENTS") : std::vector<uint32_t>(4, 0);
        const auto outer = [&] {
            const RECT r = shown(id);
            return RECT{r.left - static_cast<LONG>(frame[0]), r.top - static_cast<LONG>(frame[2]),
                        r.right + static_cast<LONG>(frame[1]), r.bottom + static_cast<LONG>(frame[3])};
        };
        const auto within = [&] {
            const RECT o = outer();
            return o.left >= work.left && o.top >= work.top && o.right <= work.right && o.bottom <= work.bottom;
        };
        EXPECT_TRUE(wm_test::PumpUntil([&] { return within(); }, 2))
            << "the frame " << text(outer()) << " runs past the work area " << text(work);
        // It still fills the work area as far as its frame lets it, and says where it is.
        const RECT o = outer();
        EXPECT_TRUE(same(o, work)) << "the frame " << text(o) << " in the work area " << text(work);
        EXPECT_TRUE(wm_test::PumpUntil([&] {
            RECT r{};
            GetWindowRect(w, &r);
            return same(r, shown(id));
        })) << "the window does not know where it is";
        DestroyWindow(w);
    }
}

