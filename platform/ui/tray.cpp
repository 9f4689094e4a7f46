// The notification area: the icon table, the balloon popup and, under X11, the XEmbed tray icons
// on a connection of their own with an event thread.
#include <cairo-xcb.h>
#include <cairo.h>
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "kpl/display.h"
#include "kpl/error.h"
#include "kpl/gdiplus.h"
#include "kpl/input.h"
#include "kpl/monitor.h"
#include "kpl/shellapi.h"
#include "ui_internal.h"

namespace kpl {
namespace tray_area {

namespace gp = gdiplus;

struct TrayIcon {
    HWND hwnd = nullptr;
    UINT id = 0;
    UINT callback = 0;
    std::u16string tip;
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;
    uint32_t xWindow = 0;
    int xWidth = 0;
    int xHeight = 0;
    xcb_timestamp_t lastPress = 0;
    uint8_t lastButton = 0;
};

using Key = std::pair<HWND, UINT>;

std::mutex g_lock;
std::map<Key, TrayIcon>& Icons()
{
    static auto* icons = new std::map<Key, TrayIcon>; // never destroyed: the event thread may outlive main
    return *icons;
}

// ---- X11 tray -----------------------------------------------------------------------------------

class XTray {
public:
    static XTray* Get()
    {
        static XTray* tray = [] {
            if (CurrentDisplayBackend() != DisplayBackend::X11) return static_cast<XTray*>(nullptr);
            int screen = 0;
            xcb_connection_t* c = ConnectX11(nullptr, &screen);
            if (!c) return static_cast<XTray*>(nullptr);
            auto* t = new XTray(c, screen);
            std::thread([t] { t->EventLoop(); }).detach();
            return t;
        }();
        return tray;
    }

    // With g_lock held.
    void Create(TrayIcon& icon)
    {
        icon.xWindow = xcb_generate_id(m_c);
        icon.xWidth = icon.xHeight = 16;
        const uint32_t mask = XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK;
        const uint32_t values[] = {XCB_BACK_PIXMAP_PARENT_RELATIVE,
                                   XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                       XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(m_c, m_screen->root_depth, icon.xWindow, m_screen->root, 0, 0, 16, 16, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual, mask, values);
        const uint32_t info[] = {0, 1}; // XEmbed version 0, XEMBED_MAPPED
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, icon.xWindow, m_xembedInfo, m_xembedInfo, 32, 2, info);
        static const char wmClass[] = "kavra-tray\0KavraTray";
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, icon.xWindow, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            sizeof(wmClass), wmClass);
        // Trays size their slots from the icon's size hints.
        xcb_size_hints_t hints{};
        xcb_icccm_size_hints_set_min_size(&hints, 16, 16);
        xcb_icccm_size_hints_set_base_size(&hints, 16, 16);
        xcb_icccm_size_hints_set_size(&hints, 0, 16, 16);
        xcb_icccm_set_wm_normal_hints(m_c, icon.xWindow, &hints);
        SetName(icon);
        Dock(icon.xWindow);
        xcb_flush(m_c);
    }

    void SetName(const TrayIcon& icon)
    {
        const std::string name = ToUtf8(icon.tip);
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, icon.xWindow, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            static_cast<uint32_t>(name.size()), name.data());
        xcb_flush(m_c);
    }

    void Redraw(uint32_t window)
    {
        xcb_clear_area(m_c, 1, window, 0, 0, 0, 0); // an exposure repaints it
        xcb_flush(m_c);
    }

