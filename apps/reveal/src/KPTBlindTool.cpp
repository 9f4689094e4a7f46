#include "KPTBlindTool.h"

#include <algorithm>
#include <memory>

#include "kpl/gdiplus.h"
#include "kpl/input.h"
#include "kpl/menu.h"
#include "kpl/region.h"

using namespace kpl;

namespace {

constexpr char16_t kClassName[] = u"RevealWindowClass";
KPTBlindTool* g_blind = nullptr;

KPTPoint PointOf(LPARAM lParam)
{
    return {static_cast<float>(static_cast<int16_t>(LOWORD(lParam))),
            static_cast<float>(static_cast<int16_t>(HIWORD(lParam)))};
}

RECT Intersect(const RECT& a, const KPTIntRect& b)
{
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

bool IsEmpty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

void Fill(gdiplus::Graphics& g, uint32_t colour, const RECT& r)
{
    if (IsEmpty(r)) return;
    g.FillRectangle(colour, {static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right - r.left),
                             static_cast<float>(r.bottom - r.top)});
}

// A triangle pointing `way` (0 up, 1 down, 2 left, 3 right) in the square at (x, y).
void Arrow(gdiplus::Graphics& g, int way, float x, float y, float size)
{
    const float a = size * 0.15f, b = size * 0.5f, c = size * 0.85f;
    gdiplus::PointF p[3];
    switch (way) {
    case 0: p[0] = {x + b, y + a}, p[1] = {x + c, y + c}, p[2] = {x + a, y + c}; break;
    case 1: p[0] = {x + a, y + a}, p[1] = {x + c, y + a}, p[2] = {x + b, y + c}; break;
    case 2: p[0] = {x + a, y + b}, p[1] = {x + c, y + a}, p[2] = {x + c, y + c}; break;
    default: p[0] = {x + a, y + a}, p[1] = {x + c, y + b}, p[2] = {x + a, y + c}; break;
    }
    gdiplus::GraphicsPath path;
    path.AddPolygon(p, 3);
    g.FillPath(KPTBlindTool::kArrow, path);
}

} // namespace

KPTBlindTool::KPTBlindTool()
{
    float x = 0, y = 0, w = 0, h = 0;
    KPTMonitorRect(x, y, w, h);
    SetMonitor(x, y, w, h);
    WNDCLASS wc{};
    wc.lpfnWndProc = &KPTBlindTool::BlindProc;
    wc.hInstance = m_instance;
    wc.lpszClassName = kClassName;
    RegisterClass(&wc);
    m_cursor = LoadCursor(nullptr, MAKEINTRESOURCE(IDC_SIZEALL));
    m_layered = KPTCanBeTranslucent();
    if (!m_layered) m_opacity = 1.0;
    m_pictures.arrowUpWidth = m_pictures.arrowUpHeight = m_pictures.arrowDownHeight = kArrowSize;
    m_pictures.arrowLeftWidth = m_pictures.arrowRightWidth = kArrowSize;
    g_blind = this;
}

KPTBlindTool::~KPTBlindTool()
{
    if (m_overlay != nullptr) Destroy(false);
    UnregisterClass(kClassName, m_instance);
    if (g_blind == this) g_blind = nullptr;
}

bool KPTBlindTool::Create()
{
    m_destroying = false;
    m_overlay = KPTCreateOverlay(kClassName, m_layered, m_origin.x, m_origin.y, m_monitorWidth, m_monitorHeight,
                                 m_instance);
    if (m_overlay == nullptr) return false;
    m_buttons.Create(m_overlay, m_instance);
    Layout(true, 0, 0);
    ApplyOpacity(m_opacity);
    KPTShowOverlay(m_overlay);
    UpdateWindow(m_overlay);
    return true;
}

void KPTBlindTool::Close()
{
    if (m_overlay != nullptr) PostMessage(m_overlay, WM_CLOSE, 0, 0);
}

bool KPTBlindTool::Destroy(bool deleteTool)
{
    return KPTEndTool(this, m_destroying, m_buttons, m_overlay, deleteTool);
}

bool KPTBlindTool::ApplyOpacity(double opacity)
{
    if (m_layered && m_overlay != nullptr)
        SetLayeredWindowAttributes(m_overlay, 0, static_cast<BYTE>(static_cast<uint32_t>(opacity * 255 + 0.5) & 0xFF),
                                   LWA_ALPHA);
    return true;
}

void KPTBlindTool::Invalidate(const KPTIntRect* rect)
{
    if (m_overlay == nullptr) return;
    if (rect == nullptr) {
        InvalidateRect(m_overlay, nullptr, false);
        return;
    }
    const RECT r{rect->left, rect->top, rect->right, rect->bottom};
    InvalidateRect(m_overlay, &r, false);
}

void KPTBlindTool::Update()
{
    if (m_overlay != nullptr) UpdateWindow(m_overlay);
}

