// KVMVoteSettingsWindow: the vote page of the system settings window, in the system process: the
// button mode of the vote pads and the two self-paced test options, stored in the shared vote
// settings by OK or Apply (Cancel puts the stored values back). Its own vote view manager tells it
// when the vote device goes away, which lowers every raised hand.
//
// Made, used and destroyed on the settings window's thread.
#pragma once

#include <cstdint>

#include "kdk/KDKWindow.h"
#include "kvm/KVMVoteView.h"
#include "kws/KWSButtonWindow.h"
#include "kws/KWSDialogWindow.h"
#include "kws/KWSListWindow.h"
#include "kws/KWSSystemWindow.h"

class KVMVoteSettingsWindow final : public KDKWindow<KWSDialogWindow>, public KVMVoteViewManagerCallback {
public:
    static constexpr const char16_t* kHelpTopic = u"Customizing/Settings_Vote.htm";

    // Builds the page into the settings window; without it the page has no window (IsCreated false).
    KVMVoteSettingsWindow();
    ~KVMVoteSettingsWindow() override;

    bool IsCreated() const { return m_window != nullptr; }
    KWSDialogWindow* GetWindow() const { return m_window; }
    // The manager through which the page hears of the vote device.
    KVMVoteViewManager* Manager() const { return m_manager.Get(); }
    // The controls from the stored values, and the stored values from the controls.
    void LoadControls();
    void SaveControls();
    void ShowHelp();

    void OnCommand(KWSWindow* window, uint16_t command) override;
    void OnCheckChanged(KWSWindow* window) override;
    void OnSelectionChanged(KWSWindow* window) override;
    void OnDeviceConnectionChanged(KVDDevice* device) override;

private:
    void MarkChanged(KWSWindow* window);

    KDKPtr<KWSSystemWindow> m_settingsWindow;
    KDKPtr<KWSListWindow> m_buttons;
    KDKPtr<KWSButtonWindow> m_showScore, m_captureImage;
    KDKPtr<KVMVoteViewManager> m_manager;
    bool m_loading = false;
};
