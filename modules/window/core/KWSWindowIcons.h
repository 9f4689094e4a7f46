// The icons and the cursor a window owns (SetIcon, SetCursor) and the cursor it shows on
// WM_SETCURSOR.
#pragma once

#include "kpl/window.h"

class KGSImage;

// Owned handles: destroyed when replaced and by KWSWindowDropImages.
struct KWSWindowImages {
    kpl::HICON smallIcon = nullptr;
    kpl::HICON bigIcon = nullptr;
    kpl::HCURSOR cursor = nullptr;
};

// A 16 by 16 image becomes the small icon, a 32 by 32 image the big icon; any other size fails.
// Null takes the window's own icons away (the window falls back to no icon of its own).
// Runs on the window's thread.
bool KWSWindowSetIcon(kpl::HWND hwnd, KWSWindowImages& images, KGSImage* image);
// The image becomes the window's cursor with the hot spot given in image pixels, shown at once
// when the pointer is over the window itself. Null: the arrow is shown at once when the window has
// the focus, and the own cursor goes. Runs on the window's thread.
bool KWSWindowSetCursor(kpl::HWND hwnd, KWSWindowImages& images, KGSImage* image, float hotSpotX, float hotSpotY);
// WM_SETCURSOR: shows the own cursor when the hit test is the client area and the pointer is over
// the window itself; true when it did (the procedure answers 1).
bool KWSWindowShowCursor(kpl::HWND hwnd, const KWSWindowImages& images, kpl::LPARAM lParam);
// Destroys the owned handles (the window is going).
void KWSWindowDropImages(KWSWindowImages& images);