bool KPTBlindTool::Layout(bool all, int32_t oldX, int32_t oldY)
{
    if (m_overlay == nullptr) return false;
    const KPTIntRect blind = BlindRect();
    // The uncovered part is cut out of the window: the desktop shows there and takes the clicks.
    if (m_offsetX == 0 && m_offsetY == 0) SetWindowRgn(m_overlay, nullptr, false);
    else SetWindowRgn(m_overlay, CreateRectRgn(blind.left, blind.top, blind.right, blind.bottom), false);
    if (all || (oldX == m_offsetX && oldY == m_offsetY)) {
        InvalidateRect(m_overlay, nullptr, true);
    } else {
        const KPTIntRect strip = DirtyStrip(oldX, oldY, m_pictures);
        const RECT r{strip.left, strip.top, strip.right, strip.bottom};
        InvalidateRect(m_overlay, &r, true);
    }
    const auto spots = ButtonPositions(m_pictures);
    constexpr UINT flags = SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW;
    bool placed = SetWindowPos(m_buttons.Exit(), nullptr, spots.exitX, spots.exitY, 0, 0, flags);
    InvalidateRect(m_buttons.Exit(), nullptr, true);
    if (placed) {
        placed = SetWindowPos(m_buttons.Menu(), nullptr, spots.menuX, spots.menuY, 0, 0, flags);
        InvalidateRect(m_buttons.Menu(), nullptr, true);
    }
    return placed;
}

void KPTBlindTool::Paint()
{
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(m_overlay, &ps);
    if (dc == nullptr) return;
    if (auto g = gdiplus::Graphics::FromHDC(dc)) {
        const KPTIntRect blind = BlindRect();
        Fill(*g, kGrey, Intersect(ps.rcPaint, blind));
        const Bevel bevel = EdgeBevel();
        Fill(*g, kLight, Intersect(ps.rcPaint, bevel.light));
        Fill(*g, kDark, Intersect(ps.rcPaint, bevel.dark));
        const ArrowSpots arrows = ArrowPositions(m_pictures);
        for (int way = 0; way < 4; ++way)
            if (arrows.x[way] >= 0)
                Arrow(*g, way, static_cast<float>(arrows.x[way]), static_cast<float>(arrows.y[way]),
                      static_cast<float>(kArrowSize));
    }
    EndPaint(m_overlay, &ps);
}

void KPTBlindTool::CaptureMouse()
{
    if (m_overlay != nullptr) SetCapture(m_overlay);
}

void KPTBlindTool::ReleaseMouse() { ReleaseCapture(); }

void KPTBlindTool::SetCursorIndex(int32_t index)
{
    const WORD id = index == 1 ? IDC_SIZEALL : index == 2 ? IDC_SIZENS : index == 3 ? IDC_SIZEWE : 0;
    m_cursor = id != 0 ? LoadCursor(nullptr, MAKEINTRESOURCE(id)) : nullptr;
    SetCursor(m_cursor);
}

bool KPTBlindTool::ShowMenu(KPTPoint p)
{
    if (m_overlay == nullptr) return false;
    return KPTRunToolMenu(CreatePopupMenu(), m_layered, CheckedOpacityItem(), ID_OPACITY_FIRST, ID_EXIT, m_origin.x,
                          m_origin.y, p.x, p.y, m_overlay);
}

LRESULT KPTBlindTool::BlindProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    KPTBlindTool* self = g_blind;
    if (self == nullptr || (self->m_overlay != nullptr && self->m_overlay != hwnd))
        return DefWindowProc(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_PAINT: self->Paint(); return 0;
    case WM_SETCURSOR:
        if (LOWORD(lParam) == HTCLIENT) {
            SetCursor(self->m_cursor);
            return 1;
        }
        return 0;
    case WM_ERASEBKGND: return 1;
    case WM_DRAWITEM: self->m_buttons.Draw(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)); return 0;
    case WM_DISPLAYCHANGE: {
        float x = 0, y = 0, w = 0, h = 0;
        KPTMonitorRect(x, y, w, h);
        self->ChangeMonitor(x, y, w, h);
        return 0;
    }
    case WM_COMMAND: {
        const WORD id = LOWORD(wParam);
        if (id == 0) {
            const HWND button = reinterpret_cast<HWND>(lParam);
            if (button == self->m_buttons.Menu()) {
                float x = 0, y = 0;
                KPTPointerIn(self->m_origin.x, self->m_origin.y, x, y);
                self->ShowMenu({x, y});
            } else if (button == self->m_buttons.Exit()) {
                self->Destroy(true);
            }
            return 0;
        }
        if (self->OnCommand(id)) return 0;
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
    case WM_DESTROY:
        // The window goes already (Alt+F4, or destroyed from outside): only the rest is torn down.
        if (self->m_overlay != nullptr && !self->m_destroying) {
            self->m_overlay = nullptr;
            self->Destroy(true);
        }
        return 0;
    case WM_MOUSEMOVE:
        if (self->m_dragState == 2) self->DragTo(PointOf(lParam));
        return 0;
    case WM_LBUTTONDOWN: self->BeginDrag(PointOf(lParam)); return 0;
    case WM_LBUTTONUP: self->EndDrag(); return 0;
    case WM_RBUTTONUP:
        self->EndDrag();
        self->ShowMenu(PointOf(lParam));
        return 0;
    default: return DefWindowProc(hwnd, message, wParam, lParam);
    }
}