    void Destroy(uint32_t window)
    {
        xcb_destroy_window(m_c, window);
        xcb_flush(m_c);
    }

private:
    XTray(xcb_connection_t* c, int screenNumber) : m_c(c)
    {
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
        m_screen = it.data;
        for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(m_screen); d.rem; xcb_depth_next(&d)) {
            for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
                if (v.data->visual_id == m_screen->root_visual) m_visual = v.data;
            }
        }
        m_selection = Atom("_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber));
        m_opcode = Atom("_NET_SYSTEM_TRAY_OPCODE");
        m_xembedInfo = Atom("_XEMBED_INFO");
        m_manager = Atom("MANAGER");
        // The root's structure notices carry MANAGER: a new tray took the selection.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, m_screen->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(c);
    }

    xcb_atom_t Atom(const std::string& name)
    {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
        const xcb_atom_t atom = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        free(r);
        return atom;
    }

    static std::string ToUtf8(const std::u16string& text)
    {
        std::string out;
        for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
        return out;
    }

    // Asks the tray of the screen, when there is one, to embed the window.
    void Dock(uint32_t window)
    {
        xcb_get_selection_owner_reply_t* r =
            xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, m_selection), nullptr);
        const xcb_window_t owner = r ? r->owner : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
        free(r);
        if (owner == XCB_WINDOW_NONE) return;
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = owner;
        ev.type = m_opcode;
        ev.data.data32[0] = XCB_CURRENT_TIME;
        ev.data.data32[1] = 0; // SYSTEM_TRAY_REQUEST_DOCK
        ev.data.data32[2] = window;
        xcb_send_event(m_c, 0, owner, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
        xcb_flush(m_c);
    }

    TrayIcon* FindLocked(uint32_t window)
    {
        for (auto& [key, icon] : Icons()) {
            if (icon.xWindow == window) return &icon;
        }
        return nullptr;
    }

    void Paint(uint32_t window)
    {
        std::vector<uint32_t> argb;
        int w = 0, h = 0, ww = 16, wh = 16;
        {
            std::lock_guard lock(g_lock);
            TrayIcon* icon = FindLocked(window);
            if (!icon) return;
            argb = icon->argb;
            w = icon->width;
            h = icon->height;
            ww = icon->xWidth;
            wh = icon->xHeight;
        }
        if (!m_visual || w <= 0 || h <= 0) return;
        cairo_surface_t* target = cairo_xcb_surface_create(m_c, window, m_visual, ww, wh);
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_surface_flush(image);
        auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(image));
        const int stride = cairo_image_surface_get_stride(image) / 4;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint32_t p = argb[static_cast<size_t>(y * w + x)];
                const uint32_t a = p >> 24;
                auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
                data[y * stride + x] = (a << 24) | (pre((p >> 16) & 0xFF) << 16) | (pre((p >> 8) & 0xFF) << 8) |
                                       pre(p & 0xFF);
            }
        }
        cairo_surface_mark_dirty(image);
        cairo_t* cr = cairo_create(target);
        const double scale = std::min(static_cast<double>(ww) / w, static_cast<double>(wh) / h);
        cairo_translate(cr, (ww - w * scale) / 2, (wh - h * scale) / 2);
        cairo_scale(cr, scale, scale);
        cairo_set_source_surface(cr, image, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_destroy(image);
        cairo_surface_flush(target);
        cairo_surface_destroy(target);
        xcb_flush(m_c);
    }

    void Button(const xcb_button_press_event_t* e, bool press)
    {
        if (e->detail != 1 && e->detail != 3) return;
        HWND hwnd = nullptr;
        UINT id = 0, callback = 0;
        LPARAM notice = 0;
        {
            std::lock_guard lock(g_lock);
            TrayIcon* icon = FindLocked(e->event);
            if (!icon) return;
            hwnd = icon->hwnd;
            id = icon->id;
            callback = icon->callback;
            const bool left = e->detail == 1;
            if (press) {
                const bool dbl = icon->lastButton == e->detail && e->time - icon->lastPress <= GetDoubleClickTime();
                notice = left ? (dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN) : (dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN);
                icon->lastPress = dbl ? 0 : e->time;
                icon->lastButton = dbl ? 0 : e->detail;
            } else {
                notice = left ? WM_LBUTTONUP : WM_RBUTTONUP;
            }
        }
        if (callback != 0) PostMessage(hwnd, callback, id, notice);
    }

    void EventLoop()
    {
        while (xcb_generic_event_t* ev = xcb_wait_for_event(m_c)) {
            switch (ev->response_type & 0x7F) {
            case XCB_EXPOSE: {
                const auto* e = reinterpret_cast<const xcb_expose_event_t*>(ev);
                if (e->count == 0) Paint(e->window);
                break;
            }
            case XCB_CONFIGURE_NOTIFY: {
                const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(ev);
                std::lock_guard lock(g_lock);
                if (TrayIcon* icon = FindLocked(e->window)) {
                    icon->xWidth = std::max<int>(1, e->width);
                    icon->xHeight = std::max<int>(1, e->height);
                }
                break;
            }
            case XCB_BUTTON_PRESS:
            case XCB_BUTTON_RELEASE:
                Button(reinterpret_cast<const xcb_button_press_event_t*>(ev), (ev->response_type & 0x7F) == XCB_BUTTON_PRESS);
                break;
            case XCB_CLIENT_MESSAGE: {
                const auto* e = reinterpret_cast<const xcb_client_message_event_t*>(ev);
                if (e->type == m_manager && e->data.data32[1] == m_selection) {
                    std::vector<uint32_t> windows;
                    {
                        std::lock_guard lock(g_lock);
                        for (auto& [key, icon] : Icons()) windows.push_back(icon.xWindow);
                    }
                    for (uint32_t w : windows) Dock(w);
                }
                break;
            }
            default: break;
            }
            free(ev);
        }
    }

    xcb_connection_t* m_c;
    xcb_screen_t* m_screen = nullptr;
    xcb_visualtype_t* m_visual = nullptr;
    xcb_atom_t m_selection = XCB_ATOM_NONE;
    xcb_atom_t m_opcode = XCB_ATOM_NONE;
    xcb_atom_t m_xembedInfo = XCB_ATOM_NONE;
    xcb_atom_t m_manager = XCB_ATOM_NONE;
};

