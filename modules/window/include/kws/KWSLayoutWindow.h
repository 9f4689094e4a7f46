// The layout window and the record its layout operations exchange. A layout window places its
// child windows: each child is added after (to the right of), below or inside another window of
// the layout, with optional sizes in pixels, characters, percent of the container or "fill the
// rest", minimum and maximum sizes, alignment to another window and same-width or same-height
// groups. UpdateLayout computes the places and moves the native windows.
//
// The dialog windows derive their interfaces from KWSLayoutWindow.
#pragma once

#include <cstdint>

#include "kws/KWSWindow.h"

KOS_DEFINE_ID(IID_KWSLayoutWindow, "{735ADAD0-A0DF-4129-A3FE-B459AA4EC90B}");

// KWS_SIZE_UNIT: how a size number is read.
enum KWS_SIZE_UNIT : uint32_t {
    KWS_UNIT_NONE = 0,    // not given: the window's natural size
    KWS_UNIT_PIXEL = 1,
    KWS_UNIT_CHAR = 2,    // whole characters: average character widths or character heights
    KWS_UNIT_PERCENT = 3, // of the container's size
    KWS_UNIT_FILL = 4,    // what the other windows of the row or column leave; the number is unused
};

// KWS_POSITION: where a window goes relative to its position window.
enum KWS_POSITION : uint32_t {
    KWS_POSITION_AFTER = 0,  // to the right of it, in its container
    KWS_POSITION_BELOW = 1,  // below it, in its container
    KWS_POSITION_INSIDE = 2, // first inside it: the position window is the container
};

// Flags of KWS_LAYOUT_PROPERTIES: which groups of fields are given.
enum : uint32_t {
    KWS_LAYOUT_SIZE = 0x01,
    KWS_LAYOUT_MIN_SIZE = 0x02,
    KWS_LAYOUT_MAX_SIZE = 0x04,
    KWS_LAYOUT_SAME_WIDTH = 0x08,
    KWS_LAYOUT_SAME_HEIGHT = 0x10,
    KWS_LAYOUT_HORIZONTAL = 0x20,
    KWS_LAYOUT_VERTICAL = 0x40,
};

// Alignments of horizontalAlign and verticalAlign.
enum : uint32_t {
    KWS_ALIGN_LEFT = 0,
    KWS_ALIGN_TOP = 0,
    KWS_ALIGN_CENTER = 1,
    KWS_ALIGN_RIGHT = 2,
    KWS_ALIGN_BOTTOM = 2,
};

struct KWS_LAYOUT_PROPERTIES {
    uint32_t flags;
    uint32_t widthUnit, heightUnit; // KWS_SIZE_UNIT
    float width, height;
    uint32_t minWidthUnit, minHeightUnit;
    float minWidth, minHeight;
    uint32_t maxWidthUnit, maxHeightUnit;
    float maxWidth, maxHeight;
    KWSWindow* sameWidth;  // not counted
    KWSWindow* sameHeight; // not counted
    KWSWindow* horizontalObject; // not counted
    uint32_t horizontalAlign;    // KWS_ALIGN_LEFT, _CENTER, _RIGHT
    KWSWindow* verticalObject;   // not counted
    uint32_t verticalAlign;      // KWS_ALIGN_TOP, _CENTER, _BOTTOM
};

class KWSLayoutWindow : public KWSWindow {
public:
    // Adds `window` (which already exists with its native parent inside this layout window) at
    // `position` relative to `positionWindow`, an added window or the layout window itself.
    // `properties` may be null. The layout keeps a reference to the window. False when the
    // position window is not in the layout or a window the properties name is not.
    virtual bool AddWindow(KWSWindow* window, KWSWindow* positionWindow, uint32_t position,
                           const KWS_LAYOUT_PROPERTIES* properties) = 0;
    // Takes the window (and every window laid out inside it) out of the layout; true also when
    // it was never added.
    virtual bool RemoveWindow(KWSWindow* window) = 0;
    virtual bool RemoveAllWindows() = 0;
    // False when the window was never added or a window the properties name is not in the layout.
    virtual bool SetObjectProperties(KWSWindow* window, KWS_LAYOUT_PROPERTIES properties) = 0;
    // The window's given properties; the windows in the record carry no reference. False (the
    // record cleared) when the window is not in the layout.
    virtual bool GetObjectProperties(KWSWindow* window, KWS_LAYOUT_PROPERTIES* out) = 0;
    // Lays the children out in the current client area; with `fit` sizes the window to its
    // content first, and places a top-level window by its placement flags.
    virtual bool UpdateLayout(bool fit) = 0;
};
