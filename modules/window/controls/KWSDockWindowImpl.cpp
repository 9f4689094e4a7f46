#include "KWSDockWindowImpl.h"

#include <algorithm>
#include <cmath>

#include "KWSModuleHelpers.h"
#include "KWSModuleState.h"
#include "kdk/KDKPtr.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kpl/gdi.h"
#include "kpl/frame.h"
#include "kpl/input.h"

using namespace kpl;

namespace {

constexpr DWORD kFloatingStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU; // 0x80C80000

bool Near(float a, float b) { return std::fabs(a - b) <= 0.1f; }

} // namespace

KWSDockWindowImpl::KWSDockWindowImpl(const char16_t* text, uint32_t style, float x, float y, float width,
                                     float height, uint32_t allowed, KWSWindow* parent)
    : KWSWindowBase(0), m_resizable((style & KWS_DOCK_RESIZABLE) != 0), m_allowed(allowed), m_fixedWidth(width),
      m_fixedHeight(height), m_shown((style & KWS_STYLE_VISIBLE) != 0)
{
    m_verticalCursor = LoadCursor(nullptr, MAKEINTRESOURCE(IDC_SIZENS));
    m_horizontalCursor = LoadCursor(nullptr, MAKEINTRESOURCE(IDC_SIZEWE));
    // Born hidden and as a pop-up; the initial state places it.
    Create(this, (style | KWS_STYLE_TOOL_WINDOW) & ~static_cast<uint32_t>(KWS_STYLE_VISIBLE), KWS_TYPE_DOCK, text, x, y,
           width, height, 0, parent, true, nullptr, 0, 0, 0);
}

void KWSDockWindowImpl::ApplyInitialState(uint32_t state)
{
    Marshal(false, [&] {
        SetDockStateWorker(state, nullptr);
        if (m_shown) CoreSetVisible(true);
        if (m_state != KWS_DOCK_FLOATING) CoreSendToBack();
        return true;
    });
}

bool KWSDockWindowImpl::QueryInterface(const GUID* id, void** out)
{
    if (*id == IID_KWSDockWindow) {
        AddRef();
        *out = static_cast<KWSDockWindow*>(this);
        return true;
    }
    return KWSWindowBase::QueryInterface(id, out);
}

// ---- Helpers (GUI thread) ----------------------------------------------------------------------

KWSWindowCoreImpl* KWSDockWindowImpl::ParentCore()
{
    KWSWindow* parent = nullptr;
    if (!CoreGetOwner(&parent)) return nullptr;
    KWSWindowCoreImpl* core = FromWindow(parent);
    parent->Release(); // the parent outlives its docks' use of it
    return core != nullptr && core->IsCreated() ? core : nullptr;
}

void KWSDockWindowImpl::RelayoutParent()
{
    if (KWSWindowCoreImpl* parent = ParentCore()) parent->LayoutChildren();
}

void KWSDockWindowImpl::ClientSize(float* width, float* height)
{
    CoreGetClientSize(width, height);
    if (m_state == KWS_DOCK_TOP || m_state == KWS_DOCK_BOTTOM) *height = std::max(0.0f, *height - Grip());
    else if (m_state != KWS_DOCK_FLOATING) *width = std::max(0.0f, *width - Grip());
}

void KWSDockWindowImpl::ClampSize(float* width, float* height)
{
    float minW = 0, minH = 0, maxW = 0, maxH = 0;
    CoreGetMinimumSize(&minW, &minH);
    CoreGetMaximumSize(&maxW, &maxH);
    const auto clamp = [](float value, float minimum, float maximum) {
        if (value < minimum) return minimum;
        if (!Near(maximum, 0) && value > maximum) return maximum;
        return value;
    };
    *width = clamp(*width, minW, maxW);
    *height = clamp(*height, minH, maxH);
}

RECT KWSDockWindowImpl::GripRect()
{
    RECT client{};
    GetClientRect(GetWindowHandle(), &client);
    const auto g = static_cast<LONG>(Grip());
    switch (m_state) {
    case KWS_DOCK_TOP: return RECT{0, client.bottom - g, client.right, client.bottom};
    case KWS_DOCK_BOTTOM: return RECT{0, 0, client.right, g};
    case KWS_DOCK_LEFT: return RECT{client.right - g, 0, client.right, client.bottom};
    case KWS_DOCK_RIGHT: return RECT{0, 0, g, client.bottom};
    default: return client;
    }
}

// ---- Dock states -------------------------------------------------------------------------------

bool KWSDockWindowImpl::SetDockState(uint32_t state, const float* position)
{
    return Marshal(false, [&] { return SetDockStateWorker(state, position); });
}

