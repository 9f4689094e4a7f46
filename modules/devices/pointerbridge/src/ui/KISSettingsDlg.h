// KISSettingsDlg: the interactive-mode page of the system settings window. It switches the mode
// on and off, starts a calibration, shows the two behaviour flags, and lets the user choose a
// command for each pen button and device function button. It keeps nothing itself: the choices
// wait in the page until OK or Apply hands them to the manager, Cancel reads them back from it.
//
// Threads: made, used and destroyed on the settings window's thread; the manager's and the device
// manager's events reach it through its event manager, which replays them on that thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "KISManagerHost.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKWindow.h"
#include "kws/KWSButtonWindow.h"
#include "kws/KWSDialogWindow.h"
#include "kws/KWSListWindow.h"
#include "kws/KWSSystemWindow.h"

class KISSettingsDlg final : public KDKWindow<KWSDialogWindow> {
public:
    static constexpr uint16_t kCommandOk = 1;
    static constexpr uint16_t kCommandCancel = 2;
    static constexpr uint16_t kCommandApply = 3;
    static constexpr uint16_t kCommandHelp = 4;
    static constexpr const char16_t* kHelpTopic = u"Customizing/Interactive Settings.htm";

    // Borrowed: the manager and the device manager (may be null) outlive the page. Without the
    // settings window the page has no window (IsCreated false).
    KISSettingsDlg(KISManager* manager, KCSDeviceManager* devices);
    ~KISSettingsDlg() override;

    bool IsCreated() const { return m_window != nullptr; }

    // Cancel: the flags, commands and bindings as the manager has them.
    void Revert();
    // OK and Apply: the flags, then each listed action's choice that differs from its binding.
    void Apply();
    // "BUTTON_DEFAULTS": both flags cleared and every choice back to the manager's default.
    void Defaults();
    void ShowHelp();

    void OnCheckChanged(KWSWindow* window) override;
    void OnSelectionChanged(KWSWindow* window) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;
    void OnEvent(KOSEvent* event) override;

private:
    void FillActions();
    void FillCommands();
    void LoadBindings();
    void ActionSelectionChanged();
    void CommandSelectionChanged();
    void UpdateButtons();
    void MarkChanged();
    // The user's binding of `action`; nullopt when there is none.
    std::optional<std::u16string> Binding(const KIS_ACTION& action);
    void Bind(const KIS_ACTION& action, const char16_t* command);
    void DeviceNotice(uint32_t groupAndCode, KCSDevice* device);
    static bool IsUsable(KCSDevice* device);
    void AddDevice(KCSDevice* device);
    void RemoveDevice(KCSDevice* device);
    void FreeItems(std::map<uint16_t, std::u16string>& items);

    KISManager* m_manager;
    KCSDeviceManager* m_devices;
    uint32_t m_managerEventType = 0;
    uint32_t m_deviceEventType = 0;
    KDKPtr<KWSSystemWindow> m_settingsWindow;
    KDKPtr<KDKEventManager> m_events;
    KDKPtr<KWSButtonWindow> m_enableOnConnect;
    KDKPtr<KWSButtonWindow> m_usePrevious;
    KDKPtr<KWSListWindow> m_actionList;
    KDKPtr<KWSListWindow> m_commandList;
    KDKPtr<KWSWindow> m_calibrateButton;
    KDKPtr<KWSWindow> m_enableButton;
    uint16_t m_calibrateCommand = 0xFFFF;
    uint16_t m_enableCommand = 0xFFFF;
    uint16_t m_defaultsCommand = 0xFFFF;
    uint16_t m_refreshCommand = 0;
    uint16_t m_unassignedItem = 0;
    uint16_t m_defaultItem = 0;
    // The action items in the order of the action table, and each one's action.
    std::vector<std::pair<uint16_t, KIS_ACTION>> m_actions;
    // Command item -> command name.
    std::map<uint16_t, std::u16string> m_commands;
    // Action item -> chosen command item (the unassigned item included), until Apply or Cancel.
    std::map<uint16_t, uint16_t> m_pending;
    // Action item -> its binding to a command the list does not show: kept by Apply unless the
    // user chooses another command for the action (or Defaults).
    std::map<uint16_t, std::u16string> m_unlisted;
    std::vector<KDKPtr<KCSDevice>> m_usable;
    bool m_busy = false;
};
