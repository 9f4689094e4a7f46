// The X11 display backend: each top-level window is an X window that shows the window's image
// (its back buffer); a thread reads the X events and feeds pointer and key input into the layer;
// XTest injects input; RandR gives the monitors.
//
// Back buffers are shared with the X server where it can (MIT-SHM 1.2, a local server, a 24-bit
// true-colour screen held 32 bits a pixel in the host's byte order): each is a memory file the
// server maps too, and a window is shown by one ShmPutImage of the changed area, without copying
// the pixels through the connection. Elsewhere, or with KPL_X11_NO_SHM set in the environment,
// the buffer is the layer's own and goes to the window through a cairo-xcb surface (PutImage).
//
// Notes: windows are placed where the layer says; when a window manager moves or resizes one,
// the new rectangle is taken over and WM_MOVE is posted (not sent); a new size reaches the
// window's thread as a request that lays out its non-client area again and sends WM_SIZE. The window
// manager's close button posts WM_SYSCOMMAND SC_CLOSE. Tool windows with a caption ask the window
// manager for no decorations (Motif hints): the layer draws their caption and frame. Keys are
// read with xkbcommon: the virtual key comes from the key's unshifted symbol, the character from
// the keyboard layout.
#include <cairo-xcb.h>
#include <xcb/randr.h>
#include <xcb/render.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcb_cursor.h>
#include <xcb/xcb_image.h>
#include <xcb/xcb_renderutil.h>
#include <xcb/xfixes.h>
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "../dragdrop/dragdrop_internal.h"
#include "../ui_internal.h"
#include "kpl/display.h"
#include "kpl/text.h"
#include "kpl/stamp_clock.h"

namespace kpl::ui {
namespace {

struct XWindow {
    xcb_window_t id = 0;
    bool mapped = false;
    RECT rect{};
    std::u16string title;
    BYTE alpha = 255;
    bool overrideRedirect = false; // not managed: the window manager neither places, frames nor focuses it
    uint32_t manager = ~0u; // the window manager hints last set (ManagerHints), ~0 before the first
    // The window that had the input focus, in another program, when this one first took it: it
    // gets the focus back when this window goes away, where no window manager hands it on.
    xcb_window_t opener = XCB_NONE;
    HICON icon = nullptr;
    uint32_t shapeSerial = 0;
    cairo_surface_t* surface = nullptr; // cairo-xcb surface of the window (for buffers not shared)
    // The last move or resize asked of the server, until a configure event reports it: the
    // events generated before it carry an older geometry and are passed over.
    bool configurePending = false;
    uint16_t configureSequence = 0;
    bool placed = false; // shown once: its first place was fitted to the work area
};

// Whether an event stamped `eventSequence` (the low 16 bits of the last request the server had
// read) was generated before the request `requestSequence` was read.
bool SequenceBefore(uint16_t eventSequence, uint16_t requestSequence)
{
    return static_cast<int16_t>(static_cast<uint16_t>(eventSequence - requestSequence)) < 0;
}

// A back buffer shared with the X server: the process's mapping of the memory file and the
// server's segment of it. Kept as the image surface's user data; released with the surface.
struct SharedBuffer {
    xcb_connection_t* c;
    xcb_shm_seg_t segment;
    void* address;
    size_t bytes;
    bool populated = false; // all its pages taken at once (WillDraw)
};
const cairo_user_data_key_t kSharedBufferKey{};

void ReleaseSharedBuffer(void* data)
{
    auto* buffer = static_cast<SharedBuffer*>(data);
    xcb_shm_detach(buffer->c, buffer->segment);
    xcb_flush(buffer->c);
    munmap(buffer->address, buffer->bytes);
    delete buffer;
}

// Virtual key of an X key symbol (the key's first, unshifted symbol).
WORD VirtualKeyOf(xkb_keysym_t sym)
{
    if (sym >= 'a' && sym <= 'z') return static_cast<WORD>(sym - 'a' + 'A');
    if (sym >= 'A' && sym <= 'Z') return static_cast<WORD>(sym);
    if (sym >= '0' && sym <= '9') return static_cast<WORD>(sym);
    if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F24) return static_cast<WORD>(VK_F1 + (sym - XKB_KEY_F1));
    if (sym >= XKB_KEY_KP_0 && sym <= XKB_KEY_KP_9) return static_cast<WORD>(VK_NUMPAD0 + (sym - XKB_KEY_KP_0));
    switch (sym) {
    case XKB_KEY_BackSpace: return VK_BACK;
    case XKB_KEY_Tab:
    case XKB_KEY_ISO_Left_Tab: return VK_TAB;
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter: return VK_RETURN;
    case XKB_KEY_Escape: return VK_ESCAPE;
    case XKB_KEY_space: return VK_SPACE;
    case XKB_KEY_Shift_L:
    case XKB_KEY_Shift_R: return VK_SHIFT;
    case XKB_KEY_Control_L:
    case XKB_KEY_Control_R: return VK_CONTROL;
    case XKB_KEY_Alt_L:
    case XKB_KEY_Alt_R:
    case XKB_KEY_Meta_L:
    case XKB_KEY_Meta_R:
    case XKB_KEY_ISO_Level3_Shift: return VK_MENU;
    case XKB_KEY_Super_L: return VK_LWIN;
    case XKB_KEY_Super_R: return VK_RWIN;
    case XKB_KEY_Menu: return VK_APPS;
    case XKB_KEY_Caps_Lock: return VK_CAPITAL;
    case XKB_KEY_Num_Lock: return VK_NUMLOCK;
    case XKB_KEY_Scroll_Lock: return VK_SCROLL;
    case XKB_KEY_Pause: return VK_PAUSE;
    case XKB_KEY_Print: return VK_SNAPSHOT;
    case XKB_KEY_Left: return VK_LEFT;
    case XKB_KEY_Up: return VK_UP;
    case XKB_KEY_Right: return VK_RIGHT;
    case XKB_KEY_Down: return VK_DOWN;
    case XKB_KEY_Prior: return VK_PRIOR;
    case XKB_KEY_Next: return VK_NEXT;
    case XKB_KEY_Home: return VK_HOME;
    case XKB_KEY_End: return VK_END;
    case XKB_KEY_Insert: return VK_INSERT;
    case XKB_KEY_Delete: return VK_DELETE;
    case XKB_KEY_KP_Multiply: return VK_MULTIPLY;
    case XKB_KEY_KP_Add: return VK_ADD;
    case XKB_KEY_KP_Subtract: return VK_SUBTRACT;
    case XKB_KEY_KP_Decimal: return VK_DECIMAL;
    case XKB_KEY_KP_Divide: return VK_DIVIDE;
    case XKB_KEY_semicolon: return VK_OEM_1;
    case XKB_KEY_equal: return VK_OEM_PLUS;
    case XKB_KEY_comma: return VK_OEM_COMMA;
    case XKB_KEY_minus: return VK_OEM_MINUS;
    case XKB_KEY_period: return VK_OEM_PERIOD;
    case XKB_KEY_slash: return VK_OEM_2;
    case XKB_KEY_grave: return VK_OEM_3;
    case XKB_KEY_bracketleft: return VK_OEM_4;
    case XKB_KEY_backslash: return VK_OEM_5;
    case XKB_KEY_bracketright: return VK_OEM_6;
    case XKB_KEY_apostrophe: return VK_OEM_7;
    default: return 0;
    }
}

bool IsExtended(xkb_keysym_t sym)
{
    switch (sym) {
    case XKB_KEY_Control_R: case XKB_KEY_Alt_R: case XKB_KEY_KP_Enter: case XKB_KEY_KP_Divide:
    case XKB_KEY_Left: case XKB_KEY_Up: case XKB_KEY_Right: case XKB_KEY_Down: case XKB_KEY_Prior:
    case XKB_KEY_Next: case XKB_KEY_Home: case XKB_KEY_End: case XKB_KEY_Insert: case XKB_KEY_Delete:
        return true;
    default: return false;
    }
}

const char* CursorName(HCURSOR cursor)
{
    switch (reinterpret_cast<uintptr_t>(cursor)) {
    case IDC_IBEAM: return "xterm";
    case IDC_WAIT: return "watch";
    case IDC_CROSS: return "crosshair";
    case IDC_SIZENWSE: return "bottom_right_corner";
    case IDC_SIZENESW: return "bottom_left_corner";
    case IDC_SIZEWE: return "sb_h_double_arrow";
    case IDC_SIZENS: return "sb_v_double_arrow";
    case IDC_SIZEALL: return "fleur";
    case IDC_NO: return "circle";
    case IDC_HAND: return "hand2";
    case IDC_APPSTARTING: return "left_ptr_watch";
    case IDC_HELP: return "question_arrow";
    default: return "left_ptr";
    }
}

class X11Backend final : public Backend {
public:
    static std::unique_ptr<X11Backend> Open()
    {
        int screenNumber = 0;
        xcb_connection_t* c = ConnectX11(nullptr, &screenNumber);
        if (!c) return nullptr;
        auto b = std::unique_ptr<X11Backend>(new X11Backend(c, screenNumber));
        if (!b->m_screen) return nullptr;
        b->m_thread = std::thread([raw = b.get()] { raw->EventLoop(); });
        b->m_thread.detach();
        return b;
    }

    DisplayBackend Kind() const override { return DisplayBackend::X11; }

