// KSASettingsDlg: the bridge's page of the system settings window. A check box switches the
// bridge on and off; a drop-down (enabled while the box is checked) chooses the device: "any
// device", the configured one, then each connected top-level device. OK and Apply hand the
// choice and the box to the bridge; Cancel shows the stored state again.
//
// Threads: made, used and destroyed on the settings window's thread; the device manager's events
// reach it through its event manager, which replays them on that thread.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "KSANetMeeting.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKWindow.h"
#include "kws/KWSButtonWindow.h"
#include "kws/KWSDialogWindow.h"
#include "kws/KWSListWindow.h"
#include "kws/KWSSystemWindow.h"

class KSASettingsDlg final : public KDKWindow<KWSDialogWindow> {
public:
    static constexpr uint16_t kCommandOk = 1;
    static constexpr uint16_t kCommandCancel = 2;
    static constexpr uint16_t kCommandApply = 3;
    static constexpr uint16_t kCommandHelp = 4;
    static constexpr const char16_t* kHelpTopic = u"Share Remotely/NetMeeting Settings.htm";

    // Borrowed: the bridge and the device manager outlive the page. A missing settings window
    // leaves the page without a window (IsCreated false).
    KSASettingsDlg(KSANetMeeting* bridge, KCSDeviceManager* devices);
    ~KSASettingsDlg() override;

    bool IsCreated() const { return m_window != nullptr; }

    // The check box and the drop-down from the bridge's stored state.
    void ShowStored();
    // OK and Apply: the selected device (if any), then the box.
    void Store();

    void OnCheckChanged(KWSWindow* window) override;
    void OnSelectionChanged(KWSWindow* window) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;
    void OnEvent(KOSEvent* event) override;

private:
    // An item for the device choice unless its key is listed already; its id.
    uint16_t AddItem(const KAS_DEVICE_INFO& info);
    void AddDevice(KCSDevice* device);
    void RemoveDevice(KCSDevice* device);
    void FillDropDown();
    bool IsSettingsWindow(KWSWindow* window) const;

    KSANetMeeting* m_bridge;
    KCSDeviceManager* m_devices;
    uint32_t m_deviceEventType = 0;
    KDKPtr<KWSSystemWindow> m_settingsWindow;
    KDKPtr<KWSButtonWindow> m_enable;
    KDKPtr<KWSListWindow> m_dropDown;
    KDKPtr<KDKEventManager> m_events;
    // Each listed device's item, and each item's choice.
    std::vector<std::pair<KDKPtr<KCSDevice>, uint16_t>> m_deviceItems;
    std::map<uint16_t, KAS_DEVICE_INFO> m_items;
    bool m_loading = false;
};
