// KCMUpdateWindow: the software update page of the system settings window. A grid lists the
// updates and new components a check found (each row with a check box), Install installs the
// checked ones (and cancels while they install), Check asks for a check, Details opens the
// selected component's web page, and a check box sets whether the computer looks for updates by
// itself. The manager's events reach the page on the main thread through its event manager.
//
// The manager's two wait events (the components to install, the installation's end) hold its
// worker until the page lets go of them. The page's handlers therefore never run a modal loop
// while they hold one: a message box waits for the page's notification command, posted after the
// handler has returned. Deleting the page lets go of every queued event, so the manager's Stop,
// which joins the worker, must come after it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "KCMUpdateState.h"
#include "kcm/KCMComponentManager.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKWindow.h"
#include "kws/KWSButtonWindow.h"
#include "kws/KWSDialogWindow.h"
#include "kws/KWSGridWindow.h"
#include "kws/KWSSystemWindow.h"
#include "kws/KWSTextWindow.h"

class KCMUpdateWindow final : public KDKWindow<KWSDialogWindow> {
public:
    static constexpr uint16_t kCommandOk = 1;
    static constexpr uint16_t kCommandCancel = 2;
    static constexpr uint16_t kCommandApply = 3;
    static constexpr uint16_t kCommandHelp = 4;
    static constexpr const char16_t* kHelpTopic = u"Troubleshooting/Updating the Software.htm";

    // Builds the page into the system settings window (none without it). `manager` outlives the
    // page.
    explicit KCMUpdateWindow(KCMComponentManager* manager);
    ~KCMUpdateWindow() override;

    bool IsCreated() const { return m_window != nullptr; }
    // Shows the settings window in front with this page and asks for a check.
    void ShowAndCheck();
    // Any thread: posts the page a command that runs ShowAndCheck on the main thread.
    void RequestShowAndCheck();

    // Borrowed page window and controls, for the tests.
    KWSWindow* PageWindow() const { return m_window; }
    KWSGridWindow* Grid() const { return m_grid.Get(); }
    KWSWindow* Control(const char16_t* name) const;
    std::u16string Description() const;
    // The text a control shows; empty for none.
    static std::u16string Shown(KWSWindow* control);
    // The component of a grid row; null for no row.
    KCMComponent* RowComponent(uint16_t row) const;

    void OnEvent(KOSEvent* event) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;
    void OnSelectionChanged(KWSWindow* window) override;
    void OnCheckChanged(KWSWindow* window) override;
    void OnMouseDown(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnMouseUp(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnClientSizeChanged(KWSWindow* window) override;

private:
    void HandleManagerEvent(KOSEvent* event);
    void Apply(const KCMUpdateState::Effects& effects);
    void FillGrid();
    void FreeRows();
    void UpdateControls();
    void SetDescription(const std::u16string& text);
    void ShowPageInFront();
    void SpreadChecks();
    void SetComponentRows(KCMComponent* component, bool checked);
    uint32_t CheckedSize();

    KDKPtr<KCMComponentManager> m_manager;
    KDKPtr<KOSEventSource> m_source;
    KDKPtr<KWSSystemWindow> m_settingsWindow;
    KDKPtr<KDKEventManager> m_events;
    KDKPtr<KWSGridWindow> m_grid;
    KDKPtr<KWSButtonWindow> m_install, m_check, m_details, m_options;
    KDKPtr<KWSTextWindow> m_description, m_total, m_installText;
    uint32_t m_managerEventType = 0;
    uint32_t m_systemEventType = 0;
    bool m_systemListening = false;
    uint16_t m_notifyCommand = 0;
    uint16_t m_idleCommand = 0;
    uint16_t m_showCommand = 0;
    uint16_t m_checkCommand = 0;
    std::map<uint16_t, KDKPtr<KCMComponent>> m_rows;
    std::map<uint16_t, bool> m_checksAtMouseDown;
    KCMUpdateState m_state;
    // The message box the notification command shows, and whether the installation is cancelled
    // after it when the system is still busy.
    std::u16string m_pendingMessage;
};
