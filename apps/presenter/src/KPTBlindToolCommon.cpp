#include "KPTBlindToolCommon.h"

#include <algorithm>
#include <cstdlib>

void KPTBlindToolCommon::SetMonitor(float x, float y, float width, float height)
{
    m_origin = {x, y};
    m_monitorWidth = width;
    m_monitorHeight = height;
}

void KPTBlindToolCommon::BeginDrag(KPTPoint p)
{
    if (m_offsetX == 0 && m_offsetY == 0) m_direction = KPT_BLIND_UNDECIDED;
    if (m_dragState != 2) {
        m_dragState = 2;
        CaptureMouse();
        m_last = p;
    }
    Invalidate(nullptr);
    Update();
}

void KPTBlindToolCommon::DragTo(KPTPoint p)
{
    const auto dx = static_cast<int32_t>(p.x - m_last.x);
    const auto dy = static_cast<int32_t>(p.y - m_last.y);
    if (m_direction == KPT_BLIND_UNDECIDED) {
        // Small movements add up from the press point until one reaches 5 pixels.
        if (std::abs(dx) < 5 && std::abs(dy) < 5) return;
        if (std::abs(dx) > std::abs(dy)) {
            m_direction = (m_offsetX != 0 ? m_offsetX < 0 : dx <= 0) ? KPT_BLIND_LEFT : KPT_BLIND_RIGHT;
            SetCursorIndex(3);
        } else {
            m_direction = (m_offsetY != 0 ? m_offsetY < 0 : dy <= 0) ? KPT_BLIND_UP : KPT_BLIND_DOWN;
            SetCursorIndex(2);
        }
        Invalidate(nullptr);
    }
    const int32_t hx = static_cast<int32_t>(m_monitorWidth * 0.9);
    const int32_t hy = static_cast<int32_t>(m_monitorHeight * 0.9);
    const int32_t oldX = m_offsetX;
    const int32_t oldY = m_offsetY;
    switch (m_direction) {
    case KPT_BLIND_RIGHT: m_offsetX = std::clamp(m_offsetX + dx, 0, hx); break;
    case KPT_BLIND_LEFT: m_offsetX = std::clamp(m_offsetX + dx, -hx, 0); break;
    case KPT_BLIND_DOWN: m_offsetY = std::clamp(m_offsetY + dy, 0, hy); break;
    case KPT_BLIND_UP: m_offsetY = std::clamp(m_offsetY + dy, -hy, 0); break;
    default: break;
    }
    m_last = p;
    if (oldX != m_offsetX || oldY != m_offsetY) {
        Layout(false, oldX, oldY);
        Update();
    }
}

void KPTBlindToolCommon::EndDrag()
{
    if (m_dragState != 2) return;
    const bool closed = m_offsetX == 0 && m_offsetY == 0;
    if (closed) m_direction = KPT_BLIND_UNDECIDED;
    m_dragState = 0;
    if (closed) SetCursorIndex(1);
    ReleaseMouse();
    Invalidate(nullptr);
    Update();
}

bool KPTBlindToolCommon::SetOpacity(double opacity)
{
    if (!(opacity >= 0 && opacity <= 1)) return false;
    m_opacity = opacity;
    ApplyOpacity(opacity);
    return true;
}

bool KPTBlindToolCommon::OnCommand(uint32_t id)
{
    if (id == ID_EXIT) {
        Exit();
        return true;
    }
    if (id >= ID_OPACITY_FIRST && id < ID_OPACITY_FIRST + 4) return SetOpacity(kOpacities[id - ID_OPACITY_FIRST]);
    return false;
}

int32_t KPTBlindToolCommon::CheckedOpacityItem() const
{
    for (int32_t i = 0; i < 4; ++i)
        if (kOpacities[i] == m_opacity) return i;
    return -1;
}

void KPTBlindToolCommon::ChangeMonitor(float x, float y, float width, float height)
{
    if (m_monitorWidth > 0) m_offsetX = static_cast<int32_t>(m_offsetX * width / m_monitorWidth);
    if (m_monitorHeight > 0) m_offsetY = static_cast<int32_t>(m_offsetY * height / m_monitorHeight);
    SetMonitor(x, y, width, height);
    Layout(true, 0, 0);
    Invalidate(nullptr);
    Update();
}

KPTIntRect KPTBlindToolCommon::BlindRect() const
{
    return {std::max(m_offsetX, 0), std::max(m_offsetY, 0),
            static_cast<int32_t>(m_monitorWidth) + std::min(m_offsetX, 0),
            static_cast<int32_t>(m_monitorHeight) + std::min(m_offsetY, 0)};
}

