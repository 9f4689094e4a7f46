// The part every text-showing control shares: the KWSTextWindow operations on the native
// control's text, the tracking of the pointer's leaving, and no named elements.
#pragma once

#include "KWSControlHelpers.h"
#include "KWSWindowBase.h"
#include "kws/KWSTextWindow.h"

template <class Face>
class KWSTextWindowCommon : public KWSWindowBase<Face> {
public:
    KWSTextWindowCommon() : KWSWindowBase<Face>(0) {}

    bool GetWindowText(KOSString** out) override
    {
        return this->Marshal(false, [&] { return KWSReadShownText(this->GetWindowHandle(), out); });
    }
    void SetWindowText(const char16_t* text) override
    {
        this->Marshal(false, [&] {
            KWSWriteShownText(this->GetWindowHandle(), text);
            return true;
        });
    }

    // Controls hold no named elements of their own.
    uint32_t GetElementCount() override { return 0; }
    bool GetElementAt(uint32_t, KWSWindow** out) override
    {
        *out = nullptr;
        return false;
    }
    bool GetElement(const char16_t*, bool, KWSWindow** out) override
    {
        *out = nullptr;
        return false;
    }

protected:
    ~KWSTextWindowCommon() override = default;

    // Asks for the leave notification on every move, as the core's own hook does.
    static void TrackLeave(kpl::HWND hwnd)
    {
        kpl::TRACKMOUSEEVENT track{sizeof(kpl::TRACKMOUSEEVENT), kpl::TME_LEAVE, hwnd, 0};
        kpl::TrackMouseEvent(&track);
    }
};
