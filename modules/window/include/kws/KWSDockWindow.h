// The dock window: a panel hosting one content window, docked along an edge of its parent (the
// parent's layout reserves a strip for it) or floating as a captioned tool window. A resizable
// docked dock is sized by dragging the grip on its inner edge; a floating dock docks again at its
// last edge when its caption is double-clicked.
#pragma once

#include <cstdint>

#include "kws/KWSToolBarWindow.h" // KWS_DOCK_STATE
#include "kws/KWSWindow.h"

KOS_DEFINE_ID(IID_KWSDockWindow, "{D1A2E128-D435-4B13-8AEB-A2077F4FD033}");

// Own style flag of docks: resizable by the grip (4 px, else a passive 1 px line).
inline constexpr uint32_t KWS_DOCK_RESIZABLE = 0x4;

class KWSDockWindow : public KWSWindow {
public:
    // 0: the last state. `position` (two floats, screen) places a floating dock; may be null.
    virtual bool SetDockState(uint32_t state, const float* position) = 0;
    virtual uint32_t GetDockState() = 0;
    virtual uint32_t GetAllowedDockStates() = 0;
    // The content with a reference added; false when there is none.
    virtual bool GetContent(KWSWindow** out) = 0;
    // The dock does not count its content. True.
    virtual bool SetContent(KWSWindow* content) = 0;
};