KPTIntRect KPTBlindToolCommon::DirtyStrip(int32_t oldX, int32_t oldY, const KPTBlindPictures& pictures) const
{
    const KPTIntRect blind = BlindRect();
    const auto w = static_cast<int32_t>(m_monitorWidth);
    const auto h = static_cast<int32_t>(m_monitorHeight);
    if (oldY != m_offsetY) {
        if (m_direction == KPT_BLIND_DOWN)
            return {blind.left, std::min(oldY, m_offsetY), blind.right,
                    std::max(oldY, m_offsetY) +
                        std::max(pictures.arrowDownHeight,
                                 std::max(pictures.menuHeight, pictures.exitHeight) + 25) +
                        kBevel};
        return {blind.left, h + std::min(oldY, m_offsetY) - pictures.arrowUpHeight - kBevel, blind.right,
                h + std::max(oldY, m_offsetY)};
    }
    if (m_direction == KPT_BLIND_RIGHT)
        return {std::min(oldX, m_offsetX), blind.top, std::max(oldX, m_offsetX) + pictures.arrowRightWidth + kBevel,
                blind.bottom};
    return {w + std::min(oldX, m_offsetX) - 37 -
                std::max(pictures.arrowLeftWidth, pictures.exitWidth + pictures.menuWidth + 4),
            blind.top, w + std::max(oldX, m_offsetX), blind.bottom};
}

KPTBlindToolCommon::ButtonSpots KPTBlindToolCommon::ButtonPositions(const KPTBlindPictures& pictures) const
{
    const KPTIntRect blind = BlindRect();
    const int32_t y = blind.top + 25 + (m_offsetY > 0 ? kBevel : 0);
    const int32_t exitX = blind.right - 25 - pictures.exitWidth - (m_offsetX < 0 ? kBevel : 0);
    return {exitX, y, exitX - pictures.menuWidth - 4, y};
}

KPTBlindToolCommon::Bevel KPTBlindToolCommon::EdgeBevel() const
{
    const KPTIntRect blind = BlindRect();
    if (m_offsetY > 0)
        return {{blind.left, m_offsetY, blind.right, m_offsetY + 3},
                {blind.left, m_offsetY + 9, blind.right, m_offsetY + 12}};
    if (m_offsetY < 0)
        return {{blind.left, blind.bottom - 12, blind.right, blind.bottom - 9},
                {blind.left, blind.bottom - 3, blind.right, blind.bottom}};
    if (m_offsetX > 0)
        return {{m_offsetX, blind.top, m_offsetX + 3, blind.bottom},
                {m_offsetX + 9, blind.top, m_offsetX + 12, blind.bottom}};
    if (m_offsetX < 0)
        return {{blind.right - 12, blind.top, blind.right - 9, blind.bottom},
                {blind.right - 3, blind.top, blind.right, blind.bottom}};
    return {};
}

KPTBlindToolCommon::ArrowSpots KPTBlindToolCommon::ArrowPositions(const KPTBlindPictures& pictures) const
{
    const int32_t bits = m_direction;
    int32_t left = kBevel, top = kBevel;
    int32_t right = static_cast<int32_t>(m_monitorWidth) - kBevel;
    int32_t bottom = static_cast<int32_t>(m_monitorHeight) - kBevel;
    if (bits & KPT_BLIND_RIGHT) left += std::abs(m_offsetX);
    if (bits & KPT_BLIND_DOWN) top += std::abs(m_offsetY);
    if (bits & KPT_BLIND_LEFT) right -= std::abs(m_offsetX);
    if (bits & KPT_BLIND_UP) bottom -= std::abs(m_offsetY);
    const int32_t w = pictures.arrowUpWidth;
    const int32_t h = pictures.arrowUpHeight;
    const int32_t cx = (right - left) / 2 - w / 2;
    const int32_t cy = (bottom - top) / 2 - h / 2;
    ArrowSpots spots;
    if (bits & KPT_BLIND_UP) spots.x[0] = cx, spots.y[0] = bottom - h;
    if (bits & KPT_BLIND_DOWN) spots.x[1] = cx, spots.y[1] = top;
    if (bits & KPT_BLIND_LEFT) spots.x[2] = right - w, spots.y[2] = cy;
    if (bits & KPT_BLIND_RIGHT) spots.x[3] = left, spots.y[3] = cy;
    return spots;
}
