#include "KPTSpotlightTool.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "kpl/gdiplus.h"
#include "kpl/input.h"
#include "kpl/menu.h"
#include "kpl/region.h"

using namespace kpl;

namespace {

constexpr char16_t kClassName[] = u"SpotlightWindowClass";
constexpr char16_t kSettingsKey[] = u"Spotlight";
KPTSpotlightTool* g_spotlight = nullptr;

KPTPoint PointOf(LPARAM lParam)
{
    return {static_cast<float>(static_cast<int16_t>(LOWORD(lParam))),
            static_cast<float>(static_cast<int16_t>(HIWORD(lParam)))};
}

RECT Union(const RECT& a, const RECT& b)
{
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

} // namespace

KPTSpotlightTool::KPTSpotlightTool()
{
    if (KOSRegistry* registry = KPTOpenToolSettings(kSettingsKey)) {
        KPTSpotlightSettings stored;
        int32_t value = 0;
        if (KPTGetSettingInt(registry, u"Shape", value)) stored.shape = value;
        if (KPTGetSettingInt(registry, u"SizeX", value)) stored.sizeX = value;
        if (KPTGetSettingInt(registry, u"SizeY", value)) stored.sizeY = value;
        if (KPTGetSettingInt(registry, u"Transparency", value)) stored.transparency = value;
        registry->Release();
        ApplySettings(stored);
    }
    float x = 0, y = 0, w = 0, h = 0;
    KPTMonitorRect(x, y, w, h);
    SetMonitor(x, y, w, h);
    WNDCLASS wc{};
    wc.style = 0x2000; // byte-aligned window
    wc.lpfnWndProc = &KPTSpotlightTool::OverlayProc;
    wc.hInstance = m_instance;
    wc.lpszClassName = kClassName;
    RegisterClass(&wc);
    m_layered = KPTCanBeTranslucent();
    if (!m_layered) m_opacity = 1.0;
    const WORD ids[6] = {IDC_ARROW, IDC_SIZEALL, IDC_SIZENS, IDC_SIZEWE, IDC_SIZENESW, IDC_SIZENWSE};
    for (int i = 0; i < 6; ++i) m_cursors[i] = LoadCursor(nullptr, MAKEINTRESOURCE(ids[i]));
    m_cursor = m_cursors[1];
    g_spotlight = this;
}

KPTSpotlightTool::~KPTSpotlightTool()
{
    if (m_overlay != nullptr) Destroy(false);
    UnregisterClass(kClassName, m_instance);
    DeleteRegions();
    SaveSettings();
    if (g_spotlight == this) g_spotlight = nullptr;
}

void KPTSpotlightTool::SaveSettings()
{
    KOSRegistry* registry = KPTOpenToolSettings(kSettingsKey);
    if (registry == nullptr) return;
    const KPTSpotlightSettings out = EncodeSettings();
    KPTSetSettingInt(registry, u"SizeX", *out.sizeX);
    KPTSetSettingInt(registry, u"SizeY", *out.sizeY);
    KPTSetSettingInt(registry, u"Shape", *out.shape);
    KPTSetSettingInt(registry, u"Transparency", *out.transparency);
    registry->Release();
}

bool KPTSpotlightTool::Create()
{
    if (m_overlay != nullptr) Destroy(false);
    m_destroying = false;
    m_overlay = KPTCreateOverlay(kClassName, m_layered, m_origin.x, m_origin.y, m_monitorWidth, m_monitorHeight,
                                 m_instance);
    if (m_overlay == nullptr) return false;
    m_buttons.Create(m_overlay, m_instance);
    UpdatePixelSize();
    UpdatePlacement(nullptr, m_halfWidth, m_halfHeight);
    float px = 0, py = 0;
    KPTPointerIn(m_origin.x, m_origin.y, px, py);
    UpdateHitZone({px, py});
    if (m_opacity >= 0 && m_opacity <= 1) ApplyOpacity(m_opacity);
    KPTShowOverlay(m_overlay);
    return true;
}

void KPTSpotlightTool::Close()
{
    if (m_overlay != nullptr) PostMessage(m_overlay, WM_CLOSE, 0, 0);
}

bool KPTSpotlightTool::Destroy(bool deleteTool)
{
    return KPTEndTool(this, m_destroying, m_buttons, m_overlay, deleteTool);
}

void KPTSpotlightTool::DeleteRegions()
{
    if (m_hole != nullptr) DeleteObject(m_hole);
    if (m_ringRegion != nullptr) DeleteObject(m_ringRegion);
    m_hole = m_ringRegion = nullptr;
}

bool KPTSpotlightTool::BuildShape()
{
    DeleteRegions();
    const int r = static_cast<int>(m_ring);
    const int w = 2 * static_cast<int>(m_halfWidth);
    const int h = 2 * static_cast<int>(m_halfHeight);
    switch (m_shape) {
    case KPT_SHAPE_CIRCLE:
        if (r != 0) m_ringRegion = CreateEllipticRgn(0, 0, w - 1, h - 1);
        m_hole = CreateEllipticRgn(r, r, w - r - 1, h - r - 1);
        break;
    case KPT_SHAPE_SQUARE:
    case KPT_SHAPE_RECTANGLE:
        if (r != 0) m_ringRegion = CreateRectRgn(0, 0, w - 1, h - 1);
        m_hole = CreateRectRgn(r, r, w - r - 1, h - r - 1);
        break;
    case KPT_SHAPE_ROUNDED_SQUARE:
    case KPT_SHAPE_ROUNDED_RECTANGLE: {
        const int c = static_cast<int>(std::min(m_halfWidth / 2, m_halfHeight / 2));
        const int c2 = static_cast<int>(std::min((m_halfWidth - m_ring) / 2, (m_halfHeight - m_ring) / 2));
        if (r != 0) m_ringRegion = CreateRoundRectRgn(0, 0, w - 1, h - 1, c, c);
        m_hole = CreateRoundRectRgn(r, r, w - r - 1, h - r - 1, c2, c2);
        break;
    }
    case KPT_SHAPE_STAR: {
        const auto star = [](int left, int top, int right, int bottom) -> HRGN {
            if (left > right || top > bottom) return nullptr;
            const auto points = StarPoints(left, top, right, bottom);
            POINT p[10];
            for (int k = 0; k < 10; ++k) p[k] = {points[k].first, points[k].second};
            return CreatePolygonRgn(p, 10, WINDING);
        };
        if (r != 0) m_ringRegion = star(0, 0, w - 1, h - 1);
        m_hole = star(r, r, w - r - 1, h - r - 1);
        break;
    }
    default: return false;
    }
    const int dx = static_cast<int>(m_centre.x) - static_cast<int>(m_halfWidth);
    const int dy = static_cast<int>(m_centre.y) - static_cast<int>(m_halfHeight);
    if (m_ringRegion != nullptr) OffsetRgn(m_ringRegion, dx, dy);
    if (m_hole != nullptr) OffsetRgn(m_hole, dx, dy);
    return true;
}

bool KPTSpotlightTool::HitTest(KPTPoint p)
{
    return m_ringRegion != nullptr && PtInRegion(m_ringRegion, static_cast<int>(p.x), static_cast<int>(p.y));
}

bool KPTSpotlightTool::UpdatePlacement(const KPTPoint* oldCentre, uint32_t oldHalfWidth, uint32_t oldHalfHeight)
{
    const KPTPoint old = oldCentre != nullptr ? *oldCentre : m_centre;
    const RECT oldBox{static_cast<int>(old.x) - static_cast<int>(oldHalfWidth),
                      static_cast<int>(old.y) - static_cast<int>(oldHalfHeight),
                      static_cast<int>(old.x) + static_cast<int>(oldHalfWidth),
                      static_cast<int>(old.y) + static_cast<int>(oldHalfHeight)};
    const KPTIntRect nb = PlacementBox();
    const RECT newBox{nb.left, nb.top, nb.right, nb.bottom};
    if (!(old == m_centre)) {
        const int dx = static_cast<int>(m_centre.x - old.x);
        const int dy = static_cast<int>(m_centre.y - old.y);
        if (m_ringRegion != nullptr) OffsetRgn(m_ringRegion, dx, dy);
        if (m_hole != nullptr) OffsetRgn(m_hole, dx, dy);
    }
    if (m_overlay == nullptr) return true;
    bool placed = true;
    const HWND menu = m_buttons.Menu();
    const HWND exit = m_buttons.Exit();
    if (menu != nullptr && exit != nullptr) {
        RECT mr{}, er{};
        GetWindowRect(menu, &mr);
        GetWindowRect(exit, &er);
        const auto spots = ButtonPositions(mr.right - mr.left, mr.bottom - mr.top, er.right - er.left,
                                           er.bottom - er.top);
        const int mx = mr.left - static_cast<int>(m_origin.x);
        const int my = mr.top - static_cast<int>(m_origin.y);
        if (mx != spots.menuX || my != spots.menuY) {
            constexpr UINT flags = SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW;
            placed = SetWindowPos(menu, nullptr, spots.menuX, spots.menuY, 0, 0, flags);
            if (placed) placed = SetWindowPos(exit, nullptr, spots.exitX, spots.exitY, 0, 0, flags);
            const RECT oldButtons{mx, my, er.right - static_cast<int>(m_origin.x), er.bottom - static_cast<int>(m_origin.y)};
            InvalidateRect(m_overlay, &oldButtons, true);
            InvalidateRect(menu, nullptr, true);
            InvalidateRect(exit, nullptr, true);
        }
    }
    // The hole is cut out of the window: the desktop shows through it and takes the clicks.
    HRGN window = CreateRectRgn(0, 0, static_cast<int>(m_monitorWidth), static_cast<int>(m_monitorHeight));
    if (m_hole != nullptr) CombineRgn(window, window, m_hole, RGN_DIFF);
    SetWindowRgn(m_overlay, window, false);
    RECT dirty = Union(oldBox, newBox);
    dirty = {dirty.left - 1, dirty.top - 1, dirty.right + 1, dirty.bottom + 1};
    InvalidateRect(m_overlay, &dirty, false);
    UpdateWindow(m_overlay);
    return placed;
}

void KPTSpotlightTool::Paint()
{
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(m_overlay, &ps);
    if (dc == nullptr) return;
    const RECT& r = ps.rcPaint;
    if (auto g = gdiplus::Graphics::FromHDC(dc))
        g->FillRectangle(kGrey, {static_cast<float>(r.left), static_cast<float>(r.top),
                                 static_cast<float>(r.right - r.left), static_cast<float>(r.bottom - r.top)});
    if (m_ringRegion != nullptr) {
        RECT box{};
        GetRgnBox(m_ringRegion, &box);
        SelectClipRgn(dc, m_ringRegion);
        if (auto g = gdiplus::Graphics::FromHDC(dc))
            g->FillRectangle(kRing, {static_cast<float>(box.left), static_cast<float>(box.top),
                                     static_cast<float>(box.right - box.left), static_cast<float>(box.bottom - box.top)});
        SelectClipRgn(dc, nullptr);
    }
    EndPaint(m_overlay, &ps);
}

bool KPTSpotlightTool::ApplyOpacity(double opacity)
{
    if (m_layered && m_overlay != nullptr)
        SetLayeredWindowAttributes(m_overlay, 0, static_cast<BYTE>(static_cast<uint32_t>(opacity * 255) & 0xFF),
                                   LWA_ALPHA);
    return true;
}

void KPTSpotlightTool::CaptureMouse()
{
    if (m_overlay != nullptr) SetCapture(m_overlay);
}

void KPTSpotlightTool::ReleaseMouse() { ReleaseCapture(); }

void KPTSpotlightTool::ConfineCursor(const KPTFloatRect* rect)
{
    if (rect == nullptr) {
        ClipCursor(nullptr);
        return;
    }
    const RECT r{static_cast<int>(rect->left + m_origin.x), static_cast<int>(rect->top + m_origin.y),
                 static_cast<int>(rect->right + m_origin.x), static_cast<int>(rect->bottom + m_origin.y)};
    ClipCursor(&r);
}

void KPTSpotlightTool::SetCursorIndex(int32_t index)
{
    if (index < 0 || index > 5) return;
    m_cursor = m_cursors[index];
    SetCursor(m_cursor);
}

bool KPTSpotlightTool::ShiftDown() { return (GetKeyState(VK_SHIFT) & 0x8000) != 0; }

void KPTSpotlightTool::ScreenRectChanged()
{
    if (m_overlay != nullptr)
        SetWindowPos(m_overlay, nullptr, static_cast<int>(m_origin.x), static_cast<int>(m_origin.y),
                     static_cast<int>(m_monitorWidth), static_cast<int>(m_monitorHeight), SWP_NOZORDER);
    if (m_overlay != nullptr) InvalidateRect(m_overlay, nullptr, true);
}

bool KPTSpotlightTool::ShowMenu(KPTPoint p)
{
    if (m_overlay == nullptr) return false;
    HMENU menu = CreatePopupMenu();
    HMENU shapes = CreatePopupMenu();
    HMENU sizes = CreatePopupMenu();
    const char16_t* shapeNames[] = {u"STR_CIRCLE", u"STR_SQUARE", u"STR_ROUNDEDSQUARE", u"STR_STAR"};
    for (UINT i = 0; i < 4; ++i) {
        const int32_t code = static_cast<int32_t>(i) + 1;
        AppendMenuW(shapes, m_shape == code ? MF_CHECKED : 0, ID_SHAPE_FIRST + i, KPTString(shapeNames[i]));
    }
    AppendMenuW(shapes, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(shapes, m_shape == KPT_SHAPE_RECTANGLE ? MF_CHECKED : 0, ID_SHAPE_FIRST + 4,
                KPTString(u"STR_RECTANGLE"));
    AppendMenuW(shapes, m_shape == KPT_SHAPE_ROUNDED_RECTANGLE ? MF_CHECKED : 0, ID_SHAPE_FIRST + 5,
                KPTString(u"STR_ROUNDEDRECTANGLE"));
    const char16_t* sizeNames[] = {u"STR_SMALLEST", u"STR_SMALLER", u"STR_MEDIUM", u"STR_LARGER", u"STR_LARGEST"};
    const int32_t checkedSize = CheckedSizeItem();
    for (UINT i = 0; i < 5; ++i)
        AppendMenuW(sizes, checkedSize == static_cast<int32_t>(i) ? MF_CHECKED : 0, ID_SIZE_FIRST + i,
                    KPTString(sizeNames[i]));
    if (checkedSize < 0) {
        AppendMenuW(sizes, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(sizes, MF_CHECKED | MF_GRAYED, ID_OTHER_SIZE, KPTString(u"STR_OTHER_SIZE"));
    }
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(shapes), KPTString(u"STR_SHAPE"));
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sizes), KPTString(u"STR_SIZE"));
    return KPTRunToolMenu(menu, m_layered, CheckedOpacityItem(), ID_OPACITY_FIRST, ID_EXIT, m_origin.x, m_origin.y,
                          p.x, p.y, m_overlay);
}

