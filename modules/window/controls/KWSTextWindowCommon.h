// The part every text-showing control shares: the KWSTextWindow operations on the native
// control's text, on top of what every control shares.
#pragma once

#include "KWSControlCommon.h"
#include "kws/KWSTextWindow.h"

template <class Face>
class KWSTextWindowCommon : public KWSControlCommon<Face> {
public:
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

protected:
    ~KWSTextWindowCommon() override = default;
};
