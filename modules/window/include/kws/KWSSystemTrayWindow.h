// KWSSystemTrayWindow: the hidden window of each process that puts the system's icons into the
// notification area, with a tip, a popup menu and balloon messages per icon, and turns clicks on
// them into command events (the icon's id). Reached through KWSWindowSystem::GetSystemTrayWindow.
#pragma once

#include <cstdint>

#include "kws/KWSWindow.h"

class KGSImage;
class KWSMenuWindow;

// The product icon's id; other icons take command ids.
inline constexpr uint16_t KWS_PRODUCT_ICON = 254;

// Balloon kinds (the message box's icon bits).
enum : uint32_t {
    KWS_BALLOON_INFORMATION = 0x10000,
    KWS_BALLOON_WARNING = 0x40000,
    KWS_BALLOON_ERROR = 0x80000,
};

class KWSSystemTrayWindow : public KWSWindow {
public:
    // The product icon (254) when both are null, else a new command id; the icon shows once it
    // has an image and the window is visible.
    virtual uint16_t AddIcon(const char16_t* tip, KGSImage* image) = 0;
    // False for 254 and unknown ids.
    virtual bool RemoveIcon(uint16_t id) = 0;
    // The tip (the product name for 254, empty for null) and a copy of the image (null drops it).
    virtual bool ModifyIcon(uint16_t id, const char16_t* tip, KGSImage* image) = 0;
    // The icon's popup menu, made on first request; the same menu every time.
    virtual bool GetIconMenu(uint16_t id, KWSMenuWindow** out) = 0;
    // Shows a balloon over the icon; a click on it raises `command`.
    virtual bool ShowBalloon(uint16_t id, const char16_t* title, const char16_t* text, uint32_t kind,
                             uint16_t command) = 0;
};