// ---- Balloon ------------------------------------------------------------------------------------

constexpr const char16_t* kBalloonClass = u"KplTrayBalloon";
constexpr UINT_PTR kBalloonTimer = 1;
constexpr int kBalloonWidth = 260;
constexpr int kBalloonHeight = 90;

struct Balloon {
    HWND window = nullptr;
    HWND owner = nullptr;
    UINT id = 0;
    UINT callback = 0;
    std::u16string title;
    std::u16string text;
    DWORD kind = NIIF_NONE;
};
Balloon g_balloon; // under g_lock

void EndBalloon(HWND hwnd, LPARAM notice)
{
    Balloon b;
    {
        std::lock_guard lock(g_lock);
        if (g_balloon.window != hwnd) return;
        b = g_balloon;
        g_balloon = Balloon{};
    }
    if (b.callback != 0) PostMessage(b.owner, b.callback, b.id, notice);
    DestroyWindow(hwnd);
}

LRESULT BalloonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_LBUTTONDOWN: EndBalloon(hwnd, NIN_BALLOONUSERCLICK); return 0;
    case WM_RBUTTONDOWN: EndBalloon(hwnd, NIN_BALLOONHIDE); return 0;
    case WM_TIMER:
        if (wParam == kBalloonTimer) EndBalloon(hwnd, NIN_BALLOONTIMEOUT);
        return 0;
    case WM_PAINT: {
        Balloon b;
        {
            std::lock_guard lock(g_lock);
            b = g_balloon;
        }
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (std::unique_ptr<gp::Graphics> g = dc ? gp::Graphics::FromHDC(dc) : nullptr) {
            RECT r{};
            GetClientRect(hwnd, &r);
            const auto w = static_cast<float>(r.right), h = static_cast<float>(r.bottom);
            g->FillRectangle(0xFF808080, gp::RectF{0, 0, w, h});
            g->FillRectangle(0xFFFFFFE1, gp::RectF{1, 1, w - 2, h - 2});
            float left = 8;
            if (b.kind == NIIF_INFO || b.kind == NIIF_WARNING || b.kind == NIIF_ERROR) {
                const gp::ARGB colour = b.kind == NIIF_ERROR ? 0xFFC42B1C : b.kind == NIIF_WARNING ? 0xFFE0A000 : 0xFF1E66C8;
                g->FillEllipse(colour, gp::RectF{8, 8, 16, 16});
                left = 30;
            }
            g->DrawString(b.title.c_str(), -1, gp::Font{u"sans-serif", 9.0f, gp::FontStyleBold},
                          gp::RectF{left, 8, w - left - 8, 18}, gp::StringFormat{}, 0xFF000000);
            g->DrawString(b.text.c_str(), -1, gp::Font{u"sans-serif", 9.0f, gp::FontStyleRegular},
                          gp::RectF{8, 30, w - 16, h - 38}, gp::StringFormat{}, 0xFF000000);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    default: return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

void ShowBalloon(const NOTIFYICONDATAW& data)
{
    HWND previous = nullptr;
    {
        std::lock_guard lock(g_lock);
        previous = g_balloon.window;
        g_balloon = Balloon{};
    }
    if (previous) DestroyWindow(previous);
    if (data.szInfo[0] == 0) return; // an empty text only hides
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSEX wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = BalloonProc;
        wc.hCursor = LoadCursor(nullptr, MAKEINTRESOURCE(IDC_ARROW));
        wc.lpszClassName = kBalloonClass;
        RegisterClassEx(&wc);
    });
    RECT work{};
    SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    Balloon b;
    b.owner = data.hWnd;
    b.id = data.uID;
    b.kind = data.dwInfoFlags & 0xF;
    b.title.assign(data.szInfoTitle, std::char_traits<char16_t>::length(data.szInfoTitle));
    b.text.assign(data.szInfo, std::char_traits<char16_t>::length(data.szInfo));
    {
        std::lock_guard lock(g_lock);
        auto it = Icons().find(Key{data.hWnd, data.uID});
        b.callback = it != Icons().end() ? it->second.callback : 0;
    }
    HWND window = CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kBalloonClass, u"", WS_POPUP,
                                 work.right - kBalloonWidth - 8, work.bottom - kBalloonHeight - 8, kBalloonWidth,
                                 kBalloonHeight, nullptr, nullptr, nullptr, nullptr);
    if (!window) return;
    b.window = window;
    {
        std::lock_guard lock(g_lock);
        g_balloon = b;
    }
    SetTimer(window, kBalloonTimer, data.uTimeout != 0 ? data.uTimeout : 10000, nullptr);
    ShowWindow(window, SW_SHOWNOACTIVATE);
    if (b.callback != 0) PostMessage(b.owner, b.callback, b.id, NIN_BALLOONSHOW);
}

