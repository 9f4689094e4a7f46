#include "KPTSpotlightToolCommon.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kEpsilon = 0.0001;
constexpr double kMinSize = 0.1;
constexpr double kMaxSize = 0.9;

double ClampSize(double size)
{
    if (!(size > kMinSize)) return kMinSize; // NaN too
    if (size >= kMaxSize) return kMaxSize;
    return size;
}

// max(0, trunc(v)) for the resize steps, kept to what an integer conversion can hold.
double Clip(double v)
{
    if (!(v > 0)) return 0;
    if (v > 1e9) return 1e9;
    return std::trunc(v);
}

bool IsRectangle(int32_t shape) { return shape == KPT_SHAPE_RECTANGLE || shape == KPT_SHAPE_ROUNDED_RECTANGLE; }

} // namespace

double KPTSpotlightToolCommon::DecodeSize(int32_t percent) { return ClampSize(percent / 100.0); }

double KPTSpotlightToolCommon::DecodeOpacity(int32_t value) { return std::floor(value / 255.0 * 10 + 0.5) / 10; }

void KPTSpotlightToolCommon::ApplySettings(const KPTSpotlightSettings& stored)
{
    if (stored.shape && static_cast<uint32_t>(*stored.shape) < 7) m_shape = *stored.shape;
    if (stored.sizeX) m_sizeX = DecodeSize(*stored.sizeX);
    if (stored.sizeY) m_sizeY = DecodeSize(*stored.sizeY);
    if (stored.transparency) m_opacity = DecodeOpacity(*stored.transparency);
}

KPTSpotlightSettings KPTSpotlightToolCommon::EncodeSettings() const
{
    KPTSpotlightSettings out;
    out.shape = static_cast<int32_t>(static_cast<int8_t>(m_shape & 0xFF));
    out.sizeX = static_cast<int32_t>(m_sizeX * 100);
    out.sizeY = static_cast<int32_t>(m_sizeY * 100);
    out.transparency = static_cast<int32_t>(m_opacity * 255);
    return out;
}

void KPTSpotlightToolCommon::SetMonitor(float x, float y, float width, float height)
{
    m_origin = {x, y};
    m_monitorWidth = width;
    m_monitorHeight = height;
    m_centre = {width / 2, height / 2};
}

void KPTSpotlightToolCommon::UpdatePixelSize()
{
    const double m = SmallerSide();
    m_halfWidth = static_cast<uint32_t>(static_cast<int32_t>(m * m_sizeX)) >> 1;
    m_halfHeight = static_cast<uint32_t>(static_cast<int32_t>(m * m_sizeY)) >> 1;
    m_ring = static_cast<uint32_t>(static_cast<int32_t>(m * 0.01));
    if (m_ring >= std::min(m_halfWidth, m_halfHeight)) m_ring = 0;
    if (m_shape == KPT_SHAPE_STAR) m_ring = static_cast<uint32_t>(m_ring * 2.8);
    m_halfWidth += m_ring;
    m_halfHeight += m_ring;
    BuildShape();
}

KPTIntRect KPTSpotlightToolCommon::RingBox() const
{
    const auto left = static_cast<int32_t>(m_centre.x) - static_cast<int32_t>(m_halfWidth);
    const auto top = static_cast<int32_t>(m_centre.y) - static_cast<int32_t>(m_halfHeight);
    return {left, top, left + 2 * static_cast<int32_t>(m_halfWidth) - 1,
            top + 2 * static_cast<int32_t>(m_halfHeight) - 1};
}

KPTIntRect KPTSpotlightToolCommon::HoleBox() const
{
    const KPTIntRect ring = RingBox();
    const auto r = static_cast<int32_t>(m_ring);
    return {ring.left + r, ring.top + r, ring.right - r, ring.bottom - r};
}

KPTIntRect KPTSpotlightToolCommon::PlacementBox() const
{
    const auto cx = static_cast<int32_t>(m_centre.x);
    const auto cy = static_cast<int32_t>(m_centre.y);
    const auto hw = static_cast<int32_t>(m_halfWidth);
    const auto hh = static_cast<int32_t>(m_halfHeight);
    return {cx - hw, cy - hh, cx + hw, cy + hh};
}

