// Buttons: push buttons, check boxes, radio buttons, toggle buttons with pictures and group
// boxes. A group box answers KWSTextWindow but not KWSButtonWindow.
#pragma once

#include <cstdint>

#include "kws/KWSTextWindow.h"

KOS_DEFINE_ID(IID_KWSButtonWindow, "{BC856D5E-1CDF-49AE-B276-8B8765BAC628}");

// Creation style bit of buttons: the shown text becomes a tool tip instead of the label.
inline constexpr uint32_t KWS_BUTTON_TOOL_TIP = 0x1000000;

class KWSButtonWindow : public KWSTextWindow {
public:
    // The native control id; clicks report it.
    virtual uint16_t GetCommandID() = 0;
    virtual void SetCommandID(uint16_t command) = 0;
    // Check box and radio button: the control's check; toggle button: its own state; else false.
    virtual bool IsChecked() = 0;
    // False when the state would not change, and on a push button. Casts the check event.
    virtual bool SetChecked(bool checked) = 0;
    // Each hands out a new copy for the caller; false (out untouched) when there is no picture.
    virtual bool GetDefaultImage(KGSImage** out) = 0;
    virtual bool GetPressedImage(KGSImage** out) = 0;
    virtual bool GetCheckedImage(KGSImage** out) = 0;
    virtual bool GetHighlightedImage(KGSImage** out) = 0;
    // Toggle buttons with a non-null default image only; the button keeps copies. Always true.
    virtual bool SetImages(KGSImage* normal, KGSImage* pressed, KGSImage* checked, KGSImage* highlighted) = 0;
};
