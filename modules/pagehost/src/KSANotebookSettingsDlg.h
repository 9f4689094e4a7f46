// KSANotebookSettingsDlg: the notebook's page of the system settings window. Ten check boxes
// edit the notebook settings of the editor's settings manager (stored only by OK or Apply;
// Cancel reloads them, the defaults button shows the defaults), and the page watches the
// connected writing devices: when wake on write is on and someone writes with a device that no
// open document uses, it launches a notebook connected to that device.
//
// Threads: made, used and destroyed on the settings window's thread. Every event source the page
// listens to (the settings manager, the editor's device manager, the device manager and each
// watched device) is attached to the page's event manager, which replays their events on that
// thread, so the watch set needs no lock.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "KSAPageHost.h"
#include "kcs/KCSDevice.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKWindow.h"
#include "kos/KOSApplication.h"
#include "kws/KWSButtonWindow.h"
#include "kws/KWSDialogWindow.h"
#include "kws/KWSSystemWindow.h"

class KSANotebookSettingsDlg final : public KDKWindow<KWSDialogWindow> {
public:
    // The number of check boxes, and the command ids of the settings window's buttons.
    static constexpr size_t kSettingCount = 10;
    static constexpr uint16_t kCommandOk = 1;
    static constexpr uint16_t kCommandCancel = 2;
    static constexpr uint16_t kCommandApply = 3;
    static constexpr uint16_t kCommandHelp = 4;
    // The help topic of the page.
    static constexpr const char16_t* kHelpTopic = u"Customizing/Notebook Settings.htm";

    // Builds the page into the settings window and starts watching devices. Reads the module's
    // values (KSAPageHost) and the SDK's services; a missing settings window leaves the page
    // without a window (IsCreated false), a missing device manager without devices.
    KSANotebookSettingsDlg();
    // Stops every listening, takes the page out of the settings window and lets everything go.
    ~KSANotebookSettingsDlg() override;

    bool IsCreated() const { return m_window != nullptr; }

    // The boxes from the stored settings, or from the defaults (nothing is stored).
    void LoadControls();
    void LoadDefaults();
    // One SetNotebookSettings with the ten boxes and no originator.
    void StoreSettings();
    // The page's help topic, while the page and the settings window are both visible.
    void ShowHelp();

    void OnCheckChanged(KWSWindow* window) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;
    void OnEvent(KOSEvent* event) override;

    // Adds `device` to the watch set, or takes it out (always with `remove`), by whether it may
    // wake a notebook now.
    void UpdateDeviceWatch(KCSDevice* device, bool remove);
    // Whether `device` is the interactive-mode device and has no writing surface.
    bool IsInteractiveDeviceWithoutSurface(KCSDevice* device);

    bool IsWatched(KCSDevice* device) const;

private:
    void OnDeviceEvent(KOSEvent* event);
    void UpdateAllDevices();
    void WakeOnWrite(KCSDevice* device);
    // Sets the boxes from the stored settings, or from the defaults.
    void SetBoxes(bool defaults);
    bool IsSettingsWindow(KWSWindow* window) const;

    KDKPtr<KOSApplication> m_notebook; // may be missing
    KDKPtr<KWSSystemWindow> m_settingsWindow;
    std::array<KDKPtr<KWSButtonWindow>, kSettingCount> m_boxes; // in the order of kSettings
    KDKPtr<KWSWindow> m_defaultsButton;
    uint16_t m_defaultsCommand = 0xFFFF;
    KDKPtr<KDKEventManager> m_events;
    KDKPtr<KCSDeviceManager> m_deviceManager;
    std::vector<KDKPtr<KCSDevice>> m_watched;
    // Set while the boxes are set from code: their check events do not mark the settings changed.
    bool m_loading = false;
};
