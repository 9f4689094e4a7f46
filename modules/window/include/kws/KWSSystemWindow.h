// KWSSystemWindow: the settings window of the system (system process only): page windows listed
// on the left, the chosen page on the right, and OK, Cancel, Apply, Help and About below, whose
// commands (1 to 5) are cast as the window's own command events. It also fronts the system's
// notification-area icon (254). Reached through KWSWindowSystem::GetSystemWindow.
#pragma once

#include <cstdint>

#include "kws/KWSWindow.h"

KOS_DEFINE_ID(IID_KWSSystemWindow, "{99C1B23D-EDAE-4F86-B126-FDD4E8137C64}");

class KGSImage;
class KWSMenuWindow;

class KWSSystemWindow : public KWSWindow {
public:
    virtual bool AddPage(const char16_t* name, KGSImage* image, KWSWindow* page) = 0;
    virtual bool RemovePage(KWSWindow* page) = 0;
    virtual bool ShowPage(KWSWindow* page) = 0;
    virtual bool SetApplyEnabled(bool enabled) = 0;
    virtual bool IsApplyEnabled() = 0;
    virtual uint16_t AddTrayIcon(const char16_t* tip, KGSImage* image) = 0;
    virtual bool RemoveTrayIcon(uint16_t id) = 0;
    virtual bool ModifyTrayIcon(uint16_t id, const char16_t* tip, KGSImage* image) = 0;
    virtual bool GetTrayIconMenu(uint16_t id, KWSMenuWindow** out) = 0;
    virtual bool ShowTrayBalloon(const char16_t* title, const char16_t* text, uint32_t kind, uint16_t command) = 0;
};
