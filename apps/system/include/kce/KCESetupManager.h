// KCESetupManager: one small progress window while set-up work runs. Callers count steps in and
// out from any thread; the window work runs on the program's main thread. Once the owner has
// declared the work finished and the last step has ended, the window shows the completion text
// and closes.
#pragma once

#include "kos/KOSInterface.h"

KOS_DEFINE_ID(IID_KCESetupManager, "{74C5FCF5-3994-4123-B5F9-75A4391142FC}");

class KCESetupManager : public KOSInterface {
public:
    // Shows "<program> - <text>..." and answers the step's number (0 for the first step).
    virtual int32_t BeginStep(const char16_t* text) = 0;
    // Ends a step (-1: no step, only a check whether the work is done). Always true.
    virtual bool EndStep(int32_t step) = 0;
    // The window operations, for the main thread.
    virtual bool ShowProgress(const char16_t* text) = 0;
    virtual bool SetProgressText(const char16_t* text) = 0;
    virtual bool HideProgress() = 0;
};
