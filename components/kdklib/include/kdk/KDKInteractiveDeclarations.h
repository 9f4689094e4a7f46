// The interactive-mode service: whether the pen of a capture device drives the desktop's mouse,
// the device and calibration it uses, and the commands pen buttons, styluses, erasers and device
// buttons are bound to. The interactive module (pointerbridge) registers it in the system
// process; every caller treats it as optional.
#pragma once

#include <cstdint>

#include "kcs/KCSDevice.h"
#include "kos/KOSEvent.h"

KOS_DEFINE_ID(IID_KISManager, "{AB0211EE-7300-4A43-A423-B0D3F280DCE2}");
// The manager's events: header-only records (KOS_EVENT_DATA) cast on its event source.
KOS_DEFINE_ID(KIS_EVENT_TYPE_MANAGER, "{C6B0B12A-AEF8-4BF8-8EAC-BD8EF638131B}");

// Group and code (the low 16 bits of the event code) of the manager's events.
inline constexpr uint32_t KIS_EVENT_DEVICE_CHANGED = 0x000;
inline constexpr uint32_t KIS_EVENT_MONITOR_CHANGED = 0x001;
inline constexpr uint32_t KIS_EVENT_SCALE_CHANGED = 0x002;
inline constexpr uint32_t KIS_EVENT_FLAGS_CHANGED = 0x003;
inline constexpr uint32_t KIS_EVENT_CLICK_COMMAND_CHANGED = 0x004;
inline constexpr uint32_t KIS_EVENT_COMMANDS_CHANGED = 0x005;
inline constexpr uint32_t KIS_EVENT_BINDINGS_CHANGED = 0x006;
inline constexpr uint32_t KIS_EVENT_CALIBRATION_STARTED = 0x100;
inline constexpr uint32_t KIS_EVENT_CALIBRATION_COMPLETED = 0x101;
inline constexpr uint32_t KIS_EVENT_CALIBRATION_ENDED = 0x102; // without result

// Flags of the manager (GetFlags, ModifyFlags).
inline constexpr uint32_t KIS_FLAG_ENABLED = 0x1;
inline constexpr uint32_t KIS_FLAG_USE_PREVIOUS = 0x2;
inline constexpr uint32_t KIS_FLAG_ENABLE_ON_CONNECT = 0x4;

// Click commands (window-system key codes of the mouse buttons).
inline constexpr uint8_t KIS_CLICK_LEFT = 0x93;
inline constexpr uint8_t KIS_CLICK_RIGHT = 0x94;

// Phases handed to a command: pen down, up, move, and a device button or command-manager call.
inline constexpr int32_t KIS_PHASE_DOWN = 0;
inline constexpr int32_t KIS_PHASE_UP = 1;
inline constexpr int32_t KIS_PHASE_MOVE = 2;
inline constexpr int32_t KIS_PHASE_BUTTON = 3;

// Bit of a command's result that asks for mouse input with the button it wrote.
inline constexpr int32_t KIS_RUN_EMIT_MOUSE = 0x2;

// Binding flags (the Set...Command operations): 0x1 a default binding instead of the user's;
// with 0x1 and 0x2, the family in the high byte (flags & 0xFF000000) alone.
inline constexpr uint32_t KIS_BIND_DEFAULT = 0x1;
inline constexpr uint32_t KIS_BIND_FAMILY = 0x2;

// A command that runs application work when a bound pen or button acts.
class KISCommandCallback : public KOSInterface {
public:
    // `pen` is borrowed and may be null (device buttons, command-manager calls). Bit
    // KIS_RUN_EMIT_MOUSE of the result asks for mouse input with the button written to `button`.
    virtual int32_t RunCommand(const char16_t* command, int32_t phase, KCSPen* pen, uint8_t* button) = 0;
};

// Texts in and out are UTF-16; every `out` object carries one reference for the caller.
class KISManager : public KOSInterface {
public:
    // The device that drives interactive mode (or whose calibration was loaded last), with a
    // reference; false (out null) when none.
    virtual bool GetDevice(KCSDevice** out) = 0;
    // The monitor of the current calibration; -1 none.
    virtual int32_t GetMonitor() = 0;
    // Turns interactive mode off and requests a calibration; false when no device can be
    // calibrated or a calibration is ending.
    virtual bool Calibrate() = 0;
    // Switches interactive mode on or off.
    virtual bool SetEnabled(bool enabled) = 0;
    virtual bool IsEnabled() = 0;
    // Clears, then sets KIS_FLAG_ bits (a bit in both is set); bit 0 switches the mode.
    virtual bool ModifyFlags(uint32_t clear, uint32_t set) = 0;
    virtual uint32_t GetFlags() = 0;
    // KIS_CLICK_LEFT or KIS_CLICK_RIGHT: the button a bound left click gives for the next press.
    virtual bool SetClickCommand(uint8_t command) = 0;
    virtual uint8_t GetClickCommand() = 0;
    // The command table: a command's display name and text (its identity), and its callback
    // (may be null; a reference is kept).
    virtual bool AddCommand(const char16_t* name, const char16_t* command, KISCommandCallback* callback) = 0;
    virtual bool RemoveCommand(const char16_t* command) = 0;
    // A new list of the command texts (KOSString), in order of addition.
    virtual bool GetCommands(KOSList** out) = 0;
    virtual bool GetCommand(const char16_t* command, KOSString** name) = 0;
    // The user's bindings of a pen button mask, a stylus id, an eraser width and a device
    // button; false when the user bound none.
    virtual bool GetPenCommand(uint32_t key, KOSString** command) = 0;
    virtual bool GetStylusCommand(uint32_t key, KOSString** command) = 0;
    virtual bool GetEraserCommand(float width, KOSString** command) = 0;
    virtual bool GetFunctionCommand(uint32_t key, KOSString** command) = 0;
    // Binds (or, with a null command, unbinds) with KIS_BIND_ flags; an empty command moves the
    // pointer without a button.
    virtual bool SetPenCommand(uint32_t key, const char16_t* command, uint32_t flags) = 0;
    virtual bool SetStylusCommand(uint32_t key, const char16_t* command, uint32_t flags) = 0;
    virtual bool SetEraserCommand(float width, const char16_t* command, uint32_t flags) = 0;
    virtual bool SetFunctionCommand(uint32_t key, const char16_t* command, uint32_t flags) = 0;
    virtual bool GetEventSource(KOSEventSource** out) = 0;

    // The tools palette's name for Calibrate (interactive mode off, a new calibration requested).
    bool Reset() { return Calibrate(); }
};