// A copy of the icon's pixels; false for a handle that is not an icon made from a bitmap.
bool CopyIcon(HICON icon, TrayIcon& into)
{
    std::lock_guard lock(ui::S().lock);
    std::shared_ptr<const ui::IconData> data = ui::IconPixelsLocked(icon);
    if (!data) return false;
    into.width = data->width;
    into.height = data->height;
    into.argb = data->argb;
    return true;
}

} // namespace tray_area

using namespace tray_area;

BOOL Shell_NotifyIconW(DWORD message, const NOTIFYICONDATAW* data)
{
    if (!data || data->cbSize < sizeof(NOTIFYICONDATAW) || (message != NIM_ADD && message != NIM_MODIFY &&
                                                             message != NIM_DELETE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const Key key{data->hWnd, data->uID};
    XTray* x = message == NIM_DELETE ? nullptr : XTray::Get();
    if (message == NIM_DELETE) {
        uint32_t window = 0;
        HWND balloon = nullptr;
        {
            std::lock_guard lock(g_lock);
            auto it = Icons().find(key);
            if (it == Icons().end()) return FALSE;
            window = it->second.xWindow;
            Icons().erase(it);
            if (g_balloon.owner == key.first && g_balloon.id == key.second) balloon = g_balloon.window;
        }
        if (window != 0) XTray::Get()->Destroy(window);
        if (balloon) EndBalloon(balloon, NIN_BALLOONHIDE);
        return TRUE;
    }
    TrayIcon pixels;
    if ((data->uFlags & NIF_ICON) && data->hIcon && !CopyIcon(data->hIcon, pixels)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    uint32_t redraw = 0;
    bool created = false;
    {
        std::lock_guard lock(g_lock);
        auto it = Icons().find(key);
        if ((message == NIM_ADD) != (it == Icons().end())) return FALSE;
        TrayIcon& icon = message == NIM_ADD ? Icons()[key] : it->second;
        icon.hwnd = data->hWnd;
        icon.id = data->uID;
        if (data->uFlags & NIF_MESSAGE) icon.callback = data->uCallbackMessage;
        if (data->uFlags & NIF_TIP) icon.tip.assign(data->szTip, std::char_traits<char16_t>::length(data->szTip));
        if (data->uFlags & NIF_ICON) {
            icon.width = pixels.width;
            icon.height = pixels.height;
            icon.argb = std::move(pixels.argb);
        }
        if (x && message == NIM_ADD) {
            x->Create(icon);
            created = true;
        } else if (x) {
            redraw = icon.xWindow;
            if (data->uFlags & NIF_TIP) x->SetName(icon);
        }
    }
    if (redraw != 0 && !created) x->Redraw(redraw);
    if (data->uFlags & NIF_INFO) ShowBalloon(*data);
    return TRUE;
}

std::vector<NotifyIconState> GetNotifyIcons()
{
    std::vector<NotifyIconState> out;
    std::lock_guard lock(g_lock);
    for (const auto& [key, icon] : Icons())
        out.push_back(NotifyIconState{icon.hwnd, icon.id, icon.callback, icon.tip, icon.width, icon.height, icon.argb,
                                      icon.xWindow});
    return out;
}

HWND GetNotifyBalloon()
{
    std::lock_guard lock(g_lock);
    return g_balloon.window;
}

} // namespace kpl
