// Scroll windows: a view over something larger than itself, scrolled with its two attached scroll
// bars, the wheel, the keyboard and, while a button or a drag is held near an edge, by itself.
//
// The scroll window hosts one content window and moves it under its client area. The virtual
// scroll window hosts no window: it keeps a virtual size and a scroll origin, and its owner draws
// in the window's paint event through a graphics object already translated by the origin (paint
// rectangles and input points arrive in virtual coordinates).
#pragma once

#include <cstdint>

#include "kws/KWSWindow.h"

KOS_DEFINE_ID(IID_KWSScrollWindow, "{8AAAEEFE-8CED-4AA9-B49A-D5590F7C43C1}");
KOS_DEFINE_ID(IID_KWSVirtualScrollWindow, "{9F654BC2-D63C-4C63-8FF3-172231CDE96F}");

// KWS_SCROLL_ALIGN: where content smaller than the view sits, along a direction without a shown
// scroll bar. Without a flag it sits at the top or left.
enum KWS_SCROLL_ALIGN : uint32_t {
    KWS_SCROLL_ALIGN_CENTRE_VERTICAL = 0x2,
    KWS_SCROLL_ALIGN_BOTTOM = 0x4,
    KWS_SCROLL_ALIGN_CENTRE_HORIZONTAL = 0x20,
    KWS_SCROLL_ALIGN_RIGHT = 0x40,
};

// Sent to a scroll window's inner window at each tick of its edge auto-scrolling.
inline constexpr uint32_t KWS_MSG_AUTOSCROLL = 0x400 + 100; // 1124

class KWSScrollWindow : public KWSWindow {
public:
    // The content with a reference added; false when there is none.
    virtual bool GetContent(KWSWindow** out) = 0;
    virtual uint32_t GetContentFlags() = 0;
    // Null detaches the content (it keeps living, without a parent). The scroll window does not
    // count its content: the caller keeps it alive while it is hosted. True.
    virtual bool SetContent(KWSWindow* content, uint32_t flags) = 0;
    virtual bool SetContentFlags(uint32_t flags) = 0;
};

class KWSVirtualScrollWindow : public KWSWindow {
public:
    virtual void GetVirtualSize(float* width, float* height) = 0;
    virtual bool SetVirtualSize(float width, float height) = 0;
};