std::array<std::pair<int32_t, int32_t>, 10> KPTSpotlightToolCommon::StarPoints(int32_t left, int32_t top, int32_t right,
                                                                               int32_t bottom)
{
    std::array<std::pair<int32_t, int32_t>, 10> points{};
    const double inner = 0.5 * std::cos(2 * std::numbers::pi / 5) / std::cos(std::numbers::pi / 5);
    for (int k = 0; k < 10; ++k) {
        const double a = (5 + 2 * k) * std::numbers::pi / 10;
        const double rho = k % 2 == 0 ? 0.5 : inner;
        const double x = -rho * std::cos(a);
        const double y = -rho * std::sin(a);
        points[k] = {static_cast<int32_t>(left + (x + 0.5) * (right - left)),
                     static_cast<int32_t>(top + (y + 0.5) * (bottom - top))};
    }
    return points;
}

std::pair<int32_t, int32_t> KPTSpotlightToolCommon::ButtonBlockCorner(const KPTIntRect& box, float monitorWidth,
                                                                      float monitorHeight, int32_t blockWidth,
                                                                      int32_t blockHeight)
{
    if (box.right < monitorWidth - blockWidth || box.top > blockHeight)
        return {static_cast<int32_t>(monitorWidth - blockWidth), 0};
    if (box.left > blockWidth) return {0, 0};
    if (box.top < monitorHeight - blockHeight) return {0, static_cast<int32_t>(monitorHeight - blockHeight)};
    return {0, 0};
}

KPTSpotlightToolCommon::ButtonSpots KPTSpotlightToolCommon::ButtonPositions(int32_t menuWidth, int32_t menuHeight,
                                                                            int32_t exitWidth,
                                                                            int32_t exitHeight) const
{
    const auto [x, y] = ButtonBlockCorner(PlacementBox(), m_monitorWidth, m_monitorHeight,
                                          exitWidth + menuWidth + 54, std::max(menuHeight, exitHeight) + 50);
    return {x + 25, y + 25, x + 25 + menuWidth + 4, y + 25};
}

void KPTSpotlightToolCommon::UpdateHitZone(KPTPoint p)
{
    const float dx = p.x - m_centre.x;
    const float dy = p.y - m_centre.y;
    int32_t zone = 1;
    if (m_dragState == KPT_DRAG_RESIZING || (m_dragState == KPT_DRAG_IDLE && HitTest(p))) {
        if (std::fabs(dx) < kEpsilon || std::fabs(dy) < kEpsilon) return;
        if (IsRectangle(m_shape)) {
            const auto hw = static_cast<int64_t>(m_halfWidth) - m_ring;
            const auto hh = static_cast<int64_t>(m_halfHeight) - m_ring;
            const int64_t g = m_shape == KPT_SHAPE_RECTANGLE ? m_ring : std::max<int64_t>(std::min(hw, hh), 0) >> 2;
            if (std::fabs(dx) < hw - g) zone = 2;
            else if (std::fabs(dy) < hh - g) zone = 3;
            else zone = (dx > 0) == (dy < 0) ? 4 : 5;
        } else {
            constexpr double e = std::numbers::pi / 8;
            const double a = std::atan2(-dy, dx);
            if ((a >= -e && a < e) || a >= 7 * e || a < -7 * e) zone = 3;
            else if ((a >= e && a < 3 * e) || (a >= -7 * e && a < -5 * e)) zone = 4;
            else if ((a >= 3 * e && a < 5 * e) || (a >= -5 * e && a < -3 * e)) zone = 2;
            else zone = 5;
        }
    }
    if (zone != m_zone) {
        m_zone = zone;
        SetCursorIndex(zone);
    }
}

