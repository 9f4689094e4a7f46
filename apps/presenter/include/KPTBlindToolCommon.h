// The reveal blind's model: a grey blind over the monitor that a drag pushes off one edge. The
// first 5 pixels of a drag from the closed blind choose the axis and the side; the blind never
// uncovers more than 90 % of the monitor. The window side comes in through the virtual hooks.
#pragma once

#include <cstdint>

#include "KPTSpotlightToolCommon.h"

enum KPTBlindDirection : int32_t {
    KPT_BLIND_UNDECIDED = 255,
    KPT_BLIND_RIGHT = 1, // offset X > 0
    KPT_BLIND_DOWN = 2,  // offset Y > 0
    KPT_BLIND_LEFT = 4,  // offset X < 0
    KPT_BLIND_UP = 8,    // offset Y < 0
};

// Sizes of the pictures the blind draws (0 when a picture is missing).
struct KPTBlindPictures {
    int32_t menuWidth = 21, menuHeight = 21, exitWidth = 21, exitHeight = 21;
    int32_t arrowUpWidth = 0, arrowUpHeight = 0, arrowDownHeight = 0, arrowLeftWidth = 0, arrowRightWidth = 0;
};

class KPTBlindToolCommon {
public:
    KPTBlindToolCommon() = default;
    virtual ~KPTBlindToolCommon() = default;
    KPTBlindToolCommon(const KPTBlindToolCommon&) = delete;
    KPTBlindToolCommon& operator=(const KPTBlindToolCommon&) = delete;

    void SetMonitor(float x, float y, float width, float height);
    void BeginDrag(KPTPoint p);
    void DragTo(KPTPoint p);
    void EndDrag();
    bool SetOpacity(double opacity);
    // Runs a menu command id; false for an unknown id.
    bool OnCommand(uint32_t id);
    int32_t CheckedOpacityItem() const;
    // A display change: the offsets follow the new monitor size.
    void ChangeMonitor(float x, float y, float width, float height);

    // The blind's rectangle in window coordinates.
    KPTIntRect BlindRect() const;
    // The strip a step of the blind from (oldX, oldY) dirties.
    KPTIntRect DirtyStrip(int32_t oldX, int32_t oldY, const KPTBlindPictures& pictures) const;
    // Top left of the exit and menu buttons at the blind's top-right corner.
    struct ButtonSpots {
        int32_t exitX, exitY, menuX, menuY;
    };
    ButtonSpots ButtonPositions(const KPTBlindPictures& pictures) const;
    // The bevel along the moving edge: the light and the dark 3-pixel bands (empty when closed).
    struct Bevel {
        KPTIntRect light, dark;
    };
    Bevel EdgeBevel() const;
    // Where the direction arrows go (x, y per arrow; -1 when that arrow is not shown), in the
    // order up, down, left, right.
    struct ArrowSpots {
        int32_t x[4] = {-1, -1, -1, -1}, y[4] = {-1, -1, -1, -1};
    };
    ArrowSpots ArrowPositions(const KPTBlindPictures& pictures) const;

    int32_t Direction() const { return m_direction; }
    int32_t OffsetX() const { return m_offsetX; }
    int32_t OffsetY() const { return m_offsetY; }
    int32_t DragState() const { return m_dragState; }
    double Opacity() const { return m_opacity; }
    float MonitorWidth() const { return m_monitorWidth; }
    float MonitorHeight() const { return m_monitorHeight; }
    KPTPoint MonitorOrigin() const { return m_origin; }
    uint8_t Alpha() const { return static_cast<uint8_t>(static_cast<uint32_t>(m_opacity * 255 + 0.5) & 0xFF); }

    static constexpr uint32_t ID_EXIT = 100;
    static constexpr uint32_t ID_OPACITY_FIRST = 200;
    static constexpr double kOpacities[4] = {1.0, 0.9, 0.8, 0.7};
    static constexpr int32_t kBevel = 12;

protected:
    virtual bool ApplyOpacity(double opacity) = 0;
    virtual void Invalidate(const KPTIntRect* rect) = 0;
    virtual void Update() = 0;
    virtual bool Layout(bool all, int32_t oldX, int32_t oldY) = 0;
    virtual void CaptureMouse() = 0;
    virtual void ReleaseMouse() = 0;
    virtual void SetCursorIndex(int32_t index) = 0;
    virtual void Exit() = 0;

    int32_t m_dragState = 0;
    KPTPoint m_last;
    double m_opacity = 1.0;
    int32_t m_direction = KPT_BLIND_UNDECIDED;
    int32_t m_offsetX = 0, m_offsetY = 0;
    KPTPoint m_origin;
    float m_monitorWidth = 0, m_monitorHeight = 0;
    bool m_layered = false;
};
