// KSARecorderSettingsWindow: the recorder's page of the system settings window. Three drop-down
// lists show the shared settings; OK and Apply write all three (changed or not), Cancel selects
// the current values again, and the lists are disabled while the recorder records.
#pragma once

#include <cstdint>

#include "KSAMessageSettings.h"
#include "kdk/KDKWindow.h"
#include "kws/KWSDialogWindow.h"
#include "kws/KWSListWindow.h"
#include "kws/KWSSystemWindow.h"

class KSARecorderSettingsWindow final : public KDKWindow<KWSDialogWindow> {
public:
    static constexpr uint16_t kCommandOk = 1;
    static constexpr uint16_t kCommandCancel = 2;
    static constexpr uint16_t kCommandApply = 3;
    static constexpr uint16_t kCommandHelp = 4;
    static constexpr const char16_t* kHelpTopic = u"Customizing/Recorder Settings.htm";

    // Builds the page into the system settings window (none without it). `settings` must outlive
    // the page; the caller holds its lock.
    explicit KSARecorderSettingsWindow(KSAMessageSettings* settings);
    ~KSARecorderSettingsWindow() override;

    bool IsCreated() const { return m_window != nullptr; }
    // Selects the item of each current value.
    void SelectValues();
    // Writes the selected items through the settings.
    void StoreValues();
    // Enables or disables the three lists.
    void SetListsEnabled(bool enabled);
    // Borrowed, in the order audio, video quality, video format.
    KWSListWindow* List(size_t i) const { return m_lists[i].Get(); }
    uint16_t ItemId(size_t list, uint32_t value) const;

    void OnSelectionChanged(KWSWindow* window) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

private:
    KSAMessageSettings* m_settings;
    KDKPtr<KWSSystemWindow> m_settingsWindow;
    KDKPtr<KWSListWindow> m_lists[3];
    uint16_t m_items[3][4] = {};
};