void KPTSpotlightToolCommon::EndDrag()
{
    if (m_dragState == KPT_DRAG_RESIZING) {
        ReleaseMouse();
        m_ratioX = m_ratioY = 0;
        m_dragState = KPT_DRAG_IDLE;
    } else if (m_dragState == KPT_DRAG_MOVING) {
        ConfineCursor(nullptr);
        ReleaseMouse();
        m_dragState = KPT_DRAG_IDLE;
    }
}

void KPTSpotlightToolCommon::BeginMove(bool begin, KPTPoint p)
{
    if (!begin) {
        if (m_dragState == KPT_DRAG_MOVING) EndDrag();
        return;
    }
    if (m_dragState == KPT_DRAG_MOVING) return;
    if (m_dragState == KPT_DRAG_RESIZING) EndDrag();
    m_dragState = KPT_DRAG_MOVING;
    CaptureMouse();
    m_last = p;
    // The centre follows the pointer and must stay on the monitor.
    const KPTFloatRect confine{std::max(0.0f, p.x - m_centre.x), std::max(0.0f, p.y - m_centre.y),
                               std::min(m_monitorWidth, m_monitorWidth - m_centre.x + p.x),
                               std::min(m_monitorHeight, m_monitorHeight - m_centre.y + p.y)};
    ConfineCursor(&confine);
}

void KPTSpotlightToolCommon::MoveTo(KPTPoint p)
{
    if (p == m_last) return;
    const KPTPoint old = m_centre;
    m_centre.x = std::clamp(m_centre.x + p.x - m_last.x, 0.0f, m_monitorWidth);
    m_centre.y = std::clamp(m_centre.y + p.y - m_last.y, 0.0f, m_monitorHeight);
    m_last = p;
    UpdatePlacement(&old, m_halfWidth, m_halfHeight);
}

void KPTSpotlightToolCommon::BeginResize(bool begin, KPTPoint p)
{
    if (!begin) {
        if (m_dragState == KPT_DRAG_RESIZING) EndDrag();
        return;
    }
    if (m_dragState == KPT_DRAG_RESIZING) return;
    if (m_dragState == KPT_DRAG_MOVING) EndDrag();
    m_dragState = KPT_DRAG_RESIZING;
    CaptureMouse();
    m_last = p;
    UpdateHitZone(p);
    const double dx = p.x - m_centre.x;
    const double dy = p.y - m_centre.y;
    const double d = std::sqrt(dx * dx + dy * dy);
    if (IsRectangle(m_shape)) {
        m_startDistance = d / SmallerSide();
        m_startSizeX = m_sizeX;
        m_startSizeY = m_sizeY;
        m_ratioX = std::fabs(dx) / m_halfWidth;
        m_ratioY = std::fabs(dy) / m_halfHeight;
    } else {
        m_ratioX = d / m_halfWidth;
        m_ratioY = d / m_halfHeight;
    }
}

void KPTSpotlightToolCommon::ResizeTo(KPTPoint p)
{
    const double m = SmallerSide();
    const double b = m_ring;
    const double mean0 = MeanSize();
    const double dx = p.x - m_centre.x;
    const double dy = p.y - m_centre.y;
    if (IsRectangle(m_shape)) {
        // A drag that began level with the centre (or straight above it) has no ratio on that
        // axis: that side keeps its size.
        const double rx = m_ratioX > 0 ? std::fabs(dx) / m_ratioX : -1;
        const double ry = m_ratioY > 0 ? std::fabs(dy) / m_ratioY : -1;
        const auto sized = [&](double r, double current) { return r < 0 ? current : Clip(2 * r - 2 * b) / m; };
        if (ShiftDown()) {
            // Proportional: the sizes the drag started with, scaled by the pointer's distance.
            const double lx = m_last.x - m_centre.x;
            const double ly = m_last.y - m_centre.y;
            const double d = std::sqrt(lx * lx + ly * ly);
            if (m_startDistance > 0) {
                m_sizeX = (d / m) * m_startSizeX / m_startDistance;
                m_sizeY = (d / m) * m_startSizeY / m_startDistance;
            }
        } else if (m_zone == 3) {
            m_sizeX = sized(rx, m_sizeX);
        } else if (m_zone == 2) {
            m_sizeY = sized(ry, m_sizeY);
        } else {
            m_sizeX = sized(rx, m_sizeX);
            m_sizeY = sized(ry, m_sizeY);
            // The cursor follows the pointer; the drag keeps its corner.
            const int32_t dragZone = m_zone;
            m_zone = 0;
            UpdateHitZone(p);
            m_zone = dragZone;
        }
    } else {
        UpdateHitZone(p);
        const double d = std::sqrt(dx * dx + dy * dy);
        if (m_ratioY > 0) m_sizeX = m_sizeY = Clip(2 * d / m_ratioY - 2 * b) / m;
    }
    m_sizeX = ClampSize(m_sizeX);
    m_sizeY = ClampSize(m_sizeY);
    if (MeanSize() != mean0) {
        const uint32_t ow = m_halfWidth;
        const uint32_t oh = m_halfHeight;
        UpdatePixelSize();
        UpdatePlacement(nullptr, ow, oh);
    }
    m_last = p;
}

