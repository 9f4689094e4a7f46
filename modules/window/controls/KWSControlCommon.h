// The part every native-control window shares: the control's own procedure kept for its last
// messages, the tracking of the pointer's leaving, and no named elements.
#pragma once

#include "KWSControlHelpers.h"
#include "KWSWindowBase.h"
#include "kpl/controls.h"

template <class Face>
class KWSControlCommon : public KWSWindowBase<Face> {
public:
    KWSControlCommon() : KWSWindowBase<Face>(0) {}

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

    kpl::HWND CreateWindowEx(kpl::DWORD exStyle, const char16_t* className, const char16_t* title, kpl::DWORD style,
                             int x, int y, int width, int height, kpl::HWND parent) override
    {
        const kpl::HWND hwnd =
            KWSWindowCoreImpl::CreateWindowEx(exStyle, className, title, style, x, y, width, height, parent);
        m_native.Remember(hwnd, className, m_controlClass);
        return hwnd;
    }

protected:
    ~KWSControlCommon() override = default;

    // Every control's hook starts here: at its WM_DESTROY the control gets its own procedure back.
    void SeeMessage(kpl::HWND hwnd, kpl::UINT message)
    {
        if (message == kpl::WM_DESTROY && this->IsHandle(hwnd)) m_native.Restore();
    }

    const char16_t* m_controlClass = u"";
    KWSNativeProcedure m_native;

    // WM_PAINT and WM_ERASEBKGND of a control that paints through WM_PRINT: only the control's
    // own background erases (the WM_ERASEBKGND it sends itself, lParam -1), then the control
    // paints on the same DC.
    static uint32_t PaintThroughPrint(kpl::HWND hwnd, kpl::UINT message, kpl::LPARAM lParam, kpl::LRESULT* result)
    {
        if (message == kpl::WM_ERASEBKGND) {
            if (lParam == -1) return KWS_PRE_CONTINUE;
            *result = 1;
            return KWS_PRE_HANDLED;
        }
        kpl::PAINTSTRUCT ps;
        kpl::HDC dc = kpl::BeginPaint(hwnd, &ps);
        if (dc != nullptr) {
            kpl::SendMessage(hwnd, kpl::WM_ERASEBKGND, reinterpret_cast<kpl::WPARAM>(dc), -1);
            kpl::SendMessage(hwnd, kpl::WM_PRINT, reinterpret_cast<kpl::WPARAM>(dc), kpl::PRF_CLIENT);
        }
        kpl::EndPaint(hwnd, &ps);
        *result = 0;
        return KWS_PRE_HANDLED;
    }

    // Asks for the leave notification on every move, as the core's own hook does.
    static void TrackLeave(kpl::HWND hwnd)
    {
        kpl::TRACKMOUSEEVENT track{sizeof(kpl::TRACKMOUSEEVENT), kpl::TME_LEAVE, hwnd, 0};
        kpl::TrackMouseEvent(&track);
    }
};
