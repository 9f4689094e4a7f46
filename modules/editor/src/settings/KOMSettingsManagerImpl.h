// KOMSettingsManagerImpl: the notebook and grid settings with their initial values. A change
// from anywhere but the message manager is handed to it, and every change is cast as a settings
// event. (The recovery manager learns of a changed auto-recovery setting.)
#pragma once

#include <mutex>

#include "KOMEditorCounted.h"
#include "kdk/KDKPtr.h"
#include "kom/KOMSettingsManager.h"

class KOMSettingsManagerImpl final : public KOMEditorCounted<KOMSettingsManager> {
public:
    // Null without an event factory.
    static KOMSettingsManagerImpl* Create();

    bool QueryInterface(const GUID* id, void** out) override
    {
        return Answer(this, id, out, IID_KOMSettingsManager, IID_KOSInterface);
    }
    bool GetEventSource(KOSEventSource** out) override;

    bool GetAntialiasing() override { return Bit(KOM_SETTING_ANTIALIASING); }
    bool GetAutoRecovery() override { return Bit(KOM_SETTING_AUTO_RECOVERY); }
    bool GetAudioFeedback() override { return Bit(KOM_SETTING_AUDIO_FEEDBACK); }
    bool GetFullScreenBorder() override { return Bit(KOM_SETTING_FULL_SCREEN_BORDER); }
    bool GetConnectOnNew() override { return Bit(KOM_SETTING_CONNECT_ON_NEW); }
    bool GetWakeOnWrite() override { return Bit(KOM_SETTING_WAKE_ON_WRITE); }
    bool GetAutoDownloadInk() override { return Bit(KOM_SETTING_AUTO_DOWNLOAD_INK); }
    bool GetClearLocalStorage() override { return Bit(KOM_SETTING_CLEAR_LOCAL_STORAGE); }
    bool GetTrashCan() override { return Bit(KOM_SETTING_TRASH_CAN); }
    bool GetOverrideLaunchButton() override { return Bit(KOM_SETTING_OVERRIDE_LAUNCH_BUTTON); }
    bool GetSnapToGrid() override;
    bool GetSnapToAngle() override;
    bool GetDisplayGrid() override;
    uint32_t GetGridSpacing() override;
    bool GetDefaultAntialiasing() override { return true; }
    bool GetDefaultAutoRecovery() override { return true; }
    bool GetDefaultAudioFeedback() override { return true; }
    bool GetDefaultFullScreenBorder() override { return true; }
    bool GetDefaultConnectOnNew() override { return true; }
    bool GetDefaultWakeOnWrite() override { return true; }
    bool GetDefaultAutoDownloadInk() override { return true; }
    bool GetDefaultClearLocalStorage() override { return true; }
    bool GetDefaultTrashCan() override { return true; }
    bool GetDefaultOverrideLaunchButton() override { return false; }
    void SetNotebookSettings(bool antialiasing, bool autoRecovery, bool audioFeedback, bool fullScreenBorder,
                             bool connectOnNew, bool wakeOnWrite, bool autoDownloadInk, bool clearLocalStorage,
                             bool trashCan, bool overrideLaunchButton, KOSInterface* source) override;
    void SetGridSettings(bool snapToGrid, bool snapToAngle, bool displayGrid, uint32_t spacing,
                         KOSInterface* source) override;

    // The ten settings as setting bits (KOM_SETTING_...), and back.
    uint32_t GetSettingBits();
    void SetSettingBits(uint32_t bits, KOSInterface* source);

private:
    KOMSettingsManagerImpl() = default;
    bool Bit(uint32_t bit);

    std::mutex m_lock;
    uint32_t m_bits = 0x103CF; // every setting on but the launch button override
    bool m_snapToGrid = true;
    bool m_snapToAngle = true;
    bool m_displayGrid = false;
    uint32_t m_spacing = 5;
    KDKPtr<KOSEventSource> m_source;
};
