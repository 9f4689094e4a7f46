// The spotlight's model: the hole's shape, size and place on the monitor, its stored settings,
// the cursor zones around it and the move and resize drags. The window side (regions, painting,
// capture) comes in through the virtual hooks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

struct KPTPoint {
    float x = 0;
    float y = 0;
    bool operator==(const KPTPoint&) const = default;
};

struct KPTIntRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const KPTIntRect&) const = default;
};

struct KPTFloatRect {
    float left = 0, top = 0, right = 0, bottom = 0;
};

enum KPTSpotlightShape : int32_t {
    KPT_SHAPE_CIRCLE = 1,
    KPT_SHAPE_SQUARE = 2,
    KPT_SHAPE_ROUNDED_SQUARE = 3,
    KPT_SHAPE_STAR = 4,
    KPT_SHAPE_RECTANGLE = 5,
    KPT_SHAPE_ROUNDED_RECTANGLE = 6,
};

enum KPTDragState : int32_t { KPT_DRAG_IDLE = 0, KPT_DRAG_RESIZING = 2, KPT_DRAG_MOVING = 3 };

// The stored settings of the spotlight, as read back; a missing value keeps the default.
struct KPTSpotlightSettings {
    std::optional<int32_t> shape, sizeX, sizeY, transparency;
};

class KPTSpotlightToolCommon {
public:
    KPTSpotlightToolCommon() = default;
    virtual ~KPTSpotlightToolCommon() = default;
    KPTSpotlightToolCommon(const KPTSpotlightToolCommon&) = delete;
    KPTSpotlightToolCommon& operator=(const KPTSpotlightToolCommon&) = delete;

    // Settings: decoding applies what was read; encoding gives the values to store.
    void ApplySettings(const KPTSpotlightSettings& stored);
    KPTSpotlightSettings EncodeSettings() const;
    // A stored size (percent) as a fraction; kept to [0.1, 0.9], what the menu and drags allow.
    static double DecodeSize(int32_t percent);
    static double DecodeOpacity(int32_t value);

    // The covered monitor; the hole starts in its middle.
    void SetMonitor(float x, float y, float width, float height);

    // Pixel sizes from the fractions (half sizes include the ring), then BuildShape.
    void UpdatePixelSize();
    // The hole's box (window coordinates) with the ring, and the hole without it.
    KPTIntRect RingBox() const;
    KPTIntRect HoleBox() const;
    // The ten corners of a star in a box, the top tip first.
    static std::array<std::pair<int32_t, int32_t>, 10> StarPoints(int32_t left, int32_t top, int32_t right,
                                                                  int32_t bottom);
    // Top left of the button block (menu width + exit width + 54 by button height + 50) so
    // that the hole's box does not cover it.
    static std::pair<int32_t, int32_t> ButtonBlockCorner(const KPTIntRect& box, float monitorWidth,
                                                         float monitorHeight, int32_t blockWidth,
                                                         int32_t blockHeight);

    // Where the menu and exit buttons go for the current hole.
    struct ButtonSpots {
        int32_t menuX, menuY, exitX, exitY;
    };
    ButtonSpots ButtonPositions(int32_t menuWidth, int32_t menuHeight, int32_t exitWidth, int32_t exitHeight) const;
    // The hole's box in window coordinates (as the buttons are placed against it).
    KPTIntRect PlacementBox() const;

    // Mouse.
    void UpdateHitZone(KPTPoint p);
    void BeginMove(bool begin, KPTPoint p = {});
    void MoveTo(KPTPoint p);
    void BeginResize(bool begin, KPTPoint p = {});
    void ResizeTo(KPTPoint p);
    // Ends a move or resize (button up, display change).
    void EndDrag();

    // Menu commands.
    bool SetShape(int32_t shape);
    bool SetSize(double size);
    bool SetOpacity(double opacity);
    // The size menu's checked item 0..4, or -1 for another size.
    int32_t CheckedSizeItem() const;
    int32_t CheckedOpacityItem() const;
    // Runs a menu command id; false for an unknown id.
    bool OnCommand(uint32_t id);

    // A display change: keeps the relative centre and the size fractions.
    void ChangeMonitor(float x, float y, float width, float height);

    int32_t Shape() const { return m_shape; }
    double SizeX() const { return m_sizeX; }
    double SizeY() const { return m_sizeY; }
    double MeanSize() const { return (m_sizeX + m_sizeY) / 2; }
    double Opacity() const { return m_opacity; }
    int32_t Zone() const { return m_zone; }
    int32_t DragState() const { return m_dragState; }
    uint32_t Ring() const { return m_ring; }
    uint32_t HalfWidth() const { return m_halfWidth; }
    uint32_t HalfHeight() const { return m_halfHeight; }
    KPTPoint Centre() const { return m_centre; }
    float MonitorWidth() const { return m_monitorWidth; }
    float MonitorHeight() const { return m_monitorHeight; }
    KPTPoint MonitorOrigin() const { return m_origin; }
    // The window-side alpha byte of the opacity.
    uint8_t Alpha() const { return static_cast<uint8_t>(static_cast<uint32_t>(m_opacity * 255) & 0xFF); }

    // Menu command ids.
    static constexpr uint32_t ID_EXIT = 100;
    static constexpr uint32_t ID_SHAPE_FIRST = 200;
    static constexpr uint32_t ID_SIZE_FIRST = 300;
    static constexpr uint32_t ID_OTHER_SIZE = 305;
    static constexpr uint32_t ID_OPACITY_FIRST = 400;
    static constexpr double kSizes[5] = {0.1, 0.3, 0.5, 0.7, 0.9};
    static constexpr double kOpacities[4] = {1.0, 0.9, 0.8, 0.7};

protected:
    // The window side.
    virtual bool BuildShape() = 0;
    virtual bool HitTest(KPTPoint p) = 0;
    virtual bool UpdatePlacement(const KPTPoint* oldCentre, uint32_t oldHalfWidth, uint32_t oldHalfHeight) = 0;
    virtual bool ApplyOpacity(double opacity) = 0;
    virtual bool CanSetShape(int32_t) { return true; }
    virtual void CaptureMouse() = 0;
    virtual void ReleaseMouse() = 0;
    virtual void ConfineCursor(const KPTFloatRect* rect) = 0;
    virtual void SetCursorIndex(int32_t index) = 0;
    virtual bool ShiftDown() = 0;
    virtual void Exit() = 0;
    // The monitor rectangle changed (after the new origin and size are stored).
    virtual void ScreenRectChanged() {}

    int32_t m_dragState = KPT_DRAG_IDLE;
    KPTPoint m_last;
    int32_t m_zone = 0;
    double m_opacity = 0.9;
    int32_t m_shape = KPT_SHAPE_CIRCLE;
    double m_sizeX = 0.3, m_sizeY = 0.3;
    double m_startSizeX = 0, m_startSizeY = 0;
    uint32_t m_halfWidth = 0, m_halfHeight = 0;
    double m_startDistance = 0;
    double m_ratioX = 0, m_ratioY = 0;
    KPTPoint m_centre;
    uint32_t m_ring = 0;
    float m_monitorWidth = 0, m_monitorHeight = 0;
    KPTPoint m_origin;
    bool m_layered = false;

private:
    float SmallerSide() const { return m_monitorWidth < m_monitorHeight ? m_monitorWidth : m_monitorHeight; }
};
