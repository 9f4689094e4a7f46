// What both overlays' windows share: the covered monitor, the menu and exit buttons (owner-drawn,
// with a hover face), the cursors, the opacity of a translucent window and the strings.
#pragma once

#include <cstdint>

#include "kpl/controls.h"
#include "kpl/window.h"

// The default monitor (whole area) in screen pixels; the primary screen without a window
// system.
void KPTMonitorRect(float& x, float& y, float& width, float& height);

// Whether the overlay can be translucent: a compositing manager runs.
bool KPTCanBeTranslucent();

// An application string, or an empty text.
const char16_t* KPTString(const char16_t* name);

// The pair of 21 x 21 buttons at an overlay's corner.
class KPTToolButtons {
public:
    static constexpr int kSize = 21;

    // Makes both buttons (menu first) as children of `overlay`.
    bool Create(kpl::HWND overlay, kpl::HINSTANCE instance);
    void Destroy();
    // Draws an owner-drawn button; false when the item is not one of the two.
    bool Draw(const kpl::DRAWITEMSTRUCT* item);
    kpl::HWND Menu() const { return m_menu; }
    kpl::HWND Exit() const { return m_exit; }

private:
    static kpl::LRESULT ButtonProc(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam);
    kpl::HWND m_menu = nullptr, m_exit = nullptr;
    kpl::WNDPROC m_menuProc = nullptr, m_exitProc = nullptr;
    bool m_hover = false;
    bool m_tracking = false;
};

// Makes an overlay window of the class over the monitor rectangle: topmost, translucent when
// `layered`, its system menu cut to Close. Null when it cannot be made.
kpl::HWND KPTCreateOverlay(const char16_t* className, bool layered, float x, float y, float width, float height,
                           kpl::HINSTANCE instance);
// Shows the overlay on top of everything, with the focus.
void KPTShowOverlay(kpl::HWND overlay);
// Destroys the buttons and the overlay (clearing the handle); the DestroyWindow result.
bool KPTDestroyOverlay(KPTToolButtons& buttons, kpl::HWND& overlay);

class KPTTool;
// A tool's teardown, once (`destroying` guards the overlay's WM_DESTROY coming back): destroys the
// buttons and the overlay, deletes the tool when asked and ends the program. The DestroyWindow
// result.
bool KPTEndTool(KPTTool* tool, bool& destroying, KPTToolButtons& buttons, kpl::HWND& overlay, bool deleteTool);

// The overlay menu's last items and its run: the Transparency submenu (items 0%, 10%, 20% and
// 30% from `firstOpacityId`, the item `checkedOpacity` checked, grey unless `layered`), a
// separator and Exit (`exitId`); the menu opens at `x`, `y` in the overlay whose origin is
// `originX`, `originY` and is destroyed after. Whether it was shown.
bool KPTRunToolMenu(kpl::HMENU menu, bool layered, int32_t checkedOpacity, kpl::UINT firstOpacityId,
                    kpl::UINT exitId, float originX, float originY, float x, float y, kpl::HWND overlay);

// The pointer position in the overlay (screen minus the monitor origin).
void KPTPointerIn(float originX, float originY, float& x, float& y);
