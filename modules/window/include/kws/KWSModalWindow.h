// KWSModalWindow: a window that runs modally over an owner: the message box, the common dialogs
// and the modal dialog window.
#pragma once

#include <cstdint>

#include "kws/KWSWindow.h"

KOS_DEFINE_ID(IID_KWSModalWindow, "{626591EC-2F8E-4E79-8AB8-91C2F2140C84}");

class KWSModalWindow : public KWSWindow {
public:
    // Shows the dialog over `owner` (may be null), blocks until it is closed and answers its
    // result. Any thread may call it; the dialog runs on the GUI thread. 0 when it could not run.
    virtual uint32_t DoModal(KWSWindow* owner) = 0;
};