bool KPTSpotlightToolCommon::SetShape(int32_t shape)
{
    if (shape == m_shape) return true;
    if (!CanSetShape(shape)) return false;
    m_shape = shape;
    if (!IsRectangle(shape)) m_sizeX = m_sizeY = MeanSize();
    const uint32_t ow = m_halfWidth;
    const uint32_t oh = m_halfHeight;
    UpdatePixelSize();
    UpdatePlacement(nullptr, ow, oh);
    return true;
}

bool KPTSpotlightToolCommon::SetSize(double size)
{
    if (!(size >= kMinSize && size <= kMaxSize)) return false;
    if (size == MeanSize()) return true;
    m_sizeX = m_sizeY = size;
    const uint32_t ow = m_halfWidth;
    const uint32_t oh = m_halfHeight;
    UpdatePixelSize();
    UpdatePlacement(nullptr, ow, oh);
    return true;
}

bool KPTSpotlightToolCommon::SetOpacity(double opacity)
{
    if (!(opacity >= 0 && opacity <= 1)) return false;
    m_opacity = opacity;
    ApplyOpacity(opacity);
    return true;
}

int32_t KPTSpotlightToolCommon::CheckedSizeItem() const
{
    const double s = MeanSize();
    for (int32_t i = 0; i < 5; ++i)
        if (kSizes[i] - kEpsilon < s && s < kSizes[i] + kEpsilon) return i;
    return -1;
}

int32_t KPTSpotlightToolCommon::CheckedOpacityItem() const
{
    for (int32_t i = 0; i < 4; ++i)
        if (kOpacities[i] - kEpsilon < m_opacity && m_opacity < kOpacities[i] + kEpsilon) return i;
    return -1;
}

bool KPTSpotlightToolCommon::OnCommand(uint32_t id)
{
    if (id == ID_EXIT) {
        Exit();
        return true;
    }
    if (id >= ID_SHAPE_FIRST && id < ID_SHAPE_FIRST + 6) return SetShape(static_cast<int32_t>(id - ID_SHAPE_FIRST) + 1);
    if (id >= ID_SIZE_FIRST && id < ID_SIZE_FIRST + 5) return SetSize(kSizes[id - ID_SIZE_FIRST]);
    if (id == ID_OPACITY_FIRST) {
        m_opacity = 1.0;
        ApplyOpacity(1.0);
        return true;
    }
    if (id > ID_OPACITY_FIRST && id < ID_OPACITY_FIRST + 4) return SetOpacity(kOpacities[id - ID_OPACITY_FIRST]);
    return false;
}

void KPTSpotlightToolCommon::ChangeMonitor(float x, float y, float width, float height)
{
    EndDrag();
    if (m_monitorWidth > 0) m_centre.x *= width / m_monitorWidth;
    if (m_monitorHeight > 0) m_centre.y *= height / m_monitorHeight;
    m_origin = {x, y};
    m_monitorWidth = width;
    m_monitorHeight = height;
    ScreenRectChanged();
    UpdatePixelSize();
    UpdatePlacement(nullptr, m_halfWidth, m_halfHeight);
}
