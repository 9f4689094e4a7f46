// KWSMessageWindow: the message box, which every program uses to report errors and ask
// questions. Made by KWSWindowFactory::CreateMessageWindow; run with KWSModalWindow::DoModal.
#pragma once

#include <cstdint>

#include "kos/KOSString.h"
#include "kws/KWSModalWindow.h"

KOS_DEFINE_ID(IID_KWSMessageWindow, "{831E33ED-5DC4-4E42-8919-00A189D05594}");

// The flag word; the button bits are also the results of DoModal.
enum : uint32_t {
    KWS_MESSAGE_OK = 0x1,          // an OK button; as a result: OK was chosen
    KWS_MESSAGE_CANCEL = 0x2,      // a Cancel button beside OK or Yes/No; as a result: cancelled or closed
    KWS_MESSAGE_YES = 0x4,         // Yes and No buttons; as a result: Yes was chosen
    KWS_MESSAGE_NO = 0x8,          // written with KWS_MESSAGE_YES; as a result: No was chosen
    KWS_MESSAGE_INFORMATION = 0x10000,
    KWS_MESSAGE_QUESTION = 0x20000,
    KWS_MESSAGE_WARNING = 0x40000,
    KWS_MESSAGE_ERROR = 0x80000,
};

class KWSMessageWindow : public KWSModalWindow {
public:
    // A new string with the message text.
    virtual bool GetMessageText(KOSString** out) = 0;
    virtual void SetMessageText(const char16_t* text) = 0;
    virtual uint32_t GetFlags() = 0;
    virtual void SetFlags(uint32_t flags) = 0;
};
