// Test stand-in for the interactive-mode service: every operation answers nothing (the mode is
// off, no device, no commands), so a test's fake overrides only what the code under test reads.
#pragma once

#include "kdk/KDKInteractiveDeclarations.h"

class UnusedInteractiveOperations : public KISManager {
public:
    bool GetDevice(KCSDevice** out) override { return None(out); }
    int32_t GetMonitor() override { return -1; }
    bool Calibrate() override { return false; }
    bool SetEnabled(bool) override { return false; }
    bool IsEnabled() override { return false; }
    bool ModifyFlags(uint32_t, uint32_t) override { return false; }
    uint32_t GetFlags() override { return 0; }
    bool SetClickCommand(uint8_t) override { return false; }
    uint8_t GetClickCommand() override { return KIS_CLICK_LEFT; }
    bool AddCommand(const char16_t*, const char16_t*, KISCommandCallback*) override { return false; }
    bool RemoveCommand(const char16_t*) override { return false; }
    bool GetCommands(KOSList** out) override { return None(out); }
    bool GetCommand(const char16_t*, KOSString** out) override { return None(out); }
    bool GetPenCommand(uint32_t, KOSString** out) override { return None(out); }
    bool GetStylusCommand(uint32_t, KOSString** out) override { return None(out); }
    bool GetEraserCommand(float, KOSString** out) override { return None(out); }
    bool GetFunctionCommand(uint32_t, KOSString** out) override { return None(out); }
    bool SetPenCommand(uint32_t, const char16_t*, uint32_t) override { return false; }
    bool SetStylusCommand(uint32_t, const char16_t*, uint32_t) override { return false; }
    bool SetEraserCommand(float, const char16_t*, uint32_t) override { return false; }
    bool SetFunctionCommand(uint32_t, const char16_t*, uint32_t) override { return false; }
    bool GetEventSource(KOSEventSource** out) override { return None(out); }

protected:
    template <class T>
    static bool None(T** out)
    {
        *out = nullptr;
        return false;
    }
};
