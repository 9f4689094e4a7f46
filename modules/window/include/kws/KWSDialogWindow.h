// The modeless dialog window: a layout window whose native window is a system dialog box, so the
// platform's dialog manager moves the focus among its tab-stop children (Tab, Shift+Tab, arrows)
// and presses the default button on Enter, while the layout engine places the children.
//
// Adding a child of a kind that takes the keyboard (edits, buttons, ranges, lists, trees, tab and
// dialog windows) makes it a tab stop; removing it takes it out of the tab order again.
#pragma once

#include <cstdint>

#include "kws/KWSLayoutWindow.h"

KOS_DEFINE_ID(IID_KWSDialogWindow, "{82D329D3-362D-4784-A694-CF02F3B3A6BA}");

class KWSDialogWindow : public KWSLayoutWindow {
public:
    // Makes the first push or toggle button with that command id the default button and gives it
    // the focus. False when the dialog has no such button or no native window.
    virtual bool SetDefaultButton(uint16_t command) = 0;
    // The same for the element of that name (GetElement, deep search).
    virtual bool SetDefaultButtonByName(const char16_t* name) = 0;
};