LRESULT KPTSpotlightTool::OverlayProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    KPTSpotlightTool* self = g_spotlight;
    if (self == nullptr || (self->m_overlay != nullptr && self->m_overlay != hwnd))
        return DefWindowProc(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_DESTROY:
        // The window goes already (Alt+F4, or destroyed from outside): only the rest is torn down.
        if (self->m_overlay != nullptr && !self->m_destroying) {
            self->m_overlay = nullptr;
            self->Destroy(true);
        }
        return 0;
    case WM_PAINT: self->Paint(); return 0;
    case WM_SETCURSOR:
        if (LOWORD(lParam) == HTCLIENT) {
            SetCursor(self->m_cursor);
            return 1;
        }
        return 0;
    case WM_ERASEBKGND: return 1;
    case WM_DRAWITEM: return self->m_buttons.Draw(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)) ? 1 : 0;
    case WM_DISPLAYCHANGE: {
        float x = 0, y = 0, w = 0, h = 0;
        KPTMonitorRect(x, y, w, h);
        self->ChangeMonitor(x, y, w, h);
        return 0;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) != 0) {
            self->OnCommand(LOWORD(wParam));
        } else {
            const HWND button = reinterpret_cast<HWND>(lParam);
            if (button == self->m_buttons.Menu()) {
                float x = 0, y = 0;
                KPTPointerIn(self->m_origin.x, self->m_origin.y, x, y);
                self->ShowMenu({x, y});
            } else if (button == self->m_buttons.Exit()) {
                self->Destroy(true);
            }
        }
        return 0;
    case WM_MOUSEMOVE: {
        const KPTPoint p = PointOf(lParam);
        if (self->m_dragState == KPT_DRAG_RESIZING) self->ResizeTo(p);
        else if (self->m_dragState == KPT_DRAG_MOVING) self->MoveTo(p);
        else self->UpdateHitZone(p);
        return 0;
    }
    case WM_LBUTTONDOWN: {
        const KPTPoint p = PointOf(lParam);
        if (self->HitTest(p)) self->BeginResize(true, p);
        else self->BeginMove(true, p);
        return 0;
    }
    case WM_LBUTTONUP: self->EndDrag(); return 0;
    case WM_RBUTTONUP:
        self->EndDrag();
        self->ShowMenu(PointOf(lParam));
        return 0;
    default: return DefWindowProc(hwnd, message, wParam, lParam);
    }
}