    void Created(Window& w) override
    {
        XWindow& x = m_windows[w.serial];
        x.id = xcb_generate_id(m_c);
        const bool overrideRedirect = Unmanaged(w);
        x.overrideRedirect = overrideRedirect;
        const uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK;
        const uint32_t values[] = {m_screen->white_pixel, overrideRedirect ? 1u : 0u,
                                   XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                       XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                       XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_KEY_PRESS |
                                       XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_LEAVE_WINDOW |
                                       XCB_EVENT_MASK_FOCUS_CHANGE};
        x.rect = w.rect;
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, x.id, m_screen->root, static_cast<int16_t>(w.rect.left),
                          static_cast<int16_t>(w.rect.top), Width(w.rect), Height(w.rect), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual, mask, values);
        xcb_atom_t protocols[] = {m_deleteWindow};
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, x.id, m_wmProtocols, XCB_ATOM_ATOM, 32, 1, protocols);
        const std::string cls = ToUtf8(w.cls->name);
        std::string wmClass = cls + '\0' + cls + '\0';
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, x.id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            static_cast<uint32_t>(wmClass.size()), wmClass.data());
        x.surface = cairo_xcb_surface_create(m_c, x.id, m_visual, Width(w.rect), Height(w.rect));
        if (m_cursor) {
            const uint32_t cursor[] = {m_cursor};
            xcb_change_window_attributes(m_c, x.id, XCB_CW_CURSOR, cursor);
        }
        if (w.owner) {
            auto owner = m_windows.find(w.owner->serial);
            if (owner != m_windows.end())
                xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, x.id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                                    &owner->second.id);
        }
        w.backendId = x.id;
        m_byId[x.id] = w.serial;
        Changed(w);
    }

    // The window's region as its bounding shape (what shows) and input shape (what takes the
    // pointer); without a region both are the whole window again.
    void ApplyShape(xcb_window_t id, const Window& w)
    {
        if (!m_shape) return;
        if (!w.shaped) {
            xcb_shape_mask(m_c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, id, 0, 0, XCB_NONE);
            xcb_shape_mask(m_c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, id, 0, 0, XCB_NONE);
            return;
        }
        std::vector<xcb_rectangle_t> rects;
        rects.reserve(w.shape.size());
        for (const RECT& r : w.shape)
            rects.push_back({static_cast<int16_t>(r.left), static_cast<int16_t>(r.top),
                             static_cast<uint16_t>(r.right - r.left), static_cast<uint16_t>(r.bottom - r.top)});
        for (xcb_shape_kind_t kind : {XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_INPUT})
            xcb_shape_rectangles(m_c, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0,
                                 static_cast<uint32_t>(rects.size()), rects.data());
    }

    bool Compositing() override
    {
        // A compositing manager owns the selection _NET_WM_CM_S<screen>.
        const std::string name = "_NET_WM_CM_S" + std::to_string(m_screenNumber);
        const xcb_atom_t atom = Atom(name.c_str());
        xcb_get_selection_owner_reply_t* reply =
            xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, atom), nullptr);
        const bool owned = reply != nullptr && reply->owner != XCB_NONE;
        free(reply);
        return owned;
    }

    void ConfinePointer(Window* top, const RECT* rect) override
    {
        if (rect == nullptr || top == nullptr) {
            if (m_confine == 0) return;
            xcb_ungrab_pointer(m_c, XCB_CURRENT_TIME);
            xcb_destroy_window(m_c, m_confine);
            m_confine = 0;
            xcb_flush(m_c);
            return;
        }
        auto it = m_windows.find(top->serial);
        if (it == m_windows.end()) return;
        if (m_confine == 0) {
            m_confine = xcb_generate_id(m_c);
            const uint32_t values[] = {1};
            xcb_create_window(m_c, 0, m_confine, m_screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                              XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
        }
        // The confining window lies below every other, so it never takes the pointer itself.
        const uint32_t geometry[] = {static_cast<uint32_t>(rect->left), static_cast<uint32_t>(rect->top),
                                     static_cast<uint32_t>(rect->right - rect->left),
                                     static_cast<uint32_t>(rect->bottom - rect->top), XCB_STACK_MODE_BELOW};
        xcb_configure_window(m_c, m_confine,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_STACK_MODE,
                             geometry);
        xcb_map_window(m_c, m_confine);
        const uint16_t events = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
                                XCB_EVENT_MASK_LEAVE_WINDOW;
        xcb_grab_pointer_reply_t* reply = xcb_grab_pointer_reply(
            m_c,
            xcb_grab_pointer(m_c, 1, it->second.id, events, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, m_confine,
                             XCB_NONE, XCB_CURRENT_TIME),
            nullptr);
        free(reply);
        xcb_flush(m_c);
    }

    void Changed(Window& w) override
    {
        auto it = m_windows.find(w.serial);
        if (it == m_windows.end()) return;
        XWindow& x = it->second;
        if (x.title != w.text) {
            x.title = w.text;
            const std::string title = ToUtf8(w.text);
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, x.id, m_netWmName, m_utf8String, 8,
                                static_cast<uint32_t>(title.size()), title.data());
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, x.id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                                static_cast<uint32_t>(title.size()), title.data());
        }
        // The states first: a window that leaves the full screen is resized after that.
        const bool firstChange = x.manager == ~0u;
        ApplyManagerHints(w, x);
        if (firstChange || (!x.mapped && std::memcmp(&x.rect, &w.rect, sizeof(RECT)) != 0)) SetNormalHints(x.id, w.rect);
        if (std::memcmp(&x.rect, &w.rect, sizeof(RECT)) != 0) {
            x.rect = w.rect;
            const uint32_t values[] = {static_cast<uint32_t>(w.rect.left), static_cast<uint32_t>(w.rect.top),
                                       Width(w.rect), Height(w.rect)};
            const xcb_void_cookie_t request = xcb_configure_window(
                m_c, x.id,
                XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
            x.configurePending = true;
            x.configureSequence = static_cast<uint16_t>(request.sequence);
            cairo_xcb_surface_set_size(x.surface, Width(w.rect), Height(w.rect));
        }
        if (x.alpha != w.alpha) {
            x.alpha = w.alpha;
            if (w.alpha == 255) {
                xcb_delete_property(m_c, x.id, m_opacity);
            } else {
                const uint32_t opacity = static_cast<uint32_t>(uint64_t(w.alpha) * 0xFFFFFFFFu / 255);
                xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, x.id, m_opacity, XCB_ATOM_CARDINAL, 32, 1, &opacity);
            }
        }
        if (x.shapeSerial != w.shapeSerial) {
            x.shapeSerial = w.shapeSerial;
            ApplyShape(x.id, w);
        }
        const HICON icon = w.bigIcon ? w.bigIcon : w.smallIcon;
        if (x.icon != icon) {
            x.icon = icon;
            std::shared_ptr<const IconData> data = IconPixelsLocked(icon);
            if (!data) {
                xcb_delete_property(m_c, x.id, m_netWmIcon);
            } else {
                std::vector<uint32_t> property{static_cast<uint32_t>(data->width), static_cast<uint32_t>(data->height)};
                property.insert(property.end(), data->argb.begin(), data->argb.end());
                xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, x.id, m_netWmIcon, XCB_ATOM_CARDINAL, 32,
                                    static_cast<uint32_t>(property.size()), property.data());
            }
        }
        // A window made wholly transparent is hidden by the compositor; without one the server
        // would go on showing it (over a capture of the screen behind it, say): it is unmapped.
        const bool visible = (w.style & WS_VISIBLE) != 0 && (w.alpha != 0 || Compositing());
        const bool shows = visible && !x.mapped;
        if (visible && !x.mapped) {
            if (!x.placed) FitFrameToWorkArea(x);
            x.placed = true;
            // A window manager removes the states of a window it no longer manages (withdrawn when
            // it was hidden): it reads them again as the window maps.
            WriteStates(x);
            xcb_map_window(m_c, x.id);
            // A window activated while it was hidden (a dialog box activates itself before it
            // shows) takes the focus as it shows: without a window manager nobody else gives it.
            if (S().foreground == w.hwnd && w.parent == nullptr && !HasWindowManager()) {
                x.mapped = true;
                Activated(w);
            }
        }
        if (!visible && x.mapped) {
            const bool focused = HoldsFocus(x.id);
            if (m_keyboardGrab == x.id) ReleaseKeyboard();
            xcb_unmap_window(m_c, x.id);
            if (focused) ReturnFocus(x);
        }
        x.mapped = visible;
        if (visible && FrontOfProcess(w)) RaiseWithOwned(w, !shows);
        xcb_flush(m_c);
    }

    void Destroyed(Window& w) override
    {
        auto it = m_windows.find(w.serial);
        if (it == m_windows.end()) return;
        cairo_surface_destroy(it->second.surface);
        const bool focused = it->second.mapped && HoldsFocus(it->second.id);
        if (m_keyboardGrab == it->second.id) ReleaseKeyboard();
        xcb_destroy_window(m_c, it->second.id);
        if (focused) ReturnFocus(it->second);
        m_byId.erase(it->second.id);
        m_windows.erase(it);
        xcb_flush(m_c);
    }

    cairo_surface_t* CreateSurface(Window& w, int width, int height) override
    {
        if (cairo_surface_t* shared = SharedSurface(width, height)) return shared;
        return Backend::CreateSurface(w, width, height);
    }

    // A buffer is drawn whole once drawn on at all (its window's first paint, or the old picture
    // copied into it), and its pages taken one fault at a time cost far more than one request for
    // all of them. A buffer nobody draws on takes none. Kernels without the request (before Linux
    // 5.14) fault the pages in as before.
    void WillDraw(cairo_surface_t* surface) override
    {
        auto* buffer = static_cast<SharedBuffer*>(cairo_surface_get_user_data(surface, &kSharedBufferKey));
        if (buffer == nullptr || buffer->populated) return;
        buffer->populated = true;
        madvise(buffer->address, buffer->bytes, MADV_POPULATE_WRITE);
    }

    void Present(Window& w, const RECT& area) override
    {
        auto it = m_windows.find(w.serial);
        if (it == m_windows.end() || !w.surface || !it->second.mapped) return;
        auto* shared = static_cast<SharedBuffer*>(cairo_surface_get_user_data(w.surface, &kSharedBufferKey));
        if (shared != nullptr && shared->c == m_c) {
            const int width = cairo_image_surface_get_width(w.surface);
            const int height = cairo_image_surface_get_height(w.surface);
            const LONG left = std::max<LONG>(area.left, 0), top = std::max<LONG>(area.top, 0);
            const LONG right = std::min<LONG>(area.right, width), bottom = std::min<LONG>(area.bottom, height);
            if (right <= left || bottom <= top) return;
            cairo_surface_flush(w.surface);
            xcb_shm_put_image(m_c, it->second.id, m_sharedGc, static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                              static_cast<uint16_t>(left), static_cast<uint16_t>(top),
                              static_cast<uint16_t>(right - left), static_cast<uint16_t>(bottom - top),
                              static_cast<int16_t>(left), static_cast<int16_t>(top), m_screen->root_depth,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, 0, shared->segment, 0);
            // The server reads the pixels when it carries the request out: once it has answered
            // a later request, the layer may draw into the buffer again without the window
            // showing half of the next picture.
            free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
            return;
        }
        cairo_t* cr = cairo_create(it->second.surface);
        cairo_rectangle(cr, area.left, area.top, area.right - area.left, area.bottom - area.top);
        cairo_clip(cr);
        cairo_set_source_surface(cr, w.surface, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(it->second.surface);
        xcb_flush(m_c);
    }

    void Activated(Window& w) override
    {
        auto it = m_windows.find(w.serial);
        if (it == m_windows.end() || !it->second.mapped) return;
        // An activated window comes to the front: a window manager is asked to activate it (it
        // raises it and keeps the windows it owns above it through their transient-for hint);
        // without one the window and the windows it owns are raised here.
        if (HasWindowManager()) {
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = it->second.id;
            message.type = m_netActiveWindow;
            message.data.data32[0] = 1; // from an application
            message.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(m_c, 0, m_screen->root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&message));
        } else if (FrontOfProcess(w)) {
            RaiseWithOwned(w, false);
        }
        if (it->second.opener == XCB_NONE) it->second.opener = FocusedOtherProgram(it->second.id);
        m_focusRequest = xcb_set_input_focus(m_c, XCB_INPUT_FOCUS_PARENT, it->second.id, XCB_CURRENT_TIME).sequence;
        GrabKeyboardFor(it->second);
        xcb_flush(m_c);
    }

    // A window manager binds keys of its own (Alt+F4, Alt+Tab...) and acts on them for the window
    // it manages that has the focus: a full-screen window it does not manage would never see them,
    // and Alt+F4 would close the window beneath it. While such a window of ours that takes the
    // focus is active, it holds the keyboard, as screen-picking tools do; the grab ends when it
    // hides, goes away, another window is activated, or another program takes the focus. Without
    // a window manager nobody binds the keys and the window's focus is enough.
    // Called with the state lock held.
    void GrabKeyboardFor(const XWindow& x)
    {
        const bool wants = x.overrideRedirect && (x.manager & kTakesFocus) && CoversAMonitor(x.rect) && HasWindowManager();
        if (!wants) {
            if (m_keyboardGrab != XCB_NONE) ReleaseKeyboard();
            return;
        }
        if (m_keyboardGrab == x.id) return;
        if (m_menuGrab != XCB_NONE) {
            m_keyboardGrab = x.id; // taken when the menu closes
            return;
        }
        xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(
            m_c, xcb_grab_keyboard(m_c, 1, x.id, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
        m_keyboardGrab = reply != nullptr && reply->status == XCB_GRAB_STATUS_SUCCESS ? x.id : XCB_NONE;
        free(reply);
    }

    // While a popup menu is open, pointer and keyboard events go to this program wherever they
    // happen (events over its own windows still go to those), as every X toolkit does: a press on
    // another program's window or on the desktop, or a key pressed while another program has the
    // focus, reaches the menu, which closes. Another client still holding the pointer (the button
    // that opened the menu from a tray icon not yet released) is waited for a moment. The grab is
    // on the root window, which is always viewable: it is taken before the menu's window shows, so
    // that a key pressed the moment the menu is on the screen is already the menu's; events the
    // grab brings from other programs' windows are the menu window's.
    // Called with the state lock held.
    void GrabForMenu(Window* menu) override
    {
        if (menu == nullptr) {
            if (m_menuGrab == XCB_NONE) return;
            m_menuGrab = XCB_NONE;
            m_menuWindow = nullptr;
            xcb_ungrab_pointer(m_c, XCB_CURRENT_TIME);
            xcb_ungrab_keyboard(m_c, XCB_CURRENT_TIME);
            // A full-screen window that held the keyboard before the menu opened takes it back.
            const xcb_window_t held = m_keyboardGrab;
            m_keyboardGrab = XCB_NONE;
            for (auto& entry : m_windows)
                if (entry.second.id == held && entry.second.mapped) GrabKeyboardFor(entry.second);
            xcb_flush(m_c);
            return;
        }
        if (m_windows.find(menu->serial) == m_windows.end()) return;
        m_menuWindow = menu->hwnd;
        if (m_menuGrab != XCB_NONE) return;
        const xcb_window_t id = m_screen->root;
        const uint16_t events = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                XCB_EVENT_MASK_POINTER_MOTION;
        bool pointer = false, keyboard = false;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
        for (;;) {
            if (!pointer) {
                xcb_grab_pointer_reply_t* r = xcb_grab_pointer_reply(
                    m_c, xcb_grab_pointer(m_c, 1, id, events, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                                          XCB_NONE, XCB_CURRENT_TIME),
                    nullptr);
                pointer = r != nullptr && r->status == XCB_GRAB_STATUS_SUCCESS;
                free(r);
            }
            if (!keyboard) {
                xcb_grab_keyboard_reply_t* r = xcb_grab_keyboard_reply(
                    m_c, xcb_grab_keyboard(m_c, 1, id, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                    nullptr);
                keyboard = r != nullptr && r->status == XCB_GRAB_STATUS_SUCCESS;
                free(r);
            }
            if ((pointer && keyboard) || std::chrono::steady_clock::now() >= until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        m_menuGrab = id;
        xcb_flush(m_c);
    }

    void ReleaseKeyboard()
    {
        if (m_menuGrab == XCB_NONE) xcb_ungrab_keyboard(m_c, XCB_CURRENT_TIME);
        m_keyboardGrab = XCB_NONE;
    }

    bool CoversAMonitor(const RECT& r)
    {
        for (const HeadlessMonitor& m : Monitors())
            if (r.left <= m.monitor.left && r.top <= m.monitor.top && r.right >= m.monitor.right &&
                r.bottom >= m.monitor.bottom)
                return true;
        return false;
    }

    bool FocusNoticeIsStale(uint32_t mark) override
    {
        return static_cast<int32_t>(mark - m_focusRequest.load()) < 0;
    }

    void ShowCursorShape(HCURSOR cursor) override
    {
        if (!cursor) {
            if (m_xfixes) xcb_xfixes_hide_cursor(m_c, m_screen->root);
            m_hidden = true;
            xcb_flush(m_c);
            return;
        }
        if (m_hidden && m_xfixes) xcb_xfixes_show_cursor(m_c, m_screen->root);
        m_hidden = false;
        const xcb_cursor_t previous = m_cursor;
        const bool previousOwned = m_cursorOwned;
        if (std::shared_ptr<const IconData> data = IconPixelsLocked(cursor)) {
            m_cursor = m_argbFormat != 0 ? ArgbCursor(*data) : MonochromeCursor(*data);
            m_cursorOwned = true;
        } else {
            if (!m_cursorContext) return;
            m_cursor = xcb_cursor_load_cursor(m_cursorContext, CursorName(cursor));
            m_cursorOwned = false;
        }
        const uint32_t value[] = {m_cursor};
        for (auto& [serial, x] : m_windows) xcb_change_window_attributes(m_c, x.id, XCB_CW_CURSOR, value);
        if (previousOwned) xcb_free_cursor(m_c, previous);
        xcb_flush(m_c);
    }

    bool Inject(const INPUT& in) override
    {
        if (!m_xtest) return false;
        if (in.type == INPUT_MOUSE) {
            const MOUSEINPUT& m = in.mi;
            if (m.dwFlags & MOUSEEVENTF_MOVE) {
                POINT pt = AbsolutePoint(m);
                xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_screen->root,
                                    static_cast<int16_t>(pt.x), static_cast<int16_t>(pt.y), 0);
            }
            struct { DWORD flag; uint8_t type; uint8_t button; } map[] = {
                {MOUSEEVENTF_LEFTDOWN, XCB_BUTTON_PRESS, 1},   {MOUSEEVENTF_LEFTUP, XCB_BUTTON_RELEASE, 1},
                {MOUSEEVENTF_RIGHTDOWN, XCB_BUTTON_PRESS, 3},  {MOUSEEVENTF_RIGHTUP, XCB_BUTTON_RELEASE, 3},
                {MOUSEEVENTF_MIDDLEDOWN, XCB_BUTTON_PRESS, 2}, {MOUSEEVENTF_MIDDLEUP, XCB_BUTTON_RELEASE, 2},
                {MOUSEEVENTF_XDOWN, XCB_BUTTON_PRESS, 8},      {MOUSEEVENTF_XUP, XCB_BUTTON_RELEASE, 8},
            };
            for (auto& e : map) {
                if (!(m.dwFlags & e.flag)) continue;
                uint8_t button = e.button;
                if (button == 8 && m.mouseData == XBUTTON2) button = 9;
                xcb_test_fake_input(m_c, e.type, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            }
            if (m.dwFlags & (MOUSEEVENTF_WHEEL | MOUSEEVENTF_HWHEEL)) {
                const int delta = static_cast<short>(m.mouseData);
                const bool vertical = (m.dwFlags & MOUSEEVENTF_WHEEL) != 0;
                const uint8_t button = vertical ? (delta > 0 ? 4 : 5) : (delta > 0 ? 7 : 6);
                for (int n = std::abs(delta) / WHEEL_DELTA; n > 0; --n) {
                    xcb_test_fake_input(m_c, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
                    xcb_test_fake_input(m_c, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
                }
            }
            xcb_flush(m_c);
            return true;
        }
        // Characters without a key cannot go through the server: the layer takes them itself.
        if (in.ki.dwFlags & KEYEVENTF_UNICODE) return false;
        auto key = m_keycodes.find(in.ki.wVk);
        if (key == m_keycodes.end()) return false;
        xcb_test_fake_input(m_c, (in.ki.dwFlags & KEYEVENTF_KEYUP) ? XCB_KEY_RELEASE : XCB_KEY_PRESS,
                            static_cast<uint8_t>(key->second), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_c);
        return true;
    }

    void WarpPointer(POINT pt) override
    {
        xcb_warp_pointer(m_c, XCB_NONE, m_screen->root, 0, 0, 0, 0, static_cast<int16_t>(pt.x),
                         static_cast<int16_t>(pt.y));
        xcb_flush(m_c);
    }

    bool QueryPointer(POINT* pt) override
    {
        xcb_query_pointer_reply_t* r = xcb_query_pointer_reply(m_c, xcb_query_pointer(m_c, m_screen->root), nullptr);
        if (!r) return false;
        *pt = POINT{r->root_x, r->root_y};
        free(r);
        return true;
    }

    cairo_surface_t* CaptureScreen(const RECT& area) override
    {
        const uint16_t w = Width(area), h = Height(area);
        xcb_get_image_reply_t* r = xcb_get_image_reply(
            m_c,
            xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_screen->root, static_cast<int16_t>(area.left),
                          static_cast<int16_t>(area.top), w, h, 0xFFFFFFFFu),
            nullptr);
        if (!r) return Backend::CaptureScreen(area);
        cairo_surface_t* screen = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        const int length = xcb_get_image_data_length(r);
        const int srcStride = h ? length / h : 0;
        // 24-bit visuals come as 32 bits per pixel, blue first, as cairo keeps RGB24.
        if (r->depth == 24 && srcStride >= w * 4) {
            cairo_surface_flush(screen);
            unsigned char* dst = cairo_image_surface_get_data(screen);
            const int dstStride = cairo_image_surface_get_stride(screen);
            const uint8_t* src = xcb_get_image_data(r);
            for (int y = 0; y < h; ++y) std::memcpy(dst + y * dstStride, src + y * srcStride, static_cast<size_t>(w) * 4);
            cairo_surface_mark_dirty(screen);
        }
        free(r);
        return screen;
    }

    std::vector<HeadlessMonitor> Monitors() override
    {
        if (m_monitors.empty()) m_monitors = ReadMonitors();
        return m_monitors;
    }

private:
    X11Backend(xcb_connection_t* c, int screenNumber) : m_c(c), m_screenNumber(screenNumber)
    {
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
        if (!it.rem) return;
        m_screen = it.data;
        for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(m_screen); d.rem; xcb_depth_next(&d))
            for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == m_screen->root_visual) m_visual = v.data;
        m_wmProtocols = Atom("WM_PROTOCOLS");
        m_deleteWindow = Atom("WM_DELETE_WINDOW");
        m_netWmName = Atom("_NET_WM_NAME");
        m_utf8String = Atom("UTF8_STRING");
        m_workArea = Atom("_NET_WORKAREA");
        m_opacity = Atom("_NET_WM_WINDOW_OPACITY");
        m_netWmIcon = Atom("_NET_WM_ICON");
        m_netWmState = Atom("_NET_WM_STATE");
        m_above = Atom("_NET_WM_STATE_ABOVE");
        m_motifHints = Atom("_MOTIF_WM_HINTS");
        m_netActiveWindow = Atom("_NET_ACTIVE_WINDOW");
        m_wmCheck = Atom("_NET_SUPPORTING_WM_CHECK");
        m_skipTaskbar = Atom("_NET_WM_STATE_SKIP_TASKBAR");
        m_skipPager = Atom("_NET_WM_STATE_SKIP_PAGER");
        m_fullScreen = Atom("_NET_WM_STATE_FULLSCREEN");
        m_netWmWindowType = Atom("_NET_WM_WINDOW_TYPE");
        m_typeNormal = Atom("_NET_WM_WINDOW_TYPE_NORMAL");
        m_typeDialog = Atom("_NET_WM_WINDOW_TYPE_DIALOG");
        m_typeUtility = Atom("_NET_WM_WINDOW_TYPE_UTILITY");
        m_netWmUserTime = Atom("_NET_WM_USER_TIME");
        m_frameExtents = Atom("_NET_FRAME_EXTENTS");
        m_requestFrameExtents = Atom("_NET_REQUEST_FRAME_EXTENTS");
        const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(c, &xcb_test_id);
        m_xtest = xtest && xtest->present;
        const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
        if (xfixes && xfixes->present) {
            free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
            m_xfixes = true;
        }
        const xcb_query_extension_reply_t* shape = xcb_get_extension_data(c, &xcb_shape_id);
        m_shape = shape && shape->present;
        // Screen changes (size, rotation, the primary output) come as RandR notifications.
        const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
        if (randr && randr->present) {
            m_randrEvent = randr->first_event + XCB_RANDR_SCREEN_CHANGE_NOTIFY;
            xcb_randr_select_input(c, m_screen->root, XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE);
            xcb_flush(c);
        }
        const xcb_query_extension_reply_t* render = xcb_get_extension_data(c, &xcb_render_id);
        if (render && render->present) {
            const xcb_render_query_pict_formats_reply_t* formats = xcb_render_util_query_formats(c);
            const xcb_render_pictforminfo_t* argb =
                formats ? xcb_render_util_find_standard_format(formats, XCB_PICT_STANDARD_ARGB_32) : nullptr;
            if (argb) m_argbFormat = argb->id;
        }
        // The window manager names the active window on the root (ActiveWindowChanged).
        const uint32_t rootEvents[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_change_window_attributes(c, m_screen->root, XCB_CW_EVENT_MASK, rootEvents);
        if (xcb_cursor_context_new(c, m_screen, &m_cursorContext) < 0) m_cursorContext = nullptr;
        if (m_cursorContext) m_cursor = xcb_cursor_load_cursor(m_cursorContext, "left_ptr");
        SetUpKeyboard();
        m_shared = SharedBuffersUsable();
        if (m_shared) {
            m_sharedGc = xcb_generate_id(c);
            const uint32_t noExposures[] = {0};
            xcb_create_gc(c, m_sharedGc, m_screen->root, XCB_GC_GRAPHICS_EXPOSURES, noExposures);
        }
    }

    // Whether back buffers can be shared with the server: MIT-SHM 1.2 (segments passed as file
    // descriptors) and a screen whose pixels are cairo's ARGB32 as they lie in memory (24 bits
    // deep, 32 bits a pixel, red, green and blue at cairo's places, the host's byte order).
    bool SharedBuffersUsable()
    {
        const char* off = std::getenv("KPL_X11_NO_SHM");
        if (off != nullptr && *off != '\0') return false;
        const xcb_query_extension_reply_t* shm = xcb_get_extension_data(m_c, &xcb_shm_id);
        if (shm == nullptr || !shm->present) return false;
        xcb_shm_query_version_reply_t* version = xcb_shm_query_version_reply(m_c, xcb_shm_query_version(m_c), nullptr);
        const bool fds = version != nullptr && (version->major_version > 1 ||
                                                (version->major_version == 1 && version->minor_version >= 2));
        free(version);
        if (!fds || m_visual == nullptr || m_screen->root_depth != 24 || m_visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR ||
            m_visual->red_mask != 0xFF0000 || m_visual->green_mask != 0xFF00 || m_visual->blue_mask != 0xFF)
            return false;
        const xcb_setup_t* setup = xcb_get_setup(m_c);
        const uint8_t hostOrder = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? XCB_IMAGE_ORDER_LSB_FIRST
                                                                           : XCB_IMAGE_ORDER_MSB_FIRST;
        if (setup->image_byte_order != hostOrder) return false;
        for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
            if (f.data->depth == 24) return f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
        return false;
    }

    // A cleared ARGB32 image surface whose pixels lie in a memory file the server has mapped as
    // well; null when none can be made (sharing is then given up for good when the server
    // refuses the segment, as a server on another machine does).
    cairo_surface_t* SharedSurface(int width, int height)
    {
        if (!m_shared) return nullptr;
        const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
        if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF || stride != width * 4) return nullptr;
        const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(height);
        const int fd = memfd_create("kpl-window", MFD_CLOEXEC);
        if (fd < 0) return nullptr;
        void* address = MAP_FAILED;
        if (ftruncate(fd, static_cast<off_t>(bytes)) == 0)
            address = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (address == MAP_FAILED) {
            close(fd);
            return nullptr;
        }
        // The server maps the file read-only; xcb closes this descriptor once it is sent.
        const xcb_shm_seg_t segment = xcb_generate_id(m_c);
        xcb_generic_error_t* error = xcb_request_check(m_c, xcb_shm_attach_fd_checked(m_c, segment, fd, 1));
        if (error != nullptr) {
            free(error);
            munmap(address, bytes);
            m_shared = false;
            return nullptr;
        }
        auto* buffer = new SharedBuffer{m_c, segment, address, bytes};
        cairo_surface_t* surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(address),
                                                                       CAIRO_FORMAT_ARGB32, width, height, stride);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
            cairo_surface_set_user_data(surface, &kSharedBufferKey, buffer, ReleaseSharedBuffer) !=
                CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            ReleaseSharedBuffer(buffer);
            return nullptr;
        }
        return surface;
    }

    // A cursor in full colour with its alpha, through RENDER: the image goes into a 32-bit pixmap
    // (premultiplied, as an ARGB32 picture holds it) and RENDER makes the cursor from its picture.
    xcb_cursor_t ArgbCursor(const IconData& data)
    {
        const uint16_t w = static_cast<uint16_t>(data.width), h = static_cast<uint16_t>(data.height);
        std::vector<uint32_t> pixels(data.argb.size());
        for (size_t i = 0; i < pixels.size(); ++i) {
            const uint32_t p = data.argb[i], a = p >> 24;
            auto scale = [a](uint32_t c) { return (c * a + 127) / 255; };
            pixels[i] = (a << 24) | (scale((p >> 16) & 0xFF) << 16) | (scale((p >> 8) & 0xFF) << 8) | scale(p & 0xFF);
        }
        const xcb_pixmap_t pixmap = xcb_generate_id(m_c);
        xcb_create_pixmap(m_c, 32, pixmap, m_screen->root, w, h);
        const xcb_gcontext_t gc = xcb_generate_id(m_c);
        xcb_create_gc(m_c, gc, pixmap, 0, nullptr);
        xcb_put_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, w, h, 0, 0, 0, 32,
                      static_cast<uint32_t>(pixels.size() * 4), reinterpret_cast<const uint8_t*>(pixels.data()));
        const xcb_render_picture_t picture = xcb_generate_id(m_c);
        xcb_render_create_picture(m_c, picture, pixmap, m_argbFormat, 0, nullptr);
        const xcb_cursor_t id = xcb_generate_id(m_c);
        xcb_render_create_cursor(m_c, id, picture, static_cast<uint16_t>(data.hot.x), static_cast<uint16_t>(data.hot.y));
        xcb_render_free_picture(m_c, picture);
        xcb_free_gc(m_c, gc);
        xcb_free_pixmap(m_c, pixmap);
        return id;
    }

    // A cursor of the core protocol from an image, where RENDER is missing: two colours, opaque where alpha is at least
    // half; dark pixels black, the others white.
    xcb_cursor_t MonochromeCursor(const IconData& data)
    {
        const int w = data.width, h = data.height, rowBytes = (w + 7) / 8;
        std::vector<uint8_t> source(static_cast<size_t>(rowBytes) * h), mask(source.size());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t p = data.argb[static_cast<size_t>(y) * w + x];
                const int luminance = (((p >> 16) & 0xFF) * 3 + ((p >> 8) & 0xFF) * 6 + (p & 0xFF)) / 10;
                const uint8_t bit = static_cast<uint8_t>(1u << (x % 8));
                if ((p >> 24) >= 0x80) mask[static_cast<size_t>(y) * rowBytes + x / 8] |= bit;
                if (luminance < 128) source[static_cast<size_t>(y) * rowBytes + x / 8] |= bit;
            }
        xcb_pixmap_t src = xcb_create_pixmap_from_bitmap_data(m_c, m_screen->root, source.data(), w, h, 1, 1, 0, nullptr);
        xcb_pixmap_t msk = xcb_create_pixmap_from_bitmap_data(m_c, m_screen->root, mask.data(), w, h, 1, 1, 0, nullptr);
        const xcb_cursor_t id = xcb_generate_id(m_c);
        xcb_create_cursor(m_c, id, src, msk, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF, static_cast<uint16_t>(data.hot.x),
                          static_cast<uint16_t>(data.hot.y));
        xcb_free_pixmap(m_c, src);
        xcb_free_pixmap(m_c, msk);
        return id;
    }

    // Whether a window is left out of the window manager's care (override-redirect): popups
    // without a caption (menus, lists, tips, splashes), and top-most windows that never take the
    // focus and need no frame from the window manager (the tools palette, the writing pad). These
    // stay above a full-screen window that a window manager stacks above every window it manages
    // while it has the focus, and no window manager ever gives them the focus. A full-screen
    // popup that takes the focus (the notebook's or the markup's full screen, a test shown to the
    // class) is managed, in the full-screen state: a window manager keeps the boxes it opens,
    // transient for it, above it only when it manages it, and stacks windows it does not manage
    // (the full-screen window itself) above every box it shows. One with a region (the
    // spotlight's hole) stays unmanaged: the pointer passes through its hole to the windows
    // below, where a window manager's frame around it would take it.
    bool Unmanaged(const Window& w)
    {
        const bool captioned = (w.style & WS_CAPTION) == WS_CAPTION;
        if ((w.style & WS_POPUP) && !captioned) return !FullScreen(w) || (w.exStyle & WS_EX_NOACTIVATE) || w.shaped;
        const bool ownFrame = DrawnFrameOf(w.style, w.exStyle).caption != 0;
        return (w.exStyle & WS_EX_NOACTIVATE) && (w.exStyle & WS_EX_TOPMOST) && (!captioned || ownFrame);
    }

    // Whether a window is full screen: no caption, no sizing frame, exactly a monitor.
    bool FullScreen(const Window& w)
    {
        if ((w.style & WS_CAPTION) == WS_CAPTION || (w.style & WS_THICKFRAME)) return false;
        for (const HeadlessMonitor& m : Monitors())
            if (std::memcmp(&m.monitor, &w.rect, sizeof(RECT)) == 0) return true;
        return false;
    }

    // What a window manager is told about a window, as bits (ManagerHint).
    enum ManagerHint : uint32_t {
        kTakesFocus = 1,       // WM_HINTS input
        kUndecorated = 2,      // Motif hints: no decorations
        kAbove = 4,            // _NET_WM_STATE_ABOVE
        kSkipTaskbar = 8,      // _NET_WM_STATE_SKIP_TASKBAR and _SKIP_PAGER
        kFullScreen = 16,      // _NET_WM_STATE_FULLSCREEN
        kDialog = 32,          // _NET_WM_WINDOW_TYPE_DIALOG
        kUtility = 64,         // _NET_WM_WINDOW_TYPE_UTILITY
        kOverrideRedirect = 128,
        kNoResize = 256,       // Motif functions: no resize (a window manager then offers no maximize either)
        kNoMinimize = 512,     // Motif functions: no minimize
        kNoMaximize = 1024,    // Motif functions: no maximize
    };
    static constexpr uint32_t kMotifHints = kUndecorated | kNoResize | kNoMinimize | kNoMaximize;

    uint32_t ManagerHintsOf(const Window& w)
    {
        const bool captioned = (w.style & WS_CAPTION) == WS_CAPTION;
        const bool noActivate = (w.exStyle & WS_EX_NOACTIVATE) != 0;
        const bool tool = (w.exStyle & WS_EX_TOOLWINDOW) != 0;
        uint32_t hints = 0;
        if (!noActivate) hints |= kTakesFocus;
        if (w.exStyle & WS_EX_TOPMOST) hints |= kAbove;
        if ((noActivate || tool) && !(w.exStyle & WS_EX_APPWINDOW)) hints |= kSkipTaskbar;
        if (noActivate || tool) hints |= kUtility;
        else if (w.owner != nullptr && (w.style & (WS_DLGFRAME | DS_MODALFRAME))) hints |= kDialog;
        const bool fullScreen = FullScreen(w);
        if (fullScreen) hints |= kFullScreen;
        const bool ownFrame = DrawnFrameOf(w.style, w.exStyle).caption != 0;
        if (fullScreen || ownFrame) hints |= kUndecorated;
        // A caption of the window manager's offers what the window's style offers: a dialog or a
        // message box is neither sized, minimized nor maximized from its frame.
        if (captioned && !ownFrame) {
            if (!(w.style & WS_THICKFRAME)) hints |= kNoResize;
            if (!(w.style & WS_MINIMIZEBOX)) hints |= kNoMinimize;
            if (!(w.style & WS_MAXIMIZEBOX)) hints |= kNoMaximize;
        }
        if (Unmanaged(w)) hints |= kOverrideRedirect;
        return hints;
    }

    // Tells the window manager what changed of the window's hints since they were last set.
    // Called with the state lock held.
    void ApplyManagerHints(const Window& w, XWindow& x)
    {
        const uint32_t hints = ManagerHintsOf(w);
        const uint32_t changed = x.manager == ~0u ? ~0u : hints ^ x.manager;
        if (changed == 0) return;
        x.manager = hints;
        if ((changed & kOverrideRedirect) && !x.mapped) {
            // Only an unmapped window can change: a shown one keeps what it was made with.
            x.overrideRedirect = (hints & kOverrideRedirect) != 0;
            const uint32_t value[] = {x.overrideRedirect ? 1u : 0u};
            xcb_change_window_attributes(m_c, x.id, XCB_CW_OVERRIDE_REDIRECT, value);
        }
        if (changed & kTakesFocus) {
            // ICCCM WM_HINTS: flags InputHint and StateHint, input, the normal state.
            const uint32_t wmHints[9] = {1 | 2, (hints & kTakesFocus) ? 1u : 0u, 1, 0, 0, 0, 0, 0, 0};
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, x.id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, wmHints);
            // A user time of 0 asks the window manager not to give the window the focus when it maps.
            if (hints & kTakesFocus) {
                xcb_delete_property(m_c, x.id, m_netWmUserTime);
            } else {
                const uint32_t never = 0;
                xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, x.id, m_netWmUserTime, XCB_ATOM_CARDINAL, 32, 1, &never);
            }
        }
        if (changed & kMotifHints) {
            if (hints & kMotifHints) {
                // Motif hints: flags (MWM_HINTS_FUNCTIONS 1, MWM_HINTS_DECORATIONS 2), the functions
                // allowed (resize 2, move 4, minimize 8, maximize 16, close 32), decorations none.
                uint32_t motif[5] = {0, 0, 0, 0, 0};
                if (hints & kUndecorated) motif[0] |= 2;
                if (hints & (kNoResize | kNoMinimize | kNoMaximize)) {
                    motif[0] |= 1;
                    motif[1] = 4 | 32;
                    if (!(hints & kNoResize)) motif[1] |= 2;
                    if (!(hints & kNoMinimize)) motif[1] |= 8;
                    if (!(hints & (kNoMaximize | kNoResize))) motif[1] |= 16;
                }
                xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, x.id, m_motifHints, m_motifHints, 32, 5, motif);
            } else {
                xcb_delete_property(m_c, x.id, m_motifHints);
            }
        }
        if (changed & (kDialog | kUtility)) {
            const xcb_atom_t types[2] = {(hints & kUtility) ? m_typeUtility : (hints & kDialog) ? m_typeDialog : m_typeNormal,
                                         m_typeNormal};
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, x.id, m_netWmWindowType, XCB_ATOM_ATOM, 32,
                                types[0] == m_typeNormal ? 1 : 2, types);
        }
        if (!(changed & (kAbove | kSkipTaskbar | kFullScreen))) return;
        // Before the window maps the window manager reads the states itself, and without one
        // nobody keeps them but the property: both take the property. A window manager keeps the
        // property of a mapped window itself and is asked to change a state by a message.
        if (!x.mapped || x.overrideRedirect || !HasWindowManager()) {
            WriteStates(x);
            return;
        }
        const auto ask = [&](uint32_t bit, xcb_atom_t first, xcb_atom_t second) {
            if (!(changed & bit)) return;
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = x.id;
            message.type = m_netWmState;
            message.data.data32[0] = (hints & bit) ? 1 : 0; // add or remove
            message.data.data32[1] = first;
            message.data.data32[2] = second;
            message.data.data32[3] = 1; // from an application
            xcb_send_event(m_c, 0, m_screen->root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&message));
        };
        ask(kAbove, m_above, XCB_NONE);
        ask(kSkipTaskbar, m_skipTaskbar, m_skipPager);
        ask(kFullScreen, m_fullScreen, XCB_NONE);
    }

    // The window's states as its _NET_WM_STATE property (above, skip taskbar and pager, full
    // screen), from the hints last set.
    void WriteStates(const XWindow& x)
    {
        std::vector<xcb_atom_t> states;
        if (x.manager & kAbove) states.push_back(m_above);
        if (x.manager & kSkipTaskbar) states.insert(states.end(), {m_skipTaskbar, m_skipPager});
        if (x.manager & kFullScreen) states.push_back(m_fullScreen);
        if (states.empty())
            xcb_delete_property(m_c, x.id, m_netWmState);
        else
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, x.id, m_netWmState, XCB_ATOM_ATOM, 32,
                                static_cast<uint32_t>(states.size()), states.data());
    }

    // The frame a window manager will draw around a window that is not shown yet (left, right,
    // top, bottom), asked of it (_NET_REQUEST_FRAME_EXTENTS); none without a window manager, for
    // a window it does not frame, or when it does not answer within a moment.
    std::optional<std::array<uint32_t, 4>> FrameExtentsBeforeMap(const XWindow& x)
    {
        if (x.overrideRedirect || (x.manager & kUndecorated) || !HasWindowManager() ||
            !Supported(m_requestFrameExtents))
            return std::nullopt;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = x.id;
        message.type = m_requestFrameExtents;
        xcb_send_event(m_c, 0, m_screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(m_c);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
        do {
            xcb_get_property_reply_t* r = xcb_get_property_reply(
                m_c, xcb_get_property(m_c, 0, x.id, m_frameExtents, XCB_ATOM_CARDINAL, 0, 4), nullptr);
            std::optional<std::array<uint32_t, 4>> extents;
            if (r != nullptr && r->format == 32 && xcb_get_property_value_length(r) == 16) {
                extents.emplace();
                std::memcpy(extents->data(), xcb_get_property_value(r), 16);
            }
            free(r);
            if (extents) return extents;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        } while (std::chrono::steady_clock::now() < until);
        return std::nullopt;
    }

    // Whether the window manager lists `atom` among the hints it follows (_NET_SUPPORTED).
    bool Supported(xcb_atom_t atom)
    {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, m_screen->root, Atom("_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 4096), nullptr);
        bool found = false;
        if (r != nullptr && r->format == 32) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
            const int n = xcb_get_property_value_length(r) / 4;
            found = std::find(atoms, atoms + n, atom) != atoms + n;
        }
        free(r);
        return found;
    }

    // Before a framed window first shows, its place is fitted so that the window manager's frame
    // around it lies within the work area of its monitor: a window made over the whole work area
    // would otherwise have its caption above the screen or its frame past the bottom edge. The
    // window is moved, and made smaller only where the frame cannot fit otherwise; the layer
    // learns its new place from the server's answer. Later moves are the program's own.
    void FitFrameToWorkArea(XWindow& x)
    {
        // The monitor the window lies on most.
        const RECT& r = x.rect;
        RECT work{};
        long best = -1;
        for (const HeadlessMonitor& m : Monitors()) {
            const long overlap = std::max<long>(0, std::min(r.right, m.monitor.right) - std::max(r.left, m.monitor.left)) *
                                 std::max<long>(0, std::min(r.bottom, m.monitor.bottom) - std::max(r.top, m.monitor.top));
            if (overlap > best) best = overlap, work = m.work;
        }
        if (best <= 0) return; // a window put off every monitor stays there
        // A window well inside the work area keeps a frame inside it too: the window manager is
        // not asked (nor waited for), so that such a window shows as soon as it did before.
        constexpr LONG kFrameAtMost = 64;
        if (r.left >= work.left + kFrameAtMost && r.top >= work.top + kFrameAtMost &&
            r.right <= work.right - kFrameAtMost && r.bottom <= work.bottom - kFrameAtMost)
            return;
        const auto extents = FrameExtentsBeforeMap(x);
        if (!extents) return;
        const LONG left = static_cast<LONG>((*extents)[0]), right = static_cast<LONG>((*extents)[1]),
                   top = static_cast<LONG>((*extents)[2]), bottom = static_cast<LONG>((*extents)[3]);
        const auto fit = [](LONG from, LONG size, LONG before, LONG after, LONG low, LONG high, LONG* at, LONG* length) {
            *length = std::max<LONG>(1, std::min(size, high - low - before - after));
            *at = std::clamp(from, low + before, std::max(low + before, high - after - *length));
        };
        LONG newLeft, newTop, width, height;
        fit(r.left, r.right - r.left, left, right, work.left, work.right, &newLeft, &width);
        fit(r.top, r.bottom - r.top, top, bottom, work.top, work.bottom, &newTop, &height);
        const RECT fitted{newLeft, newTop, newLeft + width, newTop + height};
        if (std::memcmp(&fitted, &r, sizeof(RECT)) == 0) return;
        SetNormalHints(x.id, fitted);
        const uint32_t values[] = {static_cast<uint32_t>(fitted.left), static_cast<uint32_t>(fitted.top),
                                   Width(fitted), Height(fitted)};
        const xcb_void_cookie_t request = xcb_configure_window(
            m_c, x.id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
            values);
        x.configurePending = true;
        x.configureSequence = static_cast<uint16_t>(request.sequence);
    }

    // ICCCM WM_NORMAL_HINTS: the position and size are the program's own (USPosition, PPosition,
    // USSize, PSize), so that a window manager puts the window where the layer says: the window
    // itself at that place, the frame around it (gravity Static), as without a window manager,
    // and a window moved to the place the layer read from it stays there.
    void SetNormalHints(xcb_window_t id, const RECT& r)
    {
        uint32_t hints[18] = {};
        hints[0] = 1 | 2 | 4 | 8 | 512;
        hints[1] = static_cast<uint32_t>(r.left);
        hints[2] = static_cast<uint32_t>(r.top);
        hints[3] = Width(r);
        hints[4] = Height(r);
        hints[17] = XCB_GRAVITY_STATIC;
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                            hints);
    }

    // The window that has the input focus now when it is not one of this program's, XCB_NONE
    // otherwise (no window, the root or the pointer's root, or one of ours).
    xcb_window_t FocusedOtherProgram(xcb_window_t self)
    {
        xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr);
        xcb_window_t focus = r != nullptr ? r->focus : XCB_NONE;
        free(r);
        if (focus == self || focus == m_screen->root || focus == XCB_INPUT_FOCUS_POINTER_ROOT || m_byId.count(focus))
            return XCB_NONE;
        return focus;
    }

    bool HoldsFocus(xcb_window_t id)
    {
        xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr);
        const bool holds = r != nullptr && r->focus == id;
        free(r);
        return holds;
    }

    // The window `x` had the focus and went away: without a window manager, which would hand the
    // focus on, it goes back to the window of another program that had it before `x` took it,
    // if that is still shown and no other window of this program is (that one is activated by
    // the layer after this: handing the focus to the other program first would let it raise
    // itself over the window that is to have it).
    void ReturnFocus(const XWindow& x)
    {
        if (x.opener == XCB_NONE || HasWindowManager()) return;
        for (const auto& entry : m_windows)
            if (entry.second.id != x.id && entry.second.mapped && !entry.second.overrideRedirect) return;
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, x.opener), nullptr);
        const bool shown = a != nullptr && a->map_state == XCB_MAP_STATE_VIEWABLE;
        free(a);
        if (shown) xcb_set_input_focus(m_c, XCB_INPUT_FOCUS_PARENT, x.opener, XCB_CURRENT_TIME);
    }

    static uint16_t Width(const RECT& r) { return static_cast<uint16_t>(std::max<LONG>(1, r.right - r.left)); }
    static uint16_t Height(const RECT& r) { return static_cast<uint16_t>(std::max<LONG>(1, r.bottom - r.top)); }

    // Whether `x` is owned, directly or through its owner's owners, by `owner`.
    static bool Owns(const Window& owner, const Window* x)
    {
        for (const Window* o = x->owner; o != nullptr; o = o->owner)
            if (o == &owner) return true;
        return false;
    }

    // Whether a window stays above the others: it is top-most, or a window it belongs to is (a
    // box that a full-screen top-most window opened comes above that window).
    // Whether, in this process's z-order, only hidden windows, windows `w` owns and, for a window
    // that is not top-most, top-most windows lie in front of `w` (it is raised below those).
    // Called with the state lock held.
    static bool FrontOfProcess(const Window& w)
    {
        const bool topMost = InTopMostBandLocked(&w);
        for (const Window* x : S().topLevel) {
            if (x == &w) return true;
            if ((x->style & WS_VISIBLE) && !Owns(w, x) && (topMost || !InTopMostBandLocked(x))) return false;
        }
        return false;
    }

    // Raises `w` over every other window of the screen, then the shown windows it owns in their
    // order, so that they stay above it (floating tool bars, owned dialogs). A window that is not
    // top-most stays below the screen's top-most windows, this process's and others' (the tools
    // palette of another program): without a window manager nobody else keeps them above. Called
    // with the state lock held. `keepBelowOthers`: a change that does not show the window keeps
    // our unmanaged top-most windows below the top-most windows other programs showed over them
    // since (without a window manager nobody else orders them; see ActiveWindowChanged).
    void RaiseWithOwned(const Window& w, bool keepBelowOthers)
    {
        auto self = m_windows.find(w.serial);
        if (self == m_windows.end() || !self->second.mapped) return;
        const xcb_window_t ceiling = LowestTopMostWindow(self->second.id);
        const auto raise = [&](const Window& x, xcb_window_t id) {
            auto entry = m_windows.find(x.serial);
            if (m_belowFrame != XCB_NONE && entry != m_windows.end() && entry->second.overrideRedirect &&
                (entry->second.manager & kAbove)) {
                // Kept below another program's active top-most window (ActiveWindowChanged).
                const uint32_t below[] = {m_belowFrame, XCB_STACK_MODE_BELOW};
                xcb_configure_window(m_c, id, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, below);
            } else if (const xcb_window_t other =
                           keepBelowOthers && entry != m_windows.end() && entry->second.overrideRedirect &&
                                   (entry->second.manager & kAbove) && !HasWindowManager()
                               ? LowestTopMostWindow(id, true)
                               : XCB_NONE;
                       other != XCB_NONE) {
                const uint32_t below[] = {other, XCB_STACK_MODE_BELOW};
                xcb_configure_window(m_c, id, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, below);
            } else if (ceiling == XCB_NONE || InTopMostBandLocked(&x)) {
                const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
                xcb_configure_window(m_c, id, XCB_CONFIG_WINDOW_STACK_MODE, above);
            } else {
                const uint32_t below[] = {ceiling, XCB_STACK_MODE_BELOW};
                xcb_configure_window(m_c, id, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, below);
            }
        };
        raise(w, self->second.id);
        const std::vector<Window*>& list = S().topLevel;
        auto at = std::find(list.begin(), list.end(), &w);
        for (auto it = std::make_reverse_iterator(at); it != list.rend(); ++it) {
            if (!Owns(w, *it)) continue;
            auto owned = m_windows.find((*it)->serial);
            if (owned != m_windows.end() && owned->second.mapped) raise(**it, owned->second.id);
        }
    }

    // The lowest shown window of the screen, other than `self`, that asks to stay above the
    // others (_NET_WM_STATE_ABOVE, which top-most windows carry); XCB_NONE when there is none. A
    // hidden one does not count: hidden top-most windows (a combo box's list, a program's unshown
    // progress window) can lie anywhere in the stack, and a window kept below one of them would
    // open behind the windows it should cover.
    // `othersAboveSelf`: only another program's windows above `self` count.
    xcb_window_t LowestTopMostWindow(xcb_window_t self, bool othersAboveSelf = false)
    {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, m_screen->root), nullptr);
        if (tree == nullptr) return XCB_NONE;
        const xcb_window_t* children = xcb_query_tree_children(tree); // bottom first
        const int count = xcb_query_tree_children_length(tree);
        std::vector<xcb_get_property_cookie_t> states;
        std::vector<xcb_get_window_attributes_cookie_t> attributes;
        states.reserve(static_cast<size_t>(count));
        attributes.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            states.push_back(xcb_get_property(m_c, 0, children[i], m_netWmState, XCB_ATOM_ATOM, 0, 16));
            attributes.push_back(xcb_get_window_attributes(m_c, children[i]));
        }
        xcb_window_t found = XCB_NONE;
        bool aboveSelf = false;
        for (int i = 0; i < count; ++i) {
            xcb_get_property_reply_t* r = xcb_get_property_reply(m_c, states[static_cast<size_t>(i)], nullptr);
            xcb_get_window_attributes_reply_t* a =
                xcb_get_window_attributes_reply(m_c, attributes[static_cast<size_t>(i)], nullptr);
            if (children[i] == self) aboveSelf = true;
            const bool counts = !othersAboveSelf || (aboveSelf && !m_byId.count(children[i]));
            if (r != nullptr && a != nullptr && a->map_state == XCB_MAP_STATE_VIEWABLE && found == XCB_NONE &&
                children[i] != self && counts) {
                const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
                const int n = xcb_get_property_value_length(r) / static_cast<int>(sizeof(xcb_atom_t));
                if (std::find(atoms, atoms + n, m_above) != atoms + n) found = children[i];
            }
            free(a);
            free(r);
        }
        free(tree);
        return found;
    }

    // A window manager that follows the desktop hints announces itself on the root window: it
    // names a window of its own there, which names itself too (the root's property that one which
    // ended left behind names a window that is gone).
    bool HasWindowManager()
    {
        const auto named = [&](xcb_window_t on) {
            xcb_get_property_reply_t* r = xcb_get_property_reply(
                m_c, xcb_get_property(m_c, 0, on, m_wmCheck, XCB_ATOM_WINDOW, 0, 1), nullptr);
            xcb_window_t window = XCB_NONE;
            if (r != nullptr && xcb_get_property_value_length(r) == 4)
                window = *static_cast<const xcb_window_t*>(xcb_get_property_value(r));
            free(r);
            return window;
        };
        const xcb_window_t own = named(m_screen->root);
        return own != XCB_NONE && named(own) == own;
    }

    xcb_atom_t Atom(const char* name)
    {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = r ? r->atom : XCB_NONE;
        free(r);
        return atom;
    }

    void SetUpKeyboard()
    {
        if (!xkb_x11_setup_xkb_extension(m_c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                         XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
            return;
        m_xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        const int32_t device = xkb_x11_get_core_keyboard_device_id(m_c);
        m_keymap = xkb_x11_keymap_new_from_device(m_xkb, m_c, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (!m_keymap) return;
        m_state = xkb_x11_state_new_from_device(m_keymap, m_c, device);
        for (xkb_keycode_t k = xkb_keymap_min_keycode(m_keymap); k <= xkb_keymap_max_keycode(m_keymap); ++k) {
            const WORD vk = VirtualKeyOf(BaseSymbol(k));
            if (vk && !m_keycodes.count(vk)) m_keycodes[vk] = k;
        }
    }

    xkb_keysym_t BaseSymbol(xkb_keycode_t key) const
    {
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(m_keymap, key, 0, 0, &syms) < 1) return XKB_KEY_NoSymbol;
        return syms[0];
    }

    POINT AbsolutePoint(const MOUSEINPUT& m)
    {
        std::lock_guard lk(S().lock);
        POINT pt = S().cursorPos;
        if (m.dwFlags & MOUSEEVENTF_ABSOLUTE) {
            auto monitors = Monitors();
            RECT area = monitors.front().monitor;
            if (m.dwFlags & MOUSEEVENTF_VIRTUALDESK)
                area = RECT{0, 0, m_screen->width_in_pixels, m_screen->height_in_pixels};
            pt.x = area.left + static_cast<LONG>(std::lround(m.dx * double(area.right - area.left) / 65535.0));
            pt.y = area.top + static_cast<LONG>(std::lround(m.dy * double(area.bottom - area.top) / 65535.0));
            pt.x = std::min(pt.x, area.right - 1);
            pt.y = std::min(pt.y, area.bottom - 1);
        } else {
            pt.x += m.dx;
            pt.y += m.dy;
        }
        return pt;
    }

    std::vector<HeadlessMonitor> ReadMonitors()
    {
        std::vector<HeadlessMonitor> out;
        xcb_randr_get_monitors_reply_t* r =
            xcb_randr_get_monitors_reply(m_c, xcb_randr_get_monitors(m_c, m_screen->root, 1), nullptr);
        if (r) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(r); it.rem; xcb_randr_monitor_info_next(&it)) {
                const xcb_randr_monitor_info_t* m = it.data;
                HeadlessMonitor hm{RECT{m->x, m->y, m->x + m->width, m->y + m->height}, {}};
                hm.work = hm.monitor;
                if (m->primary) out.insert(out.begin(), hm);
                else out.push_back(hm);
            }
            free(r);
        }
        if (out.empty()) {
            RECT all{0, 0, m_screen->width_in_pixels, m_screen->height_in_pixels};
            out.push_back({all, all});
        }
        xcb_get_property_reply_t* p = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, m_screen->root, m_workArea, XCB_ATOM_CARDINAL, 0, 4), nullptr);
        if (p && xcb_get_property_value_length(p) >= 16) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(p));
            const RECT work{static_cast<LONG>(v[0]), static_cast<LONG>(v[1]), static_cast<LONG>(v[0] + v[2]),
                            static_cast<LONG>(v[1] + v[3])};
            for (HeadlessMonitor& m : out) {
                RECT r2{std::max(m.monitor.left, work.left), std::max(m.monitor.top, work.top),
                        std::min(m.monitor.right, work.right), std::min(m.monitor.bottom, work.bottom)};
                if (r2.right > r2.left && r2.bottom > r2.top) m.work = r2;
            }
        }
        free(p);
        return out;
    }

    Window* WindowOfLocked(xcb_window_t id)
    {
        auto it = m_byId.find(id);
        if (it == m_byId.end()) return nullptr;
        auto w = S().windows.find(it->second);
        return w == S().windows.end() || w->second->life == Life::Dead ? nullptr : w->second.get();
    }

    void EventLoop()
    {
        xcb_generic_event_t* next = nullptr;
        for (;;) {
            xcb_generic_event_t* e = next ? next : xcb_wait_for_event(m_c);
            next = nullptr;
            if (!e) {
                // No event only when the connection has failed: the server is gone or dropped us.
                NotifyDisplayLost();
                return;
            }
            // The server repeats a held key as release-press pairs with one time stamp; Windows
            // repeats key-downs alone, so such a release is dropped.
            if ((e->response_type & 0x7F) == XCB_KEY_RELEASE) {
                next = xcb_poll_for_queued_event(m_c);
                auto* release = reinterpret_cast<xcb_key_release_event_t*>(e);
                auto* press = reinterpret_cast<xcb_key_press_event_t*>(next);
                if (next && (next->response_type & 0x7F) == XCB_KEY_PRESS && press->detail == release->detail &&
                    press->time == release->time) {
                    free(e);
                    continue;
                }
            }
            Handle(e);
            free(e);
        }
    }

    void Handle(xcb_generic_event_t* e)
    {
        switch (e->response_type & 0x7F) {
        case XCB_EXPOSE: {
            auto* ev = reinterpret_cast<xcb_expose_event_t*>(e);
            std::lock_guard lk(S().lock);
            if (Window* w = WindowOfLocked(ev->window))
                Present(*w, RECT{ev->x, ev->y, ev->x + ev->width, ev->y + ev->height});
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            auto* ev = reinterpret_cast<xcb_configure_notify_event_t*>(e);
            // A window manager's frame makes the event's position relative to the frame: ask
            // the server where the window is on the screen (synthetic events are in root
            // coordinates already).
            int16_t x = ev->x, y = ev->y;
            if (!(e->response_type & 0x80)) {
                xcb_translate_coordinates_reply_t* t = xcb_translate_coordinates_reply(
                    m_c, xcb_translate_coordinates(m_c, ev->window, m_screen->root, 0, 0), nullptr);
                if (t) {
                    x = t->dst_x;
                    y = t->dst_y;
                }
                free(t);
            }
            std::lock_guard lk(S().lock);
            Window* w = WindowOfLocked(ev->window);
            if (!w) break;
            // An event from before the last move or resize this process asked for reports a
            // geometry the window no longer has: taking it would size the window back (and a
            // layout run on that size could ask the server for it again).
            XWindow& own = m_windows[w->serial];
            if (own.configurePending) {
                if (SequenceBefore(ev->sequence, own.configureSequence)) break;
                own.configurePending = false;
            }
            const RECT r{x, y, x + ev->width, y + ev->height};
            if (std::memcmp(&r, &w->rect, sizeof(RECT)) == 0) break;
            const bool sized = r.right - r.left != w->rect.right - w->rect.left ||
                               r.bottom - r.top != w->rect.bottom - w->rect.top;
            const bool moved = r.left != w->rect.left || r.top != w->rect.top;
            w->rect = r;
            own.rect = r;
            EnsureSurfaceLocked(w);
            if (sized) {
                cairo_xcb_surface_set_size(own.surface, Width(r), Height(r));
                InvalidateLocked(w, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
                // The window's thread lays out and draws the non-client area for the new size
                // and sends WM_SIZE with the client area's size.
                PostLocked(w->hwnd, kResizedRequest, 0, 0);
            }
            if (moved) PostLocked(w->hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(r.left), static_cast<WORD>(r.top)));
            break;
        }
        case XCB_CLIENT_MESSAGE: {
            auto* ev = reinterpret_cast<xcb_client_message_event_t*>(e);
            if (ev->format == 32 && dnd::HandleClientMessage(ev->window, ev->type, ev->data.data32)) break;
            if (ev->type != m_wmProtocols || ev->data.data32[0] != m_deleteWindow) break;
            std::lock_guard lk(S().lock);
            if (Window* w = WindowOfLocked(ev->window)) PostLocked(w->hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
            break;
        }
        case XCB_FOCUS_IN:
        case XCB_FOCUS_OUT: {
            // Focus changes the window manager makes (the layer's own activations are already
            // known). Focus moving between two of our windows is left to the focus-in.
            auto* ev = reinterpret_cast<xcb_focus_in_event_t*>(e);
            const bool in = (e->response_type & 0x7F) == XCB_FOCUS_IN;
            // Another program taking the focus from a window holding the keyboard (a click on
            // another monitor, the window manager's own choice) ends the grab: its keys are its own.
            if (!in && ev->mode == XCB_NOTIFY_MODE_WHILE_GRABBED && ev->detail != XCB_NOTIFY_DETAIL_INFERIOR) {
                std::lock_guard lk(S().lock);
                if (m_keyboardGrab != ev->event) break;
                xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr);
                const xcb_window_t now = r != nullptr ? r->focus : XCB_NONE;
                free(r);
                if (now == ev->event || WindowOfLocked(now) != nullptr) break;
                ReleaseKeyboard();
                xcb_flush(m_c);
                if (Window* w = WindowOfLocked(ev->event); w != nullptr && S().foreground == w->hwnd)
                    PostLocked(w->hwnd, kActivateRequest, 0, 0);
                break;
            }
            if (ev->mode != XCB_NOTIFY_MODE_NORMAL || ev->detail == XCB_NOTIFY_DETAIL_INFERIOR) break;
            // Both directions read where the focus is now, and a focus-in that the server made
            // before the layer's own latest focus request is stale: it must not take the
            // activation back when the layer activates several windows in a row.
            if (in && FocusNoticeIsStale(e->full_sequence)) break;
            xcb_window_t now = XCB_NONE;
            const xcb_get_input_focus_cookie_t query = xcb_get_input_focus(m_c);
            xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(m_c, query, nullptr);
            if (r) now = r->focus;
            free(r);
            // Where the focus was when the server answered can be out of date already: a focus
            // request the layer made meanwhile (a window hidden and shown again, then activated)
            // overtakes a focus-out, which would otherwise deactivate the window just activated.
            if (!in && FocusNoticeIsStale(query.sequence)) break;
            std::lock_guard lk(S().lock);
            Window* w = WindowOfLocked(ev->event);
            if (!w) break;
            // The request carries the sequence number it was decided on, checked again when it is
            // handled. The focus can leave the window in front and come back while its thread is
            // busy (a window manager giving the focus to the owner of a box that has just closed):
            // the focus-out's deactivation, still waiting in the queue, is then taken back, and the
            // window stays active with the focus on it.
            if (in && now == ev->event && S().foreground != w->hwnd)
                PostLocked(w->hwnd, kActivateRequest, 1, static_cast<LPARAM>((uint64_t{1} << 32) | e->full_sequence));
            else if (in && now == ev->event)
                UnpostLocked(w->hwnd, kActivateRequest, 0);
            if (!in && !WindowOfLocked(now) && S().foreground == w->hwnd)
                PostLocked(w->hwnd, kActivateRequest, 0, static_cast<LPARAM>((uint64_t{1} << 32) | query.sequence));
            break;
        }
        case XCB_MOTION_NOTIFY: {
            // Every move the server reports is taken one by one (none are merged here), each at
            // the time the server stamped it.
            auto* ev = reinterpret_cast<xcb_motion_notify_event_t*>(e);
            DeviceMouse(POINT{ev->root_x, ev->root_y}, MOUSEEVENTF_MOVE, 0, true, m_stamps.Local(ev->time, NowMs()));
            break;
        }
        case XCB_LEAVE_NOTIFY: {
            auto* ev = reinterpret_cast<xcb_leave_notify_event_t*>(e);
            DeviceMouse(POINT{ev->root_x, ev->root_y}, MOUSEEVENTF_MOVE, 0, true, m_stamps.Local(ev->time, NowMs()));
            break;
        }
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE: {
            auto* ev = reinterpret_cast<xcb_button_press_event_t*>(e);
            const bool press = (e->response_type & 0x7F) == XCB_BUTTON_PRESS;
            const POINT pt{ev->root_x, ev->root_y};
            DWORD flags = 0, data = 0;
            switch (ev->detail) {
            case 1: flags = press ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP; break;
            case 2: flags = press ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP; break;
            case 3: flags = press ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_RIGHTUP; break;
            case 4: case 5: case 6: case 7:
                if (!press) break;
                flags = ev->detail <= 5 ? MOUSEEVENTF_WHEEL : MOUSEEVENTF_HWHEEL;
                data = static_cast<DWORD>((ev->detail == 4 || ev->detail == 7) ? WHEEL_DELTA : -WHEEL_DELTA);
                break;
            case 8: case 9:
                flags = press ? MOUSEEVENTF_XDOWN : MOUSEEVENTF_XUP;
                data = ev->detail == 8 ? XBUTTON1 : XBUTTON2;
                break;
            default: break;
            }
            if (press) FocusOnClick(ev->event);
            DeviceMouse(pt, MOUSEEVENTF_MOVE | flags, data, true, m_stamps.Local(ev->time, NowMs()));
            break;
        }
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE: {
            if (!m_state) break;
            auto* ev = reinterpret_cast<xcb_key_press_event_t*>(e);
            const bool press = (e->response_type & 0x7F) == XCB_KEY_PRESS;
            const xkb_keysym_t base = BaseSymbol(ev->detail);
            const WORD vk = VirtualKeyOf(base);
            char16_t ch = 0;
            if (press) {
                const uint32_t cp = xkb_state_key_get_utf32(m_state, ev->detail);
                if (cp && cp < 0x10000) ch = static_cast<char16_t>(cp);
            }
            xkb_state_update_key(m_state, ev->detail, press ? XKB_KEY_DOWN : XKB_KEY_UP);
            HWND received = nullptr;
            {
                std::lock_guard lk(S().lock);
                if (Window* w = WindowOfLocked(ev->event)) received = w->hwnd;
                else if (m_menuGrab != XCB_NONE) received = m_menuWindow; // brought by the menu's grab
            }
            if (vk) DeviceKey(vk, static_cast<WORD>(ev->detail - 8), !press, IsExtended(base), ch, received);
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            auto* ev = reinterpret_cast<xcb_property_notify_event_t*>(e);
            if (ev->window == m_screen->root && ev->atom == m_netActiveWindow) ActiveWindowChanged();
            break;
        }
        default:
            if (m_randrEvent != 0 && (e->response_type & 0x7F) == m_randrEvent) ScreenChanged(e);
            break;
        }
    }

    // Without a window manager nobody gives the focus to a window clicked while no window has it
    // (the window that had it went away): the click gives it to the clicked window of this
    // program if that takes the focus; the focus notice activates it.
    void FocusOnClick(xcb_window_t id)
    {
        {
            std::lock_guard lk(S().lock);
            Window* w = WindowOfLocked(id);
            if (w == nullptr || w->parent != nullptr || !IsEnabledLocked(w) || (w->exStyle & WS_EX_NOACTIVATE)) return;
        }
        xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr);
        const xcb_window_t focus = r != nullptr ? r->focus : XCB_NONE;
        free(r);
        if (focus != XCB_NONE && focus != XCB_INPUT_FOCUS_POINTER_ROOT && focus != m_screen->root) return;
        if (HasWindowManager()) return;
        m_focusRequest = xcb_set_input_focus(m_c, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME).sequence;
        xcb_flush(m_c);
    }

    // A window manager stacks every window it manages below the windows it does not manage, so
    // this program's top-most windows left out of its care (a floating bar, the tools palette)
    // would cover a top-most window another program shows after them (the settings window a
    // bar's gear opens). Among top-most windows the one last activated is in front: when the
    // window manager activates another program's top-most window, ours go right below its frame,
    // and when it then activates one of ours or a window that is not top-most they come back to
    // the top, in this program's order.
    void ActiveWindowChanged()
    {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, m_screen->root, m_netActiveWindow, XCB_ATOM_WINDOW, 0, 1), nullptr);
        xcb_window_t active = XCB_NONE;
        if (r != nullptr && xcb_get_property_value_length(r) == 4)
            active = *static_cast<const xcb_window_t*>(xcb_get_property_value(r));
        free(r);
        std::lock_guard lk(S().lock);
        std::vector<xcb_window_t> ours; // back to front
        for (auto it = S().topLevel.rbegin(); it != S().topLevel.rend(); ++it) {
            auto x = m_windows.find((*it)->serial);
            if (x != m_windows.end() && x->second.mapped && x->second.overrideRedirect && (x->second.manager & kAbove))
                ours.push_back(x->second.id);
        }
        if (ours.empty()) return;
        const bool another = active != XCB_NONE && !m_byId.count(active);
        const xcb_window_t frame = another && StaysAbove(active) ? TopLevelOf(active) : XCB_NONE;
        if (frame == XCB_NONE && m_belowFrame == XCB_NONE) return;
        m_belowFrame = frame;
        for (const xcb_window_t id : ours) {
            if (frame != XCB_NONE) {
                const uint32_t below[] = {frame, XCB_STACK_MODE_BELOW};
                xcb_configure_window(m_c, id, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, below);
            } else {
                const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
                xcb_configure_window(m_c, id, XCB_CONFIG_WINDOW_STACK_MODE, above);
            }
        }
        xcb_flush(m_c);
    }

    // Whether a window asks to stay above the others (_NET_WM_STATE_ABOVE).
    bool StaysAbove(xcb_window_t id)
    {
        xcb_get_property_reply_t* r =
            xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, id, m_netWmState, XCB_ATOM_ATOM, 0, 32), nullptr);
        bool above = false;
        if (r != nullptr) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
            const int count = xcb_get_property_value_length(r) / 4;
            above = std::find(atoms, atoms + count, m_above) != atoms + count;
        }
        free(r);
        return above;
    }

    // The child of the root that holds a window: the window manager's frame around it, or the
    // window itself; XCB_NONE when the window is gone.
    xcb_window_t TopLevelOf(xcb_window_t id)
    {
        for (;;) {
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, id), nullptr);
            if (tree == nullptr) return XCB_NONE;
            const xcb_window_t parent = tree->parent;
            free(tree);
            if (parent == m_screen->root || parent == XCB_NONE) return id;
            id = parent;
        }
    }

    // Follows the broadcast of WM_DISPLAYCHANGE to the top-level windows.
    // Notes: posted, not sent (this is the display connection's thread); the monitors are read
    // again on their next use.
    void ScreenChanged(xcb_generic_event_t* e)
    {
        const auto* ev = reinterpret_cast<xcb_randr_screen_change_notify_event_t*>(e);
        std::lock_guard lk(S().lock);
        m_monitors.clear();
        m_screen->width_in_pixels = ev->width;
        m_screen->height_in_pixels = ev->height;
        const LPARAM size = MAKELPARAM(ev->width, ev->height);
        for (auto& [serial, w] : S().windows)
            if (w->parent == nullptr && w->life == Life::Alive) PostLocked(w->hwnd, WM_DISPLAYCHANGE, m_screen->root_depth, size);
    }

    xcb_connection_t* m_c;
    kpl::StampClock m_stamps; // the pointer events' server time stamps; the event thread's
    uint8_t m_randrEvent = 0; // the event number of RandR's screen change, 0 without RandR
    // The frame of another program's top-most window that our unmanaged top-most windows lie right
    // below (ActiveWindowChanged), XCB_NONE while they are on top.
    xcb_window_t m_belowFrame = XCB_NONE;
    xcb_screen_t* m_screen = nullptr;
    xcb_visualtype_t* m_visual = nullptr;
    std::thread m_thread;
    xcb_atom_t m_wmProtocols = 0, m_deleteWindow = 0, m_netWmName = 0, m_utf8String = 0, m_workArea = 0,
               m_opacity = 0, m_netWmIcon = 0, m_netWmState = 0, m_above = 0, m_motifHints = 0,
               m_netActiveWindow = 0, m_wmCheck = 0, m_skipTaskbar = 0, m_skipPager = 0, m_fullScreen = 0,
               m_netWmWindowType = 0, m_typeNormal = 0, m_typeDialog = 0, m_typeUtility = 0, m_netWmUserTime = 0,
               m_frameExtents = 0, m_requestFrameExtents = 0;
    bool m_xtest = false;
    bool m_xfixes = false;
    int m_screenNumber = 0;
    bool m_shape = false;       // SHAPE: windows with regions
    bool m_shared = false;      // back buffers shared with the server (MIT-SHM)
    xcb_gcontext_t m_sharedGc = 0; // the GC of their ShmPutImage requests
    xcb_window_t m_confine = 0; // ClipCursor's confining window, 0 while the pointer is free
    std::atomic<uint32_t> m_focusRequest{0}; // the sequence number of the latest focus request
    // The window holding the keyboard grab of an active full-screen unmanaged window (GrabKeyboardFor),
    // XCB_NONE while there is none. Read and changed with the state lock held.
    xcb_window_t m_keyboardGrab = XCB_NONE;
    xcb_window_t m_menuGrab = XCB_NONE; // the grab window while a popup menu holds pointer and keyboard (GrabForMenu)
    HWND m_menuWindow = nullptr;        // that menu's window
    xcb_render_pictformat_t m_argbFormat = 0; // RENDER's ARGB32 format; 0 without RENDER
    bool m_hidden = false;
    xcb_cursor_context_t* m_cursorContext = nullptr;
    xcb_cursor_t m_cursor = 0;
    bool m_cursorOwned = false; // m_cursor was made from an image here
    xkb_context* m_xkb = nullptr;
    xkb_keymap* m_keymap = nullptr;
    xkb_state* m_state = nullptr;
    std::unordered_map<WORD, xkb_keycode_t> m_keycodes;
    std::unordered_map<uint32_t, XWindow> m_windows; // by window serial; guarded by State::lock
    std::unordered_map<xcb_window_t, uint32_t> m_byId;
    std::vector<HeadlessMonitor> m_monitors;
};

} // namespace

std::unique_ptr<Backend> MakeX11Backend() { return X11Backend::Open(); }

} // namespace kpl::ui
