// What the palette reaches beyond the editor tools, each behind a small interface so that the
// palette can be built and tested on its own: interactive mode (the interactive-mode service),
// the screen colour picker and the interactive-mode message box.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "kos/KOSEvent.h"

class KISManager;
class KWSWindow;

// Interactive (pen as mouse) mode as the palette uses it.
class KSAInteractiveMode {
public:
    virtual ~KSAInteractiveMode() = default;
    virtual bool IsEnabled() = 0;
    // False when the mode cannot be switched.
    virtual bool SetEnabled(bool enabled) = 0;
    // The mouse button a pen press produces: 0x93 left, 0x94 right.
    virtual uint8_t GetClickCommand() = 0;
    virtual void SetClickCommand(uint8_t command) = 0;
    // The monitor of the interactive mapping; -1 for none.
    virtual int32_t GetMonitor() = 0;
    // Interactive mode off and a new calibration requested.
    virtual void Reset() = 0;
    // One reference for the caller; false when there is none.
    virtual bool GetEventSource(KOSEventSource** out) = 0;
};

// The screen colour picker the palette owns.
class KSAColorPicker {
public:
    virtual ~KSAColorPicker() = default;
    // Starts picking (the picker's window command 0).
    virtual void StartPicking() = 0;
    // The colour last sampled (ARGB).
    virtual uint32_t GetColor() = 0;
    // The picker's events (KSA_EVENT_TYPE_COLOR_PICKER) reach the listener on the GUI thread.
    virtual bool AddListener(KOSEventListener* listener) = 0;
    virtual bool RemoveListener(KOSEventListener* listener) = 0;
};

// The makers the palette calls.
struct KSA_TOOLS_LINKS {
    // Wraps the interactive-mode service (borrowed for the call, kept by the result); null for
    // a null manager.
    std::function<std::unique_ptr<KSAInteractiveMode>(KISManager* manager)> interactive;
    // Made first in the palette's constructor; null when there is no picker.
    std::function<std::unique_ptr<KSAColorPicker>()> picker;
    // Runs the interactive-mode box modally over `parent`: its end code (1 when a button was
    // chosen, 2 otherwise) and the choice (0 leave interactive mode, 1 recalibrate).
    std::function<uint32_t(KWSWindow* parent, uint8_t* choice)> interactiveBox;
    // Ends the program once its palette window is gone (the core's shut-down request).
    std::function<void()> requestShutdown;
};

// The program's own links (KSAToolsLinks.cpp).
KSA_TOOLS_LINKS KSADefaultToolsLinks();