uint32_t KWSDockWindowImpl::GetDockState()
{
    return Marshal(0u, [&] { return m_state; });
}

bool KWSDockWindowImpl::SetDockStateWorker(uint32_t state, const float* position)
{
    if (state == 0) state = m_lastState;
    if ((state & m_allowed) != state || state == 0) return false;
    if (state == KWS_DOCK_FLOATING) {
        if (m_state == KWS_DOCK_FLOATING) {
            if (position == nullptr) return false;
            return CoreSetPosition(position[0], position[1]);
        }
        float width = 0, height = 0;
        ClientSize(&width, &height);
        m_lastState = m_state;
        float x = 0, y = 0;
        if (position != nullptr) {
            x = position[0];
            y = position[1];
        } else {
            RECT r{};
            GetWindowRect(GetHandle(), &r);
            x = static_cast<float>(r.left);
            y = static_cast<float>(r.top);
        }
        m_state = KWS_DOCK_FLOATING;
        Float(x, y, width, height);
        return true;
    }
    if (state != KWS_DOCK_TOP && state != KWS_DOCK_BOTTOM && state != KWS_DOCK_LEFT && state != KWS_DOCK_RIGHT) {
        return false;
    }
    if (state == m_state) return false;
    float width = 0, height = 0;
    if (m_state == KWS_DOCK_FLOATING) {
        ClientSize(&width, &height);
        if (state == KWS_DOCK_TOP || state == KWS_DOCK_BOTTOM) height += Grip();
        else width += Grip();
    } else {
        CoreGetSize(&width, &height);
    }
    ClampSize(&width, &height);
    CoreSetSize(width, height);
    m_state = m_lastState = state;
    Attach();
    return true;
}

