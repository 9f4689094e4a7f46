// Drives a dialog that runs modally on the test's thread: once the dialog raises its
// dialog-initialised event, a thread timer (ticking inside the dialog's modal loop) runs the
// test's steps one a tick; when they are done and the dialog is still open five seconds later,
// `onStuck` ends it. `onEvent` (when set) sees every event of the dialog first.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "KWSWindowEventRaise.h"
#include "kdk/KDKCore.h"
#include "kpl/window.h"
#include "kws/KWSWindowEvents.h"

class DialogStepDriver final : public KOSEventListenerCallback {
public:
    explicit DialogStepDriver(std::function<void()> onStuck) : m_onStuck(std::move(onStuck))
    {
        KDKEventFactory->CreateEventListener(this, false, &listener);
        s_current = this;
    }
    ~DialogStepDriver() override
    {
        Stop();
        s_current = nullptr;
    }

    void OnEvent(KOSEvent* event) override
    {
        const KOS_EVENT_DATA* data = event->GetData();
        if (onEvent) onEvent(data);
        if (KOSEventGroupOf(data->code) == KWS_FAMILY_STATE &&
            KOSEventCodeOf(data->code) == KWS_STATE_DIALOG_INITIALISED && m_timer == 0)
            m_timer = kpl::SetTimer(nullptr, 0, 50, &DialogStepDriver::Tick);
    }

    void Stop()
    {
        if (m_timer != 0) kpl::KillTimer(nullptr, m_timer);
        m_timer = 0;
    }

    std::vector<std::function<void()>> steps;
    std::function<void(const KOS_EVENT_DATA*)> onEvent;
    KDKPtr<KOSEventListener> listener;
    bool stuck = false;

private:
    static void Tick(kpl::HWND, kpl::UINT, kpl::UINT_PTR, kpl::DWORD)
    {
        DialogStepDriver* self = s_current;
        if (self == nullptr) return;
        if (!self->steps.empty()) {
            const std::function<void()> step = self->steps.front();
            self->steps.erase(self->steps.begin());
            step();
        } else if (++self->m_idle == 100) {
            self->stuck = true;
            self->m_onStuck();
        }
    }

    static inline DialogStepDriver* s_current = nullptr;
    std::function<void()> m_onStuck;
    kpl::UINT_PTR m_timer = 0;
    int m_idle = 0;
};
