// KCESetupManagerImpl: the set-up manager's progress window, a small top-most dialog without a
// caption, centred on the screen, with the progress text (control 1022) above a marquee progress
// bar (control 1024). It lives on the main thread; closing it by hand hides it until the next
// step shows it again.
#pragma once

#include "KCESetupManagerCommonImpl.h"
#include "kpl/window.h"

class KCESetupManagerImpl final : public KCESetupManagerCommonImpl {
public:
    static constexpr int kTextId = 1022;
    static constexpr int kProgressId = 1024;

    // One reference to the caller.
    KCESetupManagerImpl(KOSStringTable* strings, KCEMainThreadCall mainThread);

    bool ShowProgress(const char16_t* text) override;
    bool SetProgressText(const char16_t* text) override;
    bool HideProgress() override;

    // The progress window, or null; for the main thread.
    kpl::HWND Dialog() const { return m_dialog; }

private:
    ~KCESetupManagerImpl() override;
    static kpl::INT_PTR DialogProc(kpl::HWND dialog, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam);
    void InitDialog(kpl::HWND dialog);

    kpl::HWND m_dialog = nullptr;
};