void KWSDockWindowImpl::Float(float x, float y, float width, float height)
{
    const HWND outer = GetHandle();
    const bool visible = IsWindowVisible(outer);
    if (visible) CoreSetVisible(false);
    const DWORD style = kFloatingStyle | (m_resizable ? WS_THICKFRAME : 0);
    KWSWindowCoreImpl* parent = ParentCore();
    kpl::SetParent(outer, nullptr);
    SetWindowLong(outer, GWL_STYLE, static_cast<LONG>(style));
    SetWindowLong(outer, GWL_EXSTYLE, static_cast<LONG>(WS_EX_TOOLWINDOW));
    // The outer size that gives the wanted client size under this frame and caption.
    RECT frame{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    AdjustWindowRectEx(&frame, style, false, WS_EX_TOOLWINDOW);
    KDKPtr<KOSString> text;
    SetWindowText(outer, CoreGetText(&text) && text.IsValid() ? text->GetBuffer() : u"");
    SetWindowPos(outer, nullptr, static_cast<int>(x), static_cast<int>(y), frame.right - frame.left,
                 frame.bottom - frame.top, SWP_NOACTIVATE | SWP_NOZORDER);
    if (parent != nullptr) parent->LayoutChildren();
    ArrangeContent();
    if (visible) CoreSetVisible(true);
}

void KWSDockWindowImpl::Attach()
{
    KWSWindowCoreImpl* parent = ParentCore();
    if (parent == nullptr) return;
    const HWND outer = GetHandle();
    const bool visible = IsWindowVisible(outer);
    if (visible) CoreSetVisible(false);
    SetWindowLong(outer, GWL_EXSTYLE, 0);
    SetWindowLong(outer, GWL_STYLE, static_cast<LONG>(WS_CHILD));
    kpl::SetParent(outer, parent->GetHandle());
    parent->LayoutChildren();
    ArrangeContent();
    if (visible) CoreSetVisible(true);
}

void KWSDockWindowImpl::ArrangeInParent(RECT* rect)
{
    if (m_state == KWS_DOCK_FLOATING || rect == nullptr) return;
    float w = m_fixedWidth, h = m_fixedHeight;
    if (m_resizable) CoreGetSize(&w, &h);
    auto width = static_cast<LONG>(w), height = static_cast<LONG>(h);
    if (m_state == KWS_DOCK_TOP || m_state == KWS_DOCK_BOTTOM) height = std::min(height, rect->bottom - rect->top);
    if (m_state == KWS_DOCK_LEFT || m_state == KWS_DOCK_RIGHT) width = std::min(width, rect->right - rect->left);
    RECT to{0, 0, width, height};
    switch (m_state) {
    case KWS_DOCK_TOP:
        to = RECT{rect->left, rect->top, rect->right, rect->top + height};
        rect->top = to.bottom;
        break;
    case KWS_DOCK_BOTTOM:
        to = RECT{rect->left, rect->bottom - height, rect->right, rect->bottom};
        rect->bottom = to.top;
        break;
    case KWS_DOCK_LEFT:
        to = RECT{rect->left, rect->top, rect->left + width, rect->bottom};
        rect->left = to.right;
        break;
    case KWS_DOCK_RIGHT:
        to = RECT{rect->right - width, rect->top, rect->right, rect->bottom};
        rect->right = to.left;
        break;
    default:
        break;
    }
    CoreSetBounds(static_cast<float>(to.left), static_cast<float>(to.top), static_cast<float>(to.right - to.left),
                  static_cast<float>(to.bottom - to.top));
}

void KWSDockWindowImpl::ArrangeContent()
{
    if (m_content == nullptr) return;
    float x = 0, y = 0;
    if (m_state == KWS_DOCK_BOTTOM) y = Grip();
    if (m_state == KWS_DOCK_RIGHT) x = Grip();
    float width = 0, height = 0;
    ClientSize(&width, &height);
    m_content->SetBounds(x, y, width, height);
}

// ---- Content -----------------------------------------------------------------------------------

bool KWSDockWindowImpl::GetContent(KWSWindow** out)
{
    *out = nullptr;
    return Marshal(false, [&] {
        if (m_content == nullptr) return false;
        m_content->AddRef();
        *out = m_content;
        return true;
    });
}

bool KWSDockWindowImpl::SetContent(KWSWindow* content)
{
    return Marshal(false, [&] {
        if (m_content != nullptr) m_content->SetParent(nullptr);
        m_content = content;
        if (content != nullptr) {
            content->SetParent(this);
            ArrangeContent();
        }
        return true;
    });
}

// ---- Window operations -------------------------------------------------------------------------

bool KWSDockWindowImpl::SetText(const char16_t* text)
{
    return Marshal(false, [&] {
        if (m_state == KWS_DOCK_FLOATING) SetWindowText(GetHandle(), text != nullptr ? text : u"");
        CoreSetText(text);
        return true;
    });
}

bool KWSDockWindowImpl::ModifyStyle(uint32_t remove, uint32_t add)
{
    Marshal(false, [&] {
        if (remove & KWS_DOCK_RESIZABLE) {
            m_resizable = false;
            CoreGetSize(&m_fixedWidth, &m_fixedHeight);
        }
        if (add & KWS_DOCK_RESIZABLE) m_resizable = true;
        return true;
    });
    return CoreModifyStyle(remove, add);
}

bool KWSDockWindowImpl::SetVisible(bool visible)
{
    return Marshal(false, [&] {
        if (!CoreSetVisible(visible)) return false;
        m_shown = visible;
        RelayoutParent();
        return true;
    });
}

void KWSDockWindowImpl::SetSizeWorker(float width, float height)
{
    m_fixedWidth = width;
    m_fixedHeight = height;
    if (m_state == KWS_DOCK_FLOATING) {
        CoreSetSize(width, height);
    } else {
        float w = 0, h = 0;
        CoreGetSize(&w, &h);
        // Only the size across the dock changes.
        if (m_state == KWS_DOCK_LEFT || m_state == KWS_DOCK_RIGHT) CoreSetSize(width, h);
        else CoreSetSize(w, height);
    }
    RelayoutParent();
}

bool KWSDockWindowImpl::SetSize(float width, float height)
{
    return Marshal(false, [&] {
        SetSizeWorker(width, height);
        return true;
    });
}

bool KWSDockWindowImpl::SetPosition(float x, float y)
{
    return Marshal(false, [&] {
        if (m_state != KWS_DOCK_FLOATING) return false;
        float w = 0, h = 0;
        CoreGetSize(&w, &h);
        return CoreSetBounds(x, y, w, h);
    });
}

bool KWSDockWindowImpl::SetBounds(float x, float y, float width, float height)
{
    return Marshal(false, [&] {
        if (m_state == KWS_DOCK_FLOATING) {
            float w = 0, h = 0;
            CoreGetSize(&w, &h);
            CoreSetBounds(x, y, w, h);
        }
        SetSizeWorker(width, height);
        return true;
    });
}

void KWSDockWindowImpl::GetClientSize(float* width, float* height)
{
    *width = *height = 0;
    Marshal(false, [&] {
        ClientSize(width, height);
        return true;
    });
}

// ---- The grip (GUI thread) ---------------------------------------------------------------------

bool KWSDockWindowImpl::OnGripMouseDown(float x, float y)
{
    if (!m_resizable) return false;
    const RECT grip = GripRect();
    if (x < grip.left || x >= grip.right || y < grip.top || y >= grip.bottom) return false;
    float cw = 0, ch = 0;
    CoreGetClientSize(&cw, &ch);
    switch (m_state) {
    case KWS_DOCK_TOP:
        m_pressOffset = static_cast<int16_t>(ch - y);
        m_savedSize = ch;
        break;
    case KWS_DOCK_BOTTOM:
        m_pressOffset = static_cast<int16_t>(y);
        m_savedSize = ch;
        break;
    case KWS_DOCK_LEFT:
        m_pressOffset = static_cast<int16_t>(cw - x);
        m_savedSize = cw;
        break;
    case KWS_DOCK_RIGHT:
        m_pressOffset = static_cast<int16_t>(x);
        m_savedSize = cw;
        break;
    default:
        break;
    }
    kpl::SetFocus(GetWindowHandle());
    m_dragging = true;
    return true;
}

bool KWSDockWindowImpl::OnGripMouseMove(float x, float y)
{
    if (!m_dragging) return false;
    if (!Docked()) return true;
    float w = 0, h = 0;
    CoreGetSize(&w, &h);
    KWSWindowCoreImpl* parent = ParentCore();
    RECT parentClient{};
    if (parent != nullptr) GetClientRect(parent->GetHandle(), &parentClient);
    const auto pw = static_cast<float>(parentClient.right), ph = static_cast<float>(parentClient.bottom);
    POINT point{static_cast<LONG>(x), static_cast<LONG>(y)};
    if (parent != nullptr) MapWindowPoints(GetWindowHandle(), parent->GetHandle(), &point, 1);
    const bool across = m_state == KWS_DOCK_LEFT || m_state == KWS_DOCK_RIGHT;
    if (across && Near(w, pw) && !(point.x - m_pressOffset >= 0 && point.x - m_pressOffset < pw)) return true;
    if (!across && Near(h, ph) && !(point.y - m_pressOffset >= 0 && point.y - m_pressOffset < ph)) return true;
    float cw = 0, ch = 0;
    CoreGetClientSize(&cw, &ch);
    // The grip follows the pointer: the press offset keeps the grip where it was taken.
    float value = 0;
    switch (m_state) {
    case KWS_DOCK_TOP: value = y + m_pressOffset; break;
    case KWS_DOCK_BOTTOM: value = ch - (y - m_pressOffset); break;
    case KWS_DOCK_LEFT: value = x + m_pressOffset; break;
    default: value = cw - (x - m_pressOffset); break;
    }
    float minW = 0, minH = 0, maxW = 0, maxH = 0;
    CoreGetMinimumSize(&minW, &minH);
    CoreGetMaximumSize(&maxW, &maxH);
    const float minimum = std::max(across ? minW : minH, 4.0f);
    const float maximum = across ? maxW : maxH;
    value = std::max(value, minimum);
    if (!Near(maximum, 0) && value > maximum) value = maximum;
    const float current = across ? cw : ch;
    if (Near(value, current)) return true;
    if (across) CoreSetSize(value + (w - cw), h);
    else CoreSetSize(w, value + (h - ch));
    RelayoutParent();
    return true;
}

bool KWSDockWindowImpl::OnGripMouseUp(float x, float y)
{
    if (!m_dragging) return false;
    OnGripMouseMove(x, y);
    m_dragging = false;
    m_pressOffset = 0;
    m_savedSize = 0;
    return true;
}

void KWSDockWindowImpl::CancelGripDrag()
{
    float w = 0, h = 0, cw = 0, ch = 0;
    CoreGetSize(&w, &h);
    CoreGetClientSize(&cw, &ch);
    if (m_state == KWS_DOCK_LEFT || m_state == KWS_DOCK_RIGHT) SetSizeWorker(m_savedSize + (w - cw), h);
    else SetSizeWorker(w, m_savedSize + (h - ch));
    m_dragging = false;
    m_pressOffset = 0;
    m_savedSize = 0;
    if (GetCapture() == GetWindowHandle()) ReleaseCapture();
}

void KWSDockWindowImpl::Paint()
{
    const HWND hwnd = GetWindowHandle();
    PAINTSTRUCT paint{};
    const HDC dc = BeginPaint(hwnd, &paint);
    KGSGraphicsFactory* factory = KWSGraphicsFactory();
    const RECT grip = GripRect();
    const RECT& area = paint.rcPaint;
    const bool overlaps =
        grip.left < area.right && area.left < grip.right && grip.top < area.bottom && area.top < grip.bottom;
    if (dc != nullptr && factory != nullptr && m_state != KWS_DOCK_FLOATING && m_state != 0 && overlaps) {
        KGS_GRAPHICS_TARGET target{16, 0, hwnd, dc};
        KDKPtr<KGSGraphics> graphics;
        if (factory->CreateGraphics(&target, &graphics)) {
            // Shadow at both ends of the grip's thickness, face between.
            const bool columns = m_state == KWS_DOCK_LEFT || m_state == KWS_DOCK_RIGHT;
            const auto n = static_cast<int>(Grip());
            for (int i = 0; i < n; ++i) {
                const uint32_t colour = i == 0 || i == n - 1 ? KWSSystemColorArgb(COLOR_BTNSHADOW) : KWSSystemColorArgb(COLOR_BTNFACE);
                // One-pixel lines as one-pixel rectangles: exactly the column or row they name.
                if (columns) {
                    const auto x = static_cast<float>(grip.left + i);
                    graphics->FillRectangle(x, static_cast<float>(grip.top), x + 1, static_cast<float>(grip.bottom),
                                            colour);
                } else {
                    const auto y = static_cast<float>(grip.top + i);
                    graphics->FillRectangle(static_cast<float>(grip.left), y, static_cast<float>(grip.right), y + 1,
                                            colour);
                }
            }
        }
    }
    EndPaint(hwnd, &paint);
}

// ---- Messages ----------------------------------------------------------------------------------

uint32_t KWSDockWindowImpl::PreTranslate(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    KWSWindowCoreImpl::PreTranslate(hwnd, message, wParam, lParam, result); // asks for the leave notification
    if (IsHandle(hwnd)) {
        if (message == WM_NCLBUTTONDBLCLK && wParam == static_cast<WPARAM>(HTCAPTION) && m_state == KWS_DOCK_FLOATING) {
            uint32_t target = m_lastState;
            if (target == 0 || target == KWS_DOCK_FLOATING) {
                target = 0;
                for (uint32_t side : {KWS_DOCK_TOP, KWS_DOCK_BOTTOM, KWS_DOCK_LEFT, KWS_DOCK_RIGHT}) {
                    if (m_allowed & side) {
                        target = side;
                        break;
                    }
                }
            }
            if (target != 0) SetDockStateWorker(target, nullptr);
            return KWS_PRE_CONTINUE;
        }
        if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) {
            // The dock hides instead of closing.
            SetVisible(false);
            *result = 0;
            return KWS_PRE_HANDLED;
        }
    }
    if (hwnd != GetWindowHandle()) return KWS_PRE_CONTINUE;
    const float x = static_cast<float>(static_cast<int16_t>(lParam & 0xFFFF));
    const float y = static_cast<float>(static_cast<int16_t>((lParam >> 16) & 0xFFFF));
    switch (message) {
    case WM_SIZE:
        ArrangeContent();
        return KWS_PRE_CONTINUE;
    case WM_PAINT:
        Paint();
        *result = 0;
        return KWS_PRE_HANDLED;
    case WM_ERASEBKGND:
        *result = 1;
        return KWS_PRE_HANDLED;
    case WM_SETCURSOR: {
        POINT at{};
        GetCursorPos(&at);
        ScreenToClient(hwnd, &at);
        const RECT grip = GripRect();
        if (m_resizable && Docked() && at.x >= grip.left && at.x < grip.right && at.y >= grip.top &&
            at.y < grip.bottom) {
            kpl::SetCursor(m_state == KWS_DOCK_TOP || m_state == KWS_DOCK_BOTTOM ? m_verticalCursor
                                                                                  : m_horizontalCursor);
            *result = 1;
            return KWS_PRE_HANDLED;
        }
        return KWS_PRE_CONTINUE;
    }
    case WM_KEYDOWN:
        if (m_dragging && wParam == VK_ESCAPE) {
            CancelGripDrag();
            *result = 0;
            return KWS_PRE_HANDLED;
        }
        return KWS_PRE_CONTINUE;
    case WM_LBUTTONDOWN:
        if (!OnGripMouseDown(x, y)) return KWS_PRE_CONTINUE;
        SetCapture(hwnd);
        *result = 0;
        return KWS_PRE_HANDLED;
    case WM_MOUSEMOVE:
        if (!OnGripMouseMove(x, y)) return KWS_PRE_CONTINUE;
        *result = 0;
        return KWS_PRE_HANDLED;
    case WM_LBUTTONUP: {
        const bool handled = OnGripMouseUp(x, y);
        if (GetCapture() == hwnd) ReleaseCapture();
        if (!handled) return KWS_PRE_CONTINUE;
        *result = 0;
        return KWS_PRE_HANDLED;
    }
    default:
        return KWS_PRE_CONTINUE;
    }
}
