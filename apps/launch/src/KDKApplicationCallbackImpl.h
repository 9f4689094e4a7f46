// The launch pad's application callback: the window is made at the start and released at the
// stop; "CLOSE" from a later start ends the program.
#pragma once

#include "kdk/KDKApplication.h"

class KSALaunchpadWindow;

class KDKApplicationCallbackImpl final : public KDKApplicationCallback {
public:
    KDKApplicationCallbackImpl() = default;
    ~KDKApplicationCallbackImpl();
    KDKApplicationCallbackImpl(const KDKApplicationCallbackImpl&) = delete;
    KDKApplicationCallbackImpl& operator=(const KDKApplicationCallbackImpl&) = delete;

    bool OnAppStart(KOS_COMMAND_LINE* arguments) override;
    bool OnAppStop() override;
    bool OnAppCommand(KOS_COMMAND_LINE* arguments) override;

    // The window while the program runs; borrowed.
    KSALaunchpadWindow* Window() const { return m_window; }

private:
    KSALaunchpadWindow* m_window = nullptr; // one reference
};
